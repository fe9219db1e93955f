// Platform physics and its riders: a rider carried at the platform's velocity and swept
// around its turn, the landing dip and the tilt, which contacts make riders, the parts of
// a scripted platform, and the carrier follow step of both rider kinds.
#include "Code/Game/items/XItemPhysics_Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/TestAnimator.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr float kRiderRadius = 0.5f;

KWVector XYZ(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }

class PlatformPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFrameRate(60);
        GeoFileBuilder b;
        GameDataSet::AddPlatformModel(b);
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        m_File->GeoFile();  // before linking, so that the entities know their file
        ASSERT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        g_GameItemEnv.ReleaseMaps();
        m_File.reset();
        g_CameraHandler = nullptr;
        g_CameraState.m_pProxyItem = nullptr;
        SetFrameRate(60);
    }
    XItem* AddItem(uint32_t categories, const KWVector& at)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, categories);
        return item;
    }
    // A collidable platform item at the position showing the model's deck (or, with
    // `scripted`, the model's script), with platform physics without gravity that the
    // world's contact step leaves out.
    XItemPhysics_Platform* AddPlatform(const KWVector& at, uint16_t flags = 0, bool scripted = false)
    {
        XItem* item = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, at);
        KWItemAnimator* animator = CreateItemAnimator(
            m_File->GeoFile(), scripted ? GameDataSet::kPlatformModel : GameDataSet::kPlatformDeck);
        EXPECT_NE(animator, nullptr);
        if (animator) item->AddAnimator(animator);
        auto* p = new XItemPhysics_Platform();
        item->SetPhysics(p);
        p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED;
        p->m_Gravity = 0.0f;
        p->m_PlatformFlags = flags;
        return p;
    }
    // A rider of the physics class in the physics list.
    template <typename Physics = XItemPhysics>
    Physics* AddRider(const KWVector& at)
    {
        XItem* item = AddItem(1u << XGameItemEnv::kPhysicsList, at);
        auto* p = new Physics();
        item->SetPhysics(p);
        if constexpr (std::is_base_of_v<XItemPhysics, Physics>) p->SetSphereShape(kRiderRadius);
        return p;
    }
    std::unique_ptr<GeoImageFixture> m_File;
};

// A contact against the platform with the normal and the classification flags.
KWContact MakeContact(const KWVector& normal, uint8_t flags, uint8_t shapeIndex = 0)
{
    KWContact c{};
    c.m_Normal = normal;
    c.m_ContactFlags = flags;
    c.m_ShapeIndex = shapeIndex;
    return c;
}

}  // namespace

