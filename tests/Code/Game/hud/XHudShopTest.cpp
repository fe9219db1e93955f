// The shop screen on the data set's shop file: opening (files, data checks, mode 11, the
// suspended HUD, the kiosk's music), the rows and their purchases, the price tag, the
// kiosk's row layout and navigation, the notice fade, the kiosk's cover states and the
// keeper shop's flow, and closing back to the game.
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XWindowOrderList.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudShop.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWWnd.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/ShopFile.h"
#include "Platform/Address32.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

std::string ShopNarrow(const KWWideString& w)
{
    std::string s;
    for (int i = 0; i < w.Length(); ++i) s += char(w.Data()[i]);
    return s;
}

class ShopScreenTest : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        app->m_CurrentState = XGameApp::kStateLevel;
        shopFile = MakeShopFile(GameDataSet::ShopListItem(), GameDataSet::ShopDefinitionItem());
        ASSERT_TRUE(shopFile->linked);
        AddPickupDefinition(pickups, XHudShop::kScrap, 0, 1000);
        AddPickupDefinition(pickups, 0x47000002, 0, 3);
        for (uint32_t id : XHudShop::kCollectibleIds) AddPickupDefinition(pickups, id, 0, 1);
        for (uint32_t i = 0; i < 16; ++i) AddUpgradeDefinition(upgrades, XHudShop::kFirstWeaponPart + i, 0);
        player.m_Pickups.SetDefinitions(&pickups);
        player.m_Upgrades.SetDefinitions(&upgrades);
        g_PlayerHandler = &player;
    }
    void TearDown() override
    {
        delete g_pHudShop;
        app->m_pTextHandle = nullptr;
        if (texts) texts->Release();
        XHudShop::FreeTables();
        g_PlayerHandler = nullptr;
        g_GameItemEnv.m_MusicLock = 0;
        shopFile.reset();
        HudFileTest::TearDown();
    }
    // One frame of the shop with the actions pressed in it.
    void Frame(std::initializer_list<int> actions = {})
    {
        controls.pressed = actions;
        if (g_pHudShop) g_pHudShop->Tick(false);
        controls.pressed.clear();
    }
    XHudShop* OpenKiosk()
    {
        EXPECT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, false, nullptr, nullptr));
        return g_pHudShop;
    }
    // Frames until the kiosk is open and rests at a row (at most 300).
    bool UntilOpen()
    {
        for (int i = 0; i < 300; ++i) {
            XHudShop* s = g_pHudShop;
            if (s && s->m_ShopState == 7 && s->m_MenuState == XHudInteractiveWnd::kMenuIdle && !s->m_InputLocked)
                return true;
            Frame();
        }
        return false;
    }
    std::string Tag(int32_t textId, const char* name)
    {
        XHudTextChannel* text = g_pHudShop->FindText(textId);
        if (!text) return "<no channel>";
        KWWideString tag;
        tag.AssignText(name);
        if (!g_pHudShop->ResolveTag(*text, tag)) return "<verbatim>";
        return ShopNarrow(tag);
    }
    void SetScrap(int32_t n) { player.m_Pickups.Set(XHudShop::kScrap, n); }
    // The kiosk's description text shows the text of the id.
    bool NoticeIs(int32_t textId)
    {
        XHudTextChannel expected;
        expected.SetText(textId, nullptr, true);
        return g_pHudShop->FindText(XHudShop::kDescriptionText)->m_Text == expected.m_Text;
    }

    // The application's texts (codes ascending).
    void UseTexts(const std::vector<std::pair<HashCode, std::u16string>>& rows)
    {
        std::vector<GeoFileBuilder::TextEntry> entries;
        for (const auto& [code, text] : rows) {
            GeoFileBuilder::TextEntry e;
            e.code = code;
            e.text = text;
            entries.push_back(std::move(e));
        }
        constexpr HashCode kTextFile = 0x01000025, kTexts = 0x14000002;
        GeoFileBuilder b(kTextFile);
        b.AddTextTable(0, 0x23000001, std::move(entries));
        b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
        textFiles = std::make_unique<GeoFileSet>();
        textFiles->Mount({{kTextFile, GeoFileSet::Bytes(b)}});
        texts = std::make_unique<XGeoFileHandle>();
        ASSERT_TRUE(texts->Open(kTextFile, kTexts, true));
        app->m_pTextHandle = texts.get();
    }

    std::unique_ptr<GeoFileSet> textFiles;
    std::unique_ptr<XGeoFileHandle> texts;
    std::unique_ptr<RegisteredGeoFile> shopFile;
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups{0, 16};
    GrowableArray<XUpgradeDefinition> upgrades{0, 16};
    enum { kLeft = 20, kRight = 21, kUp = 18, kDown = 19, kSelect = 37, kBack = 38 };
    // Rows of the data set's list: 0 a health pickup for 10, 1 the weapon parts for 0,
    // 2 the collectibles for 50.
    enum { kHealthRow = 0, kPartsRow = 1, kCollectiblesRow = 2 };
};

}  // namespace

TEST_F(ShopScreenTest, OpeningLoadsTheDataDropsEmptyRecordsAndSuspendsTheHud)
{
    app->m_Hud.Show(XHud::kHealthBar);
    SetScrap(20);
    XHudShop* shop = OpenKiosk();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(app->GetTopMode(), XHudShop::kShopMode);
    EXPECT_EQ(XHudShop::s_Lists.GetCount(), 1);          // the -1 record dropped
    EXPECT_EQ(XHudShop::s_Definitions.GetCount(), 3);
    ASSERT_EQ(shop->m_Rows.GetCount(), 3);
    EXPECT_EQ(shop->m_Items.GetCount(), 3);
    EXPECT_EQ(shop->m_FirstVisibleRow, 2);  // (8 - 3) / 2
    EXPECT_EQ(shop->m_ShopState, 5);
    EXPECT_EQ(shop->m_Timeline.m_Rate, 5.0f);
    EXPECT_TRUE(app->m_Hud.m_SuspendedMask & XHud::kHealthBar);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    // The shop's window is drawn at display layer 7.
    int32_t depth = -1;
    for (const XWindowOrderList::Entry& entry : app->m_WindowOrder.m_Entries)
        if (entry.m_pWindow == shop->GetWindow()) depth = entry.m_Depth;
    EXPECT_EQ(depth, 7);
    // A second open while one is open answers true and changes nothing.
    EXPECT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    EXPECT_EQ(g_pHudShop, shop);
    // Rows: affordability, tracking and what one more purchase allows.
    const XShopRow& health = shop->m_Rows[kHealthRow];
    EXPECT_TRUE(health.m_Affordable && health.m_Tracked && health.m_CanAdd && health.m_Buyable);
    EXPECT_EQ(health.m_Maximum, 3);
    const XShopRow& parts = shop->m_Rows[kPartsRow];
    EXPECT_EQ(parts.m_Maximum, 16);
    EXPECT_EQ(parts.m_Count, 0);
    EXPECT_FALSE(shop->m_Rows[kCollectiblesRow].m_Affordable);
    EXPECT_FALSE(shop->m_Rows[kCollectiblesRow].m_Buyable);
}

