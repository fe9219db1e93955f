// The table projectiles monsters fire and the carried gun's shot: the row's class,
// flags, spread, sound, homing and lob; the start and line of fire from the locators, the
// target or the camera.
#include "Code/Game/player/FireProjectile.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XItemHandler_HomingProjectile.h"
#include "Code/Game/items/XItemHandler_Mine.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Code/Game/player/FireCarrierShot.h"
#include "Code/Game/player/ScrapShotLaunch.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kFireKindFile = 0x010000AA, kFireKindEntity = 0x1400000F;
constexpr HashCode kFireModel = 0x02000300;
constexpr HashCode kFireStart = 0x10000040, kFireAim = 0x10000041;
constexpr HashCode kFireSound = 0x1AF00500;

XProjectileKindRow FireRow(HashCode key, uint32_t flags = 0, int32_t spread = 0)
{
    XProjectileKindRow row{};
    row.m_Key = key;
    row.m_File = kFireKindFile;
    row.m_Entity = kFireModel;
    row.m_PrimaryExplosion = 0x52000003;
    row.m_Speed = 12.0f;
    row.m_Lifetime = 3.0f;
    row.m_Radius = 0.3f;
    row.m_Flags = flags;
    row.m_Spread = spread;
    row.m_TurnRate = 90.0f;
    row.m_LobClearance = 2.0f;
    row.m_HomingDelay = 0.25f;
    return row;
}

// The level's kind file: the projectile rows in item 0 of the kind entity, and the model.
std::unique_ptr<RegisteredGeoFile> FireKindFile(const std::vector<XProjectileKindRow>& rows)
{
    GeoFileBuilder b(kFireKindFile);
    std::vector<uint8_t> bytes(rows.size() * sizeof(XProjectileKindRow));
    if (!rows.empty()) std::memcpy(bytes.data(), rows.data(), bytes.size());
    b.AddEntry(kGeoType20, kFireKindEntity, b.AddItemList(0, {{true, uint32_t(rows.size()), bytes}}));
    b.AddEntityEntry(kFireModel, b.AddEntity(0));
    return std::make_unique<RegisteredGeoFile>(b);
}

// The gadget file with the carried gun's shot.
std::unique_ptr<RegisteredGeoFile> FireGadgetFile()
{
    GeoFileBuilder b(ItemEffectData::kGadgetFile);
    ItemEffectData::AddStillScript(b, 0x040001BC);
    return std::make_unique<RegisteredGeoFile>(b);
}

struct FireKindApp : XGameApp {
    void CreateInputDevice() override {}
    XGeoFileHandle* GetDataHandle(int32_t which) override
    {
        return which == kProjectileKinds && !noTable ? &kinds : nullptr;
    }
    XGeoFileHandle kinds;
    bool noTable = false;
};

class FireProjectileTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        m_File = FireKindFile({FireRow(1), FireRow(2, XProjectileKindRow::FLAG_HOMING | XProjectileKindRow::FLAG_MINE),
                               FireRow(3, XProjectileKindRow::FLAG_MINE | XProjectileKindRow::FLAG_WIDE_HITS),
                               FireRow(4, XProjectileKindRow::FLAG_GRAVITY | XProjectileKindRow::FLAG_LEVEL),
                               FireRow(5, 0, -5), FireRow(6, 0, 0x7FFFFFFF),
                               FireRow(7, XProjectileKindRow::FLAG_LOB), FireRow(1, XProjectileKindRow::FLAG_MINE)});
        ASSERT_TRUE(m_File->linked);
        ASSERT_TRUE(m_Gadgets->linked);
        ASSERT_TRUE(m_App.kinds.Open(kFireKindFile, kFireKindEntity, false));
    }
    void TearDown() override
    {
        ItemPhysicsTest::TearDown();
        m_App.kinds.Release();
        m_File.reset();
        m_Gadgets.reset();
    }
    // An owner at (0, 0, 0) facing +x with its start locator at (0, 1, 0) and its aim
    // locator at (1, 2, 1).
    ShapeItem* Owner(bool locators = true)
    {
        auto* owner = new ShapeItem;
        owner->m_Rotation = {0, 1.5707964f, 0, 0};
        if (locators) {
            owner->records[kFireStart] = {ShapeItem::Sphere({0, 1, 0, 1}, 0)};
            owner->records[kFireAim] = {ShapeItem::Sphere({1, 2, 1, 1}, 0)};
        }
        g_GameItemEnv.AddItemLast(owner, 0);
        return owner;
    }
    // The projectile fired last: the one item of game list 6 not seen before.
    XItemHandler_Projectile* Fired()
    {
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext) {
            XItem* item = XItem::FromGameNode(n);
            if (!item || !m_Seen.insert(item).second) continue;
            return static_cast<XItemHandler_Projectile*>(item->m_pHandler);
        }
        return nullptr;
    }
    static XItemPhysics_Projectile* Flight(XItemHandler* h)
    {
        return static_cast<XItemPhysics_Projectile*>(h->GetItem()->m_pPhysics);
    }

    std::unique_ptr<RegisteredGeoFile> m_File;
    std::unique_ptr<RegisteredGeoFile> m_Gadgets = FireGadgetFile();
    FireKindApp m_App;
    std::set<XItem*> m_Seen;
};

