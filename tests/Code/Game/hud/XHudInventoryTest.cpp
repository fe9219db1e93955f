// The inventory's pages over the game data set's HUD file: the opening page, turning
// right and left through the wrap key, both actions at once, the ball-style script, the
// page counter taken modulo 7, the pages owned, the page name's fade and the map frame.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

class Inventory : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        g_PlayerHandler = &player;
    }
    void TearDown() override
    {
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
};

}  // namespace

TEST_F(Inventory, PageCounterModuloSeven)
{
    const int32_t cases[][2] = {{0, 0}, {6, 6}, {7, 0}, {13, 6}, {-1, 6}, {-7, 0}, {-8, 6}};
    for (const auto& c : cases) EXPECT_EQ(XHudInventory::PageOf(c[0]), c[1]) << c[0];
}

TEST_F(Inventory, OpensOnTheWaitingWeaponsPage)
{
    player.m_WaitingWeaponId = 0x48000004;  // page 3
    XHudInventory* inventory = Open();
    EXPECT_EQ(inventory->m_Page, 3);
    EXPECT_EQ(inventory->GetCurrentKey(), 3);
    EXPECT_EQ(inventory->m_OwnedMask, 1u);  // page 0 always
    delete inventory;
}

// Without a waiting weapon the inventory opens on the current weapon's page; a weapon
// that has no page opens page 0.
TEST_F(Inventory, OpensOnTheCurrentWeaponsPageWhenNoneWaits)
{
    const struct {
        int32_t waiting, current, page;
    } cases[] = {{-1, 0x48000006, 4}, {-1, 0x4800001e, 6}, {0x48000009, 0x48000006, 5}, {-1, 0x48000077, 0}};
    for (const auto& c : cases) {
        player.m_WaitingWeaponId = c.waiting;
        player.m_CurrentWeaponId = c.current;
        XHudInventory* inventory = Open();
        EXPECT_EQ(inventory->m_Page, c.page) << std::hex << c.waiting << " " << c.current;
        EXPECT_EQ(inventory->GetCurrentKey(), c.page);
        delete inventory;
    }
}

