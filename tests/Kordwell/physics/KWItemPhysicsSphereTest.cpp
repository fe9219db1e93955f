#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWItemPhysicsSphere.h"
#include "Kordwell/physics/XItemContactRecord.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/PlaneContactAnimator.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr float g = KWItemPhysicsSphere::kGravityStep;

// Remembers the last contact an item's contact resolution passed on.
class HeardPhysics : public KWItemPhysicsExt {
public:
    void OnContact(KWItemPhysics*, const KWContact& contact) override
    {
        m_pContact = &contact;
        if (m_Heard++ == 0) m_First = contact;
    }
    const KWContact* m_pContact = nullptr;
    KWContact m_First{};  // a copy: the list the contact lives in is gone after the step
    int m_Heard = 0;
};

// Radius 1, no bounce, no friction, no spin grip, no drive: the raw block.
KWSphereSettings Settings(float bounce = 0.0f, float friction = 0.0f)
{
    return {1.0f, 1.0f, 1.0f, bounce, friction, 1.0f, 1.0f, 1.0f, FLT_MAX, 0.0f, 0.0f};
}

// A world with one collidable item whose animator puts contacts into the lists.
class SphereTest : public TestHeapFixture {
protected:
    void SetUp() override
    {
        TestHeapFixture::SetUp();
        SetFrameRate(60);
        m_Env = new TestItemEnv;
        m_Ground = static_cast<KWItem*>(KWItem::Create());
        m_Planes = new PlaneContactAnimator;
        m_Ground->AddAnimator(m_Planes);
        m_Env->AddItem(m_Ground, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
        m_Ball = static_cast<KWItem*>(KWItem::Create());
        m_Ball->m_RotationOrder = KW_EULER_QUAT;
        m_Sphere = new KWItemPhysicsSphere;
        m_Ball->SetPhysics(m_Sphere);
    }
    void TearDown() override
    {
        SetFrameRate(60);
        delete m_Ball;
        KWItemEnv::Shutdown();
        delete m_Env;
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    // A list holding one contact of the sphere against a surface with the normal.
    void Contact(KWCollisionList* list, const KWVector& normal, float depth, uint8_t flags = 0)
    {
        KWContact& c = list->m_Contacts[list->m_ContactCount++];
        c = KWContact{};
        c.m_Normal = normal;
        c.m_ShapePoint = m_Sphere->m_Position;
        c.m_ShapePoint.w = 0;
        c.m_SurfacePoint = c.m_ShapePoint - normal * (1.0f - depth);
        c.m_Depth = depth;
        c.m_pCandidate = &m_Planes->m_Candidate;
        c.m_ContactFlags = flags;
    }

    // A collidable item drawn from the file's entity 0x02000001 (a thin wall), with the
    // physics given (if any) to hear its contacts; the caller removes and deletes it.
    KWItem* AddWall(GeoImageFixture& file, KWItemPhysics* physics = nullptr)
    {
        auto* wall = static_cast<KWItem*>(KWItem::Create());
        KWItemAnimator* animator = CreateItemAnimator(file.GeoFile(), 0x02000001u);
        EXPECT_NE(animator, nullptr);
        if (animator) wall->AddAnimator(animator);
        if (physics) wall->SetPhysics(physics);
        m_Env->AddItem(wall, 1u << KWItemEnv::COLLIDABLE_LIST, 0);
        return wall;
    }
    // A weightless ball of radius 0.5 at the origin, moving 3 units a step along x.
    void RollAlongX()
    {
        KWSphereSettings settings = Settings();
        settings.Radius = 0.5f;
        settings.GravityScale = 0.0f;
        m_Sphere->Place({0, 0, 0, 1}, settings);
        m_Sphere->m_Gravity = {0, 0, 0, 0};
        m_Sphere->m_Velocity = {3, 0, 0, 0};
    }

    KWItemEnv* m_Env = nullptr;
    KWItem* m_Ground = nullptr;
    PlaneContactAnimator* m_Planes = nullptr;
    KWItem* m_Ball = nullptr;
    KWItemPhysicsSphere* m_Sphere = nullptr;
};

}  // namespace

TEST(SphereMotionParamsTest, DefaultsMatchANewSphereInFieldOrder)
{
    KWSphereSettings s;
    std::memset(&s, 0xCD, sizeof s);
    EXPECT_EQ(InitSphereMotionParams(&s), &s);
    const float expected[11] = {0.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f, FLT_MAX, 0.0f, 0.0f};
    float got[11];
    std::memcpy(got, &s, sizeof got);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], expected[i]) << "field " << i;
    EXPECT_EQ(std::bit_cast<uint32_t>(s.MaxSpeed), 0x7F7FFFFFu);

    auto* sphere = static_cast<KWItemPhysicsSphere*>(KWItemPhysicsSphere::s_Class.Create());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(std::memcmp(&sphere->m_Settings, &s, sizeof s), 0);
    delete sphere;
}

