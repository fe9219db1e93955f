#pragma once
// AI_PatrolNavMesh2: walks a wander path of the navigation mesh to its end and back
// again, heading for the crossing points of its triangles, and plans a new path (at most
// four times a second) when it has none or is stuck.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

class AI_PatrolNavMesh2 : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 11;
    static constexpr float kReachDistance = 1.5f;
    static constexpr float kReplanSeconds = 0.25f;
    static constexpr float kStuckRatio = 0.9f;

    void Reset() override
    {
        AI_Controller::Reset();
        m_PathIndex = -1;
    }
    // The wander value is handed to the wander search.
    void Setup(XItemHandler_AI_Character* owner, float wanderValue);
    // A mesh under the character, unless a menu mode is on top.
    uint8_t GetBasePriority() override;
    // Counts the replan timer down in every frame.
    bool Tick() override;
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_PatrolNavMesh2"; }
    void Plan();

    float m_WanderValue = 0.0f;
    GrowableArray<int32_t> m_Path{0, 4};
    int32_t m_PathIndex = -1;
    KWVector m_NextPoint{0, 0, 0, 0};
    uint8_t m_Reverse = 0;
    float m_ReplanTimer = 0.0f;
};
