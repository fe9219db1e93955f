#pragma once
// XItemHandler_PlayerBallChase: the ball on an on-rails chase. It drives itself along
// the nearest guide path of the path list 5 while the stick only steers within 45
// degrees of the guide; it rides spline rails (paths with record flag 0x800) with hops,
// crashes into or bounces over obstacle faces (surface class 64), and can look back.
#include "Code/Game/player/XItemHandler_PlayerBallRace.h"

class XPath;
class XSpline;

class XItemHandler_PlayerBallChase : public XItemHandler_PlayerBallRace {
public:
    static constexpr HashCode kChaseBody = 0x03000017, kRailMarker = 0x04000277;
    static constexpr HashCode kHopSound = 0x1AF00072;
    static constexpr HashCode kSpinAnim = 0x09000054, kCrashAnim = 0x090000E4, kBounceAnim = 0x090000E5,
                              kLookStartAnim = 0x09000113, kLookHoldAnim = 0x090000E3, kLookEndAnim = 0x09000114;
    static constexpr uint32_t kRailPathFlag = 0x800;
    static constexpr int kGuideList = 5;
    static constexpr int kActionSteerLeft = 20, kActionSteerRight = 21;
    static constexpr int32_t kPresetChase = 19;
    static constexpr float kHopSpeed = 14.142136f;
    enum : uint8_t { LOOK_HOLD = 63, LOOK_START = 64, LOOK_END = 65 };

    XItemHandler_PlayerBallChase() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool SetUp() override;
    void UpdateBlocked() override;
    bool TryJump() override;
    void UpdateDeath() override;
    void BounceOverObstacle() override;
    void CrashIntoObstacle() override;
    void UpdateBodyParts() override;
    bool UpdateRollAnimation(float spinDamping) override { (void)spinDamping; return true; }
    void UpdateRolling() override;
    void UpdateRollSounds() override;
    bool UpdateBall() override;
    void OnBumpedTrackBall() override;
    uint8_t OwnKind() const override { return 4; }

    // The nearest guide point over list 5 (the last rail left is passed over); false
    // when no path with more than one point has one.
    bool FindGuide(XPath** path, int32_t* index, float* direction) const;
    void AttachRail(XPath* rail);
    void FollowRail();
    void LeaveRail();
    // MULTIUSE held starts a look back (state 64).
    void CheckLookBack();
    void UpdateLookBack();
    bool IsDying() const { return m_MoveState == BALL_DYING_STATE; }
    bool IsHopping() const { return m_HopHeight > 0.001f; }

    XSpline* m_pRailSpline = nullptr;
    KWVector m_SteerVector = {0, 0, 0, 0};
    XPath* m_pCurrentRail = nullptr;
    XPath* m_pLastRail = nullptr;
    float m_RailParameter = 0.0f;
    float m_HopHeight = 0.0f;
    float m_HopVelocity = 0.0f;
    float m_RailSpeed = 30.0f;
    float m_DriveStrength = 3.0f;
    float m_GuideYaw = 0.0f;
    float m_LookBackTimer = 60.0f;
    uint8_t m_OnRail = 0;
    uint8_t m_GuideStarted = 0;
};
