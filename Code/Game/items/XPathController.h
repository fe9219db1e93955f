#pragma once
// XPathController: moves one item along one path. It keeps a previous and a target
// point, walks forward or backward (wrapping on looped paths, turning back at the ends
// of open ones), acts on the data of the points it reaches (messages along the owning
// trigger's links, the trigger's switch-off, a switch to another path), picks random
// branches on network paths, and in its timed mode places the item on the next point
// after the travel time. The path is found again by id whenever it is attached.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItemPhysics;
class XItem;
class XItemPhysics;
class XPath;
class XTrigger;

class XPathController : public KWObject {
public:
    // Controller flags: the heading was computed this frame; kind options.
    enum : uint8_t { FLAG_HEADING = 0x01, FLAG_10 = 0x10, FLAG_20 = 0x20, FLAG_40 = 0x40 };
    // Point data kinds the controller acts on.
    enum : uint16_t { DATA_MESSAGE = 4, DATA_SWITCH_OFF = 8, DATA_PATH = 9 };
    static constexpr HashCode kPathType = 0x0B000000u;

    XPathController() = default;
    virtual ~XPathController();
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Clears every field as the constructor.
    virtual void Reset();
    // Mode 0 follows the path, 1 jumps to the target speed, 2 and 3 count the timer down
    // to the timed hop; the heading flag is cleared; always true.
    virtual bool Update(int32_t mode, uint32_t argument);
    virtual void ComputeHeading();
    // The movement steps (smoothed speed; speed set at once); false without the item's
    // physics, a path or a valid target point.
    virtual bool FollowPath();
    virtual bool FollowPathTo(uint32_t argument);
    // The timed hop: the item lands on the target point and sets off for the next one.
    virtual bool OnWaitOver();
    virtual bool OnArrive();
    virtual bool OnArriveJump() { return OnArrive(); }
    virtual bool OnArriveNoTurn();
    virtual void StoreHeading(const KWVector& direction) { (void)direction; }
    virtual bool CanMove() { return true; }
    virtual bool CanMoveTo() { return true; }
    virtual bool CanHop() { return true; }
    virtual void OnPointData(const uint8_t data[8]);
    virtual void PreStep() {}
    // Turns the item toward its heading through the physics' turn velocity (the platform
    // kinds; nothing here). Forced turns are not limited to one degree a frame unit.
    virtual void TurnToward(XItemPhysics* physics, bool forced)
    {
        (void)physics;
        (void)forced;
    }

    // The path by id (the nearest path of list kind 4 when the id is 0 or -1); true
    // when one was found.
    bool AttachPath();
    void AttachPathById(const HashCode* id);
    void PlaceAtPoint(int32_t i);
    void PlaceAtNearestPoint();
    void SnapToNearestPoint();
    // The next target in the walking direction (ping-pong on open paths); answers it.
    int32_t AdvanceToNextPoint();
    void Reverse();
    bool IsAtEnd(bool reverseFlag) const;
    bool GetTargetPoint(KWVector* out) const;
    bool GetPreviousPoint(KWVector* out) const;
    const void* SetTargetPointIndex(int32_t i);
    uint32_t GetPreviousPointIndex() const;
    // A random linked point of the target on a network path (the target stays when it
    // has no links); answers the new target.
    int32_t ChooseRandomBranch();
    // Takes the pending path once it touches the current target point.
    void SwitchPath();

    XItem* GetItem() const { return m_pItem; }
    XPath* GetPath() const { return m_pPath; }
    XTrigger* GetOwnerTrigger() const;

    static void* Create();
    static const KWClassRecord s_Class;

    KWVector m_Heading{0, 0, 0, 0};
    float m_SpeedSmoothing = 0.0f;
    float m_Timer = 0.0f;
    float m_Speed = 0.0f;
    float m_TargetSpeed = 0.0f;
    float m_Parameter = 0.0f;
    XPath* m_pPath = nullptr;
    XItem* m_pItem = nullptr;
    HashCode m_PathId = 0xFFFFFFFFu;
    HashCode m_PendingPathId = 0xFFFFFFFFu;
    uint32_t m_PointFlags = 0;
    uint8_t m_Latch = 0, m_Arrived = 0, m_Reversing = 0;
    int32_t m_LastDataPoint = -1, m_LastFlagsPoint = -1;
    int16_t m_PreviousPoint = 0, m_TargetPoint = 0;
    uint8_t m_Flags = 0;

protected:
    // The point's position (w = 0); false without a path or with an invalid index.
    bool PointPosition(int32_t i, KWVector* out) const;
    // The target point's data block and flags word, each once per target.
    void HandleTargetPoint();
    // The item's physics when it is the game's XItemPhysics, else null.
    XItemPhysics* GetGamePhysics() const;
    // The movement step: arrival, the step added to the physics' velocity (landing on the
    // point when it would overshoot), then the speed (smoothed, or at once for the jump
    // variant, which steps `count` times and asks CanMoveTo).
    bool MoveStep(bool jump, int32_t count);
};
