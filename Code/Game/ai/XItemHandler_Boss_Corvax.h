#pragma once
// XItemHandler_Boss_Corvax: the chase boss, a vehicle that drives along a level path in
// front of the player. It keeps `offset` units along the path ahead of the point nearest
// to the player, faces back along the path, rolls its wheel and plays its engine. Path
// point data change that distance (type 12, with a speed-up or braking sound) or switch
// it to another path (type 9). Nothing hurts it. Its class record has the plain handler
// as parent, so an is-kind-of test for the character class answers false.
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWItemAnimator;
class XPath;

class XItemHandler_Boss_Corvax : public XItemHandler_Character {
public:
    static constexpr HashCode kWheelEntity = 0x0200019B, kBodyEntity = 0x0200019C;
    static constexpr HashCode kEngineSound = 0x1AF002AE, kSpeedUpSound = 0x1AF002AC, kBrakeSound = 0x1AF002AD;
    static constexpr HashCode kPathBase = 0x0B000000;
    static constexpr uint16_t kDataSwitchPath = 9, kDataOffset = 12;
    static constexpr float kWheelHeight = 3.1559999f, kWheelRoll = 0.3168568f, kOffsetBase = 12.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The wheel and body animators of the item's file, fade 1.0, the engine sound.
    bool SetUp() override;
    bool UpdateActive() override;
    bool OnHit() override { return false; }

    // Drives along the path of the id (none when it is not found) and faces back along it.
    bool SetPath(HashCode pathId);
    // This frame's point `offset` ahead of the (smoothed) nearest point to the player:
    // the position into m_PathTarget, the path direction into `direction`.
    void ComputePathPoint(KWVector& direction);
    // Applies the data of path point i (type 9 or 12); true when it switched the path.
    bool ApplyPointData(int32_t i);
    void Drive();

    XPath* m_pPath = nullptr;
    int32_t m_PointIndex = -1;
    float m_Offset = 0.0f;
    float m_TargetOffset = 0.0f;
    float m_WheelAngle = 0.0f;
    KWItemAnimator* m_pWheel = nullptr;
    float m_PathParam = 0.0f;
    KWVector m_PathTarget{0, 0, 0, 0};
};
