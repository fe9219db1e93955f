// Device listing and selection and the speaker modes through the library shell,
// on a capture output, with the threads off.
#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioFileSystemStdio.h"
#include "Kordwell/KWAudioBase/KWAudioPan.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioCaptureOutput.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioLibrary.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioMixer.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioPC.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioVoiceManagerPC.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <tuple>

namespace {

struct OutputExports : ::testing::Test {
    TestSupport::TempDir dir;
    KWAudioManualClock clock{1000};
    KWAudioFileSystemStdio reader{clock, dir.Path().string()};
    KWAudioCaptureOutput* capture = nullptr;
    std::function<void(KWAudioCaptureOutput&)> setUp = [](KWAudioCaptureOutput&) {};
    KWAudioLibrary library{reader, {false, &clock, [this] {
                                        auto output = std::make_unique<KWAudioCaptureOutput>();
                                        capture = output.get();
                                        setUp(*capture);
                                        return std::unique_ptr<KWAudioOutput>(std::move(output));
                                    }}};

    void Start(uint32_t mixerMode = 2) { ASSERT_NE(library.InitSound(mixerMode, nullptr), nullptr); }
    uint32_t RingFrames() { return library.Mixer()->Buffer()->Frames(); }
};

}  // namespace

// Selecting a device sets the rate and the ring and restarts the mix timer.
TEST_F(OutputExports, SelectingADeviceSetsTheRateAndRing)
{
    Start();
    EXPECT_TRUE(library.MixTimerRunning());
    EXPECT_EQ(RingFrames(), 4096u);

    EXPECT_EQ(library.SelectSoundDevice(nullptr, 0, 7), 1);
    EXPECT_EQ(capture->m_OpenRate, 22050u);
    EXPECT_EQ(capture->m_OpenName, "");
    EXPECT_EQ(library.Mixer()->m_Mode, 2);
    EXPECT_EQ(library.Mixer()->m_SampleRate, 22050u);
    EXPECT_EQ(library.Mixer()->m_RingFrames, 2048u);
    EXPECT_EQ(RingFrames(), 2048u);
    EXPECT_EQ(library.Voices()->MixerRate(), 22050u);
    EXPECT_TRUE(library.MixTimerRunning());

    const KWAudioDeviceId id = KWAudioDeviceId::FromName("Capture");
    EXPECT_EQ(library.SelectSoundDevice(id.bytes, 1, 0), 1);
    EXPECT_EQ(capture->m_OpenName, "Capture");
    EXPECT_EQ(RingFrames(), 4096u);
    EXPECT_FALSE(library.Voices()->UsingNullOutput());

    // A device that does not open: 0, and the null output runs in its place.
    const KWAudioDeviceId gone = KWAudioDeviceId::FromName("Gone");
    EXPECT_EQ(library.SelectSoundDevice(gone.bytes, 1, 0), 0);
    EXPECT_TRUE(library.Voices()->UsingNullOutput());
    EXPECT_TRUE(library.MixTimerRunning());
}

// Listing stops the mix timer and leaves the mixer without a ring until a device
// is selected; the list holds at most 16 devices.
TEST_F(OutputExports, ListingDevicesStopsOutputUntilASelection)
{
    setUp = [](KWAudioCaptureOutput& c) {
        c.m_Devices.clear();
        for (int i = 0; i < 20; ++i) c.m_Devices.push_back("Out " + std::to_string(i));
    };
    Start();
    auto list = std::make_unique<KWAudioDeviceList>();
    EXPECT_EQ(library.EnumerateSoundDevices(list.get()), 1);
    EXPECT_EQ(list->count, 16);
    EXPECT_FALSE(library.MixTimerRunning());
    EXPECT_FALSE(library.Mixer()->HasOutputBuffer());
    EXPECT_TRUE(library.DeviceReady());  // the default device is open again
    EXPECT_EQ(library.EnumerateSoundDevices(nullptr), 0);

    EXPECT_EQ(library.SelectSoundDevice(list->devices[3].guid, 1, 0), 1);
    EXPECT_EQ(capture->m_OpenName, "Out 2");
    EXPECT_TRUE(library.MixTimerRunning());
    EXPECT_TRUE(library.Mixer()->HasOutputBuffer());
}

