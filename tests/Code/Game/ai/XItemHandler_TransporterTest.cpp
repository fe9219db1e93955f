// The transporter on the AI arena: its spline through a lead-in and a looped route, the
// loop back after the lead-in, its speed and facing, the drops at marked route points
// (limits, the links giving monsters, freed places, the drop locator, the fall of a
// dropped monster), the reset point, its parts (placed at their locators, spinning) and
// engine sound, the arms, the destructor and a route too short for a spline.
#include "Code/Game/ai/XItemHandler_Transporter.h"

#include "Code/Game/ai/AI_Fall.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/items/XTrigger_Monster_Transporter.h"
#include "Code/Game/items/XTrigger_MessageRelay.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <vector>

namespace {

using TestSupport::AIArena;
using TestSupport::GameDataSet;
using TestSupport::GeoFileBuilder;
using Path = TestSupport::MapSpec::Path;

constexpr HashCode kRoute = 0x0B000071, kLeadIn = 0x0B000072, kShortRoute = 0x0B000073;
constexpr HashCode kTransporterTableFile = 0x01000023, kTransporterTableEntity = 0x14000005;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr HashCode kPartsFile = 0x01000C71, kPartsModel = 0x02000039;

// A route of ten points on a circle (radius 3 about (5, 3, 0)); point 0 drops three
// monsters, point 1 resets the spawner. A lead-in of four points and a two-point route.
std::vector<Path> TransporterPaths()
{
    std::vector<std::array<float, 3>> circle;
    for (int i = 0; i < 10; ++i) {
        const float a = 2.0f * kPi * float(i) / 10.0f;
        circle.push_back({5.0f + 3.0f * std::sin(a), 3.0f, 3.0f * std::cos(a)});
    }
    Path route = Path::Through(kRoute, circle);
    route.points[0].dataKind = XItemHandler_Transporter::kDropPoint;
    route.points[0].dataValue = 3;
    route.points[1].dataKind = XItemHandler_Transporter::kResetPoint;
    route.points[1].dataValue = 1;
    const Path leadIn = Path::Through(kLeadIn, {{{5, 6, -4}}, {{5, 5, -3}}, {{5, 4, -2}}, {{5, 3.5f, -1}}});
    const Path shortRoute = Path::Through(kShortRoute, {{{1, 3, 0}}, {{2, 3, 0}}});
    return {route, leadIn, shortRoute};
}

// The character table: item 0 (type 5) one 24-byte row naming the arena's character file.
GeoFileBuilder TransporterMonsterTable()
{
    std::vector<GeoFileBuilder::DataItem> items(1, GeoFileBuilder::DataItem{false, 0, {}});
    std::vector<uint8_t> row(24, 0);
    std::memcpy(row.data(), &GameDataSet::kCharacterFile, 4);
    row[8] = 3;
    items[0] = {true, 1, row};
    GeoFileBuilder b(kTransporterTableFile);
    b.AddEntry(TestSupport::kGeoType20, kTransporterTableEntity, b.AddItemList(0, items));
    return b;
}

// A transporter model with the parts' locators (each at its own x), the arms' (each at
// its own y) and the drop locator one unit below; the part entities.
GeoFileBuilder TransporterPartsFile()
{
    GeoFileBuilder b(kPartsFile);
    const int model = b.AddEntity(0);
    const auto locators = TestSupport::EntityLocatorBlock({{0x10000020, {1, 0, 0}},
                                                           {0x10000021, {2, 0, 0}},
                                                           {0x10000022, {3, 0, 0}},
                                                           {0x10000023, {4, 0, 0}},
                                                           {0x10000024, {0, 5, 0}},
                                                           {0x1000003A, {0, 6, 0}},
                                                           {0x10000011, {0, -1, 0}}});
    b.SetOptionalParts(model, {{5, b.AddBlob(0, locators, 4)}});
    b.AddEntityEntry(kPartsModel, model);
    for (HashCode part : {0x020000E6u, 0x020000E7u, 0x020000E8u, 0x020000E9u, 0x020000EAu, 0x020001C0u, 0x020001C1u})
        b.AddEntityEntry(part, b.AddEntity(0));
    return b;
}

class TransporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        ASSERT_TRUE(table.linked);
        ASSERT_TRUE(parts.linked);
        ASSERT_TRUE(arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Open(kTransporterTableFile,
                                                                              kTransporterTableEntity, false));
    }
    void TearDown() override
    {
        for (XItem* item : transporters) Delete(item);
        for (XItem* item : monsters) {
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(item);
            delete item;
        }
        for (KWTrigger* t : triggers) delete t;
        arena.m_App.m_DataHandles[XGameApp::kCharacterTable].Release();
    }

    // A spawner (maximum drops, carried) with monster spawners at the links (4 and 5) and a
    // relay at link 6, and its transporter (not yet routed): an item of the arena's
    // character file, or of the parts file with its model.
    XItemHandler_Transporter* Make(float speed, int32_t maxDrops = 10, int32_t maxCarried = 2,
                                   std::vector<int> links = {4, 5}, bool withModel = false)
    {
        auto* spawner = static_cast<XTrigger_Monster_Transporter*>(XTrigger_Monster_Transporter::s_Class.Create());
        triggers.push_back(spawner);
        spawner->m_Parameters[1] = kRoute;
        spawner->m_Parameters[2] = std::bit_cast<uint32_t>(speed);
        spawner->m_Parameters[5] = uint32_t(maxDrops);
        spawner->m_Parameters[6] = uint32_t(maxCarried);
        for (int link : links) {
            auto* monsterSpawner = static_cast<XTrigger_Monster*>(XTrigger_Monster::s_Class.Create());
            triggers.push_back(monsterSpawner);
            monsterSpawner->m_ClassRow = 10;
            monsterSpawner->m_Parameters[1] = 0;
            monsterSpawner->m_Parameters[2] = XTrigger_AI_Character::kNoPath;
            monsterSpawner->m_Position = arena.At(float(link), 2);
            // Made at once, without a region search.
            monsterSpawner->m_SearchAttempts = XTrigger_AI_Character::kMaxSearches;
            spawner->SetLink(link, monsterSpawner);
        }
        auto* relay = static_cast<KWTrigger*>(XTrigger_MessageRelay::s_Class.Create());
        triggers.push_back(relay);
        spawner->SetLink(6, relay);
        KWGeoFile* file = withModel ? parts.image.GeoFile() : arena.m_pCharacterFile;
        XItem* item = XGameItemEnv::CreateItem(file, int32_t(withModel ? kPartsModel : GameDataSet::kCharacterEntity),
                                               &XItemHandler_Transporter::s_Class);
        if (!item) return nullptr;
        transporters.push_back(item);
        if (withModel)
            if (KWItemAnimator* model = CreateItemAnimator(file, kPartsModel)) item->AddAnimator(model);
        item->SetOwnerTrigger(spawner);
        spawner->m_pItem = item;
        return static_cast<XItemHandler_Transporter*>(item->m_pHandler);
    }
    // Deletes a transporter's item, which its spawner forgets first.
    static void Delete(XItem* item)
    {
        if (auto* spawner = static_cast<KWTrigger*>(item->m_pOwnerTrigger)) spawner->ClearItem();
        item->SetOwnerTrigger(nullptr);
        delete item;
    }
    static XTrigger_Monster_Transporter* SpawnerOf(XItemHandler_Transporter* t)
    {
        return static_cast<XTrigger_Monster_Transporter*>(t->GetItem()->m_pOwnerTrigger);
    }
    // Updates, remembering every monster it carried.
    void Frame(XItemHandler_Transporter* t, int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            t->UpdateActive();
            Remember(t);
        }
    }
    void Remember(XItemHandler_Transporter* t)
    {
        for (XItem* m : t->m_Carried)
            if (std::find(monsters.begin(), monsters.end(), m) == monsters.end()) monsters.push_back(m);
    }

    AIArena arena{8, false, {1, 0, -4, 0}, TransporterPaths()};
    TestSupport::RegisteredGeoFile table{TransporterMonsterTable()};
    TestSupport::RegisteredGeoFile parts{TransporterPartsFile()};
    std::vector<KWTrigger*> triggers;
    std::vector<XItem*> transporters;
    std::vector<XItem*> monsters;
};

}  // namespace

