// The weapon objects and the slot table: set-up and its failures, stances, the weapon
// event, the beam weapons' energy, targets and beams, the scrap gun's shots, the rotor,
// the control stick's second model and the carried gun model.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemPhysics_PickupAttract.h"
#include "Code/Game/items/XItemHandler_ProjectileRaycast.h"
#include "Code/Game/items/XItemHandler_ProjectileRicochet.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XItemHandler_ElectricityArc.h"
#include "Code/Game/player/XItemHandler_FirstPersonArm.h"
#include "Code/Game/player/XItemHandler_MagneticArc.h"
#include "Code/Game/player/XWeapon.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Code/Game/player/XWeapon_ElectroShot.h"
#include "Code/Game/player/XWeapon_Magnet.h"
#include "Code/Game/player/XWeapon_Rotor.h"
#include "Code/Game/player/XWeapon_ScrapGun.h"
#include "Code/Game/player/XWeapon_WatchBotControlStick.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/ShapeItem.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kWeaponScrap = 0x47000001;
constexpr HashCode kWeaponRicochet = 0x48000024;

class WeaponObjectTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        AddPickupDefinition(m_App.m_PickupDefinitions, kWeaponScrap, 0, 999);
        for (HashCode u : XWeapon_ScrapGun::kUpgrades) AddUpgradeDefinition(m_App.m_UpgradeDefinitions, u, 0);
        ASSERT_NE(LoadGeoFile(GameDataSet::kWatchBotFile, false, 0), nullptr);
        GeoFileSet::PumpAll();
        ASSERT_NE(MakePlayer(), nullptr);
    }
    void TearDown() override
    {
        g_FrameRate.frameFactor = 1.0f;
        ReleaseGeoFileByHash(GameDataSet::kWatchBotFile, true);
        PlayerRig::TearDown();
    }
    XWeapon* Equip(int slot)
    {
        EXPECT_TRUE(m_Player->EquipWeaponSlot(slot)) << slot;
        return m_Player->m_pWeapon;
    }
    // One weapon frame with the input bits.
    void Run(uint16_t bits)
    {
        m_Player->m_pWeapon->m_InputBits = bits;
        m_Player->m_pWeapon->Update();
    }
    // An animator of the model on the player's item not marked for removal.
    bool Shows(HashCode model) const
    {
        for (KWItemAnimator* a = m_Item->GetFirstAnimator(); a; a = a->GetNextAnimator())
            if (a->m_GeoRef.m_Code == model && !(a->m_Flags & KWPlacementItem::FLAG_REMOVE)) return true;
        return false;
    }
    // The scrap gun's shots made since the last call: the new items of game item list 6
    // (the projectiles) that came from the gadget file.
    std::vector<XItem*> NewShots()
    {
        std::vector<XItem*> shots;
        KWList* list = g_GameItemEnv.GetGameList(6);
        for (KWListNode* n = list ? list->m_pFirst : nullptr; n; n = n->m_pNext) {
            XItem* item = XItem::FromGameNode(n);
            if (item && item->m_GeoRef.m_pFile && item->m_GeoRef.m_pFile->m_Code == kDustFile &&
                m_SeenShots.insert(item).second)
                shots.push_back(item);
        }
        return shots;
    }
    std::set<XItem*> m_SeenShots;

    // The weapon's held model is the owner's, placed under it by the matrix of the row's
    // bone in the owner's skeleton: transform flags 9, Euler order 4, world matrix stale.
    void ExpectHeldAtTheBone(const XWeapon* weapon) const
    {
        const KWItemAnimator* held = weapon->m_pHeldModel;
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->m_TransformFlags, 9u);
        EXPECT_EQ(int(held->m_RotationOrder), 4);
        EXPECT_EQ(held->m_WorldValid, 0);
        auto* anim = static_cast<KWItemAnimator_Anim*>(m_Item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class));
        ASSERT_TRUE(anim && anim->m_pSkeleton);
        const KWSkinBone* bone = anim->m_pSkeleton->FindBone(weapon->GetRow()->m_Bone, 0);
        ASSERT_NE(bone, nullptr);
        EXPECT_EQ(held->m_pExternalMatrix, bone->m_pMatrix);
    }

    // An item of game item list 10 (the magnet's) at the distance straight ahead (+z).
    XItem* AddBeamTarget(float ahead, uint8_t kind, bool monster, bool targetable = true)
    {
        XItem* item = AddItem(0, {kStart.x, kStart.y, kStart.z + ahead, 1.0f});
        item->m_HandlerWords[1] = kind;
        if (monster) {
            auto* h = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::s_Class.Create());
            h->m_Targetable = targetable ? 1 : 0;
            item->SetHandler(h);
        } else if (kind == 44) {
            item->SetHandler(static_cast<KWItemHandler*>(XItemHandler_Pickup::s_Class.Create()));
        }
        SetItemListMask(item, 1u << 10);
        return item;
    }
};