// A list offering fewer items than the script has row items keeps one item per row: the
// selection stops at the last row.
TEST_F(ShopScreenTest, RowItemsBeyondTheListsRowsGo)
{
    GameDataSet::ShopDataItem lists = GameDataSet::ShopListItem();
    // The shop's record follows the dropped one (17 words); its third entry becomes empty.
    const int32_t empty = -1;
    std::memcpy(lists.records.data() + 68 + 4 + 8 * kCollectiblesRow, &empty, 4);
    shopFile.reset();
    shopFile = MakeShopFile(lists, GameDataSet::ShopDefinitionItem());
    ASSERT_TRUE(shopFile->linked);
    XHudShop* shop = OpenKiosk();
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->m_Rows.GetCount(), 2);
    EXPECT_EQ(shop->m_Items.GetCount(), 2);
    ASSERT_TRUE(UntilOpen());
    for (int i = 0; i < 3; ++i) {
        Frame({kRight});
        ASSERT_TRUE(UntilOpen());
    }
    EXPECT_EQ(shop->m_SelectedRow, 1);
    EXPECT_EQ(shop->m_Selected, 1);
}

TEST_F(ShopScreenTest, ShopsThatDoNotOpen)
{
    struct Case {
        const char* name;
        bool file;
        int32_t listCount;  // the list item's count word (-2: as built)
        int32_t shopId;
    };
    const Case cases[] = {
        {"files not loaded", false, -2, GameDataSet::kShopId},
        {"no list of the id", true, -2, GameDataSet::kShopId + 1},
        {"count past the item", true, 3, GameDataSet::kShopId},
        {"negative count", true, -1, GameDataSet::kShopId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete g_pHudShop;
        GameDataSet::ShopDataItem lists = GameDataSet::ShopListItem();
        if (c.listCount != -2) lists.count = uint32_t(c.listCount);
        shopFile.reset();
        if (c.file) shopFile = MakeShopFile(lists, GameDataSet::ShopDefinitionItem());
        app->m_Modes.ClearGrowableArray(true);
        EXPECT_FALSE(XHudShop::OpenShop(c.shopId, false, nullptr, nullptr));
        EXPECT_NE(app->GetTopMode(), XHudShop::kShopMode);
        EXPECT_EQ(XHudShop::s_Lists.GetCount(), c.file && c.listCount == -2 ? 1 : 0);
        // A screen that was made goes at its first tick.
        Frame();
        EXPECT_EQ(g_pHudShop, nullptr);
        EXPECT_TRUE(XHudShop::IsActive());
        // The data tables load from a file that has them whole, whatever the shop id.
        EXPECT_EQ(XHudShop::LoadTables(), c.file && c.listCount == -2);
    }
}

TEST_F(ShopScreenTest, PriceTagAndPurchases)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    // Price 0 without the free text in the text table.
    shop->SelectRow(kPartsRow);
    EXPECT_EQ(Tag(XHudShop::kPriceText, "(CURRENTITEMCOST)"), "!!FREE!!");
    EXPECT_EQ(Tag(XHudShop::kCountText, "(CURRENTITEMCOUNT)"), "0");
    EXPECT_EQ(Tag(XHudShop::kCountText, "(CURRENTITEMMAX)"), "16");
    EXPECT_EQ(Tag(XHudShop::kScrapText, "(SCRAPCOUNT)"), "30");
    EXPECT_EQ(Tag(XHudShop::kPriceText, "(SCRAPCOUNT)"), "<verbatim>");
    shop->SelectRow(kHealthRow);
    EXPECT_EQ(Tag(XHudShop::kPriceText, "(CURRENTITEMCOST)"), "10");

    // The weapon-part row gives the first missing part.
    player.m_Upgrades.Add(XHudShop::kFirstWeaponPart, 1);
    shop->BuildRows();
    EXPECT_TRUE(shop->Buy(kPartsRow));
    EXPECT_GT(player.m_Upgrades.GetCount(XHudShop::kFirstWeaponPart + 1), 0);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 30);  // free
    // The rows were rebuilt and the row stays selected, with the bought notice.
    EXPECT_EQ(shop->m_SelectedRow, kPartsRow);
    EXPECT_EQ(shop->m_Rows[kPartsRow].m_Count, 2);
    EXPECT_TRUE(NoticeIs(XHudShop::kBoughtNotice));
    EXPECT_EQ(shop->m_NoticeCountdown, XHudShop::kNoticeFrames);
    // All sixteen held while the rows still show two: nothing is missing, so the row is
    // done without a transaction (no item of the row's own id, the rows not rebuilt).
    for (uint32_t i = 0; i < 16; ++i) player.m_Upgrades.Add(XHudShop::kFirstWeaponPart + i, 1);
    EXPECT_TRUE(shop->Buy(kPartsRow));
    EXPECT_EQ(player.m_Upgrades.GetCount(HashCode(uint32_t(XHudShop::kWeaponPartRow))), 0);
    EXPECT_EQ(shop->m_Rows[kPartsRow].m_Count, 2);
    // Rebuilt with all sixteen, the row is refused as full.
    shop->BuildRows();
    EXPECT_FALSE(shop->m_Rows[kPartsRow].m_CanAdd);
    EXPECT_FALSE(shop->Buy(kPartsRow));
    EXPECT_TRUE(NoticeIs(XHudShop::kFullNotice));
    // A row the scrap does not reach is refused as unaffordable.
    EXPECT_FALSE(shop->Buy(kCollectiblesRow));
    EXPECT_TRUE(NoticeIs(XHudShop::kPoorNotice));
    // A paid row costs its price.
    EXPECT_TRUE(shop->Buy(kHealthRow));
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000002), 1);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
    // Out-of-range rows are refused.
    EXPECT_FALSE(shop->Buy(-1));
    EXPECT_FALSE(shop->Buy(3));
    // So is a row whose definition has gone (the tables are freed as the shop closes):
    // nothing is bought.
    XHudShop::FreeTables();
    EXPECT_FALSE(shop->Buy(kHealthRow));
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000002), 1);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
}

