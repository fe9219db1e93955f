#pragma once
// Stand-in for the game's menu screens (the HUD and menus issue builds them): a script
// element whose timeline goes to keys and whose answers arrive as scripted events, a
// button press or a menu event with its input. Its operations note themselves in the
// stand-in record.
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/core/HashCode.h"

class XMenuScreen : public XHudScriptWnd {
public:
    // owner: the pointer that holds this screen, cleared when it goes away (may be null).
    explicit XMenuScreen(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}

    // The timeline jumps to a key (-999: its end key).
    void GoToKey(int32_t key);
    // Selects a menu element.
    void SelectElement(HashCode element);
    // Removes an element from the script.
    void RemoveElement(HashCode element);
    // Stops the looping sample the screen plays while its sound-volume row is selected.
    void StopSelectionSound();

    // The front end's load of a slot: the save manager's load flow, and once it is done
    // the loaded game goes into the live continue point. The flow's result, 4 (damaged)
    // when the loaded game does not read.
    static int32_t LoadGameFromSlot(int32_t slot, uint8_t& busy, bool restart);

    // The menus' remembered selection (-1 none), which a new game without storage
    // hands to the application.
    static int32_t s_LastSelection;
    // Scripted events: a button pressed, a menu element chosen with an input.
    virtual void OnButton(int32_t button) { (void)button; }
    virtual void OnMenuEvent(HashCode event, int32_t input) { (void)event, (void)input; }
};
