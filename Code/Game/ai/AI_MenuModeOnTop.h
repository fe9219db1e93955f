#pragma once
// Whether the game-mode stack's top mode is one of the menu modes (1, 2, 3 or 15), in
// which the wandering states rest.
#include "Code/Game/app/XGameApp.h"

inline bool AI_MenuModeOnTop()
{
    XGameApp* app = XGameApp::Get();
    if (!app) return false;
    const int32_t top = app->GetTopMode();
    return top == 1 || top == 2 || top == 3 || top == 15;
}
