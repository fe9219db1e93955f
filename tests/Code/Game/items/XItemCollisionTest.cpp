// Item-versus-item collision: which items take part and which pairs are tested, the
// weights and shares of the push, several shape pairs, and a pass too large for the
// scratch stack.
#include "Code/Game/items/XItemCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWItemPhysicsSphere.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/SkinFile.h"
#include "tests/support/engine/TestAnimator.h"

using TestSupport::GeoFileBuilder;
using TestSupport::TestAnimator;

namespace {

constexpr uint32_t kShapeQuery = 0x10000001;
constexpr uint32_t kList0 = 1u << XGameItemEnv::kPhysicsList;

class CountingHandler : public XItemHandler {
public:
    void OnItemCollision(XItemHandler* other) override { heard.push_back(other); }
    std::vector<XItemHandler*> heard;
};

class ItemCollisionTest : public ::testing::Test {
protected:
    void SetUp() override { SetFrameRate(60); }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        XItemCollision::ReleaseBuffer();
        g_PlayerItem = nullptr;
    }
    // An item in the environment lists of the mask with a counting handler, game physics
    // and one sphere shape record per radius (at the item's origin, or raised by the
    // heights given).
    XItem* Add(const KWVector& at, std::vector<float> radii = {0.5f}, uint32_t mask = kList0,
               std::vector<float> heights = {}, KWItemPhysics* physics = nullptr)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        item->SetHandler(new CountingHandler());
        item->SetPhysics(physics ? physics : new XItemPhysics());
        for (size_t i = 0; i < radii.size(); ++i)
            item->AddAnimator(
                TestAnimator::MakeSphereLocator(kShapeQuery, radii[i], {0, i < heights.size() ? heights[i] : 0.0f, 0, 0}));
        g_GameItemEnv.AddItemLast(item, mask);
        return item;
    }
    static XItemPhysics* Physics(XItem* item) { return static_cast<XItemPhysics*>(item->m_pPhysics); }
    static CountingHandler* Handler(XItem* item) { return static_cast<CountingHandler*>(item->m_pHandler); }
};

}  // namespace

// Positions closer than 5 are tested (whatever the shapes); 5.0 apart never are.
TEST_F(ItemCollisionTest, PairsCloserThanFiveAreTested)
{
    XItem* a = Add({0, 0, 0, 1}, {2.5f});
    XItem* b = Add({4.9f, 0, 0, 1}, {2.5f});
    XItem* c = Add({30, 0, 0, 1}, {3.0f});
    XItem* d = Add({35, 0, 0, 1}, {3.0f});
    ResolveItemCollisions();
    EXPECT_EQ(Handler(a)->heard, std::vector<XItemHandler*>{Handler(b)});
    EXPECT_EQ(Handler(b)->heard, std::vector<XItemHandler*>{Handler(a)});
    EXPECT_TRUE(Handler(c)->heard.empty());
    EXPECT_TRUE(Handler(d)->heard.empty());
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
}

