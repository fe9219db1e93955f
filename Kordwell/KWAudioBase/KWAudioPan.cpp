/*
 * Turns a voice's lateral and depth position into eight speaker weights for a mono, stereo, 5.1 or
 * 7.1 layout. KWAudioPan clears the output, then picks a formula by rule and flags. 3D voices in
 * the surround layouts go through Angle and a ramp table, so only the direction of (x, z) counts
 * there, not its length. The other cases use linear pans or fixed weights. Nothing is kept between
 * calls.
 */
#include "Kordwell/KWAudioBase/KWAudioPan.h"

#include "Kordwell/KWAudioBase/KWAudioVoice.h"

#include <algorithm>
#include <cmath>

namespace {

// The two neighbours are the angles at which the weight has fallen to 0. Each must differ from the
// peak, since RampWeight divides by their distance.
struct Ramp {
    int speaker;
    float peak;
    float neighbour[2];
};

// A speaker's weight: 1 - |angle - peak| / |neighbour - peak| on the segment
// between its peak and either neighbour. The centre's peak is 0 towards the right
// and 360 towards the left, so its left ramp covers 300..360 (5.1) or 315..360
// (7.1) and never gives a negative weight.
float RampWeight(float angle, float peak, float neighbour)
{
    if (peak == 0.0f && neighbour > 180.0f) peak = 360.0f;
    const float lo = std::min(peak, neighbour);
    const float hi = std::max(peak, neighbour);
    // The -1 marks an angle outside this segment; ApplyRamps starts its maximum at 0, which drops
    // it.
    if (angle < lo || angle > hi) return -1.0f;
    return 1.0f - std::fabs(angle - peak) / std::fabs(neighbour - peak);
}

template <int N>
void ApplyRamps(const Ramp (&ramps)[N], float angle, float out[8])
{
    for (int s = 0; s < 8; ++s) out[s] = 0.0f;
    for (const Ramp& r : ramps) {
        float w = 0.0f;
        for (float n : r.neighbour) w = std::max(w, RampWeight(angle, r.peak, n));
        out[r.speaker] = w;
    }
}

// Each ramp ends at the next speaker's peak, so adjacent weights sum to 1: at 30 degrees FR and C
// both get 0.5, at 180 RR and RL do.
constexpr Ramp kRamps51[] = {
    {kSpeakerFL, 300.0f, {360.0f, 225.0f}}, {kSpeakerFR, 60.0f, {0.0f, 135.0f}},
    {kSpeakerRR, 135.0f, {60.0f, 225.0f}},  {kSpeakerRL, 225.0f, {300.0f, 135.0f}},
    {kSpeakerC, 0.0f, {300.0f, 60.0f}},
};

constexpr Ramp kRamps71[] = {
    {kSpeakerFL, 315.0f, {360.0f, 270.0f}}, {kSpeakerFR, 45.0f, {0.0f, 90.0f}},
    {kSpeakerSR, 90.0f, {45.0f, 135.0f}},   {kSpeakerSL, 270.0f, {315.0f, 225.0f}},
    {kSpeakerRR, 135.0f, {90.0f, 225.0f}},  {kSpeakerRL, 225.0f, {270.0f, 135.0f}},
    {kSpeakerC, 0.0f, {315.0f, 45.0f}},
};

float Angle(float x, float z)
{
    // A centred voice counts as straight ahead; atan2 could give pi for a negative zero z and put
    // it behind.
    if (x == 0.0f && z == 0.0f) return 0.0f;
    // With x as the first argument, 0 is ahead and angles grow to the right; x = -1, z = 0 gives
    // about -90, wrapped to 270.
    float a = std::atan2(x, z) * 57.3f;
    if (a < 0.0f) a += 360.0f;
    return a;
}

// The flat pan of flags 0 in 5.1 and 7.1.
void Front(float x, float out[8])
{
    out[kSpeakerFL] = std::max(-x, 0.0f);
    out[kSpeakerFR] = std::max(x, 0.0f);
    // Needs x within -1..1, beyond which the centre weight turns negative.
    out[kSpeakerC] = 1.0f - std::fabs(x);
}

}  // namespace

KWAudioPanRule KWAudioPanRuleForSpeakerMode(int32_t speakerMode)
{
    switch (speakerMode) {
    case 0: return KWAudioPanRule::Mono;
    case 2:
    case 3:
    case 4: return KWAudioPanRule::Surround51;
    case 5: return KWAudioPanRule::Surround71;
    default: return KWAudioPanRule::Stereo;
    }
}

void KWAudioAngleRamps51(float angle, float out[8]) { ApplyRamps(kRamps51, angle, out); }
void KWAudioAngleRamps71(float angle, float out[8]) { ApplyRamps(kRamps71, angle, out); }

void KWAudioPan(KWAudioPanRule rule, uint32_t flags, float x, float z, float out[8])
{
    for (int s = 0; s < 8; ++s) out[s] = 0.0f;
    const bool is3D = flags == 1 || flags == 5 || flags == 7;
    const bool flat = flags == 0 || flags == 2;
    switch (rule) {
    case KWAudioPanRule::Mono:
        out[kSpeakerC] = (is3D && z < 0.0f) ? 1.0f + 0.5f * z : 1.0f;
        return;
    case KWAudioPanRule::Stereo:
        if (flat || is3D) {
            // Linear pan: x = 0.5 gives 0.75 right and 0.25 left. A 3D voice behind the listener
            // is also attenuated, down to half at z = -1.
            const float right = (x + 1.0f) / 2.0f;
            float scale = (is3D && z < 0.0f) ? 1.0f + 0.5f * z : 1.0f;
            out[kSpeakerFR] = right * scale;
            out[kSpeakerFL] = (1.0f - right) * scale;
        } else if (flags == 128) {
            out[kSpeakerFL] = out[kSpeakerFR] = 1.0f;
        } else {
            out[kSpeakerFL] = out[kSpeakerFR] = 0.5f;
        }
        return;
    case KWAudioPanRule::Surround51:
    case KWAudioPanRule::Surround71: {
        const bool wide = rule == KWAudioPanRule::Surround71;
        if (flags == 0) {
            Front(x, out);
        } else if (flags == 2) {
            Front(x, out);
            out[kSpeakerRL] = 1.0f - (x + 1.0f) / 2.0f;
            out[kSpeakerRR] = (x + 1.0f) / 2.0f;
            // Front and rear pairs each sum to 1 before this scaling; x = 0 ends as C 0.6, RL 0.3
            // and RR 0.3.
            for (int s : {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerRL, kSpeakerRR}) out[s] *= 0.6f;
        } else if (is3D) {
            if (wide)
                KWAudioAngleRamps71(Angle(x, z), out);
            else
                KWAudioAngleRamps51(Angle(x, z), out);
        } else if (flags == 128) {
            out[kSpeakerFL] = out[kSpeakerFR] = 0.8f;
            out[kSpeakerRL] = out[kSpeakerRR] = 0.2f;
            out[kSpeakerC] = 0.05f;
            if (wide) out[kSpeakerSL] = out[kSpeakerSR] = 0.4f;
        } else {
            const float w = wide ? 0.14f : 0.22f;
            for (int s : {kSpeakerFL, kSpeakerFR, kSpeakerC, kSpeakerRL, kSpeakerRR}) out[s] = w;
            if (wide) out[kSpeakerSL] = out[kSpeakerSR] = w;
        }
        return;
    }
    }
}
