// The magnetic box (the pull toward the player, the resolved step, the grinding
// volume) and the magnetic script (played only while its gadget holds it, until a
// releasing label).
#include "Code/Game/items/XItemHandler_MagneticBox.h"
#include "Code/Game/items/XItemHandler_MagneticScript.h"

#include "Code/Game/items/XTrigger_MagneticScript.h"
#include "Code/Game/player/XWeapon.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/ItemPhysicsTest.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace TestSupport;

class MagneticBoxTest : public ItemPhysicsTest {
protected:
    void SetUp() override
    {
        ItemPhysicsTest::SetUp();
        box = XGameItemEnv::CreateItem(nullptr, -1, &XItemHandler_MagneticBox::s_Class);
        ASSERT_NE(box, nullptr);
        box->m_Position = {0, 0.05f, 0, 1};
        g_GameItemEnv.AddItemLast(box, 2);
        handler = static_cast<XItemHandler_MagneticBox*>(box->m_pHandler);
        XItem* playerItem = AddItem(0, {10, 0, 0, 1});
        player = static_cast<XItemHandler_Player*>(XItemHandler_Player::s_Class.Create());
        playerItem->SetHandler(player);
        g_PlayerItem = playerItem;
        g_PlayerHandler = player;
        // The magnet's slot in hand: its held item counts (a bare weapon object, no frames).
        player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
        player->m_pWeapon->m_Slot = 1;
    }
    void Hold(bool on) { player->m_pWeaponHeldItem = on ? box : nullptr; }
    // A collidable 20 x 20 floor at height 0 that answers sphere queries (a collision
    // mesh of one upward square).
    void AddQueryFloor()
    {
        GeoFileBuilder b;
        const int entity = b.AddEntity(0, 0x600, 84);
        CollisionMeshSpec mesh;
        CollisionMeshSpec::Polygon square;
        square.vertices = {{-10, 0, -10}, {10, 0, -10}, {10, 0, 10}, {-10, 0, 10}};
        mesh.polygons.push_back(square);
        b.SetOptionalParts(entity, {{6, b.AddCollisionMesh(0, mesh)}});
        b.AddEntityEntry(kFloorEntity, entity);
        m_Files.push_back(std::make_unique<GeoImageFixture>(b.Build()));
        GeoImageFixture& file = *m_Files.back();
        file.GeoFile();
        ASSERT_TRUE(file.Link());
        XItem* floor = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, {0, 0, 0, 0});
        KWItemAnimator* animator = CreateItemAnimator(file.GeoFile(), kFloorEntity);
        ASSERT_NE(animator, nullptr);
        floor->AddAnimator(animator);
    }

    XItem* box = nullptr;
    XItemHandler_MagneticBox* handler = nullptr;
    XItemHandler_Player* player = nullptr;
};

class MagneticScriptTest : public DeviceLevel {
protected:
    // The script item of a magnetic script trigger with the words, fresh flag cleared.
    XItem* MakeScript(uint32_t word0, uint32_t word1)
    {
        TriggerSpec spec = TriggerSpec().Row(58).Entity(int32_t(kDeviceScript)).Param(0, word0).Param(1, word1);
        auto* t = Build<XTrigger_MagneticScript>(spec);
        t->Activate();
        EXPECT_NE(t->m_pItem, nullptr);
        if (t->m_pItem) t->m_pItem->m_Flags &= uint16_t(~KWPlacementItem::FLAG_FRESH);
        return t->m_pItem;
    }
    static bool Plays(XItem* item)
    {
        item->m_pHandler->Update();
        return (item->GetFirstAnimator()->m_Flags & KWPlacementItem::FLAG_ACTIVE) != 0;
    }
};

}  // namespace

