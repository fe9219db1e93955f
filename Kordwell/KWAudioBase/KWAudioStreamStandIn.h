#pragma once
// Stand-in for the stream engine until it is built: it answers the calls the
// effect instances and the faders make of it with values a test sets, and records
// the calls that stop, pause or resume music and streams.
#include <cstdint>
#include <string>
#include <vector>

class KWAudioStreamStandIn {
public:
    static constexpr int kSlots = 8;

    // Opens an effect stream for the stream number: the next scripted slot, or -1.
    int32_t NQ_StartStream(int32_t streamNumber, bool precache);
    bool NQ_IsStreamBusy(int32_t slot) const { return Valid(slot) && busy[slot]; }
    bool NQ_IsStreamFree(int32_t slot) const { return !Valid(slot) || finished[slot]; }
    void NQ_StreamRequestPlay(int32_t slot, int32_t send);
    void NQ_StreamKeyOff(int32_t slot);
    void NQ_StreamPause(int32_t slot);
    void NQ_StreamResume(int32_t slot);
    void NQ_SetStreamVolume(int32_t slot, int32_t volume);
    int32_t NQ_StreamVoice(int32_t) const { return -1; }
    int32_t NQ_StreamVolume(int32_t) const { return 100; }
    int NQ_CountEffectStreams() const { return effectStreams; }
    void NQ_StopAllMusic() { calls.emplace_back("NQ_StopAllMusic"); }
    void NQ_PauseMusic() { calls.emplace_back("NQ_PauseMusic"); }
    void NQ_ResumeMusic() { calls.emplace_back("NQ_ResumeMusic"); }
    void NQ_StopAllStreams() { calls.emplace_back("NQ_StopAllStreams"); }

    // Scripted answers.
    int32_t nextSlot = -1;
    bool busy[kSlots] = {};
    bool finished[kSlots] = {};
    int effectStreams = 0;
    // Recorded calls, in order.
    std::vector<std::string> calls;

private:
    static bool Valid(int32_t slot) { return slot >= 0 && slot < kSlots; }
};
