#pragma once
// XItemPhysics_PickupAttract: the pull that flies a pickup (or an explosion's pickup
// drop) to its collector. Each frame the item is pulled toward a goal point beside the
// target item with a spring-like pull, a damped velocity and no overshoot; the collision
// step leaves it alone. The pickup decides when it has arrived (GetOffsetToGoal).
#include "Code/Game/items/XItemPhysics.h"

class XItem;

class XItemPhysics_PickupAttract : public XItemPhysics {
public:
    // Pulls toward the player in the ball modes are limited to this length (not its
    // root); all others to kPullLimit once the squared distance passes kPullLimitSq.
    static constexpr float kBallPullLimitSq = 81.0f, kBallPullLimit = 81.0f;
    static constexpr float kPullLimitSq = 4.0f, kPullLimit = 2.0f;

    XItemPhysics_PickupAttract();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    // The target and goal offset; the velocities cleared, the collision step told to skip
    // the item, and a first push (random within 0.1 each way with kick, else 0.1 up).
    void Start(XItem* target, const KWVector& offset, bool kick);
    // The item's position minus the goal; zero without item or target.
    KWVector GetOffsetToGoal() const;

    // Attracts the item toward the target: false without either, or (unless forced) when
    // the item lies farther than the range from the goal. An item already attracted keeps
    // its physics (true); otherwise its physics is replaced by a started attraction.
    static bool AttractItem(XItem* item, XItem* target, float range, const KWVector& offset, bool force, bool kick);

    XItem* m_pTarget = nullptr;
    KWVector m_GoalOffset{0, 0, 0, 0};
    KWVector m_AttractVelocity{0, 0, 0, 0};  // per frame unit

private:
    KWVector Goal() const;
};
