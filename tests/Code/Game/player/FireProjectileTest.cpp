// The projectile spawners: the table projectiles monsters fire (the row's class, flags,
// spread, sound, homing and lob; the start and line of fire from the locators), the carried
// gun's shot (the target or the camera), the scrap gun's shots and spread, the thrown
// missiles and the ends of the scrambler and the electro-bomb.
#include "Code/Game/player/FireProjectile.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XItemHandler_HomingProjectile.h"
#include "Code/Game/items/XItemHandler_Mine.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/items/XItemPhysics_ProjectileRayCast.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItemHandler_ProjectileHomingScrap.h"
#include "Code/Game/items/XItemHandler_ProjectileRicochet.h"
#include "Code/Game/player/FireCarrierShot.h"
#include "Code/Game/player/FireScrapShot.h"
#include "Code/Game/player/FireScrapSpread.h"
#include "Code/Game/player/ThrowMissile.h"
#include "Code/Game/player/XItemHandler_ElectricityExplosion.h"
#include "Code/Game/player/XItemHandler_ElectroBombMissile.h"
#include "Code/Game/player/XItemHandler_ScramblerMissile.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Code/Game/player/ScrapShotLaunch.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XProjectileKindTable.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "tests/support/ItemEffectData.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/PlaneMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace TestSupport;

namespace {

// The fixture builds the kind file under this file and entity id and opens the app's table handle
// with the same pair, so the builder and the handle must be changed together.
constexpr HashCode kFireKindFile = 0x010000AA, kFireKindEntity = 0x1400000F;
constexpr HashCode kFireModel = 0x02000300;
// Owner() files its locator records under these two ids and the tests pass the same ids to
// FireProjectile; an owner made without the records exercises the fallback.
constexpr HashCode kFireStart = 0x10000040, kFireAim = 0x10000041;
constexpr HashCode kFireSound = 0x1AF00500;

// The rows differ in key, flags and spread alone, so the tests can expect the same speed, lifetime
// and radius whichever key they fire. Fields not set here, such as m_Sound, stay zero through the
// value initialisation.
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
    // In degrees: the homing test expects 90 to arrive in the handler as 1.5707964 radians.
    row.m_TurnRate = 90.0f;
    row.m_LobClearance = 2.0f;
    row.m_HomingDelay = 0.25f;
    return row;
}

// The level's kind file: the projectile rows in item 0 of the kind entity, and the model.
std::unique_ptr<RegisteredGeoFile> FireKindFile(const std::vector<XProjectileKindRow>& rows)
{
    // The rows are copied byte for byte into one item whose element count is the number of rows,
    // so the table is read back with the in-memory layout of XProjectileKindRow.
    GeoFileBuilder b(kFireKindFile);
    std::vector<uint8_t> bytes(rows.size() * sizeof(XProjectileKindRow));
    // An empty vector may give a null data(), which memcpy must not receive even for a length of
    // zero.
    if (!rows.empty()) std::memcpy(bytes.data(), rows.data(), bytes.size());
    b.AddEntry(kGeoType20, kFireKindEntity, b.AddItemList(0, {{true, uint32_t(rows.size()), bytes}}));
    b.AddEntityEntry(kFireModel, b.AddEntity(0));
    return std::make_unique<RegisteredGeoFile>(b);
}

// The gadget file: the shots, the missiles and their models.
std::unique_ptr<RegisteredGeoFile> FireGadgetFile()
{
    GeoFileBuilder b(ItemEffectData::kGadgetFile);
    ItemEffectData::AddGadgetContents(b);
    return std::make_unique<RegisteredGeoFile>(b);
}

// An app reduced to what the spawners ask of it: no input device is made, and the projectile table
// is the one data handle it can supply.
struct FireKindApp : XGameApp {
    void CreateInputDevice() override {}
    XGeoFileHandle* GetDataHandle(int32_t which) override
    {
        // The && binds before the ?:, so a request for another table, or any request while noTable
        // is set, gets null.
        return which == kProjectileKinds && !noTable ? &kinds : nullptr;
    }
    XGeoFileHandle kinds;
    bool noTable = false;
};

