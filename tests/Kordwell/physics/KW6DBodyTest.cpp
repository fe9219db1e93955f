#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Kordwell/physics/KW6DBodyGroup.h"
#include "Kordwell/physics/KW6DContacts.h"
#include "Kordwell/physics/KW6DImpactLevels.h"
#include "Kordwell/physics/KW6DRigid.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWFrameBlendTarget.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/PlaneContactAnimator.h"
#include "tests/support/engine/ShapeSetBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

void ExpectNear(const KWVector& a, const KWVector& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Remembers the contacts an item's contact resolution passes on.
class HeardPhysics : public KWItemPhysicsExt {
public:
    void OnContact(KWItemPhysics*, const KWContact& contact) override
    {
        ++m_Heard;
        m_Last = contact;
    }
    int m_Heard = 0;
    KWContact m_Last{};
};

class BodyTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        m_Env = new TestItemEnv;
    }
    void TearDown() override
    {
        KWItemEnv::Shutdown();
        delete m_Env->m_p6DWorld;
        m_Env->m_p6DWorld = nullptr;
        delete m_Env;
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    KW6DWorld* MakeWorld()
    {
        m_Env->m_p6DWorld = new KW6DWorld;
        return m_Env->m_p6DWorld;
    }
    KWItemEnv* m_Env = nullptr;
};

}  // namespace

TEST_F(BodyTest, DefaultsAndClassChain)
{
    KW6DWorld* world = MakeWorld();
    struct Case {
        const KWClassRecord* record;
        uint8_t active;
    } cases[] = {{&KW6DObject::s_Class, 0},
                 {&KW6DParticleBase::s_Class, 1},
                 {&KW6DRigidBody::s_Class, 1},
                 {&KW6DRigid::s_Class, 1},
                 {&KW6DBodyGroup::s_Class, 0}};
    for (const Case& c : cases) {
        auto* o = static_cast<KW6DObject*>(c.record->Create());
        ASSERT_NE(o, nullptr) << c.record->m_Name;
        EXPECT_EQ(o->GetClass(), c.record);
        EXPECT_TRUE(o->GetClass()->IsKindOf(&KWItemPhysicsExt::s_Class));
        EXPECT_EQ(o->m_pWorld, world) << c.record->m_Name;
        EXPECT_EQ(o->m_Active, c.active) << c.record->m_Name;
        EXPECT_EQ(o->m_ContactImpulse, 10.0f);
        EXPECT_EQ(o->m_Level, 3);
        EXPECT_EQ(o->m_WriteBackEnabled, 1);
        EXPECT_EQ(o->m_Flags6D, 0u);
        EXPECT_EQ(o->GetShapeSet(), nullptr);
        EXPECT_EQ(o->IsInactive(), c.record != &KW6DObject::s_Class && c.record != &KW6DBodyGroup::s_Class && !c.active);
        delete o;
    }
    KW6DRigidBody body;
    EXPECT_EQ(body.m_LinearDamping, 0.9999f);
    EXPECT_EQ(body.m_AngularDamping, 0.999f);
    EXPECT_EQ(body.m_Friction, 0.5f);
    EXPECT_EQ(body.m_Orientation.w, 1.0f);
    EXPECT_EQ(body.m_InvInertia.w, 1.0f);
    EXPECT_EQ(body.GetShapeCount(), 0u);
    KW6DRigid rigid;
    KWCollisionShape shape;
    EXPECT_FALSE(rigid.GetBoundingShape(&shape));  // no shape set
}

TEST_F(BodyTest, MassAndInertia)
{
    KW6DRigidBody body;
    body.m_InvInertia = {2, 4, 8, 1};
    body.SetMass(2.0f);
    EXPECT_EQ(body.m_InvMass, 0.5f);
    ExpectNear(body.m_InvInertia, {1, 2, 4, 0});
    EXPECT_EQ(body.m_InvInertia.w, 1.0f);
    body.SetMass(0.0f);
    EXPECT_EQ(body.m_InvMass, 1e-30f);
    body.SetMass(-3.0f);
    EXPECT_EQ(body.m_InvMass, 1e-30f);
}

TEST_F(BodyTest, FreeFallFollowsHalfGTSquared)
{
    KW6DParticleBase body;
    body.m_LinearDamping = 1.0f;
    body.m_Position = {0, 100, 0, 0};
    body.ResetForces();
    EXPECT_FLOAT_EQ(body.m_Force.y, -9.81f);
    for (int i = 0; i < 120; ++i) body.Integrate(1.0f / 60.0f);
    EXPECT_NEAR(body.m_Position.y, 100.0f - 0.5f * 9.81f * 4.0f, 1e-3f);
    EXPECT_NEAR(body.m_Velocity.y, -9.81f * 2.0f, 1e-3f);
    EXPECT_NEAR(body.m_PrevPosition.y, body.m_Position.y - (body.m_Velocity.y * (1.0f / 60.0f) + 0.5f * 9.81f / 3600.0f), 1e-3f);
}

// An impulse may change the velocity by at most 80 per unit mass in one integration; the
// rest stays for the next after the forces are reset.
TEST_F(BodyTest, ImpulseIsLimitedPerIntegration)
{
    KW6DParticleBase body;
    body.SetMass(2.0f);
    body.m_LinearDamping = 1.0f;
    body.m_GravityScale = 0.0f;
    body.ResetForces();
    body.AddImpulse({0, 400, 0, 0});  // 200 per unit mass
    body.Integrate(0.01f);
    EXPECT_FLOAT_EQ(body.m_Velocity.y, 80.0f);
    body.ResetForces();
    EXPECT_FLOAT_EQ(body.m_Impulse.y, 400.0f * (1.0f - 80.0f / 200.0f));
    body.ResetForces();  // 120 per unit mass: still above the limit
    EXPECT_FLOAT_EQ(body.m_Impulse.y, 240.0f * (1.0f - 80.0f / 120.0f));
    body.ResetForces();
    EXPECT_EQ(body.m_Impulse.y, 0.0f);
}

