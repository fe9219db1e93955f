#pragma once
// XItemHandler_Transporter: a flying carrier that loops along a spline through a level
// path and, at marked path points, drops monsters taken from the monster spawners linked
// to its own spawner (links 4 to 7). It is a character handler without behaviour states:
// its spawner (XTrigger_Monster_Transporter) creates the item, gives it its route and
// then its parts. The spline position and the drops made so far live in the spawner, so
// a transporter the spawner makes again continues where the last one was. Its parts
// spin, its two grabber arms open at each drop and close two seconds later, and the
// monsters it dropped are removed with it.
#include "Code/Game/items/XItemHandler_Character.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XSpline.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemAnimator;
class XItem;
class XTrigger_Monster_Transporter;

class XItemHandler_Transporter : public XItemHandler_Character {
public:
    // Path point data kinds: drop monsters (the point's count times), reset the spawner.
    static constexpr uint16_t kDropPoint = 13, kResetPoint = 11;
    static constexpr float kNodeReachSq = 0.05f;
    static constexpr float kDefaultSpeed = 3.0f, kMinSpeed = 0.001f;
    static constexpr float kArmHoldTime = 2.0f;
    // Radians a second the spinning parts turn (negative: clockwise about z).
    static constexpr float kSpinRate = -7.853982f;
    static constexpr HashCode kEngineSound = 0x1AF00314, kEngineSoundB = 0x1AF00320;
    static constexpr HashCode kDropLocator = 0x10000011;
    static constexpr HashCode kFallAnimation = 0x09000004;
    static constexpr float kFallHeight = 0.5f;
    // The spinning parts {entity, locator (0: none)} and the arms.
    struct Part {
        HashCode entity;
        HashCode locator;
    };
    static constexpr Part kSpinningParts[5] = {{0x020000E7, 0},
                                               {0x020000E6, 0x10000020},
                                               {0x020000E8, 0x10000021},
                                               {0x020000E9, 0x10000022},
                                               {0x020000EA, 0x10000023}};
    static constexpr Part kArms[2] = {{0x020001C0, 0x10000024}, {0x020001C1, 0x1000003A}};
    static constexpr int32_t kFirstMonsterLink = 4, kLastMonsterLink = 7;

    // Removes the carried monsters that still exist.
    ~XItemHandler_Transporter() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;

    // The plain handler set-up (no skeletal animator), then the reset values.
    bool SetUp() override;
    bool RunDormant() override { return SwitchOn(); }
    bool UpdateActive() override { return UpdateTransporter(); }
    bool UpdateHidden() override { return UpdateTransporter(); }

    // The spline through the lead-in's points (when it names a path), the route's points
    // and the route's first three points again; the item faces along it at the start
    // position at once. A route of fewer than three points builds no spline.
    void SetRoute(HashCode route, HashCode leadIn, float start);
    // The spinning parts and arms from the item's own file, the speed (below 0.001: 3.0)
    // and the engine sound.
    void CreateParts();
    // One monster from a linked monster spawner, when the limits allow it.
    void DropMonster();

    bool HasSpline() const { return m_Spline.GetCount() > 0; }
    int32_t GetLeadInCount() const { return m_LeadInCount; }
    const XSpline& GetSpline() const { return m_Spline; }

    XPath m_Route;
    XPath m_LeadIn;
    XSpline m_Spline;
    int32_t m_NextNode = 0;
    GrowableArray<XItem*> m_Carried{0, 4};
    GrowableArray<KWItemAnimator*> m_SpinningParts{0, 4};
    KWItemAnimator* m_pArms[2] = {nullptr, nullptr};
    float m_ArmAngle = 0.0f;
    float m_ArmTarget = 0.0f;
    float m_ArmHoldTime = kArmHoldTime;
    float m_ArmTimer = kArmHoldTime;
    float m_Speed = 0.0f;

private:
    XTrigger_Monster_Transporter* GetSpawner() const;
    bool UpdateTransporter();
    // Turns the item along the spline's tangent at t by at most the limit in yaw and
    // pitch.
    void FaceAlongSpline(float t, float limit);
    void RunNodeEvents(XTrigger_Monster_Transporter* spawner, const KWVector& position);
    // Carried monsters that are gone or killed leave the list.
    void ForgetRemovedMonsters();
    void UpdateParts();
    // An entity part of the item's own file at the item's locator (none: the origin),
    // added to the item; null when the file has no such entity.
    KWItemAnimator* CreatePart(const Part& part);

    int32_t m_LeadInCount = 0;
};