TEST_F(FireProjectileTest, UnknownKindOrNoOwnerFiresNothing)
{
    EXPECT_FALSE(FireProjectile(Owner(), 99, 5, kFireStart, kFireAim, 0, nullptr));
    EXPECT_FALSE(FireProjectile(nullptr, 1, 5, kFireStart, kFireAim, 0, nullptr));
    EXPECT_EQ(Fired(), nullptr);
    m_App.noTable = true;  // a level without the table
    EXPECT_FALSE(FireProjectile(Owner(), 1, 5, kFireStart, kFireAim, 0, nullptr));
}

TEST_F(FireProjectileTest, NoSpreadFliesAlongTheLocatorLineWithTheRowsValues)
{
    XItem* owner = Owner();
    ASSERT_TRUE(FireProjectile(owner, 1, 42, kFireStart, kFireAim, 0.0f, nullptr));
    XItemHandler_Projectile* h = Fired();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetClass(), &XItemHandler_Projectile::s_Class);  // the first row of the key
    XItem* shot = h->GetItem();
    EXPECT_FLOAT_EQ(shot->m_Position.y, 1.0f);
    const KWVector v = Flight(h)->m_Velocity;
    const float unit = 12.0f / std::sqrt(3.0f);  // the row's speed along (1, 1, 1)
    EXPECT_NEAR(v.x, unit, 1e-4f);
    EXPECT_NEAR(v.y, unit, 1e-4f);
    EXPECT_NEAR(v.z, unit, 1e-4f);
    EXPECT_NEAR(shot->m_Rotation.y, 0.7853982f, 1e-6f);
    EXPECT_EQ(h->m_HitTest.m_Flags, 0x2000u);
    EXPECT_EQ(h->m_HitTest.m_pIgnored, owner);
    EXPECT_EQ(h->m_HitTest.m_Sequence, 42);
    EXPECT_FLOAT_EQ(h->m_Lifetime, 3.0f);
    EXPECT_EQ(h->m_PrimaryExplosion, 0x52000003u);
    EXPECT_EQ(h->m_EndExplosion, XItemHandler_Projectile::kNoExplosion);
    EXPECT_FLOAT_EQ(Flight(h)->m_Gravity, 0.0f);
}

