/*
 * Keeps the on-screen elements of the game view in one pointer slot per element bit, and creates,
 * suspends, hides and destroys them by bit mask. Show clears the suspended bits and calls a
 * creator for each bit it knows. A creator fills the empty slot, loads the element's script and
 * usually refreshes m_ExistingMask, which SuspendElements relies on. Hide only starts a close, so
 * an element can stay in its slot for a while as closing. Update runs once per frame for the
 * inventory and the marker overlay, and ShowMessage feeds a global queue that the message box
 * reads.
 */
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudShop.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameSound.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XCurrentLevel.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XMissionPanelTable.h"
#include "Code/Game/hud/XHudCountdown.h"
#include "Code/Game/hud/XHudExecutiveBossBar.h"
#include "Code/Game/hud/XHudFinalBossBar.h"
#include "Code/Game/hud/XHudGadgetProgress.h"
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/hud/XHudHighlightOverlay.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/hud/XHudMarkerOverlay.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/hud/XHudMissionDisplay.h"
#include "Code/Game/hud/XHudRaceTrackMap.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudSewerBossBar.h"
#include "Code/Game/hud/XHudTimer.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

XHud* g_Hud = nullptr;
// Global, so it outlives any one HUD. ShowMessage appends to it, and both the destructor and
// CloseMessageBox empty it.
GrowableArray<XHudMessage> g_HudMessageQueue{0, 0};
XHudScriptWnd* g_HudMode13Window = nullptr;
XHudMissionCounter* g_SpecialMissionCounter = nullptr;
uint8_t g_HudNoCounter2PopUp = 0;

namespace {

constexpr float kDefaultStart = XHudScriptWnd::kDefaultStart;
constexpr HashCode kFinalBossLevel = 0x010000bb;

// Element bits in the order XHud::Show creates them (0x100 has no creator there).
constexpr uint32_t kShowOrder[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x200, 0x400, 0x800, 0x1000};
// GetClosingMask and UpdateElementMask dereference the result of Slot without a null test, so a
// bit added here also needs a case in Slot.
constexpr uint32_t kSlotBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000};

// Without an app the answer is false, the opposite of StackEmptyOrTop below.
bool TopModeIs(const XGameApp* app, std::initializer_list<int32_t> modes)
{
    if (!app) return false;
    const int32_t top = app->GetTopMode();
    return std::find(modes.begin(), modes.end(), top) != modes.end();
}

// No app and an empty mode stack both count as a match, so the inventory can still be closed when
// there is no mode to look at.
bool StackEmptyOrTop(const XGameApp* app, std::initializer_list<int32_t> modes)
{
    return !app || app->m_Modes.GetCount() == 0 || TopModeIs(app, modes);
}

// Without an app the style is 0, which the callers treat as a style that has both an inventory and
// a second health bar.
uint8_t HealthBarStyle()
{
    const XGameApp* app = XGameApp::Get();
    return app ? app->m_HealthBarStyle : 0;
}



}  // namespace

XHud::~XHud()
{
    // The elements go with the HUD (each closes its view).
    for (uint32_t bit : kSlotBits)
        if (XHudScriptWnd** slot = Slot(bit); slot && *slot) {
            // The slot is emptied before the delete, so code that runs during the element's
            // destruction and looks at the slot finds null and not a half-destroyed element.
            XHudScriptWnd* element = *slot;
            *slot = nullptr;
            delete element;
        }
    ClearHudMessageQueue();
    // Another HUD may have become the current one by now, and its pointer must stay.
    if (g_Hud == this) g_Hud = nullptr;
}

// ----- Slots and element helpers -----

XHudScriptWnd** XHud::Slot(uint32_t bit)
{
    // Returns the address of the member, so that callers can test, replace or hand over the slot
    // itself. An unknown bit or a combination of bits gives null.
    switch (bit) {
    case kHealthBar: return &m_pHealthBar;
    case kGadgetProgress: return &m_pGadgetProgress;
    case kInventory: return &m_pInventory;
    case kMessageBox: return &m_pMessageBox;
    case kMissionDisplay: return &m_pMissionDisplay;
    case kTimer: return &m_pTimer;
    case kCountdown: return &m_pCountdown;
    case kHighlightOverlay: return &m_pHighlightOverlay;
    case kMarkerOverlay: return &m_pMarkerOverlay;
    case kBossBar: return &m_pBossBar;
    case kRaceTrackMap: return &m_pRaceTrackMap;
    case kRaceTrackMap2: return &m_pRaceTrackMap2;
    case kSecondHealthBar: return &m_pSecondHealthBar;
    default: return nullptr;
    }
}

