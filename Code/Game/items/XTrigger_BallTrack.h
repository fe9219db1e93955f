#pragma once
// XTrigger_BallTrack (map trigger type 83): starts a ball track on its first on message
// (0x100) by making the track's invisible item and building it from the track data
// (word 0 the data file, word 1 above 0 pattern mode, words 2 and 3 the item indices,
// word 4 the pattern interval, word 5 the round limit). In pattern mode the first off
// message (0x200) pauses the pattern feed and the second removes the track. Distance
// neither activates nor hides it.
#include "Code/Game/items/XTrigger.h"

class XItemHandler_Track;

class XTrigger_BallTrack : public XTrigger {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // No band steps: only the kind's (empty) process step.
    uint32_t UpdateRange(int32_t band, float distanceSq) override;
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    // The track item's handler, or null.
    XItemHandler_Track* GetTrack() const;

    static void* Create();
    static const KWClassRecord s_Class;
};
