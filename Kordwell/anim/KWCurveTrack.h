#pragma once
// Keyframe curve tracks of keyframe scripts, read in place from a linked geometry file.
//
// A track header names its keys: a count (zero or positive: linear keys; negative:
// spline keys, their number the magnitude), a self-relative offset of the track's own
// record (time tracks, blend pairs, texture swaps, texture frames) and a self-relative
// offset of the first key. A key is a float time (script frames from the channel's
// start) followed by its component floats. Each track keeps its last key index in its
// state so that forward playback never searches backward.
//
// The samplers return true when the time lies at or beyond the last key (the track has
// finished). A linear track without keys writes nothing and reports finished. Equal key
// times never divide: the later key's values are taken.
#include <cstdint>

#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

struct KWCurveTrackHeader {
    int16_t m_KeyCount;
    int16_t m_RecordOffset;  // relative to this field; 0 = none
    int32_t m_KeyOffset;     // relative to this field; 0 = no keys

    int KeyNumber() const { return m_KeyCount < 0 ? -int(m_KeyCount) : int(m_KeyCount); }
    bool IsSpline() const { return m_KeyCount < 0; }
    const float* Keys() const
    {
        return m_KeyOffset ? reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(&m_KeyOffset) + m_KeyOffset)
                           : nullptr;
    }
    template <typename T>
    const T* Record() const
    {
        return m_RecordOffset
                   ? reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(&m_RecordOffset) + m_RecordOffset)
                   : nullptr;
    }
};
static_assert(sizeof(KWCurveTrackHeader) == 8);

// Two words per track: the first is not used by the samplers, the second caches the
// current key index. Zeroed whenever the channel starts.
struct KWCurveTrackState {
    uint32_t m_Word0;
    uint32_t m_KeyIndex;
};
static_assert(sizeof(KWCurveTrackState) == 8);

// Time track record: wrap mode, start and end.
struct KWCurveTimeRecord {
    uint16_t m_WrapMode;
    uint16_t m_Unused;
    float m_Start;
    float m_End;
};
static_assert(sizeof(KWCurveTimeRecord) == 12);

// The spline sampler (n keys of d components, d at most 4).
bool SampleSplineTrack(const float* keys, float* out, KWCurveTrackState* state, float t, int n, int d);
// n components, linear or spline (n at most 4).
bool SampleVectorTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, float* out, int n);
bool SampleScalarTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, float* out);
// x, y, z; w of the result is 0.
bool SampleVec3Track(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, KWVector* out);
// Linear keys slerp; spline keys are sampled as four components and normalised when
// longer than 1e-5.
bool SampleQuatTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t, KWQuat* out);
// Samples the track when it has keys (else passes t through) and wraps the result with
// the track's time record (WrapCurveTime). A track without a record passes the value.
float SampleTimeTrack(const KWCurveTrackHeader* header, KWCurveTrackState* state, float t);
