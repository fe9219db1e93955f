/*
 * Flies a projectile under gravity and works out the launch that brings it onto a target. AimAt
 * puts the horizontal part into m_Velocity and the vertical part into m_FallSpeed, and Update
 * integrates both without clearing them, so one aim lasts for the flight. m_Gravity must be set
 * before AimAt, because the arc is computed from it.
 */
#include "Code/Game/items/XItemPhysics_Projectile.h"

#include <cmath>
#include <new>

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWItem.h"

const KWClassRecord XItemPhysics_Projectile::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_Projectile",
                                                        int32_t(sizeof(XItemPhysics_Projectile)),
                                                        &XItemPhysics_Projectile::Create, nullptr};

namespace {

constexpr float kDegrees = 3.14159265f / 180.0f;

}  // namespace

void* XItemPhysics_Projectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_Projectile));
    return mem ? new (mem) XItemPhysics_Projectile() : nullptr;
}

bool XItemPhysics_Projectile::Update()
{
    const float f = g_FrameRate.frameFactor;
    // The fall speed changes before the move, so this frame already falls with the new value. A
    // gravity of 30 takes 0.5 off it per frame at f = 1.
    if (m_Flags & PHYS_NO_GRAVITY)
        m_FallSpeed = 0.0f;
    else
        m_FallSpeed -= f * m_Gravity / 60.0f;
    KWItem* owner = m_pOwner;
    if (!owner) return true;
    const KWVector d{m_Velocity.x * f / 60.0f, (m_Velocity.y + m_FallSpeed) * f / 60.0f, m_Velocity.z * f / 60.0f,
                     0.0f};
    owner->SetPosition(owner->m_Position + d);
    const KWVector turn = m_TurnVelocity * f;
    owner->SetRotation(owner->m_Rotation + KWVector{turn.x, turn.y, turn.z, 0.0f});
    return true;
}

float XItemPhysics_Projectile::AimStraight(const KWVector& start, const KWVector& target)
{
    m_Velocity = NormaliseIfLonger4(target - start, 0.00001f);
    return 1.0f;
}

float XItemPhysics_Projectile::AimAt(const KWVector& start, const KWVector& target, float clearance, float spread)
{
    KWVector t = target;
    if (spread > 0.001f) {
        const float theta = float(KWParticleRandom::Step() % 360u) * kDegrees;
        // Distances come in hundredths: a spread of 2 gives n = 300 and a shift of 0 to 2.99
        // units, in a whole-degree direction. The target's height is not shifted.
        const uint32_t n = uint32_t(int32_t((spread + 1.0f) * 100.0f));
        const float rho = n == 0 ? 0.0f : float(KWParticleRandom::Step() % n) * 0.01f;
        t.x += std::sin(theta) * rho;
        t.z += std::cos(theta) * rho;
    }
    if (m_Gravity < 0.001f) return AimStraight(start, t);

    m_Velocity = NormaliseIfLonger4({t.x - start.x, 0.0f, t.z - start.z, m_Velocity.w}, 0.00001f);
    const float dy = t.y - start.y;
    // The height of the arc's top above the start. It is negative when the target lies below the
    // start by more than the clearance; the projectile then starts without upward speed and simply
    // falls.
    const float h = dy + clearance;
    if (h < 0.0f)
        m_FallSpeed = 0.0f;
    else
        SetJumpHeight(h);
    // The flight time: the later root of -g/2 t^2 + v t - dy = 0.
    const float a = -m_Gravity / 2.0f;
    const float v = m_FallSpeed;
    const float root = std::sqrt(v * v + 4.0f * a * dy);
    const float t1 = (root - v) / (2.0f * a);
    const float t2 = (-v - root) / (2.0f * a);
    // The later root is the passage on the way down. With gravity 20, v = 20 and dy = 7.5 the
    // roots are 0.5 and 1.5, so 1.5 is taken.
    const float time = std::fmax(t1, t2);
    // No arc reaches the target (a negative root argument), or it is reached at once (a
    // level target without clearance): a straight shot, never a NaN or infinite speed.
    if (!(time > 0.0f) || !std::isfinite(time)) return AimStraight(start, t);
    const float dx = t.x - start.x, dz = t.z - start.z;
    // The direction is a unit vector, so this factor covers the level distance in exactly the
    // flight time: 30 units in 1.5 give 20.
    const float speed = std::sqrt(dx * dx + dz * dz) / time;
    m_Velocity.x *= speed;
    m_Velocity.z *= speed;
    return speed;
}
