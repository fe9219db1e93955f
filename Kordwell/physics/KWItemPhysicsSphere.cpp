/*
 * Moves a ball in fixed steps: each frame adds its time to an accumulator, and each whole unit
 * runs one step that gathers candidates, looks for contacts along the last move, resolves them,
 * then adds gravity and drive and advances position and spin. Between steps m_Position already
 * includes the last velocity, so resolving contacts first takes that velocity back off. Drive
 * stores a force and a spin change that later steps apply. Raw settings must pass through
 * SetParameters before stepping, because the formulas expect the derived coefficients.
 */
#include "Kordwell/physics/KWItemPhysicsSphere.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/XItemContactRecord.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cfloat>
#include <new>

const KWClassRecord KWItemPhysicsSphere::s_Class = {&KWItemPhysicsExt::s_Class, "KWItemPhysicsSphere",
                                                    sizeof(KWItemPhysicsSphere), &KWItemPhysicsSphere::Create,
                                                    nullptr};

namespace {

KWQuat NormaliseQuat(const KWQuat& q, float minLength)
{
    const KWVector v = NormaliseIfLonger4(KWVector{q.x, q.y, q.z, q.w}, minLength);
    return {v.x, v.y, v.z, v.w};
}

KWQuat ZeroRotation()
{
    return NormaliseQuat(KWQuat::FromRotation(KWVector{0, 0, 0, 0}, KW_EULER_ZXY), 1e-7f);
}

// Scales the whole vector, so the direction is kept. The length counts w, so OneStep clears the
// velocity's w before calling this.
KWVector LimitSpeed(const KWVector& v, float maxSpeed)
{
    const float speed = Length4(v);
    return speed > maxSpeed ? v * (maxSpeed / speed) : v;
}

KWMatrix Translation(const KWVector& p)
{
    KWMatrix m = KWMatrix::Identity();
    m.SetRow(3, {p.x, p.y, p.z, 1.0f});
    return m;
}

}  // namespace

KWSphereSettings* InitSphereMotionParams(KWSphereSettings* settings)
{
    *settings = {0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, FLT_MAX, 0.0f, 0.0f};
    return settings;
}

KWItemPhysicsSphere::KWItemPhysicsSphere()
{
    // These defaults stay raw: the derivation divides by the squared radius, which is 0 here, so a
    // real radius must come through SetParameters or Place.
    InitSphereMotionParams(&m_Settings);
    m_ExtraMotion = KWVector{0, 0, 0, 0};
    m_ContactTag = 0;
    ResetShape();
}

void* KWItemPhysicsSphere::Create()
{
    void* mem = MemAlloc(sizeof(KWItemPhysicsSphere));
    return mem ? new (mem) KWItemPhysicsSphere() : nullptr;
}

// Converts in place, so it must run once per set of raw values: a Bounce of 0.5 becomes 1.5, and a
// second run would make it 2.5. With Radius 0.5, a SpinGrip of 0.5 becomes 0.5 / 0.25 = 2.
void KWItemPhysicsSphere::DeriveCoefficients()
{
    KWSphereSettings& s = m_Settings;
    s.SpinGrip = (1.0f - s.SpinGrip) / (s.Radius * s.Radius);
    s.Bounce += 1.0f;
    s.DriveSpin *= 0.2f;
    s.DriveSpeedLimit *= 0.1f;
    s.Friction *= 0.5f;
    if (s.Friction > 0.5f) s.Friction = 0.5f;
}

void KWItemPhysicsSphere::SetParameters(const KWSphereSettings& settings)
{
    m_Settings = settings;
    DeriveCoefficients();
}