TEST_F(Inventory, PagesWrapBothWays)
{
    player.m_WaitingWeaponId = 0x4800001e;  // page 6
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

// Each opening condition of the HUD manager's update blocks the inventory on its own;
// letting go with mode 14 on top applies an owned page through the player's weapon
// choice.
TEST_F(Inventory, EachOpeningConditionBlocksAlone)
{
    XHud& hud = app->m_Hud;
    XItemHandler_BossSewer sewerBoss;  // its fight starts with it: ended again here
    app->m_pSewerBoss = nullptr;
    // The player drives the watch-bot while the bot's control mode is 2 or 3.
    auto* bot = static_cast<XItem*>(XItem::Create());
    auto* botHandler = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::s_Class.Create());
    bot->SetHandler(botHandler);
    g_GameItemEnv.AddItemLast(bot, 1);
    player.m_pWatchBotItem = bot;
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"pause on top",
         [&](bool on) {
             if (on) app->PushMode(XGameApp::kModePause);
             else app->PopMode(XGameApp::kModePause, true);
         }},
        {"health-bar style 1", [&](bool on) { app->m_HealthBarStyle = on ? 1 : 0; }},
        {"health-bar style 3", [&](bool on) { app->m_HealthBarStyle = on ? 3 : 0; }},
        {"health-bar style 4", [&](bool on) { app->m_HealthBarStyle = on ? 4 : 0; }},
        {"sewer boss", [&](bool on) { app->m_pSewerBoss = on ? &sewerBoss : nullptr; }},
        {"watch-bot remote control", [&](bool on) { botHandler->m_Mode = on ? 2 : 0; }},
        {"watch-bot on its path", [&](bool on) { botHandler->m_Mode = on ? 3 : 0; }},
        {"player refuses", [&](bool on) { player.m_MoveState = on ? 19 : 2; }},
    };
    controls.pressed = {XHud::kInventoryAction};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(true);
        hud.Update();
        EXPECT_EQ(hud.m_pInventory, nullptr);
        EXPECT_FALSE(app->IsModeOnStack(XGameApp::kModeInventory));
        c.set(false);
    }
    // The other styles with an inventory, 2 and 5, open it as style 0 does below.
    for (const uint8_t style : {2, 5}) {
        SCOPED_TRACE(int(style));
        app->m_HealthBarStyle = style;
        hud.Update();
        EXPECT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
        ASSERT_NE(hud.m_pInventory, nullptr);
        delete hud.m_pInventory;
        EXPECT_EQ(hud.m_pInventory, nullptr);
        app->PopMode(XGameApp::kModeInventory, true);
    }
    app->m_HealthBarStyle = 0;
    // With none of them: mode 14 and the inventory.
    hud.Update();
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
    auto* inventory = static_cast<XHudInventory*>(hud.m_pInventory);
    ASSERT_NE(inventory, nullptr);
    // Let go on page 2 (owned): the page's weapon is chosen.
    inventory->m_OwnedMask |= 1u << 2;
    inventory->m_Page = 9;
    inventory->m_PageChanged = 1;
    controls.pressed.clear();
    // Hanging at a ledge the choice waits: the chosen weapon becomes the waiting one.
    player.m_MoveState = 22;
    player.m_WaitingWeaponId = -1;
    hud.Update();
    EXPECT_FALSE(app->IsModeOnStack(XGameApp::kModeInventory));
    EXPECT_TRUE(inventory->IsClosing());
    EXPECT_EQ(player.m_WaitingWeaponId, 0x48000003);
    delete inventory;
    player.m_pWatchBotItem = nullptr;
    g_GameItemEnv.ClearLevelItems();
}

// Letting go with mode 14 on top applies the page shown (page counter modulo 7) when
// it changed: an owned page's weapon is chosen, silently; an unowned page buzzes
// (0x1af002c5) and changes no weapon; an unchanged page does neither.
TEST_F(Inventory, LettingGoAppliesOnlyAnOwnedPage)
{
    XHud& hud = app->m_Hud;
    KWSoundClient* savedSound = g_SoundClient;
    RecordingSoundClient sound;
    SetSoundClient(&sound);
    auto played = [&](HashCode id) {
        for (KWListNode* v = sound.m_Voices.m_pFirst; v; v = v->m_pNext)
            if (KWSoundVoice::FromClientNode(v)->m_SoundId == id) return true;
        return false;
    };
    struct Case {
        uint32_t owned;
        int32_t page;
        uint8_t changed;
        int32_t weapon;  // the waiting weapon afterwards
        bool buzz;
    };
    const Case cases[] = {
        {0x5, 9, 1, 0x48000003, false},   // page 2, owned
        {0x1, 9, 1, -1, true},            // page 2, not owned
        {0x1, 2, 0, -1, false},           // not changed
        {0x7F & ~0x8u, 3, 1, -1, true},   // every page but 3
    };
    player.m_MoveState = 22;  // hanging at a ledge: the choice waits
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.owned << " page " << c.page);
        controls.pressed = {XHud::kInventoryAction};
        hud.Update();
        auto* inventory = static_cast<XHudInventory*>(hud.m_pInventory);
        ASSERT_NE(inventory, nullptr);
        ASSERT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
        inventory->m_OwnedMask = c.owned;
        inventory->m_Page = c.page;
        inventory->m_PageChanged = c.changed;
        player.m_WaitingWeaponId = -1;
        sound.ReleaseAllVoices(false);
        controls.pressed.clear();
        hud.Update();
        EXPECT_TRUE(inventory->IsClosing());
        EXPECT_EQ(player.m_WaitingWeaponId, c.weapon);
        EXPECT_EQ(played(XHud::kNotOwnedSound), c.buzz);
        delete inventory;
    }
    SetSoundClient(savedSound);
}

