#pragma once
// XPathController_Lift: the controller of a lift. Before each update it takes the call
// point (the stop point, flags word 16, nearest the player: within the call radius, or
// on a call request with option 0x20) and reverses when something blocks it from below
// while it moves down. Every advance passes its stop rules first: it waits for a rider,
// at the call point, or for the stop time at stop points (flags bit 0x10), and tells the
// lift's handler when it stops and starts.
#include "Code/Game/items/XPathController.h"

struct XPathPoint;

class XPathController_Lift : public XPathController {
public:
    // Flags word of the points a lift may be called to; bit of the points it stops at.
    static constexpr uint32_t kCallPointFlags = 16, kStopPointBit = 0x10;
    // Contact bit set by a platform contact from below.
    static constexpr uint16_t kContactBelow = 0x4;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // The call point and the blocking test, then the base update.
    bool Update(int32_t mode, uint32_t argument) override;
    // Each advances only once the stop rules let the lift go on.
    bool OnArrive() override;
    bool OnArriveNoTurn() override;

    void UpdateCallPoint();
    // The stop rules at the target point: true when the lift goes on.
    bool PassStop();

    static void* Create();
    static const KWClassRecord s_Class;

    float m_CallRadius = 5.0f;
    float m_StopTime = 2.0f;   // seconds
    float m_StopTimer = 2.0f;
    const XPathPoint* m_pCallPoint = nullptr;
    uint8_t m_CallRequest = 0;
    uint8_t m_Waiting = 1;

    // Whether the lift's physics carries a rider this frame (it has a first rider).
    bool HasRider() const;
    // The lift handler's stop and start notifications (its sounds): the item's handler's
    // OnPathStop and OnPathStart.
    void OnStop();
    void OnStart();

private:
    // Stops on its first frame, waits the stop time, then starts and passes.
    bool TimedStop();
};
