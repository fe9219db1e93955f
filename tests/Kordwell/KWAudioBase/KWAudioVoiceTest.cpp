#include "tests/Kordwell/KWAudioBase/AudioVoiceRig.h"

#include "Kordwell/KWAudioBase/KWAudioPan.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <cmath>

namespace {

using Gains = std::array<float, 8>;  // FL FR C LFE RL RR SL SR

struct PanCase {
    const char* name;
    int speakerMode;
    uint32_t flags;
    float angleOrPan;  // 3D (flags 1, 5, 7): degrees around the listener; else pan -100..100
    Gains expected;
};

// Gains by speaker layout and flags word, for a voice at full volume and gain.
const PanCase kPanCases[] = {
    {"mono flat", 0, 0, 40, {0, 0, 1, 0, 0, 0, 0, 0}},
    {"mono 3D behind", 0, 1, 180, {0, 0, 0.5f, 0, 0, 0, 0, 0}},
    {"stereo centre", 1, 0, 0, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0}},
    {"stereo left", 1, 0, -100, {1, 0, 0, 0, 0, 0, 0, 0}},
    {"stereo flags 2", 1, 2, 50, {0.25f, 0.75f, 0, 0, 0, 0, 0, 0}},
    {"stereo 3D behind", 1, 5, 180, {0.25f, 0.25f, 0, 0, 0, 0, 0, 0}},
    {"stereo 3D right", 1, 7, 90, {0, 1, 0, 0, 0, 0, 0, 0}},
    {"stereo flags 128", 1, 128, 0, {1, 1, 0, 0, 0, 0, 0, 0}},
    {"stereo other", 1, 64, 0, {0.5f, 0.5f, 0, 0, 0, 0, 0, 0}},
    {"5.1 flat", 4, 0, 50, {0, 0.5f, 0.5f, 0, 0, 0, 0, 0}},
    {"5.1 flags 2", 2, 2, 0, {0, 0, 0.6f, 0, 0.3f, 0.3f, 0, 0}},
    {"5.1 flags 128", 3, 128, 0, {0.8f, 0.8f, 0.05f, 0, 0.2f, 0.2f, 0, 0}},
    {"5.1 other", 4, 9, 0, {0.22f, 0.22f, 0.22f, 0, 0.22f, 0.22f, 0, 0}},
    {"5.1 3D 0", 4, 1, 0, {0, 0, 1, 0, 0, 0, 0, 0}},
    {"5.1 3D 60", 4, 1, 60, {0, 1, 0, 0, 0, 0, 0, 0}},
    {"5.1 3D 90", 4, 1, 90, {0, 0.6f, 0, 0, 0, 0.4f, 0, 0}},
    {"5.1 3D 300", 4, 1, 300, {1, 0, 0, 0, 0, 0, 0, 0}},
    {"5.1 3D 330", 4, 1, 330, {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}},
    {"7.1 flat", 5, 0, -50, {0.5f, 0, 0.5f, 0, 0, 0, 0, 0}},
    {"7.1 flags 128", 5, 128, 0, {0.8f, 0.8f, 0.05f, 0, 0.2f, 0.2f, 0.4f, 0.4f}},
    {"7.1 other", 5, 3, 0, {0.14f, 0.14f, 0.14f, 0, 0.14f, 0.14f, 0.14f, 0.14f}},
    {"7.1 3D 330", 5, 1, 330, {2.0f / 3, 0, 1.0f / 3, 0, 0, 0, 0, 0}},
    {"7.1 3D 345", 5, 1, 345, {1.0f / 3, 0, 2.0f / 3, 0, 0, 0, 0, 0}},
    {"7.1 3D 90", 5, 1, 90, {0, 0, 0, 0, 0, 0, 0, 1}},
};

struct VoiceCase : ::testing::Test {
    AudioVoiceRig rig;
    int32_t handle = rig.Register(AudioVoiceRig::Tone(560));

    void Listener()
    {
        const float origin[3] = {0, 0, 0}, forward[3] = {0, 0, 1}, lateral[3] = {1, 0, 0};
        rig.voices->SetListener(origin, forward, lateral);
    }
    psiSFXData Data(int32_t v, uint32_t flags, const float* position, int32_t inner = 100, int32_t outer = 200)
    {
        psiSFXData d;
        d.voice = v;
        d.volume = 100;
        d.frequency = 44100;
        d.type = static_cast<int32_t>(flags);
        d.position = position;
        d.innerRadius = inner;
        d.outerRadius = outer;
        return d;
    }
};

}  // namespace