// The casts in these getters are unchecked. They hold as long as a slot is filled only by its own
// creator, and an empty slot comes back as null.
XHudCountdown* XHud::GetCountdown() const { return static_cast<XHudCountdown*>(m_pCountdown); }
XHudHealthBar* XHud::GetHealthBar() const { return static_cast<XHudHealthBar*>(m_pHealthBar); }
XHudHealthBar* XHud::GetSecondHealthBar() const { return static_cast<XHudHealthBar*>(m_pSecondHealthBar); }
XHudMessageBox* XHud::GetMessageBox() const { return static_cast<XHudMessageBox*>(m_pMessageBox); }
XHudMissionDisplay* XHud::GetMissionDisplay() const { return static_cast<XHudMissionDisplay*>(m_pMissionDisplay); }
XHudTimer* XHud::GetTimer() const { return static_cast<XHudTimer*>(m_pTimer); }
XHudInventory* XHud::GetInventory() const { return static_cast<XHudInventory*>(m_pInventory); }
XHudHighlightOverlay* XHud::GetHighlightOverlay() const
{
    return static_cast<XHudHighlightOverlay*>(m_pHighlightOverlay);
}
XHudMarkerOverlay* XHud::GetMarkerOverlay() const { return static_cast<XHudMarkerOverlay*>(m_pMarkerOverlay); }
XHudRaceTrackMap* XHud::GetRaceTrackMap(int kind) const
{
    // Kind 0 is the first map; any other value gives the second.
    return static_cast<XHudRaceTrackMap*>(kind == 0 ? m_pRaceTrackMap : m_pRaceTrackMap2);
}

void XHud::CloseSlot(XHudScriptWnd** slot)
{
    // This only begins the close. The element can remain in the slot with IsClosing true, which is
    // what GetClosingMask collects.
    if (slot && *slot) (*slot)->StartClose(slot);
}

bool XHud::LoadElement(XHudScriptWnd* element, XHudScriptWnd** slot, uint32_t script)
{
    // On failure the element is told to close and the caller gets false. Creators that return at
    // that point leave m_ExistingMask as it was until the next UpdateElementMask.
    if (element->LoadScript(script, kHudFile, -1, kDefaultStart)) return true;
    CloseSlot(slot);
    return false;
}

void XHud::SetLayer(XHudScriptWnd* element, int32_t layer)
{
    XGameApp* app = XGameApp::Get();
    if (!app || !element) return;
    // The element's own view is preferred; the owning window is the fallback, and with neither no
    // depth is set.
    KWWnd* window = element->m_pView ? element->m_pView : element->GetOwningWindow();
    if (window) app->m_WindowOrder.SetWindowDepth(window, layer);
}

void XHud::FadeElement(XHudScriptWnd& element, uint32_t watchedBit)
{
    // With a frameFactor of 1 a full fade takes about ten calls, with 2 about five, so the fade
    // lasts equally long at different frame rates.
    const float step = 0.1f * g_FrameRate.frameFactor;
    if (IsSuspended(watchedBit))
        element.m_Alpha -= step;
    else if (!element.IsClosing())
        element.m_Alpha += step;
    // A suspended element goes on subtracting every call. Without the clamp its alpha would sink
    // far below 0 and the later fade-in would stay invisible until it had climbed back.
    element.m_Alpha = std::clamp(element.m_Alpha, 0.0f, 1.0f);
}

// Asks the current HUD, not a particular instance. With several bits in the argument, one
// suspended bit is enough for true.
bool XHud::IsSuspended(uint32_t bit) { return g_Hud && (g_Hud->m_SuspendedMask & bit) != 0; }