// Closing, the inventory fades out by 0.1 a frame and goes once it is clear.
TEST_F(Inventory, ClosingFadesOutThenGoes)
{
    XHudInventory* inventory = Open();
    XHudScriptWnd* slot = inventory;
    inventory->m_ppOwner = &slot;
    inventory->m_Alpha = 1.0f;
    inventory->StartClose();
    inventory->Tick(false);
    ASSERT_EQ(slot, inventory);
    EXPECT_NEAR(inventory->m_Alpha, 0.9f, 1e-5f);
    for (int i = 0; i < 20 && slot; ++i) slot->Tick(false);
    EXPECT_EQ(slot, nullptr);
}

// Page models entering: an unowned page shows the locked model, an unowned page name the
// locked model and stays hidden; an owned page name takes its page model's place until
// it leaves; with an exclusive upgrade held, page 1 and its name show the upgrade's
// models; mission rows keep their shown state.
TEST_F(Inventory, PageModelsByOwnership)
{
    XHudInventory* inventory = Open();
    inventory->m_OwnedMask = 0x1;  // page 0 only
    auto binding = [&](int32_t id) {
        XHudModelBinding* b = inventory->FindModelBinding(id);
        EXPECT_NE(b, nullptr) << std::hex << id;
        return b;
    };
    XHudModelBinding* page2 = binding(XHudInventory::kPageModels[2]);
    XHudModelBinding* name2 = binding(XHudInventory::kPageNameModels[2]);
    XHudModelBinding* page0 = binding(XHudInventory::kPageModels[0]);
    XHudModelBinding* name0 = binding(XHudInventory::kPageNameModels[0]);
    ASSERT_TRUE(page2 && name2 && page0 && name0);
    EXPECT_TRUE(inventory->OnModelEnter(*page2));
    EXPECT_EQ(page2->requestedModel, XHudInventory::kLockedModel);
    EXPECT_FALSE(inventory->OnModelEnter(*name2));
    EXPECT_EQ(name2->requestedModel, XHudInventory::kLockedModel);
    page0->flags = XHudBinding::kShown;
    EXPECT_TRUE(inventory->OnModelEnter(*name0));
    EXPECT_EQ(page0->flags, uint32_t(XHudBinding::kDirty));
    inventory->OnModelLeave(*name0);
    EXPECT_EQ(page0->flags, uint32_t(XHudBinding::kShown | XHudBinding::kDirty));

    inventory->m_OwnedMask = 0x3;
    inventory->m_ExclusiveUpgrade = 2;
    XHudModelBinding* page1 = binding(XHudInventory::kPageModels[1]);
    XHudModelBinding* name1 = binding(XHudInventory::kPageNameModels[1]);
    ASSERT_TRUE(page1 && name1);
    EXPECT_TRUE(inventory->OnModelEnter(*page1));
    EXPECT_EQ(page1->requestedModel, XHudInventory::kExclusivePageModel + 2);
    EXPECT_TRUE(inventory->OnModelEnter(*name1));
    EXPECT_EQ(name1->requestedModel, XHudInventory::kExclusiveNameModel + 2);

    XHudModelBinding row;
    row.id = XHudInventory::kMissionRowModels[1];
    row.flags = 0;
    EXPECT_FALSE(inventory->OnModelEnter(row));
    delete inventory;
}

