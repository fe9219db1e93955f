#pragma once
// AI_PursueNavMesh: chases the target over the navigation mesh. The staggered think
// tests whether a straight move on the mesh reaches the target (the direct flag) and,
// when it does not, plans a triangle path to the player's triangle. The character walks
// straight at the target while the way is direct, else along the path's crossing points;
// with a stop distance it slows to a stop there unless it holds the attack token. An
// approach animation, when given, plays after a turn on the spot to face the target.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"

class AI_PursueNavMesh : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 31;
    static constexpr float kNoStopDistance = -100.0f;
    // How near a path point counts as reached; the share of speed along a path.
    static constexpr float kReachDistance = 1.0f;
    static constexpr float kPathSpeed = 0.75f;
    enum Phase : uint8_t { kTurn = 1, kApproach = 2, kDirect = 3, kAlongPath = 4 };

    // The first distance is kept (squared) but not used.
    void Setup(XItemHandler_AI_Character* owner, float distance, HashCode approachAnimation, float stopDistance);
    // A target on the player's mesh within reach with a direct way or a path: 31, or 0
    // while the character is more than 1 unit above its ground.
    uint8_t GetBasePriority() override;
    void Think() override;
    void Enter() override;
    void Exit() override;
    virtual void UpdateState();
    virtual void Act();
    void Update() override
    {
        UpdateState();
        Act();
    }
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_PursueNavMesh"; }

    uint8_t m_Direct = 0;
    uint8_t m_PathFound = 0;
    uint8_t m_PathDone = 0;
    KWVector m_NextPoint{0, 0, 0, 0};
    int32_t m_PathIndex = 0;
    int32_t m_OwnTriangle = -1, m_PlayerTriangle = -1;
    GrowableArray<int32_t> m_Path{0, 4};
    HashCode m_ApproachAnimation = 0;
    float m_DistanceSq = 0.0f;
    float m_StopDistance = kNoStopDistance;
    uint8_t m_Phase = kDirect;

private:
    // The next point after the path index: the crossing to the following triangle, or
    // the last triangle's centre.
    void AimAtPathPoint();
};
