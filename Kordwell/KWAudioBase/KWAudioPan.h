#pragma once
// Per-speaker pans of a voice by speaker layout and the voice's flags word.
#include <cstdint>

enum class KWAudioPanRule : int { Mono, Stereo, Surround51, Surround71 };

// The pan rule of a speaker mode: 0 Mono, 1 Stereo, 2-4 (Surround, ProLogic2,
// Dolby51) 5.1, 5 Dolby71; any other mode pans as stereo.
KWAudioPanRule KWAudioPanRuleForSpeakerMode(int32_t speakerMode);

// Fills the eight speaker weights (FL, FR, C, LFE, RL, RR, SL, SR) for pan x
// (lateral, -1 left .. +1 right) and pan z (-1 behind .. +1 in front). The
// low-frequency weight is always 0.
void KWAudioPan(KWAudioPanRule rule, uint32_t flags, float x, float z, float out[8]);

// The angle ramps of 3D voices in 5.1 and 7.1: angle in degrees (0 ahead, 90
// right, 180 behind, 270 left).
void KWAudioAngleRamps51(float angle, float out[8]);
void KWAudioAngleRamps71(float angle, float out[8]);
