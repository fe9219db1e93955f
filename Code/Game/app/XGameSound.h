#pragma once
// Playing sounds from the game: without a position, at a position with the sample's
// distances (only when the sample asks for the earshot test) or an explicit range.
// Everything does nothing and answers false or 0 without a sound client.
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWVoiceList;
struct KWVector;

bool PlaySound(HashCode id);
// `extra` is the start's pitch word (0: the sample's own).
bool PlaySoundAt(const KWVector& position, HashCode id, int32_t volume, KWVoiceList* voices, int32_t extra = 0);
// A maximum of 0 takes the sample's distances.
bool PlaySoundAtWithRange(const KWVector& position, HashCode id, float minimum, float maximum, int32_t volume);
// The sample's length in seconds.
float GetSoundLength(HashCode id);
// Releases every voice of the list; only voices marked to stop on release stop.
void ReleaseVoiceList(KWVoiceList& voices);
// Whether a listener is within the sample's maximum distance of the position (always
// for a sample that asks for no earshot test).
bool IsInEarshot(HashCode id, const KWVector& position);
