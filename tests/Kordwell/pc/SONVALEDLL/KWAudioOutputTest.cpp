#include "tests/Kordwell/KWAudioBase/AudioVoiceRig.h"

#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioNullOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioSdlOutput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

std::unique_ptr<KWAudioDeviceList> EmptyList()
{
    auto list = std::make_unique<KWAudioDeviceList>();
    std::memset(list.get(), 0xCD, sizeof *list);
    return list;
}

}  // namespace

// The capture ring plays only while started, from its cursor, wrapping, and keeps
// every frame it plays.
TEST(KWAudioCaptureOutput, StepsTheCursorAndKeepsWhatItPlays)
{
    KWAudioCaptureOutput out;
    ASSERT_TRUE(out.Open(44100, ""));
    auto buffer = out.CreateBuffer({44100, 2, 3}, 8);
    std::vector<int16_t> frames(16);
    for (int i = 0; i < 16; ++i) frames[i] = static_cast<int16_t>(i);
    ASSERT_TRUE(buffer->Write(0, frames.data(), 32));
    EXPECT_EQ(out.Step(4), 0u);  // stopped
    buffer->Play();
    buffer->SetPosition(6 * 4);
    EXPECT_EQ(out.Step(4), 4u);
    EXPECT_EQ(buffer->PlayPosition(), 2u * 4);
    EXPECT_EQ(out.Captured(), (std::vector<int16_t>{12, 13, 14, 15, 0, 1, 2, 3}));
    buffer.reset();
    EXPECT_EQ(out.LiveBuffer(), nullptr);
}