TEST_F(VoiceCase, GainsAndPansBySpeakerLayoutAndFlags)
{
    Listener();
    for (const PanCase& c : kPanCases) {
        SCOPED_TRACE(c.name);
        rig.voices->SetSpeakerMode(c.speakerMode);
        const int32_t v = rig.voices->RequestVoice(handle, c.flags);
        ASSERT_GE(v, 0);
        Voice& voice = rig.voices->VoiceAt(v);
        const float radians = c.angleOrPan / 57.29578f;
        const float position[3] = {10 * std::sin(radians), 0, 10 * std::cos(radians)};
        psiSFXData d = Data(v, c.flags, position);
        d.pan = static_cast<int32_t>(c.angleOrPan);
        rig.voices->UpdateSFX(d);
        if (c.flags & 8) voice.m_Gain = 1.0f;  // a 3D voice with bit 3 keeps its gain
        voice.UpdateTargets();
        for (int s = 0; s < 8; ++s) EXPECT_NEAR(voice.m_Target[s], c.expected[s], 1e-3f) << "speaker " << s;
        voice.Reset(false);
        voice.m_Locked = 0;
    }
}

// Inner radius: full gain; outer radius: silent; between: the squared ramp.
TEST_F(VoiceCase, DistanceAttenuation)
{
    Listener();
    const int32_t v = rig.voices->RequestVoice(handle, 1);
    Voice& voice = rig.voices->VoiceAt(v);
    for (auto [distance, gain] : {std::pair{10.0f, 1.0f}, {15.0f, 0.25f}, {5.0f, 1.0f}, {20.0f, 0.0f}}) {
        const float position[3] = {0, 0, distance};
        rig.voices->UpdateSFX(Data(v, 1, position, 10, 20));
        EXPECT_FLOAT_EQ(voice.m_Gain, gain) << distance;
    }
    voice.UpdateTargets();
    for (float t : voice.m_Target) EXPECT_EQ(t, 0.0f);
}

// The reverb send: key-on with a send sets it (x 0.01); -1 and resume keep it.
TEST_F(VoiceCase, KeyOnKeepsTheSendWhenGivenMinusOne)
{
    const int32_t v = rig.voices->RequestVoice(handle, 0);
    Voice& voice = rig.voices->VoiceAt(v);
    rig.voices->KeyOn(v, 40);
    EXPECT_FLOAT_EQ(voice.m_ReverbSend, 0.4f);
    rig.voices->KeyOn(v, -1);
    rig.voices->Pause(v);
    EXPECT_EQ(voice.m_State & kVoiceRunning, 0u);
    rig.voices->Resume(v);
    EXPECT_FLOAT_EQ(voice.m_ReverbSend, 0.4f);
    EXPECT_EQ(voice.m_State, kVoiceAllocated | kVoiceStarted | kVoiceRunning);
}

// Playing, restarting and resuming a voice write "Voice::Play" to the debug text,
// stopping it "Voice::Stop"; pausing writes nothing, nor does any call on a voice
// outside the table or a restart of a free voice.
TEST_F(VoiceCase, VoiceCallsWriteTheirDebugText)
{
    static std::string text;
    text.clear();
    rig.voices->SetMessageSink([](const char* t) { text += t; });
    const int32_t v = rig.voices->RequestVoice(handle, 0);
    ASSERT_GE(v, 0);
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* expected;
    } cases[] = {
        {"key on", [&] { rig.voices->KeyOn(v, 20); }, "Voice::Play\n"},
        {"pause", [&] { rig.voices->Pause(v); }, ""},
        {"resume", [&] { rig.voices->Resume(v); }, "Voice::Play\n"},
        {"restart", [&] { rig.voices->Restart(v, -1); }, "Voice::Play\n"},
        {"key off", [&] { rig.voices->KeyOff(v); }, "Voice::Stop\n"},
        {"restart of a free voice", [&] { rig.voices->Restart(31, -1); }, ""},
        {"voices outside the table",
         [&] {
             for (int32_t w : {-1, 32}) {
                 rig.voices->KeyOn(w, 0);
                 rig.voices->KeyOff(w);
                 rig.voices->Resume(w);
                 rig.voices->Restart(w, 0);
             }
         },
         ""},
    };
    for (const Case& c : cases) {
        text.clear();
        c.call();
        EXPECT_EQ(text, c.expected) << c.name;
    }
    EXPECT_EQ(rig.voices->Flags(v) & ~0x80000000u,
              kVoiceAllocated | kVoiceStarted | kVoiceRunning | kVoiceLooping | kVoiceStop);
    rig.voices->SetMessageSink(nullptr);
}