TEST_F(WeaponObjectTest, SlotTableMapsItemsAndGivesTheBeamRowsTheShortLockOnRange)
{
    struct Case {
        HashCode item;
        uint8_t slot, gaugeOff;
    } cases[] = {{0x48000003, 1, 0}, {0x48000004, 2, 0}, {0x48000005, 3, 1}, {0x48000008, 4, 1},
                 {0x4800000B, 6, 1}, {0x48000000, 0, 1}, {0x48000006, 0, 1}, {0x48000009, 0, 1}, {0x12345678, 0, 1}};
    for (const Case& c : cases) {
        uint8_t gaugeOff = 7;
        EXPECT_EQ(GetWeaponSlotForItem(c.item, gaugeOff), c.slot) << std::hex << c.item;
        EXPECT_EQ(gaugeOff, c.gaugeOff) << std::hex << c.item;
    }
    for (uint8_t slot = 0; slot < XWeaponSlotTable::kRows; ++slot) {
        const bool beamRow = (slot >= 1 && slot <= 3) || slot >= 7;
        EXPECT_EQ(XWeaponSlotTable::GetRow(slot)->m_LockOnRange, beamRow ? 15.0f : 30.0f) << int(slot);
    }
    EXPECT_EQ(XWeaponSlotTable::GetRow(10), nullptr);
    // The lock-on search reaches 30 units with the bare hand, 15 with the magnet: a target
    // 20 ahead is locked on only with the bare hand.
    AddListOneItem({kStart.x, kStart.y, kStart.z + 20.0f, 1.0f});
    m_Player->UpdateTargeting();
    EXPECT_NE(m_Player->m_pAimTarget, nullptr);
    Equip(1);
    m_Player->UpdateTargeting();
    EXPECT_EQ(m_Player->m_pAimTarget, nullptr);
}

TEST_F(WeaponObjectTest, SetUpShowsTheModelAndSetsTheStanceOrFails)
{
    // The skin change equipped the bare hand: its model at the weapon marker.
    ASSERT_NE(m_Player->m_pWeapon, nullptr);
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 0);
    EXPECT_EQ(m_Player->m_pWeapon->m_Pose, XWeapon::POSE_EQUIPPED);
    EXPECT_TRUE(Shows(0x04000065));
    // The scrap gun: its model, flags, the armed stance with the draw animation; the
    // bare hand's model goes.
    m_Player->m_NextAnim = 0;
    XWeapon* gun = Equip(3);
    EXPECT_TRUE(Shows(0x0400005c));
    EXPECT_FALSE(Shows(0x04000065));
    EXPECT_EQ(gun->m_SlotFlags, 1u);
    ExpectHeldAtTheBone(gun);
    EXPECT_EQ(m_Player->m_AnimSets[1], 0x0900008Au);
    EXPECT_EQ(m_Player->m_AnimSets[0], 0xFFFFFFFFu);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000B0u);
    // A slot without a stance (the hook gadget) leaves the animation sets alone, even a
    // stance left over with no weapon held, and draws nothing.
    m_Player->UnequipWeapon();
    m_Player->m_AnimSets[1] = 0x0900008A;
    m_Player->m_NextAnim = 0;
    Equip(6);
    EXPECT_EQ(m_Player->m_AnimSets[1], 0x0900008Au);
    EXPECT_EQ(m_Player->m_NextAnim, 0u);
    // A jump animation keeps playing through a stance change.
    m_Player->m_NextAnim = 0;
    m_Player->m_CurrentAnim = 0x0900000D;
    Equip(2);
    EXPECT_EQ(m_Player->m_AnimSets[1], 0x0900008Au);
    EXPECT_EQ(m_Player->m_NextAnim, 0u);
    // Slot 0 on the current player asks for the bare-hand animation.
    g_PlayerItem = m_Item;
    m_Player->m_CurrentAnim = 0;
    Equip(0);
    EXPECT_EQ(m_Player->m_NextAnim, 0x090000B5u);

    // Failures: slot 5 has no class; the death states; an owner without the marker.
    EXPECT_FALSE(m_Player->EquipWeaponSlot(5));
    EXPECT_EQ(m_Player->m_pWeapon, nullptr);
    for (uint8_t state : {29, 47, 62}) {
        m_Player->m_MoveState = state;
        EXPECT_FALSE(m_Player->EquipWeaponSlot(0)) << int(state);
    }
    auto* loose = static_cast<XWeapon*>(XWeapon::s_Class.Create());
    XItem* plain = AddItem(0, {0, 0, 0, 1});
    EXPECT_FALSE(loose->SetUpWeapon(plain, 0));
    EXPECT_EQ(loose->m_pOwner, nullptr);
    EXPECT_EQ(plain->GetFirstAnimator(), nullptr);
    loose->Unequip();
}