TEST_F(BodyTest, ConstantSpinKeepsTheQuaternionUnit)
{
    KW6DRigidBody body;
    body.m_GravityScale = 0.0f;
    body.m_AngularDamping = 1.0f;
    body.m_AngularVelocity = {0.3f, 5.0f, -1.0f, 0};
    body.ResetForces();
    for (int i = 0; i < 600; ++i) body.Integrate(1.0f / 60.0f);
    const KWQuat& q = body.m_Orientation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
    EXPECT_NE(q.w, 1.0f);
    EXPECT_EQ(body.m_PrevOrientation.w != q.w || body.m_PrevOrientation.y != q.y, true);
}

// One rigid integration by hand, dt 0.1, from a body turned a quarter about x, spinning
// at 2 about its own z with the torque 4 and the angular impulse 1 about z (inverse
// inertia 2 about z, damping 0.5):
//   q' = q x (0, 0, 0.05 x 2 + 0.0025 x 2 x 4, 1 - 0.0025 x 2 x 4) = q x (0, 0, 0.12, 0.98),
//   then normalised; angular velocity 0.5 x 2 + 0.1 x 2 x 4 + 2 x 1 = 3.8.
TEST_F(BodyTest, RigidIntegrationTurnsAboutTheBodyAxes)
{
    KW6DRigidBody body;
    body.m_GravityScale = 0.0f;
    body.m_AngularDamping = 0.5f;
    body.m_InvInertia = {1, 1, 2, 1};
    const KWQuat start = KWQuat::FromAxisAngle({1, 0, 0, 1.5707964f});
    body.m_Orientation = start;
    body.m_Position = {1, 2, 3, 0};
    body.m_Velocity = {10, 0, 0, 0};
    body.ResetForces();
    body.m_AngularVelocity = {0, 0, 2, 0};
    body.m_Torque = {0, 0, 4, 0};
    body.m_AngularImpulse = {0, 0, 1, 0};
    body.Integrate(0.1f);

    ExpectNear(body.m_AngularVelocity, {0, 0, 3.8f, 0});
    const float angle = 2.0f * std::atan2(0.12f, 0.98f);
    // The body's x axis turns about the body's z, which the start pose lays along world -y.
    ExpectNear(body.m_Orientation.RotateVector({1, 0, 0, 0}), {std::cos(angle), 0, std::sin(angle), 0});
    const KWQuat& q = body.m_Orientation;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);
    // The previous pose is the one the step started from; the position moves as a point mass.
    EXPECT_EQ(body.m_PrevOrientation.x, start.x);
    EXPECT_EQ(body.m_PrevOrientation.w, start.w);
    ExpectNear(body.m_PrevPosition, {1, 2, 3, 0});
    ExpectNear(body.m_Position, {2, 2, 3, 0});

    // Resetting the forces clears the torque and the angular impulse with the linear ones.
    body.m_Impulse = {0, 1, 0, 0};
    body.ResetForces();
    ExpectNear(body.m_Torque, {0, 0, 0, 0}, 0.0f);
    ExpectNear(body.m_AngularImpulse, {0, 0, 0, 0}, 0.0f);
    // All four components: the fourth enters the next step's angular velocity and |w|^2.
    EXPECT_EQ(body.m_Torque.w, 0.0f);
    EXPECT_EQ(body.m_AngularImpulse.w, 0.0f);
    EXPECT_EQ(body.m_Impulse.y, 0.0f);
}

TEST_F(BodyTest, WorldShapesFollowThePose)
{
    KW6DRigidBody body;
    body.m_Position = {5, 0, 0, 0};
    body.m_Orientation = KWQuat::FromAxisAngle({0, 1, 0, 1.5707964f});
    BuildShapeSet(&body, {KWCollisionShape::MakeSphere({1, 0, 0, 0}, 0.5f)});
    KWCollisionShape world;
    body.GetWorldShape(0, &world);
    ExpectNear(world.m_Slots[0], {5.0f, 0.0f, -1.0f, 0.0f});  // x turned to -z about y
    EXPECT_EQ(body.GetShapeCount(), 1u);
    KW6DParticleBase point;
    point.m_Position = {5, 0, 0, 0};
    BuildShapeSet(&point, {KWCollisionShape::MakeSphere({1, 0, 0, 0}, 0.5f)});
    point.GetWorldShape(0, &world);
    ExpectNear(world.m_Slots[0], {6, 0, 0, 0});
    KWVector c;
    point.GetBoundsCentre(&c);
    ExpectNear(c, {6, 0, 0, 0});
    EXPECT_FLOAT_EQ(point.GetBoundsRadius(), 0.5f);
}

TEST_F(BodyTest, PointMassContactResponse)
{
    KW6DParticleBase body;
    BuildShapeSet(&body, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 1.0f),
                          KWCollisionShape::MakeOrientedBox({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0})});
    body.m_Position = {0, 0.8f, 0, 0};
    body.m_Velocity = {1, -2, 0, 0};
    body.m_Restitution = 0.5f;
    KW6DResponseContact contact;
    contact.m_Point = {0, 0, 0, 0};
    contact.m_Normal = {0, 1, 0, 0};

    // Shapes beyond the set, and boxes, are not answered.
    for (uint32_t shape : {1u, 2u, 7u}) {
        contact.m_ShapeNumber = shape;
        body.ContactResponse(contact);
        EXPECT_EQ(body.m_Position.y, 0.8f);
    }
    contact.m_ShapeNumber = 0;
    body.ContactResponse(contact);
    EXPECT_FLOAT_EQ(body.m_Position.y, 1.0f);  // pushed out by the penetration 0.2
    EXPECT_FLOAT_EQ(body.m_ImpactSpeed, 2.0f);
    EXPECT_FLOAT_EQ(body.m_Velocity.x, 0.5f);   // half the tangential part removed
    EXPECT_FLOAT_EQ(body.m_Velocity.y, 1.0f);   // reflected by the restitution
    // Now clear of the surface: nothing more.
    body.ContactResponse(contact);
    EXPECT_FLOAT_EQ(body.m_Position.y, 1.0f);
    // Weight scales the penetration.
    body.m_Position.y = 0.5f;
    body.m_Velocity = {0, 0, 0, 0};
    contact.m_Weight = 0.5f;
    body.ContactResponse(contact);
    EXPECT_FLOAT_EQ(body.m_Position.y, 0.75f);
}

