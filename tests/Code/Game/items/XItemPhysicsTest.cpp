// The game's item physics: gravity and the ground, the step limit and the swept move,
// face filters, surface classes, conveyor faces, dragged and exclusive items, contacts
// passed to the touched item, and the rolling ball's surface, special faces and impact
// sound.
#include "Code/Game/items/XItemPhysics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWFaceVertexSource.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/TestAnimator.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr float kStep = 9.8f / 60.0f;  // one frame's gravity at 60 frames a second

// Remembers the contacts the touched item's physics and handler and the mover heard.
class HeardPhysics : public KWItemPhysicsExt {
public:
    void OnContact(KWItemPhysics* other, const KWContact&) override { heardFrom.push_back(other); }
    std::vector<KWItemPhysics*> heardFrom;
};
class HeardHandler : public XItemHandler {
public:
    void OnPhysicsContact(KWItemPhysics* physics, void* contact) override
    {
        heardFrom.push_back(physics);
        lastContact = contact;
    }
    std::vector<KWItemPhysics*> heardFrom;
    void* lastContact = nullptr;
};
class HeardMover : public XItemPhysics {
public:
    void OnItemContact(KWItem* item, KWContact*) override { touched.push_back(item); }
    std::vector<KWItem*> touched;
};

// Fills `list` with the contacts of `ball` (radius 1) resting 0.1 deep in a floor at
// height 2 (its centre at y 2.9), against the items and the meshes, as `sphere` meets them.
void CollideRestingBall(KWCollisionList& list, const KWCollisionShape& ball, XItemPhysicsSphere* sphere)
{
    list.Init();
    list.m_pShapes = &ball;
    list.m_ShapeCount = 1;
    list.m_Placement.SetRow(3, {0, 2.9f, 0, 1});
    list.ComputeBoundingSphere(list.m_Placement, 4);
    g_GameItemEnv.CollideWithItems(&list, sphere->m_pOwner);
    list.CollideMeshes();
}


}  // namespace

// Falling, landing, standing pressed to the ground at -3.0, and walking off an edge.
TEST_F(ItemPhysicsTest, FallsStandsAndWalksOffAnEdge)
{
    AddPlainFloor();
    XItemPhysics* p = AddMover({0, 3, 0, 1});
    KWItem* item = p->m_pOwner;
    int frames = 0;
    while (!(p->m_Flags2 & XItemPhysics::CONTACT_GROUND) && frames < 300) Frame(p), ++frames;
    ASSERT_LT(frames, 300);
    EXPECT_NEAR(item->m_Position.y, 0.5f, 0.01f);
    for (int i = 0; i < 10; ++i) {
        Frame(p);
        EXPECT_EQ(p->m_FallSpeed, -3.0f);  // not a growing speed
        EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    }
    EXPECT_NEAR(item->m_Position.y, 0.5f, 0.01f);
    // Off the edge: one frame more at -3.0 (its ground was this frame's), then the fall
    // starts from rest.
    item->SetPosition({30, 0.5f, 0, 1});
    Frame(p);
    EXPECT_EQ(p->m_FallSpeed, -3.0f);
    EXPECT_FALSE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    Frame(p);
    EXPECT_FLOAT_EQ(p->m_FallSpeed, -kStep);
    Frame(p);
    EXPECT_FLOAT_EQ(p->m_FallSpeed, -2.0f * kStep);
}

TEST_F(ItemPhysicsTest, GravityFlagsAndJumpHeight)
{
    XItemPhysics* p = AddMover({0, 100, 0, 1});
    p->m_GameFlags |= XItemPhysics::GAME_LIMIT_FALL;
    for (int i = 0; i < 120; ++i) {
        Frame(p);
        ASSERT_GE(p->m_FallSpeed, -5.0f);
    }
    EXPECT_EQ(p->m_FallSpeed, -5.0f);
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    Frame(p);
    EXPECT_EQ(p->m_FallSpeed, 0.0f);

    // A jump of height 2 peaks at 2 within the per-frame integration.
    p->m_Flags &= uint16_t(~XItemPhysics::PHYS_NO_GRAVITY);
    p->m_GameFlags = XItemPhysics::GAME_SHAPE_READY;
    KWItem* item = p->m_pOwner;
    item->SetPosition({0, 0, 0, 1});
    p->SetJumpHeight(2.0f);
    float peak = 0.0f;
    for (int i = 0; i < 120; ++i) {
        Frame(p);
        peak = std::fmax(peak, item->m_Position.y);
    }
    EXPECT_NEAR(peak, 2.0f, 0.1f);
    EXPECT_EQ(XItemPhysics().GetDefaultGravity(), 9.8f);
    // The take-off speed sqrt(2 h g), raised by one frame's share F / 60.
    p->SetJumpHeight(2.0f);
    EXPECT_NEAR(p->m_FallSpeed, 6.2609903f * (61.0f / 60.0f), 1e-5f);
    g_FrameRate.frameFactor = 2.0f;
    p->m_Gravity = 20.0f;
    p->SetJumpHeight(0.1f);
    EXPECT_NEAR(p->m_FallSpeed, 2.0f * (62.0f / 60.0f), 1e-5f);
}