void XHud::GetSafeRect(int32_t safe[4])
{
    for (int i = 0; i < 4; ++i) safe[i] = g_Display ? g_Display->m_SafeRect[i] : 0;
}

void XHud::ElementRect(int32_t rect[4], int32_t x, int32_t y, int32_t w)
{
    const int32_t width = g_Display ? g_Display->m_Mode.screenWidth : 0;
    const int32_t height = g_Display ? g_Display->m_Mode.screenHeight : 0;
    rect[0] = x;
    rect[1] = y;
    rect[2] = w;
    // The height follows from the width by the screen's proportions: w = 320 on a 640 by 480
    // screen gives 240. A width of 0, as without a display, gives height 0 and avoids the
    // division.
    rect[3] = width > 0 ? int32_t(float(w) * float(height) / float(width)) : 0;
}

// ----- Creators -----

void XHud::ShowHealthBar()
{
    // A bar that is closing or runs another script is not reused. It is detached from the slot and
    // a new one takes its place in the same call, so the old one can still be finishing while the
    // new one is up.
    XHudScriptWnd* bar = m_pHealthBar;
    if (bar && (bar->IsClosing() || uint32_t(bar->m_EntityId) != XHudHealthBar::kScript)) {
        // Detached: it closes on its own and no longer answers for the slot.
        bar->m_ppOwner = nullptr;
        bar->StartClose();
        m_pHealthBar = bar = nullptr;
    }
    if (!bar) {
        bar = m_pHealthBar = new XHudHealthBar(&m_pHealthBar);
        if (!LoadElement(bar, &m_pHealthBar, XHudHealthBar::kScript)) return;
        SetLayer(bar, kBarLayer);
    }
    bar->Update();
    UpdateElementMask();
}

void XHud::ShowSecondHealthBar()
{
    const uint8_t style = HealthBarStyle();
    // Style 1, for example, is not wanted: an existing bar is detached and closed, no new one is
    // made, and the mask loses its bit.
    const bool wanted = style == 0 || style == 2 || style == 3 || style == 4 || style == 5;
    XHudScriptWnd* bar = m_pSecondHealthBar;
    if (bar && (!wanted || bar->IsClosing() || uint32_t(bar->m_EntityId) != XHudSecondHealthBar::kScript)) {
        // The owner link has to go before the close starts, since the slot may hold a new bar a
        // few lines later and the old one must not touch it.
        bar->m_ppOwner = nullptr;
        bar->StartClose();
        m_pSecondHealthBar = bar = nullptr;
    }
    if (!bar && wanted) {
        bar = m_pSecondHealthBar = new XHudSecondHealthBar(&m_pSecondHealthBar);
        if (!LoadElement(bar, &m_pSecondHealthBar, XHudSecondHealthBar::kScript)) return;
        SetLayer(bar, kBarLayer);
    }
    if (bar) bar->Update();
    UpdateElementMask();
}

template <class Element>
bool XHud::MakeElement(XHudScriptWnd*& slot, uint32_t script)
{
    // An element already in the slot counts as success, even one that is closing, and its script
    // is not loaded again. The slot comes by reference so that &slot is the address of the HUD's
    // member and not of a local copy.
    if (slot) return true;
    slot = new Element(&slot);
    return LoadElement(slot, &slot, script);
}

void XHud::ShowGadgetProgress()
{
    if (!MakeElement<XHudGadgetProgress>(m_pGadgetProgress, XHudGadgetProgress::kScript)) return;
    m_pGadgetProgress->Update();
    UpdateElementMask();
}

void XHud::ShowInventory()
{
    if (!m_pInventory) {
        const uint8_t style = HealthBarStyle();
        m_pInventory = new XHudInventory(&m_pInventory);
        // The script is picked once, when the inventory is made; a later change of style does not
        // affect an open one.
        const uint32_t script = style == 2 || style == 5 ? XHudInventory::kBallScript : XHudInventory::kScript;
        if (!LoadElement(m_pInventory, &m_pInventory, script)) return;
        // Reached only for a newly made inventory whose script loaded. A call while one exists
        // leaves the volume alone.
        if (XGameApp* app = XGameApp::Get()) app->m_Options.SetMusicVolumePercent(75);
        SetLayer(m_pInventory, kInventoryLayer);
    }
    UpdateElementMask();
}