// Holds one kind file and one gadget file for the length of a test. A test fires from an Owner(),
// then calls Fired() to fetch the new projectile and Flight() to read its physics.
class FireProjectileTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        // Key 1 appears twice, plain at the front and with the mine flag at the end, so a lookup
        // that took the last match would produce a mine. Key 2 has both the homing and the mine
        // flag, to show which wins. Keys 5 and 6 hold spreads beyond either end of the clamp.
        m_File = FireKindFile({FireRow(1), FireRow(2, XProjectileKindRow::FLAG_HOMING | XProjectileKindRow::FLAG_MINE),
                               FireRow(3, XProjectileKindRow::FLAG_MINE | XProjectileKindRow::FLAG_WIDE_HITS),
                               FireRow(4, XProjectileKindRow::FLAG_GRAVITY | XProjectileKindRow::FLAG_LEVEL),
                               FireRow(5, 0, -5), FireRow(6, 0, 0x7FFFFFFF),
                               FireRow(7, XProjectileKindRow::FLAG_LOB), FireRow(1, XProjectileKindRow::FLAG_MINE)});
        ASSERT_TRUE(m_File->linked);
        ASSERT_TRUE(m_Gadgets->linked);
        // The handle is opened once the file that holds the entity is known to be linked.
        ASSERT_TRUE(m_App.kinds.Open(kFireKindFile, kFireKindEntity, false));
    }
    void TearDown() override
    {
        // Taken down from user to owner: the base fixture first, then the table handle, and last
        // the files that the handle and the shots refer to.
        ItemPhysicsTest::TearDown();
        m_App.kinds.Release();
        m_File.reset();
        m_Gadgets.reset();
    }
    // An owner at (0, 0, 0) facing +x with its start locator at (0, 1, 0) and its aim
    // locator at (1, 2, 1).
    ShapeItem* Owner(bool locators = true)
    {
        // The item is handed to the item environment and is not deleted here.
        auto* owner = new ShapeItem;
        // Headings are measured from +z toward +x, so a quarter turn about y faces +x.
        owner->m_Rotation = {0, 1.5707964f, 0, 0};
        if (locators) {
            // The two locators span the direction (1, 1, 1), which differs from the heading +x in
            // both yaw and pitch. A test can therefore tell a shot along the locator line from one
            // along the heading.
            owner->records[kFireStart] = {ShapeItem::Sphere({0, 1, 0, 1}, 0)};
            owner->records[kFireAim] = {ShapeItem::Sphere({1, 2, 1, 1}, 0)};
        }
        g_GameItemEnv.AddItemLast(owner, 0);
        return owner;
    }
    // The projectile fired last: the one item of game list 6 not seen before.
    XItemHandler_Projectile* Fired()
    {
        // The list may be null, which counts as nothing fired.
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext) {
            XItem* item = XItem::FromGameNode(n);
            // insert() reports false in its second member for an item already returned, so
            // repeated calls walk through the new shots one at a time and end with null. A shot
            // that a test leaves unfetched turns up in the next call.
            if (!item || !m_Seen.insert(item).second) continue;
            // The cast is unchecked: it relies on the items in list 6 having projectile handlers.
            return static_cast<XItemHandler_Projectile*>(item->m_pHandler);
        }
        return nullptr;
    }
    // Also used for the ray-cast shots, whose physics is read here through its projectile part.
    static XItemPhysics_Projectile* Flight(XItemHandler* h)
    {
        return static_cast<XItemPhysics_Projectile*>(h->GetItem()->m_pPhysics);
    }

    std::unique_ptr<RegisteredGeoFile> m_File;
    // Built with the fixture object, so it is registered before SetUp runs and checks that it is
    // linked.
    std::unique_ptr<RegisteredGeoFile> m_Gadgets = FireGadgetFile();
    FireKindApp m_App;
    std::set<XItem*> m_Seen;
};

TEST_F(FireProjectileTest, UnknownKindOrNoOwnerFiresNothing)
{
    // No row has the key 99.
    EXPECT_FALSE(FireProjectile(Owner(), 99, 5, kFireStart, kFireAim, 0, nullptr));
    EXPECT_FALSE(FireProjectile(nullptr, 1, 5, kFireStart, kFireAim, 0, nullptr));
    EXPECT_EQ(Fired(), nullptr);
    m_App.noTable = true;  // a level without the table
    EXPECT_FALSE(FireProjectile(Owner(), 1, 5, kFireStart, kFireAim, 0, nullptr));
}