// Two spheres of radius 0.5 at 0.9 apart: depth 0.1 (below 0.45 r), pushed apart along
// x by 0.1 x share x 60 units a second.
TEST_F(ItemCollisionTest, WeightsAndSharesOfThePush)
{
    struct Case {
        uint32_t flagsA, flagsB;
        uint16_t kindA, kindB;
        float speedA, speedB;
        float pushA, pushB;
        float fallA = 0.0f;  // A's downward speed
    } cases[] = {
        {0, 0, 0, 0, 0.0f, 0.0f, -3.0f, 3.0f},               // equal weights and speeds: half each
        {0, 0, 0, 0, 1.0f, 1.0005f, -3.0f, 3.0f},            // speeds within 0.001
        {0, 0, 0, 0, 1.0f, 3.0f, -1.5f, 4.5f},               // shares by speed
        {0, 0, 0, 0, 0.01f, 0.0f, -6.0f, 0.0f},              // the resting one weighs 1 more
        {0, 0, 0, 0, 0.005f, 0.0045f, -6.0f, 0.0f},          // 0.005 already moves
        {0, 0, 0, 0, 0.0f, 0.0f, -6.0f, 0.0f, 2.0f},         // a falling item is not resting
        {XItemPhysics::GAME_LIGHT, 0x80, 0, 0, 0, 0, -6.0f, 0.0f},
        {0, XItemPhysics::GAME_LIGHT, 0, 0, 0, 0, 0.0f, 6.0f},
        {0x80, 0x4, 0, 0, 0, 0, 0.0f, 6.0f},                 // 8 against 4
        {0x4, 0, 0, 0x4, 0, 0, 0.0f, 6.0f},                  // 4 against the kind word's 2
        {0, 0, 0x4, 0, 0, 0, 0.0f, 6.0f},
        {0, 0x4, 0x4, 0, 0.0f, 1.0f, -6.0f, 0.0f},           // the kind word's 2 and resting 1 against 4
        {0x80, 0x4, 0, 0x4, 1.0f, 0.0f, 0.0f, 6.0f},         // 8 against 4 + 2 + 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flagsA << " " << c.flagsB << " " << c.speedA << " " << c.speedB);
        XItem* a = Add({0, 0, 0, 1});
        XItem* b = Add({0.9f, 0, 0, 1});
        Physics(a)->m_GameFlags = c.flagsA;
        Physics(b)->m_GameFlags = c.flagsB;
        Physics(a)->m_ContactTag = c.kindA;
        Physics(b)->m_ContactTag = c.kindB;
        Physics(a)->m_VelocityOut = {c.speedA, -c.fallA, 0, 0};
        Physics(b)->m_VelocityOut = {0, 0, c.speedB, 0};
        ResolveItemCollisions();
        EXPECT_NEAR(Physics(a)->m_Velocity.x, c.pushA, 1e-4f);
        EXPECT_NEAR(Physics(b)->m_Velocity.x, c.pushB, 1e-4f);
        EXPECT_EQ(Physics(a)->m_Velocity.y, 0.0f);
        g_GameItemEnv.ClearLevelItems();
    }
}