// Each tag resolves in its own text alone, and the row tags only while a row is selected
// (none before the opening kiosk reaches its first row); anything else stays as written.
TEST_F(ShopScreenTest, TagsResolveInTheirOwnTextsWithARowSelected)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    ASSERT_NE(shop, nullptr);
    constexpr const char* kVerbatim = "<verbatim>";
    const struct Case {
        int32_t text;
        const char* tag;
        const char* unselected;  // before a row is selected
        const char* selected;    // with the health row (price 10, count 0 of 3) selected
    } cases[] = {
        {XHudShop::kScrapText, "(SCRAPCOUNT)", "30", "30"},
        {XHudShop::kPriceText, "(CURRENTITEMCOST)", kVerbatim, "10"},
        {XHudShop::kCountText, "(CURRENTITEMCOUNT)", kVerbatim, "0"},
        {XHudShop::kCountText, "(CURRENTITEMMAX)", kVerbatim, "3"},
        {XHudShop::kPriceText, "(SCRAPCOUNT)", kVerbatim, kVerbatim},
        {XHudShop::kCountText, "(SCRAPCOUNT)", kVerbatim, kVerbatim},
        {XHudShop::kScrapText, "(CURRENTITEMCOST)", kVerbatim, kVerbatim},
        {XHudShop::kCountText, "(CURRENTITEMCOST)", kVerbatim, kVerbatim},
        {XHudShop::kScrapText, "(CURRENTITEMCOUNT)", kVerbatim, kVerbatim},
        {XHudShop::kPriceText, "(CURRENTITEMMAX)", kVerbatim, kVerbatim},
    };
    ASSERT_EQ(shop->m_SelectedRow, -1);
    for (const Case& c : cases) EXPECT_EQ(Tag(c.text, c.tag), c.unselected) << std::hex << c.text << " " << c.tag;
    ASSERT_TRUE(UntilOpen());
    ASSERT_EQ(shop->m_SelectedRow, kHealthRow);
    for (const Case& c : cases) EXPECT_EQ(Tag(c.text, c.tag), c.selected) << std::hex << c.text << " " << c.tag;
}

// What the player hears: a purchase rings 0x1af002c7, a refused one (a row the scrap
// does not reach, a full row) buzzes 0x1af002c5, and moving the selection off a row
// ticks 0x1af002c6.
TEST_F(ShopScreenTest, PurchasesRefusalsAndMovesAnswerWithTheirSounds)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    KWSoundClient* savedSound = g_SoundClient;
    RecordingSoundClient sound;
    SetSoundClient(&sound);
    const auto played = [&](HashCode id) {
        int n = 0;
        for (KWListNode* v = sound.m_Voices.m_pFirst; v; v = v->m_pNext)
            n += KWSoundVoice::FromClientNode(v)->m_SoundId == id ? 1 : 0;
        return n;
    };
    const struct Step {
        const char* name;
        int row;  // -1: move the selection right instead
        bool bought;
        HashCode sound;
    } steps[] = {
        {"paid row", kHealthRow, true, XHudShop::kBoughtSound},
        {"row the scrap does not reach", kCollectiblesRow, false, XHudShop::kRefusedSound},
        {"move", -1, false, XHudShop::kMoveSound},
        {"free row", kPartsRow, true, XHudShop::kBoughtSound},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const int before[3] = {played(XHudShop::kBoughtSound), played(XHudShop::kRefusedSound),
                               played(XHudShop::kMoveSound)};
        if (s.row >= 0) {
            EXPECT_EQ(shop->Buy(s.row), s.bought);
        } else {
            Frame({kRight});
            ASSERT_TRUE(UntilOpen());
        }
        const int after[3] = {played(XHudShop::kBoughtSound), played(XHudShop::kRefusedSound),
                              played(XHudShop::kMoveSound)};
        const HashCode ids[3] = {XHudShop::kBoughtSound, XHudShop::kRefusedSound, XHudShop::kMoveSound};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i] - before[i], ids[i] == s.sound ? 1 : 0) << std::hex << ids[i];
    }
    // Every part held: the rebuilt row is full and buzzes.
    for (uint32_t i = 0; i < 16; ++i) player.m_Upgrades.Add(XHudShop::kFirstWeaponPart + i, 1);
    shop->BuildRows();
    const int refused = played(XHudShop::kRefusedSound), bought = played(XHudShop::kBoughtSound);
    EXPECT_FALSE(shop->Buy(kPartsRow));
    EXPECT_EQ(played(XHudShop::kRefusedSound), refused + 1);
    EXPECT_EQ(played(XHudShop::kBoughtSound), bought);
    SetSoundClient(savedSound);
}

// Row slot i is the item of key id 0x46000015 + i (slots 0 to 3) or 0x4600002c + i - 4
// (slots 4 to 7); every other id names no row.
TEST(ShopRowSlots, OfItemKeyIds)
{
    const int32_t slots[][2] = {{0x46000014, -1}, {0x46000015, 0}, {0x46000018, 3}, {0x46000019, -1},
                                {0x4600002b, -1}, {0x4600002c, 4}, {0x4600002f, 7}, {0x46000030, -1}};
    for (const auto& s : slots) EXPECT_EQ(XHudShop::RowOfKeyId(s[0]), s[1]) << std::hex << s[0];
}

// Rows are the list's entries in order, less empty ones, items without a definition and
// the two never offered (0x48000007, 0x4700001f); a purchase adds the definition's amount.
TEST_F(ShopScreenTest, RowsLeaveOutItemsNeverOfferedAndPurchasesGiveTheAmount)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    XShopList& list = XHudShop::s_Lists[0];
    ASSERT_EQ(shop->m_pShopList, &list);
    const int32_t extra[5][2] = {{0x48000007, 1}, {0x4700001f, 1}, {0x47000099, 1}, {-1, 1}, {0x47000020, 2}};
    for (int i = 0; i < 5; ++i) list.m_Entries[3 + i] = {extra[i][0], extra[i][1]};
    for (int32_t item : {0x48000007, 0x4700001f, 0x47000020, -1}) {
        XShopItemDef definition = *XHudShop::FindDefinition(list.m_Entries[kHealthRow].m_Item);
        definition.m_Item = item;
        XHudShop::s_Definitions.Add(definition);
    }
    shop->BuildRows();
    std::vector<int32_t> items;
    for (const XShopRow& row : shop->m_Rows) items.push_back(row.m_Item);
    EXPECT_EQ(items, (std::vector<int32_t>{list.m_Entries[0].m_Item, list.m_Entries[1].m_Item,
                                            list.m_Entries[2].m_Item, 0x47000020}));
    EXPECT_EQ(shop->m_Rows[3].m_Price, 2);
    // Two of the health pickup a purchase (of three at most): 2, then clamped to 3 at the
    // full price each time.
    const int32_t health = list.m_Entries[kHealthRow].m_Item;
    for (XShopItemDef& definition : XHudShop::s_Definitions)
        if (definition.m_Item == health) definition.m_Amount = 2;
    EXPECT_TRUE(shop->Buy(kHealthRow));
    EXPECT_EQ(player.m_Pickups.GetCount(HashCode(uint32_t(health))), 2);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
    EXPECT_TRUE(shop->m_Rows[kHealthRow].m_CanAdd);
    EXPECT_TRUE(shop->Buy(kHealthRow));
    EXPECT_EQ(player.m_Pickups.GetCount(HashCode(uint32_t(health))), 3);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 10);
    EXPECT_FALSE(shop->m_Rows[kHealthRow].m_CanAdd);
    EXPECT_FALSE(shop->m_Rows[kHealthRow].m_Buyable);
}