TEST_F(FireProjectileTest, NoSpreadFliesAlongTheLocatorLineWithTheRowsValues)
{
    XItem* owner = Owner();
    // A speed argument of 0 leaves the row's 12 in force; the next test passes 5 and gets 5.
    ASSERT_TRUE(FireProjectile(owner, 1, 42, kFireStart, kFireAim, 0.0f, nullptr));
    XItemHandler_Projectile* h = Fired();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetClass(), &XItemHandler_Projectile::s_Class);  // the first row of the key
    XItem* shot = h->GetItem();
    EXPECT_FLOAT_EQ(shot->m_Position.y, 1.0f);
    const KWVector v = Flight(h)->m_Velocity;
    // A speed of 12 shared equally by three axes gives 12 / 1.732 = 6.93 on each.
    const float unit = 12.0f / std::sqrt(3.0f);  // the row's speed along (1, 1, 1)
    EXPECT_NEAR(v.x, unit, 1e-4f);
    EXPECT_NEAR(v.y, unit, 1e-4f);
    EXPECT_NEAR(v.z, unit, 1e-4f);
    // The shot is turned to its line of flight: equal x and z give a yaw of 45 degrees, not the
    // owner's 90.
    EXPECT_NEAR(shot->m_Rotation.y, 0.7853982f, 1e-6f);
    EXPECT_EQ(h->m_HitTest.m_Flags, 0x2000u);
    EXPECT_EQ(h->m_HitTest.m_pIgnored, owner);
    // The caller's 42 is handed through to the hit test unchanged.
    EXPECT_EQ(h->m_HitTest.m_Sequence, 42);
    EXPECT_FLOAT_EQ(h->m_Lifetime, 3.0f);
    EXPECT_EQ(h->m_PrimaryExplosion, 0x52000003u);
    EXPECT_EQ(h->m_EndExplosion, XItemHandler_Projectile::kNoExplosion);
    EXPECT_FLOAT_EQ(Flight(h)->m_Gravity, 0.0f);
}

TEST_F(FireProjectileTest, WithoutTheStartLocatorTheOwnerFiresFromItsPlaceAlongItsHeading)
{
    // With no records at all, both the start and the direction have to come from the owner's own
    // position and rotation.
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
    // The whole 12 lies on x, where the locator line would give 6.93. The height of 1 above shows
    // that the start locator was still used.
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
    // Key 2 comes out as a homing projectile although it also has the mine flag, so homing takes
    // precedence; it does so even with no target. Key 3's wide hits add 0x200000 to the usual
    // 0x2000. Key 4 has gravity and level flight together.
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
        // The locator line climbs, so a row without the level flag keeps a vertical speed of about
        // 6.93, and only a row that flattens the shot gives exactly 0.
        EXPECT_EQ(Flight(h)->m_Velocity.y == 0.0f, c.level);
    }
}

TEST_F(FireProjectileTest, SpreadIsClampedToHalfATurnEitherWay)
{
    // -5 turns nothing: the shot flies along the line.
    ASSERT_TRUE(FireProjectile(Owner(), 5, 0, kFireStart, kFireAim, 0.0f, nullptr));
    KWVector v = Flight(Fired())->m_Velocity;
    // The unturned line has equal x and z; a turn in yaw by a few degrees would separate them.
    EXPECT_NEAR(v.x, v.z, 1e-4f);
    // 2^31 - 1 draws a turn in [-180, 180] degrees, the draw taken modulo 361.
    g_Random.Seed(777);
    // A second generator with the same seed foretells the draw. This holds only while the spread
    // is the first thing drawn from g_Random after the seeding, so an earlier draw added to the
    // firing path would break the match.
    KWRandom copy(777);
    // 361 is 2 * 180 + 1, so both ends can occur: a remainder of 0 gives -180 and 360 gives 180.
    // Without the clamp, twice the row's spread would not fit in 32 signed bits.
    const int32_t turn = int32_t(copy.Next() % 361u) - 180;
    ASSERT_TRUE(FireProjectile(Owner(), 6, 0, kFireStart, kFireAim, 0.0f, nullptr));
    v = Flight(Fired())->m_Velocity;
    const float expected = 0.7853982f + float(turn) * 0.017453292f;
    // atan2 wraps at half a turn while the expected angle does not. A turn of 180 expects 3.93 and
    // measures -2.36; remainder() folds the difference of -6.28 back to 0.
    EXPECT_NEAR(std::remainder(std::atan2(v.x, v.z) - expected, 6.2831853f), 0.0f, 1e-4f);
    EXPECT_NEAR(v.y, 12.0f / std::sqrt(3.0f), 1e-4f);  // the pitch is kept
}