// A rolling ball is weighed by its own flags and speed and pushed through its push
// vector; physics of another kind is weighed by its velocity and kind word but never
// pushed. Radius 0.5 at 0.9 apart: depth 0.1, a whole push of 6 units a second.
TEST_F(ItemCollisionTest, BallsAndOtherPhysicsKinds)
{
    enum Kind { kBall, kEngineSphere };
    const struct {
        const char* what;
        Kind kind;
        uint32_t flags;
        uint16_t tag;
        KWVector velocity;
        float speedB;
        float pushA, pushB;  // x: A's (the ball's push, or nothing), B's velocity
    } cases[] = {
        {"a light ball takes it all", kBall, XItemPhysics::GAME_LIGHT, 0, {0, 0, 0, 0}, 0.0f, -6.0f, 0.0f},
        {"a heavy ball takes none", kBall, XItemPhysics::GAME_HEAVY, 0, {0, 0, 0, 0}, 0.0f, 0.0f, 6.0f},
        {"shares by the ball's speed", kBall, 0, 0, {1, 0, 0, 0}, 3.0f, -1.5f, 4.5f},
        {"shares by the other velocity", kEngineSphere, 0, 0, {0, 3, 0, 0}, 1.0f, 0.0f, 1.5f},
        {"the other kind word weighs", kEngineSphere, 0, 0x4, {0, 0, 0, 0}, 0.0f, 0.0f, 6.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KWItemPhysics* physics = nullptr;
        if (c.kind == kBall) {
            auto* ball = new XItemPhysicsSphere();
            ball->m_SphereFlags = c.flags;
            ball->m_VelocityOut = c.velocity;
            physics = ball;
        } else {
            auto* sphere = new KWItemPhysicsSphere();
            sphere->m_Velocity = c.velocity;
            physics = sphere;
        }
        static_cast<KWItemPhysicsExt*>(physics)->m_ContactTag = c.tag;
        XItem* a = Add({0, 0, 0, 1}, {0.5f}, kList0, {}, physics);
        XItem* b = Add({0.9f, 0, 0, 1});
        Physics(b)->m_VelocityOut = {0, 0, c.speedB, 0};
        ResolveItemCollisions();
        EXPECT_EQ(Handler(a)->heard, std::vector<XItemHandler*>{Handler(b)});
        if (c.kind == kBall) {
            EXPECT_NEAR(static_cast<XItemPhysicsSphere*>(physics)->m_Push.x, c.pushA, 1e-4f);
        }
        EXPECT_NEAR(Physics(b)->m_Velocity.x, c.pushB, 1e-4f);
        g_GameItemEnv.ClearLevelItems();
    }
}

// The push is capped at 0.45 r and horizontal; each touching shape pair calls both
// handlers and adds its push.
TEST_F(ItemCollisionTest, CappedHorizontalPushPerShapePair)
{
    XItem* a = Add({0, 0, 0, 1}, {1.0f});
    XItem* b = Add({0.5f, 0, 0, 1}, {1.0f});  // depth 1.5, capped at 0.45
    ResolveItemCollisions();
    EXPECT_NEAR(Physics(a)->m_Velocity.x, -0.45f * 0.5f * 60.0f, 1e-4f);
    EXPECT_NEAR(Physics(b)->m_Velocity.x, 0.45f * 0.5f * 60.0f, 1e-4f);
    g_GameItemEnv.ClearLevelItems();

    // Each side's cap is its own radius's: radii 1 and 0.5 half a unit apart (depth 1)
    // push by 0.45 and by 0.225.
    a = Add({0, 0, 0, 1}, {1.0f});
    b = Add({0.5f, 0, 0, 1}, {0.5f});
    ResolveItemCollisions();
    EXPECT_NEAR(Physics(a)->m_Velocity.x, -0.45f * 0.5f * 60.0f, 1e-4f);
    EXPECT_NEAR(Physics(b)->m_Velocity.x, 0.225f * 0.5f * 60.0f, 1e-4f);
    g_GameItemEnv.ClearLevelItems();

    // Apart along the diagonal of x and z (depth 0.1, even shares): pushed along it,
    // 3 units a second each.
    const float h = 0.9f / std::sqrt(2.0f), side = 3.0f / std::sqrt(2.0f);
    a = Add({0, 0, 0, 1});
    b = Add({h, 0, -h, 1});
    ResolveItemCollisions();
    EXPECT_NEAR(Physics(a)->m_Velocity.x, -side, 1e-3f);
    EXPECT_NEAR(Physics(a)->m_Velocity.z, side, 1e-3f);
    EXPECT_NEAR(Physics(b)->m_Velocity.x, side, 1e-3f);
    EXPECT_NEAR(Physics(b)->m_Velocity.z, -side, 1e-3f);
    g_GameItemEnv.ClearLevelItems();

    // Stacked: a vertical contact vector gives no direction and no push.
    a = Add({0, 0, 0, 1});
    b = Add({0, 0.9f, 0, 1});
    ResolveItemCollisions();
    EXPECT_EQ(Handler(a)->heard.size(), 1u);
    EXPECT_EQ(Physics(a)->m_Velocity.x, 0.0f);
    EXPECT_EQ(Physics(a)->m_Velocity.y, 0.0f);
    EXPECT_EQ(Physics(b)->m_Velocity.z, 0.0f);
    g_GameItemEnv.ClearLevelItems();

    // Two shapes each (at heights 0 and 3), side by side: two touching pairs.
    a = Add({0, 0, 0, 1}, {0.5f, 0.5f}, kList0, {0, 3});
    b = Add({0.9f, 0, 0, 1}, {0.5f, 0.5f}, kList0, {0, 3});
    ResolveItemCollisions();
    EXPECT_EQ(Handler(a)->heard.size(), 2u);
    EXPECT_EQ(Handler(b)->heard.size(), 2u);
    EXPECT_NEAR(Physics(a)->m_Velocity.x, -6.0f, 1e-4f);
    EXPECT_NEAR(Physics(b)->m_Velocity.x, 6.0f, 1e-4f);
}

// The physics list (0) takes part: masks 5 and 1 do; a platform only in the collidable
// list (mask 2) does not, though a mover's collision step touches it. Flags 0x1 and
// 0x2 refuse partners in lists 0 and 1.
TEST_F(ItemCollisionTest, ListsAndRefusals)
{
    XItem* five = Add({0, 0, 0, 1}, {0.5f}, 0x5);
    XItem* one = Add({0.9f, 0, 0, 1}, {0.5f}, 0x1);
    XItem* platform = Add({0, -0.4f, 0, 1}, {0.5f}, 0x2);
    ResolveItemCollisions();
    EXPECT_EQ(Handler(five)->heard, std::vector<XItemHandler*>{Handler(one)});
    EXPECT_EQ(Handler(one)->heard, std::vector<XItemHandler*>{Handler(five)});
    EXPECT_TRUE(Handler(platform)->heard.empty());
    g_GameItemEnv.ClearLevelItems();

    struct Case {
        uint32_t flags, otherMask;
        bool tested;
    } cases[] = {
        {0x1, 0x1, false}, {0x1, 0x3, false}, {0x2, 0x1, true}, {0x2, 0x3, false}, {0x4, 0x3, true},
    };
    for (const Case& c : cases) {
        for (bool refuserFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.flags << " " << c.otherMask << " " << refuserFirst);
            XItem* refuser = Add({refuserFirst ? 0.0f : 0.9f, 0, 0, 1});
            XItem* other = Add({refuserFirst ? 0.9f : 0.0f, 0, 0, 1}, {0.5f}, c.otherMask);
            Physics(refuser)->m_GameFlags = c.flags;
            ResolveItemCollisions();
            EXPECT_EQ(Handler(other)->heard.size(), c.tested ? 1u : 0u);
            g_GameItemEnv.ClearLevelItems();
        }
    }
}