// Selecting outside the rows (an item naming no row, a row past the last) changes
// nothing, even where a row of an earlier, longer build lay; without a player the shop
// offers no rows.
TEST_F(ShopScreenTest, SelectingOutsideTheRowsChangesNothing)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    XShopList& list = XHudShop::s_Lists[0];
    list.m_Entries[3] = {list.m_Entries[kHealthRow].m_Item, 1};
    shop->BuildRows();
    ASSERT_EQ(shop->m_Rows.GetCount(), 4);
    list.m_Entries[3] = {-1, 0};
    shop->BuildRows();
    ASSERT_EQ(shop->m_Rows.GetCount(), 3);
    shop->SelectRow(kPartsRow);
    for (int32_t index : {-1, 3}) {
        shop->SelectRow(index);
        EXPECT_EQ(shop->m_SelectedRow, kPartsRow) << index;
    }
    g_PlayerHandler = nullptr;
    shop->BuildRows();
    EXPECT_EQ(shop->m_Rows.GetCount(), 0);
}

// The kiosk centres its rows in the eight row slots: with three rows the first shows in
// slot 2, so the row under the cursor lights highlight slot row + 2, and only the slots
// 2 to 4 show.
TEST_F(ShopScreenTest, TheHighlightFollowsTheScrolledRow)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    ASSERT_EQ(shop->m_FirstVisibleRow, 2);
    for (int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        shop->SelectRow(row);
        std::string lit, shown;
        for (int32_t slot = 0; slot < XHudShop::kRowSlots; ++slot) {
            XHudModelBinding* b = shop->FindModelBinding(XHudShop::kFirstHighlight + slot);
            ASSERT_NE(b, nullptr);
            lit += b->requestedModel == XHudShop::kHighlightOn ? '1' : b->requestedModel == XHudShop::kHighlightOff ? '0' : '?';
            shown += shop->OnModelEnter(*b) ? '1' : '0';
        }
        std::string expected(8, '0');
        expected[size_t(row + 2)] = '1';
        EXPECT_EQ(lit, expected);
        EXPECT_EQ(shown, "00111000");
    }
}

// With all eight rows offered, each row slot's icon binding shows its own row's icon
// (slots 0-3: 0x1500000a + i, slot 4: 0x1500003c, slots 5-7: 0x15000067 + i - 5); the
// bindings and models the shop does not own stay shown, neighbours of its ids included.
TEST_F(ShopScreenTest, RowIconsShowTheirRowsIconAndOtherBindingsStayShown)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    XShopList& list = XHudShop::s_Lists[0];
    const XShopItemDef base = *XHudShop::FindDefinition(list.m_Entries[kHealthRow].m_Item);
    const uint32_t icons[8] = {0x11110000, 0x11110001, 0x11110002, 0x11110003,
                               0x11110004, 0x11110005, 0x11110006, 0x11110007};
    for (int i = 0; i < 8; ++i) {
        XShopItemDef definition = base;
        definition.m_Item = 0x47000060 + i;
        definition.m_Icon = icons[i];
        XHudShop::s_Definitions.Add(definition);
        list.m_Entries[i] = {definition.m_Item, 5};
    }
    shop->BuildRows();
    ASSERT_EQ(shop->m_Rows.GetCount(), 8);
    const int32_t iconIds[8] = {0x1500000a, 0x1500000b, 0x1500000c, 0x1500000d,
                                0x1500003c, 0x15000067, 0x15000068, 0x15000069};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        XHudObjectBinding binding;
        binding.id = iconIds[i];
        binding.end = 10000;
        shop->m_ObjectBindings.Add(binding);
        EXPECT_TRUE(shop->OnObjectEnter(shop->m_ObjectBindings[shop->m_ObjectBindings.GetCount() - 1]));
        XHudObjectBinding* entered = shop->FindObjectBinding(iconIds[i]);
        ASSERT_NE(entered, nullptr);
        EXPECT_EQ(entered->requestedModel, int32_t(icons[i]));
    }
    for (int32_t id : {0x15000009, 0x1500000e, 0x1500003b, 0x15000066, 0x1500006a, 0x15000001}) {
        XHudObjectBinding other;
        other.id = id;
        EXPECT_TRUE(shop->OnObjectEnter(other)) << std::hex << id;
    }
    for (int32_t id : {0x1500006d, 0x150000a9, 0x15000001}) {
        XHudModelBinding other;
        other.id = id;
        EXPECT_TRUE(shop->OnModelEnter(other)) << std::hex << id;
    }
}

// The 3D display child, once attached, jumps to its first key and plays on from there to
// its end (here a child that waits before a first key at frame 10, as a child whose
// sub-item was just bound does); the scroll arrows jump to their second key (frame 20)
// and play on likewise.
TEST_F(ShopScreenTest, TheDisplayChildJumpsToItsFirstKeyAndPlaysOn)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_NE(shop, nullptr);
    const struct {
        int32_t child, key;
    } cases[] = {{XHudShop::kDisplayChild, 0}, {XHudShop::kUpArrow, 1}, {XHudShop::kDownArrow, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.child);
        XHudScriptWnd display;
        ASSERT_TRUE(display.LoadScript(GameDataSet::kKioskScript, GameDataSet::kShopFile, -1, -1.0f));
        ASSERT_EQ(display.GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
        ASSERT_EQ(display.GetTime(), 0.0f);
        XHudChildLink link;
        link.id = c.child;
        link.element = &display;
        shop->OnChildAttached(link);
        if (c.child == XHudShop::kDisplayChild) {
            // The kiosk shows the selected item's display.
            EXPECT_TRUE(shop->OnChildEnter(link));
        }
        EXPECT_EQ(display.GetCurrentKey(), c.key);
        EXPECT_EQ(display.GetTime(), float(GameDataSet::kKeyFrames * (c.key + 1)));
        EXPECT_EQ(display.m_Timeline.m_TargetKey, XHudScriptWnd::kTimelineEnd);
        EXPECT_EQ(display.m_Timeline.m_PlayMode, XHudScriptTimeline::kForward);
    }
}

