/*
 * Turns the selectable keys of a HUD script into a menu. OnScriptLoaded collects the items,
 * HandleInput moves the selection or offers actions to the selected item, and SelectItem plays the
 * timeline towards the item's key, where OnKeyReached settles the menu to idle. m_MenuState ties
 * these together and also sequences a delayed script change: ChangeScript sets leaving, the next
 * key reached sets waiting, and Update loads the script once all items are ready. m_pBusyItem
 * points into m_Items, so code that rebuilds or shortens the array must reset or move it.
 */
#include "Code/Game/hud/XHudInteractiveWnd.h"

#include "Code/Game/app/XGameApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWTimer.h"

#include <cstring>

namespace {

XGameControls* CurrentDevice()
{
    XGameApp* app = XGameApp::Get();
    return app ? app->GetInputDevice() : nullptr;
}

// The step a navigation action gives in a navigation mode: rows of {up, down, left, right}.
constexpr int32_t kNavSteps[5][4] = {
    {-1, +1, 0, 0}, {0, 0, -1, +1}, {-1, +1, -1, +1}, {-2, +2, -1, +1}, {-4, +4, -1, +1},
};

// The actions offered to the selected item, in the order they are tested.
constexpr int32_t kItemActions[] = {37, 38, 39, 40, 41, 42, 43, 44, 45, 16};

}  // namespace

XHudInteractiveWnd::XHudInteractiveWnd(XHudScriptWnd** owner) : XHudScriptWnd(owner)
{
    m_Timeline.m_Rate = kInteractiveRate;
}

XHudInteractiveWnd::~XHudInteractiveWnd() = default;

bool XHudInteractiveWnd::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    (void)item, (void)action, (void)window;
    return false;
}

void XHudInteractiveWnd::UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window)
{
    (void)item, (void)arg, (void)window;
}

void XHudInteractiveWnd::UpdateItemMoving(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window)
{
    (void)item, (void)arg, (void)window;
}

// ----- Input -----

bool XHudInteractiveWnd::IsActionPressed(int32_t action)
{
    // Without an app or a device, nothing counts as pressed.
    XGameControls* device = CurrentDevice();
    return device && device->JustPressed(action);
}

bool XHudInteractiveWnd::IsActionRepeated(int32_t action)
{
    // The action indexes m_HeldSeconds, so numbers outside the table are refused first.
    if (action < 0 || action >= XGameControls::kActions) return false;
    XGameControls* device = CurrentDevice();
    // The sum of per-tick times may fall a rounding short of the delay.
    return device && device->IsDown(action) && m_HeldSeconds[action] + 1e-4f >= kRepeatDelay;
}

void XHudInteractiveWnd::TrackHeldActions()
{
    XGameControls* device = CurrentDevice();
    // A frame factor of 1 stands for a sixtieth of a second, so kRepeatDelay is reached after 30
    // such ticks. Releasing the action or losing the device restarts its count at 0.
    const float tick = g_FrameRate.frameFactor / 60.0f;
    for (int a = 0; a < XGameControls::kActions; ++a)
        m_HeldSeconds[a] = device && device->IsDown(a) ? m_HeldSeconds[a] + tick : 0.0f;
}

void XHudInteractiveWnd::GetNavigationActions(int32_t& up, int32_t& down, int32_t& left, int32_t& right)
{
    // HandleInput pairs these with the columns of kNavSteps, so an override must keep the order
    // up, down, left, right.
    up = kActionUp;
    down = kActionDown;
    left = kActionLeft;
    right = kActionRight;
}

bool XHudInteractiveWnd::CanTakeInput(bool& blockedByBusyItem)
{
    blockedByBusyItem = false;
    // Moving is not listed: once the window is ready, the player can pick another item before the
    // timeline arrives.
    if (m_MenuState == kMenuLeaving || m_MenuState == kMenuWaiting || IsClosing() || !m_Ready) return false;
    if (m_pBusyItem) {
        blockedByBusyItem = true;
        return false;
    }
    return true;
}

bool XHudInteractiveWnd::HandleInput()
{
    bool blocked = false;
    if (CanTakeInput(blocked)) {
        // The lock stops navigation only; item actions below still go through.
        if (!m_InputLocked) {
            int32_t actions[4];
            GetNavigationActions(actions[0], actions[1], actions[2], actions[3]);
            // An unknown mode navigates vertically instead of reading outside the step table.
            const int32_t mode = m_NavMode >= kNavVertical && m_NavMode <= kNavGrid4 ? m_NavMode : kNavVertical;
            for (int i = 0; i < 4; ++i) {
                if (!IsActionPressed(actions[i])) continue;
                // In kNavGrid4, down from item 5 selects 9 and left selects 4. A zero step or a
                // target outside the items falls through, so the item can still use the direction
                // as an action.
                const int32_t step = kNavSteps[mode][i];
                if (step != 0 && SelectItem(m_Selected + step, false, false)) return true;
                // Only the first pressed direction counts, in the order up, down, left, right.
                break;
            }
        }
    } else if (!blocked || !(m_BusyValue & 1)) {
        // Bit 0 of the busy value lets item actions through while an item is busy; navigation
        // stays off.
        return false;
    }
    XHudMenuItem* item = GetSelectedItem();
    if (!item) return false;
    for (int32_t action : kItemActions) {
        // The hook may reload the script: the item is looked up again for each action.
        item = GetSelectedItem();
        if (!item) return false;
        if (IsActionPressed(action) && OnItemAction(item, action, this)) return true;
    }
    return false;
}