TEST_F(FireProjectileTest, WithoutTheStartLocatorTheOwnerFiresFromItsPlaceAlongItsHeading)
{
    XItem* owner = Owner(false);
    owner->m_Position = {3, 0, 4, 1};
    ASSERT_TRUE(FireProjectile(owner, 1, 0, kFireStart, kFireAim, 5.0f, nullptr));
    XItemHandler_Projectile* h = Fired();
    EXPECT_FLOAT_EQ(h->GetItem()->m_Position.x, 3.0f);
    EXPECT_FLOAT_EQ(h->GetItem()->m_Position.z, 4.0f);
    EXPECT_NEAR(Flight(h)->m_Velocity.x, 5.0f, 1e-5f);  // the caller's speed
    EXPECT_NEAR(Flight(h)->m_Velocity.z, 0.0f, 1e-5f);
    // An aim locator id of 0: the start locator, along the heading.
    ASSERT_TRUE(FireProjectile(Owner(), 1, 0, kFireStart, 0, 0.0f, nullptr));
    XItemHandler_Projectile* second = Fired();
    EXPECT_FLOAT_EQ(second->GetItem()->m_Position.y, 1.0f);
    EXPECT_NEAR(Flight(second)->m_Velocity.x, 12.0f, 1e-5f);
}

