#pragma once
// XItemHandler_MagneticBox: a box that slides over the ground toward the player while
// the magnet (weapon slot 1) holds it. Its pull speed rises smoothly toward 8 units a
// second and halves every frame within 2 units of the player; each step is resolved
// by a sphere query against the items and the map (no resolved centre: no move). A
// grinding loop follows the box, as loud as it moves fast, fading when it stands.
// Interactive devices accept a box as their presser.
#include "Code/Game/items/XItemHandler_Hittable.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItemHandler_MagneticBox : public XItemHandler_Hittable {
public:
    static constexpr HashCode kGrindSound = 0x1AF003FF;
    static constexpr float kTopSpeed = 8.0f;
    static constexpr float kNearSquared = 4.0f;
    // The query radius and the full-volume step per frame factor.
    static constexpr float kStepRadius = 0.13333334f;

    XItemHandler_MagneticBox() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The pull while held, the grind, then the plain handler update (no contact probe).
    bool Update() override;

    KWVector m_PullTarget{0, 0, 0, 0};
    float m_PullSpeed = 0.0f;
    uint32_t m_GrindVolume = 0;

private:
    // Moves the box one pull step; the horizontal distance it moved.
    float Pull(XItem* box, const KWVector& player, float factor);
    void SetGrind(uint32_t volume, const KWVector& at);
};