void XHud::ShowMessageBox()
{
    if (!m_pMessageBox) {
        // The flag is read only when a box is created. A box already in the slot keeps its kind,
        // whatever the flag says now.
        const bool forced = m_ForcedMessageBox != 0;
        m_pMessageBox = forced ? new XHudForcedMessageBox(&m_pMessageBox) : new XHudMessageBox(&m_pMessageBox);
        XHudScriptWnd* box = m_pMessageBox;
        if (LoadElement(box, &m_pMessageBox, forced ? XHudForcedMessageBox::kScript : XHudMessageBox::kScript)) {
            box->GoToKey(0, false);
            box->UpdateAnimation();
        }
        // The layer is set after a failed load too, on whatever window exists.
        SetLayer(box, kMessageLayer);
    }
    UpdateElementMask();
}

void XHud::ShowMessageBoxForced()
{
    // Set before the call because the creator reads it while choosing the class and script.
    // ShowMessage overwrites it with its own argument each time.
    m_ForcedMessageBox = 1;
    ShowMessageBox();
}

void XHud::ShowMissionDisplay()
{
    if (!MakeElement<XHudMissionDisplay>(m_pMissionDisplay, XHudMissionDisplay::kScript)) return;
    // Runs on every call, not just on creation, so showing the display again also brings the
    // mission slots of both health bars up to date.
    RefreshInventoryViews();
    UpdateElementMask();
}

void XHud::ShowTimerElement()
{
    if (!MakeElement<XHudTimer>(m_pTimer, XHudTimer::kScript)) return;
    UpdateElementMask();
}

void XHud::ShowCountdown()
{
    if (!m_pCountdown) {
        XHudScriptWnd* countdown = m_pCountdown = new XHudCountdown(&m_pCountdown);
        if (!countdown->LoadScript(XHudCountdown::kScript, kHudFile, -1, kDefaultStart)) {
            // It goes without touching the slot, which is emptied at once.
            countdown->m_ppOwner = nullptr;
            // Unlike LoadElement, no slot is handed to the close. The slot is cleared here and the
            // mask refreshed, so the countdown's bit is already off on return.
            countdown->StartClose();
            m_pCountdown = nullptr;
            UpdateElementMask();
            return;
        }
    }
    UpdateElementMask();
}

void XHud::ShowHighlightOverlay()
{
    if (!MakeElement<XHudHighlightOverlay>(m_pHighlightOverlay, XHudHighlightOverlay::kScript)) return;
    UpdateElementMask();
}

void XHud::ShowMarkerOverlay()
{
    if (!MakeElement<XHudMarkerOverlay>(m_pMarkerOverlay, XHudMarkerOverlay::kScript)) return;
    UpdateElementMask();
}

void XHud::ShowBossHealthBar()
{
    if (!m_pBossBar) {
        uint32_t script;
        const XGameApp* app = XGameApp::Get();
        // The order decides: a sewer boss pointer wins over the level code, and the executive bar
        // serves whatever level is left. The choice is made only for an empty slot, so an existing
        // bar stays even if these conditions change.
        if (app && app->m_pSewerBoss) {
            m_pBossBar = new XHudSewerBossBar(&m_pBossBar);
            script = XHudSewerBossBar::kScript;
        } else if (GetCurrentLevelCode() == kFinalBossLevel) {
            m_pBossBar = new XHudFinalBossBar(&m_pBossBar);
            script = XHudFinalBossBar::kScript;
        } else {
            m_pBossBar = new XHudExecutiveBossBar(&m_pBossBar);
            script = XHudExecutiveBossBar::kScript;
        }
        if (!LoadElement(m_pBossBar, &m_pBossBar, script)) return;
    }
    SetLayer(m_pBossBar, kBarLayer);
    UpdateElementMask();
}