// A lead-in of 4 and a route of 10 make 17 spline points; past the end the position goes
// back to the first route point after the lead-in (5.0), without a lead-in to 1.0.
TEST_F(TransporterTest, SplineLoopsAfterTheLeadIn)
{
    struct Case {
        HashCode leadIn;
        int32_t points;
        float restart;
    } cases[] = {{kLeadIn, 17, 5.0f}, {XTrigger_AI_Character::kNoPath, 13, 1.0f}};
    for (const Case& c : cases) {
        XItemHandler_Transporter* t = Make(2.0f);
        ASSERT_NE(t, nullptr);
        t->SetRoute(kRoute, c.leadIn, 0.0f);
        t->CreateParts();
        ASSERT_TRUE(t->HasSpline());
        EXPECT_EQ(t->GetSpline().GetCount(), c.points);
        XTrigger_Monster_Transporter* spawner = SpawnerOf(t);
        spawner->SetSplinePosition(float(c.points) - 2.0f - 0.01f);
        Frame(t);
        const KWVector before = t->GetSpline().Evaluate(float(c.points) - 2.0f - 0.01f);
        EXPECT_NEAR(t->GetItem()->m_Position.x, before.x, 1e-5f) << c.points;
        spawner->SetSplinePosition(float(c.points) - 1.5f);
        Frame(t);
        const KWVector restart = t->GetSpline().Evaluate(c.restart);
        EXPECT_EQ(t->GetItem()->m_Position.x, restart.x) << c.points;
        EXPECT_EQ(t->GetItem()->m_Position.z, restart.z) << c.points;
        EXPECT_GT(spawner->GetSplinePosition(), c.restart);
    }
}