// The kiosk's scroll arrows: the up arrow enters unless the first row is selected, the
// down arrow unless the last one is.
TEST_F(ShopScreenTest, ScrollArrowsShowWhereTheSelectionCanMove)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    ASSERT_EQ(shop->m_Rows.GetCount(), 3);
    const char* const expected[3] = {"01", "11", "10"};  // up, down
    for (int32_t row = 0; row < 3; ++row) {
        shop->SelectRow(row);
        std::string shown;
        for (int32_t id : {XHudShop::kUpArrow, XHudShop::kDownArrow}) {
            XHudChildLink link;
            link.id = id;
            shown += shop->OnChildEnter(link) ? '1' : '0';
        }
        EXPECT_EQ(shown, expected[row]) << row;
    }
    // The keeper shop shows both arrows whatever the row.
    delete g_pHudShop;
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    for (int32_t row = 0; row < 3; ++row) {
        g_pHudShop->SelectRow(row);
        std::string shown;
        for (int32_t id : {XHudShop::kUpArrow, XHudShop::kDownArrow}) {
            XHudChildLink link;
            link.id = id;
            shown += g_pHudShop->OnChildEnter(link) ? '1' : '0';
        }
        EXPECT_EQ(shown, "11") << "keeper " << row;
    }
}

// The display child shows the selected row's display model: each row's selection asks
// the child's display binding for that row's definition model.
TEST_F(ShopScreenTest, TheDisplayChildShowsTheSelectedRowsModel)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    // The data set's kiosk has no display binding: the test gives it one and its child.
    XHudObjectBinding binding;
    binding.id = XHudShop::kDisplayChild;
    binding.end = 10000;
    shop->m_ObjectBindings.Add(binding);
    XHudChildLink* link = shop->AttachChild(XHudShop::kDisplayChild);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->element, nullptr);
    XHudObjectBinding shown;
    shown.id = XHudShop::kDisplayChild;
    link->element->m_ObjectBindings.Add(shown);
    for (int32_t row : {kPartsRow, kHealthRow, kCollectiblesRow}) {
        SCOPED_TRACE(row);
        shop->SelectRow(row);
        const XShopItemDef* definition = XHudShop::FindDefinition(shop->m_Rows[row].m_Item);
        ASSERT_NE(definition, nullptr);
        XHudObjectBinding* b = link->element->FindObjectBinding(XHudShop::kDisplayChild);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->requestedModel, int32_t(definition->m_Model));
    }
    // The shop's own display binding stays hidden: the model shows through the child.
    XHudObjectBinding own;
    own.id = XHudShop::kDisplayChild;
    EXPECT_FALSE(shop->OnObjectEnter(own));
}

// While the kiosk opens (states 5 and 6) Select buys nothing and Back does not close it;
// once open, Select buys the selected row. (The frame whose cover fades out opens the
// shop and takes that frame's input: the presses stop a few frames before.)
TEST_F(ShopScreenTest, NothingIsBoughtOrLeftWhileTheKioskOpens)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    int pressed = 0;
    for (int i = 0; i < 200 && shop->m_ShopState != 7; ++i) {
        const bool opening = shop->m_ShopState == 5 || (shop->m_ShopState == 6 && shop->m_Fade > 0.1f);
        if (opening) ++pressed;
        Frame(opening ? std::initializer_list<int>{i % 2 ? kBack : kSelect} : std::initializer_list<int>{});
        ASSERT_EQ(g_pHudShop, shop);
        EXPECT_FALSE(shop->IsClosing()) << i;
    }
    EXPECT_GT(pressed, 20);
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000002), 0);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 30);
    ASSERT_TRUE(UntilOpen());
    ASSERT_EQ(shop->m_SelectedRow, kHealthRow);
    Frame({kSelect});
    EXPECT_EQ(player.m_Pickups.GetCount(0x47000002), 1);
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
}

// The open kiosk takes input only while its mode (11) is on top: under the pause mode
// Select buys nothing and the selection does not move.
TEST_F(ShopScreenTest, InputOnlyWithTheShopModeOnTop)
{
    SetScrap(30);
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    app->PushMode(XGameApp::kModePause);
    for (int action : {kSelect, kRight, kBack}) {
        Frame({action});
        for (int i = 0; i < 20; ++i) Frame();
    }
    EXPECT_EQ(shop->m_SelectedRow, kHealthRow);
    EXPECT_FALSE(shop->IsClosing());
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 30);
    app->PopMode(XGameApp::kModePause, true);
    Frame({kSelect});
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
}

TEST_F(ShopScreenTest, NavigationAndTheNoticeFade)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    ASSERT_EQ(shop->m_SelectedRow, 0);
    for (int action : {kUp, kDown}) {
        Frame({action});
        ASSERT_TRUE(UntilOpen());
        EXPECT_EQ(shop->m_SelectedRow, 0) << action;
    }
    Frame({kRight});
    ASSERT_TRUE(UntilOpen());
    EXPECT_EQ(shop->m_SelectedRow, 1);
    Frame({kLeft});
    ASSERT_TRUE(UntilOpen());
    EXPECT_EQ(shop->m_SelectedRow, 0);
    // The notice's alpha over its 180 frames.
    const struct {
        int32_t left;
        float alpha;
    } curve[] = {{179, 0.1f}, {175, 0.5f}, {170, 1.0f}, {169, 1.0f}, {41, 1.0f}, {40, 1.0f}, {20, 0.5f}, {1, 0.025f}};
    for (const auto& p : curve) EXPECT_NEAR(XHudShop::NoticeAlpha(p.left), p.alpha, 1e-5f) << p.left;
    // A notice stays its 180 frames, then the selected row's description shows again and
    // no notice is counting.
    UseTexts({{HashCode(XHudShop::kPoorNotice), u"NOT ENOUGH SCRAP"},
              {HashCode(GameDataSet::kShopTextBase + 1), u"MENDS YOU"}});
    const XHudTextChannel* description = shop->FindText(XHudShop::kDescriptionText);
    ASSERT_NE(description, nullptr);
    shop->ShowNotice(XHudShop::kPoorNotice);
    for (int i = 0; i < 179; ++i) Frame();
    EXPECT_EQ(ShopNarrow(description->m_Text), "NOT ENOUGH SCRAP");
    Frame();
    EXPECT_EQ(ShopNarrow(description->m_Text), "MENDS YOU");
    EXPECT_EQ(shop->m_NoticeCountdown, -1);
}

