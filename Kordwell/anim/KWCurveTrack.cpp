/*
 * Samples keyframe tracks in place: it finds the keys around a time, then interpolates them
 * linearly, by spline or by slerp. SampleVectorTrack chooses between linear and spline keys for
 * the scalar and three-component samplers; SampleQuatTrack chooses for itself because its linear
 * keys slerp. SampleTimeTrack remaps a time through a scalar track and a wrap record. Linear
 * sampling only moves the cached key index forward, so a caller that goes back in time has to zero
 * the state, or the value is extrapolated from the cached segment.
 */
#include "Kordwell/anim/KWCurveTrack.h"

#include "Kordwell/anim/WrapCurveTime.h"

#include <algorithm>
#include <cmath>

namespace {

// With 3 components the stride is 4, so key 2 has its time at float 8 and its values at floats 9
// to 11.
struct KeyView {
    const float* keys;
    int stride;  // floats per key
    float T(int j) const { return keys[j * stride]; }
    float V(int j, int c) const { return keys[j * stride + 1 + c]; }
};

void CopyKey(const KeyView& k, int j, float* out, int d)
{
    for (int c = 0; c < d; ++c) out[c] = k.V(j, c);
}

// Linear keys: the straight line through the cached key and the next (times before the
// first key extrapolate). Finished at or beyond the last key. D > 0 fixes the component
// count at compile time (the common 1, 2, 3 and 4); D = 0 reads it from d.
template <int D>
bool SampleLinear(const KeyView& k, KWCurveTrackState* state, float t, int count, float* out, int d)
{
    if constexpr (D > 0) d = D;
    // Clamped so that a cached index past the last key still names a real key.
    int i = std::min(int(state->m_KeyIndex), count - 1);
    while (i < count - 1 && k.T(i + 1) <= t) ++i;
    state->m_KeyIndex = uint32_t(i);
    if (i >= count - 1) {
        CopyKey(k, i, out, d);
        return true;
    }
    const float dt = k.T(i + 1) - k.T(i);
    // Reached only when t lies before two keys of equal time, since the loop steps over every next
    // key at or before t.
    if (dt == 0.0f) {
        CopyKey(k, i + 1, out, d);
        return false;
    }
    // f falls from 1 at key i to 0 at the next: keys at 10 and 20 with t = 12 give 0.8, so key i
    // counts for 0.8 and the next for 0.2.
    const float f = (k.T(i + 1) - t) / dt;
    for (int c = 0; c < d; ++c) out[c] = (k.V(i, c) - k.V(i + 1, c)) * f + k.V(i + 1, c);
    return false;
}

}  // namespace

// Takes up to two keys on each side of t and fits the curve that this window allows: one key is
// held, two give a smoothstep, three a quadratic, four a cubic. In forward play i ends as the
// number of keys at or before t. With keys at 0, 10, 20, 30 and 40 and t = 25, i is 3 and the
// window is keys 1 to 4.
bool SampleSplineTrack(const float* keys, float* out, KWCurveTrackState* state, float t, int n, int d)
{
    const KeyView all{keys, 1 + d};
    int i = std::min(int(state->m_KeyIndex), n);
    while (i < n && all.T(i) <= t) ++i;
    const int lo = std::max(i - 2, 0), hi = std::min(i + 1, n - 1);
    // Caches the window's start, not i, so the next scan begins up to two keys back.
    state->m_KeyIndex = uint32_t(lo);
    const int m = hi - lo + 1, r = i - lo;
    const KeyView k{keys + lo * (1 + d), 1 + d};
    if (m <= 0) {
        for (int c = 0; c < d; ++c) out[c] = 0.0f;
    } else if (m == 1) {
        CopyKey(k, 0, out, d);
    } else if (m == 2) {
        const float h = k.T(1) - k.T(0);
        // In a window of two, r is 2 only when i has reached n, so the last key is held.
        if (r == 2 || h == 0.0f) {
            CopyKey(k, 1, out, d);
        } else {
            const float u = (t - k.T(0)) / h, w = u * u * (3.0f - 2.0f * u);
            for (int c = 0; c < d; ++c) out[c] = k.V(0, c) + (k.V(1, c) - k.V(0, c)) * w;
        }
    } else if (m == 3) {
        // A quadratic through the middle key with the slope across the outer two, bent to
        // meet the key on the far side of the segment.
        const int far = r == 2 ? 2 : 0;
        const float t1 = k.T(1), span = k.T(2) - k.T(0), dFar = k.T(far) - t1;
        if (span == 0.0f || dFar == 0.0f) {
            CopyKey(k, r == 2 ? 2 : 1, out, d);
        } else {
            const float x = t - t1;
            for (int c = 0; c < d; ++c) {
                const float s = (k.V(2, c) - k.V(0, c)) / span;
                // At x = 0 the curve gives the middle key, and at x = dFar the slope terms cancel
                // and leave the far key exactly.
                const float a = (k.V(far, c) - k.V(1, c) - s * dFar) / (dFar * dFar);
                out[c] = k.V(1, c) + s * x + a * x * x;
            }
        }
    } else {
        // Cubic Hermite from k1 to k2 with Catmull-Rom tangents over uneven spacing.
        const float h = k.T(2) - k.T(1), s02 = k.T(2) - k.T(0), s13 = k.T(3) - k.T(1);
        if (h == 0.0f || s02 == 0.0f || s13 == 0.0f) {
            CopyKey(k, 2, out, d);
        } else {
            const float x = t - k.T(1);
            for (int c = 0; c < d; ++c) {
                const float m1 = (k.V(2, c) - k.V(0, c)) / s02, m2 = (k.V(3, c) - k.V(1, c)) / s13;
                const float s = (k.V(2, c) - k.V(1, c)) / h;
                // The cubic has value k1 and slope m1 at x = 0, and value k2 and slope m2 at x =
                // h, so neighbouring segments share value and slope at their common key.
                const float b = (3.0f * s - 2.0f * m1 - m2) / h, a = (m1 + m2 - 2.0f * s) / (h * h);
                out[c] = k.V(1, c) + x * (m1 + x * (b + x * a));
            }
        }
    }
    return i >= n;
}