// Held 10 units away the speed rises by 0.5 % of the gap to 8 a frame; within 2 units
// it halves every frame; released it keeps its speed.
TEST_F(MagneticBoxTest, PullSpeedRisesAndBrakesNearThePlayer)
{
    AddQueryFloor();
    Hold(true);
    float expected = 0.0f;
    for (int i = 0; i < 50; ++i) {
        handler->Update();
        expected += (8.0f - expected) * 0.005f;
        box->m_Position.y = 0.05f;  // back within the floor's reach
    }
    EXPECT_NEAR(handler->m_PullSpeed, expected, 1e-4f);
    EXPECT_GT(box->m_Position.x, 0.0f);
    EXPECT_EQ(handler->m_PullTarget.x, 10.0f);

    Hold(false);
    handler->Update();
    EXPECT_NEAR(handler->m_PullSpeed, expected, 1e-4f);

    Hold(true);
    g_PlayerItem->m_Position = {box->m_Position.x + 1.5f, 0, 0, 1};
    handler->Update();
    EXPECT_NEAR(handler->m_PullSpeed, expected * 0.5f, 1e-4f);
    handler->Update();
    EXPECT_NEAR(handler->m_PullSpeed, expected * 0.25f, 1e-4f);
    // The height is measured from the box: level with a raised box the player is near.
    box->m_Position.y = 5.0f;
    g_PlayerItem->m_Position = {box->m_Position.x + 1.5f, 5.0f, 0, 1};
    handler->Update();
    EXPECT_NEAR(handler->m_PullSpeed, expected * 0.125f, 1e-4f);
}

// The step is resolved against the floor: pushed out to the query's reach; with nothing
// in reach the box does not move.
TEST_F(MagneticBoxTest, StepNeedsAResolvedCentre)
{
    Hold(true);
    box->m_Position = {0, 5, 0, 1};
    handler->m_PullSpeed = 6.0f;
    handler->Update();
    EXPECT_EQ(box->m_Position.x, 0.0f);
    EXPECT_EQ(box->m_Position.y, 5.0f);

    AddQueryFloor();
    box->m_Position = {0, 0.05f, 0, 1};
    handler->Update();
    const float step = handler->m_PullSpeed / 60.0f;
    EXPECT_NEAR(box->m_Position.x, step, 1e-5f);
    EXPECT_NEAR(box->m_Position.y, XItemHandler_MagneticBox::kStepRadius, 1e-5f);
    EXPECT_NEAR(box->m_Position.z, 0.0f, 1e-5f);
    EXPECT_EQ(box->m_WorldValid, 0);
}

// The grind follows the step (100 at full reach), fades 2 % a frame while held but
// blocked and 4 % a frame once released.
TEST_F(MagneticBoxTest, GrindVolumeFades)
{
    AddQueryFloor();
    Hold(true);
    handler->m_PullSpeed = 3.0f;
    handler->Update();
    const float moved = handler->m_PullSpeed / 60.0f;  // 0.0504: 75 % of full reach
    EXPECT_NEAR(float(handler->m_GrindVolume), moved / XItemHandler_MagneticBox::kStepRadius * 200.0f, 1.0f);
    box->m_Position.y = 0.05f;
    handler->m_PullSpeed = 7.0f;
    handler->Update();
    EXPECT_EQ(handler->m_GrindVolume, 100u);

    box->m_Position.y = 5.0f;  // nothing in reach: blocked
    handler->m_GrindVolume = 50;
    handler->Update();
    EXPECT_EQ(handler->m_GrindVolume, 49u);
    Hold(false);
    handler->m_GrindVolume = 50;
    handler->Update();
    EXPECT_EQ(handler->m_GrindVolume, 48u);
    for (int i = 0; i < 200; ++i) handler->Update();
    EXPECT_EQ(handler->m_GrindVolume, 0u);

    // Without a player the box counts as released.
    handler->m_GrindVolume = 50;
    g_PlayerHandler = nullptr;
    handler->Update();
    EXPECT_EQ(handler->m_GrindVolume, 48u);
}