// The settings go in first because the gravity and the shape are built from them. The link, step
// flags, time accumulator and m_ExtraMotion keep their values.
bool KWItemPhysicsSphere::Place(const KWVector& position, const KWSphereSettings& settings)
{
    SetParameters(settings);
    m_Position = m_ShownPosition = position;
    m_Gravity = {0.0f, m_Settings.GravityScale * kGravityStep, 0.0f, 0.0f};
    m_Velocity = {0, 0, 0, 0};
    m_Orientation = m_Spin = m_SpinStep = ZeroRotation();
    m_Motion = m_Turn = {0, 0, 0, 0};
    m_GroundNormal = {0, 1, 0, 0};
    m_DriveForce = {0, 0, 0, 0};
    m_PendingLift = 0.0f;
    m_SpinDamping = 1.0f;
    m_SpinDampingPending = m_ClearOfContact = m_Grounded = 0;
    m_LiftCeiling = 0.5f;
    ResetShape();
    return true;
}

// The collision test uses the shape's own radius, so after SetParameters changes the radius this
// must be called too; Place does both.
void KWItemPhysicsSphere::ResetShape() { m_Shape = KWCollisionShape::MakeSphere({0, 0, 0, 0}, m_Settings.Radius); }

void KWItemPhysicsSphere::SetPosition(const KWVector& position) { m_Position = m_ShownPosition = position; }

void KWItemPhysicsSphere::SetVelocity(const KWVector& perSecond) { m_Velocity = perSecond * (1.0f / 60.0f); }

// Null is ignored, so this call can replace a link but not remove one.
void KWItemPhysicsSphere::SetLink(KWItemAnimator* animator)
{
    if (animator) m_pLink = animator;
}

// One sample per 0.8 radius of travel keeps neighbouring test spheres overlapping: radius 0.5 and
// speed 1 give 2.5, cut to 2.
uint32_t KWItemPhysicsSphere::SweepSamples() const
{
    // Clamped as a float before the conversion: a huge speed or a zero radius would
    // otherwise overflow the count or sample for ever.
    const float n = Length3(m_Velocity) / (0.8f * m_Settings.Radius);
    // The negated test also catches NaN, which 0 / 0 gives for a resting ball of zero radius.
    if (!(n > 0.0f)) return 0;
    return uint32_t(n < kMaxSweepSamples ? n : kMaxSweepSamples);
}

void KWItemPhysicsSphere::Step()
{
    if (m_StepFlags & STEP_MOTION_FIRST) m_Position = m_Position + m_Motion + m_ExtraMotion;
    m_ShownPosition = m_Position;
    // An accumulator of 0.4 plus 0.8 for this frame runs one step and leaves 0.2; a short frame
    // may run none.
    m_TimeAccumulator += (m_StepFlags & STEP_TWO_STEPS) ? 2.0f : g_FrameRate.frameFactor * m_TimeRate;
    while (m_TimeAccumulator >= 1.0f) {
        m_TimeAccumulator -= 1.0f;
        OneStep();
    }
    // A step leaves m_ShownPosition where the ball was before its advance; a leftover of 0.25 then
    // moves it on by a quarter of the velocity less gravity.
    if (m_StepFlags & STEP_TWO_STEPS)
        m_ShownPosition = m_Position;
    else
        m_ShownPosition = m_ShownPosition + (m_Velocity - m_Gravity) * m_TimeAccumulator;
    if (!(m_StepFlags & STEP_NO_WRITE) && m_pOwner) {
        m_pOwner->SetPosition(m_ShownPosition);
        m_pOwner->SetRotation({m_Orientation.x, m_Orientation.y, m_Orientation.z, m_Orientation.w});
    }
    // Motion lasts one frame, so a carrier must set it again before the next Step.
    m_Motion = {0, 0, 0, 0};
}

void KWItemPhysicsSphere::GatherCandidates(KWCollisionList* list)
{
    GatherLinkedOrWorld(list, m_pLink);
}

