// End to end through dlopen with the library's own threads and mix timer, on the
// capture output: a test sample registered and keyed on through the platform
// interface comes out of the ring as the expected samples.
#include "Kordwell/KWAudioBase/KWAudioBase.h"
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"
#include "tests/support/BuiltFiles.h"
#include "tests/support/ImaAdpcmBuilder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

template <typename F>
F Bind(void* lib, const char* name)
{
    return reinterpret_cast<F>(dlsym(lib, name));
}

// The mixer's output for a mono voice on the stereo layout at centre pan, once its
// gains have settled: each side the sample times the gain where the 5 % glide
// from 0 towards 0.5 stops changing (reverb return 0), rounded.
std::vector<int16_t> ExpectedSide(const std::vector<float>& in)
{
    float g = 0.0f;
    for (int i = 0; i < 10000; ++i) g += (0.5f - g) * 0.05f;
    std::vector<int16_t> out;
    for (float s : in) out.push_back(static_cast<int16_t>(std::lrint(std::clamp(s * g, -32768.0f, 32767.0f))));
    return out;
}

}  // namespace

TEST(SonvaleOutputEndToEnd, KeyedOnSampleComesOutOfTheRing)
{
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto initSound = Bind<void* (*)(uint32_t, void*)>(lib, "InitSound");
    auto exitSound = Bind<void (*)()>(lib, "ExitSound");
    auto getVoiceFlags = Bind<void (*)(uint32_t*)>(lib, "GetVoiceFlags");
    auto useCapture = Bind<void (*)()>(lib, "TEST_SonvaleUseCaptureOutput");
    auto step = Bind<uint32_t (*)(uint32_t)>(lib, "TEST_SonvaleCaptureStep");
    auto captured = Bind<uint32_t (*)(int16_t*, uint32_t)>(lib, "TEST_SonvaleCaptured");
    auto coreOf = Bind<KWAudioBase* (*)()>(lib, "TEST_SonvaleCore");
    ASSERT_TRUE(initSound && exitSound && getVoiceFlags && useCapture && step && captured && coreOf);

    useCapture();
    ASSERT_NE(initSound(2, nullptr), nullptr);
    KWAudioBase* core = coreOf();
    ASSERT_NE(core, nullptr);

    std::vector<int16_t> pcm(1120);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 0.045));
    const std::vector<uint8_t> data = ImaAdpcmBuilder::Encode(pcm, 1);
    const std::vector<float> decoded = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    const std::vector<int16_t> expected = ExpectedSide(decoded);

    const uint32_t bytes = static_cast<uint32_t>(data.size());
    KWAudioSampleRecord record = {1, 0, bytes, 44100, bytes, 0, 0, 25};  // looping
    ASSERT_GT(core->psiRegisterSample(&record, data.data()), 0);
    const KWAudioVoiceId voice = core->psiRequestVoice(&record, 0);
    ASSERT_GE(voice, 0);
    psiSFXData sfx;
    sfx.voice = voice;
    sfx.volume = 100;
    sfx.frequency = 44100;
    sfx.pan = 0;
    core->psiStartSFX(&sfx);
    core->psiSampleKeyOn(voice, -1);

    // Play the ring in small steps (well below half a ring per 35 ms mix) until one
    // whole pass of the looping sample has come round with settled gains.
    auto found = [&](std::vector<int16_t>& frames) {
        frames.resize(captured(nullptr, 0));
        captured(frames.data(), static_cast<uint32_t>(frames.size()));
        const size_t n = frames.size() / 2;
        for (size_t o = 0; o + expected.size() <= n; ++o) {
            size_t i = 0;
            while (i < expected.size() && frames[2 * (o + i)] == expected[i] && frames[2 * (o + i) + 1] == expected[i])
                ++i;
            if (i == expected.size()) return true;
        }
        return false;
    };
    std::vector<int16_t> frames;
    bool heard = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!heard && std::chrono::steady_clock::now() < until) {
        for (int k = 0; k < 8; ++k) {
            step(128);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        heard = found(frames);
    }
    EXPECT_TRUE(heard) << frames.size() / 2 << " frames captured";
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](int16_t s) { return s != 0; }));

    // Key-off: the voice fades out and is freed (still locked by its owner).
    uint32_t flags[32] = {};
    getVoiceFlags(flags);
    EXPECT_EQ(flags[voice], 0x8000000Fu);  // locked, allocated, started, running, looping
    core->psiSampleKeyOff(voice);
    const auto freed = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        step(128);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        getVoiceFlags(flags);
    } while ((flags[voice] & 1) && std::chrono::steady_clock::now() < freed);
    EXPECT_EQ(flags[voice], 0x80000000u);

    exitSound();
    dlclose(lib);
}
