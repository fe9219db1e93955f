#include "Kordwell/anim/KWCurveTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A track header followed by its keys (and optionally a time record) in one buffer, as
// the file stores them.
struct TrackBuffer {
    alignas(8) uint8_t bytes[512] = {};
    KWCurveTrackState state{};

    TrackBuffer(int16_t count, const std::vector<float>& keys, const KWCurveTimeRecord* record = nullptr)
    {
        auto* h = Header();
        h->m_KeyCount = count;
        if (!keys.empty()) {
            h->m_KeyOffset = 64 - 4;
            std::memcpy(bytes + 64, keys.data(), keys.size() * 4);
        }
        if (record) {
            h->m_RecordOffset = 32 - 2;
            std::memcpy(bytes + 32, record, sizeof *record);
        }
    }
    KWCurveTrackHeader* Header() { return reinterpret_cast<KWCurveTrackHeader*>(bytes); }
};

float Scalar(TrackBuffer& b, float t, bool* finished = nullptr)
{
    float v = -99.0f;
    const bool f = SampleScalarTrack(b.Header(), &b.state, t, &v);
    if (finished) *finished = f;
    return v;
}

TEST(KWCurveTrack, LinearKeys)
{
    struct Case {
        std::vector<float> keys;
        float t, expected;
        bool finished;
    } cases[] = {
        {{0, 0, 10, 10}, 5, 5, false},
        {{10, 10, 20, 30}, 5, 0, false},           // before the first key: extrapolated
        {{0, 3}, 100, 3, true},                    // one key: that key, finished
        {{0, 1, 10, 9}, 10, 9, true},              // at the last key: finished
        {{0, 1, 0, 5, 10, 9}, -1, 5, false},       // equal times never divide: the later key
    };
    for (const Case& c : cases) {
        TrackBuffer b(int16_t(c.keys.size() / 2), c.keys);
        bool finished = false;
        EXPECT_FLOAT_EQ(Scalar(b, c.t, &finished), c.expected) << c.t;
        EXPECT_EQ(finished, c.finished) << c.t;
    }
    // A linear track without keys writes nothing and counts as finished.
    TrackBuffer none(0, {});
    bool finished = false;
    EXPECT_EQ(Scalar(none, 3, &finished), -99.0f);
    EXPECT_TRUE(finished);
}

TEST(KWCurveTrack, LinearSearchOnlyMovesForward)
{
    TrackBuffer b(3, {0, 0, 10, 10, 20, 0});
    EXPECT_FLOAT_EQ(Scalar(b, 15), 5.0f);
    EXPECT_EQ(b.state.m_KeyIndex, 1u);
    // Going back keeps the cached segment (it extrapolates from it).
    EXPECT_FLOAT_EQ(Scalar(b, 5), 15.0f);
    b.state = {};
    EXPECT_FLOAT_EQ(Scalar(b, 5), 5.0f);
}