void KWItemPhysicsSphere::OneStep()
{
    KWCollisionList list;
    list.Init();
    m_Shape.m_Slots[0] = {0, 0, 0, 0};
    list.m_pShapes = &m_Shape;
    list.m_ShapeCount = 1;
    list.m_Placement = Translation(m_Position);

    const uint32_t n = SweepSamples();
    if (m_ClearOfContact && n > 0) {
        // With n = 3 the samples lie at 0.75, 0.5, 0.25 and 0 of the velocity behind m_Position.
        // The query sphere spans the first to the last of them plus the ball's radius, so one
        // gather serves them all.
        const float f = 1.0f - 1.0f / float(n + 1);
        const KWVector back = m_Velocity * f;
        KWVector centre = ((m_Position - back) + m_Position) * 0.5f;
        centre.w = 0.0f;
        list.m_QueryCentre = centre;
        list.m_QueryRadius = 0.5f * Length3(back) + m_Shape.GetRadius();
        GatherCandidates(&list);
        if (list.m_Count > 0) {
            for (uint32_t i = 1; i <= n + 1; ++i) {
                list.m_Placement = Translation(m_Position - m_Velocity * (1.0f - float(i) / float(n + 1)));
                list.CollideMeshes();
                if (list.m_ContactCount > 0) break;
            }
        }
    } else {
        // A ball that was pressed to a surface last step, or moves less than 0.8 radius per step,
        // is tested only where it stands.
        list.ComputeBoundingSphere(list.m_Placement, 4);
        GatherCandidates(&list);
        list.CollideMeshes();
    }

    // Raised before Resolve, which only ever clears it.
    m_ClearOfContact = 1;
    Resolve(&list);
    m_Shape.m_Slots[0] = {0, 0, 0, 0};

    // Added before the reset below, so the 0.01 that Resolve puts into m_Gravity.y lasts for this
    // step only.
    if (m_Flags == 0) m_Velocity = m_Velocity + m_Gravity;
    m_Gravity = {0.0f, m_Settings.GravityScale * kGravityStep, 0.0f, 0.0f};
    // While a contact presses on the ball, drive reaches it through spin and friction instead.
    if (m_ClearOfContact) m_Velocity = m_Velocity + m_DriveForce;

    m_ShownPosition = m_Position;
    m_Velocity.w = 0.0f;
    m_Velocity = LimitSpeed(m_Velocity, m_Settings.MaxSpeed);
    m_Position = m_Position + m_Velocity;

    // m_SpinStep is not used up: it turns the spin further on every step until Drive or Place
    // replaces it.
    m_Spin = NormaliseQuat(m_SpinStep * m_Spin, 1e-7f);
    m_Orientation = NormaliseQuat(m_Spin * m_Orientation, 1e-7f);
}