TEST_F(FireProjectileTest, HomingAndLobTakeTheTarget)
{
    auto* target = static_cast<XItem*>(XItem::Create());
    // Off the locator line in height, so the arc of the lob below has to be worked out from this
    // position and cannot simply follow the locators.
    target->m_Position = {10, 0, 10, 1};
    g_GameItemEnv.AddItemLast(target, 0);
    ASSERT_TRUE(FireProjectile(Owner(), 2, 0, kFireStart, kFireAim, 0.0f, target));
    auto* homing = static_cast<XItemHandler_HomingProjectile*>(Fired());
    EXPECT_EQ(homing->m_pTarget, target);
    EXPECT_NEAR(homing->m_TurnRate, 1.5707964f, 1e-5f);
    EXPECT_FLOAT_EQ(homing->m_Delay, 0.25f);
    // An ordinary target is aimed at one unit above its position.
    EXPECT_FLOAT_EQ(homing->m_AimHeight, 1.0f);
    // The kind word is changed on the same target, so the aim height of the second shot can differ
    // for no other reason.
    target->m_HandlerWords[1] = 87;  // the watch-bot is aimed at its centre
    ASSERT_TRUE(FireProjectile(Owner(), 2, 0, kFireStart, kFireAim, 0.0f, target));
    EXPECT_FLOAT_EQ(static_cast<XItemHandler_HomingProjectile*>(Fired())->m_AimHeight, 0.0f);

    // A lob falls with 9.8 on the arc AimAt gives from the start.
    ASSERT_TRUE(FireProjectile(Owner(), 7, 0, kFireStart, kFireAim, 0.0f, target));
    XItemPhysics_Projectile* lob = Flight(Fired());
    // The expected arc comes from AimAt itself, fed with the start locator, the row's clearance of
    // 2 and the target. Gravity is set first because AimAt is not given it as an argument and the
    // arc depends on it.
    XItemPhysics_Projectile reference;
    reference.m_Gravity = 9.8f;
    reference.AimAt({0, 1, 0, 1}, target->m_Position, 2.0f, 0.0f);
    EXPECT_FLOAT_EQ(lob->m_Gravity, 9.8f);
    EXPECT_NEAR(lob->m_Velocity.x, reference.m_Velocity.x, 1e-4f);
    EXPECT_NEAR(lob->m_FallSpeed, reference.m_FallSpeed, 1e-4f);
}

TEST_F(FireProjectileTest, TheRowsSoundPlaysOnTheShot)
{
    // The handle lets go of the old table before its file is destroyed, and the replacement is
    // registered under the same id only after that.
    m_App.kinds.Release();
    m_File.reset();
    // The lambda is called on the spot to yield a row that differs from FireRow(1) in its sound
    // alone.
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
    // The carried gun fires on the player's behalf: the hit test below must ignore the player
    // item, not the gun.
    g_PlayerItem = player;
    auto* gun = new ShapeItem;
    g_GameItemEnv.AddItemLast(gun, 0);
    EXPECT_EQ(FireCarrierShot(gun, 3, nullptr), nullptr);  // no muzzle
    gun->records[ScrapShot::kMuzzle] = {ShapeItem::Sphere({0, 1, 0, 1}, 0)};

    auto* target = static_cast<XItem*>(XItem::Create());
    // Half a unit below the muzzle's height of 1, so the raise of 0.5 makes the line exactly
    // level.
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
    // One unit from the eye along +x, which sets the direction of sight; the eye itself stands 5
    // behind the muzzle.
    g_CameraState.m_Target = {1, 1, -5, 1};
    shot = FireCarrierShot(gun, 3, nullptr);
    ASSERT_NE(shot, nullptr);
    const KWVector w = Flight(static_cast<XItemHandler*>(shot->m_pHandler))->m_Velocity;
    // The far point is (10000, 1, -5) and the muzzle (0, 1, 0), so the shot slants by -5 / 10000 =
    // -0.0005. The tolerance of 0.00001 tells this from a shot merely parallel to the camera's
    // line.
    EXPECT_NEAR(std::atan2(w.z, w.x), std::atan2(-5.0f, 10000.0f), 1e-5f);
    EXPECT_NEAR(w.y, 0.0f, 1e-5f);
    // The camera state is global and outlasts this test, so it is put back to zero for the tests
    // that follow.
    g_CameraState.m_Position = g_CameraState.m_Target = {0, 0, 0, 0};
}

