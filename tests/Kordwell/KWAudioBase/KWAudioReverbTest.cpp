/*
 * Checks the reverb's set-up values, the arrival time of an impulse on each side, and its output
 * sample by sample against a plain model. In the model a sample passes the pre-delay line and the
 * gain, then two pairs of combs; the first pair feeds the left allpass and the second the right,
 * and the wet factors mix the two sides. The filters keep state between calls, so both versions
 * must receive the same samples in the same order.
 */
#include "Kordwell/KWAudioBase/KWAudioReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// The same equations written plainly: a pre-delay line, four damped combs, two
// allpasses with feedback 0.5, zero and denormal reads taken as 0.
struct PlainReverb {
    // wet1 at 1 and wet2 at 0 keep the sides fully apart. The reference test overwrites the
    // feedback and damping values.
    float gain = 0.06f, feedback = 0.91f, damp1 = 0.32f, damp2 = 0.68f, wet1 = 1.0f, wet2 = 0.0f;
    int delay = 410;
    std::vector<float> line = std::vector<float>(4096, 0.0f);
    int w = 0;
    struct Filter {
        std::vector<float> buffer;
        int i = 0;
        float store = 0;
    };
    Filter comb[4] = {{std::vector<float>(1116)}, {std::vector<float>(1277)}, {std::vector<float>(1422)},
                      {std::vector<float>(1557)}};
    Filter allpass[2] = {{std::vector<float>(556)}, {std::vector<float>(579)}};

    // NaN also becomes 0, while infinities pass through.
    static float Z(float v) { return std::fpclassify(v) == FP_NORMAL || std::isinf(v) ? v : 0.0f; }
    float Comb(Filter& c, float in)
    {
        // The cell is read before it is overwritten, so an input returns after exactly
        // buffer.size() calls, 1116 for the first comb.
        const float out = Z(c.buffer[c.i]);
        c.store = Z(out * damp2 + c.store * damp1);
        c.buffer[c.i] = in + c.store * feedback;
        c.i = (c.i + 1) % static_cast<int>(c.buffer.size());
        return out;
    }
    static float Allpass(Filter& a, float in)
    {
        const float o = Z(a.buffer[a.i]);
        // The input appears at once, inverted, so the allpass adds nothing to the first arrival
        // time.
        const float result = o - in;
        a.buffer[a.i] = in + o * 0.5f;
        a.i = (a.i + 1) % static_cast<int>(a.buffer.size());
        return result;
    }
    void Process(float x, float& l, float& r)
    {
        line[w] = x;
        // C++ keeps the sign in %, hence the second wrap: with w 0 and delay 410, -410 becomes
        // 3686.
        const float y = line[((w - delay) % 4096 + 4096) % 4096] * gain;
        w = (w + 1) % 4096;
        const float a = (Comb(comb[0], y) + Comb(comb[1], y)) * 0.5f;
        const float b = (Comb(comb[2], y) + Comb(comb[3], y)) * 0.5f;
        const float B = Allpass(allpass[1], b);
        const float A = Allpass(allpass[0], a);
        l = A * wet1 + B * wet2;
        r = A * wet2 + B * wet1;
    }
};

}  // namespace

TEST(KWAudioReverb, SetUpValues)
{
    auto reverb = std::make_unique<KWAudioReverb>();
    EXPECT_FLOAT_EQ(reverb->m_RoomSize, 0.84f);
    EXPECT_FLOAT_EQ(reverb->m_Damping, 0.36f);
    EXPECT_FLOAT_EQ(reverb->m_Spare, 0.85f);
    reverb->SetUp();
    for (const auto& c : reverb->m_Combs) {
        EXPECT_FLOAT_EQ(c.feedback, 0.91f);
        EXPECT_FLOAT_EQ(c.damp1, 0.32f);
        EXPECT_FLOAT_EQ(c.damp2, 0.68f);
    }
    EXPECT_EQ(reverb->m_PreDelay, 410u);
    EXPECT_FLOAT_EQ(reverb->m_Wet1, 1.0f);
    EXPECT_FLOAT_EQ(reverb->m_Wet2, 0.0f);
    EXPECT_FLOAT_EQ(reverb->m_InputGain, 0.06f);
    EXPECT_FLOAT_EQ(reverb->m_Spare, 0.5f);
    reverb->SetPreDelay(1.0f);
    // The requested delay is capped at 4095 samples.
    EXPECT_EQ(reverb->m_PreDelay, 4095u);
    reverb->SetWidth(0.5f);
    // The new width reaches the wet factors through Update: 0.5 / 2 + 0.5 gives 0.75, and the
    // other side gets the remaining 0.25.
    reverb->Update();
    EXPECT_FLOAT_EQ(reverb->m_Wet1, 0.75f);
    EXPECT_FLOAT_EQ(reverb->m_Wet2, 0.25f);
}

// An impulse is first heard after the pre-delay and the shortest comb on the left
// (410 + 1116 samples) and after the pre-delay and the 1422 comb on the right.
TEST(KWAudioReverb, ImpulseFirstWetOutputAfterThePreDelay)
{
    auto reverb = std::make_unique<KWAudioReverb>();
    reverb->SetUp();
    int firstLeft = -1, firstRight = -1;
    for (int t = 0; t < 4000; ++t) {
        float l, r;
        reverb->Process(t == 0 ? 1000.0f : 0.0f, l, r);
        if (l != 0.0f && firstLeft < 0) firstLeft = t;
        if (r != 0.0f && firstRight < 0) firstRight = t;
    }
    EXPECT_EQ(firstLeft, 410 + 1116);
    EXPECT_EQ(firstRight, 410 + 1422);
}

TEST(KWAudioReverb, MatchesAPlainReference)
{
    auto reverb = std::make_unique<KWAudioReverb>();
    reverb->SetUp();
    PlainReverb plain;  // the set-up's values, as computed in single precision
    // Copied because a last-bit difference from the literals would build up through the feedback.
    plain.feedback = reverb->m_Combs[0].feedback;
    plain.damp1 = reverb->m_Combs[0].damp1;
    plain.damp2 = reverb->m_Combs[0].damp2;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-20000.0f, 20000.0f);
    for (int t = 0; t < 20000; ++t) {
        // After 5000 samples of noise, 15000 of silence compare the decaying tail.
        const float x = t < 5000 ? noise(rng) : 0.0f;
        float l, r, pl, pr;
        reverb->Process(x, l, r);
        plain.Process(x, pl, pr);
        // The tolerance is relative above magnitude 1 and absolute below it, so a fading tail does
        // not demand impossible precision.
        ASSERT_NEAR(l, pl, 1e-6f * std::max(1.0f, std::fabs(pl))) << t;
        ASSERT_NEAR(r, pr, 1e-6f * std::max(1.0f, std::fabs(pr))) << t;
    }
}