TEST_F(ShopScreenTest, KioskCoverStatesMusicAndBackToTheGame)
{
    app->m_Hud.Show(XHud::kHealthBar);
    g_GameItemEnv.m_MusicLock = 0;
    XGameView view;
    // Opened through the HUD, as the shop trigger does.
    EXPECT_TRUE(app->m_Hud.OpenShop(HashCode(uint32_t(GameDataSet::kShopId)), false, nullptr, nullptr));
    EXPECT_TRUE(app->m_Hud.IsShopOpen());
    XHudShop* shop = g_pHudShop;
    ASSERT_NE(shop, nullptr);
    KWWnd* window = shop->GetEffectWindow();
    ASSERT_NE(window, nullptr);
    std::vector<int32_t> states;
    bool effectWhileFading = true, skipOnlyIn7 = true;
    for (int i = 0; i < 200 && shop->m_ShopState != 7; ++i) {
        Frame();
        if (states.empty() || states.back() != shop->m_ShopState) states.push_back(shop->m_ShopState);
        if (shop->m_Fade > 0.0f)
            effectWhileFading = effectWhileFading && window->m_Effects == 0x2 &&
                                std::fabs(window->m_EffectParams.strength2 - shop->m_Fade) < 1e-6f;
        skipOnlyIn7 = skipOnlyIn7 && (view.m_SkipScene == 1) == (shop->m_ShopState == 7);
    }
    EXPECT_EQ(states, (std::vector<int32_t>{5, 6, 7}));
    EXPECT_TRUE(effectWhileFading);
    EXPECT_TRUE(skipOnlyIn7);
    EXPECT_TRUE(window->m_Flags & XHudShop::kCoveredFlag);
    EXPECT_FALSE(XHudShop::IsActive());
    uint8_t paused = 0;
    EXPECT_FALSE(app->CanWorldRun(paused));  // the kiosk holds the game
    ASSERT_TRUE(UntilOpen());
    KWSoundClient* savedSound = g_SoundClient;
    RecordingSoundClient sound;
    SetSoundClient(&sound);
    // Back closes: the cover fades in and out again, then the game comes back.
    Frame({kBack});
    EXPECT_TRUE(shop->IsClosing());
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);  // restored at the close
    states.clear();
    // While the cover fades in (state 8) the game stays held: its mode on top, the HUD
    // suspended.
    bool heldWhileCovering = true;
    for (int i = 0; i < 200 && g_pHudShop; ++i) {
        const int32_t state = g_pHudShop->m_ShopState;
        if (states.empty() || states.back() != state) states.push_back(state);
        if (state == 8)
            heldWhileCovering = heldWhileCovering && app->GetTopMode() == XHudShop::kShopMode &&
                                (app->m_Hud.m_SuspendedMask & XHud::kHealthBar);
        Frame();
    }
    EXPECT_EQ(g_pHudShop, nullptr);
    EXPECT_EQ(states, (std::vector<int32_t>{7, 8, 9, 10}));
    EXPECT_TRUE(heldWhileCovering);
    EXPECT_FALSE(window->m_Flags & XHudShop::kCoveredFlag);
    EXPECT_EQ(view.m_SkipScene, 0);
    EXPECT_NE(app->GetTopMode(), XHudShop::kShopMode);
    EXPECT_FALSE(app->m_Hud.m_SuspendedMask & XHud::kHealthBar);
    EXPECT_TRUE(XHudShop::IsActive());
    // The sound effects fade back up when the cover has faded in (over 4) and again as
    // the kiosk leaves (over 1).
    std::vector<uint32_t> fadesUp;
    for (const auto& [command, word] : sound.Take())
        if (command == CMD_SFX_FADESFX_UP) fadesUp.push_back(word);
    EXPECT_EQ(fadesUp, (std::vector<uint32_t>{4, 1}));
    SetSoundClient(savedSound);
}

TEST_F(ShopScreenTest, AmbientFlickerWithASeededRandom)
{
    XHudShop* shop = OpenKiosk();
    ASSERT_TRUE(UntilOpen());
    KWWnd* window = shop->GetEffectWindow();
    g_Random.Seed(1);
    int flickerFrames = 0;
    for (int i = 0; i < 2000; ++i) {
        Frame();
        if (window->m_Effects & 0x2) {
            ++flickerFrames;
            EXPECT_FLOAT_EQ(window->m_EffectParams.strength2, 0.2f);
            EXPECT_EQ(window->m_EffectParams.reserved3, 0);
        }
        EXPECT_LE(shop->m_AmbientLength, 39);
    }
    EXPECT_GT(flickerFrames, 0);
    // A flicker runs for 20 + random modulo 20 frames: the first draw of the decision
    // (1 in 6) starts it, the second gives its length. Seeds giving the shortest and the
    // longest run.
    const auto draws = [](uint32_t seed) {
        KWRandom random(seed);
        const uint32_t decide = random.Next();
        return std::pair<bool, uint32_t>(decide % 6 == 0, random.Next() % 20);
    };
    for (uint32_t wanted : {0u, 19u}) {
        uint32_t seed = 1;
        while (!(draws(seed).first && draws(seed).second == wanted)) ++seed;
        SCOPED_TRACE(seed);
        for (int i = 0; i < 50 && (window->m_Effects & 0x2); ++i) Frame();
        shop->m_AmbientTimer = 1;
        g_Random.Seed(seed);
        int run = 0;
        for (int i = 0; i < 100; ++i) {
            Frame();
            if (!(window->m_Effects & 0x2)) break;
            ++run;
        }
        EXPECT_EQ(run, int(20 + wanted));
    }
}

TEST_F(ShopScreenTest, KeeperShopWithoutACameraOpensAndPlaysBackToClose)
{
    XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr);
    XHudShop* shop = g_pHudShop;
    ASSERT_NE(shop, nullptr);
    EXPECT_TRUE(shop->IsKeeperShop());
    EXPECT_EQ(shop->m_ShopState, 0);
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);  // the keeper shop keeps the music
    Frame();
    EXPECT_EQ(shop->m_ShopState, 2);
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_FLOAT_EQ(shop->m_Fade, 1.0f);
    uint8_t paused = 0;
    EXPECT_TRUE(app->CanWorldRun(paused));  // the keeper shop lets the world run
    // The open keeper shop fades out by 0.1 a frame while the pause or the controller
    // screen is open, and back in after.
    XHudScriptWnd screen;
    for (XHudScriptWnd** open : {&app->m_pPauseWnd, &app->m_pPadWnd}) {
        shop->m_Alpha = 1.0f;
        *open = &screen;
        Frame();
        EXPECT_NEAR(shop->m_Alpha, 0.9f, 1e-5f);
        for (int i = 0; i < 12; ++i) Frame();
        EXPECT_FLOAT_EQ(shop->m_Alpha, 0.0f);
        *open = nullptr;
        Frame();
        EXPECT_NEAR(shop->m_Alpha, 0.1f, 1e-5f);
    }
    // While the selection moves the name text fades out by a quarter a frame.
    XHudTextChannel* name = shop->FindText(XHudShop::kNameText);
    ASSERT_NE(name, nullptr);
    name->SetAlpha(1.0f);
    shop->m_FlashTexts = 1;
    for (float alpha : {0.75f, 0.5f, 0.25f}) {
        Frame();
        EXPECT_NEAR(float(name->m_Colour >> 24) / 128.0f, alpha, 1e-5f);
    }
    XHudShop::CloseShop();
    int frames = 0;
    while (g_pHudShop && frames < 300) Frame(), ++frames;
    EXPECT_EQ(g_pHudShop, nullptr);
    EXPECT_NE(app->GetTopMode(), XHudShop::kShopMode);
}