// ---- Scrap gun, thrown missiles and their ends ----

constexpr HashCode kMuzzle = 0x10000017, kBarrel = 0x10000018, kThrowMarker = 0x1000000B;

// Adds a player item, as the shooter, and a target to the projectile fixture, whose gadget file
// supplies the scrap shots and missiles. Gun() is laid out so that heading, barrel and target line
// point three different ways.
class ScrapSpawnerTest : public FireProjectileTest {
protected:
    void SetUp() override
    {
        FireProjectileTest::SetUp();
        m_Player = static_cast<XItem*>(XItem::Create());
        g_GameItemEnv.AddItemLast(m_Player, 0);
        g_PlayerItem = m_Player;
        m_Target = static_cast<XItem*>(XItem::Create());
        // Straight along +z from the muzzle, so a yaw of 0 means aimed at the target and 90
        // degrees means fired along the gun's heading.
        m_Target->m_Position = {0, 0.5f, 10, 1};
        g_GameItemEnv.AddItemLast(m_Target, 0);
    }
    // A gun facing +x with its muzzle at (0, 1, 0) and its barrel marker toward -z.
    ShapeItem* Gun(bool muzzle = true)
    {
        // Owner(false) supplies the +x heading and the registration without the two locators of
        // the table projectiles.
        ShapeItem* gun = Owner(false);
        if (muzzle) gun->records[kMuzzle] = {ShapeItem::Sphere({0, 1, 0, 1}, 0)};
        // One unit behind the muzzle in z, so the line from muzzle to barrel marker is -z,
        // opposite to the target.
        gun->records[kBarrel] = {ShapeItem::Sphere({0, 1, -1, 1}, 0)};
        gun->records[kThrowMarker] = {ShapeItem::Sphere({0, 2, 0, 1}, 0)};
        return gun;
    }
    // Measured from +z toward +x, the same sense as the items' rotation about y.
    static float Yaw(const KWVector& v) { return std::atan2(v.x, v.z); }

    XItem* m_Player = nullptr;
    XItem* m_Target = nullptr;
};

TEST_F(ScrapSpawnerTest, ShotKindsTakeTheirRowAndLine)
{
    struct Case {
        uint8_t kind;
        HashCode entity;
        const KWClassRecord* handler;
        float speed, lifetime;
        uint32_t hits;
        float yaw;  // 0: at the target (+z); the heading (+x) for the homing scrap
    } cases[] = {
        {0, 0x04000287, &XItemHandler_ProjectileRaycast::s_Class, 30.0f, 0.5f, 0x140000u, 0.0f},
        {2, 0x04000288, &XItemHandler_ProjectileHomingScrap::s_Class, 10.0f, 1.0f, 0x100002u, 1.5707964f},
        {3, 0x04000289, &XItemHandler_ProjectileRicochet::s_Class, 20.0f, 1.0f, 0x100002u, 0.0f},
        {255, 0x040001BC, &XItemHandler_ProjectileRaycast::s_Class, 30.0f, 0.5f, 0x100002u, 0.0f},
    };
    // Kind 1 is refused here and leaves no item behind; FireScrapSpread fires it.
    EXPECT_EQ(FireScrapShot(Gun(), 7, m_Target, 0, 1), nullptr);  // the spread's kind
    EXPECT_EQ(Fired(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        XItem* shot = FireScrapShot(Gun(), 7, m_Target, 0, c.kind);
        ASSERT_NE(shot, nullptr);
        auto* h = static_cast<XItemHandler_Projectile*>(shot->m_pHandler);
        // Confirms that the returned shot is in game list 6, and marks it as seen for the next
        // round.
        EXPECT_EQ(Fired(), h);
        EXPECT_EQ(h->GetClass(), c.handler);
        EXPECT_EQ(shot->m_GeoRef.m_Code, c.entity);
        EXPECT_EQ(h->m_HitTest.m_Flags, c.hits);
        EXPECT_EQ(h->m_HitTest.m_pIgnored, m_Player);  // the player item shoots
        EXPECT_EQ(h->m_HitTest.m_Sequence, 7);
        EXPECT_FLOAT_EQ(h->m_Lifetime, c.lifetime);
        // The two explosions are the same for the four kinds, so they stand outside the case
        // table.
        EXPECT_EQ(h->m_PrimaryExplosion, 0x040000A0u);
        EXPECT_EQ(h->m_EndExplosion, 0x0400015Cu);
        EXPECT_FLOAT_EQ(shot->m_Position.y, 1.0f);
        const KWVector v = Flight(h)->m_Velocity;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), c.speed, 1e-4f);
        EXPECT_NEAR(Yaw(v), c.yaw, 1e-5f);
    }
    // A carried gun's plain shot flies along the barrel, whatever is locked on.
    XItem* carried = FireScrapShot(Gun(), 7, m_Target, 1, 255);
    ASSERT_NE(carried, nullptr);
    const KWVector along = Flight(static_cast<XItemHandler*>(carried->m_pHandler))->m_Velocity;
    EXPECT_NEAR(along.x, 0.0f, 1e-4f);
    EXPECT_NEAR(along.z, -30.0f, 1e-4f);
    // Marks the carried shot as seen; otherwise the check below would find it and take it for a
    // shot from the gun without a muzzle.
    Fired();
    // Without the muzzle nothing is made.
    EXPECT_EQ(FireScrapShot(Gun(false), 7, m_Target, 0, 255), nullptr);
    EXPECT_EQ(Fired(), nullptr);
}

