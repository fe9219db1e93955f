#pragma once
// AI_FollowNetworkPath: a walk over a network path from the point nearest the
// character, taking a random branch at every point, for a number of points drawn at
// set-up (count - spread .. count + spread). Once walked, it never runs again until the
// state is reset.
#include "Code/Game/ai/AI_FollowPath.h"

class AI_FollowNetworkPath : public AI_FollowPath {
public:
    using AI_FollowPath::Setup;
    void Setup(XItemHandler_AI_Character* owner, HashCode path, float speed, int32_t count, int32_t spread);
    void Reset() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Advance() override;
    const char* GetName() const override { return "AI_FollowNetworkPath"; }

    int32_t m_PointCount = 0;
    int32_t m_PointsPassed = 0;
};
