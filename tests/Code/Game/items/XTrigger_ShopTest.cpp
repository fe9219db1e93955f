// The shop trigger: its own item only without a keeper, message 0x100 opening the shop
// (not under the menus unless a cut-scene sent it), 0x200 closing it, what the shop
// window is given, the player's shopping state, and the cut-scenes the closed shop starts.
#include "Code/Game/items/XTrigger_Shop.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudShop.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemHandler_Shop.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Player.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/CallLog.h"
#include "tests/support/engine/ShopFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

// A kind that notes each message reaching it ("TriggerMessage" map index, message) and
// otherwise is the kind it derives from, so the shop's class tests still see it.
template <class Base>
class Noting : public Base {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override
    {
        (void)sender;
        CallLog::Note("TriggerMessage", uint32_t(int32_t(this->m_MapIndex)), message);
        return KWTrigger::kNothing;
    }
    static void* Create() { return KWTrigger::CreateOf<Noting>(); }
    static inline const KWClassRecord s_Class = {&Base::s_Class, "Noting", int32_t(sizeof(Noting)), &Noting::Create,
                                                 nullptr};
};

constexpr uint32_t kRowNpc = 48;
constexpr HashCode kStock = HashCode(uint32_t(GameDataSet::kShopId));

const XTriggerManager::TypeEntry kShopTypes[] = {{82, &XTrigger_Shop::s_Class},
                                                 {11, &XTrigger_NPC::s_Class},
                                                 {23, &Noting<XTrigger_Cutscene>::s_Class},
                                                 {0, &Noting<XTrigger_Player>::s_Class}};

class ShopTest : public DeviceLevel {
protected:
    void SetUp() override
    {
        DeviceLevel::SetUp();
        g_Hud = &hud;
        shopFile = MakeShopFile();
        ASSERT_TRUE(shopFile->linked);
    }
    void TearDown() override
    {
        DropShop();
        g_Hud = nullptr;
        DeviceLevel::TearDown();
        shopFile.reset();
    }
    // The shop screen goes at once.
    static void DropShop()
    {
        delete g_pHudShop;
        XHudShop::FreeTables();
    }
    XTrigger_Shop* BuildShop(const TriggerTableBuilder& table)
    {
        manager.Clear();
        EXPECT_TRUE(BuildTriggers(manager, table, kShopTypes, 4));
        EXPECT_EQ(At(0)->GetClass(), &XTrigger_Shop::s_Class);
        return At<XTrigger_Shop>(0);
    }
    static TriggerSpec Shop() { return TriggerSpec().Row(kRowShop).Entity(int32_t(kDeviceScript)).Param(3, kStock); }

    XHud hud;
    std::unique_ptr<RegisteredGeoFile> shopFile;
};

}  // namespace

// Without a keeper the shop has its own item (list mask 2, shop handler) and may be used
// while its script time is above 0; with a linked keeper it makes none.
TEST_F(ShopTest, OwnItemOnlyWithoutAKeeper)
{
    TriggerTableBuilder alone;
    alone.Add(Shop());
    XTrigger_Shop* shop = BuildShop(alone);
    shop->Activate();
    ASSERT_NE(shop->m_pItem, nullptr);
    EXPECT_EQ(shop->m_pItem->m_pHandler->GetClass(), &XItemHandler_Shop::s_Class);
    EXPECT_EQ(shop->m_pItem->m_GameListMask & ~0x4u, 0u);
    EXPECT_TRUE(shop->m_State & KWTrigger::STATE_ITEM_ACTIVE);
    EXPECT_FALSE(shop->CanInteract());
    static_cast<XItemHandler_Shop*>(shop->m_pItem->m_pHandler)->SetScriptTime(0.5f);
    EXPECT_TRUE(shop->CanInteract());
    g_GameItemEnv.ClearLevelItems();

    TriggerTableBuilder kept;
    kept.Add(Shop().Target(2, 1));
    kept.Add(TriggerSpec().Row(kRowNpc));
    shop = BuildShop(kept);
    shop->Activate();
    EXPECT_EQ(shop->m_pItem, nullptr);
    EXPECT_FALSE(shop->CanInteract());
}