// ----- Selection -----

bool XHudInteractiveWnd::SelectItem(int32_t index, bool jump, bool deferred)
{
    if (!IsValidItem(index)) return false;
    if (deferred) {
        // Only one request is kept: a later deferred selection replaces an earlier one.
        m_PendingSelect = index;
        m_PendingSelectJump = jump;
        return false;
    }
    // The old item is told while m_Selected still names it. Selecting the current item again also
    // runs this and replays the move.
    if (XHudMenuItem* old = GetSelectedItem()) OnItemDeselected(old, this);
    m_Selected = index;
    // Set before playback starts, so that OnKeyReached finds the moving state however soon the key
    // arrives.
    m_MenuState = kMenuMoving;
    GoToKey(float(m_Items[index].key), jump);
    return true;
}

int32_t XHudInteractiveWnd::FindItemByKeyId(int32_t id) const
{
    for (int i = 0; i < m_Items.GetCount(); ++i)
        if (m_Items[i].id == id) return i;
    return -1;
}

bool XHudInteractiveWnd::SelectItemByKeyId(int32_t id, bool jump) { return SelectItem(FindItemByKeyId(id), jump, false); }

int32_t XHudInteractiveWnd::IndexOfItem(const XHudMenuItem* item) const
{
    for (int i = 0; i < m_Items.GetCount(); ++i)
        if (&m_Items[i] == item) return i;
    return -1;
}

void XHudInteractiveWnd::RemoveItem(XHudMenuItem* item) { RemoveItemAt(IndexOfItem(item)); }

void XHudInteractiveWnd::RemoveItemAt(int32_t index)
{
    if (!IsValidItem(index)) return;
    // The busy item and the selection keep naming the same items.
    const int32_t busy = IndexOfItem(m_pBusyItem);
    m_Items.RemoveRange(index, 1);
    if (busy == index) m_pBusyItem = nullptr;
    else if (busy > index) m_pBusyItem = &m_Items[busy - 1];
    // Removing item 1 while 3 is selected leaves 2 selected; removing the selected item leaves no
    // selection.
    if (m_Selected == index) m_Selected = -1;
    else if (m_Selected > index) --m_Selected;
}

XHudMenuItem* XHudInteractiveWnd::BeginItemAction(XHudMenuItem* item, int32_t value)
{
    // The first item wins: a second one gets the other item's pointer back and its value is
    // ignored, so callers can compare the result with their own item.
    if (!m_pBusyItem) {
        m_pBusyItem = item;
        m_BusyValue = value;
    }
    return m_pBusyItem;
}

void XHudInteractiveWnd::EndItemAction(XHudMenuItem* item)
{
    // An item that is not the busy one cannot end another's action.
    if (m_pBusyItem == item) m_pBusyItem = nullptr;
}

// ----- Script changes -----

void XHudInteractiveWnd::LoadNext(int32_t entity, int32_t startKeyId)
{
    const int32_t file = GetInheritedFileId();
    if (!LoadScript(uint32_t(entity), uint32_t(file), startKeyId, kDefaultStart)) OnScriptLoadFailed();
}

void XHudInteractiveWnd::ChangeScript(int32_t entity, bool now, int32_t startKeyId)
{
    if (now) {
        LoadNext(entity, startKeyId);
        return;
    }
    m_InputLocked = true;
    // Otherwise OnKeyReached would unlock navigation at the exit key, while the change is still
    // pending.
    m_UnlockOnArrival = false;
    m_NextScript = entity;
    m_NextStartKey = startKeyId;
    m_MenuState = kMenuLeaving;
}

void XHudInteractiveWnd::PlayToKey(int32_t key, float rate)
{
    if (key == -1) {
        ChangeScript(-1, true, -1);
        return;
    }
    // Leaving must be set before playback starts, so that arrival at the key leads to the unload
    // and not to a selection.
    ChangeScript(-1, false, -1);
    GoToKey(float(key), false);
    if (rate > 0.0f) m_Timeline.m_Rate = rate;
}

bool XHudInteractiveWnd::AllItemsReady()
{
    // A menu without items is ready at once; the first item that is not ready ends the poll.
    for (int i = 0; i < m_Items.GetCount(); ++i)
        if (!IsItemReady(&m_Items[i], this)) return false;
    return true;
}

// ----- Element hooks -----