// The pages owned are those whose item the player holds, page 0 always (entry 7, the
// empty page, shares page 0's item); the exclusive upgrade is the one of the four held.
TEST_F(Inventory, OwnedPagesAndExclusiveUpgradeFollowTheHoldings)
{
    GrowableArray<XUpgradeDefinition> upgrades;
    const HashCode all[] = {0x48000000, 0x48000005, 0x48000003, 0x48000004, 0x48000006, 0x48000009,
                            0x4800001e, 0x48000021, 0x48000022, 0x48000023, 0x48000024};
    for (HashCode id : all) AddUpgradeDefinition(upgrades, id, 0);
    player.m_Upgrades.SetDefinitions(&upgrades);
    XHudInventory* inventory = Open();
    const struct {
        std::vector<HashCode> held;
        uint32_t owned;
        int32_t exclusive;
    } cases[] = {
        {{}, 0x1, -1},
        {{0x48000003}, 0x5, -1},
        {{0x48000005, 0x4800001e, 0x48000009}, 0x63, -1},
        {{0x48000004, 0x48000006}, 0x19, -1},
        {{0x48000000}, 0x81, -1},
        {{0x48000021}, 0x1, 0},
        {{0x48000022, 0x48000005}, 0x3, 1},
        {{0x48000023}, 0x1, 2},
        {{0x48000024}, 0x1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        for (HashCode id : all) player.m_Upgrades.Set(id, 0);
        for (HashCode id : c.held) player.m_Upgrades.Set(id, 1);
        inventory->RefreshOwnedMask();
        EXPECT_EQ(inventory->m_OwnedMask, c.owned);
        EXPECT_EQ(inventory->m_ExclusiveUpgrade, c.exclusive);
    }
    delete inventory;
    player.m_Upgrades.SetDefinitions(nullptr);
}

// Turning to another page fades the page name out by 0.3 a frame, swaps in the new
// page's name (the empty page's for an unowned page) and fades it in by 0.2 a frame.
TEST_F(Inventory, PageNameFadesOutAndIn)
{
    // The names of page 0 and of the empty page.
    constexpr HashCode kTextFile = 0x01000025, kTexts = 0x14000002;
    GeoFileBuilder b(kTextFile);
    b.AddTextTable(0, 0x23000001, {{0x45000028, u"BARE HANDS", true, {}}, {0x4500002e, u"LOCKED", true, {}}});
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    GeoFileSet set;
    set.Mount({{kTextFile, GeoFileSet::Bytes(b)}});
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    app->m_pTextHandle = &texts;
    auto narrow = [](const KWWideString& w) {
        std::string out;
        for (int i = 0; i < w.Length(); ++i) out += char(w.Data()[i]);
        return out;
    };

    XHudInventory* inventory = Open();
    XHudTextChannel* name = inventory->FindText(XHudInventory::kNameText);
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(inventory->m_PageNameShown, 0);
    ASSERT_FLOAT_EQ(inventory->m_PageNameAlpha, 1.0f);
    inventory->m_Page = 9;  // page 2, not owned
    EXPECT_EQ(narrow(name->m_Text), "BARE HANDS");
    const struct {
        float alpha;
        int32_t shown;
        const char* text;
    } frames[] = {{0.7f, 0, "BARE HANDS"}, {0.4f, 0, "BARE HANDS"}, {0.1f, 0, "BARE HANDS"}, {0.0f, 7, "LOCKED"},
                  {0.2f, 7, "LOCKED"},     {0.4f, 7, "LOCKED"},     {0.6f, 7, "LOCKED"},     {0.8f, 7, "LOCKED"},
                  {1.0f, 7, "LOCKED"},     {1.0f, 7, "LOCKED"}};
    for (const auto& f : frames) {
        SCOPED_TRACE(&f - frames);
        inventory->Update();
        EXPECT_NEAR(inventory->m_PageNameAlpha, f.alpha, 1e-5f);
        EXPECT_EQ(name->m_Colour >> 24, uint32_t(f.alpha * 128.0f + 1e-3f));
        EXPECT_EQ(inventory->m_PageNameShown, f.shown);
        EXPECT_EQ(narrow(name->m_Text), f.text);
    }
    delete inventory;
    app->m_pTextHandle = nullptr;
    texts.Release();
}

// The map frame: one sprite of the frame texture over the measured rectangle, at the
// inventory's alpha; nothing before the rectangle is known.
TEST_F(Inventory, MapFrameCoversItsRectangle)
{
    XHudInventory* inventory = Open();
    KWViewWnd view;
    view.SetRectValues(0, 0, 640, 480);
    inventory->m_Alpha = 0.5f;
    const int32_t rect[4] = {10, 20, 300, 200};
    std::copy(rect, rect + 4, inventory->m_MapRect);
    inventory->m_MapRectKnown = 0;
    inventory->DrawExtra(&view);
    EXPECT_TRUE(ReadViewSprites(view).empty());
    inventory->m_MapRectKnown = 1;
    inventory->DrawExtra(&view);
    const std::vector<KWSpriteRect> sprites = ReadViewSprites(view);
    ASSERT_EQ(sprites.size(), 1u);
    const KWSpriteRect& s = sprites[0];
    EXPECT_EQ(s.colour, 0x40808080u);
    EXPECT_EQ(std::vector<int>({s.x, s.y, s.w, s.h}), std::vector<int>({10, 20, 300, 200}));
    EXPECT_EQ(std::vector<float>({s.u0, s.v0, s.u1, s.v1}), std::vector<float>({0, 0, 1, 1}));
    delete inventory;
}

// The mission rows' status tag reads as nothing (the rows show the names alone); other
// texts and other tags are left to the element's base (unresolved).
TEST_F(Inventory, MissionStatusTagIsEmptyInTheRows)
{
    XHudInventory* inventory = Open();
    const struct {
        int32_t text;
        const char* tag;
        bool resolved;
    } cases[] = {
        {XHudInventory::kMissionRowTexts[0], "(MISSIONSTATUS)", true},
        {XHudInventory::kMissionRowTexts[2], "(MISSIONSTATUS)", true},
        {XHudInventory::kMissionRowTexts[1], "(OTHER)", false},
        {XHudInventory::kNameText, "(MISSIONSTATUS)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.text << " " << c.tag);
        XHudTextChannel* text = inventory->FindText(c.text);
        ASSERT_NE(text, nullptr);
        KWWideString tag(c.tag);
        EXPECT_EQ(inventory->ResolveTag(*text, tag), c.resolved);
        if (c.resolved) {
            EXPECT_EQ(tag.Length(), 0);
        }
    }
    delete inventory;
}

// The page name entering hidden takes the page shown at full alpha (the empty page's
// for an unowned page); entering while shown it is left as it is; the mission rows keep
// their shown state.
TEST_F(Inventory, TextsEnteringTakeThePageShown)
{
    XHudInventory* inventory = Open();
    XHudTextChannel* name = inventory->FindText(XHudInventory::kNameText);
    XHudTextChannel* row = inventory->FindText(XHudInventory::kMissionRowTexts[1]);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(row, nullptr);
    const struct {
        uint32_t owned;
        int32_t page;
        bool shown;
        int32_t nameShown;
    } cases[] = {{0x11, 11, false, 4}, {0x01, 11, false, 7}, {0x11, -3, false, 4}, {0x11, 11, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        inventory->m_OwnedMask = c.owned;
        inventory->m_Page = c.page;
        inventory->m_PageNameShown = 2;
        inventory->m_PageNameAlpha = 0.3f;
        name->m_Flags = c.shown ? name->m_Flags | XHudTextChannel::kShown : name->m_Flags & ~XHudTextChannel::kShown;
        EXPECT_TRUE(inventory->OnTextEnter(*name));
        EXPECT_EQ(inventory->m_PageNameShown, c.nameShown);
        EXPECT_FLOAT_EQ(inventory->m_PageNameAlpha, c.shown ? 0.3f : 1.0f);
    }
    for (const bool shown : {false, true}) {
        row->m_Flags = shown ? row->m_Flags | XHudTextChannel::kShown : row->m_Flags & ~XHudTextChannel::kShown;
        EXPECT_EQ(inventory->OnTextEnter(*row), shown);
    }
    delete inventory;
}
