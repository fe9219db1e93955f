#pragma once
// AI_FleeNavMesh: runs from a near target along a wander path of the navigation mesh,
// heading for the crossing point of each pair of path triangles in turn and planning a
// new path past the end.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

class AI_FleeNavMesh : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 80;
    // The wander value handed to the path search, and how near a crossing point counts
    // as reached.
    static constexpr float kWanderValue = 10.0f;
    static constexpr float kReachDistance = 1.5f;

    void Reset() override
    {
        AI_Controller::Reset();
        m_PathIndex = -1;
    }
    // Distances are passed plain and stored squared.
    void Setup(XItemHandler_AI_Character* owner, float enterDistance, float stayDistance);
    // A target and a mesh under the character, within the enter distance (inactive) or
    // closer than the stay distance (active).
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    const char* GetName() const override { return "AI_FleeNavMesh"; }
    // A wander path from the character's triangle within its region; the first crossing
    // point when it has two or more triangles.
    void Plan();

    float m_EnterDistanceSq = 0.0f, m_StayDistanceSq = 0.0f;
    GrowableArray<int32_t> m_Path{0, 4};
    int32_t m_PathIndex = -1;
    KWVector m_NextPoint{0, 0, 0, 0};
};