// A rod (capsule along x, radius 0.1) hit at its end from below: the linear and angular
// shares of the correction and of the impulse, computed by hand.
TEST_F(BodyTest, RigidResponseOffCentreOnARod)
{
    KW6DRigidBody rod;
    BuildShapeSet(&rod, {KWCollisionShape::MakeCapsule({-2, 0, 0, 0}, {4, 0, 0, 0}, 0.1f)});
    rod.m_Friction = 0.0f;
    rod.m_Velocity = {0, -1, 0, 0};
    KW6DImpactLevels* levels = new KW6DImpactLevels;
    KWFrameBlendTarget target;
    levels->m_LevelCount = 1;
    levels->m_pLevels = static_cast<KW6DImpactLevel*>(MemAlloc(sizeof(KW6DImpactLevel)));
    *levels->m_pLevels = {&target, nullptr, 4.0f, 0.0f, 0.5f, 3.0f};
    levels->m_ShapeCount = 1;
    levels->m_pShapeLevel = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t)));
    levels->m_pShapeLevel[0] = 0;
    rod.m_pShapeSet->m_pImpacts = levels;

    KW6DResponseContact contact;
    contact.m_BodyPoint = {2, -0.1f, 0, 0};
    contact.m_Point = {2, -0.05f, 0, 0};  // 0.05 deep
    contact.m_Normal = {0, 1, 0, 0};
    rod.ContactResponse(contact);
    // r x n = (0, 0, 2); ((r x n) x r) . n = 4: k = 5.
    EXPECT_NEAR(rod.m_Position.y, 0.05f / 5.0f, 1e-6f);
    const KWVector turned = rod.m_Orientation.ToAxisAngle();
    EXPECT_NEAR(turned.z * turned.w, 0.02f, 1e-5f);  // theta = (0, 0, 2) x 0.05 / 5
    // J = (0, 1, 0) / 5; the angular part is halved: 0.5 x (r x J in body axes).
    EXPECT_NEAR(rod.m_Velocity.y, -0.8f, 1e-5f);
    const float jx = 0.2f * std::sin(0.02f), jy = 0.2f * std::cos(0.02f);
    EXPECT_NEAR(rod.m_AngularVelocity.z, 0.5f * (2.0f * jy + 0.1f * jx), 1e-5f);
    EXPECT_NEAR(rod.m_ImpactSpeed, 1.0f, 1e-6f);
    // The impact raised its level: (1 - 0.5) x 3 = 1.5: frames 1 and 2, half blended.
    EXPECT_EQ(target.m_FirstFrame, 1);
    EXPECT_EQ(target.m_SecondFrame, 2);
    EXPECT_EQ(target.m_Blend, 128);
    EXPECT_EQ(target.m_Flags & KWFrameBlendTarget::kChanged, KWFrameBlendTarget::kChanged);

    // An inactive body, a contact behind the body point, a shape beyond the set: nothing.
    const KWVector before = rod.m_Position;
    contact.m_Point = {2, -0.2f, 0, 0};
    rod.ContactResponse(contact);
    contact.m_Point = {2, 0.2f, 0, 0};  // deep enough to move the rod if it were answered
    contact.m_ShapeNumber = 1;
    rod.ContactResponse(contact);
    contact.m_ShapeNumber = 0;
    rod.SetActive(false);
    rod.ContactResponse(contact);
    ExpectNear(rod.m_Position, before, 0.0f);

    // A contact exactly at the body point (depth 0) still stops the approach.
    KW6DRigidBody touching;
    BuildShapeSet(&touching, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.1f)});
    touching.m_Friction = 0.0f;
    touching.m_Restitution = 0.0f;
    touching.m_Velocity = {0, -1, 0, 0};
    contact.m_BodyPoint = {0, -0.1f, 0, 0};
    contact.m_Point = {0, -0.1f, 0, 0};
    touching.ContactResponse(contact);
    EXPECT_EQ(touching.m_Position.y, 0.0f);
    EXPECT_NEAR(touching.m_Velocity.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(touching.m_ImpactSpeed, 1.0f);
    // Leaving the surface, however slowly: no impulse, no impact.
    touching.m_Velocity = {0, 0.5f, 0, 0};
    touching.ContactResponse(contact);
    EXPECT_EQ(touching.m_Velocity.y, 0.5f);
    EXPECT_FLOAT_EQ(touching.m_ImpactSpeed, 1.0f);
    // Impact damping takes speed x damping of the rebound away.
    touching.m_Restitution = 1.0f;
    touching.m_ImpactDamping = 0.25f;
    touching.m_Velocity = {0, -1, 0, 0};
    touching.ContactResponse(contact);
    EXPECT_NEAR(touching.m_Velocity.y, 0.75f, 1e-6f);
    EXPECT_FLOAT_EQ(touching.m_ImpactSpeed, 2.0f);
}

