#pragma once
// KWScriptChannel: one channel of a playing keyframe script. A channel owns the child
// animator an event made for it and drives it every frame through its curve block:
// time remapping, transform, colour and alpha, and the extra property tracks. Channel
// records and their track states lie in one block that the script animator owns; the
// states of a channel follow the records, at a distance the record keeps.
#include <cstdint>

#include "Kordwell/anim/KWCurveTrack.h"

class KWItemAnimator;
class KWItemAnimator_Script;
struct KWGeoScript;
struct KWScriptEvent;

struct KWScriptChannel {
    float m_LocalTime = 0.0f;  // the channel's time after its time track
    float m_Start = 0.0f;      // start frame, relative to the parent channel's start
    KWItemAnimator* m_pAnimator = nullptr;
    uint8_t m_Kind = 255;      // what the channel creates; 255 idle
    uint8_t m_Index = 0;
    uint8_t m_Parent = 255;
    uint8_t m_Self = 0;
    uint16_t m_Curve = 0;
    uint16_t m_StateCount = 0;
    uint32_t m_StateOffset = 0;  // bytes from this record to its track states
    int32_t m_StartEvent = -1;   // offset of the event that started it
    uint32_t m_ActiveTracks = 0; // curve flags still running

    KWCurveTrackState* States()
    {
        return reinterpret_cast<KWCurveTrackState*>(reinterpret_cast<uint8_t*>(this) + m_StateOffset);
    }
    // Local time 0, curve and start from the event, every track active, the start event
    // the script's current offset, states zeroed; evaluated at its start when asked.
    void Begin(KWItemAnimator_Script* script, const KWScriptEvent* event, bool evaluate);
    // Applies the channel's curve block at the script frame `time`.
    void Evaluate(KWItemAnimator_Script* script, const KWGeoScript* resource, float time);
};