TEST_F(WeaponObjectTest, WeaponEventShowsIdleOrPutsTheWeaponAwayForTheBareHand)
{
    Equip(3);
    PostAnimEvent(XWeapon::kWeaponEvent, {std::bit_cast<uint32_t>(0.0f)});
    EXPECT_EQ(m_Player->m_pWeapon->m_Pose, XWeapon::POSE_IDLE);
    EXPECT_TRUE(Shows(0x0400005d));
    ExpectHeldAtTheBone(m_Player->m_pWeapon);
    // A pose without a model column (not 2, 3, 5 or 6) answers false and keeps the held
    // model; the pose itself is taken.
    XWeapon* gun = m_Player->m_pWeapon;
    const KWItemAnimator* held = gun->m_pHeldModel;
    EXPECT_FALSE(gun->SetHeldModelState(4));
    EXPECT_EQ(gun->m_Pose, 4);
    EXPECT_EQ(gun->m_pHeldModel, held);
    EXPECT_TRUE(Shows(0x0400005d));
    // Values 0 and 2 show the idle model; others but 1 do nothing.
    for (const auto& [value, pose] : {std::pair{2.0f, XWeapon::POSE_IDLE}, std::pair{3.0f, XWeapon::POSE_EQUIPPED}}) {
        m_Player->UnequipWeapon();
        Equip(3);
        PostAnimEvent(XWeapon::kWeaponEvent, {std::bit_cast<uint32_t>(value)});
        ASSERT_NE(m_Player->m_pWeapon, nullptr);
        EXPECT_EQ(m_Player->m_pWeapon->m_Pose, pose) << value;
        EXPECT_EQ(Shows(0x0400005d), pose == XWeapon::POSE_IDLE) << value;
    }
    // A pose without a model in the row (slot 0 has none for firing) answers false.
    Equip(0);
    EXPECT_FALSE(m_Player->m_pWeapon->SetHeldModelState(XWeapon::POSE_FIRING));
    EXPECT_FALSE(m_Player->m_pWeapon->SetHeldModelState(XWeapon::POSE_FIRING));  // same pose
    // Value 1 deletes the weapon from inside its own event; the player holds slot 0.
    Equip(1);
    PostAnimEvent(XWeapon::kWeaponEvent, {std::bit_cast<uint32_t>(1.0f)});
    ASSERT_NE(m_Player->m_pWeapon, nullptr);
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 0);
    EXPECT_FALSE(IsKindOf(m_Player->m_pWeapon, &XWeapon_Magnet::s_Class));
    EXPECT_TRUE(Shows(0x04000065));
}

TEST_F(WeaponObjectTest, MagnetSpendsAFixedAmountAFrameAndShowsItsPoses)
{
    XWeapon* magnet = Equip(1);
    g_FrameRate.frameFactor = 2.0f;  // the cost is per frame, not per time
    Run(XWeapon::INPUT_HELD | XWeapon::INPUT_PRESSED);
    EXPECT_FLOAT_EQ(m_Player->m_Energy, 100.0f - 0.13333334f);
    EXPECT_EQ(magnet->m_Pose, XWeapon::POSE_FIRING);
    ASSERT_NE(g_GameItemEnv.ValidateItem(magnet->m_pBeamItem), nullptr);
    // The beam item stands beside the player: its position + (1, 0, 1).
    const KWVector beamAt = magnet->m_pBeamItem->m_Position;
    EXPECT_EQ(beamAt.x, m_Item->m_Position.x + 1.0f);
    EXPECT_EQ(beamAt.y, m_Item->m_Position.y);
    EXPECT_EQ(beamAt.z, m_Item->m_Position.z + 1.0f);
    Run(0);
    EXPECT_EQ(magnet->m_Pose, XWeapon::POSE_IDLE);
    EXPECT_EQ(magnet->m_pBeamItem, nullptr);
    // At 0 energy: the empty pose and no beam.
    m_Player->SetEnergy(0.0f);
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_Pose, XWeapon::POSE_EMPTY);
    EXPECT_EQ(magnet->m_pBeamItem, nullptr);
    EXPECT_TRUE(Shows(0x0400021e));
    // The developer health lock keeps the energy.
    m_Player->SetEnergy(50.0f);
    m_App.m_HealthLock = 1;
    for (int i = 0; i < 5; ++i) Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(m_Player->m_Energy, 50.0f);
}