TEST_F(SphereTest, ConstructionPlaceAndDerivedSettings)
{
    auto* s = static_cast<KWItemPhysicsSphere*>(KWItemPhysicsSphere::s_Class.Create());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_Settings.Radius, 0.0f);
    EXPECT_EQ(s->m_Settings.MaxSpeed, FLT_MAX);
    EXPECT_EQ(s->m_Settings.Friction, 0.5f);  // not derived
    EXPECT_EQ(s->m_TimeRate, 1.0f);
    EXPECT_EQ(s->m_pLink, nullptr);
    EXPECT_EQ(s->GetRadius(), 1.0f);
    delete s;

    const KWSphereSettings raw = {2.0f, 0.5f, 3.0f, 0.25f, 1.6f, 0.2f, 5.0f, 0.7f, 9.0f, 0.1f, 4.0f};
    ASSERT_TRUE(m_Sphere->Place({1, 2, 3, 1}, raw));
    const KWSphereSettings& d = m_Sphere->m_Settings;
    EXPECT_FLOAT_EQ(d.SpinGrip, 0.8f / 4.0f);
    EXPECT_FLOAT_EQ(d.Bounce, 1.25f);
    EXPECT_FLOAT_EQ(d.DriveSpin, 1.0f);
    EXPECT_FLOAT_EQ(d.DriveSpeedLimit, 0.4f);
    EXPECT_FLOAT_EQ(d.Friction, 0.5f);  // 0.8 limited to 0.5
    EXPECT_EQ(d.Radius, 2.0f);
    EXPECT_FLOAT_EQ(m_Sphere->m_Gravity.y, 0.5f * g);
    EXPECT_EQ(m_Sphere->m_GroundNormal.y, 1.0f);
    EXPECT_EQ(m_Sphere->m_LiftCeiling, 0.5f);
    EXPECT_EQ(m_Sphere->m_Orientation.w, 1.0f);
    EXPECT_EQ(m_Sphere->m_Shape.GetRadius(), 2.0f);
    EXPECT_EQ(m_Sphere->m_ShownPosition.y, 2.0f);
}

// Steps per frame: fixed 60 steps a second whatever the rate. Counted through gravity,
// which adds one step's fall to the velocity per step while nothing is touched.
TEST_F(SphereTest, StepsPerFrameFollowTheFrameFactor)
{
    struct Case {
        uint32_t rate;
        float timeRate;
        uint32_t flags;
        int frames;
        int steps;
    } cases[] = {
        {60, 1.0f, 0, 4, 4},
        {30, 1.0f, 0, 4, 8},
        {40, 1.0f, 0, 4, 6},   // factor 1.5: one, two, one, two
        {60, 0.5f, 0, 4, 2},   // one step every second frame
        {60, 1.0f, KWItemPhysicsSphere::STEP_TWO_STEPS, 3, 6},
        {30, 1.0f, KWItemPhysicsSphere::STEP_TWO_STEPS, 3, 6},
    };
    for (const Case& c : cases) {
        SetFrameRate(c.rate);
        m_Sphere->Place({0, 100, 0, 1}, Settings());
        m_Sphere->m_TimeAccumulator = 0;
        m_Sphere->m_TimeRate = c.timeRate;
        m_Sphere->m_StepFlags = c.flags;
        for (int f = 0; f < c.frames; ++f) m_Sphere->Step();
        EXPECT_NEAR(m_Sphere->m_Velocity.y / g, float(c.steps), 1e-3f) << c.rate << " fps, flags " << c.flags;
    }
}

TEST_F(SphereTest, ShownPositionAndTheOwnersPose)
{
    SetFrameRate(40);  // 1.5 steps a frame: half a step owed after the first frame
    m_Sphere->Place({0, 100, 0, 1}, Settings());
    m_Sphere->m_Velocity = {0.3f, 0, 0, 0};
    m_Sphere->Step();
    const KWVector v = m_Sphere->m_Velocity;
    EXPECT_FLOAT_EQ(m_Sphere->m_TimeAccumulator, 0.5f);
    EXPECT_FLOAT_EQ(m_Sphere->m_ShownPosition.y, m_Sphere->m_Position.y - v.y + (v.y - m_Sphere->m_Gravity.y) * 0.5f);
    EXPECT_FLOAT_EQ(m_Ball->m_Position.y, m_Sphere->m_ShownPosition.y);
    // Along x the step went from 0 to 0.3; the owed half step is shown ahead of its start.
    EXPECT_FLOAT_EQ(m_Sphere->m_Position.x, 0.3f);
    EXPECT_FLOAT_EQ(m_Sphere->m_ShownPosition.x, 0.15f);
    EXPECT_FLOAT_EQ(m_Ball->m_Position.x, 0.15f);
    EXPECT_EQ(m_Ball->m_WorldValid, 0);

    // 0x10: the shown position is the physics one.
    m_Sphere->m_StepFlags = KWItemPhysicsSphere::STEP_TWO_STEPS;
    m_Sphere->Step();
    EXPECT_EQ(m_Sphere->m_ShownPosition.y, m_Sphere->m_Position.y);
    EXPECT_EQ(m_Ball->m_Position.y, m_Sphere->m_Position.y);

    // 0x01: the owner is left alone.
    const float before = m_Ball->m_Position.y;
    m_Sphere->m_StepFlags = KWItemPhysicsSphere::STEP_NO_WRITE;
    m_Sphere->m_Motion = {1, 1, 1, 0};
    m_Sphere->Step();
    EXPECT_EQ(m_Ball->m_Position.y, before);
    EXPECT_EQ(m_Sphere->m_Motion.x, 0.0f);  // cleared every frame
}

// A dropped ball falls one step's gravity at a time, lands on the floor and stays on
// it, grounded.
TEST_F(SphereTest, DropOntoTheFloor)
{
    m_Planes->AddPlane({0, 1, 0, 0}, 0.0f);
    m_Sphere->Place({0, 1.5f, 0, 1}, Settings());
    m_Sphere->Step();
    EXPECT_FLOAT_EQ(m_Sphere->m_Velocity.y, -0.0027222221f);
    EXPECT_EQ(m_Sphere->m_Grounded, 0);
    int frames = 1;
    while (!m_Sphere->m_Grounded && frames < 200) {
        m_Sphere->Step();
        ++frames;
    }
    EXPECT_LT(frames, 200);
    for (int i = 0; i < 60; ++i) m_Sphere->Step();
    EXPECT_EQ(m_Sphere->m_Grounded, 1);
    EXPECT_NEAR(m_Sphere->m_Position.y, 1.0f, 0.02f);
    EXPECT_NEAR(m_Ball->m_Position.y, 1.0f, 0.02f);
    EXPECT_EQ(m_Sphere->m_GroundNormal.y, 1.0f);
}

