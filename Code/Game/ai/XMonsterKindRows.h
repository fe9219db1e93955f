#pragma once
// The monster kinds' constant rows and the one component that serves them: the movement
// values a kind sets at reset (velocity-driven, speed range, root motion, turn rate) and
// the spinning parts a kind attaches at reset and turns every frame (geometry file,
// entity, bone, the two markers, the axis and the rate in radians per second).
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class KWPlacementItem;
class KWItemAnimator;
class XItemHandler_AI_Character;

struct XMonsterMotion {
    uint8_t m_VelocityDriven;
    uint8_t m_RootMotionOff;
    float m_MinSpeed, m_MaxSpeed;
    float m_TurnRate;  // 0: the AI character's default stays
};

struct XMonsterSpinner {
    enum Axis : uint8_t { kX, kY, kZ };
    HashCode m_File, m_Entity, m_Bone, m_Position, m_Direction;
    Axis m_Axis;
    float m_Rate;  // radians per second
};

class XMonsterKindRows {
public:
    // The row's values on the character.
    static void ApplyMotion(XItemHandler_AI_Character* c, const XMonsterMotion& row);
    // The part of the row attached to the character's bone; null when it cannot be
    // attached (a data error: logged with the kind's name).
    static KWItemAnimator* AttachSpinner(XItemHandler_AI_Character* c, const XMonsterSpinner& row);
    // Turns the part about the axis by rate / frame rate (the frame rate 60 / frame
    // factor); nothing for a missing part.
    static void Spin(KWPlacementItem* part, XMonsterSpinner::Axis axis, float ratePerSecond);
    // The part turned at the row's own rate.
    static void Spin(KWPlacementItem* part, const XMonsterSpinner& row) { Spin(part, row.m_Axis, row.m_Rate); }
};
