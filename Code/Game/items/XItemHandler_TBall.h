#pragma once
// XItemHandler_TBall: the handler of a track ball, an AI ball of the ball levels. A
// ball track (XItemHandler_Track) makes it, gives it a lane, a parameter along it and
// a speed, and starts it; from then on the ball moves itself along the lane each
// frame, rolls visibly, hides while its part of the lane is out of view and is shoved
// aside when the player's ball bumps it. The kinds (traffic, joy-ride, race, traffic
// pattern) differ by their kind flags and by what they do at lane points.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWTrigger;
class XPath;
class XTrackLane;

class XItemHandler_TBall : public XItemHandler {
public:
    // Kind flags: always visible; park at the lane end; advance along the path's points
    // instead of the lane's segments; set by every kind. 0x4 (race and joy-ride balls)
    // has no behaviour of its own.
    enum : uint16_t {
        KIND_ALWAYS_VISIBLE = 0x1,
        KIND_PARK_AT_END = 0x2,
        KIND_RIDER = 0x4,
        KIND_ALONG_PATH = 0x8,
        KIND_TRACK = 0x10
    };
    // Lap-marker and link-value kinds of path point data.
    static constexpr uint16_t kPointLapMarker = 11, kPointSendValue = 4;
    // The hum every ball plays while in earshot.
    static constexpr HashCode kHumSound = 0x1AF00159;
    // Where a ball whose part of the lane is out of view waits.
    static constexpr float kHiddenY = -10000.0f;
    static constexpr float kBumpPush = 1.6f;
    static constexpr int32_t kBumpCooldown = 60;

    XItemHandler_TBall() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Ticket, entity animator (false when the item's entity cannot be bound), radius,
    // fade, parked, hum.
    bool SetUp() override;
    // The base frame.
    bool UpdateActive() override;

    // Places the ball at its lane parameter, heads it along the lane and starts it
    // (the track set the lane, parameter, speed and, for pattern balls, the path).
    void StartOnLane();
    // Stops and hides the ball; it can be started again.
    void Park();
    // The player's ball touched this one: shoved aside unless bumped in the last 60
    // frames; true when the bump was taken.
    bool OnBumped();
    bool IsRunning() const { return m_Running != 0; }
    // The lane position at t moved sideways by `side` across the segment's direction,
    // raised by the radius.
    KWVector GetLanePosition(float t, float side, float radius) const;

    int32_t m_Ticket = -1;
    uint16_t m_KindFlags = 0;
    int16_t m_SegmentIndex = -1;
    int32_t m_BumpCooldown = 0;
    XTrackLane* m_pLane = nullptr;
    XPath* m_pPath = nullptr;
    KWTrigger* m_pOwnerTrigger = nullptr;
    KWVector m_Movement{0, 0, 0, 0};
    uint8_t m_Running = 0;
    uint8_t m_WasVisible = 0;
    float m_LaneParameter = -1.0f;
    float m_Speed = 0.0f;
    KWVector m_TargetPosition{0, 0, 0, 0};
    float m_LateralOffset = 0.0f;
    float m_SidePush = 0.0f;
    float m_Radius = 0.0f;

protected:
    // Bump cooldown and side-push decay of one frame.
    void RunTimers();
    // The movement along the lane shared by every kind.
    bool RunBaseFrame();
    // The floor probe under the ball and the lighting refresh from it.
    void ProbeFloorAndLight();
};