// A voice starts only on a registered handle and a voice of the table.
TEST_F(VoiceCase, StartVoiceRefusesBadVoicesAndHandles)
{
    struct Case {
        int32_t voice, handle;
        bool started;
    } cases[] = {
        {-1, handle, false}, {32, handle, false}, {0, 0, false}, {0, 2048, false},
        {0, handle + 1, false}, {0, handle, true}, {31, handle, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rig.voices->StartVoice(c.voice, c.handle, 0), c.started) << c.voice << ", " << c.handle;
        if (c.voice >= 0 && c.voice < 32) {
            EXPECT_EQ(rig.voices->Flags(c.voice) & kVoiceAllocated, c.started ? kVoiceAllocated : 0u);
        }
    }
}

// The volume, pitch, lock and pause calls act on every voice of the table, the first
// and the last too: volume clamped to 0..100, half the sample's rate plays half a
// source frame per output frame (step 512 at a 44100 Hz mixer).
TEST_F(VoiceCase, VolumePitchLockAndPauseReachEveryVoice)
{
    for (int i = 0; i < 32; ++i) ASSERT_EQ(rig.voices->RequestVoice(handle, 0), i);
    for (int32_t v : {0, 31}) {
        SCOPED_TRACE(v);
        Voice& voice = rig.voices->VoiceAt(v);
        for (auto [set, kept] : {std::pair{40.0f, 40.0f}, {150.0f, 100.0f}, {-5.0f, 0.0f}}) {
            rig.voices->SetVolume(v, set);
            EXPECT_EQ(voice.m_Volume, kept) << set;
        }
        rig.voices->SetFrequency(v, 22050);
        EXPECT_EQ(voice.m_Pitch, 22050u);
        EXPECT_EQ(voice.m_Step, 512u);
        rig.voices->Unlock(v);
        EXPECT_EQ(rig.voices->Flags(v), kVoiceAllocated);
        rig.voices->Lock(v);
        EXPECT_EQ(rig.voices->Flags(v), 0x80000000u | kVoiceAllocated);
        rig.voices->KeyOn(v, -1);
        rig.voices->Pause(v);
        EXPECT_EQ(rig.voices->Flags(v), 0x80000000u | kVoiceAllocated | kVoiceStarted);
    }
}

// A voice record reaches a voice that is not free: radii, volume, pitch, flags word,
// position, and the pan (x 0.01) of a voice that is not 3D; a 3D voice takes its pan
// from where it is, and with flags bit 3 keeps the pan and gain it had. A record for a
// free voice changes nothing.
TEST_F(VoiceCase, UpdateRecordReachesLiveVoicesOnly)
{
    Listener();
    const float right[3] = {5, 0, 0};
    struct Case {
        uint32_t startFlags, type;
        float panX, gain;
    } cases[] = {
        {128, 0, -0.4f, 0.6f},  // flat: the record's pan; inside the inner radius: the volume alone
        {0, 1, 1.0f, 0.6f},     // 3D, to the right
        {1, 9, 0.0f, 0.0f},     // 3D with bit 3: as it started
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.startFlags << " then " << c.type);
        const int32_t v = rig.voices->RequestVoice(handle, c.startFlags);
        ASSERT_GE(v, 0);
        psiSFXData d = Data(v, c.type, right, 30, 70);
        d.volume = 60;
        d.frequency = 22050;
        d.pan = -40;
        rig.voices->UpdateSFX(d);
        const Voice& voice = rig.voices->VoiceAt(v);
        EXPECT_EQ(voice.m_InnerRadius, 30.0f);
        EXPECT_EQ(voice.m_OuterRadius, 70.0f);
        EXPECT_EQ(voice.m_Volume, 60.0f);
        EXPECT_EQ(voice.m_Pitch, 22050u);
        EXPECT_EQ(voice.m_Flags, c.type);
        EXPECT_EQ(voice.m_Is3D, c.type & 1);
        EXPECT_EQ(voice.m_Position[0], 5.0f);
        EXPECT_FLOAT_EQ(voice.m_PanX, c.panX);
        EXPECT_FLOAT_EQ(voice.m_Gain, c.gain);
    }
    const Voice& idle = rig.voices->VoiceAt(5);
    rig.voices->UpdateSFX(Data(5, 0, right, 30, 70));
    EXPECT_EQ(idle.m_Volume, 0.0f);
    EXPECT_EQ(idle.m_Pitch, 0u);
    EXPECT_EQ(idle.m_InnerRadius, 0.0f);
}