// The grinding loop: started at the step's volume, set to 0 and then to the faded volume
// while the box stands, and stopped once released it has faded to 0.
TEST_F(MagneticBoxTest, TheGrindLoopFollowsItsVolume)
{
    RecordingSoundClient sound;
    struct SoundBack {
        KWSoundClient* saved = g_SoundClient;
        ~SoundBack() { SetSoundClient(saved); }
    } soundBack;
    SetSoundClient(&sound);
    const auto volumes = [&] {
        std::vector<uint32_t> out;
        for (const auto& [command, word] : sound.Take())
            if (command == CMD_SFXSETVOLUMEOVERRIDE) out.push_back(word);
        return out;
    };
    constexpr HashCode kGrind = XItemHandler_MagneticBox::kGrindSound;
    AddQueryFloor();
    Hold(true);
    handler->m_PullSpeed = 7.0f;
    handler->Update();
    EXPECT_NE(handler->m_Sounds.FindVoice(kGrind), nullptr);
    EXPECT_EQ(volumes(), std::vector<uint32_t>{100});

    box->m_Position.y = 5.0f;  // blocked
    handler->m_GrindVolume = 50;
    handler->Update();
    EXPECT_EQ(volumes(), (std::vector<uint32_t>{0, 49}));
    EXPECT_NE(handler->m_Sounds.FindVoice(kGrind), nullptr);

    Hold(false);
    handler->m_GrindVolume = 2;  // 1.92: fades to 1, then to 0
    handler->Update();
    EXPECT_EQ(volumes(), std::vector<uint32_t>{1});
    EXPECT_NE(handler->m_Sounds.FindVoice(kGrind), nullptr);
    handler->Update();
    EXPECT_EQ(volumes(), std::vector<uint32_t>{0});
    EXPECT_EQ(handler->m_Sounds.FindVoice(kGrind), nullptr);
}

// The script plays only in frames its gadget holds it: the magnet with word 1 = 0, the
// electro shot otherwise.
TEST_F(MagneticScriptTest, PlaysOnlyWhileTheGadgetHolds)
{
    XItemHandler_Player* player = MakePlayer();
    for (uint32_t word1 : {0u, 1u}) {
        SCOPED_TRACE(word1);
        XItem* item = MakeScript(0, word1);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(Plays(item));
        // The held item counts for the slot of the weapon in hand (1 magnet, 2 electro).
        for (uint8_t slot : {1, 2}) {
            player->UnequipWeapon();
            player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
            player->m_pWeapon->m_Slot = slot;
            player->m_pWeaponHeldItem = item;
            EXPECT_EQ(Plays(item), (slot == 1) == (word1 == 0)) << int(slot);
            player->m_pWeaponHeldItem = nullptr;
            EXPECT_FALSE(Plays(item));
        }
        // Held by the right gadget but without a current player item: it does not play.
        player->UnequipWeapon();
        player->m_pWeapon = static_cast<XWeapon*>(XWeapon::s_Class.Create());
        player->m_pWeapon->m_Slot = word1 == 0 ? 1 : 2;
        player->m_pWeaponHeldItem = item;
        XItem* const playerItem = g_PlayerItem;
        g_PlayerItem = nullptr;
        EXPECT_FALSE(Plays(item));
        g_PlayerItem = playerItem;
        EXPECT_TRUE(Plays(item));
        player->m_pWeaponHeldItem = nullptr;
        player->UnequipWeapon();
    }
}

// A label keeps its time (frame / rate); with word 0 bit 0x1 it releases the script,
// which then plays without a hold; without the bit, or without the script animator,
// it stays waiting.
TEST_F(MagneticScriptTest, AReleasingLabelLetsItPlayOn)
{
    MakePlayer();
    XItem* item = MakeScript(0, 0);
    ASSERT_NE(item, nullptr);
    auto* handler = static_cast<XItemHandler_MagneticScript*>(item->m_pHandler);
    std::vector<uint8_t> label = Event(kLabelEvent, {kLabel0});
    label[4] = 15;  // start frame 15 of a 30-frames-a-second script
    const auto script = reinterpret_cast<uintptr_t>(item->GetFirstAnimator());
    EXPECT_EQ(Post(handler, label, script), 0);
    EXPECT_FLOAT_EQ(handler->m_Labels.m_ScriptTime, 0.5f);
    EXPECT_TRUE(handler->m_Waiting);

    XItem* releasing = MakeScript(0x1, 0);
    auto* released = static_cast<XItemHandler_MagneticScript*>(releasing->m_pHandler);
    EXPECT_EQ(Post(released, label, 0), 0);
    EXPECT_TRUE(released->m_Waiting);
    EXPECT_EQ(Post(released, label, reinterpret_cast<uintptr_t>(releasing->GetFirstAnimator())), 0);
    EXPECT_FALSE(released->m_Waiting);
    EXPECT_TRUE(Plays(releasing));
}