// Landing: faster than 0.1 a step downwards with Bounce >= 1.01 bounces back by Bounce
// times the approach; otherwise the approach is only stopped.
TEST_F(SphereTest, BounceEitherSideOfTheThresholds)
{
    struct Case {
        float vy;
        float bounce;  // raw: derived + 1
        float after;
    } cases[] = {
        {-0.2f, 0.5f, 0.1f},     // -0.2 + 0.3
        {-0.1f, 0.5f, 0.05f},    // at the speed threshold: bounces
        {-0.09f, 0.5f, 0.0f},    // slower: stops
        {-0.2f, 0.005f, 0.0f},   // Bounce 1.005 < 1.01: stops
        {-0.2f, 0.01f, -0.2f + 0.2f * 1.01f},
    };
    for (const Case& c : cases) {
        m_Sphere->Place({0, 0.99f, 0, 1}, Settings(c.bounce));
        m_Sphere->m_Velocity = {0, c.vy, 0, 0};
        KWCollisionList list;
        list.Init();
        Contact(&list, {0, 1, 0, 0}, 0.01f);
        m_Sphere->Resolve(&list);
        EXPECT_NEAR(m_Sphere->m_Velocity.y, c.after, 1e-6f) << c.vy << " " << c.bounce;
        EXPECT_EQ(m_Sphere->m_Grounded, 1);
        EXPECT_EQ(m_Sphere->m_ClearOfContact, 0);
        EXPECT_FLOAT_EQ(m_Sphere->m_Gravity.y, g - 0.01f);
        // Undo the previous move, then move by the new velocity.
        EXPECT_NEAR(m_Sphere->m_Position.y, 0.99f - c.vy + c.after, 1e-6f);
    }
}

TEST_F(SphereTest, NearlyVerticalNormalsAreStraightenedUnlessKept)
{
    const KWVector tilted = NormaliseIfLonger4({0.05f, 1.0f, 0.0f, 0.0f}, 1e-5f);
    ASSERT_GT(tilted.y, 0.995f);
    for (uint32_t flags : {0u, uint32_t(KWItemPhysicsSphere::STEP_KEEP_NORMALS)}) {
        m_Sphere->Place({0, 1, 0, 1}, Settings());
        m_Sphere->m_StepFlags = flags;
        m_Sphere->m_Velocity = {0, -0.05f, 0, 0};
        KWCollisionList list;
        list.Init();
        Contact(&list, tilted, 0.01f);
        m_Sphere->Resolve(&list);
        EXPECT_EQ(m_Sphere->m_Grounded, 1);
        if (flags)
            EXPECT_FLOAT_EQ(m_Sphere->m_GroundNormal.x, tilted.x);
        else
            EXPECT_EQ(m_Sphere->m_GroundNormal.x, 0.0f);
    }
}

TEST_F(SphereTest, ResolveChoosesTheDeepestRespondingContactAndSkipsMarkedOnes)
{
    // A separating sphere: the contacts are noted but nothing pushes.
    m_Sphere->Place({0, 1, 0, 1}, Settings());
    {
        m_Sphere->m_Velocity = {0, 0.2f, 0, 0};
        KWCollisionList list;
        list.Init();
        Contact(&list, {0, 1, 0, 0}, 0.05f);
        Contact(&list, {1, 0, 0, 0}, 0.5f, 0x08);  // marked: no response, not chosen
        Contact(&list, {0, 1, 0, 0}, 0.08f);
        auto* heard = new HeardPhysics;
        m_Ground->SetPhysics(heard);
        m_Sphere->Resolve(&list);
        EXPECT_EQ(heard->m_pContact, &list.m_Contacts[2]);
        EXPECT_EQ(m_Sphere->m_Grounded, 0);  // not approaching: step 8 did not run
        EXPECT_EQ(m_Sphere->m_ClearOfContact, 0);  // the step sets it, Resolve keeps it
        EXPECT_FLOAT_EQ(m_Sphere->m_Velocity.y, 0.2f);
        EXPECT_FLOAT_EQ(m_Sphere->m_Gravity.y, g - 0.01f);  // sum points up
    }

    // No contacts: not grounded, carried by Motion.
    KWCollisionList empty;
    empty.Init();
    m_Sphere->m_Grounded = 1;
    m_Sphere->m_Motion = {0.5f, 0, 0, 0};
    const float x = m_Sphere->m_Position.x;
    m_Sphere->Resolve(&empty);
    EXPECT_EQ(m_Sphere->m_Grounded, 0);
    EXPECT_EQ(m_Sphere->m_Position.x, x + 0.5f);
}

TEST_F(SphereTest, MotionPerSecondIsScaledAtEveryResolutionWithContacts)
{
    m_Sphere->Place({0, 1, 0, 1}, Settings());
    m_Sphere->m_StepFlags = KWItemPhysicsSphere::STEP_MOTION_PER_SECOND;
    m_Sphere->m_Motion = {6, 0, 0, 0};
    for (int i = 0; i < 2; ++i) {
        KWCollisionList list;
        list.Init();
        Contact(&list, {0, 1, 0, 0}, 0.01f);
        m_Sphere->Resolve(&list);
    }
    EXPECT_FLOAT_EQ(m_Sphere->m_Motion.x, 6.0f / 3600.0f);
}

