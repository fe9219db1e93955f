#pragma once
// XHudInteractiveWnd: a HUD script element whose selectable keys (flag 0x4) are menu
// items. Selecting an item plays the timeline to its key; the current input device's
// actions go to the selected item. A change of script is sequenced: the current script
// plays out to its exit key, every item is asked whether it has finished, and only
// then is the next script loaded. Every menu derives from it.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

// A menu item: a selectable key of the timeline.
struct XHudMenuItem {
    int32_t key = -1;   // key index in the timeline
    int32_t id = 0;     // the key's id (the item's event id)
    int32_t value = 0;  // the float at byte 32 of the key's event, truncated
};

class XHudInteractiveWnd : public XHudScriptWnd {
public:
    enum MenuState : int32_t {
        kMenuIdle = 0,       // resting at the selected item
        kMenuLeaving = 1,    // playing out before a script change
        kMenuMoving = 2,     // moving to the selected item
        kMenuNewScript = 3,  // the next script was requested
        kMenuWaiting = 4,    // waiting for the items before loading the next script
    };
    enum NavMode : int32_t { kNavVertical = 0, kNavHorizontal = 1, kNavBoth = 2, kNavGrid2 = 3, kNavGrid4 = 4 };
    // Control actions the window reads.
    enum : int32_t { kActionSelect = 37, kActionLeft = 42, kActionRight = 43, kActionUp = 44, kActionDown = 45 };
    // Game time an action must be held before it repeats: half a second, about a
    // keyboard's own repeat delay, so that a tap of any length a player makes is one step.
    static constexpr float kRepeatDelay = 0.5f;
    static constexpr float kInteractiveRate = 5.0f;

    explicit XHudInteractiveWnd(XHudScriptWnd** owner = nullptr);
    ~XHudInteractiveWnd() override;

    // ----- Hooks of the menu (base behaviour in the comments) -----
    // An action of the current device on an item; true = consumed. [false]
    virtual bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window);
    // The timeline arrived at the item. [nothing]
    virtual void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) { (void)item, (void)window; }
    virtual void OnItemDeselected(XHudMenuItem* item, XHudScriptWnd* window) { (void)item, (void)window; }
    // Per tick for the busy item, or the selected item when idle. [nothing]
    virtual void UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window);
    // Per tick for the selected item while not idle. [nothing]
    virtual void UpdateItemMoving(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window);
    // A pending script change waits until every item answers true. [true]
    virtual bool IsItemReady(XHudMenuItem* item, XHudScriptWnd* window) { return (void)item, (void)window, true; }
    // Whether the window takes input now; `blockedByBusyItem` tells that only a busy
    // item holds it.
    virtual bool CanTakeInput(bool& blockedByBusyItem);
    virtual void OnScriptLoadFailed() {}
    // The end of the item collection after a load. [nothing]
    virtual void OnItemsCollected() {}
    // Selects an item: false for an index outside the items; a deferred selection is
    // issued at the next update (and answers false).
    virtual bool SelectItem(int32_t index, bool jump, bool deferred);
    virtual void GetNavigationActions(int32_t& up, int32_t& down, int32_t& left, int32_t& right);
    // Navigation, then the selected item's actions; true when an input was consumed.
    virtual bool HandleInput();
    // The current device's press of the action in this tick.
    virtual bool IsActionPressed(int32_t action);
    // True on every tick the action is down once the window has seen it held
    // kRepeatDelay seconds of game time (the press itself is IsActionPressed's).
    virtual bool IsActionRepeated(int32_t action);

    // ----- Overrides of the element -----
    bool CanUpdate() override;
    void Update() override;
    bool CanClose() override;
    void OnScriptLoaded() override;
    void Clear() override;
    void OnKeyReached(int32_t key) override;

    // ----- Items and script changes -----
    // now: loads the script at once; else prepares the change and leaves (the caller
    // plays the current script to its exit key; the load happens in Update).
    void ChangeScript(int32_t entity, bool now, int32_t startKeyId);
    // Makes the item busy unless one already is; returns the busy item.
    XHudMenuItem* BeginItemAction(XHudMenuItem* item, int32_t value);
    void EndItemAction(XHudMenuItem* item);
    int32_t FindItemByKeyId(int32_t id) const;
    bool SelectItemByKeyId(int32_t id, bool jump);
    void RemoveItem(XHudMenuItem* item);
    void RemoveItemAt(int32_t index);
    int32_t IndexOfItem(const XHudMenuItem* item) const;
    bool IsValidItem(int32_t index) const { return index >= 0 && index < m_Items.GetCount(); }
    XHudMenuItem* GetItem(int32_t index) { return IsValidItem(index) ? &m_Items[index] : nullptr; }
    XHudMenuItem* GetSelectedItem() { return GetItem(m_Selected); }
    // Key -1 unloads the script now; else the timeline plays to the key and the script
    // unloads when it arrives; a positive rate replaces the playback rate.
    void PlayToKey(int32_t key, float rate);

    bool m_Ready = false;
    int32_t m_MenuState = kMenuIdle;
    GrowableArray<XHudMenuItem> m_Items{0, 16};
    int32_t m_Selected = -1;
    bool m_InputLocked = false;
    XHudMenuItem* m_pBusyItem = nullptr;
    int32_t m_BusyValue = 0;
    bool m_UnlockOnArrival = false;
    int32_t m_NextScript = -1;
    int32_t m_NextStartKey = -1;
    int32_t m_NavMode = kNavVertical;
    int32_t m_PendingSelect = -1;
    bool m_PendingSelectJump = false;

private:
    bool AllItemsReady();
    // Loads a script of the inherited file; OnScriptLoadFailed when it does not load.
    void LoadNext(int32_t entity, int32_t startKeyId);
    // Holding times of the device's actions, advanced once per update.
    void TrackHeldActions();
    float m_HeldSeconds[XGameControls::kActions] = {};
};