// A body that takes contacts without rotation measures the named shape against the
// line through the contact point along the normal, moves out by that depth (k is the
// inverse mass alone), never turns, and takes the whole angular share of the impulse.
TEST_F(BodyTest, RigidResponseWithoutRotationMeasuresTheShape)
{
    struct Case {
        const char* name;
        KWCollisionShape shape;
        float y;       // the body's height; the contact is at (0.3, 0, 0) with normal +y
        float movedTo;  // NAN: no response
    } cases[] = {
        {"sphere above the point", KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f), 0.3f, 0.5f},
        {"sphere centre below the point", KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f), -0.1f, 0.5f},
        {"sphere clear of the point", KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f), 0.7f, NAN},
        {"sphere just touching the point", KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f), 0.5f, 0.5f},
        {"capsule across the line", KWCollisionShape::MakeCapsule({-1, 0, 0, 0}, {2, 0, 0, 0}, 0.25f), 0.1f, 0.25f},
        {"capsule deeper than 20", KWCollisionShape::MakeCapsule({0.3f, 0, 0, 0}, {0, 50, 0, 0}, 0.25f), -30.0f, NAN},
        {"box", KWCollisionShape::MakeOrientedBox({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}), 0.6f, 1.0f},
        {"box just touching", KWCollisionShape::MakeOrientedBox({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}), 1.0f,
         1.0f},
        {"box 30 deep: no limit",
         KWCollisionShape::MakeOrientedBox({0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 30, 1, 0}), 0.0f, 30.0f},
        {"rounded rectangle", KWCollisionShape::MakeRoundedRectangle({-1, 0, -1, 0}, {2, 0, 0, 0}, {0, 0, 2, 0}, 0.5f),
         0.2f, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KW6DRigidBody body;
        body.m_Flags6D |= KW6DObject::FLAG6D_NO_ROTATION;
        BuildShapeSet(&body, {c.shape});
        body.SetMass(2.0f);
        body.m_InvInertia = {1, 1, 1, 1};
        body.m_Friction = 0.0f;
        body.m_Restitution = 0.5f;
        body.m_Position = {0, c.y, 0, 0};
        body.m_Velocity = {0, -1, 0, 0};
        KW6DResponseContact contact;
        contact.m_Point = {0.3f, 0, 0, 0};
        contact.m_Normal = {0, 1, 0, 0};
        body.ContactResponse(contact);
        const bool responds = !std::isnan(c.movedTo);
        EXPECT_NEAR(body.m_Position.y, responds ? c.movedTo : c.y, 1e-5f);
        // Reflected by the restitution: J = 1.5 x mass = 3 up, at the arm (0.3, ., 0).
        EXPECT_NEAR(body.m_Velocity.y, responds ? 0.5f : -1.0f, 1e-5f);
        EXPECT_NEAR(body.m_AngularVelocity.z, responds ? 0.9f : 0.0f, 1e-5f);
        EXPECT_EQ(body.m_Orientation.w, 1.0f);
    }

    // At rest but spinning about z at -2: the contact point (arm r = (0.3, -0.3, 0)) moves
    // at w x r = (-0.6, -0.6, 0), into the surface. Without friction the tangential part
    // stays and the normal part is reflected by half: J = (0, 0.9, 0) / InvMass 0.5.
    KW6DRigidBody spinning;
    spinning.m_Flags6D |= KW6DObject::FLAG6D_NO_ROTATION;
    BuildShapeSet(&spinning, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f)});
    spinning.SetMass(2.0f);
    spinning.m_InvInertia = {1, 1, 1, 1};
    spinning.m_Friction = 0.0f;
    spinning.m_Restitution = 0.5f;
    spinning.m_Position = {0, 0.3f, 0, 0};
    spinning.m_AngularVelocity = {0, 0, -2, 0};
    KW6DResponseContact contact;
    contact.m_Point = {0.3f, 0, 0, 0};
    contact.m_Normal = {0, 1, 0, 0};
    spinning.ContactResponse(contact);
    ExpectNear(spinning.m_Velocity, {0, 0.9f, 0, 0});
    EXPECT_NEAR(spinning.m_AngularVelocity.z, -2.0f + 0.3f * 1.8f, 1e-5f);  // + r x J
    EXPECT_NEAR(spinning.m_ImpactSpeed, 0.6f, 1e-6f);
}

// Angular impact damping takes speed x damping of the spin away (all of it from 1 up),
// for any damping above 1e-7.
TEST_F(BodyTest, AngularImpactDampingAboveItsThresholdStopsTheSpin)
{
    const struct {
        float damping;
        bool stopped;
    } cases[] = {{0.0f, false}, {1e-7f, false}, {1.5e-7f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damping);
        KW6DRigidBody rod;
        BuildShapeSet(&rod, {KWCollisionShape::MakeCapsule({-2, 0, 0, 0}, {4, 0, 0, 0}, 0.1f)});
        rod.m_Friction = 0.0f;
        rod.m_Velocity = {0, -1e7f, 0, 0};  // speed x 1.5e-7 is above 1
        rod.m_AngularImpactDamping = c.damping;
        KW6DResponseContact contact;
        contact.m_BodyPoint = {2, -0.1f, 0, 0};
        contact.m_Point = {2, -0.05f, 0, 0};
        contact.m_Normal = {0, 1, 0, 0};
        rod.ContactResponse(contact);
        // Undamped, the end hit from below spins the rod about z as in the rod test above,
        // scaled by the speed.
        const float jx = 0.2f * std::sin(0.02f), jy = 0.2f * std::cos(0.02f);
        const float spin = c.stopped ? 0.0f : 1e7f * 0.5f * (2.0f * jy + 0.1f * jx);
        EXPECT_NEAR(rod.m_AngularVelocity.z, spin, 1.0f);
        EXPECT_NEAR(rod.m_Velocity.y, -1e7f + 2e6f, 10.0f);  // the linear part is not damped
    }
}

TEST_F(BodyTest, ImpactLevelsRiseOnlyAboveTheirThresholdAndUpToTheirMaximum)
{
    KW6DImpactLevels levels;
    KW6DImpactLevel level[2] = {{nullptr, nullptr, 3, 0, 1, 1}, {nullptr, nullptr, 3, 0, 1, 1}};
    KWFrameBlendTarget b;
    level[1].m_pTargetB = &b;
    uint32_t shapeLevel[3] = {0, 1, 7};
    levels.m_LevelCount = 2;
    levels.m_pLevels = level;
    levels.m_ShapeCount = 3;
    levels.m_pShapeLevel = shapeLevel;
    levels.Raise(0, 5.0f);  // no target
    EXPECT_EQ(level[0].m_CurrentLevel, 0.0f);
    levels.Raise(2, 5.0f);  // level index beyond the levels
    levels.Raise(3, 5.0f);  // shape beyond the table
    levels.Raise(1, 1.0f);  // not above the threshold
    EXPECT_EQ(b.m_Flags, 0);
    levels.Raise(1, 2.25f);
    EXPECT_FLOAT_EQ(level[1].m_CurrentLevel, 1.25f);
    EXPECT_EQ(b.m_FirstFrame, 1);
    EXPECT_EQ(b.m_Blend, 64);
    levels.Raise(1, 10.0f);
    EXPECT_EQ(level[1].m_CurrentLevel, 3.0f);
    EXPECT_EQ(b.m_SecondFrame, 4);
    levels.m_pLevels = nullptr;  // stack arrays: not the levels' to free
    levels.m_pShapeLevel = nullptr;
}