// Listing the devices by name leaves the open device, its ring and the mix timer as
// they were; the names carry the identifiers the enumeration and selection use, at
// most 16 of them.
TEST_F(OutputExports, ListingNamesLeavesTheOpenDevicePlaying)
{
    setUp = [](KWAudioCaptureOutput& c) {
        c.m_Devices.clear();
        for (int i = 0; i < 20; ++i) c.m_Devices.push_back("Out " + std::to_string(i));
    };
    Start();
    ASSERT_EQ(library.SelectSoundDevice(KWAudioDeviceId::FromName("Out 4").bytes, 1, 0), 1);
    const KWAudioOutputBuffer* ring = library.Mixer()->Buffer();
    const int opens = capture->m_Opens;

    auto names = std::make_unique<KWAudioDeviceList>();
    EXPECT_EQ(library.ListSoundDeviceNames(names.get()), 1);
    EXPECT_EQ(names->status, 1);
    ASSERT_EQ(names->count, 16);
    EXPECT_STREQ(names->devices[0].description, "Out 0");
    EXPECT_STREQ(names->devices[15].description, "Out 15");
    EXPECT_STREQ(names->devices[15].module, "capture");
    EXPECT_EQ(capture->m_Opens, opens);
    EXPECT_EQ(capture->m_OpenName, "Out 4");
    EXPECT_TRUE(library.MixTimerRunning());
    EXPECT_EQ(library.Mixer()->Buffer(), ring);
    EXPECT_TRUE(capture->LiveBuffer() && capture->LiveBuffer()->Playing());

    // The enumeration lists the default device first, then the same names and identifiers.
    auto full = std::make_unique<KWAudioDeviceList>();
    ASSERT_EQ(library.EnumerateSoundDevices(full.get()), 1);
    EXPECT_STREQ(full->devices[3].description, "Out 2");
    EXPECT_EQ(std::memcmp(full->devices[3].guid, names->devices[2].guid, 16), 0);
    EXPECT_EQ(library.SelectSoundDevice(names->devices[7].guid, 1, 0), 1);
    EXPECT_EQ(capture->m_OpenName, "Out 7");

    // No device, a failing listing, no list.
    capture->m_NoDevice = true;
    EXPECT_EQ(library.ListSoundDeviceNames(names.get()), 2);
    EXPECT_EQ(names->count, 0);
    capture->m_NoDevice = false;
    capture->m_EnumerateFails = true;
    EXPECT_EQ(library.ListSoundDeviceNames(names.get()), 0);
    EXPECT_EQ(names->count, 0);
    EXPECT_EQ(library.ListSoundDeviceNames(nullptr), 0);
    EXPECT_TRUE(library.MixTimerRunning());
}

// Speaker modes 2-4 choose the 5.1 mixer and pans, 5 the 7.1 ones; a device
// configured for stereo turns them into stereo.
TEST_F(OutputExports, SpeakerModesChooseTheSurroundMixers)
{
    Start();
    KWAudioPC& pc = *library.Core();
    for (auto [mode, mixer, rule] : {std::tuple{2, 1, KWAudioPanRule::Surround51},
                                     {4, 1, KWAudioPanRule::Surround51},
                                     {5, 4, KWAudioPanRule::Surround71},
                                     {0, 3, KWAudioPanRule::Mono}}) {
        pc.psiSetSpeakerMode(mode);
        library.UpdateStep();
        EXPECT_EQ(library.Mixer()->m_Mode, mixer) << mode;
        EXPECT_EQ(library.Voices()->PanRule(), rule) << mode;
        EXPECT_TRUE(library.MixTimerRunning());
    }
    EXPECT_EQ(library.Mixer()->Buffer()->Format().channels, 2u);  // mono writes both channels
    pc.psiSetSpeakerMode(5);
    library.UpdateStep();
    EXPECT_EQ(library.Mixer()->Buffer()->Format().channels, 8u);
    EXPECT_EQ(library.Mixer()->Buffer()->Format().channelMask, 0x63Fu);

    capture->m_Config = kSpeakerConfigStereo;
    pc.psiSetSpeakerMode(5);
    EXPECT_EQ(pc.m_SpeakerMode, 1);
    library.UpdateStep();
    EXPECT_EQ(library.Mixer()->m_Mode, 2);
}

// With no output device at all the null output runs: the device counts as ready,
// the mix timer runs, and the device list says "no device".
TEST_F(OutputExports, NoDeviceAtAllRunsTheNullOutput)
{
    setUp = [](KWAudioCaptureOutput& c) { c.m_NoDevice = true; };
    Start();
    EXPECT_TRUE(library.DeviceReady());
    EXPECT_TRUE(library.Voices()->UsingNullOutput());
    EXPECT_TRUE(library.MixTimerRunning());
    auto list = std::make_unique<KWAudioDeviceList>();
    EXPECT_EQ(library.EnumerateSoundDevices(list.get()), 2);
    EXPECT_EQ(list->status, 2);
    EXPECT_EQ(library.SelectSoundDevice(nullptr, 1, 0), 0);
    EXPECT_TRUE(library.MixTimerRunning());
}

// Voice calls of the platform interface on a registered sample.
TEST_F(OutputExports, VoiceCallsOfThePlatformInterface)
{
    Start();
    KWAudioPC& pc = *library.Core();
    std::vector<uint8_t> data(64, 0);
    KWAudioSampleRecord record = {1, 0, 64, 22050, 64, 0, 0, 10};
    const int32_t handle = pc.psiRegisterSample(&record, data.data());
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(record.sampleId, 1u);
    const KWAudioVoiceId v = pc.psiRequestVoice(&record, 0);
    EXPECT_EQ(v, 0);
    uint32_t flags[32];
    library.GetVoiceFlags(flags);
    EXPECT_EQ(flags[0], 0x80000009u);  // allocated, looping, locked
    EXPECT_EQ(pc.psiSampleIsPlaying(v), 1);
    pc.psiSampleKeyOn(v, 25);
    EXPECT_FLOAT_EQ(library.Voices()->VoiceAt(v).m_ReverbSend, 0.25f);
    pc.psiUnlockVoice(v);
    pc.psiSampleKeyOff(v);
    library.GetVoiceFlags(flags);
    EXPECT_EQ(flags[0], 0x2Fu);
    pc.psiReleaseSample(&record);
    EXPECT_EQ(pc.psiSampleIsPlaying(v), 0);  // a voice on a released sample stops
    record.sampleId = 0;
    record.rate = 0;
    EXPECT_EQ(pc.psiRegisterSample(&record, data.data()), -1);  // rate 0 refused
}