TEST_F(WeaponObjectTest, BeamTargetPrefersMonstersAndSkipsWhatItMayNotTarget)
{
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    XItem* pickup = AddBeamTarget(3.0f, 44, false);
    Run(XWeapon::INPUT_HELD);
    // The pull takes the pickup toward the player: its physics becomes the attraction.
    ASSERT_TRUE(IsKindOf(pickup->m_pPhysics, &XItemPhysics_PickupAttract::s_Class));
    EXPECT_EQ(static_cast<XItemPhysics_PickupAttract*>(pickup->m_pPhysics)->m_pTarget, m_Item);
    const auto* h = static_cast<XItemHandler_Pickup*>(pickup->m_pHandler);
    EXPECT_NE(h->m_PickupFlags & XItemHandler_Pickup::PICKUP_GADGET_PULL, 0);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    EXPECT_EQ(m_Player->GetWeaponHeldItem(1), nullptr);
    // A monster is held: the beam ends at its aim point (1 above it), the arc is told. A
    // nearer monster that may not be targeted (dying, say) is passed over.
    XItem* untargetable = AddBeamTarget(4.0f, 1, true, false);
    untargetable->m_Position.x += 2.0f;
    XItem* monster = AddBeamTarget(8.0f, 1, true);
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, monster);
    EXPECT_EQ(m_Player->GetWeaponHeldItem(1), monster);
    EXPECT_EQ(m_Player->GetWeaponHeldItem(2), nullptr);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.z, monster->m_Position.z);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.y, monster->m_Position.y + 1.0f);
    XItem* beam = g_GameItemEnv.ValidateItem(magnet->m_pBeamItem);
    ASSERT_NE(beam, nullptr);
    ASSERT_TRUE(IsKindOf(beam->m_pHandler, &XItemHandler_MagneticArc::s_Class));
    auto* arc = static_cast<XItemHandler_MagneticArc*>(beam->m_pHandler);
    ASSERT_NE(arc->GetArc(0), nullptr);
    EXPECT_EQ(arc->GetArc(0)->m_End.z, magnet->m_BeamEnd.z);
    EXPECT_EQ(magnet->m_HitTest.m_Sequence, 998);
    // The hit test is handed over to the held monster: the magnet's attack from the owner.
    EXPECT_EQ(magnet->m_HitTest.m_pHitItem, monster);
    const XAttackHitTest* taken = XAttackHitTest::ItemHitTest(monster);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->m_pAttacker, m_Item);
    EXPECT_EQ(taken->m_Sequence, 998);
    EXPECT_NE(taken->m_Flags & 0x4000u, 0u);
    EXPECT_EQ(XAttackHitTest::ItemHitTest(untargetable)->m_pAttacker, nullptr);
    // Letting go drops the target and kills the arc.
    Run(0);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    EXPECT_TRUE(beam->IsKilled());
}

// The beam's target search: a cone of 0.7853982 either side of the owner's heading out
// to 15 units; never an NPC (kind 11), a fish (12), a hidden item or a character that may
// not be targeted. Among candidates the nearest wins, but any other item beats a pickup,
// in either list order.
TEST_F(WeaponObjectTest, BeamTargetSearchConeRangeAndPreference)
{
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    const auto at = [](XItem* item, float angle, float distance) {
        item->m_Position = {kStart.x + distance * std::sin(angle), kStart.y, kStart.z + distance * std::cos(angle), 1};
    };
    // The distance counts the height too: 12 ahead and 8 up is within 15, 10 up is not.
    struct Single {
        float angle, distance, rise;
        uint8_t kind;
        bool hidden, targetable, found;
    } singles[] = {
        {0.0f, 3.0f, 0, 1, false, true, true},       {0.0f, 14.9f, 0, 1, false, true, true},
        {0.0f, 15.1f, 0, 1, false, true, false},     {0.70f, 5.0f, 0, 1, false, true, true},
        {-0.70f, 5.0f, 0, 1, false, true, true},     {0.87f, 5.0f, 0, 1, false, true, false},
        {-0.87f, 5.0f, 0, 1, false, true, false},    {3.14159f, 3.0f, 0, 1, false, true, false},
        {0.0f, 3.0f, 0, 11, false, true, false},     {0.0f, 3.0f, 0, 12, false, true, false},
        {0.0f, 3.0f, 0, 1, true, true, false},       {0.0f, 3.0f, 0, 1, false, false, false},
        {0.0f, 12.0f, 8, 1, false, true, true},      {0.0f, 12.0f, 10, 1, false, true, false},
        {0.0f, 12.0f, -10, 1, false, true, false},
    };
    for (const Single& c : singles) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.distance << " " << c.rise << " kind " << int(c.kind));
        XItem* item = AddBeamTarget(0.0f, c.kind, true, c.targetable);
        at(item, c.angle, c.distance);
        item->m_Position.y += c.rise;
        if (c.hidden) item->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
        EXPECT_EQ(magnet->FindBeamTarget(10, XWeapon_Magnet::kBeamRange, 0.0f, XWeapon_Magnet::kBeamHalfAngle),
                  c.found ? item : nullptr);
        // The magnet searches list 10 with that range and cone (a risen target is then
        // dropped for its pitch).
        Run(XWeapon::INPUT_HELD);
        EXPECT_EQ(magnet->m_pTarget, c.found && c.rise == 0 ? item : nullptr);
        Run(0);
        SetItemListMask(item, 0);
    }
    // A minimum distance keeps nearer items out.
    XItem* near = AddBeamTarget(2.0f, 1, true);
    EXPECT_EQ(magnet->FindBeamTarget(10, 15.0f, 2.5f, 0.7853982f), nullptr);
    EXPECT_EQ(magnet->FindBeamTarget(10, 15.0f, 1.5f, 0.7853982f), near);
    SetItemListMask(near, 0);

    // Pairs in the order they are added: what each is (p: pickup, m: monster) and how far;
    // the winner.
    struct Pair {
        char firstKind;
        float first;
        char secondKind;
        float second;
        int winner;
    } pairs[] = {{'m', 8, 'm', 4, 1}, {'m', 4, 'm', 8, 0}, {'p', 3, 'm', 10, 1}, {'m', 10, 'p', 3, 0},
                 {'p', 6, 'p', 3, 1}, {'p', 3, 'p', 6, 0}};
    for (const Pair& c : pairs) {
        SCOPED_TRACE(testing::Message() << c.firstKind << c.first << " " << c.secondKind << c.second);
        XItem* items[2] = {AddBeamTarget(c.first, c.firstKind == 'p' ? 44 : 1, c.firstKind == 'm'),
                           AddBeamTarget(c.second, c.secondKind == 'p' ? 44 : 1, c.secondKind == 'm')};
        EXPECT_EQ(magnet->FindBeamTarget(10, 15.0f, 0.0f, 0.7853982f), items[c.winner]);
        for (XItem* item : items) SetItemListMask(item, 0);
    }
}