// The fall speed of one update (g = 9.8 / 60 a frame at 60 frames a second): held at
// -3.0 on the ground, restarted from rest once after leaving it, neither with physics
// flag 2; the item moves by it.
TEST_F(ItemPhysicsTest, FallSpeedRules)
{
    constexpr uint16_t ground = XItemPhysics::CONTACT_GROUND, unclamped = XItemPhysics::PHYS_UNCLAMPED;
    const struct {
        const char* name;
        uint16_t physFlags, contact, previous;
        uint32_t gameFlags;
        float before, after;
    } cases[] = {
        {"on the ground, falling", 0, ground, 0, 0, -1.0f, -3.0f},
        {"on the ground, falling, previous ground too", 0, ground, ground, 0, -10.0f, -3.0f},
        {"on the ground, rising", 0, ground, 0, 0, 2.0f, 2.0f - kStep},
        {"on the ground, at rest", 0, ground, 0, 0, 0.0f, -kStep},
        {"on the ground, unclamped", unclamped, ground, ground, 0, -1.0f, -1.0f - kStep},
        {"just left the ground, falling", 0, 0, ground, 0, -1.0f, -kStep},
        {"just left the ground, rising", 0, 0, ground, 0, 1.0f, 1.0f - kStep},
        {"just left the ground, unclamped", unclamped, 0, ground, 0, -1.0f, -1.0f - kStep},
        {"in the air", 0, XItemPhysics::CONTACT_WALL, XItemPhysics::CONTACT_WALL, 0, -1.0f, -1.0f - kStep},
        {"fall limit", 0, 0, 0, XItemPhysics::GAME_LIMIT_FALL, -4.95f, -5.0f},
        {"fall limit not reached", 0, 0, 0, XItemPhysics::GAME_LIMIT_FALL, -4.0f, -4.0f - kStep},
        {"no fall limit", 0, 0, 0, 0, -4.95f, -4.95f - kStep},
        {"no gravity", XItemPhysics::PHYS_NO_GRAVITY, ground, 0, 0, -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XItemPhysics* p = AddMover({0, 100, 0, 1});
        p->m_Flags |= c.physFlags;
        p->m_GameFlags |= c.gameFlags;
        p->m_Flags2 = c.contact;
        p->m_PreviousContactFlags = c.previous;
        p->m_FallSpeed = c.before;
        p->Update();
        EXPECT_FLOAT_EQ(p->m_FallSpeed, c.after);
        EXPECT_FLOAT_EQ(p->m_pOwner->m_Position.y, 100.0f + c.after / 60.0f);
        EXPECT_EQ(p->m_PreviousPosition.y, 100.0f);
        EXPECT_EQ(p->m_PreviousContactFlags, c.contact);
    }
}

// At frame factor F = 2: the move is (velocity x F + root motion) / 60, the root motion
// not scaled; the turn is (external turn + turn velocity) x F; velocity out = move x 60 / F.
TEST_F(ItemPhysicsTest, UpdateScalesVelocityAndTurnButNotRootMotionByTheFrameFactor)
{
    XItemPhysics* p = AddMover({0, 10, 0, 1});
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    KWItem* item = p->m_pOwner;
    g_FrameRate.frameFactor = 2.0f;
    p->m_Velocity = {3, 0, 0, 5};
    p->m_Motion = {0, 0, 1.5f, 0};
    p->m_RootMotion = {6, 0, 3, 0};
    p->m_Turn = {0.1f, 0, 0, 0};
    p->m_TurnVelocity = {0, 0.2f, 0, 0};
    p->Update();
    EXPECT_FLOAT_EQ(item->m_Position.x, 0.2f);    // (3 x 2 + 6) / 60
    EXPECT_FLOAT_EQ(item->m_Position.z, 0.1f);    // (1.5 x 2 + 3) / 60
    EXPECT_FLOAT_EQ(item->m_Position.y, 10.0f);
    EXPECT_FLOAT_EQ(item->m_Rotation.x, 0.2f);
    EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.4f);
    EXPECT_FLOAT_EQ(p->m_VelocityOut.x, 6.0f);   // 0.2 x 60 / 2
    EXPECT_FLOAT_EQ(p->m_VelocityOut.z, 3.0f);
    EXPECT_EQ(p->m_PreviousRootMotion.x, 6.0f);
    EXPECT_EQ(p->m_RootMotion.x, 0.0f);
    EXPECT_EQ(p->m_Turn.x, 0.0f);
    EXPECT_EQ(p->m_TurnVelocity.y, 0.0f);

    // A stopped clock (F = 0) moves by the root motion alone and reports no velocity.
    g_FrameRate.frameFactor = 0.0f;
    p->m_Velocity = {3, 0, 0, 0};
    p->m_RootMotion = {6, 0, 0, 0};
    p->Update();
    EXPECT_FLOAT_EQ(item->m_Position.x, 0.3f);
    EXPECT_EQ(p->m_VelocityOut.x, 0.0f);
    EXPECT_EQ(p->m_VelocityOut.z, 0.0f);
}

