// The engine tick with 60 live effect instances, 22 of them holding voices (the
// voice budget in use; their looping samples keep playing) and 38 layered effects
// waiting on their layer delays: microseconds per tick, and that time as a share of
// the 16 ms tick period (goal: under 2 %). No reference library does this job.
//
// The library runs without its threads on a steppable clock and the capture
// output; a project and a bank are loaded from files written for the run.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioCommand.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    std::memcpy(b.data() + at, &v, 4);
}

// A bank: one looping 22,050 Hz sample of 3,200 bytes; effect 0x10 plays it,
// effect 0x11 is layered (two layers after about 30 s).
std::vector<uint8_t> Bank()
{
    std::vector<uint8_t> effects(4 + 16, 0);
    Put32(effects, 0, 2);
    auto def = [&](uint32_t hash, int pair, bool layered) {
        const size_t at = effects.size();
        Put32(effects, 4 + 8 * pair, hash);
        Put32(effects, 8 + 8 * pair, static_cast<uint32_t>(at));
        std::vector<uint8_t> d(52 + 16, 0);
        d[7] = 3;      // 3D
        d[9] = 50;     // priority
        d[11] = 100;   // volume
        d[48] = 100;   // Doppler
        if (layered) {
            d[19] = d[23] = 1;
            const int16_t delay = 30000;
            std::memcpy(&d[2], &delay, 2);
            std::memcpy(&d[4], &delay, 2);
        }
        d[50] = layered ? 2 : 1;
        d[56] = d[64] = 100;  // entry volumes
        effects.insert(effects.end(), d.begin(), d.end());
    };
    def(0x10, 0, false);
    def(0x11, 1, true);
    std::vector<uint8_t> samples(4 + 32, 0);
    Put32(samples, 0, 1);
    const uint32_t record[8] = {1, 0, 3200, 22050, 3200, 0, 0, 145};
    std::memcpy(samples.data() + 4, record, 32);
    std::vector<uint8_t> file(64, 0);
    const uint32_t e = 64, s = e + static_cast<uint32_t>(effects.size()), d = s + static_cast<uint32_t>(samples.size());
    Put32(file, 32, e);
    Put32(file, 36, static_cast<uint32_t>(effects.size()));
    Put32(file, 40, s);
    Put32(file, 44, static_cast<uint32_t>(samples.size()));
    Put32(file, 56, d);
    Put32(file, 60, 3200);
    file.insert(file.end(), effects.begin(), effects.end());
    file.insert(file.end(), samples.begin(), samples.end());
    file.resize(file.size() + 3200, 0);
    return file;
}

KWAudioFileRecord Record(const std::string& name, size_t size)
{
    KWAudioFileRecord r = {};
    std::snprintf(r.path[0], KWAudioFileRecord::kPathChars, "%s", name.c_str());
    r.size = static_cast<uint32_t>(size);
    return r;
}

void BM_EngineTick60Instances(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonvale_tick_bench";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> project(56 + 4, 0);
    Put32(project, 8, 5);
    Put32(project, 24, 1);
    Put32(project, 32, 56);
    Put32(project, 36, 4);
    const std::vector<uint8_t> bank = Bank();
    std::ofstream(dir / "P.PRJ", std::ios::binary).write(reinterpret_cast<const char*>(project.data()), project.size());
    std::ofstream(dir / "B.BNK", std::ios::binary).write(reinterpret_cast<const char*>(bank.data()), bank.size());

    KWAudioManualClock clock{5000};
    KWAudioFileSystemStdio reader{clock, dir.string()};
    KWAudioLibrary library{reader, {false, &clock, [] { return std::make_unique<KWAudioCaptureOutput>(); }}};
    library.InitSound(2, nullptr);
    KWAudioPC* core = library.Core();
    core->SFXInitialise();
    core->SetTestMode(1);
    core->SFXInitialise2(Record("P.PRJ", project.size()), Record("", 0));
    core->LoadSoundBank(0xB1, Record("B.BNK", bank.size()));
    core->FadeSfxUp(1);
    for (int i = 0; i < 100 && !core->BankLoaded(0xB1); ++i) {
        clock.Advance(16);
        library.FileStep();
        core->Tick();
    }
    if (!core->BankLoaded(0xB1)) {
        state.SkipWithError("bank did not load");
        return;
    }
    for (int i = 0; i < 60; ++i) {
        const float p[3] = {static_cast<float>(i * 10), 0, static_cast<float>(i)};
        core->Start3D(i < 22 ? 0x10 : 0x11, p, static_cast<uint32_t>(i + 1), -1, 0, 5000, 0);
    }
    clock.Advance(16);
    core->Tick();
    uint32_t flags[32] = {};
    library.GetVoiceFlags(flags);
    int voices = 0;
    for (uint32_t f : flags) voices += (f & 0x80000001u) == 0x80000001u;  // locked and allocated
    // The seven stream voices stay allocated and locked besides the effects' 22.
    if (core->LiveCount() != 60 || voices != 22 + 7) {
        state.SkipWithError("not 60 live instances with 22 voices");
        return;
    }
    int ticks = 0;
    double seconds = 0;
    for (auto _ : state) {
        clock.Advance(16);
        const auto t0 = std::chrono::steady_clock::now();
        core->Tick();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (++ticks == 1000) {  // keep the layered ones waiting
            state.PauseTiming();
            core->Remove(0, 0xFFFFFFFF);
            for (int k = 0; k < 3; ++k) {
                clock.Advance(16);
                core->Tick();
            }
            for (int i = 0; i < 60; ++i) {
                const float p[3] = {static_cast<float>(i * 10), 0, static_cast<float>(i)};
                core->Start3D(i < 22 ? 0x10 : 0x11, p, static_cast<uint32_t>(i + 1), -1, 0, 5000, 0);
            }
            ticks = 0;
            state.ResumeTiming();
        }
    }
    const double perTick = seconds / static_cast<double>(state.iterations());
    state.counters["us_per_tick"] = perTick * 1e6;
    state.counters["pct_of_16ms"] = perTick / 0.016 * 100.0;
    library.Shutdown();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EngineTick60Instances)->Unit(benchmark::kMicrosecond);

}  // namespace
