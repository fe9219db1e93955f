#pragma once
// Stand-in for the game's menu screens (the HUD and menus issue builds them): a script
// window whose timeline goes to keys and whose answers arrive as scripted events, a
// button press or a menu event with its input. Its operations note themselves in the
// stand-in record.
#include "Code/Game/XHudScriptWnd.h"
#include "Kordwell/core/HashCode.h"

class XMenuScreen : public XHudScriptWnd {
public:
    XMenuScreen() : XHudScriptWnd(nullptr) {}

    // The timeline jumps to a key (-999: its end key).
    void GoToKey(int32_t key);
    // Selects a menu element.
    void SelectElement(HashCode element);
    // Removes an element from the script.
    void RemoveElement(HashCode element);
    // Scripted events: a button pressed, a menu element chosen with an input.
    virtual void OnButton(int32_t button) { (void)button; }
    virtual void OnMenuEvent(HashCode event, int32_t input) { (void)event, (void)input; }
};