// A target with the aim locator is aimed at halfway between the locator and the target.
TEST_F(WeaponObjectTest, MagnetBeamEndsHalfwayToATargetsAimLocator)
{
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    auto* marked = new ShapeItem;
    marked->m_Position = {kStart.x, kStart.y, kStart.z + 6.0f, 1.0f};
    marked->m_HandlerWords[1] = 1;
    auto* h = static_cast<XItemHandler_AI_Character*>(XItemHandler_AI_Character::s_Class.Create());
    h->m_Targetable = 1;
    marked->SetHandler(h);
    marked->records[XWeapon_Magnet::kTargetAim] = {ShapeItem::Sphere({kStart.x, kStart.y + 1.6f, kStart.z + 6.0f, 1}, 0)};
    g_GameItemEnv.AddItemLast(marked, 0);
    SetItemListMask(marked, 1u << 10);
    Run(XWeapon::INPUT_HELD);
    ASSERT_EQ(magnet->m_pTarget, marked);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.y, kStart.y + 0.8f);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.z, kStart.z + 6.0f);
    Run(0);
}

// A target more than 2.0 below the beam's start is held while its pitch from the start
// (negated atan2 of the height difference over the horizontal distance) is at most
// 0.5235988 against the level aim, and dropped a step beyond.
TEST_F(WeaponObjectTest, MagnetHoldsATargetBelowUpToItsPitchLimit)
{
    constexpr float kLimit = 0.5235988f;
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    m_Item->m_Position.y = 6.0f;  // high above the floor: the ray down to the target is clear
    m_Item->m_WorldValid = 0;
    Run(XWeapon::INPUT_HELD);
    ASSERT_EQ(magnet->m_pTarget, nullptr);
    const KWVector start = magnet->m_BeamStart;
    Run(0);
    // Ten units straight ahead of the start: the lowest height whose pitch is the limit.
    const float ahead = (start.z + 10.0f) - start.z;
    const auto pitch = [&](float y) { return -std::atan2(y - start.y, ahead); };
    float y = start.y - ahead * std::tan(kLimit);
    for (int i = 0; i < 4096 && pitch(y) < kLimit; ++i) y = std::nextafter(y, -100.0f);
    for (int i = 0; i < 4096 && pitch(y) > kLimit; ++i) y = std::nextafter(y, 100.0f);
    while (pitch(std::nextafter(y, -100.0f)) == kLimit) y = std::nextafter(y, -100.0f);
    ASSERT_EQ(pitch(y), kLimit);
    ASSERT_GT(start.y - y, 2.0f);
    ASSERT_GT(y, 1.0f);

    XItem* monster = AddBeamTarget(10.0f, 1, true);
    monster->m_Position = {start.x, y, start.z + 10.0f, 1.0f};
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, monster);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.y, y + 1.0f);
    monster->m_Position.y = std::nextafter(y, -100.0f);
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    Run(0);
}

// The beam to a target runs against the world: a target under the floor is aimed at (its
// height is within the limits) but the floor stops the beam, which ends there, and the
// target is dropped. A killed target gets the beam to its aim point once more and is
// dropped.
TEST_F(WeaponObjectTest, MagnetBeamStopsAtWhatLiesBeforeItsTargetAndDropsAKilledOne)
{
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    XItem* monster = AddBeamTarget(8.0f, 1, true);
    monster->m_Position.y = -1.5f;
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    EXPECT_EQ(m_Player->GetWeaponHeldItem(1), nullptr);
    EXPECT_NEAR(magnet->m_BeamEnd.y, 0.0f, 1e-3f);
    EXPECT_GT(magnet->m_BeamEnd.z, kStart.z);
    EXPECT_LT(magnet->m_BeamEnd.z, monster->m_Position.z);
    EXPECT_EQ(XAttackHitTest::ItemHitTest(monster)->m_pAttacker, nullptr);
    Run(0);

    monster->m_Position.y = kStart.y;
    Run(XWeapon::INPUT_HELD);
    ASSERT_EQ(magnet->m_pTarget, monster);
    monster->Kill();
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    EXPECT_EQ(m_Player->GetWeaponHeldItem(1), nullptr);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.y, kStart.y + 1.0f);
    EXPECT_FLOAT_EQ(magnet->m_BeamEnd.z, monster->m_Position.z);
    Run(0);
}