TEST_F(BodyTest, ActivityAndTheRestRing)
{
    KW6DRigid body;
    body.SetActive(false);
    EXPECT_TRUE(body.IsInactive());
    EXPECT_EQ(body.m_Flags & KWItemPhysics::FLAG_SUSPENDED, KWItemPhysics::FLAG_SUSPENDED);
    body.AddImpulse({0, 1, 0, 0});  // an impulse wakes it
    EXPECT_FALSE(body.IsInactive());
    EXPECT_EQ(body.m_Flags & KWItemPhysics::FLAG_SUSPENDED, 0);

    // Without a ring it never rests and writes nothing.
    body.m_GravityScale = 0.0f;
    body.ResetForces();
    for (int i = 0; i < 100; ++i) body.Integrate(0.1f);
    EXPECT_EQ(body.m_Active, 1);

    // With a ring: still, it rests once every sample is below the threshold; waking
    // puts 100 after the index, so it survives the next test.
    body.m_pRing = static_cast<float*>(MemAlloc(3 * sizeof(float)));
    body.m_RingSize = 3;
    body.m_pRing[0] = body.m_pRing[1] = body.m_pRing[2] = 0.0f;
    body.m_RestInterval = 0.5f;
    body.m_RestThreshold = 0.3f;
    body.m_Velocity = {0, 0, 0, 0};
    body.m_AngularVelocity = {0, 0, 0, 0};
    body.SetActive(true);
    EXPECT_EQ(body.m_pRing[1], 100.0f);
    body.Integrate(0.1f);  // countdown below 0: sample 0, slot 1 still 100
    EXPECT_EQ(body.m_Active, 1);
    body.Integrate(0.6f);  // slot 1 sampled: everything still
    EXPECT_EQ(body.m_Active, 0);
    EXPECT_EQ(body.MaxRecentMotion(), 0.0f);
}

TEST_F(BodyTest, OtherItemsContactsPushAReactingBody)
{
    KW6DRigidBody body;
    KWContact contact{};
    contact.m_ShapePoint = {3, 1, 0, 0};
    contact.m_SurfacePoint = {3, 0.5f, 0, 0};
    contact.m_Depth = 0.5f;
    body.OnContact(nullptr, contact);  // not reacting
    EXPECT_EQ(body.m_Impulse.y, 0.0f);
    body.m_Flags6D = KW6DObject::FLAG6D_REACT;
    body.SetActive(false);
    body.OnContact(nullptr, contact);
    EXPECT_EQ(body.m_Active, 1);
    // J = (0, -5, 0) at (3, 0.5, 0): torque (0, 0, -15), linear |J| - |torque| < 0: none.
    EXPECT_FLOAT_EQ(body.m_AngularImpulse.z, -15.0f);
    EXPECT_EQ(body.m_Impulse.y, 0.0f);
    contact.m_SurfacePoint = {0, 0.5f, 0, 0};
    contact.m_ShapePoint = {0, 1, 0, 0};
    body.OnContact(nullptr, contact);  // through the centre: all linear
    EXPECT_FLOAT_EQ(body.m_Impulse.y, -5.0f);
}

TEST_F(BodyTest, WriteBackThroughAVisualItem)
{
    auto* owner = static_cast<KWItem*>(KWItem::Create());
    owner->m_RotationOrder = KW_EULER_QUAT;
    const KWQuat ownerRotation = KWQuat::FromAxisAngle({0, 1, 0, 1.5707964f});
    owner->SetPosition({10, 0, 0, 0});
    owner->SetRotation({ownerRotation.x, ownerRotation.y, ownerRotation.z, ownerRotation.w});
    auto* body = new KW6DRigidBody;
    owner->SetPhysics(body);
    body->m_Position = {10, 0, -2, 0};
    body->m_Orientation = ownerRotation * KWQuat::FromAxisAngle({1, 0, 0, 0.5f});

    auto* visual = new KWPlacementItem;
    visual->m_RotationOrder = KW_EULER_QUAT;
    owner->AddChild(visual);
    body->m_pVisualItem = visual;
    visual->m_WorldValid = 1;
    body->WriteBack();
    // (0, 0, -2) from the owner, turned back by its rotation about y: (2, 0, 0).
    ExpectNear(visual->m_Position, {2, 0, 0, 0});
    EXPECT_EQ(visual->m_WorldValid, 0);
    const KWQuat relative = KWQuat::FromAxisAngle({1, 0, 0, 0.5f});
    ExpectNear(visual->m_Rotation, {relative.x, relative.y, relative.z, 0});
    EXPECT_NEAR(visual->m_Rotation.w, relative.w, 1e-5f);

    // An Euler-order visual item takes Euler angles.
    visual->m_RotationOrder = KW_EULER_XYZ;
    body->WriteBack();
    EXPECT_NEAR(visual->m_Rotation.x, 0.5f, 1e-4f);

    // Without a visual item the owner takes the pose.
    body->m_pVisualItem = nullptr;
    body->WriteBack();
    ExpectNear(owner->m_Position, body->m_Position);
    EXPECT_NEAR(owner->m_Rotation.w, body->m_Orientation.w, 1e-6f);
    delete owner;  // deletes the visual item and the body
}

