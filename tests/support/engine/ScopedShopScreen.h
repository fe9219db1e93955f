#pragma once
// A shop screen in a given state and script, the open shop (g_pHudShop) while the object
// lives: for tests of the code that reads the shop's state.
#include "Code/Game/hud/XHudShop.h"

#include <cstdint>

namespace TestSupport {

class ScopedShopScreen {
public:
    ScopedShopScreen(int32_t state, uint32_t script)
    {
        screen.m_ShopState = state;
        screen.m_EntityId = int32_t(script);
        g_pHudShop = &screen;
    }
    ~ScopedShopScreen()
    {
        if (g_pHudShop == &screen) g_pHudShop = nullptr;
    }
    ScopedShopScreen(const ScopedShopScreen&) = delete;
    ScopedShopScreen& operator=(const ScopedShopScreen&) = delete;

    XHudShop screen;
};

// A shop screen without a script, in the state, as the open shop, ticked by a view of its
// own on the display (it goes at its first tick once closing).
inline XHudShop* OpenBareShopScreen(int32_t state)
{
    auto* shop = new XHudShop(reinterpret_cast<XHudScriptWnd**>(&g_pHudShop));
    g_pHudShop = shop;
    shop->m_ShopState = state;
    shop->GetWindow();
    return shop;
}

}  // namespace TestSupport