// The speed in units a second along the spline; 0 (and NaN) move at 3.0, any positive speed,
// however slow, is kept.
TEST_F(TransporterTest, SpeedAlongTheSpline)
{
    struct Case {
        float speed, expected;
    } cases[] = {{0.0f, 3.0f}, {std::nanf(""), 3.0f}, {6.0f, 6.0f}};
    for (const Case& c : cases) {
        XItemHandler_Transporter* t = Make(c.speed);
        XTrigger_Monster_Transporter* spawner = SpawnerOf(t);
        spawner->SetSplinePosition(3.0f);
        t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 3.0f);
        t->CreateParts();
        EXPECT_EQ(t->m_Speed, c.expected);
        Frame(t, 60);
        // The length of the curve from 3.0 to where it stands after a second.
        const float end = spawner->GetSplinePosition();
        float length = 0.0f;
        for (int i = 0; i < 1000; ++i) {
            const KWVector a = t->GetSpline().Evaluate(3.0f + (end - 3.0f) * float(i) / 1000.0f);
            const KWVector b = t->GetSpline().Evaluate(3.0f + (end - 3.0f) * float(i + 1) / 1000.0f);
            length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
        }
        EXPECT_NEAR(length, c.expected, c.expected * 0.03f) << c.speed;
    }
    XItemHandler_Transporter* slow = Make(0.001f);
    slow->CreateParts();
    EXPECT_EQ(slow->m_Speed, 0.001f);
}

// Set on its route the transporter faces along the spline at once: yaw atan2(x, z) of the
// direction, pitch up for a climb (route point 5 of the circle heads along -x on the level;
// lead-in point 1 heads along +z one down for one along). Flying, it turns by at most
// pi/4 a second in yaw and in pitch.
TEST_F(TransporterTest, FacesAlongTheSplineAndTurnsSlowly)
{
    struct Case {
        HashCode leadIn;
        float start, yaw, pitch, away;
    } cases[] = {{XTrigger_AI_Character::kNoPath, 5.0f, -kPi * 0.5f, 0.0f, 0.5f},
                 {kLeadIn, 1.0f, 0.0f, kPi * 0.25f, -0.5f}};
    for (const Case& c : cases) {
        XItemHandler_Transporter* t = Make(0.001f);
        XItem* item = t->GetItem();
        item->m_Rotation.x = 1.0f;
        item->m_Rotation.y = 2.0f;
        SpawnerOf(t)->SetSplinePosition(c.start);
        t->SetRoute(kRoute, c.leadIn, c.start);
        // Angles as turns: 3pi/2 is -pi/2.
        EXPECT_NEAR(std::remainder(item->m_Rotation.y - c.yaw, 2.0f * kPi), 0.0f, 0.05f) << c.start;
        EXPECT_NEAR(std::remainder(item->m_Rotation.x - c.pitch, 2.0f * kPi), 0.0f, 0.05f) << c.start;
        // Turned away, it comes back by pi/240 a frame.
        const float back = c.away > 0.0f ? -kPi / 240.0f : kPi / 240.0f;
        item->m_Rotation.x = c.pitch + c.away;
        item->m_Rotation.y = c.yaw - c.away;
        Frame(t);
        EXPECT_NEAR(item->m_Rotation.x, c.pitch + c.away + back, 0.002f) << c.start;
        EXPECT_NEAR(item->m_Rotation.y, c.yaw - c.away - back, 0.002f) << c.start;
    }
}