// The player is left out in control modes 2-4 (the balls).
TEST_F(ItemCollisionTest, PlayerLeftOutInBallModes)
{
    XTovrelApp app;
    for (uint8_t mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE(int(mode));
        app.m_HealthBarStyle = mode;
        XItem* player = Add({0, 0, 0, 1});
        XItem* other = Add({0.9f, 0, 0, 1});
        g_PlayerItem = player;
        ResolveItemCollisions();
        EXPECT_EQ(Handler(other)->heard.size(), mode >= 2 && mode <= 4 ? 0u : 1u);
        g_GameItemEnv.ClearLevelItems();
    }
    app.m_HealthBarStyle = 0;
}

// 400 records do not fit the scratch stack: the pass uses a buffer of its own, grown by
// whole steps and kept for the next frames, and resolves every pair.
TEST_F(ItemCollisionTest, FourHundredItemsPastTheScratchStack)
{
    ASSERT_GT(400 * sizeof(XItemCollisionRecord), KWScratchBuffer::kUnits * KWScratchBuffer::kUnitSize);
    std::vector<XItem*> items;
    for (int i = 0; i < 200; ++i) {
        const float x = float(i % 20) * 6.0f, z = float(i / 20) * 6.0f;
        items.push_back(Add({x, 0, z, 1}));
        items.push_back(Add({x + 0.9f, 0, z, 1}));
    }
    ResolveItemCollisions();
    EXPECT_EQ(XItemCollision::BufferCapacity(), 512);
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
    for (size_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(Handler(items[i])->heard.size(), 1u) << i;
        EXPECT_NEAR(Physics(items[i])->m_Velocity.x, i % 2 ? 3.0f : -3.0f, 1e-4f) << i;
    }
    ResolveItemCollisions();
    EXPECT_EQ(XItemCollision::BufferCapacity(), 512);
}

// ----- Gathered shapes kept while nothing they are made from changes -----

namespace {

// An item whose one skinned animator has two bones and a shape on bone 1.
class ItemShapeGatherTest : public ::testing::Test {
protected:
    static GeoFileBuilder::SkinSpec TwoBoneShapeSkin()
    {
        GeoFileBuilder::SkinSpec s;
        s.parents = {0xFFFF, 0};
        GeoFileBuilder::SkinLocatorSpec shape;
        shape.extent[0] = shape.extent[1] = shape.extent[2] = 0.5f;
        shape.position[0] = 1.0f;
        shape.bone = 1;
        shape.chain = {0, 1};
        s.locators = {shape};
        return s;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_File.Linked());
        m_Item = static_cast<XItem*>(XItem::Create());
        m_Handler = new XItemHandler();
        m_Item->SetHandler(m_Handler);
        m_Anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
        m_Anim->m_pSkeleton = m_File.BuildSkeleton();
        ASSERT_NE(m_Anim->m_pSkeleton, nullptr);
        m_Item->AddAnimator(m_Anim);
        m_Item->m_Position = {2, 0, 3, 1};
        g_GameItemEnv.AddItemLast(m_Item, 0);
    }
    void TearDown() override { g_GameItemEnv.ClearLevelItems(); }
    // What a gather made now answers, as bytes.
    std::vector<uint8_t> Fresh()
    {
        GrowableArray<KWLocatorRecord> records{0, 4};
        XItemCollision::CountItemCollisionShapes(&records, m_Item);
        return Bytes(records);
    }
    static std::vector<uint8_t> Bytes(const GrowableArray<KWLocatorRecord>& records)
    {
        const auto* at = reinterpret_cast<const uint8_t*>(records.GetData());
        return std::vector<uint8_t>(at, at + sizeof(KWLocatorRecord) * size_t(records.GetCount()));
    }

