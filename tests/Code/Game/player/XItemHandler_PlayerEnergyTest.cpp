// The player's pickups and its energy refill at an ammunition point.
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

// Checks two things the player does with an ammunition point's supplies: taking pickups into its
// inventory tables, and refilling energy while the point is used. The fixture registers a few
// pickup definitions, makes a player and calls its methods directly, so one call to
// UpdateEnergyRegeneration stands for one frame. Inventory, energy, glow level and held actions
// stay on the player and its controls between calls, so later steps of a test build on earlier
// ones unless they reset them.
constexpr HashCode kEnergyScrap = 0x47000001, kEnergyPieces = 0x47000040, kEnergyUnknown = 0x47000099;

class PlayerEnergyTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        AddPickupDefinition(m_App.m_PickupDefinitions, kEnergyScrap, 0, 10);
        AddPickupDefinition(m_App.m_PickupDefinitions, kEnergyPieces, XPickupDefinition::kCollection, 8);
        AddPickupDefinition(m_App.m_PickupDefinitions, XItemHandler_Player::kEnergyExtension, 0, 1);
        SetCurrentView(&m_View);  // particle systems live in a view
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_NE(MakePlayer(), nullptr);
        m_Target = AddItem(0, {0, 0, 3, 1});
    }
    void TearDown() override
    {
        // The fixture owns the pickup; it is still null, and the delete does nothing, in a test
        // that never called Pickup.
        delete m_Pickup;
        PlayerRig::TearDown();
        // The view is a member and is destroyed after TearDown, so it must not stay the current
        // one.
        SetCurrentView(nullptr);
    }
    // One object serves every call: a second call overwrites the id and amount seen through the
    // pointer from the first.
    XItemHandler_Pickup* Pickup(HashCode id, int32_t amount)
    {
        if (!m_Pickup) m_Pickup = static_cast<XItemHandler_Pickup*>(XItemHandler_Pickup::s_Class.Create());
        m_Pickup->m_PickupId = id;
        m_Pickup->m_Amount = amount;
        return m_Pickup;
    }
    // At an ammunition point with MultiUse held.
    void AtAmmunitionPoint()
    {
        m_Player->m_pInteractTarget = m_Target;
        m_Player->m_InteractKind = 9;
        // Replaces the whole set of held actions, so nothing pressed earlier remains.
        m_Controls->pressed = {kActionMultiUse};
    }
    // The refill's sparkle on the player, while it runs.
    KWBaseParticleSys* Sparkle()
    {
        return m_View.GetParticleSysManager()->FindByOwnerHash(m_Player->GetAnimAnimator(),
                                                               XItemHandler_Player::kRefillParticles);
    }

    XItemHandler_Pickup* m_Pickup = nullptr;
    XItem* m_Target = nullptr;
    KWWnd m_View;
};

TEST_F(PlayerEnergyTest, PickupIsTakenWhenAcceptedOrClampedAndLeftOtherwise)
{
    struct Case {
        const char* name;
        HashCode id;
        int32_t amount;
        bool taken;
        int32_t count;
    } cases[] = {
        {"accepted", kEnergyScrap, 3, true, 3},
        {"clamped to the maximum", kEnergyScrap, 20, true, 10},
        {"already at the maximum", kEnergyScrap, 1, false, 10},
        {"unknown id", kEnergyUnknown, 1, false, 0},
        {"no table for the type", 0x54000001, 1, false, 0},
    };
    // The rows share one player and depend on their order: 0 + 3 gives 3, 3 + 20 is cut to 10, and
    // only then is one more refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_Player->TryCollectPickup(Pickup(c.id, c.amount)), c.taken);
        // A type without a table has no count to compare, so there only the return value is
        // checked.
        if (XInventoryTable* table = m_Player->GetInventoryTable(c.id)) { EXPECT_EQ(table->GetCount(c.id), c.count); }
    }
    EXPECT_FALSE(m_Player->TryCollectPickup(nullptr));
    // A collection takes the value as a piece number.
    EXPECT_TRUE(m_Player->TryCollectPickup(Pickup(kEnergyPieces, 2)));
    // The 2 names a piece, so one piece is held, not two.
    EXPECT_EQ(m_Player->m_Pickups.CountPieces(kEnergyPieces), 1);
}

