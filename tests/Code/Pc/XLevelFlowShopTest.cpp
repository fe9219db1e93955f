// The kiosk shop on the generated data in a running level: opened with the data set's
// shop id (retried while its files load, as the shop trigger does), it is the top mode
// at the shop's display layer with the HUD suspended; Escape closes it through its cover
// fades and the HUD comes back.
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudShop.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using namespace TestSupport;

namespace {

constexpr int kShopFlowEscape = 0x29;
constexpr uint32_t kShopFlowBars = 0x1001u;

int32_t ShopFlowDepthOf(const XWindowOrderList& order, const KWWnd* window)
{
    for (int i = 0; i < order.m_Entries.GetCount(); ++i)
        if (order.m_Entries[i].m_pWindow == window) return order.m_Entries[i].m_Depth;
    return -1;
}

}  // namespace

TEST(LevelFlowShop, TheKioskOpensOnTheGeneratedDataAndEscapeClosesIt)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.Frame(10);
    ASSERT_EQ(h.app.m_Hud.UpdateElementMask() & kShopFlowBars, kShopFlowBars);

    // The shop's files load first: the opening is asked again each frame until it holds.
    bool opened = false;
    for (int i = 0; i < 2000 && !opened; ++i) {
        opened = XHudShop::OpenShop(GameDataSet::kShopId, false, nullptr, nullptr);
        if (!opened) h.Frame();
    }
    ASSERT_TRUE(opened);
    XHudShop* shop = g_pHudShop;
    ASSERT_NE(shop, nullptr);
    EXPECT_FALSE(shop->IsKeeperShop());
    EXPECT_EQ(h.app.GetTopMode(), XHudShop::kShopMode);
    EXPECT_EQ(ShopFlowDepthOf(h.app.m_WindowOrder, shop->GetWindow()), XHudShop::kShopLayer);
    EXPECT_EQ(h.app.m_Hud.m_SuspendedMask & kShopFlowBars, kShopFlowBars);
    EXPECT_GT(shop->m_Rows.GetCount(), 0);
    for (int i = 0; i < 300 && shop->m_ShopState != 7; ++i) h.Frame();
    ASSERT_EQ(shop->m_ShopState, 7);
    EXPECT_FALSE(XHudShop::IsActive());
    h.Frame(20);

    // Escape closes it: the cover fades in and out, the mode goes and the bars return.
    h.HoldKey(kShopFlowEscape);
    h.Frame();
    h.HoldKey(kShopFlowEscape, false);
    for (int i = 0; i < 300 && g_pHudShop; ++i) h.Frame();
    EXPECT_EQ(g_pHudShop, nullptr);
    EXPECT_NE(h.app.GetTopMode(), XHudShop::kShopMode);
    EXPECT_EQ(h.app.m_Hud.m_SuspendedMask & kShopFlowBars, 0u);
    EXPECT_TRUE(XHudShop::IsActive());
    EXPECT_EQ(h.Finish(), 0);
}