TEST_F(WeaponObjectTest, MagnetBeamWithoutTargetRunsAheadFifteenUnits)
{
    g_PlayerItem = m_Item;
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(magnet->m_pTarget, nullptr);
    EXPECT_NEAR(magnet->m_BeamEnd.z - magnet->m_BeamStart.z, 15.0f, 1e-4f);
    EXPECT_NEAR(magnet->m_BeamEnd.x - magnet->m_BeamStart.x, 0.0f, 1e-4f);
    Run(0);
    // Turned: the beam runs along the owner's heading; the arc takes the beam's heading on
    // its first frame only.
    m_Item->m_Rotation.y = 1.0f;
    Run(XWeapon::INPUT_HELD);
    const KWVector ran = magnet->m_BeamEnd - magnet->m_BeamStart;
    EXPECT_NEAR(ran.x, 15.0f * std::sin(1.0f), 1e-3f);
    EXPECT_NEAR(ran.z, 15.0f * std::cos(1.0f), 1e-3f);
    XItem* beam = g_GameItemEnv.ValidateItem(magnet->m_pBeamItem);
    ASSERT_NE(beam, nullptr);
    auto* arc = static_cast<XItemHandler_MagneticArc*>(beam->m_pHandler);
    ASSERT_NE(arc->GetArc(0), nullptr);
    EXPECT_NEAR(arc->GetArc(0)->m_Heading, 1.0f, 1e-4f);
    m_Item->m_Rotation.y = 0.5f;
    Run(XWeapon::INPUT_HELD);
    EXPECT_NEAR(arc->GetArc(0)->m_Heading, 1.0f, 1e-4f);
    EXPECT_NEAR(arc->GetArc(0)->m_End.x - arc->GetArc(0)->m_Start.x, 15.0f * std::sin(0.5f), 1e-3f);
    Run(0);
}