void KWItemPhysicsSphere::Resolve(KWCollisionList* list)
{
    if (list->m_ContactCount == 0) {
        m_Grounded = 0;
        m_Position = m_Position + m_Motion;
        return;
    }
    m_Position = m_Position - m_Velocity;

    KWVector sum{0, 0, 0, 0};
    float deepestDepth = 0.0f;
    uint32_t deepest = 0;
    for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
        const KWContact& c = list->m_Contacts[i];
        // Skipped contacts add neither direction nor depth. If all are skipped the sum stays zero
        // and no bounce follows, yet contact 0 is still notified.
        if (c.m_ContactFlags & 0x08) continue;
        const KWVector d = NormaliseIfLonger4(c.m_ShapePoint - c.m_SurfacePoint, 1e-5f);
        // Weighting by depth lets the deepest contact dominate: a floor at 0.03 and a wall at 0.01
        // give a normal of about 0.95 up and 0.32 sideways.
        sum = sum + d * c.m_Depth;
        if (c.m_Depth > deepestDepth) {
            deepestDepth = c.m_Depth;
            deepest = i;
        }
    }
    NotifyContact(list->m_Contacts[deepest]);

    if (m_StepFlags & STEP_MOTION_PER_SECOND) m_Motion = m_Motion * (1.0f / 60.0f);
    if (m_SpinDampingPending) {
        // Raising w before normalising shrinks the rotation: a factor of 2 roughly halves a small
        // spin, and 20 or more stops it outright.
        m_Spin.w *= m_SpinDamping;
        if (m_SpinDamping >= 20.0f) m_Spin = KWQuat::Identity();
        m_Spin = NormaliseQuat(m_Spin, 1e-7f);
        m_SpinDampingPending = 0;
    }

    const float deepestAllowed = deepestDepth - Length3(m_Motion) * g_FrameRate.frameFactor;
    const KWVector vrel = m_Velocity - m_Motion;
    float upward = sum.y;
    // Only a ball moving into the surface, relative to the carrier's motion, is pushed; one
    // already leaving keeps its velocity.
    if (Dot3(vrel, sum) < 0.0f) {
        m_Grounded = 1;
        m_ClearOfContact = 0;
        KWVector n = NormaliseIfLonger4(sum, 1e-5f);
        // Slopes under about 5.7 degrees count as level.
        if (!(m_StepFlags & STEP_KEEP_NORMALS) && n.y > 0.995f) n = {0.0f, 1.0f, 0.0f, n.w};
        upward = n.y;

        const KWVector arm = n * -m_Settings.Radius;
        const KWVector rate{2.0f * m_Spin.x, 2.0f * m_Spin.y, 2.0f * m_Spin.z, 0.0f};
        // Velocity of the ball's surface at the contact point; it has no tangential part when the
        // ball rolls without slipping, so friction then does nothing.
        const KWVector surface = m_Velocity + Cross3(rate, arm);
        const KWVector sliding = surface - n * Dot3(surface, n);

        float approach = Dot3(vrel, n);
        if (vrel.y <= -0.1f && m_Settings.Bounce >= 1.01f) approach *= m_Settings.Bounce;
        // Bounce is 1 plus the raw value: an approach of -0.2 with 1.5 gives a push of 0.3 and
        // leaves at 0.1. Falls slower than 0.1 only have their approach cancelled, unless the
        // remaining depth asks for more.
        const float push = -approach > deepestAllowed ? -approach : deepestAllowed;
        m_Velocity = m_Velocity + n * push;
        ApplyRollingFriction(KWVector{0, 0, 0, 0} - sliding, arm, n);

        // Stored before ApplyLift, which reads it.
        m_GroundNormal = n;
        if (n.y > 0.3f) ApplyLift();
    }
    m_Gravity.y += upward > 0.0f ? -0.01f : 0.01f;
    m_Velocity = LimitSpeed(m_Velocity, m_Settings.MaxSpeed);
    // With this flag Step has already added the motion, so adding it here would count it twice.
    if (m_StepFlags & STEP_MOTION_FIRST) {
        m_Position = m_Position + m_Velocity;
    } else {
        m_Motion.y = 0.0f;
        m_Position = m_Position + m_Velocity + m_Motion;
    }
    m_ExtraMotion = m_Turn = {0, 0, 0, 0};
}

void KWItemPhysicsSphere::ApplyRollingFriction(const KWVector& sliding, const KWVector& arm, const KWVector& normal)
{
    const KWVector k = Cross3(arm, sliding) * m_Settings.SpinGrip;
    m_Spin = NormaliseQuat(KWQuat{k.x, k.y, k.z, 1.0f}, 1e-7f) * m_Spin;
    // Scaling by the normal's y gives full friction on level ground and none on a vertical wall.
    m_Velocity = m_Velocity + sliding * (m_Settings.Friction * std::fabs(normal.y));
    const KWVector m = NormaliseIfLonger4(arm, 1e-5f);
    // Takes out part of the spin about the contact normal, 15% at radius 1. OneStep normalises the
    // result.
    const float s = 0.15f * (m_Spin.x * m.x + m_Spin.y * m.y + m_Spin.z * m.z);
    m_Spin.x -= arm.x * s;
    m_Spin.y -= arm.y * s;
    m_Spin.z -= arm.z * s;
}