void XHud::ShowRaceTrackMap()
{
    // Neither race map creator sets a layer or refreshes m_ExistingMask. The map's bit appears at
    // the next UpdateElementMask, and until then SuspendElements passes it over.
    if (m_pRaceTrackMap) return;
    m_pRaceTrackMap = new XHudRaceTrackMap(0, &m_pRaceTrackMap);
    // A failed load keeps the map: its load result is not looked at.
    m_pRaceTrackMap->LoadScript(XHudRaceTrackMap::kScripts[0], kHudFile, -1, kDefaultStart);
}

void XHud::ShowRaceTrackMap2()
{
    if (m_pRaceTrackMap2) return;
    m_pRaceTrackMap2 = new XHudRaceTrackMap(1, &m_pRaceTrackMap2);
    m_pRaceTrackMap2->LoadScript(XHudRaceTrackMap::kScripts[1], kHudFile, -1, kDefaultStart);
}

// ----- Masks -----

void XHud::Show(uint32_t mask)
{
    // Suspension is lifted for the whole mask first, also for elements that already exist, which
    // then fade back in. A bit missing from kShowOrder, such as 0x100, gets no more than this.
    m_SuspendedMask &= ~mask;
    for (uint32_t bit : kShowOrder) {
        if (!(mask & bit)) continue;
        switch (bit) {
        case kHealthBar: ShowHealthBar(); break;
        case kGadgetProgress: ShowGadgetProgress(); break;
        case kInventory: ShowInventory(); break;
        case kMessageBox: ShowMessageBox(); break;
        case kMissionDisplay: ShowMissionDisplay(); break;
        case kTimer: ShowTimerElement(); break;
        case kCountdown: ShowCountdown(); break;
        case kHighlightOverlay: ShowHighlightOverlay(); break;
        case kBossBar: ShowBossHealthBar(); break;
        case kRaceTrackMap: ShowRaceTrackMap(); break;
        case kRaceTrackMap2: ShowRaceTrackMap2(); break;
        case kSecondHealthBar: ShowSecondHealthBar(); break;
        default: break;
        }
    }
}

void XHud::Hide(uint32_t mask)
{
    // A hidden element must not leave its suspended bit behind, or FadeElement would keep the next
    // element of that slot faded out.
    m_SuspendedMask &= ~mask;
    for (uint32_t bit : kSlotBits)
        if (mask & bit) CloseSlot(Slot(bit));
    if ((mask & kInventory) && m_pInventory) {
        XGameApp* app = XGameApp::Get();
        // UpdateInventory pushes this mode when it opens the inventory. It is popped only while on
        // top, so a mode stacked above it is not disturbed.
        if (app && app->GetTopMode() == XGameApp::kModeInventory) app->PopMode(XGameApp::kModeInventory, false);
    }
}

void XHud::HideAll()
{
    // Clears bits outside kAllElements as well, which Hide alone would leave.
    m_SuspendedMask = 0;
    Hide(kAllElements);
}

uint32_t XHud::SuspendElements(uint32_t mask)
{
    // Only elements that exist and are not closing can be suspended. The result holds just the
    // bits that were newly set, so a caller can later restore what it suspended itself. With mask
    // 0x7, existing 0x5, nothing closing and 0x1 already suspended, the suspended mask becomes 0x5
    // and the result is 0x4.
    const uint32_t bits = mask & m_ExistingMask & ~GetClosingMask();
    const uint32_t added = bits & ~m_SuspendedMask;
    m_SuspendedMask |= bits;
    return added;
}

uint32_t XHud::GetClosingMask() const
{
    uint32_t mask = 0;
    for (uint32_t bit : kSlotBits) {
        // The const_cast is needed because Slot is not const; the slot is only read here.
        XHudScriptWnd* const* slot = const_cast<XHud*>(this)->Slot(bit);
        if (*slot && (*slot)->IsClosing()) mask |= bit;
    }
    return mask;
}

uint32_t XHud::UpdateElementMask()
{
    uint32_t mask = 0;
    // A closing element still counts as existing until its slot is null.
    for (uint32_t bit : kSlotBits)
        if (*Slot(bit)) mask |= bit;
    m_ExistingMask = mask;
    return mask;
}

// ----- Per frame -----