TEST(KWCurveTrack, SplineSegments)
{
    // state: the cached index left behind, the first key of the window (two before the
    // first key later than t).
    struct Case {
        std::vector<float> keys;
        float t, expected;
        bool finished;
        uint32_t state;
    } cases[] = {
        {{0, 0, 10, 10}, 5, 5, false, 0},               // two keys: smooth step
        {{0, 0, 10, 10}, 2.5f, 1.5625f, false, 0},
        {{0, 0, 10, 10, 20, 0}, 15, 7.5f, false, 0},    // three keys, far side k2
        {{0, 0, 10, 10, 20, 0}, 5, 7.5f, false, 0},     // three keys, far side k0
        {{0, 0, 10, 10, 20, 0, 30, 10}, 15, 5, false, 0},  // four keys: Hermite segment
        {{0, 0, 10, 10, 20, 0, 30, 10}, 10, 10, false, 0}, // at a key: that key exactly
        {{0, 0, 10, 10, 20, 0, 30, 10}, 35, 10, true, 2},  // past the end: the last key
        {{0, 0, 10, 10, 20, 0, 30, 10, 40, 0}, 25, 5, false, 1},  // five keys: the segment from key 2
        {{0, 0, 10, 10, 20, 0, 30, 10, 40, 5}, 45, 5, true, 3},   // past the end of five
        // Keys on v = t^2 / 10 at even spacing: the slopes across the neighbours are the
        // curve's own, so the quadratic and the Hermite segments follow it exactly.
        {{0, 0, 10, 10, 20, 40}, 15, 22.5f, false, 0},
        {{0, 0, 10, 10, 20, 40}, 5, 2.5f, false, 0},
        {{0, 0, 10, 10, 20, 40, 30, 90}, 15, 22.5f, false, 0},
        {{0, 0, 10, 10, 20, 40, 30, 90, 40, 160}, 25, 62.5f, false, 1},
        {{0, 4}, 3, 4, true, 0},                         // one key
        {{0, 1, 0, 5}, -1, 5, false, 0},                 // equal times: the later key
    };
    for (const Case& c : cases) {
        TrackBuffer b(int16_t(-int(c.keys.size() / 2)), c.keys);
        bool finished = false;
        EXPECT_FLOAT_EQ(Scalar(b, c.t, &finished), c.expected) << c.keys.size() / 2 << " keys at " << c.t;
        EXPECT_EQ(finished, c.finished) << c.t;
        EXPECT_EQ(b.state.m_KeyIndex, c.state) << c.keys.size() / 2 << " keys at " << c.t;
    }

    // A time that steps back (a remapped channel time) keeps the cached window, and a
    // window whose segment has two equal key times takes the later key, never dividing.
    struct Back {
        std::vector<float> keys;
        float first, then, expected;
    } backs[] = {
        {{0, 1, 0, 5, 10, 9}, 20, -1, 5},                    // three keys, segment k0..k1
        {{0, 0, 10, 10, 10, 20, 20, 30, 30, 40}, 25, 5, 20},  // Hermite segment k1..k2
    };
    for (const Back& c : backs) {
        TrackBuffer b(int16_t(-int(c.keys.size() / 2)), c.keys);
        Scalar(b, c.first);
        EXPECT_FLOAT_EQ(Scalar(b, c.then), c.expected) << c.keys.size() / 2 << " keys back to " << c.then;
    }
}

TEST(KWCurveTrack, VectorsAndRotations)
{
    TrackBuffer vec(2, {0, 0, 10, 20, 10, 10, -10, 0});
    KWVector v{9, 9, 9, 9};
    EXPECT_FALSE(SampleVec3Track(vec.Header(), &vec.state, 5, &v));
    EXPECT_FLOAT_EQ(v.x, 5);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(v.z, 10);
    EXPECT_EQ(v.w, 0.0f);

    // Two and four components (camera pairs and viewports), linear and spline: halfway
    // between two keys every component is the midpoint (the smooth step is 1/2 at u = 1/2).
    for (int16_t sign : {1, -1}) {
        TrackBuffer pair(int16_t(2 * sign), {0, 2, -4, 10, 6, 8});
        float p[2] = {};
        EXPECT_FALSE(SampleVectorTrack(pair.Header(), &pair.state, 5, p, 2)) << sign;
        EXPECT_FLOAT_EQ(p[0], 4) << sign;
        EXPECT_FLOAT_EQ(p[1], 2) << sign;
        TrackBuffer quad(int16_t(2 * sign), {0, 0, 10, 20, 40, 10, 10, 0, -20, 80});
        float r[4] = {};
        EXPECT_FALSE(SampleVectorTrack(quad.Header(), &quad.state, 5, r, 4)) << sign;
        EXPECT_FLOAT_EQ(r[0], 5) << sign;
        EXPECT_FLOAT_EQ(r[1], 5) << sign;
        EXPECT_FLOAT_EQ(r[2], 0) << sign;
        EXPECT_FLOAT_EQ(r[3], 60) << sign;
        EXPECT_TRUE(SampleVectorTrack(quad.Header(), &quad.state, 10, r, 4)) << sign;
        EXPECT_FLOAT_EQ(r[3], 80) << sign;
    }

    const float s = std::sin(0.7853982f), c = std::cos(0.7853982f);
    TrackBuffer lin(2, {0, 0, 0, 0, 1, 10, 0, 0, s, c});
    KWQuat q{};
    SampleQuatTrack(lin.Header(), &lin.state, 5, &q);
    EXPECT_NEAR(q.z, std::sin(0.3926991f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.3926991f), 1e-5f);

    // Spline rotations are normalised.
    TrackBuffer spl(-2, {0, 0, 0, 0, 2, 10, 0, 0, 0, 2});
    SampleQuatTrack(spl.Header(), &spl.state, 5, &q);
    EXPECT_FLOAT_EQ(q.w, 1.0f);
}