void KWItemPhysicsSphere::Drive(const KWVector& direction, float spinDamping)
{
    if (spinDamping > 0.0f) {
        m_SpinDamping = spinDamping;
        m_SpinDampingPending = 1;
    }
    const KWSphereSettings& s = m_Settings;
    const float along = Dot4(m_Velocity, direction);
    // Past the limit the speed is not cut; a drag proportional to the excess is taken off the
    // push.
    if (along >= s.DriveSpeedLimit)
        m_DriveForce = direction * s.DriveAccel - m_Velocity * ((along - s.DriveSpeedLimit) * s.DriveAccel);
    else
        m_DriveForce = direction * s.DriveAccel;

    const KWVector axisAngle = m_Spin.ToAxisAngle();
    const KWVector axis{axisAngle.x, axisAngle.y, axisAngle.z, 0.0f};
    // With the ground normal up and the direction along +z this gives the +x axis, about which the
    // ball rolls towards +z.
    KWVector t = Cross3(m_GroundNormal, direction) * s.DriveSpin;
    t.w = 0.0f;
    const float along2 = Dot3(t, axis);
    // At the spin limit only the part that would speed up the current spin is dropped, so steering
    // and braking still work.
    if ((axisAngle.w > s.SpinLimit || axisAngle.w < -s.SpinLimit) && along2 > 0.0f) t = t - axis * along2;
    m_SpinStep = NormaliseQuat(KWQuat::FromRotation(t, KW_EULER_ZXY), 1e-7f);
}

void KWItemPhysicsSphere::SetLift(float amount, bool force, bool applyNow)
{
    // A waiting lift is kept unless forced, so repeated requests do not replace it.
    if (m_PendingLift > 0.01f && !force) return;
    m_PendingLift = amount;
    if (applyNow) ApplyLift();
}

void KWItemPhysicsSphere::ApplyLift()
{
    if (!(m_PendingLift > 0.01f)) return;
    float lift = m_PendingLift;
    // With a ceiling of 0.5, a lift of 0.4 at upward speed 0.2 is 0.1 over and is cut to 0.3.
    const float over = lift + m_Velocity.y - m_LiftCeiling;
    if (over > 0.0f) {
        lift -= over;
        if (lift < 0.0f) lift = 0.0f;
    }
    if (m_GroundNormal.y > 0.3f) m_Velocity.y += lift;
    // The upward speed ends no higher than the lift, and the request is spent even when the ground
    // is too steep for it.
    if (lift < m_Velocity.y) m_Velocity.y = lift;
    m_PendingLift = 0.0f;
}

bool KWItemPhysicsSphere::FillContact(XItemContactRecord* record)
{
    XItemContactSide& side = record->This();
    side.m_pItem = m_pOwner;
    side.m_pShape = &m_Shape;
    side.m_pWorldMatrix = m_pOwner ? &m_pOwner->m_WorldMatrix : nullptr;
    side.m_Position = m_Position;
    side.m_Radius = m_Settings.Radius;
    side.m_Weight = 1000.0f;
    side.m_ContactTag = m_ContactTag;
    side.m_Filled = 1;
    return true;
}

void KWItemPhysicsSphere::CollideWithSphere(XItemContactRecord* record)
{
    KWItem* otherItem = record->Other().m_pItem;
    KWItemPhysics* otherPhysics = otherItem ? otherItem->m_pPhysics : nullptr;
    if (!IsKindOf(otherPhysics, &s_Class)) return;
    auto* other = static_cast<KWItemPhysicsSphere*>(otherPhysics);
    const KWVector n = record->m_Normal;
    const float rel = Dot3(m_Velocity - other->m_Velocity, n);
    if (rel <= 0.0f) {
        // Two balls of mass 1 and Bounce 1.5 closing at 0.2 get an impulse of 0.15 each and part
        // at 0.1.
        const float j = ((m_Settings.Bounce + other->m_Settings.Bounce) * 0.5f) * rel;
        const float m = 1.0f / (1.0f / m_Settings.Mass + 1.0f / other->m_Settings.Mass);
        const KWVector impulse = n * (j * m);
        m_Velocity = m_Velocity - impulse * (1.0f / m_Settings.Mass);
        // SetVelocity expects units per second, hence the 60.
        other->SetVelocity((other->m_Velocity + impulse * (1.0f / other->m_Settings.Mass)) * 60.0f);
        m_Position = m_Position + n * (0.5f * record->m_Depth);
        other->SetPosition(other->m_Position - n * (0.5f * record->m_Depth));
    }
    record->This().m_Flags &= 0x02;
}