// A drop point of count 3 with two carried at most drops two: each dropped monster comes
// from a linked monster spawner (which forgets it), stands at the transporter turned a
// quarter from it and falls (AI_Fall last in its list); the arms open. A killed monster
// frees its place; the drops in all are limited too.
TEST_F(TransporterTest, DropsWithinTheLimits)
{
    XItemHandler_Transporter* t = Make(0.5f, 3, 2);
    t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 0.0f);
    t->CreateParts();
    XTrigger_Monster_Transporter* spawner = SpawnerOf(t);
    Frame(t);
    ASSERT_EQ(t->m_Carried.GetCount(), 2);
    EXPECT_EQ(spawner->m_StateWord, 2u);
    EXPECT_EQ(t->m_ArmTarget, kPi * 0.5f);
    EXPECT_EQ(t->m_NextNode, 1);
    const XItem* self = t->GetItem();
    for (XItem* m : t->m_Carried) {
        EXPECT_EQ(m->m_pOwnerTrigger, nullptr);
        EXPECT_NEAR(m->m_Rotation.y, self->m_Rotation.y + kPi * 0.5f, 1e-5f);
        auto* monster = static_cast<XItemHandler_AI_Character*>(m->m_pHandler);
        ASSERT_GT(monster->m_MainList.GetCount(), 0);
        auto* fall = dynamic_cast<AI_Fall*>(monster->m_MainList.At(monster->m_MainList.GetCount() - 1));
        ASSERT_NE(fall, nullptr);
        EXPECT_EQ(fall->m_pCarrier, self);
        EXPECT_EQ(fall->m_Animation, 0x09000004u);
        EXPECT_EQ(fall->m_MinHeight, 0.5f);
    }
    for (int link : {4, 5}) {
        const KWTrigger* s = spawner->GetLink(link);
        for (XItem* m : t->m_Carried) EXPECT_NE(s->m_pItem, m);
    }
    // A killed monster frees its place: the next drop is the third and last in all.
    t->m_Carried[0]->Kill();
    Frame(t);
    EXPECT_EQ(t->m_Carried.GetCount(), 1);
    t->DropMonster();
    Remember(t);
    EXPECT_EQ(t->m_Carried.GetCount(), 2);
    EXPECT_EQ(spawner->m_StateWord, 3u);
    t->m_Carried[0]->Kill();
    Frame(t);
    t->DropMonster();
    EXPECT_EQ(t->m_Carried.GetCount(), 1);
    EXPECT_EQ(spawner->m_StateWord, 3u);
}

// Only the spawner's links 4 to 7 give monsters: one at link 7 alone drops, one at link 3
// alone does not; without a spawner there is nothing to drop.
TEST_F(TransporterTest, MonstersComeFromLinksFourToSeven)
{
    struct Case {
        int link;
        int32_t dropped;
    } cases[] = {{7, 1}, {4, 1}, {3, 0}};
    for (const Case& c : cases) {
        XItemHandler_Transporter* t = Make(0.5f, 10, 2, {c.link});
        t->DropMonster();
        Remember(t);
        EXPECT_EQ(t->m_Carried.GetCount(), c.dropped) << c.link;
        EXPECT_EQ(SpawnerOf(t)->m_StateWord, uint32_t(c.dropped)) << c.link;
    }
    // One whose spawner let it go drops nothing.
    XItemHandler_Transporter* orphan = Make(0.5f);
    SpawnerOf(orphan)->ClearItem();
    orphan->GetItem()->SetOwnerTrigger(nullptr);
    orphan->DropMonster();
    EXPECT_EQ(orphan->m_Carried.GetCount(), 0);
}

namespace {

// The x axis turned by the rotation (about z: (cos a, sin a) for the angle a).
std::array<float, 2> TurnedX(const KWVector& q)
{
    return {1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.z * q.w)};
}

}  // namespace