    TestSupport::SkinFile m_File{TwoBoneShapeSkin()};
    XItem* m_Item = nullptr;
    XItemHandler* m_Handler = nullptr;
    KWItemAnimator_Anim* m_Anim = nullptr;
};

}  // namespace

// After any change to what the shapes are made from, m_Shapes holds what a new gather
// gives (and the change does move the shape); m_Shapes written by other code is put back.
TEST_F(ItemShapeGatherTest, ShapesFollowEveryChangeOfPlacementAndPose)
{
    KWItemRender_SkinAnim* skel = m_Anim->m_pSkeleton;
    KWMatrix external = KWMatrix::Identity();
    external.SetRow(3, {0, 0, 5, 1});
    const struct {
        const char* what;
        bool movesTheShape;
        std::function<void()> change;
    } cases[] = {
        {"the item moves", true, [&] { m_Item->m_Position.x += 2.0f; }},
        {"the item turns", true, [&] { m_Item->m_Rotation.y += 0.5f; }},
        {"the animator is placed", true, [&] {
             m_Anim->m_TransformFlags |= KWPlacementItem::XF_OWN;
             m_Anim->m_Position.z += 1.0f;
         }},
        {"an external matrix is attached", true, [&] {
             m_Item->m_TransformFlags |= KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED;
             m_Item->m_pExternalMatrix = &external;
         }},
        {"the external matrix changes in place", true, [&] { external.SetRow(3, {0, 3, 5, 1}); }},
        {"a bone turns", true, [&] { skel->m_pBones[0].m_Rotation = KWQuat::FromAxisAngle({0, 1, 0, 0.7f}); }},
        {"a bone moves", true, [&] { skel->m_pBones[1].m_Translation.y += 1.5f; }},
        {"evaluated bone matrices are used", true, [&] {
             skel->m_Evaluated = 1;
             skel->m_EvaluatedBones.Set(1);
             skel->m_pMatrices[1] = KWMatrix::Identity();
             skel->m_pMatrices[1].SetRow(3, {0, 4, 0, 1});
         }},
        {"m_Shapes is written by other code", false, [&] { m_Handler->m_Shapes[0].m_Size[0] = 9.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(XItemCollision::GatherItemShapes(m_Handler, m_Item), 1);
        ASSERT_EQ(XItemCollision::GatherItemShapes(m_Handler, m_Item), 1);  // kept
        const std::vector<uint8_t> before = Bytes(m_Handler->m_Shapes);
        EXPECT_EQ(before, Fresh());
        c.change();
        const std::vector<uint8_t> now = Fresh();
        if (c.movesTheShape) { EXPECT_NE(now, before); }
        EXPECT_EQ(XItemCollision::GatherItemShapes(m_Handler, m_Item), 1);
        EXPECT_EQ(Bytes(m_Handler->m_Shapes), now);
    }
    m_Item->m_pExternalMatrix = nullptr;  // the matrix goes with this test
}

// A kind of animator the key does not follow: its item's shapes are gathered every time.
TEST_F(ItemShapeGatherTest, OtherAnimatorsAreGatheredEveryTime)
{
    TestAnimator* other = TestAnimator::MakeSphereLocator(kShapeQuery, 0.5f, {0, 0, 0, 0});
    m_Item->AddAnimator(other);
    ASSERT_EQ(XItemCollision::GatherItemShapes(m_Handler, m_Item), 2);
    other->m_Locator.m_Size[0] = 2.0f;
    EXPECT_EQ(XItemCollision::GatherItemShapes(m_Handler, m_Item), 2);
    EXPECT_EQ(Bytes(m_Handler->m_Shapes), Fresh());
}
