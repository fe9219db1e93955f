/*
 * Appends a line of text to calls for each stream call, in call order, and does no streaming, so
 * the sequence can be compared afterwards.
 */
#include "Kordwell/KWAudioBase/KWAudioStreamStandIn.h"

int32_t KWAudioStreamStandIn::NQ_StartStream(int32_t streamNumber, bool precache)
{
    // Stream 3 with precache gives "NQ_StartStream 3 precache".
    calls.push_back("NQ_StartStream " + std::to_string(streamNumber) + (precache ? " precache" : ""));
    // Not advanced here, so repeated starts return the same slot until nextSlot is changed.
    return nextSlot;
}

void KWAudioStreamStandIn::NQ_StreamRequestPlay(int32_t slot, int32_t send)
{
    calls.push_back("NQ_StreamRequestPlay " + std::to_string(slot) + " " + std::to_string(send));
}

void KWAudioStreamStandIn::NQ_StreamKeyOff(int32_t slot) { calls.push_back("NQ_StreamKeyOff " + std::to_string(slot)); }
void KWAudioStreamStandIn::NQ_StreamPause(int32_t slot) { calls.push_back("NQ_StreamPause " + std::to_string(slot)); }
void KWAudioStreamStandIn::NQ_StreamResume(int32_t slot) { calls.push_back("NQ_StreamResume " + std::to_string(slot)); }

void KWAudioStreamStandIn::NQ_SetStreamVolume(int32_t slot, int32_t volume)
{
    calls.push_back("NQ_SetStreamVolume " + std::to_string(slot) + " " + std::to_string(volume));
}