TEST_F(FireProjectileTest, TheRowsFlagsChooseClassHitsGravityAndLevelFlight)
{
    struct Case {
        HashCode key;
        const KWClassRecord* handler;
        uint32_t hits;
        float gravity;
        bool level;
    };
    const Case cases[] = {
        {2, &XItemHandler_HomingProjectile::s_Class, 0x2000u, 0.0f, false},
        {3, &XItemHandler_Mine::s_Class, 0x202000u, 0.0f, false},
        {4, &XItemHandler_Projectile::s_Class, 0x2000u, 9.8f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(FireProjectile(Owner(), c.key, 0, kFireStart, kFireAim, 0.0f, nullptr));
        XItemHandler_Projectile* h = Fired();
        EXPECT_EQ(h->GetClass(), c.handler);
        EXPECT_EQ(h->m_HitTest.m_Flags, c.hits);
        EXPECT_FLOAT_EQ(Flight(h)->m_Gravity, c.gravity);
        EXPECT_EQ(Flight(h)->m_Velocity.y == 0.0f, c.level);
    }
}

TEST_F(FireProjectileTest, SpreadIsClampedToHalfATurnEitherWay)
{
    // -5 turns nothing: the shot flies along the line.
    ASSERT_TRUE(FireProjectile(Owner(), 5, 0, kFireStart, kFireAim, 0.0f, nullptr));
    KWVector v = Flight(Fired())->m_Velocity;
    EXPECT_NEAR(v.x, v.z, 1e-4f);
    // 2^31 - 1 draws a turn in [-180, 180] degrees, the draw taken modulo 361.
    g_Random.Seed(777);
    KWRandom copy(777);
    const int32_t turn = int32_t(copy.Next() % 361u) - 180;
    ASSERT_TRUE(FireProjectile(Owner(), 6, 0, kFireStart, kFireAim, 0.0f, nullptr));
    v = Flight(Fired())->m_Velocity;
    const float expected = 0.7853982f + float(turn) * 0.017453292f;
    EXPECT_NEAR(std::remainder(std::atan2(v.x, v.z) - expected, 6.2831853f), 0.0f, 1e-4f);
    EXPECT_NEAR(v.y, 12.0f / std::sqrt(3.0f), 1e-4f);  // the pitch is kept
}

TEST_F(FireProjectileTest, HomingAndLobTakeTheTarget)
{
    auto* target = static_cast<XItem*>(XItem::Create());
    target->m_Position = {10, 0, 10, 1};
    g_GameItemEnv.AddItemLast(target, 0);
    ASSERT_TRUE(FireProjectile(Owner(), 2, 0, kFireStart, kFireAim, 0.0f, target));
    auto* homing = static_cast<XItemHandler_HomingProjectile*>(Fired());
    EXPECT_EQ(homing->m_pTarget, target);
    EXPECT_NEAR(homing->m_TurnRate, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(homing->m_Delay, 0.25f);
    EXPECT_FLOAT_EQ(homing->m_AimHeight, 1.0f);
    target->m_HandlerWords[1] = 87;  // the watch-bot is aimed at its centre
    ASSERT_TRUE(FireProjectile(Owner(), 2, 0, kFireStart, kFireAim, 0.0f, target));
    EXPECT_FLOAT_EQ(static_cast<XItemHandler_HomingProjectile*>(Fired())->m_AimHeight, 0.0f);

    // A lob falls with 9.8 on the arc AimAt gives from the start.
    ASSERT_TRUE(FireProjectile(Owner(), 7, 0, kFireStart, kFireAim, 0.0f, target));
    XItemPhysics_Projectile* lob = Flight(Fired());
    XItemPhysics_Projectile reference;
    reference.m_Gravity = 9.8f;
    reference.AimAt({0, 1, 0, 1}, target->m_Position, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(lob->m_Gravity, 9.8f);
    EXPECT_NEAR(lob->m_Velocity.x, reference.m_Velocity.x, 1e-4f);
    EXPECT_NEAR(lob->m_FallSpeed, reference.m_FallSpeed, 1e-4f);
}

TEST_F(FireProjectileTest, TheRowsSoundPlaysOnTheShot)
{
    m_App.kinds.Release();
    m_File.reset();
    m_File = FireKindFile({[] {
        XProjectileKindRow row = FireRow(1);
        row.m_Sound = kFireSound;
        return row;
    }()});
    ASSERT_TRUE(m_File->linked);
    ASSERT_TRUE(m_App.kinds.Open(kFireKindFile, kFireKindEntity, false));
    ASSERT_TRUE(FireProjectile(Owner(), 1, 0, kFireStart, kFireAim, 0.0f, nullptr));
    const XSoundEmitter& sounds = Fired()->m_Sounds;
    ASSERT_EQ(sounds.GetRecordCount(), 1);
    EXPECT_EQ(sounds.GetRecord(0)->m_Id, kFireSound);
    EXPECT_EQ(sounds.GetRecord(0)->m_Volume, 100u);
}

TEST_F(FireProjectileTest, CarriedGunShootsFromTheMuzzleAtTheTargetOrAlongTheCameraSight)
{
    auto* player = static_cast<XItem*>(XItem::Create());
    g_GameItemEnv.AddItemLast(player, 0);
    g_PlayerItem = player;
    auto* gun = new ShapeItem;
    g_GameItemEnv.AddItemLast(gun, 0);
    EXPECT_EQ(FireCarrierShot(gun, 3, nullptr), nullptr);  // no muzzle
    gun->records[ScrapShot::kMuzzle] = {ShapeItem::Sphere({0, 1, 0, 1}, 0)};

    auto* target = static_cast<XItem*>(XItem::Create());
    target->m_Position = {0, 0.5f, 10, 1};
    g_GameItemEnv.AddItemLast(target, 0);
    XItem* shot = FireCarrierShot(gun, 3, target);
    ASSERT_NE(shot, nullptr);
    auto* h = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
    EXPECT_EQ(h->GetClass(), &XItemHandler_ProjectileRaycast::s_Class);
    EXPECT_EQ(shot->m_pPhysics->GetClass(), &XItemPhysics_ProjectileRayCast::s_Class);
    EXPECT_TRUE(h->m_HandlerFlags & XItemHandler::FLAG_NO_SHAKE);
    EXPECT_EQ(h->m_HitTest.m_pIgnored, player);
    EXPECT_EQ(h->m_HitTest.m_Flags, 0x100000u);
    EXPECT_FLOAT_EQ(h->m_Lifetime, 2.0f);
    const KWVector v = Flight(h)->m_Velocity;  // toward the target raised by 0.5: (0, 0, 1)
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    EXPECT_NEAR(v.z, 30.0f, 1e-4f);

    // No target: at the point 10000 along the camera's line from its eye to its focus.
    g_CameraState.m_Position = {0, 1, -5, 1};
    g_CameraState.m_Target = {1, 1, -5, 1};
    shot = FireCarrierShot(gun, 3, nullptr);
    ASSERT_NE(shot, nullptr);
    const KWVector w = Flight(static_cast<XItemHandler*>(shot->m_pHandler))->m_Velocity;
    EXPECT_NEAR(std::atan2(w.z, w.x), std::atan2(-5.0f, 10000.0f), 1e-5f);
    EXPECT_NEAR(w.y, 0.0f, 1e-5f);
    g_CameraState.m_Position = g_CameraState.m_Target = {0, 0, 0, 0};
}

}  // namespace