// 0x100 opens the shop unless the pause or another menu (modes 1-3) is on top, where only
// a cut-scene's message does; a linked player trigger then records a continue point.
// 0x200 closes it.
TEST_F(ShopTest, MessagesOpenAndClose)
{
    TriggerTableBuilder table;
    table.Add(Shop().Target(1, 1));                 // 0: the shop, its player trigger at link 1
    table.Add(TriggerSpec().Row(kRowPlayer));       // 1
    table.Add(TriggerSpec().Row(kRowCutscene));     // 2
    XTrigger_Shop* shop = BuildShop(table);
    XItemHandler_Player* player = MakePlayer();
    player->m_MoveState = 2;
    for (int32_t top : {0, 1, 2, 3, 4, 11}) {
        for (KWTrigger* sender : {static_cast<KWTrigger*>(nullptr), At(2)}) {
            SCOPED_TRACE(std::to_string(top) + (sender ? " from a cut-scene" : ""));
            app.m_Modes.ClearGrowableArray(false);
            if (top) app.PushMode(top);
            DropShop();
            CallLog::Clear();
            manager.SendMessage(shop, KWTrigger::MSG_ON, sender);
            const bool opens = sender || top < 1 || top > 3;
            EXPECT_EQ(hud.IsShopOpen(), opens);
            EXPECT_EQ(CallNotes(), opens ? std::vector<std::string>{"TriggerMessage:1:256"} : std::vector<std::string>());
        }
    }
    ASSERT_NE(g_pHudShop, nullptr);
    EXPECT_EQ(g_pHudShop->m_pTrigger, shop);
    EXPECT_EQ(g_pHudShop->m_pKeeper, nullptr);
    EXPECT_EQ(g_pHudShop->m_EntityId, int32_t(XHudShop::kKioskScript));
    EXPECT_EQ(player->m_MoveState, 2);  // no keeper: not shopping
    manager.SendMessage(shop, KWTrigger::MSG_OFF, nullptr);
    EXPECT_TRUE(g_pHudShop->IsClosing());
}

// With a keeper the window gets the keeper's handler and the player shops (59); when the
// window closes, the keeper's first cut-scene starts, then each of the shop's, and the
// player stands (2). Without a keeper closing starts nothing.
TEST_F(ShopTest, KeeperShoppingAndClosingCutscenes)
{
    TriggerTableBuilder table;
    table.Add(Shop().Target(0, 3).Target(2, 1).Target(5, 4));  // 0: cut-scene 3, keeper 1, cut-scene 4
    table.Add(TriggerSpec().Row(kRowNpc).Entity(int32_t(kModel)).Target(1, 5).Target(3, 2));  // 1: the keeper, cut-scenes 5 and 2
    for (int i = 0; i < 4; ++i) table.Add(TriggerSpec().Row(kRowCutscene));  // 2-5
    XTrigger_Shop* shop = BuildShop(table);
    auto* keeper = At<XTrigger_NPC>(1);
    ASSERT_EQ(keeper->GetClass(), &XTrigger_NPC::s_Class);
    XItem* keeperItem = keeper->CreateItem(nullptr, &XItemHandler_Script::s_Class, 0, 0, 20);
    ASSERT_NE(keeperItem, nullptr);
    keeper->m_pItem = keeperItem;
    XItemHandler_Player* player = MakePlayer();
    for (int i = 2; i <= 5; ++i) At(i)->Enable();  // cut-scenes wait disabled until started

    shop->Open();
    EXPECT_TRUE(hud.IsShopOpen());
    ASSERT_NE(g_pHudShop, nullptr);
    EXPECT_EQ(g_pHudShop->m_pKeeper, keeperItem->m_pHandler);
    EXPECT_EQ(g_pHudShop->m_EntityId, int32_t(XHudShop::kKeeperScript));
    EXPECT_EQ(player->m_MoveState, XTrigger_Shop::kMoveShopping);
    CallLog::Clear();
    shop->StartCutscenes();
    EXPECT_EQ(CallNotes(), (std::vector<std::string>{"TriggerMessage:5:256", "TriggerMessage:3:256",
                                                        "TriggerMessage:4:256"}));
    EXPECT_EQ(player->m_MoveState, XTrigger_Shop::kMoveStanding);

    TriggerTableBuilder alone;
    alone.Add(Shop().Target(0, 1));
    alone.Add(TriggerSpec().Row(kRowCutscene));
    shop = BuildShop(alone);
    At(1)->Enable();
    player->m_MoveState = 7;
    CallLog::Clear();
    shop->StartCutscenes();
    EXPECT_TRUE(CallNotes().empty());
    EXPECT_EQ(player->m_MoveState, 7);
}