// The swept query: a sphere clear of contacts that moves more than 0.8 radius a step
// queries around its whole path; a slow one, or one right after a resolved contact,
// only around its position.
TEST_F(SphereTest, SweptQueryOnlyWhenFastAndClearOfContact)
{
    struct Case {
        float speed;
        uint8_t clear;
        float centreX;
        float radius;
    } cases[] = {
        {0.5f, 1, 10.0f, 1.0f},                   // n = 0
        {3.0f, 1, 10.0f - 0.375f * 3.0f, 2.125f},  // n = 3, f = 0.75
        {3.0f, 0, 10.0f, 1.0f},                   // just resolved a contact
    };
    for (const Case& c : cases) {
        m_Sphere->Place({10, 50, 0, 1}, Settings());
        m_Sphere->m_Gravity = {0, 0, 0, 0};
        m_Sphere->m_Velocity = {c.speed, 0, 0, 0};
        m_Sphere->m_ClearOfContact = c.clear;
        m_Sphere->Step();
        EXPECT_FLOAT_EQ(m_Planes->m_LastCentre.x, c.centreX) << c.speed << " " << int(c.clear);
        EXPECT_FLOAT_EQ(m_Planes->m_LastRadius, c.radius) << c.speed << " " << int(c.clear);
    }
}

TEST_F(SphereTest, SweepSampleCountIsBounded)
{
    m_Sphere->Place({0, 0, 0, 1}, Settings());
    struct Case {
        float speed;
        float radius;
        uint32_t n;
    } cases[] = {
        {0.79f, 1.0f, 0}, {0.8f, 1.0f, 1}, {4.0f, 1.0f, 5}, {1e30f, 1.0f, 1024}, {1.0f, 0.0f, 1024},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0}, {0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        m_Sphere->m_Velocity = {c.speed, 0, 0, 0};
        m_Sphere->m_Settings.Radius = c.radius;
        EXPECT_EQ(m_Sphere->SweepSamples(), c.n) << c.speed << " " << c.radius;
    }
}

TEST_F(SphereTest, LiftRequestsAndTheCeiling)
{
    m_Sphere->Place({0, 1, 0, 1}, Settings());
    m_Sphere->SetLift(0.3f, false, false);
    m_Sphere->SetLift(0.1f, false, false);  // a lift is pending: ignored
    EXPECT_EQ(m_Sphere->m_PendingLift, 0.3f);
    m_Sphere->SetLift(0.2f, true, true);    // forced and applied at once
    EXPECT_FLOAT_EQ(m_Sphere->m_Velocity.y, 0.2f);
    EXPECT_EQ(m_Sphere->m_PendingLift, 0.0f);

    // The ceiling cuts the lift to what keeps the vertical speed at 0.5 (0.1 here), and
    // the vertical speed is then capped at the lift.
    m_Sphere->m_Velocity.y = 0.4f;
    m_Sphere->SetLift(0.3f, false, true);
    EXPECT_NEAR(m_Sphere->m_Velocity.y, 0.1f, 1e-6f);

    // Steep ground: no raise, but a higher vertical speed is capped at the lift.
    m_Sphere->m_GroundNormal = {1, 0.3f, 0, 0};
    m_Sphere->m_Velocity.y = 0.4f;
    m_Sphere->SetLift(0.05f, false, true);
    EXPECT_FLOAT_EQ(m_Sphere->m_Velocity.y, 0.05f);
    m_Sphere->m_Velocity.y = 0.01f;
    m_Sphere->SetLift(0.05f, false, true);
    EXPECT_FLOAT_EQ(m_Sphere->m_Velocity.y, 0.01f);
}

TEST_F(SphereTest, LiftAtAndBeyondItsLimits)
{
    struct Case {
        float lift, vy, groundY;
        float after, pendingAfter;
    } cases[] = {
        {0.01f, 0.2f, 1, 0.2f, 0.01f},  // not above 0.01: nothing, and it stays pending
        {0.02f, 0.0f, 1, 0.02f, 0},     // just above: applied
        {0.6f, 0.0f, 1, 0.5f, 0},       // cut to the ceiling, 0.5
        {0.1f, 0.7f, 1, 0.0f, 0},       // already over the ceiling: the lift falls to 0, not below
        {0.2f, -0.3f, 1, -0.1f, 0},     // raised; a speed below the lift stays
        {0.2f, -0.3f, 0.31f, -0.1f, 0},
        {0.2f, -0.3f, 0.3f, -0.3f, 0},  // ground of 0.3 or steeper: not raised
    };
    for (const Case& c : cases) {
        m_Sphere->Place({0, 1, 0, 1}, Settings());
        m_Sphere->m_GroundNormal = {std::sqrt(1.0f - c.groundY * c.groundY), c.groundY, 0, 0};
        m_Sphere->m_Velocity.y = c.vy;
        m_Sphere->m_PendingLift = c.lift;
        m_Sphere->ApplyLift();
        EXPECT_NEAR(m_Sphere->m_Velocity.y, c.after, 1e-6f) << c.lift << " " << c.vy << " " << c.groundY;
        EXPECT_EQ(m_Sphere->m_PendingLift, c.pendingAfter) << c.lift << " " << c.vy << " " << c.groundY;
    }
    // A pending lift of exactly 0.01 no longer blocks a new request.
    m_Sphere->m_PendingLift = 0.01f;
    m_Sphere->SetLift(0.3f, false, false);
    EXPECT_EQ(m_Sphere->m_PendingLift, 0.3f);

    // In a contact: a pending lift is applied against ground flatter than 0.3, kept otherwise.
    for (float ny : {0.31f, 0.29f}) {
        m_Sphere->Place({0, 0.99f, 0, 1}, Settings());
        const float nx = std::sqrt(1.0f - ny * ny);
        m_Sphere->m_Velocity = {-0.05f, -0.05f, 0, 0};
        m_Sphere->SetLift(0.2f, false, false);
        KWCollisionList list;
        list.Init();
        Contact(&list, {nx, ny, 0, 0}, 0.01f);
        m_Sphere->Resolve(&list);
        EXPECT_EQ(m_Sphere->m_Grounded, 1) << ny;
        EXPECT_EQ(m_Sphere->m_PendingLift, ny > 0.3f ? 0.0f : 0.2f) << ny;
        EXPECT_EQ(m_Sphere->m_Velocity.y > 0.1f, ny > 0.3f) << ny;
    }
}

