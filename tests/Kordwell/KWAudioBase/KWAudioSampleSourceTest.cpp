#include "tests/Kordwell/KWAudioBase/AudioVoiceRig.h"

#include "Kordwell/KWAudioBase/KWAudioSampleSource.h"

#include <gtest/gtest.h>

namespace {

struct SourceCase : ::testing::Test {
    AudioVoiceRig rig;

    Voice& Start(int32_t handle)
    {
        const int32_t v = rig.voices->RequestVoice(handle, 0);
        EXPECT_GE(v, 0);
        return rig.voices->VoiceAt(v);
    }
    static std::vector<float> Out(Voice& v, uint32_t frames)
    {
        v.Render(frames);
        return std::vector<float>(v.m_Read, v.m_Read + frames * (v.m_Channels == 2 ? 2 : 1));
    }
};

}  // namespace

// A non-looping sample ends inside a mix: its frames, then zeros; the voice is
// finished and the decode position restarts from 0 (stored three frames back).
TEST_F(SourceCase, NonLoopingSampleEndsWithZerosAndFinishedState)
{
    const auto data = AudioVoiceRig::Tone(112);
    const auto reference = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    Voice& v = Start(rig.Register(data));
    ASSERT_EQ(v.m_Step, 1024u);
    const auto out = Out(v, 200);
    for (int i = 0; i < 112; ++i) ASSERT_EQ(out[i], reference[i]) << i;
    for (int i = 112; i < 200; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_EQ(v.m_State, 0x81u);
    EXPECT_EQ(v.m_Source->m_DecodePosition, 112 - 3);
}

// A loop start inside a block resumes at that block's start.
TEST_F(SourceCase, LoopStartInsideABlockResumesAtTheBlockStart)
{
    const auto data = AudioVoiceRig::Tone(168);
    const auto reference = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    Voice& v = Start(rig.Register(data, 1, 44100, true, 40));  // byte 40: frame 70, in block 1
    const auto out = Out(v, 200);
    for (int i = 0; i < 168; ++i) ASSERT_EQ(out[i], reference[i]) << i;
    for (int i = 168; i < 200; ++i) ASSERT_EQ(out[i], reference[56 + i - 168]) << i;
    EXPECT_EQ(v.m_State & 0x80u, 0u);
}

// The stored position trails the decoded frames by three; the play position is its
// byte equivalent; the next mix continues seamlessly.
TEST_F(SourceCase, StoredDecodePositionAndContinuation)
{
    const auto data = AudioVoiceRig::Tone(560);
    const auto reference = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    Voice& v = Start(rig.Register(data));
    Out(v, 100);
    EXPECT_EQ(v.m_Source->m_DecodePosition, 100);
    EXPECT_EQ(v.m_PlayPosition, 100u * 128 / 224);
    const auto next = Out(v, 100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(next[i], reference[100 + i]) << i;
}

// Step 1024 copies exactly, whatever the fraction; step 512 gives midpoints.
TEST_F(SourceCase, UnityStepCopiesAndHalfStepInterpolates)
{
    const auto data = AudioVoiceRig::Tone(560);
    const auto reference = ImaAdpcmBuilder::Decode(data.data(), data.size(), 1);
    Voice& v = Start(rig.Register(data));
    v.m_Fraction = 300;
    auto out = Out(v, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], reference[i]);
    EXPECT_EQ(v.m_Fraction, 300u);

    Voice& w = Start(rig.Register(data, 1, 22050));
    ASSERT_EQ(w.m_Step, 512u);
    out = Out(w, 64);
    for (int i = 0; i < 32; ++i) {
        ASSERT_EQ(out[2 * i], reference[i]);
        ASSERT_FLOAT_EQ(out[2 * i + 1], reference[i] + (reference[i + 1] - reference[i]) * 0.5f);
    }
}

// Two mixes give the same frames as one mix of their total length: the fraction
// and the decode position carry across.
TEST_F(SourceCase, FractionCarriesAcrossMixes)
{
    const auto data = AudioVoiceRig::Tone(1120);
    const int32_t h = rig.Register(data, 1, 30000);
    Voice& a = Start(h);
    Voice& b = Start(h);
    ASSERT_NE(a.m_Step, 1024u);
    auto first = Out(a, 150);
    const auto second = Out(a, 250);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, Out(b, 400));
}

// Stereo: blocks alternate in the data; the output is interleaved.
TEST_F(SourceCase, StereoSourceInterleaves)
{
    const auto data = AudioVoiceRig::Tone(224, 2);
    const auto reference = ImaAdpcmBuilder::Decode(data.data(), data.size(), 2);
    Voice& v = Start(rig.Register(data, 2));
    const auto out = Out(v, 150);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(out[i], reference[i]) << i;
    // The play position counts the bytes of both channels: 2 x 150 x 128 / 224.
    EXPECT_EQ(v.m_Source->m_DecodePosition, 150);
    EXPECT_EQ(v.m_PlayPosition, 171u);
}

// Data whose length is not a whole number of blocks: the partial block is never
// read (AddressSanitizer checks the exact-size buffer); the sample ends before it.
TEST_F(SourceCase, PartialTrailingBlockIsNeverRead)
{
    auto data = AudioVoiceRig::Tone(112);
    data.resize(data.size() + 10, 0x77);
    Voice& v = Start(rig.Register(data));
    const auto out = Out(v, 200);
    EXPECT_EQ(out[112], 0.0f);
    EXPECT_EQ(v.m_State, 0x81u);
}

// A very high pitch is capped so a mix of the largest size stays inside the shared
// decode buffer.
TEST_F(SourceCase, StepIsCappedToTheDecodeBuffer)
{
    for (uint32_t channels : {1u, 2u}) {
        const auto data = AudioVoiceRig::Tone(56 * 400, channels);
        Voice& v = Start(rig.Register(data, channels, 8000, true));
        v.SetPitch(400000);
        EXPECT_EQ(v.m_Step, KWAudioMaxStep(channels));
        v.Render(kMaxMixFrames);
        EXPECT_LE(v.m_Source->m_FramesToDecode * channels, KWAudioSampleSource::kDecodeFloats);
    }
}
