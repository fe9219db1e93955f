// The inventory's pages over the game data set's HUD file: the opening page, turning
// right and left through the wrap key, both actions at once, the ball-style script, the
// page counter taken modulo 7.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace TestSupport;

namespace {

// Input whose actions are pressed this frame as the test sets them.
class PageControls : public XGameControls {
public:
    uint32_t GetKind() const override { return 1; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t) override { return true; }
    bool IsDown(int action) override { return pressed.count(action) != 0; }
    bool IsUp(int action) override { return pressed.count(action) == 0; }
    bool JustPressed(int action) override { return pressed.count(action) != 0; }
    bool JustReleased(int) override { return false; }
    float AnalogValue(int) override { return 0; }
    std::set<int> pressed;
};

class Inventory : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        g_PlayerHandler = &player;
        app->m_pInputDevice = &controls;
    }
    void TearDown() override
    {
        app->m_pInputDevice = nullptr;
        g_PlayerHandler = nullptr;
        HudFileTest::TearDown();
    }
    XHudInventory* Open(uint32_t script = XHudInventory::kScript)
    {
        auto* inventory = new XHudInventory();
        EXPECT_TRUE(inventory->LoadScript(script, XHud::kHudFile, -1, XHudScriptWnd::kDefaultStart));
        Settle(inventory);
        return inventory;
    }
    static void Settle(XHudInventory* inventory)
    {
        for (int i = 0; i < 120; ++i) inventory->Tick(false);
    }
    // One press of the actions, then the carousel plays out.
    void Press(XHudInventory* inventory, std::set<int> actions)
    {
        controls.pressed = std::move(actions);
        inventory->HandlePageInput();
        controls.pressed.clear();
        Settle(inventory);
    }

    XItemHandler_Player player;
    PageControls controls;
};

}  // namespace

TEST_F(Inventory, PageCounterModuloSeven)
{
    const int32_t cases[][2] = {{0, 0}, {6, 6}, {7, 0}, {13, 6}, {-1, 6}, {-7, 0}, {-8, 6}};
    for (const auto& c : cases) EXPECT_EQ(XHudInventory::PageOf(c[0]), c[1]) << c[0];
}

TEST_F(Inventory, OpensOnTheWaitingWeaponsPage)
{
    player.m_Respawn[0] = 0x48000004;  // page 3
    XHudInventory* inventory = Open();
    EXPECT_EQ(inventory->m_Page, 3);
    EXPECT_EQ(inventory->GetCurrentKey(), 3);
    EXPECT_EQ(inventory->m_OwnedMask, 1u);  // page 0 always
    delete inventory;
}

TEST_F(Inventory, PagesWrapBothWays)
{
    player.m_Respawn[0] = 0x4800001e;  // page 6
    XHudInventory* inventory = Open();
    ASSERT_EQ(inventory->GetCurrentKey(), 6);
    // Right from 6: through key 7 (page 0 again) to key 0.
    Press(inventory, {XHudInventory::kPageRightAction});
    EXPECT_EQ(inventory->m_Page, 0);
    EXPECT_EQ(inventory->GetCurrentKey(), 0);
    EXPECT_EQ(inventory->m_PageChanged, 1);
    // Left from 0: straight to key 7, back to page 6.
    Press(inventory, {XHudInventory::kPageLeftAction});
    EXPECT_EQ(inventory->m_Page, 6);
    EXPECT_EQ(inventory->GetCurrentKey(), 6);
    // Both at once: nothing.
    inventory->m_PageChanged = 0;
    Press(inventory, {XHudInventory::kPageLeftAction, XHudInventory::kPageRightAction});
    EXPECT_EQ(inventory->m_Page, 6);
    EXPECT_EQ(inventory->m_PageChanged, 0);
    // Back to the first page.
    Press(inventory, {XHudInventory::kFirstPageAction});
    EXPECT_EQ(inventory->m_Page, 0);
    EXPECT_EQ(inventory->GetCurrentKey(), 0);
    delete inventory;

    // The ball-style inventory has no pages.
    XHudInventory* ball = Open(XHudInventory::kBallScript);
    const int32_t page = ball->m_Page;
    Press(ball, {XHudInventory::kPageRightAction});
    EXPECT_EQ(ball->m_Page, page);
    EXPECT_EQ(ball->m_PageChanged, 0);
    delete ball;
}