TEST_F(SphereTest, DriveForceSpinStepAndSpinDamping)
{
    KWSphereSettings s = Settings();
    s.DriveAccel = 0.01f;
    s.DriveSpeedLimit = 2.0f;  // 0.2 after derivation
    s.DriveSpin = 0.5f;        // 0.1
    m_Sphere->Place({0, 1, 0, 1}, s);
    m_Sphere->Drive({1, 0, 0, 0}, 0.0f);
    EXPECT_FLOAT_EQ(m_Sphere->m_DriveForce.x, 0.01f);
    EXPECT_EQ(m_Sphere->m_SpinDampingPending, 0);
    // Spin about up x forward: (0, 1, 0) x (1, 0, 0) = (0, 0, -1) times 0.1.
    const KWQuat expected = KWQuat::FromRotation({0, 0, -0.1f, 0}, KW_EULER_ZXY);
    EXPECT_NEAR(m_Sphere->m_SpinStep.z, expected.z, 1e-6f);
    EXPECT_NEAR(m_Sphere->m_SpinStep.w, expected.w, 1e-6f);

    // Above the speed limit the drive brakes.
    m_Sphere->m_Velocity = {0.5f, 0, 0, 0};
    m_Sphere->Drive({1, 0, 0, 0}, 0.0f);
    EXPECT_FLOAT_EQ(m_Sphere->m_DriveForce.x, 0.01f - (0.5f - 0.2f) * 0.01f * 0.5f);

    // Spin damping of 20 or more stops the spin at the next resolved contact.
    m_Sphere->m_Spin = KWQuat::FromAxisAngle({1, 0, 0, 0.5f});
    m_Sphere->Drive({1, 0, 0, 0}, 25.0f);
    EXPECT_EQ(m_Sphere->m_SpinDampingPending, 1);
    m_Sphere->m_Velocity = {0, -0.05f, 0, 0};
    KWCollisionList list;
    list.Init();
    Contact(&list, {0, 1, 0, 0}, 0.01f);
    m_Sphere->Resolve(&list);
    EXPECT_EQ(m_Sphere->m_SpinDampingPending, 0);
    EXPECT_FLOAT_EQ(m_Sphere->m_Spin.w, 1.0f);

    // Below 20 the damping scales the spin's w, and the spin is normalised again:
    // (0.6, 0, 0, 0.8) with w x 0.5 is (0.6, 0, 0, 0.4) / 0.7211. Exactly 20 stops it.
    const struct {
        float damping, x, w;
    } dampings[] = {{0.5f, 0.83205029f, 0.5547002f}, {20.0f, 0.0f, 1.0f}, {19.5f, 0.0384331f, 0.9992612f}};
    for (const auto& c : dampings) {
        SCOPED_TRACE(c.damping);
        m_Sphere->m_Spin = {0.6f, 0, 0, 0.8f};
        m_Sphere->Drive({1, 0, 0, 0}, c.damping);
        m_Sphere->m_Velocity = {0, -0.05f, 0, 0};
        list.Init();
        Contact(&list, {0, 1, 0, 0}, 0.01f);
        m_Sphere->Resolve(&list);
        EXPECT_NEAR(m_Sphere->m_Spin.x, c.x, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Spin.w, c.w, 1e-6f);
        EXPECT_EQ(m_Sphere->m_SpinDamping, c.damping);
    }

    // Driving adds no further spin about the current axis once the spin angle exceeds
    // the limit.
    m_Sphere->m_Spin = KWQuat::FromAxisAngle({0, 0, -1, 1.5f});  // beyond SpinLimit 1.0
    m_Sphere->Drive({1, 0, 0, 0}, 0.0f);
    EXPECT_NEAR(m_Sphere->m_SpinStep.z, 0.0f, 1e-6f);
    EXPECT_NEAR(m_Sphere->m_SpinStep.w, 1.0f, 1e-6f);
}

