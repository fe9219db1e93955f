#pragma once
// A spring and damper that smooths a position towards a target (the player's and the
// watch-bot's follow points). The vertical component is not sprung: it is set from the
// target each step.
#include "Kordwell/math/KWVector.h"

class XSpringDamper {
public:
    // Anchor and position become the vector; velocity 0.
    void SnapTo(const KWVector& v);
    // Sets stiffness and damping; the position becomes the vector; velocity 0.
    void Reset(float stiffness, float damping, const KWVector& v);
    // Sets the spare word, the damping and the anchor.
    void SetAnchor(float spare, float damping, const KWVector& anchor);
    // One step towards the target, scaled by the frame factor.
    void Update(const KWVector& target);

    KWVector m_Anchor = {0, 0, 0, 0};
    KWVector m_Position = {0, 0, 0, 0};
    KWVector m_Velocity = {0, 0, 0, 0};
    float m_Spare = 0.0f;
    float m_Damping = 0.0f;
    float m_Coefficients[2] = {0.01f, 0.02f};  // kept, not used by the step
    float m_Stiffness = 0.002f;
};