TEST_F(PlayerEnergyTest, RefillAddsAShareOfTheMaximumAndStopsExactlyAtIt)
{
    AtAmmunitionPoint();
    m_Player->SetEnergy(50.0f);
    EXPECT_TRUE(m_Player->UpdateEnergyRegeneration());
    // The step is 1/300 of the maximum of 100; with the extension it doubles, the same share of
    // 200.
    EXPECT_FLOAT_EQ(m_Player->m_Energy, 50.0f + 0.33333334f);
    m_Player->m_Pickups.Add(XItemHandler_Player::kEnergyExtension, 1);
    m_Player->SetEnergy(50.0f);
    m_Player->UpdateEnergyRegeneration();
    EXPECT_FLOAT_EQ(m_Player->m_Energy, 50.0f + 0.6666667f);
    m_Player->m_Pickups.Remove(XItemHandler_Player::kEnergyExtension, 1);
    // 99.9 tops up to exactly 100; the next frame nothing is added and the sparkle stops.
    m_Player->SetEnergy(99.9f);
    // A full step would give about 100.23, so the refill has to cut it to the maximum.
    m_Player->UpdateEnergyRegeneration();
    EXPECT_EQ(m_Player->m_Energy, 100.0f);
    EXPECT_NE(Sparkle(), nullptr);
    m_Player->UpdateEnergyRegeneration();
    EXPECT_EQ(m_Player->m_Energy, 100.0f);
    EXPECT_EQ(Sparkle(), nullptr);
    // Losing the extension lowers the maximum, not energy already stored above it.
    m_Player->m_Pickups.Add(XItemHandler_Player::kEnergyExtension, 1);
    m_Player->SetEnergy(150.0f);
    m_Player->m_Pickups.Remove(XItemHandler_Player::kEnergyExtension, 1);
    // Simply limiting the energy to the maximum would pull 150 down to 100 here; the refill must
    // leave it alone.
    m_Player->UpdateEnergyRegeneration();
    EXPECT_EQ(m_Player->GetMaxEnergy(), 100.0f);
    EXPECT_EQ(m_Player->m_Energy, 150.0f);
}

TEST_F(PlayerEnergyTest, RefillIsOffInTheGlideStatesWithoutMultiUseOrTheEffectFile)
{
    struct Case {
        const char* name;
        uint8_t state;
        bool multiUse;
        int8_t kind;
    } cases[] = {{"glide", 14, true, 9},           {"glide landing", 35, true, 9}, {"watch-bot lost", 52, true, 9},
                 {"MultiUse let go", 2, false, 9}, {"another device", 2, true, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets up a working refill first, so that each row then spoils just one condition.
        AtAmmunitionPoint();
        if (!c.multiUse) m_Controls->pressed.clear();
        m_Player->m_InteractKind = c.kind;
        m_Player->m_MoveState = c.state;
        m_Player->SetEnergy(50.0f);
        // A glow still fading also makes the update return true, so it has to start at zero for
        // the false below.
        m_Player->m_RegenerationLevel = 0.0f;
        EXPECT_FALSE(m_Player->UpdateEnergyRegeneration());
        EXPECT_EQ(m_Player->m_Energy, 50.0f);
    }
    m_Player->m_MoveState = 2;
    AtAmmunitionPoint();
    // Every other condition holds again, so the missing file alone stops the energy as well as the
    // sparkle.
    ReleaseGeoFileByHash(XItemHandler_Player::kRefillFile, true);
    EXPECT_FALSE(m_Player->UpdateEnergyRegeneration());
    EXPECT_EQ(m_Player->m_Energy, 50.0f);
}

// The refill shows its sparkle while it runs; the glow rises by a hundredth a frame and
// falls by a tenth.
TEST_F(PlayerEnergyTest, GlowLevelRisesByAHundredthAndFallsByATenth)
{
    AtAmmunitionPoint();
    // Low enough that 25 steps, about 8.3 in all, never reach the maximum and end the refill
    // early.
    m_Player->SetEnergy(10.0f);
    for (int i = 0; i < 25; ++i) EXPECT_TRUE(m_Player->UpdateEnergyRegeneration());
    EXPECT_NEAR(m_Player->m_RegenerationLevel, 0.25f, 1e-4f);
    // The sparkle is on the player while it refills and let go (to die out) once it stops.
    EXPECT_NE(Sparkle(), nullptr);
    m_Controls->pressed.clear();
    // Still true although the refill has stopped, because the glow has yet to fade: 0.25, 0.15,
    // 0.05, then zero and false.
    EXPECT_TRUE(m_Player->UpdateEnergyRegeneration());
    EXPECT_EQ(Sparkle(), nullptr);
    EXPECT_NEAR(m_Player->m_RegenerationLevel, 0.15f, 1e-4f);
    EXPECT_TRUE(m_Player->UpdateEnergyRegeneration());
    EXPECT_NEAR(m_Player->m_RegenerationLevel, 0.05f, 1e-4f);
    EXPECT_FALSE(m_Player->UpdateEnergyRegeneration());
    EXPECT_EQ(m_Player->m_RegenerationLevel, 0.0f);
    // Without an interaction target (and no glow attached) nothing runs.
    m_Player->m_pInteractTarget = nullptr;
    m_Controls->pressed = {kActionMultiUse};
    EXPECT_FALSE(m_Player->UpdateEnergyRegeneration());
}

}  // namespace
