#pragma once
// AI_FollowFlyingPath: the character flies along a smooth curve through the points of a
// path at a speed in units per frame, facing along the curve. A looped path closes the
// curve and is flown round and round; an open one is flown to its end, where the
// character turns about and flies back. A path without points is never flown.
#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XSpline.h"

class AI_FollowFlyingPath : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 15;
    enum : uint8_t { kFly = 1, kTurnBack = 2 };
    static constexpr float kEndMargin = 0.0001f;
    static constexpr float kTurned = 0.001f;
    static constexpr float kTangentStep = 0.01f;

    // The speed is units per frame; the third value is taken and not used.
    void Setup(XItemHandler_AI_Character* owner, HashCode pathEntity, float speed, float ignored, HashCode animation);
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_FollowFlyingPath"; }

    float m_Speed = 0.0f;
    XPath m_Path;
    XSpline m_Spline;
    float m_Parameter = 0.0f;
    uint8_t m_Reverse = 0;
    HashCode m_Animation = 0;
    uint8_t m_Phase = kFly;

private:
    // Turns the yaw towards the curve's direction (backwards while reversing) by at most
    // pi * frame factor / 120; the angle still to turn.
    float TurnAlongCurve();
};
