// Projectile handlers: creation and launch, the per-frame ends (item hit, world
// contact, lifetime, the model's end event) with one explosion per end, explosions of
// both kinds, and the kinds: mines, ray-cast shots, homing shots, ricochets and homing
// scrap.
#include "Code/Game/items/XItemHandler_Projectile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CallLog.h"
#include "Code/Game/items/XItemHandler_HomingProjectile.h"
#include "Code/Game/items/XItemHandler_Mine.h"
#include "Code/Game/items/XItemHandler_ProjectileHomingScrap.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemHandler_ProjectileRicochet.h"
#include "Code/Game/items/XItemHandler_RefractionProjectile.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/TestItemEnv.h"

using namespace TestSupport;

namespace {

constexpr HashCode kShotFile = 0x01000031u;
constexpr HashCode kShot = 0x02000011u, kShotBlast = 0x02000012u, kSmoke = 0x02000013u;
constexpr HashCode kExplosionKind = 0x52000007u;
constexpr uint32_t kShapes = 0x10000010u;
constexpr uint32_t kTargetMask = 1u << XItemHandler_Projectile::kTargetList;
constexpr HashCode kNone = XItemHandler_Projectile::kNoExplosion;

// The launch arguments a test changes; the rest as most shots have them.
struct Shot {
    KWVector start{0, 5, 0, 1};
    KWVector direction{0, 0, 1, 0};
    float speed = 6.0f;
    float lifetime = 10.0f;
    float radius = 0.25f;
    uint8_t flags = 0;
    HashCode primary = kNone, end = kNone;
    float gravity = 0.0f;
    XItem* shooter = nullptr;
};

class ProjectileHandlerTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        CallLog::Clear();
        GeoFileBuilder b(kShotFile);
        for (HashCode code : {kShot, kShotBlast, kSmoke}) b.AddEntityEntry(code, b.AddEntity(0));
        m_File = std::make_unique<RegisteredGeoFile>(b);
        ASSERT_TRUE(m_File->linked);
    }
    void TearDown() override
    {
        g_GameItemEnv.ReleaseMaps();
        ItemPhysicsTest::TearDown();
        m_File.reset();
        CallLog::Clear();
    }
    template <typename Handler>
    Handler* Fire(const Shot& s = {}, const KWClassRecord* physics = &XItemPhysics_Projectile::s_Class)
    {
        XItem* item = XItemHandler_Projectile::Create(kShotFile, kShot, &Handler::s_Class, physics);
        EXPECT_NE(item, nullptr);
        if (!item) return nullptr;
        auto* h = static_cast<Handler*>(item->m_pHandler);
        h->Launch(s.start, s.direction, s.speed, {0, 0, 0, 0}, s.shooter, 77, s.lifetime, s.radius, s.flags,
                  s.primary, s.end, s.gravity, 0, {0, 0, 0, 0});
        return h;
    }
    static XItemPhysics* PhysicsOf(XItemHandler* h) { return static_cast<XItemPhysics*>(h->GetItem()->m_pPhysics); }
    // One world frame of the projectile: its physics, its collision step, its handler.
    static void Step(XItemHandler* h)
    {
        XItem* item = h->GetItem();
        item->m_pPhysics->Update();
        if (!(item->m_pPhysics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE)) item->m_pPhysics->ResolveCollisions();
        h->Update();
    }
    // A hittable item: a scripted handler and one shape sphere (world space).
    ShapeItem* Target(const KWVector& at, float radius = 0.5f, int32_t kind = 0)
    {
        auto* item = new ShapeItem;
        item->m_Position = at;
        item->m_HandlerWords[1] = kind;
        item->SetHandler(new XItemHandler_Script);
        item->records[kShapes] = {ShapeItem::Sphere(at, radius)};
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, kTargetMask);
        return item;
    }
    static int Notes(const std::string& op)
    {
        int n = 0;
        for (const std::string& note : CallNotes()) n += note.rfind(op, 0) == 0;
        return n;
    }
    // Items in the item environment's main list.
    static int ItemCount()
    {
        int n = 0;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) ++n;
        return n;
    }
    std::unique_ptr<RegisteredGeoFile> m_File;
    ExplosionKinds m_Explosions{kExplosionKind, kExplosionKind + 1};
};

