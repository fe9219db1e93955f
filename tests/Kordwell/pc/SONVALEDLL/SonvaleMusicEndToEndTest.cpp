// End to end through dlopen on the capture output: two music files (a 440 Hz and a
// 1 kHz tone) requested with CMD_START_MUSICXFADE; the capture holds the first tone
// alone, then both while the first falls and the second rises, then the second
// alone. The music flag of the status block stays set; the same request again
// changes nothing.
#include "tests/support/BuiltFiles.h"
#include "tests/support/AudioCommandBatchBuilder.h"
#include "tests/support/AudioFileRecordBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using namespace TestSupport;

namespace {

template <typename F>
F Bind(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

// Power of one frequency in the left channel of frames [from, from + n) (Goertzel).
double Power(const std::vector<int16_t>& stereo, size_t from, size_t n, double hz)
{
    const double w = 2 * M_PI * hz / 44100.0, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double s = stereo[2 * i] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(n) * n);
}

}  // namespace

TEST(SonvaleMusicEndToEnd, CrossFadeFromOneToneToTheOther)
{
    TempDir dir(".");
    const std::string folder = dir.Path().filename().string();
    const size_t frames = 44100 * 8;
    const auto low = AudioMusicStreamBuilder().Tone(440, frames).Build();
    const auto high = AudioMusicStreamBuilder().Tone(1000, frames).Build();
    const auto project = AudioProjectFileBuilder().OldFormat().Build();
    const auto streams = AudioStreamInitBuilder().Stream().Build();
    dir.Write("SOUND.PRJ", project);
    dir.Write("STREAMS.SIF", streams);
    dir.Write("LOW.STR", low);
    dir.Write("HIGH.STR", high);
    auto record = [&](const char* name, size_t size) {
        return AudioFileRecordBuilder().Path(0, folder + "\\" + name).Size(static_cast<uint32_t>(size));
    };

    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto initSound = Bind<void* (*)(uint32_t, void*)>(lib, "InitSound");
    auto send = Bind<int (*)(const void*, uint32_t)>(lib, "SendBatchCommands");
    auto exitSound = Bind<void (*)()>(lib, "ExitSound");
    auto useCapture = Bind<void (*)()>(lib, "TEST_SonvaleUseCaptureOutput");
    auto step = Bind<uint32_t (*)(uint32_t)>(lib, "TEST_SonvaleCaptureStep");
    auto captured = Bind<uint32_t (*)(int16_t*, uint32_t)>(lib, "TEST_SonvaleCaptured");
    ASSERT_TRUE(initSound && send && exitSound && useCapture && step && captured);
    useCapture();
    auto* status = static_cast<const uint32_t*>(initSound(2, nullptr));
    ASSERT_NE(status, nullptr);
    auto word = [&](int w) { return std::atomic_ref<const uint32_t>(status[w]).load(); };

    AudioCommandBatchBuilder b;
    auto sendBatch = [&] {
        b.End();
        EXPECT_EQ(send(b.Data(), b.Size()), 1);
        b.Clear();
    };
    std::vector<int16_t> all;
    // Plays the capture in real time for ms milliseconds.
    auto play = [&](int ms) {
        for (int t = 0; t < ms; t += 10) {
            step(441);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        all.resize(captured(nullptr, 0));
        captured(all.data(), static_cast<uint32_t>(all.size()));
        return all.size() / 2;
    };
    b.Record(AudioCommandBatchBuilder::kSfxInitialise)
        .SfxInitialise2(record("SOUND.PRJ", project.size()), record("STREAMS.SIF", streams.size()))
        .Record(AudioCommandBatchBuilder::kFadeMusicUp, {1})
        .StartMusicXFade(0x1B000001, 0, 10, 1, 0, 0, record("LOW.STR", low.size()));
    sendBatch();
    // The first piece alone.
    size_t start = 0;
    for (int i = 0; i < 300 && !start; ++i) {
        play(10);
        for (size_t f = 0; f < all.size() / 2; ++f)
            if (all[2 * f] != 0) {
                start = f;
                break;
            }
    }
    ASSERT_NE(start, 0u) << "no sound";
    size_t end = play(800);
    const size_t n = 8820;
    const double lowAlone = Power(all, end - n, n, 440), highAtFirst = Power(all, end - n, n, 1000);
    EXPECT_GT(lowAlone, 100 * highAtFirst);
    EXPECT_NE(word(175), 0u);

    // The second with overlap: both fade over a second.
    b.StartMusicXFade(0x1B000002, 0, 10, 10, 1, 0, record("HIGH.STR", high.size()));
    sendBatch();
    const size_t requested = play(0);
    end = play(2500);
    // Somewhere in the fade both are there, the first falling, the second rising.
    bool both = false;
    for (size_t at = requested; at + n <= end; at += n / 2) {
        const double pl = Power(all, at, n, 440), ph = Power(all, at, n, 1000);
        if (pl > lowAlone * 0.05 && ph > lowAlone * 0.05 && pl < lowAlone * 0.9) both = true;
    }
    EXPECT_TRUE(both);
    const double lowAfter = Power(all, end - n, n, 440), highAfter = Power(all, end - n, n, 1000);
    EXPECT_GT(highAfter, 100 * lowAfter);
    EXPECT_NE(word(175), 0u);

    // The same music and section again: nothing changes.
    b.StartMusicXFade(0x1B000002, 0, 10, 10, 1, 1, record("HIGH.STR", high.size()));
    sendBatch();
    end = play(600);
    EXPECT_GT(Power(all, end - n, n, 1000), 100 * Power(all, end - n, n, 440));
    EXPECT_NEAR(Power(all, end - n, n, 1000), highAfter, highAfter * 0.3);

    exitSound();
    dlclose(lib);
}