// A rider on a platform moving at constant velocity gets the platform's velocity out as
// its external push and moves with it every frame.
TEST_F(PlatformPhysicsTest, RiderMovesWithAPlatformAtConstantVelocity)
{
    XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1});
    XItemPhysics* rider = AddRider({0, 1.0f, 0, 1});
    const KWVector v{3.0f, 0.0f, 0.0f, 0.0f};
    for (int frame = 0; frame < 40; ++frame) {
        platform->m_Velocity = v;
        const KWVector before = rider->m_pOwner->m_Position;
        g_GameItemEnv.Update();
        if (frame < 20) continue;  // landed and carried by now
        EXPECT_FLOAT_EQ(platform->m_VelocityOut.x, v.x);
        EXPECT_EQ(rider->m_Motion.x, platform->m_VelocityOut.x);
        EXPECT_NEAR(rider->m_pOwner->m_Position.x - before.x, v.x / 60.0f, 1e-5f) << frame;
        EXPECT_NEAR(rider->m_pOwner->m_Position.y, kRiderRadius, 0.01f);
    }
    // The carrier lives for one frame: the follow step forgot it.
    EXPECT_EQ(rider->m_pCarrier, nullptr);
    EXPECT_FALSE(static_cast<XItem*>(rider->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
    EXPECT_EQ(rider->m_pLastFirstRider, nullptr);
}

// One update at 30 frames a second (F = 2): the item moves by the dip offset / 60 plus
// the velocity (with the pushed flag, plus the external push) x F / 60, turns by the turn
// velocity x F, hands that move out x 60 / F as the velocity out, and clears the frame's
// inputs, its contact flags (kept as the previous ones), its rider and its own carrier.
TEST_F(PlatformPhysicsTest, UpdateMovesByTheFrameInputsAndClearsThem)
{
    SetFrameRate(30);
    XItem* carrier = AddItem(0, {0, 0, 0, 1});
    for (const bool pushed : {false, true}) {
        SCOPED_TRACE(pushed);
        XItemPhysics_Platform* p =
            AddPlatform({1, 2, 3, 1}, pushed ? uint16_t(XItemPhysics_Platform::PLATFORM_PUSHED) : uint16_t(0));
        auto* item = static_cast<XItem*>(p->m_pOwner);
        p->m_Velocity = {6, 0, -3, 0};
        p->m_Motion = {12, 0, 0, 0};
        p->m_TurnVelocity = {0, 0.25f, 0.125f, 0};
        p->m_DipOffset = {0, -3, 0, 0};
        p->m_Flags2 = XItemPhysics::CONTACT_GROUND | XItemPhysics::CONTACT_WALL;
        p->m_GameFlags |= XItemPhysics::GAME_CONVEYOR_DONE;
        p->m_pFirstRider = carrier;
        p->SetCarrier(carrier);
        ASSERT_TRUE(item->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
        p->Update();
        const float vx = pushed ? 18.0f : 6.0f;
        EXPECT_NEAR(item->m_Position.x, 1.0f + vx / 30.0f, 1e-5f);
        EXPECT_NEAR(item->m_Position.y, 2.0f - 3.0f / 60.0f, 1e-5f);
        EXPECT_NEAR(item->m_Position.z, 3.0f - 3.0f / 30.0f, 1e-5f);
        EXPECT_NEAR(item->m_Rotation.y, 0.5f, 1e-6f);
        EXPECT_NEAR(item->m_Rotation.z, 0.25f, 1e-6f);
        EXPECT_NEAR(p->m_VelocityOut.x, vx, 1e-4f);
        EXPECT_NEAR(p->m_VelocityOut.y, -1.5f, 1e-4f);
        EXPECT_NEAR(p->m_VelocityOut.z, -3.0f, 1e-4f);
        EXPECT_EQ(p->m_PreviousTurnVelocity.y, 0.25f);
        EXPECT_EQ(p->m_PreviousTurnVelocity.z, 0.125f);
        for (const KWVector& cleared : {p->m_Velocity, p->m_Motion, p->m_TurnVelocity, p->m_DipOffset}) {
            EXPECT_EQ(cleared.x, 0.0f);
            EXPECT_EQ(cleared.y, 0.0f);
            EXPECT_EQ(cleared.z, 0.0f);
        }
        EXPECT_EQ(p->m_PreviousContactFlags, XItemPhysics::CONTACT_GROUND | XItemPhysics::CONTACT_WALL);
        EXPECT_EQ(p->m_Flags2, 0);
        EXPECT_EQ(p->m_pFirstRider, nullptr);
        EXPECT_EQ(p->m_pCarrier, nullptr);
        EXPECT_FALSE(item->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
        EXPECT_FALSE(p->m_GameFlags & XItemPhysics::GAME_CONVEYOR_DONE);
    }

    // With gravity the platform falls as any item does, but its fall speed has no limit.
    XItemPhysics_Platform* falling = AddPlatform({0, 10, 0, 1});
    falling->m_Flags &= ~uint16_t(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED);
    falling->m_Gravity = 9.0f;
    falling->m_GameFlags |= XItemPhysics::GAME_LIMIT_FALL;
    falling->m_MaxFallSpeed = 0.1f;
    falling->Update();
    falling->Update();
    EXPECT_NEAR(falling->m_FallSpeed, -0.6f, 1e-5f);  // 9 x 2 / 60 a frame
    EXPECT_NEAR(falling->m_pOwner->m_Position.y, 10.0f - (0.3f + 0.6f) / 30.0f, 1e-5f);

    // A platform that moves into the next zone of a map knows its new zone at once.
    MapFileFixture maps(1);  // zone i covers x 10 i to 10 i + 10
    ASSERT_TRUE(maps.Linked());
    KWItemAnimator_Map* map = g_GameItemEnv.AddMap(maps.File(), 0x85000000, nullptr);
    ASSERT_NE(map, nullptr);
    XItemPhysics_Platform* crossing = AddPlatform({8, 1, 0, 1});
    auto* crossingItem = static_cast<XItem*>(crossing->m_pOwner);
    crossingItem->UpdateLocation(crossingItem->m_Position);
    ASSERT_EQ(crossingItem->m_LocationCode, int16_t(map->m_MapIndex << 8));
    crossing->m_Velocity = {120, 0, 0, 0};  // 4 units this frame
    crossing->Update();
    EXPECT_EQ(crossingItem->m_LocationCode, int16_t((map->m_MapIndex << 8) | 1));
}

// A rider 3 units from the centre of a platform turning 1 radian a second about y is
// swept around the centre; a conveyor push of the frame is kept and added to.
TEST_F(PlatformPhysicsTest, RiderIsSweptAroundTheTurningPlatform)
{
    XItemPhysics_Platform* platform = AddPlatform({1, 0, 1, 1});
    XItemPhysics* rider = AddRider({4, 0.5f, 1, 1});
    platform->m_PreviousTurnVelocity = {0, 1.0f / 60.0f, 0, 0};
    platform->m_VelocityOut = {0.5f, 0, 0, 0};
    const float b = 1.0f / 60.0f;
    const KWVector sweep{(3.0f * std::cos(b) - 3.0f) * 60.0f, 0.0f, -3.0f * std::sin(b) * 60.0f, 0.0f};
    for (bool conveyor : {false, true}) {
        SCOPED_TRACE(conveyor);
        rider->m_Motion = {1, 0, 0, 7};
        rider->m_Turn = {0.25f, 2, 0.5f, 0.75f};
        rider->m_GameFlags = conveyor ? uint32_t(XItemPhysics::GAME_CONVEYOR_DONE) : 0u;
        platform->CarryRider(rider->m_pOwner, 0, nullptr);
        const float pushX = conveyor ? 1.5f : 0.5f;
        EXPECT_NEAR(rider->m_Motion.x, pushX + sweep.x, 1e-4f);
        EXPECT_NEAR(rider->m_Motion.z, sweep.z, 1e-4f);
        EXPECT_EQ(rider->m_Turn.y, conveyor ? 2.0f + b : b);
        // Only the yaw is handed on: a plain carry leaves no other turn.
        EXPECT_EQ(rider->m_Turn.x, conveyor ? 0.25f : 0.0f);
        EXPECT_EQ(rider->m_Turn.z, conveyor ? 0.5f : 0.0f);
        EXPECT_EQ(rider->m_Turn.w, conveyor ? 0.75f : 0.0f);
    }
    // A roll about x or z carries a rider off the axis up or down. 3 units out along z,
    // a turn of a about x takes it to (0, -3 sin a, 3 cos a); 3 units out along x, a turn
    // of a about z takes it to (3 cos a, 3 sin a, 0). At 30 frames a second the frame's
    // turn is twice the rate and the push is the move x 30.
    for (const uint32_t fps : {60u, 30u}) {
        SetFrameRate(fps);
        const float a = 0.03f * 60.0f / float(fps);
        const struct {
            KWVector turn, offset, moved;
        } rolls[] = {
            {{0.03f, 0, 0, 0}, {0, 0, 3, 0}, {0, -3.0f * std::sin(a), 3.0f * std::cos(a), 0}},
            {{0, 0, 0.03f, 0}, {3, 0, 0, 0}, {3.0f * std::cos(a), 3.0f * std::sin(a), 0, 0}},
        };
        for (const auto& r : rolls) {
            SCOPED_TRACE(testing::Message() << fps << " fps, turn x " << r.turn.x);
            platform->m_PreviousTurnVelocity = r.turn;
            platform->m_VelocityOut = {0, 0.5f, 0, 0};
            rider->m_GameFlags = 0;
            rider->m_pOwner->m_Position = platform->m_pOwner->m_Position + r.offset;
            platform->CarryRider(rider->m_pOwner, 0, nullptr);
            const float perSecond = float(fps);
            EXPECT_NEAR(rider->m_Motion.x, (r.moved.x - r.offset.x) * perSecond, 1e-3f);
            EXPECT_NEAR(rider->m_Motion.y, 0.5f + (r.moved.y - r.offset.y) * perSecond, 1e-3f);
            EXPECT_NEAR(rider->m_Motion.z, (r.moved.z - r.offset.z) * perSecond, 1e-3f);
        }
    }
    SetFrameRate(60);
    platform->m_PreviousTurnVelocity = {0, b, 0, 0};

    // Over a second of frames the rider keeps its distance from the centre and goes a
    // radian round (clockwise seen from above, as yaw grows).
    rider->m_pOwner->m_Position = {4, 0.5f, 1, 1};
    platform->m_VelocityOut = {0, 0, 0, 0};
    for (int i = 0; i < 60; ++i) {
        rider->m_Motion = {0, 0, 0, 0};
        platform->CarryRider(rider->m_pOwner, 0, nullptr);
        rider->m_pOwner->m_Position = rider->m_pOwner->m_Position + XYZ(rider->m_Motion) * (1.0f / 60.0f);
    }
    const KWVector o = rider->m_pOwner->m_Position - platform->m_pOwner->m_Position;
    EXPECT_NEAR(std::sqrt(o.x * o.x + o.z * o.z), 3.0f, 0.01f);
    EXPECT_NEAR(std::atan2(o.x, o.z), 3.14159265f / 2.0f + 1.0f, 0.01f);
}

// With the dip flag a landing starts a 30-frame dip that sinks the platform and brings it
// back to its height; a second landing 10 frames later lasts 30 frames from then.
TEST_F(PlatformPhysicsTest, LandingDipSinksAndReturnsAndALaterLandingExtendsIt)
{
    XItemPhysics_Platform* platform = AddPlatform({0, 2, 0, 1}, XItemPhysics_Platform::PLATFORM_DIP);
    XItemPhysics* rider = AddRider({0, 2.5f, 0, 1});
    KWItem* item = platform->m_pOwner;
    platform->AddRider(rider->m_pOwner, 0, nullptr);
    EXPECT_EQ(platform->m_pFirstRider, rider->m_pOwner);
    EXPECT_EQ(rider->m_pCarrier, item);
    float lowest = 2.0f;
    for (int i = 0; i < 20; ++i) {
        platform->Update();
        lowest = std::fmin(lowest, item->m_Position.y);
    }
    EXPECT_NEAR(lowest, 2.0f - 9.0f / 60.0f, 1e-4f);  // nine tenths of the rate, summed
    EXPECT_NEAR(item->m_Position.y, 2.0f, 1e-5f);
    EXPECT_EQ(platform->m_DipActive, 1);

    XItemPhysics_Platform* second = AddPlatform({0, 2, 0, 1}, XItemPhysics_Platform::PLATFORM_DIP);
    second->AddRider(rider->m_pOwner, 0, nullptr);
    for (int i = 0; i < 10; ++i) second->Update();
    second->AddRider(rider->m_pOwner, 0, nullptr);
    for (int i = 0; i < 29; ++i) second->Update();
    EXPECT_EQ(second->m_DipActive, 1);
    second->Update();
    EXPECT_EQ(second->m_DipActive, 0);
    EXPECT_EQ(second->m_pFirstRider, nullptr);  // the update forgets the frame's rider

    // The step that finishes the rise takes off what the sums leave over: |up sum| minus
    // down sum, here 3 - 1.
    second->StartDip();
    second->m_DipRate = -2.0f;
    second->m_DipDepth = 0.1f;
    second->m_DipUpSum = -3.0f;
    second->m_DipDownSum = 1.0f;
    second->m_DipOffset = {0, 0, 0, 0};
    second->StepDip();
    EXPECT_EQ(second->m_DipRate, 0.0f);
    EXPECT_FLOAT_EQ(second->m_DipOffset.y, -2.0f);
}

// With the tilt flag a rider tilts the platform toward it (not on a ledge grab), and
// the tilt decays with the item's x and z angles.
TEST_F(PlatformPhysicsTest, RiderTiltsThePlatformTowardItUnlessGrabbing)
{
    XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_TILT);
    XItemPhysics* rider = AddRider({0, 0, 2, 1});
    platform->AddRider(rider->m_pOwner, XItemPhysics_Platform::kRiderGrab, nullptr);
    EXPECT_EQ(platform->m_Tilt.x, 0.0f);
    platform->AddRider(rider->m_pOwner, 0, nullptr);
    EXPECT_NEAR(platform->m_Tilt.x, 2.0f * 0.02f, 1e-6f);  // toward +z: about x
    EXPECT_NEAR(platform->m_Tilt.z, 0.0f, 1e-6f);
    platform->m_pOwner->m_Rotation = {0.1f, 0.5f, 0.0f, 0.0f};
    platform->Update();
    EXPECT_NEAR(platform->m_Tilt.x, 0.04f * 0.96f, 1e-6f);
    EXPECT_EQ(platform->m_Tilt.w, 1.0f);
    // The angles settle by 5 %, then the frame's turn (the tilt) is added; yaw is kept.
    EXPECT_NEAR(platform->m_pOwner->m_Rotation.x, 0.1f * 0.95f + 0.04f * 0.96f, 1e-6f);
    EXPECT_EQ(platform->m_pOwner->m_Rotation.y, 0.5f);

    // A rider toward +x tilts about z alone, and that tilt decays too.
    XItemPhysics_Platform* side = AddPlatform({20, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_TILT);
    side->AddRider(AddRider({22, 0, 0, 1})->m_pOwner, 0, nullptr);
    EXPECT_NEAR(side->m_Tilt.x, 0.0f, 1e-6f);
    EXPECT_NEAR(side->m_Tilt.z, -2.0f * 0.02f, 1e-6f);
    side->Update();
    EXPECT_NEAR(side->m_Tilt.z, -0.04f * 0.96f, 1e-6f);
}

// Which contacts make the touching item a rider: a floor contact from above does (not
// for the camera's proxy item); one whose normal points down more steeply than -0.8
// never does and marks the platform as touched from below.
TEST_F(PlatformPhysicsTest, ContactsFromAboveMakeRidersAndFromBelowMarkThePlatform)
{
    const struct {
        KWVector normal;
        uint8_t flags, shapeIndex;
        bool probe;
        bool rider, below;
        uint8_t flagsAfter;  // the contact's result byte as the rider's collision step reads it back
    } cases[] = {
        {{0, 1, 0, 0}, KWContact::kFloor, 0, false, true, false, KWContact::kFloor | KWContact::kCallbackCalled},
        {{0, 1, 0, 0}, KWContact::kFloor, 0, true, false, false, KWContact::kFloor},  // the camera's proxy
        {{0, -1, 0, 0}, KWContact::kFloor, 0, false, false, true, KWContact::kCallbackCalled},
        {{0, 1, 0, 0}, KWContact::kFloor, KWContact::kReversedNormal, false, false, true,
         KWContact::kCallbackCalled},  // flipped: down
        {{0, -0.79f, 0.61f, 0}, KWContact::kResponds, 0, false, false, false, KWContact::kResponds},  // a wall
        {{0, -0.8f, 0.6f, 0}, KWContact::kResponds, 0, false, false, true,
         KWContact::kResponds | KWContact::kCallbackCalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normal.y);
        XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1});
        XItemPhysics* rider = AddRider({0, 0.5f, 0, 1});
        g_CameraState.m_pProxyItem = c.probe ? rider->m_pOwner : nullptr;
        KWContact contact = MakeContact(c.normal, c.flags, c.shapeIndex);
        platform->OnContact(rider, contact);
        EXPECT_EQ(rider->m_pCarrier != nullptr, c.rider);
        EXPECT_EQ(platform->m_pFirstRider != nullptr, c.rider);
        EXPECT_EQ((static_cast<XItem*>(rider->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST) != 0, c.rider);
        EXPECT_EQ((platform->m_Flags2 & XItemPhysics_Platform::kContactBelow) != 0, c.below);
        EXPECT_EQ(contact.m_ContactFlags, c.flagsAfter);
    }
    // Physics that is not the extended kind is passed over.
    XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1});
    XItem* other = AddItem(0, {0, 0.5f, 0, 1});
    auto* plain = new KWItemPhysics();
    other->SetPhysics(plain);
    KWContact contact = MakeContact({0, 1, 0, 0}, KWContact::kFloor);
    platform->OnContact(plain, contact);
    EXPECT_EQ(platform->m_pFirstRider, nullptr);

    // A rolling ball rides too: the platform's item becomes its carrier and its item is
    // marked riding. Extended physics of neither kind takes the push but no carrier.
    platform->m_VelocityOut = {2, 0, 0, 0};
    XItemPhysicsSphere* ball = AddRider<XItemPhysicsSphere>({0, 0.5f, 0, 1});
    KWContact ballContact = MakeContact({0, 1, 0, 0}, KWContact::kFloor);
    platform->OnContact(ball, ballContact);
    EXPECT_EQ(ball->m_pCarrier, platform->m_pOwner);
    EXPECT_TRUE(static_cast<XItem*>(ball->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
    EXPECT_EQ(ball->m_Motion.x, 2.0f);
    KWItemPhysicsExt* neither = AddRider<KWItemPhysicsExt>({0, 0.5f, 0, 1});
    KWContact neitherContact = MakeContact({0, 1, 0, 0}, KWContact::kFloor);
    platform->OnContact(neither, neitherContact);
    EXPECT_FALSE(static_cast<XItem*>(neither->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
    EXPECT_EQ(neither->m_Motion.x, 2.0f);
}

// The parts of a scripted platform: each entity on the script's channels, with its
// snapshot; a rebuild makes them the previous parts and registers them again.
TEST_F(PlatformPhysicsTest, ScriptedPlatformRegistersItsEntityParts)
{
    XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_PARTS, true);
    KWItem* item = platform->m_pOwner;
    auto* script = static_cast<KWItemAnimator_Script*>(item->GetFirstAnimator());
    ASSERT_TRUE(IsKindOf(static_cast<KWPlacementItem*>(script), &KWItemAnimator_Script::s_Class));
    item->UpdateAnimators();  // the deck's channel starts
    KWItemAnimator* deck = script->Channel(0)->m_pAnimator;
    ASSERT_NE(deck, nullptr);
    ASSERT_TRUE(IsKindOf(static_cast<KWPlacementItem*>(deck), &KWItemAnimator_Entity::s_Class));

    platform->RegisterParts(script, 2);  // too deep
    platform->RegisterParts(deck, 0);    // not a script
    EXPECT_EQ(platform->GetPartCount(false), 0);
    platform->RebuildParts();
    ASSERT_EQ(platform->GetPartCount(false), 1);
    const XPlatformPart* part = platform->FindPart(deck, false);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->parent, script);
    EXPECT_EQ(part->position.y, deck->m_Position.y);
    EXPECT_EQ(platform->FindNearestPart({5, 0, 0, 1}, false), part);
    EXPECT_EQ(platform->FindNearestPart({5, 0, 0, 1}, true), nullptr);
    // Far from the world's origin the part next to the position is found all the same.
    XItemPhysics_Platform* far = AddPlatform({200, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_PARTS, true);
    far->m_pOwner->UpdateAnimators();
    far->RebuildParts();
    ASSERT_EQ(far->GetPartCount(false), 1);
    auto* farScript = static_cast<KWItemAnimator_Script*>(far->m_pOwner->GetFirstAnimator());
    KWItemAnimator* farDeck = farScript->Channel(0)->m_pAnimator;
    farDeck->ComputeWorldMatrixFromRoot();
    ASSERT_NEAR(farDeck->m_WorldMatrix.GetRow(3).x, 200.0f, 1.0f);
    const XPlatformPart* farPart = far->FindNearestPart({201, 0, 0, 1}, false);
    ASSERT_NE(farPart, nullptr);
    EXPECT_EQ(farPart->part, farDeck);
    platform->RebuildParts();
    EXPECT_EQ(platform->GetPartCount(true), 1);
    EXPECT_NE(platform->FindPart(deck, true), nullptr);
    EXPECT_NE(platform->FindPart(deck, false), nullptr);
    // Every rebuild frees the records it drops: the heap in use stays level.
    const auto inUse = [] {
        uint32_t used = 0;
        for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
        return used;
    };
    const uint32_t before = inUse();
    for (int i = 0; i < 4; ++i) platform->RebuildParts();
    EXPECT_EQ(platform->GetPartCount(true), 1);
    EXPECT_LE(inUse(), before);
    // A platform's end frees both lists' records: the heap in use comes back to where it
    // was before that platform was made.
    const uint32_t beforeMade = inUse();
    auto* doomed = new XItemPhysics_Platform();
    item->SetPhysics(doomed);
    doomed->m_PlatformFlags = XItemPhysics_Platform::PLATFORM_PARTS;
    doomed->RebuildParts();
    doomed->RebuildParts();
    ASSERT_EQ(doomed->GetPartCount(false), 1);
    ASSERT_EQ(doomed->GetPartCount(true), 1);
    item->SetPhysics(platform);
    delete doomed;
    EXPECT_LE(inUse(), beforeMade);

    // Without the parts flag nothing is registered.
    XItemPhysics_Platform* plain = AddPlatform({0, 0, 0, 1}, 0, true);
    plain->m_pOwner->UpdateAnimators();
    plain->RebuildParts();
    EXPECT_EQ(plain->GetPartCount(false), 0);
}

// The nearest part is the one whose drawn position is closest, wherever it sits in the
// list; each list is searched on its own.
TEST_F(PlatformPhysicsTest, NearestPartIsTheClosestOfItsList)
{
    XItemPhysics_Platform* platform = AddPlatform({0, 0, 0, 1});
    std::vector<KWItemAnimator*> parts;
    for (const float x : {1.0f, 5.0f, 9.0f}) {
        TestAnimator* a = TestAnimator::Make();
        platform->m_pOwner->AddAnimator(a);
        a->m_WorldMatrix = KWMatrix::Identity();
        a->m_WorldMatrix.SetRow(3, {x, 2.0f, 0.0f, 1.0f});
        parts.push_back(a);
    }
    const auto add = [](GrowableArray<XPlatformPart*>& list, KWItemAnimator* part) {
        auto* record = static_cast<XPlatformPart*>(MemAlloc(sizeof(XPlatformPart)));
        *record = {nullptr, part, {0, 0, 0, 1}, {0, 0, 0, 1}};
        list.Add(record);
    };
    for (KWItemAnimator* part : parts) add(platform->m_Parts, part);
    add(platform->m_PreviousParts, parts[2]);
    add(platform->m_PreviousParts, parts[0]);
    const struct {
        KWVector at;
        bool previous;
        int nearest;
    } cases[] = {
        {{1.2f, 2, 0, 1}, false, 0}, {{4.8f, 2, 0, 1}, false, 1}, {{5.0f, 2, 2.5f, 1}, false, 1},
        {{8.0f, 0, 0, 1}, false, 2}, {{4.8f, 2, 0, 1}, true, 0},  {{5.2f, 2, 0, 1}, true, 2},
    };
    for (const auto& c : cases) {
        const XPlatformPart* found = platform->FindNearestPart(c.at, c.previous);
        ASSERT_NE(found, nullptr) << c.at.x;
        EXPECT_EQ(found->part, parts[c.nearest]) << c.at.x << " previous " << c.previous;
    }
}

// A grabbing rider without a contact (a player hanging from the platform) takes the
// nearest part of the previous rebuild as its carrier record; a rider that does not grab
// takes none.
TEST_F(PlatformPhysicsTest, AGrabbingRiderTakesTheNearestPart)
{
    XItemPhysics_Platform* platform = AddPlatform({2, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_PARTS, true);
    KWItem* item = platform->m_pOwner;
    item->UpdateAnimators();
    platform->RebuildParts();
    platform->RebuildParts();  // the parts become the previous ones
    KWItemAnimator* deck = static_cast<KWItemAnimator_Script*>(item->GetFirstAnimator())->Channel(0)->m_pAnimator;
    ASSERT_NE(platform->FindPart(deck, true), nullptr);
    for (const uint32_t options : {0u, uint32_t(XItemPhysics_Platform::kRiderGrab)}) {
        XItemPhysics* rider = AddRider({3, -1.0f, 0.5f, 1});
        platform->CarryRider(rider->m_pOwner, options, nullptr);
        EXPECT_EQ(rider->m_CarrierRecord.part, options ? deck : nullptr) << options;
    }
    // A contact with a touched mesh names the part: the animator that offered the mesh,
    // snapshotted as it stands now, grabbing or not.
    auto* entityDeck = static_cast<KWItemAnimator_Entity*>(deck);
    KWCollisionCandidate candidate{};
    candidate.m_pEntity = entityDeck->GetEntity();
    candidate.m_pOfferingPlacement = deck;
    ASSERT_NE(candidate.m_pEntity, nullptr);
    deck->m_Position = {0.25f, 0.5f, -0.75f, 1};
    for (const uint32_t options : {0u, uint32_t(XItemPhysics_Platform::kRiderGrab)}) {
        XItemPhysics* rider = AddRider({3, 0.5f, 0.5f, 1});
        KWContact contact = MakeContact({0, 1, 0, 0}, KWContact::kFloor);
        contact.m_pCandidate = &candidate;
        platform->CarryRider(rider->m_pOwner, options, &contact);
        EXPECT_EQ(rider->m_CarrierRecord.part, deck) << options;
        EXPECT_EQ(rider->m_CarrierRecord.position.x, 0.25f);
        EXPECT_EQ(rider->m_CarrierRecord.position.z, -0.75f);
    }
    // Without the parts flag no rider gets a part.
    platform->m_PlatformFlags = 0;
    XItemPhysics* plain = AddRider({3, 0.5f, 0.5f, 1});
    KWContact contact = MakeContact({0, 1, 0, 0}, KWContact::kFloor);
    contact.m_pCandidate = &candidate;
    platform->CarryRider(plain->m_pOwner, 0, &contact);
    EXPECT_EQ(plain->m_CarrierRecord.part, nullptr);
}

// A rider standing on an animated part follows the part's move and turn since its
// contact (it keeps its place on the part, measured from where the part was last drawn);
// the sphere follows the move but does not turn; a part that is not among the
// platform's parts moves nothing.
TEST_F(PlatformPhysicsTest, RidersFollowTheAnimatedPartTheyStandOn)
{
    XItemPhysics_Platform* platform = AddPlatform({2, 0, 0, 1}, XItemPhysics_Platform::PLATFORM_PARTS, true);
    KWItem* item = platform->m_pOwner;
    item->UpdateAnimators();
    platform->RebuildParts();
    KWItemAnimator* deck = static_cast<KWItemAnimator_Script*>(item->GetFirstAnimator())->Channel(0)->m_pAnimator;
    ASSERT_NE(deck, nullptr);
    const KWQuat quarter{0.0f, std::sin(0.4f), 0.0f, std::cos(0.4f)};  // 0.8 radians about y

    XItemPhysics* rider = AddRider({3, 0.5f, 0.5f, 1});
    XItemPhysicsSphere* ball = AddRider<XItemPhysicsSphere>({3, 0.5f, 0.5f, 1});
    ball->SetPosition({3, 0.5f, 0.5f, 1});
    // The rider's place in the deck's frame.
    const auto local = [&](const KWVector& p) {
        deck->ComputeWorldMatrixFromRoot();
        return TransformVector4({p.x, p.y, p.z, 1.0f}, deck->m_WorldMatrix.Inverse());
    };
    const KWVector before = local(rider->m_pOwner->m_Position);
    rider->SetCarrier(item);
    rider->SetCarrierRecord(deck, 0);
    ball->SetCarrier(item);
    ball->SetCarrierRecord(deck, 0);
    EXPECT_TRUE(static_cast<XItem*>(rider->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
    deck->SetPosition(deck->m_Position + KWVector{0.5f, 0.25f, 0, 0});
    deck->SetRotation({quarter.x, quarter.y, quarter.z, quarter.w});
    const float yaw = rider->m_pOwner->m_Rotation.y;
    rider->Move();
    ball->Move();
    const KWVector after = local(rider->m_pOwner->m_Position);
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
    // The rider turns with the part by the part's whole yaw change.
    EXPECT_NEAR(rider->m_pOwner->m_Rotation.y - yaw, 0.8f, 1e-5f);
    EXPECT_NEAR(ball->m_Position.x, rider->m_pOwner->m_Position.x, 1e-4f);
    EXPECT_NEAR(ball->m_Position.z, rider->m_pOwner->m_Position.z, 1e-4f);
    EXPECT_EQ(ball->m_pOwner->m_Position.x, ball->m_Position.x);
    EXPECT_EQ(ball->m_pOwner->m_Rotation.y, 0.0f);
    // One frame only: the carrier and its record are gone, and a second step moves
    // nothing.
    EXPECT_EQ(rider->m_pCarrier, nullptr);
    EXPECT_EQ(rider->m_CarrierRecord.part, nullptr);
    EXPECT_EQ(ball->m_pCarrier, nullptr);
    EXPECT_FALSE(static_cast<XItem*>(rider->m_pOwner)->m_UpdateFlags & XItem::UPDATE_PHYSICS_POST);
    const KWVector settled = rider->m_pOwner->m_Position;
    rider->Move();
    EXPECT_EQ(rider->m_pOwner->m_Position.x, settled.x);

    // A part the platform does not know carries nothing.
    TestAnimator* stranger = TestAnimator::Make();
    item->AddAnimator(stranger);
    rider->SetCarrier(item);
    rider->SetCarrierRecord(stranger, 0);
    stranger->SetPosition({1, 0, 0, 0});
    rider->Move();
    EXPECT_EQ(rider->m_pOwner->m_Position.x, settled.x);
    EXPECT_EQ(rider->m_CarriedMove.x, 0.0f);

    // A ball that nothing carries leaves its item where it was: the sphere's own
    // collision step may have moved the sphere since, and the item follows it only at
    // the next update.
    ball->SetPosition({7, 0.5f, 0.5f, 1});
    const KWVector drawn = ball->m_pOwner->m_Position;
    ball->Move();
    EXPECT_EQ(ball->m_pOwner->m_Position.x, drawn.x);
}