namespace {

// An event record of a script channel whose name hash is the code (bytes 12-15).
struct ShopSceneEvent {
    alignas(4) uint8_t bytes[16] = {};
    explicit ShopSceneEvent(uint32_t nameHash)
    {
        bytes[0] = sizeof bytes;
        std::memcpy(bytes + 12, &nameHash, 4);
    }
    const KWScriptEvent* Get() const { return reinterpret_cast<const KWScriptEvent*>(bytes); }
};

// A handler that takes every script entry of its item (as a character takes its sound
// entries).
class EntryTakingHandler : public XItemHandler {
public:
    int OnScriptEntryStart(XItem*, void*, const void*, const void*) override { return 0; }
};

// The keeper shop with its scene: a trigger of the scene entity whose item plays a
// keyframe script, placed in the trigger manager behind another trigger.
class ShopKeeperSceneTest : public ShopScreenTest {
protected:
    void SetUp() override
    {
        ShopScreenTest::SetUp();
        other = static_cast<KWTrigger*>(KWTrigger::Create());
        scene = static_cast<KWTrigger*>(KWTrigger::Create());
        scene->m_Entity = int32_t(uint32_t(XHudShop::kSceneEntity));
        sceneItem = static_cast<XItem*>(XItem::Create());
        script = new KWItemAnimator_Script;
        sceneItem->AddAnimator(script);
        XItemHandler::InstallScriptCallbacks(script);
        scene->m_pItem = sceneItem;
        g_TriggerManager.m_Triggers.Add(other);
        g_TriggerManager.m_Triggers.Add(scene);
        g_TriggerManager.m_MapTriggerCount = g_TriggerManager.m_Triggers.GetCount();
    }
    void TearDown() override
    {
        delete g_pHudShop;
        g_TriggerManager.m_Triggers.SetCount(0);
        g_TriggerManager.m_MapTriggerCount = 0;
        scene->m_pItem = nullptr;
        delete sceneItem;
        delete scene;
        delete other;
        ShopScreenTest::TearDown();
    }
    // The answer of the item's script entry start for an event of the name.
    int StartOf(uint32_t nameHash)
    {
        const ShopSceneEvent event(nameHash);
        return script->m_pCallbacks->m_ChannelStart(script, nullptr, nullptr, event.Get());
    }
    void CloseAndWait()
    {
        XHudShop::CloseShop();
        for (int i = 0; i < 300 && g_pHudShop; ++i) Frame();
        ASSERT_EQ(g_pHudShop, nullptr);
    }

    KWTrigger* other = nullptr;
    KWTrigger* scene = nullptr;
    XItem* sceneItem = nullptr;
    KWItemAnimator_Script* script = nullptr;
};

}  // namespace

TEST_F(ShopKeeperSceneTest, TheSceneShowsTheSelectedPictureAndDropsTheHiddenEntryWhileARowIsSelected)
{
    const KWScriptCallbacks* usual = &XItemHandler::DefaultScriptCallbacks();
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    XHudShop* shop = g_pHudShop;
    ASSERT_NE(shop->m_pPictureSwap, nullptr);
    // The scene item draws with the shop's swap list; its index is remembered.
    EXPECT_TRUE(sceneItem->m_RenderState.flags & XHudShop::kSwapFlag);
    EXPECT_EQ(sceneItem->m_RenderState.value, Platform::ToAddr32(shop->m_pPictureSwap));
    ASSERT_EQ(shop->m_TriggerViews.GetCount(), 1);
    EXPECT_EQ(shop->m_TriggerViews[0], 1);
    EXPECT_EQ(script->m_pCallbacks, XHudShop::SceneCallbacks());
    EXPECT_EQ(script->m_pCallbacks->m_ChannelEnd, usual->m_ChannelEnd);
    EXPECT_EQ(script->m_pCallbacks->m_CameraStart, usual->m_CameraStart);
    EXPECT_EQ(script->m_pCallbacks->m_SoundChoice, nullptr);

    // No row selected: the hidden sub-item starts as usual (a loose script: not handled).
    shop->m_SelectedRow = -1;
    EXPECT_EQ(StartOf(XHudShop::kSelectionHidden), 0);
    // A selected row: its picture replaces the shop's picture, and the hidden entry is
    // handled (dropped) while other entries still start as usual.
    shop->SelectRow(kCollectiblesRow);
    const XShopItemDef* definition = XHudShop::FindDefinition(shop->m_Rows[kCollectiblesRow].m_Item);
    ASSERT_NE(definition, nullptr);
    ASSERT_EQ(shop->m_pPictureSwap->m_Entries.GetCount(), 1);
    EXPECT_EQ(shop->m_pPictureSwap->m_Entries[0].m_TextureId, XHudShop::kPictureTexture);
    EXPECT_EQ(StartOf(XHudShop::kSelectionHidden), 1);
    EXPECT_EQ(StartOf(XHudShop::kSelectionHidden + 1), 0);
    // Those other entries still reach the scene item's own handler.
    EntryTakingHandler taking;
    sceneItem->SetHandler(&taking);
    EXPECT_EQ(StartOf(XHudShop::kSelectionHidden + 1), 1);
    sceneItem->SetHandler(nullptr);

    // Closing gives the scene back: no swap, the default callbacks.
    CloseAndWait();
    EXPECT_FALSE(sceneItem->m_RenderState.flags & XHudShop::kSwapFlag);
    EXPECT_EQ(sceneItem->m_RenderState.value, 0u);
    EXPECT_EQ(script->m_pCallbacks, usual);
}

TEST_F(ShopKeeperSceneTest, AnItemOwningASwapListKeepsItAndAKioskLeavesTheSceneAlone)
{
    KWTextureSwapList* own = sceneItem->GetTextureSwapList();
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    EXPECT_EQ(sceneItem->m_RenderState.value, Platform::ToAddr32(own));
    CloseAndWait();
    EXPECT_EQ(sceneItem->m_RenderState.value, Platform::ToAddr32(own));
    EXPECT_TRUE(sceneItem->m_RenderState.flags & XHudShop::kSwapFlag);

    XHudShop* kiosk = OpenKiosk();
    ASSERT_NE(kiosk, nullptr);
    EXPECT_EQ(kiosk->m_TriggerViews.GetCount(), 0);
    EXPECT_EQ(script->m_pCallbacks, &XItemHandler::DefaultScriptCallbacks());
}

