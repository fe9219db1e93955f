// The stream engine's tick with both music slots cross-fading and five effect
// streams playing: microseconds per NQ_StreamUpdate and that time as a share of the
// 16 ms tick period (goal: under 1 %). The setup also reports how many ticks the
// first piece took from its request to the start of its voice (reads served by the
// file layer between ticks), beside the time the file layer takes to read the first
// 131,072 bytes of the file. No reference library does this job.
//
// The library runs without its threads on a steppable clock and the capture
// output; play cursors are moved by hand at the streams' data rates.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioCommand.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"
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

// A stream header block: one section at 0, no markers.
std::vector<uint8_t> Block()
{
    std::vector<uint8_t> b(0x14 + 24, 0);
    Put32(b, 0x08, 0x14);
    Put32(b, 0x0c, 0x14 + 24);
    Put32(b, 0x10, 100);
    return b;
}

std::vector<uint8_t> MusicFile(size_t dataBytes)
{
    const std::vector<uint8_t> block = Block();
    std::vector<uint8_t> f(56, 0);
    Put32(f, 0x20, 56);
    Put32(f, 0x24, static_cast<uint32_t>(block.size()));
    Put32(f, 0x28, static_cast<uint32_t>(56 + block.size()));
    Put32(f, 0x2c, static_cast<uint32_t>(dataBytes));
    f.insert(f.end(), block.begin(), block.end());
    for (size_t i = 0; i < dataBytes; ++i) f.push_back(static_cast<uint8_t>(i * 13));
    return f;
}

// One effect stream entry (stream 0) and its data.
std::vector<uint8_t> StreamInit(size_t dataBytes)
{
    std::vector<uint8_t> f(56, 0);
    Put32(f, 32, 56);
    Put32(f, 36, 4);
    Put32(f, 56, 60);
    std::vector<uint8_t> entry(184, 0);
    const std::vector<uint8_t> block = Block();
    std::memcpy(entry.data() + 12, block.data(), block.size());
    Put32(entry, 4, 60 + 184);
    f.insert(f.end(), entry.begin(), entry.end());
    for (size_t i = 0; i < dataBytes; ++i) f.push_back(static_cast<uint8_t>(i * 7));
    return f;
}

KWAudioFileRecord Record(const std::string& name, size_t size)
{
    KWAudioFileRecord r = {};
    std::snprintf(r.path[0], KWAudioFileRecord::kPathChars, "%s", name.c_str());
    r.size = static_cast<uint32_t>(size);
    return r;
}

void Write(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void BM_StreamUpdateCrossFadeAndFiveEffects(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "sonvale_stream_bench";
    std::filesystem::create_directories(dir);
    std::vector<uint8_t> project(60, 0);
    Put32(project, 8, 5);
    Put32(project, 24, 1);
    Put32(project, 32, 56);
    Put32(project, 36, 4);
    const auto music = MusicFile(64 << 20 >> 4), streams = StreamInit(4 << 20);
    Write(dir / "P.PRJ", project);
    Write(dir / "S.SIF", streams);
    Write(dir / "A.STR", music);
    Write(dir / "B.STR", music);

    KWAudioManualClock clock{5000};
    KWAudioFileSystemStdio reader{clock, dir.string()};
    KWAudioLibrary library{reader, {false, &clock, [] { return std::make_unique<KWAudioCaptureOutput>(); }}};
    library.InitSound(2, nullptr);
    KWAudioPC* core = library.Core();
    KWAudioVoiceManager* voices = core->StreamVoiceManager();
    core->SFXInitialise();
    core->SFXInitialise2(Record("P.PRJ", project.size()), Record("S.SIF", streams.size()));
    core->FadeSfxUp(1);
    core->FadeMusicUp(1);
    auto tick = [&] {
        clock.Advance(16);
        for (int k = 0; k < 64; ++k) library.FileStep();
        core->Tick();
        for (int slot = 0; slot < 7; ++slot) {
            KWAudioStream* s = core->m_Streams.NQ_GetStream(slot);
            if (!s->voicePlaying) continue;
            Voice& v = voices->VoiceAt(s->voice);
            v.m_PlayPosition = (v.m_PlayPosition + (slot < 2 ? 806 : 202)) % s->ringSize;
        }
    };
    for (int i = 0; i < 20 && !core->m_StreamsInitialised; ++i) tick();
    KWAudioMusicRequest a;
    a.key = 0xA;
    a.fadeIn = 1;
    a.file = Record("A.STR", music.size());
    core->StartMusicXFade(a);
    int ticksToStart = 0;
    while (!core->m_Streams.NQ_GetStream(0)->voicePlaying && ticksToStart < 500) {
        tick();
        ++ticksToStart;
    }
    for (int i = 0; i < 10; ++i) tick();
    KWAudioMusicRequest b = a;
    b.key = 0xB;
    b.fadeOut = 100;
    b.fadeIn = 100;
    b.fadeFlag = 1;
    b.file = Record("B.STR", music.size());
    core->StartMusicXFade(b);
    for (int i = 0; i < 5; ++i) core->m_Streams.NQ_StreamRequestPlay(core->m_Streams.NQ_StartStream(-1, 0, nullptr, 0x100 + i), 0);
    // One request opens at a time, over a few ticks each.
    for (int i = 0; i < 60; ++i) tick();
    int effects = 0;
    for (int slot = 2; slot < 7; ++slot) effects += core->m_Streams.NQ_GetStream(slot)->voicePlaying != 0;
    if (!core->m_Streams.NQ_GetStream(1)->voicePlaying || core->m_Streams.NQ_GetStream(0)->fadeDirection != -1 ||
        effects != 5) {
        state.SkipWithError("not cross-fading with five effect streams");
        return;
    }

    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clock.Advance(16);
        while (library.FileStep()) {
        }
        for (int slot = 0; slot < 7; ++slot) {
            KWAudioStream* s = core->m_Streams.NQ_GetStream(slot);
            if (!s->voicePlaying) continue;
            Voice& v = voices->VoiceAt(s->voice);
            v.m_PlayPosition = (v.m_PlayPosition + (slot < 2 ? 806 : 202)) % s->ringSize;
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        core->m_Streams.NQ_StreamUpdate();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perTick = seconds / static_cast<double>(state.iterations());
    state.counters["us_per_tick"] = perTick * 1e6;
    state.counters["pct_of_16ms"] = perTick / 0.016 * 100.0;
    state.counters["ticks_to_first_start"] = ticksToStart;

    // The file layer's read of the first 131,072 bytes of the music file.
    std::vector<uint8_t> destination(131072);
    KWAudioFileRecord r = Record("A.STR", music.size());
    const auto r0 = std::chrono::steady_clock::now();
    const int32_t h = reader.OpenFile(&r, 1, -1);
    reader.ReadFile(h, 0, 131072, destination.data(), 0);
    while (reader.Service()) {
    }
    state.counters["read_131072_us"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count() * 1e6;
    reader.CloseFile(h);
    library.Shutdown();
    std::filesystem::remove_all(dir);
}
// The cross-fade lasts 10 s (625 ticks): measure within it.
BENCHMARK(BM_StreamUpdateCrossFadeAndFiveEffects)->Unit(benchmark::kMicrosecond)->Iterations(400);

}  // namespace