// A shape set on the floor: one type-2 constraint per retained shape, the deepest shape's
// first contact reported to the floor's item.
TEST_F(BodyTest, ShapeSetContactsBecomeWorldConstraints)
{
    KW6DWorld* world = MakeWorld();
    auto* floor = static_cast<KWItem*>(KWItem::Create());
    auto* heard = new HeardPhysics;
    floor->SetPhysics(heard);
    auto* animator = new PlaneContactAnimator;
    floor->AddAnimator(animator);
    m_Env->AddItem(floor, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
    animator->AddPlane({0, 1, 0, 0}, 0.0f);

    KW6DRigidBody body;
    body.m_Level = 2;
    body.m_Position = {0, 0.4f, 0, 0};
    KW6DShapeSet* set = BuildShapeSet(&body, {KWCollisionShape::MakeSphere({-1, 0, 0, 0}, 0.5f),
                                              KWCollisionShape::MakeSphere({1, 0, 0, 0}, 0.5f),
                                              KWCollisionShape::MakeSphere({3, 5, 0, 0}, 0.5f)});
    EXPECT_FLOAT_EQ(set->m_MinShapeSize, 1.0f);

    // The contacts the floor's animator gives the placed shapes (the right sphere deeper).
    KWCollisionList list;
    list.Init();
    list.m_pShapes = set->m_pShapes;
    list.m_ShapeCount = set->m_ShapeCount;
    list.m_Placement = body.GetBodyMatrix();
    list.m_Placement.m[3][1] = 0.4f;
    animator->Collide(nullptr, &list, nullptr);
    ASSERT_EQ(list.m_ContactCount, 2u);
    list.m_Contacts[1].m_Depth = 0.15f;
    list.m_Contacts[1].m_SurfacePoint.y = 0.05f;
    set->ProcessContacts(&list);

    ASSERT_EQ(world->m_Contacts.GetCount(), 2);
    const KW6DConstraint& first = world->m_Contacts[0];
    EXPECT_EQ(first.m_Type, KW6DConstraint::kWorldContact);
    EXPECT_EQ(first.m_Level, 2u);
    EXPECT_EQ(first.GetBodyA(), &body);
    EXPECT_FLOAT_EQ(first.m_Contact.m_Depth, 0.15f);      // the deepest shape first
    ExpectNear(first.m_Contact.m_Normal, {0, 1, 0, 0});
    ExpectNear(first.m_Contact.m_Point, {1, 0.05f, 0, 0}); // on the surface under the sphere
    ExpectNear(first.m_Contact.m_BodyPoint, {1, -0.35f, 0, 0});
    EXPECT_FLOAT_EQ(world->m_Contacts[1].m_Contact.m_Depth, 0.1f);
    EXPECT_EQ(heard->m_Heard, 1);
    EXPECT_EQ(heard->m_Last.m_ShapeIndex, 1);
    EXPECT_FLOAT_EQ(set->m_pShapeDepths[2], -FLT_MAX);
    // A collision without contacts adds nothing and leaves the last one's depths.
    list.m_ContactCount = 0;
    set->ProcessContacts(&list);
    EXPECT_EQ(world->m_Contacts.GetCount(), 2);
    EXPECT_FLOAT_EQ(set->m_pShapeDepths[0], 0.1f);
    EXPECT_FLOAT_EQ(set->m_pShapeDepths[1], 0.15f);
    // Only the list's own contacts count: the deeper one left behind the count is not read.
    list.m_ContactCount = 1;
    set->ProcessContacts(&list);
    ASSERT_EQ(world->m_Contacts.GetCount(), 3);
    EXPECT_FLOAT_EQ(world->m_Contacts[2].m_Contact.m_Depth, 0.1f);
    EXPECT_FLOAT_EQ(set->m_pShapeDepths[1], -FLT_MAX);

    // At most MaxContactShapes shapes are retained.
    world->m_Contacts.ClearGrowableArray(false);
    set->m_MaxContactShapes = 1;
    list.m_ContactCount = 0;
    animator->Collide(nullptr, &list, nullptr);
    set->ProcessContacts(&list);
    EXPECT_EQ(world->m_Contacts.GetCount(), 1);

    // The step itself gathers the floor as a candidate source and bounds the query by the set.
    auto* mover = static_cast<KWItem*>(KWItem::Create());
    auto* moving = new KW6DRigidBody;
    mover->SetPhysics(moving);
    moving->m_Position = {0, 0.4f, 0, 0};
    KW6DShapeSet* movingSet = BuildShapeSet(moving, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f)});
    const int calls = animator->m_Calls;
    moving->Step(1.0f / 60.0f);
    EXPECT_EQ(animator->m_Calls, calls + 1);
    EXPECT_FLOAT_EQ(animator->m_LastRadius, movingSet->m_Radius);
    EXPECT_FLOAT_EQ(animator->m_LastCentre.y, 0.4f);
    delete mover;
    m_Env->RemoveItem(floor);
    delete floor;
}

// A face group {texture index, face count} with two 10-byte faces {three vertex
// indices, material word, index-list offset}: face 0 one-sided, face 1 two-sided (0x100).
alignas(4) const uint8_t kFaceGroup[4 + 2 * 10] = {0, 0, 2, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0,
                                                   0, 0, 1, 0, 2, 0, 0, 1, 0, 0};

