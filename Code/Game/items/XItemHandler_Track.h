#pragma once
// Stand-in for the ball track's handler (the ball-track issue builds it in place, under
// this name): the invisible item that the ball-track trigger creates on its first on
// message. Build keeps its arguments in the track's own fields and notes "TrackBuild"
// (data file, pattern mode); the paused flag is the one the trigger's first off message
// sets. Nothing is built and no ball runs yet.
#include "Code/Game/items/XItemHandler.h"

#include <cstdint>

class KWTrigger;

class XItemHandler_Track : public XItemHandler {
public:
    XItemHandler_Track() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The track from its data file, called once by the trigger right after it made the
    // item; true.
    bool Build(KWTrigger* owner, HashCode dataFile, bool patternMode, int32_t itemB, int32_t itemC,
               int32_t roundLimit, float interval);

    KWTrigger* m_pOwnerTrigger = nullptr;
    HashCode m_DataFile = 0;
    int32_t m_ItemB = 0;
    int32_t m_ItemC = 0;
    int32_t m_RoundLimit = 0;
    float m_PatternInterval = 0.0f;
    uint8_t m_PatternMode = 0;
    // 1: the pattern feeds no new balls.
    uint8_t m_Paused = 0;
};
