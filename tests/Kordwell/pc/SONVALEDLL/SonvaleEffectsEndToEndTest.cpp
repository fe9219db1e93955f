// End to end through dlopen on the capture output: the game's commands initialise
// the engine, load the project and a bank, fade the effects up and start a 1 kHz
// effect, which comes out of the mixer; removing it ends it, and the bank unloads.
#include "tests/support/BuiltFiles.h"
#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioCommandBatchBuilder.h"
#include "tests/support/AudioFileRecordBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/ImaAdpcmBuilder.h"
#include "tests/support/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace TestSupport;

namespace {

// The cast is unchecked: dlsym returns null for a name the library does not export, so test the
// result before calling it. F has to match the exported function's real signature, as nothing
// compares the two.
template <typename F>
F Bind(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

// Waits (stepping the capture) until the condition holds or 10 s pass.
bool WaitFor(const std::function<bool()>& done, uint32_t (*step)(uint32_t))
{
    // Each turn steps 256 frames, about 5.8 ms at 44,100 Hz, and then sleeps 5 ms, so the capture
    // advances at roughly playing speed while other threads get time to work.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        step(256);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check, so that a condition met during the final sleep still counts.
    return done();
}

// Zero crossings of the left channel per second over the frames at 44,100 Hz.
double Frequency(const std::vector<int16_t>& stereo, size_t from)
{
    // Samples are interleaved, so stepping by 2 stays on one channel, and an even from picks the
    // left. A cycle crosses zero twice: 2000 crossings in one second give 1000 Hz. At least one
    // whole frame must follow from, or the division is by zero.
    int crossings = 0;
    for (size_t i = from + 2; i < stereo.size(); i += 2)
        if ((stereo[i - 2] < 0) != (stereo[i] < 0)) ++crossings;
    const double seconds = static_cast<double>((stereo.size() - from) / 2) / 44100.0;
    return crossings / 2.0 / seconds;
}

}  // namespace

TEST(SonvaleEffectsEndToEnd, BankEffectPlaysIts1kHzToneUntilRemoved)
{
    TempDir dir(".");
    const std::string folder = dir.Path().filename().string();
    // One looping block per period: 1 kHz at 56,000 Hz is 56 samples.
    std::vector<int16_t> pcm(56 * 40);
    // 2240 samples hold 40 whole periods, so the end of the wave runs on into its start when it
    // loops.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * i / 56.0));
    AudioBankFileBuilder bank;
    AudioBankFileBuilder::Sample sine;
    sine.flags = 1;
    sine.data = ImaAdpcmBuilder::Encode(pcm, 1);
    sine.rate = 56000;
    sine.playLength = 40;
    bank.AddSample(sine);
    bank.AddEffect(0x123).Add({0});
    const auto bankBytes = bank.Build();
    const auto project = AudioProjectFileBuilder().OldFormat().Build();
    dir.Write("SOUND.PRJ", project);
    dir.Write("EFFECTS.BNK", bankBytes);

    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails with a
    // dlerror text and not at a later call.
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto initSound = Bind<void* (*)(uint32_t, void*)>(lib, "InitSound");
    auto send = Bind<int (*)(const void*, uint32_t)>(lib, "SendBatchCommands");
    auto exitSound = Bind<void (*)()>(lib, "ExitSound");
    auto loaded = Bind<void (*)(uint32_t, uint32_t*)>(lib, "IsSoundBankLoaded");
    auto useCapture = Bind<void (*)()>(lib, "TEST_SonvaleUseCaptureOutput");
    auto step = Bind<uint32_t (*)(uint32_t)>(lib, "TEST_SonvaleCaptureStep");
    auto captured = Bind<uint32_t (*)(int16_t*, uint32_t)>(lib, "TEST_SonvaleCaptured");
    ASSERT_TRUE(initSound && send && exitSound && loaded && useCapture && step && captured);
    useCapture();
    ASSERT_NE(initSound(2, nullptr), nullptr);

    // Clearing after the send lets one builder serve every batch; otherwise the next send would
    // repeat the earlier commands.
    auto sendBatch = [&](AudioCommandBatchBuilder& b) {
        b.End();
        EXPECT_EQ(send(b.Data(), b.Size()), 1);
        b.Clear();
    };
    const uint32_t bankHash = 0xB00001;
    auto isLoaded = [&] {
        // 9 is neither of the awaited values 0 and 1, so a call that writes nothing cannot end a
        // wait.
        uint32_t v = 9;
        loaded(bankHash, &v);
        return v;
    };
    AudioCommandBatchBuilder b;
    b.Record(AudioCommandBatchBuilder::kSfxInitialise)
        .SfxInitialise2(AudioFileRecordBuilder().Path(0, folder + "\\SOUND.PRJ").Size(static_cast<uint32_t>(project.size())),
                        AudioFileRecordBuilder())
        .Record(AudioCommandBatchBuilder::kFadeSfxUp, {1})
        .LoadSoundBank(bankHash, AudioFileRecordBuilder().Path(0, folder + "\\EFFECTS.BNK").Size(static_cast<uint32_t>(bankBytes.size())));
    sendBatch(b);
    ASSERT_TRUE(WaitFor([&] { return isLoaded() == 1; }, step));
    // The bank fades in over a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    b.Start3D(0x123, 7);
    sendBatch(b);
    size_t start = 0;
    ASSERT_TRUE(WaitFor([&] {
        // The first call only asks for the number of 16-bit values, two per frame; the second
        // copies them.
        const uint32_t n = captured(nullptr, 0);
        std::vector<int16_t> frames(n);
        captured(frames.data(), n);
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i] != 0) {
                start = i;
                // 2 * 8820 values are 0.2 s of sound from the first non-zero sample.
                return frames.size() - i > 2 * 8820;
            }
        return false;
    }, step));
    std::vector<int16_t> frames(captured(nullptr, 0));
    captured(frames.data(), static_cast<uint32_t>(frames.size()));
    // Skipping 2205 frames (50 ms) leaves at least 150 ms, some 300 crossings. One miscounted
    // crossing shifts the result by about 3 Hz, well within the tolerance of 30.
    const double hz = Frequency(frames, start + 2 * 2205);  // past the gain's glide
    EXPECT_NEAR(hz, 1000.0, 30.0);

    b.Remove(7, 0x123);
    sendBatch(b);
    const size_t before = frames.size();
    ASSERT_TRUE(WaitFor([&] {
        const uint32_t n = captured(nullptr, 0);
        // With 0.2 s captured since the removal, the 0.1 s tail checked below lies wholly after
        // it, and n - 2 * 4410 cannot wrap below zero.
        if (n < before + 2 * 8820) return false;
        std::vector<int16_t> all(n);
        captured(all.data(), n);
        for (size_t i = n - 2 * 4410; i < n; ++i)
            if (all[i] != 0) return false;
        return true;
    }, step));

    b.UnloadSoundBank(bankHash);
    sendBatch(b);
    EXPECT_TRUE(WaitFor([&] { return isLoaded() == 0; }, step));
    // The engine is shut down while its code is still loaded; after dlclose the bound pointers
    // must not be called.
    exitSound();
    dlclose(lib);
}