void XHud::Update()
{
    // Elements may have left their slots since the last frame, so the mask is rebuilt before
    // anything uses it.
    UpdateElementMask();
    UpdateInventory();
    // The marker overlay follows this request flag and not Show. Once the flag drops, the close is
    // asked for on every update until the slot is empty.
    if (m_MarkerRequested) {
        ShowMarkerOverlay();
        return;
    }
    if (m_pMarkerOverlay) {
        m_SuspendedMask &= ~kMarkerOverlay;
        CloseSlot(&m_pMarkerOverlay);
    }
}

void XHud::UpdateInventory()
{
    XGameApp* app = XGameApp::Get();
    XItemHandler_Player* player = g_PlayerHandler;
    XGameControls* input = app ? app->GetInputDevice() : nullptr;
    // Without an app or input device the action counts as released, which leads to the closing
    // branch below.
    const bool held = input && input->IsDown(kInventoryAction);
    const uint8_t style = HealthBarStyle();
    // Opening: a player, play mode (or none), a bar style with an inventory, no sewer
    // boss fight, the action held; a new inventory also needs the watch-bot out of its
    // remote-control and path modes and the player's consent.
    const bool sewerBoss = app && app->m_pSewerBoss;
    if (player && StackEmptyOrTop(app, {XGameApp::kModePlay}) && (style == 0 || style == 2 || style == 5) &&
        !sewerBoss && held) {
        if (m_pInventory) {
            // The inventory is still up but play mode is on top, so only the mode is pushed again.
            // One that is already closing is left to finish, and a new one can open only when the
            // slot is empty.
            if (!m_pInventory->IsClosing() && app) app->PushMode(XGameApp::kModeInventory);
        } else if (!player->IsDrivingWatchBot() && player->CanOpenInventory()) {
            if (app) app->PushMode(XGameApp::kModeInventory);
            m_SuspendedMask &= ~kInventory;
            ShowInventory();
            if (g_SoundClient) g_SoundClient->FadeSfxDown(1, 1);
        }
    }
    // Closing: the action released while the inventory exists.
    if (StackEmptyOrTop(app, {XGameApp::kModeInventory, XGameApp::kModePlay}) && !held && m_pInventory) {
        XHudInventory* inventory = GetInventory();
        // The page is taken as a weapon choice only if inventory mode was on top and the page was
        // changed. Closing from play mode selects nothing.
        if (app && app->GetTopMode() == XGameApp::kModeInventory) {
            app->PopMode(XGameApp::kModeInventory, false);
            if (inventory->m_PageChanged && player) {
                // PageOf turns the stored page into an index that serves both kPageItems and the
                // owned mask: page 3 is tested with bit 0x8. A page that is not owned only plays a
                // sound.
                const int32_t page = XHudInventory::PageOf(inventory->m_Page);
                const HashCode weapon = XHudInventory::kPageItems[page];
                if (inventory->m_OwnedMask & (1u << page)) {
                    // Skips a weapon the player is already waiting for, so the same change is not
                    // requested twice.
                    if (player->m_WaitingWeaponId != int32_t(weapon)) player->SelectWeapon(weapon, 1);
                } else {
                    PlaySound(kNotOwnedSound);
                }
            }
        }
        // Brings back only what the inventory suspended and what is still suspended: with 0x21
        // suspended by it and 0x20 released since, Show gets 0x1. Passing the full set would also
        // create elements that were hidden in the meantime.
        Show(inventory->m_SuspendedByInventory & m_SuspendedMask);
        m_SuspendedMask &= ~kInventory;
        CloseSlot(&m_pInventory);
        if (app && app->GetTopMode() == XGameApp::kModeInventory) app->PopMode(XGameApp::kModeInventory, false);
        // Counterpart of the FadeSfxDown made on opening.
        if (g_SoundClient) g_SoundClient->FadeSfxUp(1);
    }
}

// ----- Messages -----

void ClearHudMessageQueue() { g_HudMessageQueue.ClearGrowableArray(true); }