// A physics record whose creation fails.
const KWClassRecord kNoPhysics = {&XItemPhysics::s_Class, "NoPhysics", 0, nullptr, nullptr};

// Bytes in use in the current heap.
uint32_t HeapInUse()
{
    uint32_t used = 0;
    for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap)) used += b.free ? 0 : b.size;
    return used;
}

}  // namespace

TEST_F(ProjectileHandlerTest, CreateRegistersTheItemOrLeavesNothing)
{
    XItem* item =
        XItemHandler_Projectile::Create(kShotFile, kShot, &XItemHandler_Mine::s_Class, &XItemPhysics_Projectile::s_Class);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(IsKindOf(item->m_pHandler, &XItemHandler_Mine::s_Class));
    EXPECT_TRUE(IsKindOf(item->m_pPhysics, &XItemPhysics_Projectile::s_Class));
    EXPECT_EQ(static_cast<XItemHandler_Projectile*>(item->m_pHandler)->m_GeoFile, kShotFile);
    EXPECT_TRUE(IsKindOf(item->GetFirstAnimator(), &KWItemAnimator_Entity::s_Class));
    EXPECT_EQ(item->m_TargetFade, 1.0f);
    EXPECT_EQ(item->m_GameListMask, 0x40u);
    EXPECT_EQ(item->m_Priority, 20);
    EXPECT_EQ(ItemCount(), 1);
    EXPECT_TRUE(g_GameItemEnv.GetCategoryList(XGameItemEnv::kPhysicsList)->m_pFirst);

    struct Case {
        const char* name;
        HashCode file, entity;
        const KWClassRecord* handler;
        const KWClassRecord* physics;
    } cases[] = {
        {"file 0", 0, kShot, &XItemHandler_Projectile::s_Class, &XItemPhysics_Projectile::s_Class},
        {"entity 0", kShotFile, 0, &XItemHandler_Projectile::s_Class, &XItemPhysics_Projectile::s_Class},
        {"file not available", kShotFile + 1, kShot, &XItemHandler_Projectile::s_Class, &XItemPhysics_Projectile::s_Class},
        {"no model", kShotFile, 0x02000099u, &XItemHandler_Projectile::s_Class, &XItemPhysics_Projectile::s_Class},
        {"no projectile handler", kShotFile, kShot, &XItemHandler::s_Class, &XItemPhysics_Projectile::s_Class},
        {"no handler", kShotFile, kShot, nullptr, &XItemPhysics_Projectile::s_Class},
        {"no physics", kShotFile, kShot, &XItemHandler_Projectile::s_Class, &kNoPhysics},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = HeapInUse();
        EXPECT_EQ(XItemHandler_Projectile::Create(c.file, c.entity, c.handler, c.physics), nullptr);
        EXPECT_EQ(HeapInUse(), before);
        EXPECT_EQ(ItemCount(), 1);
    }
    EXPECT_TRUE(HeapIsConsistent(*g_CurrentHeap));
}