// A scene item without a keyframe script still shows the picture swap, and the shop
// opens and closes around it.
TEST_F(ShopKeeperSceneTest, ASceneItemWithoutAScriptOpensAndCloses)
{
    auto* plain = static_cast<XItem*>(XItem::Create());
    scene->m_pItem = plain;
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    EXPECT_EQ(g_pHudShop->m_TriggerViews.GetCount(), 1);
    EXPECT_TRUE(plain->m_RenderState.flags & XHudShop::kSwapFlag);
    CloseAndWait();
    EXPECT_FALSE(plain->m_RenderState.flags & XHudShop::kSwapFlag);
    scene->m_pItem = sceneItem;
    delete plain;
}

// A scene trigger whose item does not exist (not spawned) is left out: the shop opens
// without a trigger view and closes.
TEST_F(ShopKeeperSceneTest, ASceneTriggerWithoutAnItemIsLeftOut)
{
    scene->m_pItem = nullptr;
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    EXPECT_EQ(g_pHudShop->m_TriggerViews.GetCount(), 0);
    CloseAndWait();
    scene->m_pItem = sceneItem;
}

TEST_F(ShopKeeperSceneTest, TheKeeperNameRunsAsAMarquee)
{
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    for (int i = 0; i < 5; ++i) Frame();
    XHudTextChannel* name = g_pHudShop->FindText(XHudShop::kNameText);
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->m_Flags & XHudTextChannel::kScrolling);
    EXPECT_EQ(name->m_ScrollSpeed[0], -30.0f);
    EXPECT_LT(name->m_ScrollOffset[0], 0.0f);  // it has moved left
    // A selected row's name and description (the application's texts) run together,
    // trailed by sixteen spaces.
    constexpr int32_t base = GameDataSet::kShopTextBase;
    UseTexts({{HashCode(base + 2), u"PART"},
              {HashCode(base + 3), u"FITS THE GUN"},
              {HashCode(base + 4), u"TROPHY"},
              {HashCode(base + 5), u"SHINY"}});
    for (const auto& [row, expected] : {std::pair<int, std::string>{kPartsRow, "PART - FITS THE GUN"},
                                        std::pair<int, std::string>{kCollectiblesRow, "TROPHY - SHINY"}}) {
        g_pHudShop->SelectRow(row);
        EXPECT_EQ(ShopNarrow(name->m_Text), expected + std::string(16, ' ')) << row;
    }
    // The price, scrap and count texts start blank; the shop's other texts keep theirs.
    XHudTextChannel blank;
    blank.SetLiteralText(" ");
    const struct {
        int32_t id;
        bool blanked;
    } texts[] = {{XHudShop::kPriceText, true}, {XHudShop::kScrapText, true}, {XHudShop::kCountText, true},
                 {XHudShop::kDescriptionText, false}, {XHudShop::kKeeperTextA, false}, {XHudShop::kKeeperTextB, false}};
    for (const auto& t : texts) {
        XHudTextChannel text;
        text.m_Id = t.id;
        text.SetLiteralText("kept");
        EXPECT_TRUE(g_pHudShop->OnTextEnter(text));
        EXPECT_EQ(ShopNarrow(text.m_Text), t.blanked ? ShopNarrow(blank.m_Text) : "kept") << std::hex << t.id;
    }
}

// The keeper greets the player as the shop opens and thanks them for a purchase: each is
// asked of the character as a request (not forced over what it plays), with its AI paused.
TEST_F(ShopKeeperSceneTest, TheKeeperGreetsAndThanksByRequest)
{
    SetScrap(30);
    XItemHandler_AI_Character keeper;
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, &keeper));
    EXPECT_EQ(keeper.m_NextAnim, XHudShop::kKeeperGreeting);
    EXPECT_EQ(keeper.m_ForceFlag, 0);
    EXPECT_EQ(keeper.m_ScriptDriven, 1);
    keeper.m_CurrentAnim = keeper.m_NextAnim;
    EXPECT_TRUE(g_pHudShop->Buy(kHealthRow));
    EXPECT_EQ(keeper.m_NextAnim, XHudShop::kKeeperThanks);
    EXPECT_EQ(keeper.m_ForceFlag, 0);
    // A refused purchase gets no thanks.
    keeper.m_CurrentAnim = keeper.m_NextAnim = 0;
    EXPECT_FALSE(g_pHudShop->Buy(kCollectiblesRow));
    EXPECT_EQ(keeper.m_NextAnim, 0u);
    delete g_pHudShop;
}

TEST_F(ShopKeeperSceneTest, TheKeeperFlowWaitsForTheCameraToArrive)
{
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(3, 1, 100);
    ASSERT_NE(camera, nullptr);
    const auto away = [] {
        g_CameraState.m_Position = {0.0f, 0.0f, 0.0f, 1.0f};
        g_CameraState.m_GoalPosition = {5.0f, 0.0f, 0.0f, 1.0f};
    };
    const auto arrived = [] {
        g_CameraState.m_Position = g_CameraState.m_GoalPosition;
        g_CameraState.m_Target = g_CameraState.m_GoalTarget;
    };
    SetScrap(30);
    ASSERT_TRUE(XHudShop::OpenShop(GameDataSet::kShopId, true, nullptr, nullptr));
    XHudShop* shop = g_pHudShop;
    away();
    Frame();
    EXPECT_EQ(shop->m_ShopState, 1);
    // While the camera is on its way Select buys nothing and Back does not leave.
    for (int i = 0; i < 40; ++i) {
        away();
        Frame({i % 2 ? kBack : kSelect});
    }
    EXPECT_EQ(shop->m_ShopState, 1);
    EXPECT_FALSE(shop->IsClosing());
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 30);
    arrived();
    Frame();
    EXPECT_EQ(shop->m_ShopState, 2);
    for (int i = 0; i < 12; ++i) Frame();
    EXPECT_FLOAT_EQ(shop->m_Fade, 1.0f);
    // Open, it sells.
    ASSERT_EQ(shop->m_SelectedRow, kHealthRow);
    Frame({kSelect});
    EXPECT_EQ(player.m_Pickups.GetCount(XHudShop::kScrap), 20);
    // The closing turns to 3 and, in the same tick's flow, 4; the timeline plays back to
    // its start at 0.6 while the texts fade, then the screen goes.
    XHudShop::CloseShop();
    Frame();
    EXPECT_EQ(shop->m_ShopState, 4);
    EXPECT_FLOAT_EQ(shop->m_Timeline.m_Rate, 0.6f);
    EXPECT_LT(shop->m_Fade, 1.0f);
    for (int i = 0; i < 300 && g_pHudShop; ++i) Frame();
    EXPECT_EQ(g_pHudShop, nullptr);
    XItemHandler_Camera::DestroyCameraItem();
}