TEST_F(ScrapSpawnerTest, SpreadFansFiveDegreesEachSideOfTheLineToTheTarget)
{
    // Each pellet takes a number of its own from the shared sequence.
    ASSERT_EQ(FireScrapSpread(Gun(), 0, m_Target, 0), 3);
    std::vector<XItemHandler_Projectile*> pellets;
    while (XItemHandler_Projectile* pellet = Fired()) pellets.push_back(pellet);
    ASSERT_EQ(pellets.size(), 3u);
    // Sorting by sequence number puts the pellets in firing order without relying on their order
    // in the game list.
    std::sort(pellets.begin(), pellets.end(),
              [](const auto* a, const auto* b) { return a->m_HitTest.m_Sequence < b->m_HitTest.m_Sequence; });
    // Five degrees is 0.08726646 radians. The pellets are fired from the negative side to the
    // positive, and the outer two live 0.4 seconds against 0.5 for the middle one.
    const float yaws[3] = {-0.08726646f, 0.0f, 0.08726646f};
    const float lifetimes[3] = {0.4f, 0.5f, 0.4f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        XItemHandler_Projectile* pellet = pellets[size_t(i)];
        EXPECT_EQ(pellet->GetItem()->m_GeoRef.m_Code, 0x0400028Au);
        // Only the rising order is checked, since the shared sequence may have been advanced by
        // earlier shots.
        if (i > 0) { EXPECT_GT(pellet->m_HitTest.m_Sequence, pellets[size_t(i - 1)]->m_HitTest.m_Sequence); }
        EXPECT_EQ(pellet->m_HitTest.m_Flags, 0x100000u);
        EXPECT_FLOAT_EQ(pellet->m_Lifetime, lifetimes[i]);
        const KWVector v = Flight(pellet)->m_Velocity;
        EXPECT_NEAR(Yaw(v), yaws[i], 1e-5f);
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 30.0f, 1e-4f);
    }
    EXPECT_EQ(FireScrapSpread(Gun(false), 0, m_Target, 0), 0);
    EXPECT_EQ(Fired(), nullptr);
}

// Each pellet's ray runs 800 ahead of its start: a floor of the map below the line to a
// low target stops every pellet there.
TEST_F(ScrapSpawnerTest, SpreadPelletsCastTheirRaysAhead)
{
    std::unique_ptr<MapFileFixture> maps = AddPlaneMap(-5.0f);
    // Declared after the map file, so it is destroyed first, also when an ASSERT returns early.
    // The environment thus drops its maps while the file they come from still exists.
    struct ReleaseMaps {
        ~ReleaseMaps() { g_GameItemEnv.ReleaseMaps(); }
    } release;  // before the map file goes
    ASSERT_NE(maps, nullptr);
    // The line falls from a height of 1 to about -9 over 10 units, so it meets the floor at -5
    // near z = 6. The check for z above 5 leaves room for the side pellets, which come slightly
    // shorter in z.
    m_Target->m_Position = {0, -9.5f, 10, 1};
    ASSERT_EQ(FireScrapSpread(Gun(), 0, m_Target, 0), 3);
    int pellets = 0;
    while (XItemHandler_Projectile* pellet = Fired()) {
        ++pellets;
        const auto* ray = static_cast<const XItemPhysics_ProjectileRayCast*>(pellet->GetItem()->m_pPhysics);
        ASSERT_TRUE(IsKindOf(ray, &XItemPhysics_ProjectileRayCast::s_Class));
        // No frame has been run, so the impact must have been found while firing.
        EXPECT_EQ(ray->m_HasImpact, 1);
        EXPECT_NEAR(ray->m_ImpactPoint.y, -5.0f, 1e-4f);
        EXPECT_GT(ray->m_ImpactPoint.z, 5.0f);
    }
    EXPECT_EQ(pellets, 3);
    // The pellets go before the maps that their rays were cast against.
    g_GameItemEnv.ClearLevelItems();
}