TEST_F(ProjectileHandlerTest, LaunchSetsTheFlight)
{
    XItem* shooter = AddItem(0, {0, 0, 0, 1});
    XItem* item = XItemHandler_Projectile::Create(kShotFile, kShot, &XItemHandler_Projectile::s_Class,
                                                  &XItemPhysics_Projectile::s_Class);
    ASSERT_NE(item, nullptr);
    auto* h = static_cast<XItemHandler_Projectile*>(item->m_pHandler);
    h->Launch({1, 2, 3, 1}, {0, 3, 4, 0}, 10.0f, {0.1f, 0.2f, 0.3f, 0}, shooter, 1234, 2.5f, 0.4f, 0x0B, kShotBlast,
              kExplosionKind, 3.0f, 0x2000, {0, 0.5f, 0, 0});
    auto* physics = static_cast<XItemPhysics_Projectile*>(item->m_pPhysics);
    EXPECT_EQ(item->m_Position.z, 3.0f);
    EXPECT_EQ(item->m_Rotation.y, 0.2f);
    EXPECT_FLOAT_EQ(physics->m_Velocity.y, 6.0f);
    EXPECT_FLOAT_EQ(physics->m_Velocity.z, 8.0f);
    EXPECT_EQ(physics->m_Gravity, 3.0f);
    EXPECT_EQ(physics->m_TurnVelocity.y, 0.5f);
    EXPECT_EQ(physics->m_Shape.GetSphereRadius(), 0.4f);
    EXPECT_EQ(h->m_HitTest.m_pAttacker, item);
    EXPECT_EQ(h->m_HitTest.m_pIgnored, shooter);
    EXPECT_EQ(h->m_HitTest.m_Flags, 0x2000u);
    EXPECT_EQ(h->m_HitTest.m_Sequence, 1234);
    EXPECT_EQ(h->m_Lifetime, 2.5f);
    EXPECT_EQ(h->m_ProjectileFlags, 0x0B);
    EXPECT_EQ(h->m_PrimaryExplosion, kShotBlast);
    EXPECT_EQ(h->m_EndExplosion, kExplosionKind);

    // Launching a handler whose item has no physics changes nothing.
    delete item->m_pPhysics;
    item->m_pPhysics = nullptr;
    h->Launch({9, 9, 9, 1}, {1, 0, 0, 0}, 1.0f, {}, nullptr, 1, 1.0f, 1.0f, 0, kNone, kNone, 0.0f, 0, {});
    EXPECT_EQ(item->m_Position.x, 1.0f);
    EXPECT_EQ(h->m_Lifetime, 2.5f);
    EXPECT_EQ(h->m_HitTest.m_Sequence, 1234);
}

// The ends of a shot: lifetime with and without flag 0x01, the model's end event, and an
// item hit and a world contact in the same frame (one explosion).
TEST_F(ProjectileHandlerTest, EndsMakeOneExplosionEach)
{
    Shot s;
    s.lifetime = 0.0f;
    s.primary = kExplosionKind;
    s.end = kExplosionKind + 1;
    auto* h = Fire<XItemHandler_Projectile>(s);
    Step(h);  // a lifetime of 0 ends in the first frame
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_EQ(TakeExplosionKinds(), std::vector<HashCode>{kExplosionKind});

    s.flags = XItemHandler_Projectile::PROJ_END_EXPLODES;
    s.lifetime = 0.05f;  // three frames
    h = Fire<XItemHandler_Projectile>(s);
    Step(h), Step(h);
    EXPECT_FALSE(h->GetItem()->IsKilled());
    Step(h);
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_EQ(TakeExplosionKinds(), std::vector<HashCode>{kExplosionKind + 1});

    // The first animator's end event (id -1) expires the shot; other events and other
    // animators do nothing; every event answers 0.
    s.lifetime = 10.0f;
    h = Fire<XItemHandler_Projectile>(s);
    alignas(4) uint8_t end[20] = {11, 20};
    std::memset(end + 12, 0xFF, 4);
    alignas(4) uint8_t other[20] = {11, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    const auto first = reinterpret_cast<uintptr_t>(h->GetItem()->GetFirstAnimator());
    EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(other), first), 0);
    EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(end), first + 1), 0);
    EXPECT_FALSE(h->GetItem()->IsKilled());
    EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(end), first), 0);
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_EQ(TakeExplosionKinds().size(), 1u);

    // Both ends in one frame: a shot falling onto the floor through a target.
    AddPlainFloor();
    ShapeItem* target = Target({0, 0.3f, 0, 1});
    s = {};
    s.start = {0, 0.3f, 0, 1};
    s.direction = {0, -1, 0, 0};
    s.primary = kExplosionKind;
    h = Fire<XItemHandler_Projectile>(s);
    Step(h);
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_GE(PhysicsOf(h)->m_ContactCount, 1u);
    EXPECT_EQ(h->m_HitTest.m_pHitItem, target);
    EXPECT_EQ(TakeExplosionKinds().size(), 1u);
}