bool XHudInteractiveWnd::CanUpdate()
{
    XGameApp* app = XGameApp::Get();
    return !app || app->GetTopMode() != XGameApp::kModeEnterLevel;
}

void XHudInteractiveWnd::Update()
{
    // Runs before the early returns below, so held times also advance on ticks that load a script
    // or issue a selection.
    TrackHeldActions();
    if (m_MenuState == kMenuWaiting && AllItemsReady()) {
        // Changed before the load, so that it cannot overwrite the state OnScriptLoaded sets, and
        // a failed load is not repeated on the next update.
        m_MenuState = kMenuNewScript;
        LoadNext(m_NextScript, m_NextStartKey);
        UpdateAnimation();
        return;
    }
    if (m_PendingSelect != -1) {
        const int32_t index = m_PendingSelect;
        // Cleared before the call, so that a new deferred request made by a deselect hook is kept
        // for the next update.
        m_PendingSelect = -1;
        SelectItem(index, m_PendingSelectJump, false);
        return;
    }
    // Consumed input restarts whatever time is measured from m_CreatedMs.
    if (HandleInput()) m_CreatedMs = uint32_t(g_Timer.GetElapsedMs());
    if (m_pBusyItem) {
        UpdateItem(m_pBusyItem, 0, this);
    } else if (XHudMenuItem* item = GetSelectedItem()) {
        // The item is looked up after HandleInput, which may have changed the selection or the
        // script.
        if (m_MenuState == kMenuIdle) UpdateItem(item, 0, this);
        else UpdateItemMoving(item, 0, this);
    }
}

bool XHudInteractiveWnd::CanClose()
{
    // The hook runs on every call, so an override must bear repeats while some item is not ready
    // yet.
    if (XHudMenuItem* item = GetSelectedItem()) OnItemDeselected(item, this);
    return AllItemsReady();
}

void XHudInteractiveWnd::Clear()
{
    XHudScriptWnd::Clear();
    m_Items.SetCount(0);
    m_pBusyItem = nullptr;
    m_Selected = -1;
    m_PendingSelect = -1;
}

void XHudInteractiveWnd::OnScriptLoaded()
{
    m_Items.SetCount(0);
    for (int i = 0; i < m_Timeline.m_Keys.GetCount(); ++i) {
        const XHudScriptKey& key = m_Timeline.m_Keys[i];
        if (!(key.flags & XHudScriptKey::kSelectable)) continue;
        float value = 0.0f;
        // Copied bytewise because the event is raw data; 3.7 becomes 3 and -3.7 becomes -3, and a
        // NaN fails both comparisons below and gives 0.
        std::memcpy(&value, key.event + 32, sizeof value);
        XHudMenuItem item;
        // This is the position in the timeline, not in m_Items: the first item may well sit at key
        // 2.
        item.key = i;
        item.id = key.id;
        // A value beyond the integer range reads as 0 (the conversion would be undefined).
        item.value = value > -2147483648.0f && value < 2147483648.0f ? int32_t(value) : 0;
        m_Items.Add(item);
    }
    m_pBusyItem = nullptr;
    m_InputLocked = false;
    m_UnlockOnArrival = false;
    // A script that starts before its first key plays to its first item by itself and takes no
    // input until a key is reached. Without items it runs to the end of the timeline.
    if (GetCurrentKey() == kBeforeFirst) {
        m_Ready = false;
        m_Selected = 0;
        m_MenuState = kMenuMoving;
        GoToKey(m_Items.GetCount() > 0 ? float(m_Items[0].key) : float(kTimelineEnd), false);
    } else {
        m_Ready = true;
        // When the start key is no item, the menu rests with nothing selected.
        m_Selected = -1;
        for (int i = 0; i < m_Items.GetCount(); ++i)
            if (m_Items[i].key == GetCurrentKey()) m_Selected = i;
        m_MenuState = kMenuIdle;
    }
    // Called last, so an override sees the finished list, selection and state.
    OnItemsCollected();
}

void XHudInteractiveWnd::OnKeyReached(int32_t key)
{
    // A window without items never takes input.
    if (m_Items.GetCount() > 0) m_Ready = true;
    if (m_UnlockOnArrival && m_InputLocked) {
        m_UnlockOnArrival = false;
        m_InputLocked = false;
    }
    // While leaving, whichever key is reached counts as the exit. The load is left to Update,
    // which first waits for the items.
    if (m_MenuState == kMenuLeaving) {
        if (XHudMenuItem* item = GetSelectedItem()) OnItemDeselected(item, this);
        m_MenuState = kMenuWaiting;
    } else if (m_MenuState == kMenuMoving) {
        for (int i = 0; i < m_Items.GetCount(); ++i) {
            if (m_Items[i].key == key) {
                OnItemSelected(&m_Items[i], this);
                m_MenuState = kMenuIdle;
                return;
            }
        }
        // The timeline stopped at a key that is no item, so playback towards the selected item is
        // started again; with no valid selection this does nothing.
        SelectItem(m_Selected, false, false);
    }
}