bool SampleVectorTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, float* out, int n)
{
    const float* keys = header->Keys();
    const int count = header->KeyNumber();
    if (!keys || count == 0) return true;
    if (header->IsSpline()) return SampleSplineTrack(keys, out, state, t, count, n);
    const KeyView k{keys, 1 + n};
    switch (n) {
    case 1: return SampleLinear<1>(k, state, t, count, out, n);
    case 2: return SampleLinear<2>(k, state, t, count, out, n);
    case 3: return SampleLinear<3>(k, state, t, count, out, n);
    case 4: return SampleLinear<4>(k, state, t, count, out, n);
    default: return SampleLinear<0>(k, state, t, count, out, n);
    }
}

bool SampleScalarTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, float* out)
{
    return SampleVectorTrack(header, state, t, out, 1);
}

bool SampleVec3Track(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, KWVector* out)
{
    // Starts from the caller's values, because a track without keys writes nothing: x, y and z
    // then survive.
    float v[3] = {out->x, out->y, out->z};
    const bool finished = SampleVectorTrack(header, state, t, v, 3);
    *out = {v[0], v[1], v[2], 0.0f};
    return finished;
}

bool SampleQuatTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, KWQuat* out)
{
    const float* keys = header->Keys();
    const int count = header->KeyNumber();
    if (!keys || count == 0) return true;
    float v[4];
    if (header->IsSpline()) {
        const bool finished = SampleSplineTrack(keys, v, state, t, count, 4);
        // Four components sampled separately do not keep unit length.
        const KWVector q = NormaliseIfLonger4({v[0], v[1], v[2], v[3]}, 1e-5f);
        *out = {q.x, q.y, q.z, q.w};
        return finished;
    }
    const KeyView k{keys, 5};
    int i = std::min(int(state->m_KeyIndex), count - 1);
    while (i < count - 1 && k.T(i + 1) <= t) ++i;
    state->m_KeyIndex = uint32_t(i);
    auto key = [&](int j) { return KWQuat{k.V(j, 0), k.V(j, 1), k.V(j, 2), k.V(j, 3)}; };
    if (i >= count - 1) {
        *out = key(i);
        return true;
    }
    const float dt = k.T(i + 1) - k.T(i);
    *out = dt == 0.0f ? key(i + 1) : KWQuat::Slerp(key(i), key(i + 1), (t - k.T(i)) / dt);
    return false;
}

float SampleTimeTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t)
{
    float v = t;
    // The finished result is dropped: past the last key, that key's value is held and then
    // wrapped.
    if (header->m_KeyOffset) SampleScalarTrack(header, state, t, &v);
    const KWCurveTimeRecord* rec = header->Record<KWCurveTimeRecord>();
    if (!rec) return v;
    return WrapCurveTime(rec->m_Start, rec->m_End, rec->m_WrapMode, v);
}