// The parts of the transporter's own file: the five spinning ones in order (the first at
// the origin, the others at their locators) and the two arms at theirs, all added to the
// item unturned; the engine sound by the spawner's sound choice. Set up, it fades out when
// it crowds the camera.
TEST_F(TransporterTest, PartsAtTheirLocatorsAndTheEngineSound)
{
    struct Case {
        uint32_t choice;
        HashCode sound;
    } cases[] = {{0, 0x1AF00314}, {1, 0x1AF00320}, {2, 0x1AF00314}};
    XItemHandler_Transporter* t = nullptr;
    for (const Case& c : cases) {
        t = Make(2.0f, 10, 2, {4, 5}, true);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->m_HandlerFlags & 0x2u, 0u) << "it fades when it crowds the camera";
        SpawnerOf(t)->m_Parameters[3] = c.choice;
        t->CreateParts();
        EXPECT_NE(t->m_Sounds.FindVoice(c.sound), nullptr) << c.choice;
        EXPECT_EQ(t->m_Sounds.m_Voices.Count(), 1) << c.choice;
    }
    const struct {
        HashCode entity;
        float x, y;
    } spinning[] = {{0x020000E7, 0, 0}, {0x020000E6, 1, 0}, {0x020000E8, 2, 0}, {0x020000E9, 3, 0}, {0x020000EA, 4, 0}},
      arms[] = {{0x020001C0, 0, 5}, {0x020001C1, 0, 6}};
    ASSERT_EQ(t->m_SpinningParts.GetCount(), 5);
    std::set<const KWItemAnimator*> onItem;
    for (KWItemAnimator* a = t->GetItem()->GetFirstAnimator(); a; a = a->GetNextAnimator()) onItem.insert(a);
    EXPECT_EQ(onItem.size(), 8u);
    const auto check = [&](const KWItemAnimator* part, HashCode entity, float x, float y) {
        ASSERT_NE(part, nullptr) << std::hex << entity;
        EXPECT_EQ(part->m_GeoRef.m_Code, entity);
        EXPECT_EQ(part->m_Position.x, x) << std::hex << entity;
        EXPECT_EQ(part->m_Position.y, y) << std::hex << entity;
        EXPECT_EQ(part->m_Rotation.w, 1.0f) << std::hex << entity;
        EXPECT_EQ(part->m_RotationOrder, KW_EULER_QUAT) << std::hex << entity;
        EXPECT_TRUE(onItem.count(part)) << std::hex << entity;
    };
    for (int i = 0; i < 5; ++i) check(t->m_SpinningParts[i], spinning[i].entity, spinning[i].x, spinning[i].y);
    for (int i = 0; i < 2; ++i) check(t->m_pArms[i], arms[i].entity, arms[i].x, arms[i].y);
}

// The parts spin about z at -2.5 pi a second (a quarter turn clockwise after one); a drop
// opens the arms, arm 1 turned by minus the opening about z, arm 2 by plus; the dropped
// monster stands at the drop locator, one unit below the transporter.
TEST_F(TransporterTest, PartsSpinArmsOpenAndTheDropLocator)
{
    XItemHandler_Transporter* t = Make(0.001f, 10, 1, {4, 5}, true);
    t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 0.0f);
    t->CreateParts();
    Frame(t);
    ASSERT_EQ(t->m_Carried.GetCount(), 1);
    const XItem* self = t->GetItem();
    const XItem* monster = t->m_Carried[0];
    EXPECT_NEAR(monster->m_Position.x, self->m_Position.x, 1e-4f);
    EXPECT_NEAR(monster->m_Position.y, self->m_Position.y - 1.0f, 1e-4f);
    EXPECT_NEAR(monster->m_Position.z, self->m_Position.z, 1e-4f);
    EXPECT_NEAR(self->m_Position.y, 3.0f, 1e-4f);
    for (KWItemAnimator* part : t->m_SpinningParts) {
        const auto x = TurnedX(part->m_Rotation);
        EXPECT_NEAR(x[0], std::cos(-2.5f * kPi / 60.0f), 1e-4f);
        EXPECT_NEAR(x[1], std::sin(-2.5f * kPi / 60.0f), 1e-4f);
    }
    Frame(t, 59);
    for (KWItemAnimator* part : t->m_SpinningParts) {
        const auto x = TurnedX(part->m_Rotation);
        EXPECT_NEAR(x[0], 0.0f, 1e-3f);
        EXPECT_NEAR(x[1], -1.0f, 1e-3f);
    }
    // Open after half a second: arm 1 a quarter turn clockwise, arm 2 anticlockwise.
    const auto arm1 = TurnedX(t->m_pArms[0]->m_Rotation), arm2 = TurnedX(t->m_pArms[1]->m_Rotation);
    EXPECT_NEAR(arm1[0], 0.0f, 1e-4f);
    EXPECT_NEAR(arm1[1], -1.0f, 1e-4f);
    EXPECT_NEAR(arm2[0], 0.0f, 1e-4f);
    EXPECT_NEAR(arm2[1], 1.0f, 1e-4f);
}