TEST_F(ScrapSpawnerTest, ThrownMissileFliesTheArcFromTheThrowMarkerOrFromAWallInFront)
{
    const KWVector target{10, 0, 0, 1};
    // The last two arguments are the arc's clearance and its gravity, as the reference below takes
    // them.
    XItem* missile = ThrowScramblerMissile(Gun(), 9, target, 0.5f, 14.7f);
    ASSERT_NE(missile, nullptr);
    auto* h = static_cast<XItemHandler_Projectile*>(missile->m_pHandler);
    EXPECT_EQ(Fired(), h);
    EXPECT_EQ(h->GetClass(), &XItemHandler_ScramblerMissile::s_Class);
    EXPECT_EQ(missile->m_GeoRef.m_Code, 0x04000247u);
    EXPECT_EQ(h->m_HitTest.m_Flags, XItemHandler_ScramblerMissile::kThrownHits);
    EXPECT_EQ(h->m_HitTest.m_Sequence, 9);
    EXPECT_FLOAT_EQ(h->m_Lifetime, 5.0f);
    EXPECT_EQ(h->m_PrimaryExplosion, 0x0400004Cu);
    XItemPhysics_Projectile reference;
    reference.m_Gravity = 14.7f;
    // (0, 2, 0) is the throw marker of Gun(), not its muzzle.
    reference.AimAt({0, 2, 0, 1}, target, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ(Flight(h)->m_Gravity, 14.7f);
    EXPECT_NEAR(Flight(h)->m_Velocity.x, reference.m_Velocity.x, 1e-4f);
    EXPECT_NEAR(Flight(h)->m_FallSpeed, reference.m_FallSpeed, 1e-4f);
    EXPECT_FLOAT_EQ(missile->m_Position.y, 2.0f);
    // It keeps the thrower's heading in flight: no spin.
    const KWVector spin = Flight(h)->m_TurnVelocity;
    for (float c : {spin.x, spin.y, spin.z, spin.w}) EXPECT_EQ(c, 0.0f);

    // A wall half a unit ahead (facing the thrower): the bomb starts where the ray meets it.
    AddMeshItem(MeshSpec::QueryQuad({{{0.5f, 0, -2}, {0.5f, 4, -2}, {0.5f, 4, 2}, {0.5f, 0, 2}}}, {-1, 0, 0}));
    XItem* bomb = ThrowElectroBomb(Gun(), 9, target, 0.5f, 14.7f);
    ASSERT_NE(bomb, nullptr);
    auto* b = static_cast<XItemHandler_Projectile*>(bomb->m_pHandler);
    EXPECT_EQ(b->GetClass(), &XItemHandler_ElectroBombMissile::s_Class);
    EXPECT_EQ(b->m_HitTest.m_Flags, 0x400000u);
    // The marker is at (0, 2, 0) and the gun faces +x, so a level ray meets the wall at (0.5, 2,
    // 0).
    EXPECT_NEAR(bomb->m_Position.x, 0.5f, 1e-4f);
    EXPECT_NEAR(bomb->m_Position.y, 2.0f, 1e-4f);
    // Aimed afresh from the wall, with the 14.7 set above still in force: the throw now covers 9.5
    // units instead of 10, so the earlier velocity would not fit.
    reference.AimAt(bomb->m_Position, target, 0.5f, 0.0f);
    EXPECT_NEAR(Flight(b)->m_Velocity.x, reference.m_Velocity.x, 1e-4f);
    Fired();

    // No throw marker: nothing.
    ShapeItem* bare = Owner(false);
    // Owner(false) is needed here because Gun(false) lacks the muzzle but still has a throw
    // marker.
    EXPECT_EQ(ThrowScramblerMissile(bare, 9, target, 0.5f, 14.7f), nullptr);
    EXPECT_EQ(Fired(), nullptr);
}

// A trigger that keeps the pause it was asked for.
struct PausedPlatformTrigger : KWTrigger {
    // Records the request instead of running a timer; a pause of 0 means the trigger was not
    // asked.
    void StartTimer(float seconds) override { pause = seconds; }
    float pause = 0.0f;
};

TEST_F(ScrapSpawnerTest, ScramblerEndRipplesAndPausesTheNearestPlatformAnElectroBombNeither)
{
    XGameView view;
    PausedPlatformTrigger near, far;
    const auto platform = [](const KWVector& at, KWTrigger* trigger) {
        XItem* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        // A platform needs both this kind word and the list mask set below to resemble one the
        // scrambler can find.
        item->m_HandlerWords[1] = XItemHandler_ScramblerMissile::kPlatformKind;
        item->SetOwnerTrigger(trigger);
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, 1u << XItemHandler_ScramblerMissile::kPlatformList);
        return item;
    };
    // The missiles end at the throw marker (0, 2, 0), which puts this platform 24 away and the
    // other 24.5 on the opposite side. Both are nearer than 25, so distance alone does not rule
    // out the second.
    XItem* nearItem = platform({0, 2, 24, 1}, &near);
    XItem* farItem = platform({0, 2, -24.5f, 1}, &far);
    const auto throwAndEnd = [this](bool scrambler) {
        XItem* missile = scrambler ? ThrowScramblerMissile(Gun(), 9, {10, 0, 0, 1}, 0.5f, 14.7f)
                                   : ThrowElectroBomb(Gun(), 9, {10, 0, 0, 1}, 0.5f, 14.7f);
        ASSERT_NE(missile, nullptr);
        // Ended at once, before any frame of flight, so the burst and the distances are measured
        // from the throw marker.
        static_cast<XItemHandler_Projectile*>(missile->m_pHandler)->Expire();
        EXPECT_TRUE(missile->IsKilled());
    };
    // The scrambler's burst: model 0x04000249 of the gadget file (standing loaded, as in
    // the game, so that models are made from it).
    m_Gadgets->image.GeoFile()->m_State = KWFile::Loaded;
    const auto bursts = [] {
        int count = 0;
        for (KWListNode* n = g_GameItemEnv.GetMainList().m_pFirst; n; n = n->m_pNext) {
            // Killed items are skipped, and the file is compared along with the code so that a
            // model of the same code in another file is not counted.
            const auto* item = static_cast<XItem*>(KWItem::FromListNode(n));
            if (!item->IsKilled() && item->m_GeoRef.m_Code == 0x04000249u &&
                item->m_GeoRef.m_pFile == GetGeoFile(0x0100005D))
                ++count;
        }
        return count;
    };
    // The electro-bomb has to go first: the pause, the ripple window and the burst left by a
    // scrambler would still be there and hide that the bomb causes none.
    for (const bool scrambler : {false, true}) {
        SCOPED_TRACE(scrambler);
        throwAndEnd(scrambler);
        EXPECT_EQ(near.pause, scrambler ? 10.0f : 0.0f);
        EXPECT_EQ(far.pause, 0.0f);  // only the nearest
        EXPECT_EQ(view.m_pRippleWnd != nullptr, scrambler);
        EXPECT_EQ(bursts(), scrambler ? 1 : 0);
    }
    ASSERT_NE(view.m_pRippleWnd, nullptr);
    ASSERT_EQ(view.m_pRippleWnd->m_Ripples.GetCount(), 1);
    EXPECT_EQ(view.m_pRippleWnd->m_Ripples[0].worldPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(view.m_pRippleWnd->m_Ripples[0].endRadius, 1.3f);  // made with (3, 1, 2, 0)

    // 25 units away no platform stops.
    near.pause = 0.0f;
    // Moves the nearer platform from 24 to exactly 25, which is already out of reach.
    nearItem->m_Position.z = 25.0f;
    farItem->m_Position.z = -26.0f;
    throwAndEnd(true);
    EXPECT_EQ(near.pause, 0.0f);
    EXPECT_EQ(far.pause, 0.0f);
    // The triggers are locals of this test while the items stay in the environment until TearDown,
    // so the links are cut before the triggers are destroyed.
    nearItem->SetOwnerTrigger(nullptr);
    farItem->SetOwnerTrigger(nullptr);
}

}  // namespace