// A carried magnet (slot flag 0x4) aims from its owner's locator 0x10000017 toward its
// locator 0x10000018, whatever the owner's heading; without both it aims along the heading.
TEST_F(WeaponObjectTest, CarriedMagnetAimsAlongItsCarriersAimLocators)
{
    auto* magnet = static_cast<XWeapon_Magnet*>(Equip(1));
    // A carrier that answers the beam start and the two aim locators, run by the player.
    ShapeItem carrier;
    carrier.m_Position = kStart;
    carrier.m_pHandler = m_Player;
    const KWVector start = {kStart.x, kStart.y + 1.0f, kStart.z, 1.0f};
    carrier.records[XWeapon_Magnet::kBeamStart] = {ShapeItem::Sphere(start, 0)};
    carrier.records[XWeapon_Magnet::kCarrierAimFrom] = {ShapeItem::Sphere({2, 7, 3, 1}, 0)};
    carrier.records[XWeapon_Magnet::kCarrierAimTo] = {ShapeItem::Sphere({5, 7, 7, 1}, 0)};
    XItem* const owner = magnet->m_pOwner;
    magnet->m_pOwner = &carrier;
    const uint32_t flags = magnet->m_SlotFlags;
    struct Case {
        uint32_t slotFlags;
        bool bothLocators;
        float x, z;
    } cases[] = {{XWeaponSlotTable::SLOT_CARRIED, true, 0.6f, 0.8f},
                 {XWeaponSlotTable::SLOT_CARRIED, false, 0.0f, 1.0f},
                 {0, true, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        if (!c.bothLocators) carrier.records.erase(XWeapon_Magnet::kCarrierAimTo);
        magnet->m_SlotFlags = c.slotFlags;
        Run(XWeapon::INPUT_HELD);
        EXPECT_NEAR(magnet->m_BeamEnd.x - start.x, 15.0f * c.x, 1e-3f) << c.slotFlags << c.bothLocators;
        EXPECT_NEAR(magnet->m_BeamEnd.y - start.y, 0.0f, 1e-3f) << c.slotFlags << c.bothLocators;
        EXPECT_NEAR(magnet->m_BeamEnd.z - start.z, 15.0f * c.z, 1e-3f) << c.slotFlags << c.bothLocators;
        Run(0);
    }
    magnet->m_SlotFlags = flags;
    magnet->m_pOwner = owner;
    carrier.m_pHandler = nullptr;
}

TEST_F(WeaponObjectTest, ElectroBurstIsCappedAndAnEarlyEndChargesTwiceTheRest)
{
    constexpr float kStep = 0.16666667f;
    // The burst is the energy when below 5.
    m_Player->SetEnergy(2.0f);
    auto* electro = static_cast<XWeapon_ElectroShot*>(Equip(2));
    Run(XWeapon::INPUT_HELD | XWeapon::INPUT_PRESSED);
    EXPECT_FLOAT_EQ(electro->m_BurstTimer, 2.0f - kStep);
    // From 10: a burst of 5; released on the second frame the rest is charged twice.
    m_Player->SetEnergy(10.0f);
    electro->m_BurstTimer = 0.0f;
    Run(XWeapon::INPUT_HELD | XWeapon::INPUT_PRESSED);
    EXPECT_FLOAT_EQ(electro->m_BurstTimer, 5.0f - kStep);
    EXPECT_FLOAT_EQ(m_Player->m_Energy, 10.0f - 2.0f * kStep);
    Run(XWeapon::INPUT_RELEASED);
    const float rest = 5.0f - 2.0f * kStep;
    EXPECT_NEAR(m_Player->m_Energy, 10.0f - 3.0f * kStep - 2.0f * rest, 1e-4f);
    EXPECT_EQ(electro->m_BurstTimer, 0.0f);
    EXPECT_EQ(electro->m_Pose, XWeapon::POSE_IDLE);
    // Put away in a burst: the destructor charges it.
    m_Player->SetEnergy(20.0f);
    Run(XWeapon::INPUT_HELD | XWeapon::INPUT_PRESSED);
    const float burst = electro->m_BurstTimer;
    const float before = m_Player->m_Energy;
    m_Player->UnequipWeapon();
    EXPECT_NEAR(m_Player->m_Energy, before - 2.0f * burst, 1e-4f);
}

TEST_F(WeaponObjectTest, ScrapGunShotsByHoldScrapAndUpgrade)
{
    struct Case {
        const char* name;
        int held;
        int32_t scrap;
        bool upgrade;
        uint8_t kind;
        int32_t cost;
    } cases[] = {
        {"10 frames: plain", 10, 5, true, 255, 1},
        {"11 frames with the ricochet", 11, 3, true, 3, 3},
        {"11 frames with 2 scrap: plain", 11, 2, true, 255, 1},
        {"11 frames without upgrade: plain", 11, 5, false, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Player->m_Pickups.Clear();
        m_Player->m_Upgrades.Clear();
        m_Player->m_Pickups.Add(kWeaponScrap, c.scrap);
        if (c.upgrade) m_Player->m_Upgrades.Add(kWeaponRicochet, 1);
        Equip(3);
        NewShots();
        for (int i = 0; i < c.held; ++i) Run(XWeapon::INPUT_HELD);
        Run(XWeapon::INPUT_RELEASED);
        const std::vector<XItem*> shots = NewShots();
        ASSERT_EQ(shots.size(), 1u);
        const auto* shot = static_cast<XItemHandler_Projectile*>(shots[0]->m_pHandler);
        EXPECT_EQ(shot->GetClass(), c.kind == 3 ? &XItemHandler_ProjectileRicochet::s_Class
                                                : &XItemHandler_ProjectileRaycast::s_Class);
        EXPECT_EQ(shots[0]->m_GeoRef.m_Code, c.kind == 3 ? 0x04000289u : 0x040001BCu);
        // From the player's muzzle, the player item the shooter.
        EXPECT_EQ(shot->m_HitTest.m_pIgnored, m_Item);
        KWLocatorRecord muzzle{};
        ASSERT_NE(m_Item->GetLocator(GameDataSet::kShotStart, &muzzle, 0, nullptr), 0);
        EXPECT_NEAR(shots[0]->m_Position.y, muzzle.m_Position.y, 1e-4f);
        EXPECT_EQ(m_Player->m_Pickups.GetCount(kWeaponScrap), c.scrap - c.cost);
        EXPECT_EQ(m_Player->m_pWeapon->m_Pose, XWeapon::POSE_FIRING);
    }
    // Without scrap: the empty pose, no shot.
    m_Player->m_Pickups.Clear();
    auto* gun = static_cast<XWeapon_ScrapGun*>(Equip(3));
    EXPECT_FALSE(gun->HasAmmunition());
    Run(XWeapon::INPUT_RELEASED);
    EXPECT_EQ(gun->m_Pose, XWeapon::POSE_EMPTY);
}

// The scrap gun's upgrades 0x48000021 to 0x48000024 are its upgrade indices 0 to 3 (1 the
// scatter spawner); none held: -1. The gun takes the index when it is set up.
TEST_F(WeaponObjectTest, ScrapGunUpgradeIndexByUpgrade)
{
    const struct {
        HashCode upgrade;
        int32_t index;
    } cases[] = {{0, -1}, {0x48000021, 0}, {0x48000022, 1}, {0x48000023, 2}, {0x48000024, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.upgrade);
        m_Player->m_Upgrades.Clear();
        if (c.upgrade) m_Player->m_Upgrades.Add(c.upgrade, 1);
        EXPECT_EQ(XWeapon_ScrapGun::GetScrapGunUpgradeIndex(), c.index);
        EXPECT_EQ(static_cast<XWeapon_ScrapGun*>(Equip(3))->m_UpgradeIndex, c.index);
    }
}

TEST_F(WeaponObjectTest, ScrapGunIgnoresReleasesInTheTwoFramesAfterAShot)
{
    m_Player->m_Pickups.Add(kWeaponScrap, 10);
    Equip(3);
    Run(XWeapon::INPUT_RELEASED);
    ASSERT_EQ(NewShots().size(), 1u);
    Run(XWeapon::INPUT_RELEASED);
    Run(XWeapon::INPUT_RELEASED);
    EXPECT_EQ(NewShots().size(), 0u);
    Run(XWeapon::INPUT_RELEASED);
    EXPECT_EQ(NewShots().size(), 1u);
    // Held frames during the cooldown do not count toward a charge.
    auto* gun = static_cast<XWeapon_ScrapGun*>(m_Player->m_pWeapon);
    Run(XWeapon::INPUT_HELD);
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(gun->m_HoldCounter, 0);
    Run(XWeapon::INPUT_HELD);
    EXPECT_EQ(gun->m_HoldCounter, 1);
}

TEST_F(WeaponObjectTest, RotorTurnsFifteenDegreesAFrameOnlyInTheIdlePose)
{
    auto* rotor = static_cast<XWeapon_Rotor*>(XWeapon_Rotor::s_Class.Create());
    m_Player->UnequipWeapon();
    m_Player->m_pWeapon = rotor;
    ASSERT_TRUE(rotor->Equip(m_Item, 0));
    rotor->Update();
    EXPECT_EQ(rotor->m_SpinAngle, 0.0f);  // pose 1: still
    rotor->SetHeldModelState(XWeapon::POSE_IDLE);
    rotor->Update();
    rotor->Update();
    EXPECT_FLOAT_EQ(rotor->m_SpinAngle, 2.0f * 0.2617994f);
    const KWVector& q = rotor->m_pHeldModel->m_Rotation;  // the quaternion of 15 degrees about x
    EXPECT_EQ(int(rotor->m_pHeldModel->m_RotationOrder), 0);
    EXPECT_NEAR(std::fabs(q.x), std::sin(0.2617994f / 2.0f), 1e-5f);
    EXPECT_NEAR(std::fabs(q.w), std::cos(0.2617994f / 2.0f), 1e-5f);
    rotor->SetHeldModelState(XWeapon::POSE_5);
    rotor->Update();
    EXPECT_FLOAT_EQ(rotor->m_SpinAngle, 2.0f * 0.2617994f);
}

TEST_F(WeaponObjectTest, ControlStickShowsASecondModelRemovedWithIt)
{
    auto* stick = static_cast<XWeapon_WatchBotControlStick*>(Equip(4));
    ASSERT_NE(stick->m_pSecondModel, nullptr);
    EXPECT_TRUE(Shows(XWeapon_WatchBotControlStick::kSecondModel));
    EXPECT_TRUE(Shows(0x0400006e));
    m_Player->UnequipWeapon();
    EXPECT_FALSE(Shows(XWeapon_WatchBotControlStick::kSecondModel));
    EXPECT_FALSE(Shows(0x0400006e));
    EXPECT_EQ(m_Player->m_AnimSets[1], 0xFFFFFFFFu);
    // The aim view's arm carries the weapon marker but not the stick's: the stick's
    // set-up fails there, with no second model.
    XItem* arm = XItemHandler_FirstPersonArm::CreateArmItem();
    ASSERT_NE(arm, nullptr);
    KWLocatorRecord marker{};
    ASSERT_NE(arm->GetLocator(GameDataSet::kWeaponBone, &marker, 0, nullptr), 0u);
    ASSERT_EQ(arm->GetLocator(GameDataSet::kStickBone, &marker, 0, nullptr), 0u);
    auto* loose = static_cast<XWeapon_WatchBotControlStick*>(XWeapon_WatchBotControlStick::s_Class.Create());
    EXPECT_FALSE(loose->SetUpWeapon(arm, 4));
    EXPECT_EQ(loose->m_pSecondModel, nullptr);
    loose->Unequip();
    g_GameItemEnv.RemoveItem(arm);
    delete arm;
}

TEST_F(WeaponObjectTest, CarrierGunModelTakesSlotNine)
{
    XWeapon* weapon = Equip(3);
    weapon->ShowCarrierGunModel(false);
    EXPECT_EQ(weapon->GetSlot(), 9);
    EXPECT_TRUE(Shows(0x0400009c));
    weapon->ShowCarrierGunModel(true);
    EXPECT_TRUE(Shows(0x040002f1));
    EXPECT_FALSE(Shows(0x0400009c));
}

}  // namespace