// Resolution without an approaching contact: the previous move is undone and redone
// with the speed limit, the carrier motion is added flat (or not at all with flag 0x04),
// and gravity leans by 0.01 towards the contacts.
TEST_F(SphereTest, ResolveMovesByVelocityAndMotion)
{
    constexpr uint32_t first = KWItemPhysicsSphere::STEP_MOTION_FIRST;
    const struct {
        const char* name;
        uint32_t stepFlags;
        bool contact;
        KWVector normal, velocity;
        float maxSpeed;
        KWVector position, velocityAfter;
        float motionY, gravity;  // motion's y and gravity's y after
        bool cleared;            // extra motion and turn zeroed
    } cases[] = {
        {"no contact", 0, false, {}, {0.05f, 0.04f, 0, 0}, FLT_MAX, {0.1f, 1.2f, 0.3f, 0}, {0.05f, 0.04f, 0, 0}, 0.2f, g,
         false},
        // Leaving: the velocity relative to the carrier motion (0.1, 0.2, 0.3) points away.
        {"leaving a floor", 0, true, {0, 1, 0, 0}, {0.05f, 0.3f, 0, 0}, FLT_MAX, {0.1f, 1, 0.3f, 0},
         {0.05f, 0.3f, 0, 0}, 0, g - 0.01f, true},
        {"leaving a floor, motion first", first, true, {0, 1, 0, 0}, {0.05f, 0.3f, 0, 0}, FLT_MAX, {0, 1, 0, 0},
         {0.05f, 0.3f, 0, 0}, 0.2f, g - 0.01f, true},
        {"leaving a ceiling", 0, true, {0, -1, 0, 0}, {0.05f, -0.04f, 0, 0}, FLT_MAX, {0.1f, 1, 0.3f, 0},
         {0.05f, -0.04f, 0, 0}, 0, g + 0.01f, true},
        {"too fast", first, true, {0, 1, 0, 0}, {0.3f, 0.4f, 0, 0}, 0.1f, {-0.24f, 0.68f, 0, 0}, {0.06f, 0.08f, 0, 0},
         0.2f, g - 0.01f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KWSphereSettings s = Settings();
        s.MaxSpeed = c.maxSpeed;
        m_Sphere->Place({0, 1, 0, 1}, s);
        m_Sphere->m_StepFlags = c.stepFlags;
        m_Sphere->m_Velocity = c.velocity;
        m_Sphere->m_Motion = {0.1f, 0.2f, 0.3f, 0};
        m_Sphere->m_ExtraMotion = {1, 1, 1, 0};
        m_Sphere->m_Turn = {1, 1, 1, 0};
        m_Sphere->m_Grounded = 1;
        KWCollisionList list;
        list.Init();
        if (c.contact) Contact(&list, c.normal, 0.01f);
        m_Sphere->Resolve(&list);
        EXPECT_NEAR(m_Sphere->m_Position.x, c.position.x, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Position.y, c.position.y, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Position.z, c.position.z, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Velocity.x, c.velocityAfter.x, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Velocity.y, c.velocityAfter.y, 1e-6f);
        EXPECT_FLOAT_EQ(m_Sphere->m_Motion.y, c.motionY);
        EXPECT_FLOAT_EQ(m_Sphere->m_Gravity.y, c.gravity);
        EXPECT_EQ(m_Sphere->m_ExtraMotion.x, c.cleared ? 0.0f : 1.0f);
        EXPECT_EQ(m_Sphere->m_Turn.y, c.cleared ? 0.0f : 1.0f);
        EXPECT_EQ(m_Sphere->m_Grounded, c.contact ? 1 : 0);  // only a step without contacts clears it
    }
}

// With flag 0x04 the carrier motion and the extra motion move the sphere before the
// frame's steps; a step without contacts adds the motion in either case.
TEST_F(SphereTest, MotionFirstMovesBeforeTheSteps)
{
    const struct {
        uint32_t stepFlags;
        float x, z;
    } cases[] = {{0, 0.6f, 0}, {KWItemPhysicsSphere::STEP_MOTION_FIRST, 1.2f, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stepFlags);
        m_Sphere->Place({0, 5, 0, 1}, Settings());
        m_Sphere->m_Flags = 1;  // no gravity
        m_Sphere->m_StepFlags = c.stepFlags;
        m_Sphere->m_Motion = {0.6f, 0, 0, 0};
        m_Sphere->m_ExtraMotion = {0, 0, 0.3f, 0};
        m_Sphere->Step();
        EXPECT_NEAR(m_Sphere->m_Position.x, c.x, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Position.z, c.z, 1e-6f);
        EXPECT_EQ(m_Sphere->m_Position.y, 5.0f);
        EXPECT_NEAR(m_Ball->m_Position.x, c.x, 1e-6f);
        EXPECT_EQ(m_Sphere->m_Motion.x, 0.0f);
    }
    m_Sphere->m_Flags = 0;
    // The velocity is given per second and kept per step.
    m_Sphere->SetVelocity({60, -120, 30, 6});
    KWVector v;
    m_Sphere->GetVelocity(&v);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.y, -2.0f);
    EXPECT_FLOAT_EQ(v.z, 0.5f);
    EXPECT_FLOAT_EQ(v.w, 0.1f);
}

// Each step adds the spin step to the spin and the spin to the orientation, which the
// frame hands to the owner; the velocity is held to the speed limit before the move.
TEST_F(SphereTest, StepsTurnTheBallAndLimitItsSpeed)
{
    KWSphereSettings s = Settings();
    s.MaxSpeed = 0.1f;
    m_Sphere->Place({0, 50, 0, 1}, s);
    m_Sphere->m_Flags = 1;  // no gravity
    m_Sphere->m_SpinStep = {0, std::sin(0.1f), 0, std::cos(0.1f)};  // 0.2 radians about y
    m_Sphere->m_Velocity = {0.3f, 0.4f, 0, 0.5f};
    m_Sphere->Step();
    EXPECT_NEAR(m_Sphere->m_Orientation.y, std::sin(0.1f), 1e-6f);  // spin 0.2, turned 0.2
    EXPECT_NEAR(m_Sphere->m_Velocity.x, 0.06f, 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Velocity.y, 0.08f, 1e-6f);
    EXPECT_EQ(m_Sphere->m_Velocity.w, 0.0f);
    EXPECT_NEAR(m_Sphere->m_Position.x, 0.06f, 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Position.y, 50.08f, 1e-5f);
    m_Sphere->Step();
    // Spin 0.4, turned 0.2 + 0.4.
    EXPECT_NEAR(m_Sphere->m_Spin.y, std::sin(0.2f), 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Spin.w, std::cos(0.2f), 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Orientation.y, std::sin(0.3f), 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Orientation.w, std::cos(0.3f), 1e-6f);
    EXPECT_NEAR(m_Ball->m_Rotation.y, std::sin(0.3f), 1e-6f);
    EXPECT_NEAR(m_Ball->m_Rotation.w, std::cos(0.3f), 1e-6f);
    m_Sphere->m_Flags = 0;
}