// One-sided and two-sided faces: how a shape's contacts add to its normal, and how a
// rigid owner's sample contacts are weighed and marked.
TEST_F(BodyTest, ShapeSetContactsFollowTheSidesOfTheirFaces)
{
    KW6DWorld* world = MakeWorld();
    KW6DRigidBody body;
    body.m_Flags6D |= KW6DObject::FLAG6D_NO_ROTATION;  // face normals are kept
    body.m_Position = {0, 0.4f, 0, 0};
    KW6DShapeSet* set = BuildShapeSet(&body, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f)});
    KWCollisionList list;
    list.Init();
    // A contact 0.4 under the shape's centre, on face `face` with the given face normal.
    auto add = [&](uint16_t face, const KWVector& normal, uint8_t shape = 0) -> KWContact& {
        KWContact& c = list.m_Contacts[list.m_ContactCount++];
        c = KWContact{};
        c.m_Normal = normal;
        c.m_ShapePoint = {0, 0.4f, 0, 0};
        c.m_SurfacePoint = {0, 0, 0, 0};
        c.m_pGroup = kFaceGroup;
        c.m_FaceIndex = face;
        c.m_ShapeIndex = shape;
        c.m_Depth = 0.1f;
        return c;
    };
    struct Case {
        const char* name;
        uint16_t face;
        KWVector normal, pushed;
    } cases[] = {
        {"one-sided, facing the shape", 0, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"two-sided, facing the shape", 1, {0, 1, 0, 0}, {0, 1, 0, 0}},
        {"two-sided, shape behind: negated", 1, {0, -1, 0, 0}, {0, 1, 0, 0}},
        {"one-sided, opposing below -0.95: reflected", 0, {0.28f, -0.96f, 0, 0}, {0.28f, 0.96f, 0, 0}},
        {"one-sided, opposing at -0.9: kept", 0, {0.43589f, -0.9f, 0, 0}, {0.43589f, -0.9f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->m_Contacts.ClearGrowableArray(false);
        list.m_ContactCount = 0;
        add(c.face, c.normal);
        set->ProcessContacts(&list);
        ASSERT_EQ(world->m_Contacts.GetCount(), 1);
        ExpectNear(world->m_Contacts[0].m_Contact.m_Normal, c.pushed, 1e-4f);
    }

    // Sample contacts of a rigid owner: deeper by Samples x back x MinShapeSize, -1 behind
    // a one-sided face (not behind a two-sided one), and their shapes marked until the
    // next step's sweep.
    set->m_Samples = 3;
    list.m_ContactCount = 0;
    add(0, {0, 1, 0, 0});
    add(0, {0, -1, 0, 0});
    add(1, {0, -1, 0, 0}, 2);
    set->WeighSampleContacts(&list, 1, 0.5f);
    const float bonus = 3 * 0.5f * set->m_MinShapeSize;
    EXPECT_FLOAT_EQ(list.m_Contacts[0].m_Depth, 0.1f);  // before `first`: untouched
    EXPECT_FLOAT_EQ(list.m_Contacts[1].m_Depth, -1.0f);
    EXPECT_FLOAT_EQ(list.m_Contacts[2].m_Depth, 0.1f + bonus);
    EXPECT_TRUE(set->m_ContactShapes.Test(0));
    EXPECT_FALSE(set->m_ContactShapes.Test(1));
    EXPECT_TRUE(set->m_ContactShapes.Test(2));
    set->UpdateSweep();
    EXPECT_FALSE(set->m_ContactShapes.Test(0));
    EXPECT_FALSE(set->m_ContactShapes.Test(2));
}

// The step's sweep: sub-sample counts, the set's centre, the poses turned back along the
// sweep, the farthest extent over the sample poses and the query sphere around them.
TEST_F(BodyTest, SweepSamplesPosesAndQueryBounds)
{
    auto place = [](const KWMatrix& m, const KWVector& p) {
        const KWVector v{p.x, p.y, p.z, 1.0f};
        KWVector out;
        Vec4Transform(&out, &v, &m);
        return out;
    };

    // A point mass steps at 0.95 of its smallest shape size (1 here): 1.6 gives one sample.
    KW6DParticleBase point;
    point.m_Position = {5, 0, 0, 0};
    KW6DShapeSet* pointSet = BuildShapeSet(&point, {KWCollisionShape::MakeSphere({1, 0, 0, 0}, 0.5f)});
    point.m_PrevPosition = {3.4f, 0, 0, 0};
    pointSet->UpdateSweep();
    EXPECT_EQ(pointSet->m_Samples, 1u);
    ExpectNear(pointSet->m_Sweep, {1.6f, 0, 0, 0});
    ExpectNear(pointSet->m_Centre, {6, 0, 0, 0});
    ExpectNear(place(pointSet->PoseMatrix(0.5f), {1, 0, 0, 0}), {5.2f, 0, 0, 0});

    // A rigid body turned a quarter about z and moved 0.7 along x: samples from
    // (angle x lever radius + sweep) / (0.75 x smallest size) = (pi/2 x 1.5 + 0.7) / 0.75.
    KW6DRigidBody rigid;
    KW6DShapeSet* set = BuildShapeSet(&rigid, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f),
                                               KWCollisionShape::MakeSphere({2, 0, 0, 0}, 0.5f)});
    ASSERT_FLOAT_EQ(set->m_LeverRadius, 1.5f);
    ASSERT_FLOAT_EQ(set->m_MinShapeSize, 1.0f);
    const float h = std::sqrt(0.5f);
    rigid.m_Position = {0.7f, 0, 0, 0};
    rigid.m_Orientation = {0, 0, h, h};
    set->UpdateSweep();
    EXPECT_EQ(set->m_Samples, 4u);
    EXPECT_NEAR(std::fabs(set->m_SweepRotation.w), 1.5707963f, 1e-4f);
    EXPECT_NEAR(std::fabs(set->m_SweepRotation.z), 1.0f, 1e-5f);
    ExpectNear(set->m_Centre, {0.7f, 1, 0, 0});  // the local centre (1, 0, 0) turned onto y
    EXPECT_EQ(set->m_Centre.w, 0.0f);
    // The far sphere's centre at the current pose, half way back (turned 45 degrees, at
    // x 0.35) and at the previous pose.
    ExpectNear(place(set->PoseMatrix(0.0f), {2, 0, 0, 0}), {0.7f, 2, 0, 0}, 1e-4f);
    ExpectNear(place(set->PoseMatrix(0.5f), {2, 0, 0, 0}), {0.35f + 2 * h, 2 * h, 0, 0}, 1e-4f);
    ExpectNear(place(set->PoseMatrix(1.0f), {2, 0, 0, 0}), {2, 0, 0, 0}, 1e-4f);

    // A sphere of radius 0.5 swept 1.6 along x: two samples, placed at a third, two thirds
    // and all of the sweep (the previous pose itself is not a sample).
    KW6DRigidBody mover;
    KW6DShapeSet* swept = BuildShapeSet(&mover, {KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f)});
    mover.m_Position = {1.6f, 0, 0, 0};
    swept->UpdateSweep();
    ASSERT_EQ(swept->m_Samples, 2u);
    struct Case {
        const char* name;
        KWVector from;
        float distance;
        KWVector direction;
    } cases[] = {
        {"met at the current pose", {0, 0, 0, 0}, 2.1f, {1.6f, 0, 0, 0}},
        {"met at the first sample", {2, 0, 0, 0}, 1.4666667f + 0.5f, {-1.4666667f, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWVector direction{9, 9, 9, 9};
        EXPECT_NEAR(swept->FarthestPoint(c.from, &direction), c.distance, 1e-5f);
        ExpectNear(direction, c.direction);
    }
    // The query sphere settles between the first and the last sample's spheres.
    KWCollisionList list;
    list.Init();
    mover.SetQueryBounds(&list, 2);
    ExpectNear(list.m_QueryCentre, {(0.5333333f + 1.6f) / 2, 0, 0, 0});
    EXPECT_EQ(list.m_QueryCentre.w, 0.0f);
    EXPECT_NEAR(list.m_QueryRadius, (1.6f - 0.5333333f) / 2 + 0.5f, 1e-5f);

    // Unswept: the current pose alone, and the set's own sphere.
    mover.m_PrevPosition = mover.m_Position;
    swept->UpdateSweep();
    ASSERT_EQ(swept->m_Samples, 0u);
    KWVector direction;
    EXPECT_NEAR(swept->FarthestPoint({0, 0, 0, 0}, &direction), 2.1f, 1e-5f);
    ExpectNear(direction, {1.6f, 0, 0, 0});
    mover.SetQueryBounds(&list, 2);
    ExpectNear(list.m_QueryCentre, {1.6f, 0, 0, 0});
    EXPECT_FLOAT_EQ(list.m_QueryRadius, swept->m_Radius);
}

// A swept rigid step counts contacts met earlier in the sweep deeper; a capsule upright
// to the contact normal refers its constraint to the end that meets the floor.
TEST_F(BodyTest, SweptDepthsAndCapsuleEnds)
{
    KW6DWorld* world = MakeWorld();
    // A floor mesh at y = 0 facing up.
    GeoFileBuilder b;
    const MeshSpec floorMesh = MeshSpec::QueryQuad({{{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {5, 0, -5}}}, {0, 1, 0});
    b.AddEntityEntry(0x02000001u, b.AddMesh(0, floorMesh));
    GeoImageFixture file(b.Build());
    ASSERT_TRUE(file.Link()) << GetGeoLinkContext().m_Message;
    auto* floor = static_cast<KWItem*>(KWItem::Create());
    KWItemAnimator* floorAnimator = CreateItemAnimator(file.GeoFile(), 0x02000001u);
    ASSERT_NE(floorAnimator, nullptr);
    floor->AddAnimator(floorAnimator);
    m_Env->AddItem(floor, 1u << KWItemEnv::COLLIDABLE_LIST, 0);

    struct Case {
        const char* name;
        KWCollisionShape shape;
        float sweep;  // x distance from the previous position
        uint32_t samples;
        float depth;
        KWVector point;  // checked when unswept
    } cases[] = {
        // Two sub-samples: the first two placements add 2 x 2/3 and 2 x 1/3 shape sizes.
        {"swept sphere", KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f), 1.6f, 2, 0.1f + 4.0f / 3.0f, {}},
        {"capsule along the normal", KWCollisionShape::MakeCapsule({0, 0, 0, 0}, {0, 1, 0, 0}, 0.5f), 0, 0, 0.1f,
         {0, 0, 0, 0}},
        {"capsule against the normal", KWCollisionShape::MakeCapsule({0, 1, 0, 0}, {0, -1, 0, 0}, 0.5f), 0, 0, 0.1f,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->m_Contacts.ClearGrowableArray(false);
        auto* mover = static_cast<KWItem*>(KWItem::Create());
        auto* body = new KW6DRigidBody;
        mover->SetPhysics(body);
        KW6DShapeSet* set = BuildShapeSet(body, {c.shape});
        body->m_Position = {0, 0.4f, 0, 0};
        body->m_PrevPosition = {-c.sweep, 0.4f, 0, 0};
        body->Step(1.0f / 60.0f);
        EXPECT_EQ(set->m_Samples, c.samples);
        EXPECT_EQ(world->m_Contacts.GetCount(), 1);
        if (world->m_Contacts.GetCount() == 1) {
            EXPECT_NEAR(world->m_Contacts[0].m_Contact.m_Depth, c.depth, 1e-5f);
            if (!c.samples) ExpectNear(world->m_Contacts[0].m_Contact.m_Point, c.point);
        }
        delete mover;
    }
    m_Env->RemoveItem(floor);
    delete floor;
}

TEST_F(BodyTest, BodyContactsBecomeConstraintsByActivity)
{
    KW6DWorld* world = MakeWorld();
    world->m_WakeDepth = 0.5f;
    KW6DRigidBody a, b;
    a.m_Level = 2;
    b.m_Level = 1;
    KW6DBodyContact contact;
    contact.m_PointA = {0, 0, 0, 0};
    contact.m_PointB = {0, 1, 0, 0};
    contact.m_Values[0] = 7;
    contact.m_Depth = 0.1f;
    b.m_Position = {0, 3, 0, 0};
    KW6DBodyContactSet set{&b, &contact, 1, 0};
    struct Case {
        bool aActive, bActive;
        float depth;
        uint32_t type;
        KW6DObject* body;
        uint32_t level;
    } cases[] = {
        {false, true, 0.1f, KW6DConstraint::kWorldContact, &b, 1},  // a acts as the world
        {true, true, 0.1f, KW6DConstraint::kBodyContact, &a, 1},
        {true, false, 0.1f, KW6DConstraint::kWorldContact, &a, 2},
        {false, false, 0.5f, KW6DConstraint::kWorldContact, &b, 1},  // at the wake depth: both stay
        {false, false, 0.6f, KW6DConstraint::kBodyContact, &a, 1},  // deep: both wake
    };
    for (const Case& c : cases) {
        a.SetActive(c.aActive);
        b.SetActive(c.bActive);
        contact.m_Depth = c.depth;
        world->m_Contacts.ClearGrowableArray(false);
        a.CollideBody(&set);
        ASSERT_EQ(world->m_Contacts.GetCount(), 1);
        EXPECT_EQ(world->m_Contacts[0].m_Type, c.type);
        EXPECT_EQ(world->m_Contacts[0].GetBodyA(), c.body);
        EXPECT_EQ(world->m_Contacts[0].m_Level, c.level);
        if (c.type == KW6DConstraint::kWorldContact) {
            // The body's own point of the pair, its normal pointing from the partner's
            // point to it, and the point in the body's frame (b stands at y 3).
            const auto& w = world->m_Contacts[0].m_Contact;
            const bool forB = c.body == &b;
            ExpectNear(w.m_Point, forB ? contact.m_PointB : contact.m_PointA);
            ExpectNear(w.m_Normal, {0, forB ? 1.0f : -1.0f, 0, 0});
            EXPECT_EQ(w.m_Normal.w, 0.0f);  // a direction: the response moves the body along it
            ExpectNear(w.m_BodyPoint, forB ? KWVector{0, -2, 0, 0} : KWVector{0, 0, 0, 0});
            EXPECT_FLOAT_EQ(w.m_Depth, c.depth);
        }
    }
    EXPECT_EQ(world->m_Contacts[0].m_Bodies.m_Values[0], 7u);
    // Handled sets and partners that are not rigid bodies give nothing.
    world->m_Contacts.ClearGrowableArray(false);
    set.m_Handled = 1;
    a.CollideBody(&set);
    KW6DParticleBase point;
    KW6DBodyContactSet other{&point, &contact, 1, 0};
    a.CollideBody(&other);
    EXPECT_EQ(world->m_Contacts.GetCount(), 0);
}