// Explosions from the projectile's own file: a scripted item at the shot's place with
// the primary explosion's model and the shot's behaviour flags.
TEST_F(ProjectileHandlerTest, FileExplosionsAreScriptedItems)
{
    Shot s;
    s.start = {4, 5, 6, 1};
    s.primary = kShotBlast;
    s.end = kSmoke;
    auto* h = Fire<XItemHandler_Projectile>(s);
    h->GetItem()->SetRotation({0, 1.5f, 0, 0});
    h->m_HandlerFlags = XItemHandler::FLAG_NO_SHAKE;
    std::vector<XItem*> seen;
    // The scripted items made since the last call.
    const auto made = [&seen] {
        std::vector<XItem*> items;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (!IsKindOf(item->m_pHandler, &XItemHandler_Script::s_Class)) continue;
            if (std::find(seen.begin(), seen.end(), item) != seen.end()) continue;
            items.push_back(item);
            seen.push_back(item);
        }
        return items;
    };
    struct Case {
        bool endOfLife;
        HashCode entity;
    } cases[] = {{false, kShotBlast}, {true, kSmoke}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endOfLife);
        h->GenerateExplosion(c.endOfLife);
        const std::vector<XItem*> items = made();
        ASSERT_EQ(items.size(), 1u);
        XItem* blast = items[0];
        EXPECT_EQ(blast->m_GeoRef.m_Code, c.entity);
        EXPECT_EQ(blast->m_Position.x, 4.0f);
        EXPECT_EQ(blast->m_Rotation.y, 1.5f);
        EXPECT_EQ(blast->m_TargetFade, 1.0f);
        EXPECT_EQ(blast->m_Priority, 20);
        EXPECT_EQ(static_cast<XItemHandler*>(blast->m_pHandler)->m_HandlerFlags & XItemHandler::FLAG_NO_SHAKE,
                  XItemHandler::FLAG_NO_SHAKE);
        // The model is the primary explosion's either way.
        ASSERT_NE(blast->GetFirstAnimator(), nullptr);
        EXPECT_EQ(blast->GetFirstAnimator()->m_GeoRef.m_Code, kShotBlast);
    }
    // Without a primary explosion the item has no model; -1 makes nothing; a file that
    // cannot be made resident makes nothing.
    h->m_PrimaryExplosion = kNone;
    h->GenerateExplosion(true);
    const std::vector<XItem*> bare = made();
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0]->GetFirstAnimator(), nullptr);
    h->GenerateExplosion(false);
    h->m_GeoFile = kShotFile + 1;
    h->GenerateExplosion(true);
    EXPECT_TRUE(made().empty());
    EXPECT_TRUE(TakeExplosionKinds().empty());
}

// A mine rests where it lands; a plain shot ends on the same floor.
TEST_F(ProjectileHandlerTest, MineRestsOnTheGround)
{
    AddPlainFloor();
    Shot s;
    s.start = {0, 0.6f, 0, 1};
    s.direction = {0, -1, 0, 0};
    s.speed = 1.0f;
    s.gravity = 9.8f;
    s.primary = kExplosionKind;
    auto* mine = Fire<XItemHandler_Mine>(s);
    s.start.x = 3;
    auto* shot = Fire<XItemHandler_Projectile>(s);
    bool touched = false;
    for (int i = 0; i < 60; ++i) {
        Step(mine);
        if (!shot->GetItem()->IsKilled()) Step(shot);
        touched = touched || PhysicsOf(mine)->m_ContactCount > 0;
    }
    EXPECT_TRUE(touched);
    EXPECT_FALSE(mine->GetItem()->IsKilled());
    EXPECT_NEAR(mine->GetItem()->m_Position.y, 0.25f, 0.01f);
    EXPECT_TRUE(shot->GetItem()->IsKilled());
    EXPECT_EQ(TakeExplosionKinds().size(), 1u);
}