// Physics flag bit 3: no contacts with other items, so an item floor does not hold it.
TEST_F(ItemPhysicsTest, NoItemContactsFallsThroughAnItemFloor)
{
    AddPlainFloor();
    for (bool contacts : {true, false}) {
        XItemPhysics* p = AddMover({contacts ? 0.0f : 5.0f, 0.6f, 0, 1});
        if (!contacts) p->m_Flags |= XItemPhysics::PHYS_NO_ITEM_CONTACTS;
        for (int i = 0; i < 60; ++i) Frame(p);
        EXPECT_EQ((p->m_Flags2 & XItemPhysics::CONTACT_GROUND) != 0, contacts);
        if (contacts)
            EXPECT_NEAR(p->m_pOwner->m_Position.y, 0.5f, 0.01f);
        else
            EXPECT_LT(p->m_pOwner->m_Position.y, -1.0f);
    }
}

// Flag 0x20000: the collision step leaves the level map out (item contacts still count).
TEST_F(ItemPhysicsTest, NoMapFlagLeavesTheLevelMapOut)
{
    struct CollideCounter : KWItemAnimator_Map {
        void Collide(const KWMatrix*, KWCollisionList*, uint32_t*) override { ++collides; }
        int collides = 0;
    };
    MapFileFixture level(1);
    auto* map = new CollideCounter;
    ASSERT_TRUE(map->Bind(level.File(), MapFileFixture::Code(0)));
    ASSERT_EQ(g_GameItemEnv.AddMap(level.File(), MapFileFixture::Code(0), map), map);
    AddPlainFloor();
    XItemPhysics* p = AddMover({0, 0.5f, 0, 1});
    Frame(p);
    EXPECT_EQ(map->collides, 1);
    p->m_GameFlags |= XItemPhysics::GAME_NO_MAP;
    Frame(p);
    EXPECT_EQ(map->collides, 1);
    EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    g_GameItemEnv.ReleaseMaps();
}

// L = 0.9 r. A move of 2.5 L: cut to L, or with flag 0x8000 swept in n = 2.5 + 1.5 = 4
// sub-steps of D / 4; the sub-step count is clamped as a float.
TEST_F(ItemPhysicsTest, StepLimitCutsOrSweepsLongMoves)
{
    const float r = 0.5f, limit = 0.9f * r;
    struct Case {
        uint32_t flags;
        float move;
        float expectedMove;
        float expectedSubStep;
    } cases[] = {
        {0, 2.5f * limit, limit, 0.0f},
        {XItemPhysics::GAME_SWEEP, 2.5f * limit, 2.5f * limit, 2.5f * limit / 4.0f},
        {XItemPhysics::GAME_NO_STEP_LIMIT, 2.5f * limit, 2.5f * limit, 0.0f},
        {XItemPhysics::GAME_NO_STEP_LIMIT | XItemPhysics::GAME_SWEEP, 2.5f * limit, 2.5f * limit,
         2.5f * limit / 4.0f},
        {0, 0.5f * limit, 0.5f * limit, 0.0f},
        // 1e6 L would ask for a million sub-steps: 1,024 of D / 1024.
        {XItemPhysics::GAME_SWEEP, 1e6f * limit, 1e6f * limit, 1e6f * limit / 1024.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        XItemPhysics* p = AddMover({0, 0, 0, 1}, r);
        p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
        p->m_GameFlags |= c.flags;
        p->m_Velocity = {c.move * 60.0f, 0, 0, 0};
        p->Update();
        EXPECT_NEAR(p->m_pOwner->m_Position.x, c.expectedMove, 1e-3f * c.expectedMove);
        EXPECT_NEAR(p->m_SubStep.x, c.expectedSubStep, 1e-4f * c.expectedMove);
        EXPECT_NEAR(p->m_VelocityOut.x, c.expectedMove * 60.0f, 1e-3f * c.expectedMove * 60.0f);
        // A swept frame's collision step only clears the done bit.
        const bool swept = c.expectedSubStep > 0.0f;
        EXPECT_EQ((p->m_GameFlags & XItemPhysics::GAME_SWEEP_DONE) != 0, swept);
        p->ResolveCollisions();
        EXPECT_FALSE(p->m_GameFlags & (XItemPhysics::GAME_SWEEP_DONE | XItemPhysics::GAME_SWEEP_PENDING));
        EXPECT_LE(p->m_SubStepCount, 0.0f);
    }
    // A NaN move sweeps nothing.
    XItemPhysics* p = AddMover({0, 0, 0, 1}, r);
    p->m_GameFlags |= XItemPhysics::GAME_SWEEP;
    p->m_Velocity = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
    p->Update();
    EXPECT_EQ(p->m_SubStepCount, 0.0f);
}

// The sweep stops a fast item at a floor it would otherwise pass between two frames.
TEST_F(ItemPhysicsTest, SweptMoveStopsAtTheFloor)
{
    AddPlainFloor();
    XItemPhysics* p = AddMover({0, 2, 0, 1});
    p->m_GameFlags |= XItemPhysics::GAME_SWEEP;
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->m_Velocity = {0, -5.0f * 60.0f, 0, 0};  // 5 units down in one frame
    Frame(p);
    EXPECT_NEAR(p->m_pOwner->m_Position.y, 0.5f, 0.05f);
    EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);

    // The sub-steps place the shape without the item's rotation: an item rolled upside
    // down whose sphere sits 1 below its origin still lands on that sphere.
    XItemPhysics* rolled = AddMover({5, 3, 0, 1});
    rolled->m_Shape = KWCollisionShape::MakeSphere({0, -1, 0, 0}, 0.5f);
    rolled->m_pOwner->m_Rotation = {0, 0, 3.14159265f, 0};
    rolled->m_GameFlags |= XItemPhysics::GAME_SWEEP;
    rolled->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    rolled->m_Velocity = {0, -5.0f * 60.0f, 0, 0};
    Frame(rolled);
    EXPECT_NEAR(rolled->m_pOwner->m_Position.y, 1.5f, 0.05f);
    EXPECT_TRUE(rolled->m_Flags2 & XItemPhysics::CONTACT_GROUND);
}