TEST(KWCurveTrack, LinearRotationsSlerpKeyToKey)
{
    // Rotations about z by 0, 90 and 180 degrees at times 0, 10 and 20.
    const float h = std::sqrt(0.5f);
    const std::vector<float> keys = {0, 0, 0, 0, 1, 10, 0, 0, h, h, 20, 0, 0, 1, 0};
    const float s225 = std::sin(0.3926991f), c225 = std::cos(0.3926991f);
    struct Case {
        float t, z, w;
        bool finished;
        uint32_t state;
    } cases[] = {
        {5, s225, c225, false, 0},   // 45 degrees
        {15, c225, s225, false, 1},  // 135 degrees
        {20, 1, 0, true, 2},         // at the last key: that key, finished
        {25, 1, 0, true, 2},         // past it: the last key
    };
    for (const Case& c : cases) {
        TrackBuffer b(3, keys);
        KWQuat q{9, 9, 9, 9};
        EXPECT_EQ(SampleQuatTrack(b.Header(), &b.state, c.t, &q), c.finished) << c.t;
        EXPECT_NEAR(q.x, 0.0f, 1e-5f) << c.t;
        EXPECT_NEAR(q.y, 0.0f, 1e-5f) << c.t;
        EXPECT_NEAR(q.z, c.z, 1e-5f) << c.t;
        EXPECT_NEAR(q.w, c.w, 1e-5f) << c.t;
        EXPECT_EQ(b.state.m_KeyIndex, c.state) << c.t;
    }
    // A rotation track without keys writes nothing and counts as finished.
    TrackBuffer none(0, {});
    KWQuat q{9, 9, 9, 9};
    EXPECT_TRUE(SampleQuatTrack(none.Header(), &none.state, 3, &q));
    EXPECT_EQ(q.x, 9.0f);
    EXPECT_EQ(q.w, 9.0f);
}

TEST(KWCurveTrack, TimeTrackWrapsThroughItsRecord)
{
    const KWCurveTimeRecord loop{1, 0, 0.0f, 10.0f};
    TrackBuffer keyless(0, {}, &loop);
    // A keyless loop turns a steadily growing time into a sawtooth.
    EXPECT_FLOAT_EQ(SampleTimeTrack(keyless.Header(), &keyless.state, 4), 4);
    EXPECT_FLOAT_EQ(SampleTimeTrack(keyless.Header(), &keyless.state, 25), 5);
    const KWCurveTimeRecord clamp{0, 0, 0.0f, 10.0f};
    TrackBuffer keyed(2, {0, 0, 10, 20}, &clamp);
    EXPECT_FLOAT_EQ(SampleTimeTrack(keyed.Header(), &keyed.state, 4), 8);
    EXPECT_FLOAT_EQ(SampleTimeTrack(keyed.Header(), &keyed.state, 9), 10);  // clamped at the end
}

}  // namespace