// A ray-cast shot ends where its physics arrives, backed off the surface by its radius.
TEST_F(ProjectileHandlerTest, RaycastShotEndsOnArrival)
{
    AddPlainFloor(-1.0f);
    Shot s;
    s.start = {2, 0, 2, 1};
    s.direction = {0, -1, 0, 0};
    s.speed = 48.0f;  // 0.8 a frame
    s.primary = kExplosionKind;
    auto* h = Fire<XItemHandler_ProjectileRaycast>(s, &XItemPhysics_ProjectileRayCast::s_Class);
    Step(h);
    EXPECT_FALSE(h->GetItem()->IsKilled());
    Step(h);
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_NEAR(h->GetItem()->m_Position.y, -0.75f, 1e-5f);
    EXPECT_EQ(TakeExplosionKinds().size(), 1u);

    // Without physics the frame answers false.
    h = Fire<XItemHandler_ProjectileRaycast>(s, &XItemPhysics_ProjectileRayCast::s_Class);
    delete h->GetItem()->m_pPhysics;
    h->GetItem()->m_pPhysics = nullptr;
    EXPECT_FALSE(h->Update());
}

TEST_F(ProjectileHandlerTest, HomingShotSteersAfterItsDelay)
{
    XItem* target = AddItem(0, {60, 5, 60, 1});
    const float rate = 1.2f;  // 0.02 a frame
    auto* h = Fire<XItemHandler_HomingProjectile>();
    EXPECT_EQ(h->m_Speed, 6.0f);
    h->SetTarget(target, rate, 0.5f, 4.0f);
    for (int i = 0; i < 30; ++i) Step(h);  // half a second straight on
    EXPECT_FLOAT_EQ(PhysicsOf(h)->m_Velocity.z, 6.0f);
    EXPECT_EQ(h->GetItem()->m_Rotation.y, 0.0f);
    Step(h);
    // Yaw and pitch each turn by the largest step toward the target (up and to +x).
    const KWVector r = h->GetItem()->m_Rotation;
    EXPECT_NEAR(r.y, 0.02f, 1e-6f);
    EXPECT_NEAR(r.x, -0.02f, 1e-6f);
    const KWVector& v = PhysicsOf(h)->m_Velocity;
    EXPECT_NEAR(Length3(v), 6.0f, 1e-4f);
    EXPECT_NEAR(v.x, 6.0f * std::sin(0.02f) / std::sqrt(1 + std::sin(0.02f) * std::sin(0.02f)), 1e-4f);
    EXPECT_GT(v.y, 0.0f);
    // Many frames later it flies at the target.
    for (int i = 0; i < 100; ++i) Step(h);
    const KWVector to = target->m_Position + KWVector{0, 4, 0, 0} - h->GetItem()->m_Position;
    EXPECT_GT(Dot3(PhysicsOf(h)->m_Velocity, to) / (6.0f * Length3(to)), 0.99f);

    // Turn rate 0 never turns; a target gone from the world is ignored.
    struct Case {
        const char* name;
        float rate;
        bool gone;
    } cases[] = {{"turn rate 0", 0.0f, false}, {"target gone", 1.2f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* other = Fire<XItemHandler_HomingProjectile>();
        auto* gone = static_cast<XItem*>(XItem::Create());
        other->SetTarget(c.gone ? gone : target, c.rate, 0.0f, 0.0f);
        for (int i = 0; i < 20; ++i) Step(other);
        EXPECT_EQ(PhysicsOf(other)->m_Velocity.x, 0.0f);
        EXPECT_FLOAT_EQ(PhysicsOf(other)->m_Velocity.z, 6.0f);
        delete gone;
    }
}

// World bounces: half a bounce each, sounds fading by 31 and rising by 1400, at most
// five; a contact facing along the flight ends the shot.
TEST_F(ProjectileHandlerTest, RicochetBouncesOffTheWorld)
{
    RecordingSoundClient sound;
    SetSoundClient(&sound);
    auto* h = Fire<XItemHandler_ProjectileRicochet>();
    XItemPhysics* physics = PhysicsOf(h);
    std::vector<int32_t> volumes;
    std::vector<float> pitches;
    int bounces = 0;
    while (!h->GetItem()->IsKilled() && bounces < 10) {
        volumes.push_back(h->m_ImpactVolume);
        pitches.push_back(h->m_ImpactPitch);
        physics->m_ContactCount = 1;
        physics->m_ContactNormal = {0, 1, 0, 0};
        physics->m_Velocity = {3, -4, 0, 0};
        const float y = h->GetItem()->m_Position.y;
        h->Update();
        ++bounces;
        if (h->GetItem()->IsKilled()) break;
        // Reflected up at the same speed, and moved 0.4 along the new direction.
        EXPECT_FLOAT_EQ(physics->m_Velocity.y, 4.0f);
        EXPECT_FLOAT_EQ(physics->m_Velocity.x, 3.0f);
        EXPECT_NEAR(h->GetItem()->m_Position.y - y, 0.32f, 1e-5f);
    }
    EXPECT_EQ(bounces, 6);  // five bounces with sound, the sixth ends it
    volumes.pop_back();
    pitches.pop_back();
    EXPECT_EQ(volumes, (std::vector<int32_t>{100, 69, 38, 7, -24}));
    EXPECT_EQ(pitches, (std::vector<float>{1, 1401, 2801, 4201, 5601}));
    int played = 0;
    for (const auto& [command, word] : sound.Take()) played += (word & 0xFFFFFF) == (0x1AF00271u & 0xFFFFFF);
    EXPECT_EQ(played, 5);

    h = Fire<XItemHandler_ProjectileRicochet>();
    PhysicsOf(h)->m_ContactCount = 1;
    PhysicsOf(h)->m_ContactNormal = {0, 0, 1, 0};  // along the flight (0, 0, 6)
    h->Update();
    EXPECT_TRUE(h->GetItem()->IsKilled());
    SetSoundClient(nullptr);
}

// Item hits: a whole bounce each, the jump to the nearest target within 20 units (not
// the item just hit, the player or the watch-bot), the x and z swapped without one; a
// frame without a new hit takes a fresh attack number.
TEST_F(ProjectileHandlerTest, RicochetJumpsFromItemToItem)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    ShapeItem* a = Target({0, 5, 0, 1});
    ShapeItem* b = Target({8, 5, 0, 1});
    g_PlayerItem = Target({2, 5, 0, 1});
    player.m_pWatchBotItem = Target({3, 5, 0, 1});
    Target({30, 5, 0, 1});  // out of reach

    Shot s;
    s.start = {0, 5, 0.3f, 1};
    auto* h = Fire<XItemHandler_ProjectileRicochet>(s);
    XItem* shot = h->GetItem();
    XItemPhysics* physics = PhysicsOf(h);
    const uint16_t sequence = h->m_HitTest.m_Sequence;
    h->Update();  // hits a, jumps toward b
    EXPECT_EQ(h->m_HitTest.m_pHitItem, a);
    EXPECT_EQ(h->m_Bounces, 2.0f);
    KWVector toB = NormaliseIfLonger4(b->m_Position + KWVector{0, 0.5f, 0, 0} - shot->m_Position, 0.00001f);
    EXPECT_NEAR(physics->m_Velocity.x, toB.x * 6, 1e-4f);
    EXPECT_NEAR(physics->m_Velocity.y, toB.y * 6, 1e-4f);
    EXPECT_EQ(h->m_HitTest.m_Sequence, sequence);

    shot->SetPosition({8, 5, 0.1f, 1});
    h->Update();  // hits b, jumps back toward a
    EXPECT_EQ(h->m_Bounces, 1.0f);
    EXPECT_LT(physics->m_Velocity.x, 0.0f);

    shot->SetPosition({0, 5, 0.1f, 1});
    h->Update();  // a was hit under this attack number: no hit, a fresh number
    EXPECT_EQ(h->m_HitTest.m_pHitItem, nullptr);
    EXPECT_EQ(h->m_Bounces, 1.0f);
    EXPECT_NE(h->m_HitTest.m_Sequence, sequence);
    EXPECT_FALSE(shot->IsKilled());
    h->Update();  // the third item hit ends it
    EXPECT_EQ(h->m_HitTest.m_pHitItem, a);
    EXPECT_TRUE(shot->IsKilled());

    // Nothing else within reach: the direction's x and z change places.
    s.start = {30, 5, 0.3f, 1};
    s.direction = {0, 0.6f, 0.8f, 0};
    h = Fire<XItemHandler_ProjectileRicochet>(s);
    h->Update();
    EXPECT_FLOAT_EQ(PhysicsOf(h)->m_Velocity.x, 4.8f);
    EXPECT_FLOAT_EQ(PhysicsOf(h)->m_Velocity.y, 3.6f);
    EXPECT_NEAR(PhysicsOf(h)->m_Velocity.z, 0.0f, 1e-6f);
}