// Releasing a sample stops the voices playing it and empties its entry; other voices
// play on. Only owned data (a stream ring) is handed out for writing.
TEST_F(VoiceCase, ReleasingASampleStopsItsVoices)
{
    const int32_t other = rig.Register(AudioVoiceRig::Tone(112));
    const int32_t ring = rig.voices->RegisterSample(nullptr, 64, 22050, 1, 0, true, true);
    const int32_t a = rig.Play(handle);
    const int32_t b = rig.Play(handle);
    const int32_t c = rig.Play(other);
    EXPECT_EQ(rig.voices->SampleData(handle), nullptr);
    EXPECT_NE(rig.voices->SampleData(ring), nullptr);
    rig.voices->ReleaseSample(handle);
    EXPECT_EQ(rig.voices->IsPlaying(a), 0);
    EXPECT_EQ(rig.voices->IsPlaying(b), 0);
    EXPECT_EQ(rig.voices->IsPlaying(c), 1);
    EXPECT_EQ(rig.voices->Sample(handle), nullptr);
    EXPECT_NE(rig.voices->Sample(other), nullptr);
    rig.voices->ReleaseSample(ring);
    EXPECT_EQ(rig.voices->SampleData(ring), nullptr);
}

// Handles run 1..2047: the 2048th registration fails; a rate of 0, a channel count
// other than 1 or 2 and an uninitialised manager are refused.
TEST(KWAudioVoiceManager, RegistrationLimits)
{
    AudioVoiceRig rig;
    const std::vector<uint8_t> data(64, 0);
    EXPECT_EQ(rig.voices->RegisterSample(data.data(), 64, 0, 1, 0, false, false), -1);
    EXPECT_EQ(rig.voices->RegisterSample(data.data(), 64, 65536, 1, 0, false, false), -1);  // 16 bits: 0
    EXPECT_EQ(rig.voices->RegisterSample(data.data(), 64, 22050, 3, 0, false, false), -1);
    for (int32_t h = 1; h < 2048; ++h)
        ASSERT_EQ(rig.voices->RegisterSample(data.data(), 64, 22050, 1, 0, false, false), h);
    EXPECT_EQ(rig.voices->RegisterSample(data.data(), 64, 22050, 1, 0, false, false), -1);
    rig.voices->ReleaseSample(7);
    EXPECT_EQ(rig.voices->RegisterSample(data.data(), 64, 22050, 1, 0, false, false), 7);

    std::recursive_mutex lock;
    KWAudioVoiceManagerPC idle(lock, std::make_unique<KWAudioCaptureOutput>());
    EXPECT_EQ(idle.RegisterSample(data.data(), 64, 22050, 1, 0, false, false), -1);
    EXPECT_EQ(idle.RequestVoice(1, 0), -1);
}

// 32 voices, searched round-robin; requested voices are locked; the reaper frees
// voices marked free and stray unlocked states, never locked or stream voices.
TEST_F(VoiceCase, VoiceSearchLockingAndReaping)
{
    std::vector<int32_t> got;
    for (int i = 0; i < 32; ++i) got.push_back(rig.voices->RequestVoice(handle, 0));
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 31);
    EXPECT_EQ(rig.voices->RequestVoice(handle, 0), -1);
    EXPECT_EQ(rig.voices->Flags(3), 0x80000001u);
    EXPECT_EQ(rig.voices->IsPlaying(3), 1);
    EXPECT_EQ(rig.voices->IsPlaying(-1), 0);

    rig.voices->VoiceAt(3).m_State = 0x41;
    rig.voices->VoiceAt(4).m_State = 0x20;  // locked: kept
    rig.voices->Unlock(5);
    rig.voices->VoiceAt(5).m_State = 0x06;  // unlocked, not allocated: cleared
    rig.voices->Reap();
    EXPECT_EQ(rig.voices->Flags(3), 0x80000000u);
    EXPECT_EQ(rig.voices->Flags(4), 0x80000020u);
    EXPECT_EQ(rig.voices->Flags(5), 0u);
    EXPECT_EQ(rig.voices->LiveCount(), 29);
    // Voice 3 is free but locked; voice 5 is the only one to give out.
    EXPECT_EQ(rig.voices->RequestVoice(handle, 0), 5);
}

