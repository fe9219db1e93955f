#pragma once
// XCameraState: where the one game camera is and wants to be (position, look-at point,
// field of view and roll, each current and goal), the factors and switches the zone or
// a camera trigger set, and the invisible proxy item that carries the camera's
// collision sphere. One instance for the program (g_CameraState), shared by the camera
// handler and all its modes.
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItem;
class XItemPhysics;

class XCameraState {
public:
    static constexpr float kCollisionRadius = 0.75f, kSmallCollisionRadius = 0.3f;
    // Modifier bits: distance, angle, FOV factors; the small collision sphere.
    enum : uint16_t { MOD_DISTANCE = 0x01, MOD_ANGLE = 0x02, MOD_FREE_FOLLOW_OFF = 0x10, MOD_FOV = 0x40,
                      MOD_SMALL_SPHERE = 0x80 };

    // Back to the initial values (the proxy references are forgotten, not deleted).
    void Reset() { *this = XCameraState(); }

    // Each sets the goal and, unless transient, the current value too; the goal
    // position also moves the proxy item.
    void SetGoalPosition(const KWVector& position, bool transient);
    void SetGoalTarget(const KWVector& target, bool transient);
    void SetFOV(float degrees, bool transient);
    void SetRoll(float degrees, bool transient);
    // The factors (1 + percent / 100 where the flag's bit is set, else 1), the four
    // switches and the collision radius from a modifier word.
    void ApplyModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent);
    // Puts the proxy item (when there is one) at the position and marks its matrix stale.
    void MoveProxy(const KWVector& position);

    KWVector m_Position{0, 0, 0, 0};
    KWVector m_GoalPosition{0, 0, 0, 0};
    KWVector m_ReferencePosition{0, 0, 0, 0};
    KWVector m_Target{0, 0, 0, 0};
    KWVector m_GoalTarget{0, 0, 0, 0};
    float m_FOV = 0.0f, m_GoalFOV = 0.0f;
    float m_Roll = 0.0f, m_GoalRoll = 0.0f;
    float m_DistanceFactor = 1.0f;
    float m_AngleFactor = 1.0f;
    float m_FOVFactor = 1.0f;
    // Copies of modifier bits 0x08, 0x04, 0x20 and 0x100 (the follow mode reads them).
    uint8_t m_Switches[4] = {};
    float m_CollisionRadius = kCollisionRadius;
    KWItem* m_pProxyItem = nullptr;
    XItemPhysics* m_pProxyPhysics = nullptr;
};

extern XCameraState g_CameraState;

// The camera's easing: the goal when rate x frame factor reaches 1, else the value
// moved that fraction of the way to the goal.
float ApproachValue(float value, float goal, float rate);
KWVector ApproachValue(const KWVector& value, const KWVector& goal, float rate);