// The null output's cursor follows the clock while it plays.
TEST(KWAudioNullOutput, CursorFollowsTheClock)
{
    KWAudioNullOutput out;
    ASSERT_TRUE(out.Open(44100, ""));
    auto buffer = out.CreateBuffer({44100, 2, 3}, 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(buffer->PlayPosition(), 0u);
    buffer->Play();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const uint32_t p = buffer->PlayPosition() / 4;
    EXPECT_GE(p, 44100u * 25 / 1000);
    buffer->Stop();
    const uint32_t stopped = buffer->PlayPosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(buffer->PlayPosition(), stopped);
}

// SDL audio (the dummy driver in headless runs): the default device opens and its
// callback consumes the ring; only the audio subsystem is started and stopped.
TEST(KWAudioSdlOutput, DefaultDeviceConsumesTheRing)
{
    const bool audioBefore = SDL_WasInit(SDL_INIT_AUDIO) != 0;
    {
        KWAudioSdlOutput out;
        ASSERT_TRUE(out.Startup()) << SDL_GetError();
        ASSERT_TRUE(out.Open(44100, "")) << SDL_GetError();
        EXPECT_NE(out.SpeakerConfig(), 0u);
        auto buffer = out.CreateBuffer({44100, 2, 3}, 4096);
        ASSERT_NE(buffer, nullptr);
        buffer->Play();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (buffer->PlayPosition() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(buffer->PlayPosition(), 0u);
        buffer.reset();
        EXPECT_FALSE(out.Open(44100, "no such device"));
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO) != 0, audioBefore);
}

// The device list: the default device first (zero identifier), then the named
// ones, at most 16; failing devices are flagged with zero rates; the default is
// open again afterwards.
TEST(KWAudioDeviceList, ListsAtMostSixteenDevicesAndFlagsFailures)
{
    AudioVoiceRig rig;
    rig.capture->m_Devices.clear();
    for (int i = 0; i < 17; ++i) rig.capture->m_Devices.push_back("Device " + std::to_string(i));
    rig.capture->m_FailingDevices = {"Device 2"};
    auto list = EmptyList();
    EXPECT_EQ(rig.voices->EnumerateDevices(*list), KWAudioDeviceList::kSuccess);
    EXPECT_EQ(list->status, 1);
    ASSERT_EQ(list->count, 16);
    EXPECT_TRUE(KWAudioDeviceId{}.IsZero());
    EXPECT_TRUE(std::all_of(list->devices[0].guid, list->devices[0].guid + 16, [](uint8_t b) { return !b; }));
    EXPECT_STREQ(list->devices[0].description, "Default");
    EXPECT_STREQ(list->devices[1].description, "Device 0");
    EXPECT_STREQ(list->devices[15].description, "Device 14");
    EXPECT_STREQ(list->devices[1].module, "capture");
    const KWAudioDeviceInfo& failed = list->devices[3];
    EXPECT_EQ(failed.failed, 1);
    EXPECT_EQ(failed.minRate, 0u);
    EXPECT_EQ(failed.maxRate, 0u);
    EXPECT_EQ(list->devices[1].failed, 0);
    EXPECT_EQ(list->devices[1].speakerConfig, kSpeakerConfig71);
    EXPECT_GT(list->devices[1].maxRate, 0u);
    EXPECT_TRUE(rig.voices->DeviceReady());
    EXPECT_FALSE(rig.voices->UsingNullOutput());
    EXPECT_EQ(rig.capture->m_OpenName, "");
    EXPECT_EQ(rig.capture->m_OpenRate, 44100u);

    // The identifier maps back to its device.
    KWAudioDeviceId id;
    std::memcpy(id.bytes, list->devices[5].guid, 16);
    EXPECT_TRUE(rig.voices->OpenOutputDevice(22050, &id));
    EXPECT_EQ(rig.capture->m_OpenName, "Device 4");
    EXPECT_EQ(rig.capture->m_OpenRate, 22050u);
    id.bytes[0] ^= 0xFF;
    EXPECT_FALSE(rig.voices->OpenOutputDevice(22050, &id));
    EXPECT_TRUE(rig.voices->UsingNullOutput());

    rig.capture->m_EnumerateFails = true;
    EXPECT_EQ(rig.voices->EnumerateDevices(*list), KWAudioDeviceList::kFailure);
}

// With no output device at all the null output runs: the manager is ready, the
// list says "no device", and a playing sample still finishes.
TEST(KWAudioDeviceList, NoDeviceAtAllRunsTheNullOutput)
{
    std::recursive_mutex lock;
    auto output = std::make_unique<KWAudioCaptureOutput>();
    output->m_NoDevice = true;
    KWAudioVoiceManagerPC voices(lock, std::move(output));
    ASSERT_TRUE(voices.Initialise());
    EXPECT_TRUE(voices.UsingNullOutput());
    auto list = EmptyList();
    EXPECT_EQ(voices.EnumerateDevices(*list), KWAudioDeviceList::kNoDevice);
    EXPECT_EQ(list->count, 0);
    EXPECT_TRUE(voices.UsingNullOutput());

    auto mixer = KWAudioMixer::Create(2, voices);
    ASSERT_TRUE(mixer->Initialise());
    const auto data = AudioVoiceRig::Tone(560);  // about 13 ms
    const int32_t h = voices.RegisterSample(data.data(), static_cast<uint32_t>(data.size()), 44100, 1, 0, false, false);
    const int32_t v = voices.RequestVoice(h, 0);
    voices.KeyOn(v, -1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (voices.Flags(v) != 0x80000041u && std::chrono::steady_clock::now() < until) {
        mixer->Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(voices.Flags(v), 0x80000041u);
}

// The voice manager on SDL audio (the dummy driver headless): it starts, lists the
// default device first and opens it again afterwards.
TEST(KWAudioSdlOutput, VoiceManagerListsTheDefaultDevice)
{
    std::recursive_mutex lock;
    KWAudioVoiceManagerPC voices(lock);
    ASSERT_TRUE(voices.Initialise());
    EXPECT_FALSE(voices.UsingNullOutput());
    auto list = EmptyList();
    EXPECT_EQ(voices.EnumerateDevices(*list), KWAudioDeviceList::kSuccess);
    ASSERT_GE(list->count, 1);
    EXPECT_TRUE(std::all_of(list->devices[0].guid, list->devices[0].guid + 16, [](uint8_t b) { return !b; }));
    EXPECT_EQ(list->devices[0].failed, 0);
    EXPECT_TRUE(voices.DeviceReady());
    EXPECT_FALSE(voices.UsingNullOutput());
}