// A reset point sends 0x1000 to the spawner.
TEST_F(TransporterTest, ResetPointMessagesTheSpawner)
{
    XItemHandler_Transporter* t = Make(0.5f);
    XTrigger_Monster_Transporter* spawner = SpawnerOf(t);
    spawner->SetSplinePosition(1.0f);
    t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 1.0f);
    t->m_NextNode = 1;
    spawner->m_PendingMessage = 0;
    Frame(t);
    EXPECT_EQ(spawner->m_PendingMessage, 0x1000u);
    EXPECT_EQ(t->m_NextNode, 2);
    EXPECT_TRUE(t->m_Carried.GetCount() == 0);
}

// The next node steps on only when the transporter reaches it, and after the last route
// point back to the first.
TEST_F(TransporterTest, NodeEventsStepAndWrap)
{
    struct Case {
        float at;
        int32_t next, expected;
    } cases[] = {{9.0f, 9, 0}, {5.0f, 5, 6}, {5.0f, 3, 3}};
    for (const Case& c : cases) {
        XItemHandler_Transporter* t = Make(0.001f);
        SpawnerOf(t)->SetSplinePosition(c.at);
        t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, c.at);
        t->m_NextNode = c.next;
        Frame(t);
        EXPECT_EQ(t->m_NextNode, c.expected) << c.at << " " << c.next;
    }
}

// A drop opens the arms to pi/2 (pi a second) for two seconds; then they close.
TEST_F(TransporterTest, ArmsOpenForTwoSeconds)
{
    XItemHandler_Transporter* t = Make(0.001f, 10, 1);
    t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 0.0f);
    t->CreateParts();
    Frame(t);
    ASSERT_EQ(t->m_Carried.GetCount(), 1);
    EXPECT_NEAR(t->m_ArmAngle, kPi / 60.0f, 1e-5f);
    Frame(t, 29);
    EXPECT_NEAR(t->m_ArmAngle, kPi * 0.5f, 1e-5f);
    Frame(t, 90);
    EXPECT_NEAR(t->m_ArmAngle, kPi * 0.5f, 1e-5f);
    // Two seconds after the drop the arms close, again at pi a second.
    Frame(t, 33);
    EXPECT_NEAR(t->m_ArmAngle, 0.0f, 1e-5f);
    EXPECT_EQ(t->m_ArmTarget, 0.0f);
}

// The destructor removes the monsters it carries (one killed and deleted before is not
// read).
TEST_F(TransporterTest, DestructorRemovesTheCarriedMonsters)
{
    XItemHandler_Transporter* t = Make(0.5f);
    t->SetRoute(kRoute, XTrigger_AI_Character::kNoPath, 0.0f);
    Frame(t);
    ASSERT_EQ(t->m_Carried.GetCount(), 2);
    XItem* kept = t->m_Carried[0];
    XItem* gone = t->m_Carried[1];
    monsters.erase(std::find(monsters.begin(), monsters.end(), gone));
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(gone);
    delete gone;
    XItem* item = t->GetItem();
    transporters.erase(std::find(transporters.begin(), transporters.end(), item));
    Delete(item);
    EXPECT_TRUE(kept->IsKilled());
}

// A route of two points builds no spline: the transporter stays where it is and its
// spline position is left, but its arms still move.
TEST_F(TransporterTest, WithoutASplineItStays)
{
    XItemHandler_Transporter* t = Make(0.5f);
    t->GetItem()->m_Position = {3, 1, 2, 0};
    t->SetRoute(kShortRoute, kLeadIn, 0.0f);
    t->CreateParts();
    EXPECT_FALSE(t->HasSpline());
    SpawnerOf(t)->SetSplinePosition(0.25f);
    t->m_ArmTarget = kPi * 0.5f;
    t->m_ArmTimer = 0.0f;
    Frame(t);
    EXPECT_EQ(t->GetItem()->m_Position.x, 3.0f);
    EXPECT_EQ(t->GetItem()->m_Position.z, 2.0f);
    EXPECT_EQ(SpawnerOf(t)->GetSplinePosition(), 0.25f);
    EXPECT_GT(t->m_ArmAngle, 0.0f);
}