// Makes sure a message box exists, builds the message record, works out its end time and queues
// it. False means that there was no text id or no box to show it; nothing is queued then.
bool XHud::ShowMessage(int32_t textRef, float duration, int32_t choiceCount, int32_t choiceText1,
                       int32_t choiceText2, bool forced)
{
    if (textRef == -1) return false;
    // CloseMessageBox leaves the box suspended in its slot, so the bit must be cleared for the new
    // message to become visible.
    m_SuspendedMask &= ~kMessageBox;
    m_ForcedMessageBox = forced ? 1 : 0;
    ShowMessageBox();
    XHudMessageBox* box = GetMessageBox();
    if (!box) return false;
    XHudMessage m;
    m.textId = textRef;
    m.choiceCount = choiceCount;
    m.choiceText1 = choiceText1;
    m.choiceText2 = choiceText2;
    XGameApp* app = XGameApp::Get();
    // Only a text that belongs to the app's m_pTextHandle has this record read; for others the
    // flags and speech id keep their defaults.
    if (const XGeoFileHandle* handle = app ? app->GetTextHandle(textRef) : nullptr;
        handle && handle == app->m_pTextHandle) {
        // The record is file data: its two words only when the part holds all 8 bytes.
        size_t room = 0;
        if (const uint8_t* data = handle->GetItemData(HashCode(textRef), room); data && room >= 8) {
            uint32_t words[2];
            // Copied with memcpy because file bytes need not be aligned for uint32_t.
            std::memcpy(words, data, sizeof words);
            m.textFlags = words[0];
            m.speechId = int32_t(words[1]);
        }
    }
    // An explicit duration wins, then forced gives 0, then the speech length decides. World time
    // runs at 60 units a second: a 3 second speech gives (3 + 0.5) * 60 = 210 units, while a 1
    // second one is raised from 1.5 to the minimum of 2.4 and gives 144. A message with none of
    // these also gets 0.
    const float now = g_GameItemEnv.m_WorldTime;
    if (duration > 0)
        m.endTime = now + duration;
    else if (forced)
        m.endTime = 0;
    else if (m.speechId != -1)
        m.endTime = now + std::floor(std::max(GetSoundLength(HashCode(m.speechId)) + 0.5f, 2.4f) * 60.0f);
    else
        m.endTime = 0;
    // Queued before the box is told, so that the box can find it in the queue.
    g_HudMessageQueue.Add(m);
    box->OnMessageQueued();
    return true;
}

uint32_t XHud::CloseMessageBox()
{
    XHudMessageBox* box = GetMessageBox();
    if (!box) return 0;
    box->Dismiss();
    ClearHudMessageQueue();
    // The slot is read again after Dismiss, so a box that has gone or is closing by now is not
    // suspended. Otherwise the box is kept, suspended, for the next ShowMessage, and its bit is
    // returned.
    if (m_pMessageBox && !m_pMessageBox->IsClosing()) {
        m_SuspendedMask |= kMessageBox;
        return kMessageBox;
    }
    return 0;
}

bool XHud::IsChoicePending() const
{
    const XHudMessageBox* box = GetMessageBox();
    // Key 0 is where ShowMessageBox places a new box, so a choice does not count as pending until
    // the box has moved past it.
    return box && box->m_HasMessage && box->m_Current.choiceCount >= 1 && box->GetCurrentKey() > 0;
}

// ----- Displays -----

bool XHud::ShowTimer(float value)
{
    m_SuspendedMask &= ~kTimer;
    ShowTimerElement();
    if (XHudTimer* timer = GetTimer()) timer->SetValue(value);
    // The answer is read from m_ExistingMask, which ShowTimerElement refreshes once the timer is
    // in its slot.
    return (m_ExistingMask & kTimer) != 0;
}

void XHud::UpdateRaceTrackMap(const float pointA[4], const float pointB[4], int32_t lapCount)
{
    if (XHudRaceTrackMap* map = GetRaceTrackMap(0)) map->SetRace(pointA, pointB, lapCount);
}

int32_t XHud::GetMissionEntries() const
{
    const XHudMissionDisplay* display = GetMissionDisplay();
    return display ? display->m_MissionIds.GetCount() : 0;
}

void XHud::RefreshInventoryViews()
{
    if (XHudMissionDisplay* display = GetMissionDisplay()) display->RebuildList();
    if (XHudHealthBar* bar = GetHealthBar()) bar->RebuildMissionSlots();
    if (XHudHealthBar* bar = GetSecondHealthBar()) bar->RebuildMissionSlots();
}