// A resolved contact takes 0.15 x radius of the spin's part along the contact normal
// away (the arm is -normal x radius): a spin about the normal keeps 0.85 of it.
TEST_F(SphereTest, ContactDampsTheSpinAboutTheNormal)
{
    const KWVector normals[] = {{0, 1, 0, 0}, {0.6f, 0.8f, 0, 0}, {0, 0.8f, -0.6f, 0}};
    for (const KWVector& n : normals) {
        SCOPED_TRACE(testing::Message() << n.x << " " << n.y << " " << n.z);
        m_Sphere->Place({0, 1, 0, 1}, Settings());
        const float half = 0.4f;  // sin of half the spin angle
        m_Sphere->m_Spin = {n.x * half, n.y * half, n.z * half, std::sqrt(1.0f - half * half)};
        m_Sphere->m_Velocity = n * -0.01f;
        KWCollisionList list;
        list.Init();
        Contact(&list, n, 0.001f);
        m_Sphere->Resolve(&list);
        EXPECT_NEAR(m_Sphere->m_Spin.x, 0.85f * half * n.x, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Spin.y, 0.85f * half * n.y, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Spin.z, 0.85f * half * n.z, 1e-6f);
        EXPECT_NEAR(m_Sphere->m_Spin.w, std::sqrt(1.0f - half * half), 1e-6f);
    }
}

// Rolling on the floor turns sliding into spin and loses speed to friction.
TEST_F(SphereTest, RollingFrictionSpinsTheBall)
{
    m_Sphere->Place({0, 1, 0, 1}, Settings(0.0f, 0.4f));  // friction 0.2 after derivation
    m_Sphere->m_Settings.SpinGrip = 1.0f;
    m_Sphere->m_Velocity = {0.1f, -0.01f, 0, 0};
    KWCollisionList list;
    list.Init();
    Contact(&list, {0, 1, 0, 0}, 0.01f);
    m_Sphere->Resolve(&list);
    // Sliding (0.1, 0, 0) against arm (0, -1, 0): the velocity loses 0.2 of it.
    EXPECT_NEAR(m_Sphere->m_Velocity.x, 0.1f - 0.1f * 0.2f, 1e-6f);
    // Spin about -z (rolling forward along +x): r x a = (0,-1,0) x (-0.1,0,0) = (0,0,-0.1).
    EXPECT_LT(m_Sphere->m_Spin.z, 0.0f);
    EXPECT_NEAR(m_Sphere->m_Spin.x, 0.0f, 1e-6f);
}

TEST_F(SphereTest, SphereVersusSphere)
{
    auto* other = static_cast<KWItem*>(KWItem::Create());
    auto* otherSphere = new KWItemPhysicsSphere;
    other->SetPhysics(otherSphere);
    KWSphereSettings s = Settings(0.0f);  // Bounce 1
    s.Mass = 2.0f;
    m_Sphere->Place({0, 0, 0, 1}, Settings());
    otherSphere->Place({1.5f, 0, 0, 1}, s);
    m_Sphere->m_Velocity = {0.3f, 0, 0, 0};
    otherSphere->m_Velocity = {0, 0, 0, 0};

    XItemContactRecord record;
    record.m_Side = 0;
    ASSERT_TRUE(m_Sphere->FillContact(&record));
    record.m_Side = 1;
    ASSERT_TRUE(otherSphere->FillContact(&record));
    EXPECT_EQ(record.m_Sides[0].m_pItem, m_Ball);
    EXPECT_EQ(record.m_Sides[1].m_Weight, 1000.0f);
    EXPECT_EQ(record.m_Sides[1].m_pShape, &otherSphere->m_Shape);
    EXPECT_EQ(record.m_Sides[0].m_Filled, 1);
    record.m_Side = 0;
    record.m_Normal = {-1, 0, 0, 0};  // from the other towards this one
    record.m_Depth = 0.5f;
    record.m_Sides[0].m_Flags = 0xFF;
    m_Sphere->RespondToContact(&record);
    // rel = -0.3, j = -0.3, m = 2/3: J = (0.2, 0, 0).
    EXPECT_NEAR(m_Sphere->m_Velocity.x, 0.1f, 1e-6f);
    EXPECT_NEAR(otherSphere->m_Velocity.x, 0.1f, 1e-6f);
    EXPECT_NEAR(m_Sphere->m_Position.x, -0.25f, 1e-6f);
    EXPECT_NEAR(otherSphere->m_Position.x, 1.75f, 1e-6f);
    EXPECT_EQ(otherSphere->m_ShownPosition.x, otherSphere->m_Position.x);
    EXPECT_EQ(record.m_Sides[0].m_Flags, 0x02);

    // Touching without approaching (rel 0): no impulse, but the overlap is still shared.
    m_Sphere->m_Velocity = {0, 0.2f, 0, 0};
    otherSphere->m_Velocity = {0, 0.2f, 0, 0};
    record.m_Sides[0].m_Flags = 0xFF;
    m_Sphere->RespondToContact(&record);
    EXPECT_EQ(m_Sphere->m_Velocity.y, 0.2f);
    EXPECT_FLOAT_EQ(otherSphere->m_Velocity.y, 0.2f);
    EXPECT_NEAR(m_Sphere->m_Position.x, -0.5f, 1e-6f);
    EXPECT_NEAR(otherSphere->m_Position.x, 2.0f, 1e-6f);
    EXPECT_EQ(record.m_Sides[0].m_Flags, 0x02);
    m_Sphere->SetPosition({-0.25f, 0, 0, 1});

    // Separating along the normal: nothing is pushed.
    m_Sphere->m_Velocity = {-0.3f, 0, 0, 0};
    record.m_Sides[0].m_Flags = 0xFF;
    m_Sphere->RespondToContact(&record);
    EXPECT_EQ(m_Sphere->m_Velocity.x, -0.3f);
    EXPECT_NEAR(m_Sphere->m_Position.x, -0.25f, 1e-6f);
    EXPECT_EQ(record.m_Sides[0].m_Flags, 0x02);

    // A partner that is not a sphere: nothing at all.
    delete other->m_pPhysics;
    other->SetPhysics(new KWItemPhysicsExt);
    m_Sphere->m_Velocity = {0.3f, 0, 0, 0};
    record.m_Sides[0].m_Flags = 0xFF;
    m_Sphere->RespondToContact(&record);
    EXPECT_EQ(m_Sphere->m_Velocity.x, 0.3f);
    EXPECT_EQ(record.m_Sides[0].m_Flags, 0xFF);
    delete other;
}