// The face filters by the flags word and the owner's category (2 watch-bot companion,
// 3 camera, 7 watch-bot mode); physics without an owner counts as neither.
TEST_F(ItemPhysicsTest, FaceFiltersByCategory)
{
    // One group with one face; its flags word is the material word at group + 10.
    uint8_t group[16] = {0, 0, 1, 0};
    KWContact contact{};
    contact.m_pGroup = group;
    XItemHandler_Player player;
    const auto drops = [&](uint16_t flags, int32_t category, bool owned) {
        std::memcpy(group + 10, &flags, 2);
        XItemPhysics p;
        XItem* owner = nullptr;
        if (owned) {
            owner = static_cast<XItem*>(XItem::Create());
            owner->m_HandlerWords[0] = category;
            p.m_pOwner = owner;
        }
        contact.m_ContactFlags = 0;
        XItemPhysics::ContactCallback(&contact, &p);
        delete owner;
        return (contact.m_ContactFlags & KWContact::kIgnore) != 0;
    };
    struct Case {
        uint16_t flags;
        bool none, other, bot, camera, mode7;  // dropped for: no owner, category 1, 2, 3, 7
    } cases[] = {
        {0x0000, false, false, false, false, false},
        {0x0004, true, true, true, true, true},
        {0x0080, true, true, true, true, true},
        {0x0040, false, false, true, true, false},
        {0x0030, false, true, false, false, true},
        {0x0020, false, true, true, true, false},
        {0x0018, false, false, false, false, false},  // without a sliding player
        {0x0008, false, false, false, false, false},
        {0x00C0, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(drops(c.flags, 0, false), c.none);
        EXPECT_EQ(drops(c.flags, 1, true), c.other);
        EXPECT_EQ(drops(c.flags, 2, true), c.bot);
        EXPECT_EQ(drops(c.flags, 3, true), c.camera);
        EXPECT_EQ(drops(c.flags, 7, true), c.mode7);
    }
    // Kind 0x18 lets camera and watch-bot through while the player slides under a
    // slide-under trigger (move states 15 and 16).
    g_PlayerHandler = &player;
    int trigger = 0;
    player.m_pSlideUnderTrigger = &trigger;
    for (int32_t state : {14, 15, 16, 17}) {
        player.m_MoveState = state;
        const bool sliding = state == 15 || state == 16;
        EXPECT_EQ(drops(0x18, 2, true), sliding);
        EXPECT_EQ(drops(0x18, 3, true), sliding);
        EXPECT_FALSE(drops(0x18, 1, true));
    }
    player.m_pSlideUnderTrigger = nullptr;
    EXPECT_FALSE(drops(0x18, 3, true));
}

// A face with flag bit 2 never pushes the item out; kind 0x40 stops everything but the
// camera and the watch-bot.
TEST_F(ItemPhysicsTest, FilteredFacesDoNotPushOut)
{
    AddPlainFloor(0.0f, 0x0004);
    AddPlainFloor(-2.0f, 0x0040);
    XItemPhysics* item = AddMover({0, 0.3f, 0, 1}, 0.5f, 1);
    XItemPhysics* camera = AddMover({0, -1.7f, 0, 1}, 0.5f, 3);
    XItemPhysics* other = AddMover({5, -1.7f, 5, 1}, 0.5f, 1);
    for (XItemPhysics* p : {item, camera, other}) {
        p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
        p->ResolveCollisions();
    }
    EXPECT_EQ(item->m_pOwner->m_Position.y, 0.3f);
    EXPECT_EQ(item->m_Flags2, 0);
    EXPECT_EQ(camera->m_pOwner->m_Position.y, -1.7f);
    EXPECT_NEAR(other->m_pOwner->m_Position.y, -1.5f, 1e-4f);
    EXPECT_TRUE(other->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    EXPECT_EQ(other->m_FaceFlags, 0x40);
    EXPECT_EQ(other->m_SurfaceClass, 0);
}

TEST_F(ItemPhysicsTest, SurfaceClassesAndFaceFlags)
{
    struct Case {
        uint16_t faceFlags, contactFlags, surface;
    } cases[] = {
        {0x08, 0, 1},     {0x10, 0, 2},     {0x38, 0, 4},       {0x20, 0, 8},   {0x28, 0, 32},
        {0x68, 0, 256},   {0x18, 0, 0},     {0x40, 0, 0},       {0x00, 0, 0},   {0x0B, 0, 1},
        {0x00, 0x08, 0x10}, {0x20, 0x09, 0x18}, {0x00, 0x03, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XItemPhysics::SurfaceClass(c.faceFlags, c.contactFlags), c.surface)
            << c.faceFlags << " " << c.contactFlags;

    // The first kind bits touched are kept; all other bits are or-ed.
    uint8_t group[24] = {0, 0, 2, 0};
    const uint16_t first = 0x0109, second = 0x0A12;
    std::memcpy(group + 10, &first, 2);
    std::memcpy(group + 20, &second, 2);
    XItemPhysics p;
    KWContact contact{};
    contact.m_pGroup = group;
    contact.m_Normal = {0, -1, 0, 0};
    contact.m_ShapeIndex = KWContact::kReversedNormal;  // flipped: the normal points up
    XItemPhysics::ContactCallback(&contact, &p);
    EXPECT_EQ(p.m_ContactNormal.x, 0.0f);
    EXPECT_EQ(p.m_ContactNormal.y, 1.0f);  // still of unit length
    EXPECT_EQ(p.m_Flags2, 0);
    contact.m_FaceIndex = 1;
    contact.m_ShapeIndex = 0;  // a ceiling
    XItemPhysics::ContactCallback(&contact, &p);
    EXPECT_EQ(p.m_FaceFlags, 0x0B09 | 0x02);
    EXPECT_EQ(p.m_ContactNormal.y, -1.0f);
    EXPECT_EQ(p.m_Flags2, XItemPhysics::CONTACT_CEILING);
    // A ceiling needs a normal pointing down by more than 0.9.
    const struct {
        float y;
        bool ceiling;
    } slopes[] = {{-0.9f, false}, {-0.91f, true}, {-0.85f, false}};
    for (const auto& c : slopes) {
        p.m_Flags2 = 0;
        contact.m_Normal = {std::sqrt(1.0f - c.y * c.y), c.y, 0, 0};
        XItemPhysics::ContactCallback(&contact, &p);
        EXPECT_EQ(p.m_Flags2 == XItemPhysics::CONTACT_CEILING, c.ceiling) << c.y;
    }

    // Marking a contact done sets its result bit 4 and keeps the others.
    contact.m_ContactFlags = 0x81;
    p.MarkContactDone(nullptr, &contact, nullptr);
    EXPECT_EQ(contact.m_ContactFlags, 0x85);
}

// Standing across two scrolling cells adds one push a frame, along the
// texture's scroll: u grows by one per 5-unit cell along +x, the rate 100 is 0.2 u a
// second, so 1 unit a second, and the picture moves toward lower u.
TEST_F(ItemPhysicsTest, ConveyorFacesPushOncePerFrame)
{
    MeshSpec::FloorSpec spec;
    spec.columns = 2;
    spec.rows = 2;
    spec.corner = {0, 0, 0};
    spec.cellTextures = {1, 1, 0, 0};
    AddFloor(spec, 100);
    XItemPhysics* p = AddMover({5, 0.4f, 2.5f, 1});
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->ResolveCollisions();
    EXPECT_TRUE(p->m_GameFlags & XItemPhysics::GAME_CONVEYOR_DONE);
    EXPECT_NEAR(p->m_Motion.x, -1.0f, 1e-5f);
    EXPECT_NEAR(p->m_Motion.z, 0.0f, 1e-5f);
    // A second collision step in the same frame (a sweep's next sub-step) adds none.
    p->m_pOwner->SetPosition({5, 0.4f, 2.5f, 1});
    p->ResolveCollisions();
    EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    EXPECT_NEAR(p->m_Motion.x, -1.0f, 1e-5f);
    p->Update();
    EXPECT_FALSE(p->m_GameFlags & XItemPhysics::GAME_CONVEYOR_DONE);
    EXPECT_NEAR(p->m_pOwner->m_Position.x, 5.0f - 1.0f / 60.0f, 1e-5f);
    EXPECT_EQ(p->m_Motion.x, 0.0f);

    // The plain cells carry nothing.
    p->m_pOwner->SetPosition({5, 0.4f, 7.5f, 1});
    p->ResolveCollisions();
    EXPECT_EQ(p->m_Motion.x, 0.0f);
    EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
}

TEST_F(ItemPhysicsTest, DraggedItemFollowsHorizontalPushOuts)
{
    XItemPhysics* p = AddMover({0, 0, 0, 1});
    XItem* dragged = AddItem(0, {1, 1, 1, 1});
    dragged->SetPhysics(new XItemPhysics());
    p->m_pDragged = dragged;
    p->m_PushOut = {0.5f, 2, -0.25f, 0};
    p->ApplyPushOut(nullptr);
    EXPECT_EQ(p->m_pOwner->m_Position.y, 2.0f);
    EXPECT_EQ(dragged->m_Position.x, 1.5f);
    EXPECT_EQ(dragged->m_Position.y, 1.0f);
    EXPECT_EQ(dragged->m_Position.z, 0.75f);
    // Without physics, or gone from the world, it is left alone.
    dragged->SetPhysics(nullptr);
    p->ApplyPushOut(nullptr);
    EXPECT_EQ(dragged->m_Position.x, 1.5f);
    g_GameItemEnv.RemoveItem(dragged);
    dragged->SetPhysics(new XItemPhysics());
    p->ApplyPushOut(nullptr);
    EXPECT_EQ(dragged->m_Position.x, 1.5f);
    delete dragged;
}

// With an exclusive item only its meshes are touched, wherever the map and the other
// items lie.
TEST_F(ItemPhysicsTest, ExclusiveCollisionItem)
{
    AddPlainFloor(0.0f);
    XItem* exclusive = AddPlainFloor(-2.0f);
    XItemPhysics* p = AddMover({0, 0.3f, 0, 1});
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->m_pExclusive = exclusive;
    p->ResolveCollisions();
    EXPECT_EQ(p->m_Flags2, 0);
    EXPECT_EQ(p->m_pOwner->m_Position.y, 0.3f);
    p->m_pOwner->SetPosition({0, -1.7f, 0, 1});
    p->ResolveCollisions();
    EXPECT_TRUE(p->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    EXPECT_NEAR(p->m_pOwner->m_Position.y, -1.5f, 1e-4f);
}

TEST_F(ItemPhysicsTest, ContactsReachTheTouchedItem)
{
    XItem* floor = AddPlainFloor();
    auto* physics = new HeardPhysics();
    floor->SetPhysics(physics);
    auto* handler = new HeardHandler();
    floor->SetHandler(handler);
    HeardMover* p = AddMover<HeardMover>({0, 0.3f, 0, 1});
    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->ResolveCollisions();
    ASSERT_FALSE(physics->heardFrom.empty());
    EXPECT_EQ(physics->heardFrom[0], p);
    ASSERT_EQ(handler->heardFrom.size(), physics->heardFrom.size());
    EXPECT_EQ(handler->heardFrom[0], p);
    EXPECT_NE(handler->lastContact, nullptr);
    ASSERT_EQ(p->touched.size(), physics->heardFrom.size());
    EXPECT_EQ(p->touched[0], floor);
    EXPECT_NEAR(p->m_ContactPoint.y, 0.0f, 1e-5f);
    EXPECT_EQ(p->m_ContactNormal.y, 1.0f);
}

TEST_F(ItemPhysicsTest, ShapeFromTheCollisionRecordAndSpeed)
{
    XItemPhysics* p = AddMover({0, 0, 0, 1});
    p->m_GameFlags = 0;
    p->m_Shape = KWCollisionShape::MakeNone();
    auto* answer = TestAnimator::Make();
    p->m_pOwner->AddAnimator(answer);
    p->Update();  // no record: no shape, and the shape counts as loaded
    EXPECT_TRUE(p->m_Shape.IsType(KWShapeType::None));
    EXPECT_TRUE(p->m_GameFlags & XItemPhysics::GAME_SHAPE_READY);
    answer->m_LocatorHash = XItemPhysics::kCollisionLocator;
    answer->m_Locator.m_Rotation = {0, 0, 0, 1};
    answer->m_Locator.m_Size[0] = 1.0f;
    answer->m_Locator.m_Size[1] = 0.4f;
    answer->m_Locator.m_Kind = KWLocatorRecord::kKindCapsule;
    p->LoadCollisionShape();
    EXPECT_TRUE(p->m_Shape.IsType(KWShapeType::Capsule));
    EXPECT_EQ(p->m_Shape.GetSphereRadius(), 0.4f);

    p->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
    p->m_Velocity = {3, 0, 4, 0};
    p->Update();
    EXPECT_NEAR(p->GetSpeed(), 5.0f, 1e-4f);
    SetFrameRate(30);
    p->m_Velocity = {3, 0, 4, 0};
    p->Update();
    EXPECT_NEAR(p->GetSpeed(), 5.0f, 1e-4f);  // twice the move, half the frames
    EXPECT_NEAR(p->m_VelocityOut.z, 4.0f, 1e-4f);
}

// The ball's impact sound: strength = (|n . v| - 0.03) x 370.37; heard only on walls
// (normal y below 0.3) and above 15.
TEST_F(ItemPhysicsTest, SphereImpactSoundLevels)
{
    struct Case {
        KWVector normal, velocity;
        int32_t level;
    } cases[] = {
        {{1, 0, 0, 0}, {-0.1f, 0, 0, 0}, 100},      // strength 25.9
        {{1, 0, 0, 0}, {-0.07f, 0, 0, 0}, 0},       // strength 14.8
        {{1, 0, 0, 0}, {-0.0706f, 0, 0, 0}, 100},   // strength 15.04
        {{0, 1, 0, 0}, {0, -1, 0, 0}, 0},           // a floor
        {{0.96f, 0.28f, 0, 0}, {-1, 0, 0, 0}, 100}, // steep enough: y 0.28
        {{0.95f, 0.31f, 0, 0}, {-1, 0, 0, 0}, 0},
        {{2, 0, 0, 0}, {-0.05f, 0, 0, 0}, 100},     // the dot product of the unnormalised normal
        {{0.9539392f, 0.3f, 0, 0}, {-1, 0, 0, 0}, 0},  // y exactly 0.3 is not below it
    };
    for (const Case& c : cases) {
        float ny = -1.0f;
        EXPECT_EQ(XItemPhysicsSphere::ImpactLevel(c.normal, c.velocity, &ny), c.level) << c.normal.y;
        EXPECT_NEAR(ny, c.normal.y / Length3(c.normal), 1e-6f);
        if (c.normal.y == 0.3f) { EXPECT_EQ(ny, 0.3f); }  // the boundary itself
    }
    XItemPhysicsSphere sphere;
    EXPECT_NEAR(sphere.CheckImpact({0, 1, 0, 0}, {0, -1, 0, 0}), 1.0f, 1e-6f);
    EXPECT_TRUE(sphere.m_Flags2 & XItemPhysics::CONTACT_GROUND);
    sphere.CheckImpact({1, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_FALSE(sphere.m_Flags2 & XItemPhysics::CONTACT_GROUND);
    // Ground needs y above 0.8: exactly 0.8 is not ground.
    sphere.m_Flags2 = XItemPhysics::CONTACT_GROUND;
    EXPECT_EQ(sphere.CheckImpact({0.6f, 0.8f, 0, 0}, {0, 0, 0, 0}), 0.8f);
    EXPECT_FALSE(sphere.m_Flags2 & XItemPhysics::CONTACT_GROUND);
}

TEST_F(ItemPhysicsTest, SphereUpdateMovesByThePush)
{
    auto* sphere = AddMover<XItemPhysicsSphere>({1, 2, 3, 1});
    sphere->SetPosition({1, 2, 3, 1});
    sphere->m_Motion = {60, 0, -30, 7};
    sphere->m_Push = {1, 0, 0, 0};
    sphere->Update();
    EXPECT_EQ(sphere->m_Position.x, 2.0f);
    EXPECT_EQ(sphere->m_ShownPosition.z, 2.5f);
    EXPECT_EQ(sphere->m_pOwner->m_Position.x, 2.0f);
    EXPECT_EQ(sphere->m_VelocityOut.x, 60.0f);
    EXPECT_EQ(sphere->m_PreviousPush.x, 1.0f);
    EXPECT_EQ(sphere->m_Push.x, 0.0f);
    EXPECT_EQ(sphere->m_Motion.x, 0.0f);
    sphere->m_SphereFlags = XItemPhysicsSphere::SPHERE_FROZEN;
    sphere->m_Motion = {60, 0, 0, 0};
    sphere->Update();
    EXPECT_EQ(sphere->m_Position.x, 2.0f);
    // A stopped clock (F = 0) moves nothing and reports no velocity.
    sphere->m_SphereFlags = 0;
    g_FrameRate.frameFactor = 0.0f;
    sphere->m_Motion = {60, 0, 0, 0};
    sphere->Update();
    EXPECT_EQ(sphere->m_Position.x, 2.0f);
    EXPECT_EQ(sphere->m_VelocityOut.x, 0.0f);
}

// Ball levels (kind 4): contacts on faces of kind 0x40 are dropped unless the ball is
// the player's in move state 29, 47 or 62; the special face height is kept either way,
// and the surface class comes from every contact's face.
TEST_F(ItemPhysicsTest, SphereSpecialFacesOnBallLevels)
{
    XTovrelApp app;
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    struct Case {
        uint8_t levelKind;
        bool player;
        int32_t moveState;
        bool kept;
        uint16_t face = 0x0040;
    } cases[] = {
        {0, false, 0, true}, {4, false, 0, false}, {4, true, 0, false}, {4, true, 29, true},
        {4, true, 47, true}, {4, true, 62, true},  {4, false, 29, false},
        {4, false, 0, true, 0x0048},  // another kind with bit 0x40: an ordinary face
    };
    const KWCollisionShape ball = KWCollisionShape::MakeSphere({0, 0, 0, 0}, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.levelKind) * 100 + c.moveState);
        app.m_LevelKind = c.levelKind;
        g_GameItemEnv.ClearLevelItems();
        AddPlainFloor(2.0f, c.face);
        auto* sphere = AddMover<XItemPhysicsSphere>({0, 2.9f, 0, 1});
        g_PlayerItem = c.player ? static_cast<XItem*>(sphere->m_pOwner) : nullptr;
        player.m_MoveState = c.moveState;
        KWCollisionList list;
        CollideRestingBall(list, ball, sphere);
        ASSERT_GT(list.m_ContactCount, 0u);
        sphere->Resolve(&list);
        for (uint32_t i = 0; i < list.m_ContactCount; ++i)
            EXPECT_EQ((list.m_Contacts[i].m_ContactFlags & KWContact::kIgnore) == 0, c.kept) << i;
        EXPECT_EQ(sphere->m_SpecialFaceHeight, c.levelKind == 4 && c.face == 0x0040 ? 2.0f : 0.0f);
        EXPECT_EQ(sphere->m_SurfaceClass, 64);
        EXPECT_EQ(sphere->m_Flags2 & 0x40, 0x40);
    }
    app.m_LevelKind = 0;
}

// The rolling ball's surface class, from the kind bits of the faces it touches.
TEST_F(ItemPhysicsTest, SphereSurfaceClassesFromTheFaceKind)
{
    struct Case {
        uint16_t faceFlags, surface;
    } cases[] = {{0x08, 1},  {0x10, 2},   {0x28, 32}, {0x38, 4},  {0x60, 128}, {0x68, 256},
                 {0x40, 64}, {0x48, 64},  {0x58, 64}, {0x20, 0},  {0x18, 0},   {0x00, 0}, {0x0F, 1}};
    const KWCollisionShape ball = KWCollisionShape::MakeSphere({0, 0, 0, 0}, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faceFlags);
        g_GameItemEnv.ClearLevelItems();
        AddPlainFloor(2.0f, c.faceFlags);
        auto* sphere = AddMover<XItemPhysicsSphere>({0, 2.9f, 0, 1});
        KWCollisionList list;
        CollideRestingBall(list, ball, sphere);
        ASSERT_GT(list.m_ContactCount, 0u);
        sphere->Resolve(&list);
        EXPECT_EQ(sphere->m_SurfaceClass, c.surface);
    }
}

// An item fading when it blocks the camera is hidden while its shape overlaps the
// camera body's; while it is faded its radius counts 1.5 times.
TEST_F(ItemPhysicsTest, HiddenFromViewWhileOverlappingTheCameraBody)
{
    XItemHandler_Camera camera;
    XItem* cameraItem = AddItem(0, {0, 1, 0, 1});
    XItemPhysics body;
    body.SetSphereShape(0.5f);
    XItemPhysics* p = AddMover({1.2f, 1, 0, 1});
    auto* handler = new XItemHandler();
    p->m_pOwner->SetHandler(handler);
    handler->SetOwner(static_cast<XItem*>(p->m_pOwner));
    handler->m_HandlerFlags = XItemHandler::FLAG_FADE_WHEN_BLOCKING;
    auto* item = static_cast<XItem*>(p->m_pOwner);
    item->m_CurrentFade = 1.0f;
    EXPECT_FALSE(handler->IsHiddenFromView());  // no camera
    g_CameraItem = cameraItem;
    g_CameraHandler = &camera;
    EXPECT_FALSE(handler->IsHiddenFromView());  // no camera body
    g_CameraState.m_pProxyPhysics = &body;
    struct Case {
        float distance, fade;
        uint16_t bodyFlags;
        uint8_t handlerFlags;
        bool hidden;
    } cases[] = {
        {0.9f, 1.0f, 0, XItemHandler::FLAG_FADE_WHEN_BLOCKING, true},
        {1.2f, 1.0f, 0, XItemHandler::FLAG_FADE_WHEN_BLOCKING, false},
        {1.2f, 0.5f, 0, XItemHandler::FLAG_FADE_WHEN_BLOCKING, true},   // 0.5 + 0.75 > 1.2
        {1.3f, 0.5f, 0, XItemHandler::FLAG_FADE_WHEN_BLOCKING, false},
        {0.9f, 1.0f, 0x02, XItemHandler::FLAG_FADE_WHEN_BLOCKING, false},
        {0.9f, 1.0f, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.fade);
        item->SetPosition({c.distance, 1, 0, 1});
        item->m_CurrentFade = c.fade;
        body.m_Flags = c.bodyFlags;
        handler->m_HandlerFlags = c.handlerFlags;
        EXPECT_EQ(handler->IsHiddenFromView(), c.hidden);
    }
    g_CameraItem = nullptr;
    g_CameraHandler = nullptr;
    g_CameraState.m_pProxyPhysics = nullptr;
}