// A voice number outside 0..31 names no voice: it never plays, has no play position,
// and stopping it touches neither the registry nor the voice search. The registry is
// full and a voice is given out, so what lies on either side of the voice table is live.
TEST_F(VoiceCase, VoiceNumbersOutsideTheTableNameNoVoice)
{
    const std::vector<uint8_t> data(64, 0);
    while (rig.voices->RegisterSample(data.data(), 64, 22050, 1, 0, false, false) != -1) {
    }
    ASSERT_EQ(rig.voices->RequestVoice(handle, 0), 0);
    for (int32_t v : {-1, 32}) {
        EXPECT_EQ(rig.voices->IsPlaying(v), 0) << v;
        EXPECT_EQ(rig.voices->PlayPosition(v), 0u) << v;
        rig.voices->StopAndKeep(v);
    }
    EXPECT_EQ(rig.voices->RequestVoice(handle, 0), 1);
    for (int32_t h = 2; h < 2048; ++h) {
        ASSERT_NE(rig.voices->Sample(h), nullptr) << h;
        EXPECT_EQ(rig.voices->Sample(h)->used, 1u) << h;
    }
}

// Clearing everything empties the whole registry (handle 1 as well), stops the voices
// playing its samples and zeroes the listener, so registration starts again at 1.
TEST_F(VoiceCase, ClearAllEmptiesTheRegistryVoicesAndListener)
{
    const float position[3] = {1, 2, 3}, forward[3] = {0, 0, 1}, lateral[3] = {1, 0, 0};
    rig.voices->SetListener(position, forward, lateral);
    const int32_t second = rig.Register(AudioVoiceRig::Tone(112));
    const int32_t ring = rig.voices->RegisterSample(nullptr, 64, 22050, 1, 0, true, true);
    ASSERT_EQ(second, 2);
    ASSERT_EQ(ring, 3);
    const int32_t v = rig.Play(handle);
    const int32_t w = rig.Play(ring);
    ASSERT_EQ(rig.voices->IsPlaying(v), 1);
    rig.voices->Reap();
    ASSERT_EQ(rig.voices->LiveCount(), 2);

    rig.voices->ClearAll();
    for (int32_t h : {handle, second, ring}) EXPECT_EQ(rig.voices->Sample(h), nullptr) << h;
    EXPECT_EQ(rig.voices->IsPlaying(v), 0);
    EXPECT_EQ(rig.voices->IsPlaying(w), 0);
    EXPECT_EQ(rig.voices->LiveCount(), 0);
    for (const float* axis :
         {rig.voices->ListenerPosition(), rig.voices->ListenerForward(), rig.voices->ListenerLateral()})
        EXPECT_EQ(std::vector<float>(axis, axis + 3), std::vector<float>(3, 0.0f));
    EXPECT_EQ(rig.Register(AudioVoiceRig::Tone(112)), 1);
}

// Stream rings: owned memory, written with a wrap at the data's end.
TEST_F(VoiceCase, RingWriteWrapsAtTheEnd)
{
    const int32_t ring = rig.voices->RegisterSample(nullptr, 64, 22050, 1, 0, true, true);
    ASSERT_GT(ring, 0);
    const int32_t v = rig.voices->RequestVoice(ring, 0);
    std::vector<uint8_t> bytes(20);
    for (int i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    rig.voices->RingWrite(v, 54, bytes.data(), 20);
    const uint8_t* data = rig.voices->SampleData(ring);
    EXPECT_EQ(data[54], 1);
    EXPECT_EQ(data[63], 10);
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[9], 20);
    EXPECT_EQ(data[10], 0);
    rig.voices->StopAndKeep(v);
    EXPECT_EQ(rig.voices->Flags(v), 0x80000019u);

    // Once the voice is free a late write leaves the ring as it is.
    rig.voices->VoiceAt(v).Reset(false);
    rig.voices->RingWrite(v, 0, bytes.data(), 20);
    EXPECT_EQ(data[0], 11);
    EXPECT_EQ(data[19], 0);
}