// Homing scrap: from 0.15 seconds on it locks onto the nearest target in sight within 10
// units, passing by NPCs, fish, the player and the watch-bot, and bends halfway toward
// it; a lock lasts 11 frames; a wall keeps it on its course.
TEST_F(ProjectileHandlerTest, HomingScrapSeeksTargetsInSight)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    // Nearer than the target, behind the shot.
    Target({0, 5, -2, 1}, 0.1f, XItemHandler_ProjectileHomingScrap::kKindNpc);
    Target({0.5f, 5, -2, 1}, 0.1f, XItemHandler_ProjectileHomingScrap::kKindFish);
    g_PlayerItem = Target({-1, 5, -2, 1}, 0.1f);
    player.m_pWatchBotItem = Target({1, 5, -2, 1}, 0.1f);
    ShapeItem* target = Target({6, 5, 3, 1}, 0.1f);

    auto* h = Fire<XItemHandler_ProjectileHomingScrap>();
    XItemPhysics* physics = PhysicsOf(h);
    for (int i = 0; i < 8; ++i) Step(h);
    EXPECT_FALSE(h->m_Locked);
    EXPECT_FLOAT_EQ(physics->m_Velocity.z, 6.0f);
    // The frame that locks turns the course halfway toward the aim point: the new
    // direction bisects the old one and the one to the aim, at the same speed.
    int frame = 8;
    KWVector at{}, heading{};
    while (!h->m_Locked && frame < 12) {
        XItem* shot = h->GetItem();
        shot->m_pPhysics->Update();
        if (!(shot->m_pPhysics->m_Flags & KWItemPhysics::FLAG_NO_RESOLVE)) shot->m_pPhysics->ResolveCollisions();
        at = shot->m_Position;
        heading = physics->m_Velocity;
        h->Update();
        ++frame;
    }
    ASSERT_TRUE(h->m_Locked);
    EXPECT_EQ(h->m_AimPoint.x, 6.0f);
    EXPECT_EQ(h->m_AimPoint.y, 5.5f);
    EXPECT_GT(physics->m_Velocity.x, 0.0f);
    EXPECT_NEAR(Length3(physics->m_Velocity), 6.0f, 1e-4f);
    {
        const auto unit = [](const KWVector& v) {
            const KWVector d{v.x, v.y, v.z, 0.0f};
            return d * (1.0f / Length3(d));
        };
        const KWVector bisector = unit(unit(KWVector{6.0f, 5.5f, 3.0f, 1.0f} - at) + unit(heading)) * 6.0f;
        EXPECT_NEAR(physics->m_Velocity.x, bisector.x, 1e-4f);
        EXPECT_NEAR(physics->m_Velocity.y, bisector.y, 1e-4f);
        EXPECT_NEAR(physics->m_Velocity.z, bisector.z, 1e-4f);
    }

    // The target leaves: the lock holds ten more frames, then the search finds nothing.
    target->SetPosition({100, 5, 0, 1});
    for (int i = 0; i < 10; ++i) {
        Step(h);
        EXPECT_TRUE(h->m_Locked) << i;
    }
    Step(h);
    EXPECT_FALSE(h->m_Locked);
    const KWVector course = physics->m_Velocity;
    Step(h);
    EXPECT_EQ(physics->m_Velocity.x, course.x);

    // A map that blocks every ray: no lock.
    target->SetPosition({6, 5, 3, 1});
    MapFileFixture maps(1);
    class Wall : public KWItemAnimator_Map {
        void RayQuery(const KWMatrix*, KWRayQuery* q, uint32_t*) override
        {
            q->m_HitFraction = 0.5f;
            q->m_HitFlags |= 1;
        }
    };
    auto* wall = new Wall;
    ASSERT_TRUE(wall->Bind(maps.File(), MapFileFixture::Code(0)));
    ASSERT_EQ(g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), wall), wall);
    auto* blocked = Fire<XItemHandler_ProjectileHomingScrap>();
    for (int i = 0; i < 20; ++i) Step(blocked);
    EXPECT_FALSE(blocked->m_Locked);
    EXPECT_FLOAT_EQ(PhysicsOf(blocked)->m_Velocity.z, 6.0f);
    EXPECT_EQ(PhysicsOf(blocked)->m_Velocity.x, 0.0f);
    g_GameItemEnv.ReleaseMaps();
}