TEST_F(SphereTest, LinkBindsToOneAnimator)
{
    m_Sphere->SetLink(m_Planes);
    m_Sphere->SetLink(nullptr);
    EXPECT_EQ(m_Sphere->m_pLink, m_Planes);
    // The linked animator's own contact pass is not asked; only its entity is offered
    // (this one has none), so the world's items are not asked either.
    m_Planes->AddPlane({0, 1, 0, 0}, 0.0f);
    m_Sphere->Place({0, 0.5f, 0, 1}, Settings());
    m_Sphere->Step();
    EXPECT_EQ(m_Planes->m_Calls, 0);
    EXPECT_EQ(m_Sphere->m_Grounded, 0);
}

// A thin wall (a quad at x = 5.1 facing -x, no thickness) on a collidable item: a ball
// of radius 0.5 moving 3 units a step would pass it between two steps; the swept
// query finds it, and the mesh contacts stop the ball in front of it.
TEST_F(SphereTest, NoTunnellingThroughAThinWall)
{
    GeoFileBuilder b;
    const MeshSpec wall = MeshSpec::QueryQuad({{{5.1f, -5, -5}, {5.1f, -5, 5}, {5.1f, 5, 5}, {5.1f, 5, -5}}}, {-1, 0, 0});
    const int mesh = b.AddMesh(0, wall);
    b.AddEntityEntry(0x02000001u, mesh);
    {
        GeoImageFixture file(b.Build());
        ASSERT_TRUE(file.Link()) << GetGeoLinkContext().m_Message;
        KWItem* wallItem = AddWall(file);
        RollAlongX();
        // Steps 1 and 2 end at 3 and 6 (the sweep looks back along the step just
        // made); step 3 finds the wall on that path, rewinds and stops the ball.
        for (int i = 0; i < 6; ++i) m_Sphere->Step();
        EXPECT_LT(m_Sphere->m_Position.x + 0.5f, 5.1f);
        EXPECT_EQ(m_Sphere->m_Velocity.x, 0.0f);
        m_Env->RemoveItem(wallItem);
        delete wallItem;
    }
}

// The swept test places the ball along the step just made, earliest first, and keeps
// the contacts of the first placement that touches: the wall's physics hears how deep
// the ball was there. A ball of radius 0.5 moving 3 a step samples the third step's
// path (3 to 6) every 0.375, from 3.375 on; it is stopped where that step began (from
// a later placement, its centre already past a wall at 3.7, it would go through).
TEST_F(SphereTest, TheSweepKeepsTheFirstPlacementThatTouches)
{
    const struct {
        float wallX;
        float depth;  // the ball's front at the first touching placement, past the wall
    } cases[] = {
        {3.7f, 0.175f},  // the first placement (3.375, front 3.875) already touches
        {4.8f, 0.2f},    // the fourth (4.5, front 5.0)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wallX);
        GeoFileBuilder b;
        const float x = c.wallX;
        b.AddEntityEntry(0x02000001u,
                         b.AddMesh(0, MeshSpec::QueryQuad({{{x, -5, -5}, {x, -5, 5}, {x, 5, 5}, {x, 5, -5}}}, {-1, 0, 0})));
        GeoImageFixture file(b.Build());
        ASSERT_TRUE(file.Link()) << GetGeoLinkContext().m_Message;
        auto* heard = new HeardPhysics;
        KWItem* wallItem = AddWall(file, heard);
        RollAlongX();
        for (int i = 0; i < 4; ++i) m_Sphere->Step();
        EXPECT_GE(heard->m_Heard, 1);
        EXPECT_NEAR(heard->m_First.m_Depth, c.depth, 1e-4f);
        EXPECT_NEAR(m_Sphere->m_Position.x, 3.0f, 1e-5f);
        EXPECT_EQ(m_Sphere->m_Velocity.x, 0.0f);
        m_Env->RemoveItem(wallItem);
        delete wallItem;
    }
}