bool XHud::PopUpCounter(int32_t kind)
{
    // The flag is set for kind 6 even when there is no bar to pop anything up.
    if (kind == 6) m_UpgradePartsFlag = 1;
    bool answer = false;
    if (XHudHealthBar* bar = GetHealthBar()) answer = bar->PopUpSlotOfKind(kind);
    if (XHudHealthBar* bar = GetSecondHealthBar()) answer = bar->PopUpSlotOfKind(kind);
    return answer;
}

void XHud::PopUpItem(uint32_t itemId)
{
    if (XHudHealthBar* bar = GetHealthBar()) bar->PopUpSlotForItem(itemId);
    if (XHudHealthBar* bar = GetSecondHealthBar()) bar->PopUpSlotForItem(itemId);
}

bool XHud::DrawCrossHair(KWViewWnd* view)
{
    // No crosshair while one of these modes is on top. False also comes back when the HUD file or
    // its image is not available, so the caller can tell that nothing was drawn.
    if (!view || TopModeIs(XGameApp::Get(), {1, 2, 3})) return false;
    KWGeoFile* file = GetOrLoadGeoFile(HashCode(kHudFile), "XHud::DrawCrossHair");
    if (!file || !file->GetImage()) return false;
    view->AddDrawValue(2);
    view->DrawTextureByHash(file, HashCode(kCrossHairTexture), false, false);
    KWSpriteRect sprite{};
    sprite.colour = 0x80808080u;
    // 16 is half of the 32 unit sprite, which centres it in the view: 640 by 480 gives x = 304 and
    // y = 224.
    sprite.x = int16_t(view->m_Rect[2] / 2 - 16);
    sprite.y = int16_t(view->m_Rect[3] / 2 - 16);
    sprite.w = sprite.h = 32;
    sprite.u1 = sprite.v1 = 1.0f;
    view->AddDrawSprite(sprite);
    return true;
}

// ----- Shop -----

bool XHud::IsShopOpen() const { return g_pHudShop != nullptr; }

// With no shop open the state is -1, and the script id below is 0.
int32_t XHud::GetShopState() const { return g_pHudShop ? g_pHudShop->m_ShopState : -1; }

uint32_t XHud::GetShopScript() const { return g_pHudShop ? uint32_t(g_pHudShop->m_EntityId) : 0u; }

void XHud::CloseShop() { XHudShop::CloseShop(); }

bool XHud::OpenShop(HashCode stock, bool keeper, KWTrigger* shop, KWItemHandler* keeperHandler)
{
    return XHudShop::OpenShop(int32_t(uint32_t(stock)), keeper, shop, keeperHandler);
}

// ----- Free functions -----

int32_t FindMissionPictureRow(int32_t key)
{
    const XItemHandler_Player* player = g_PlayerHandler;
    // The key may be a mission or an item, so an item is first mapped to its mission through the
    // player. Without a player only a direct match can succeed.
    const int32_t mission = player ? int32_t(player->m_Missions.GetMissionForItem(HashCode(key))) : -1;
    for (int32_t i = 0; i < XMissionPanelTable::kRows; ++i) {
        const int32_t rowKey = XMissionPanelTable::s_Rows[i].m_Mission;
        // The test for -1 keeps an item without a mission from matching a row whose own mission is
        // -1. The first match wins.
        if (rowKey == key || (mission != -1 && mission == rowKey)) return i;
    }
    // No match also gives row 0, so callers cannot tell it from a match in the first row.
    return 0;
}

bool CloseMode13Window()
{
    if (g_HudMode13Window) {
        // The address of the global is handed over so that the close can empty it. The result is
        // true once no window is left, at once if there was none, and false while one is still
        // closing; calling again is how to find out when it has gone.
        g_HudMode13Window->StartClose(&g_HudMode13Window);
        XGameApp* app = XGameApp::Get();
        if (app && app->GetTopMode() == 13) app->PopMode(13, false);
    }
    return g_HudMode13Window == nullptr;
}