TEST_F(ProjectileHandlerTest, RefractionProjectileIsAPlainProjectile)
{
    auto* h = Fire<XItemHandler_RefractionProjectile>();
    EXPECT_TRUE(IsKindOf(static_cast<XItemHandler*>(h), &XItemHandler_Projectile::s_Class));
    EXPECT_EQ(h->m_RefractionValues[5], 0.08f);
    EXPECT_EQ(h->m_RefractionWords[23], 0u);
}

// Flags 0x08 and 0x02 keep the floor shadow query and the lighting current each frame.
TEST_F(ProjectileHandlerTest, FlagsKeepShadowAndLightingCurrent)
{
    Shot s;
    s.start = {1, 7, 2, 1};
    auto* plain = Fire<XItemHandler_Projectile>(s);
    s.flags = XItemHandler_Projectile::PROJ_SHADOW | XItemHandler_Projectile::PROJ_RELIGHT;
    auto* flagged = Fire<XItemHandler_Projectile>(s);
    Step(plain);
    Step(flagged);
    const float y = flagged->GetItem()->m_Position.y;
    EXPECT_EQ(flagged->m_ShadowQuery.m_Position.y, y + 1.0f);
    EXPECT_EQ(flagged->m_ShadowQuery.m_Lower, y - 50.0f);
    EXPECT_EQ(flagged->m_ShadowQuery.m_Upper, y + 50.0f);
    EXPECT_TRUE(flagged->GetItem()->m_RenderState.flags & XItemHandler::RENDER_CUSTOM_LIT);
    EXPECT_EQ(plain->m_ShadowQuery.m_Upper, 0.0f);
    EXPECT_FALSE(plain->GetItem()->m_RenderState.flags & XItemHandler::RENDER_CUSTOM_LIT);
}

// In the world's frame: the physics update, the collision step of the physics list and
// the handlers' update end a shot on the floor, and the world then removes it.
TEST_F(ProjectileHandlerTest, WorldFrameEndsAShotOnTheFloor)
{
    AddPlainFloor();
    Shot s;
    s.start = {2, 1, 2, 1};
    s.direction = {0, -1, 0, 0};
    s.speed = 12.0f;  // 0.2 a frame
    s.primary = kExplosionKind;
    XItem* shot = Fire<XItemHandler_Projectile>(s)->GetItem();
    int frames = 0;
    while (!shot->IsKilled() && frames < 20) g_GameItemEnv.Update(), ++frames;
    EXPECT_EQ(frames, 4);  // 1.0 down to 0.2: the fourth step touches the floor
    EXPECT_EQ(TakeExplosionKinds().size(), 1u);
    g_GameItemEnv.Update();
    g_GameItemEnv.Update();
    EXPECT_EQ(g_GameItemEnv.ValidateItem(shot), nullptr);
    EXPECT_TRUE(TakeExplosionKinds().empty());
}
