/*
 * Runs the pause menu on top of the shared option and control screens, and fills the main page's
 * mission panel from the player's missions and inventory. Loading the main script picks the first
 * active mission and refreshes the panel; OnItemsCollected chooses the starting item, and
 * OnItemAction moves between scripts or resumes. The base class sees each item action and text id
 * first, and this class acts on what it leaves. Destruction and a failed load both go through
 * CloseInApplication, where m_IsPadScreen decides between the two ways the application closes a
 * screen.
 */
#include "Code/Game/hud/XPauseScreen.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XMissionPanelTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdio>
#include <cstring>

const uint32_t XPauseScreen::kCollectibleIds[kCollectibles] = {0x4700001f, 0x47000020, 0x47000021, 0x47000024,
                                                               0x4700002e, 0x4700002f, 0x47000030, 0x47000031};

namespace {

constexpr int32_t kConfirmHighlight = 0x150000cc;
constexpr int32_t kUpgradesBinding = 0x1500009b, kUpgradesModel = 0x02000070, kUpgradesString = 0x45000170;
constexpr int32_t kCollectiblesBinding = 0x1500009c, kCollectiblesModel = 0x020000bf, kCollectiblesString = 0x45000135;

XGameApp* App() { return XGameApp::Get(); }

void FormatCount(KWWideString& tag, int32_t current, int32_t total)
{
    char buffer[32];
    FormatHudCount(buffer, current, total);
    tag.AssignText(buffer);
}

bool IsQuitConfirmation(int32_t script)
{
    return script == XPauseScreen::kQuitScript || script == XPauseScreen::kQuitGameScript;
}

}  // namespace

XPauseScreen::XPauseScreen(XHudScriptWnd** owner, bool isPadScreen) : XMenuScreen(owner), m_IsPadScreen(isPadScreen) {}

XPauseScreen::~XPauseScreen()
{
    // The application's pointer goes first, so that closing finds no screen to wait for.
    if (m_ppOwner && *m_ppOwner == this) *m_ppOwner = nullptr;
    m_ppOwner = nullptr;
    CloseInApplication();
}

void XPauseScreen::CloseInApplication()
{
    XGameApp* app = App();
    if (!app) return;
    if (!m_IsPadScreen) {
        app->ClosePauseScreen(true);
        return;
    }
    // A pad screen hands the application a script to reopen: the remembered one if set, else
    // kMainScript, but -1 while the shop mode is on the stack.
    int32_t reopen = -1;
    if (!app->IsModeOnStack(XGameApp::kModeShop))
        reopen = app->m_RememberedPauseText != -1 ? app->m_RememberedPauseText : kMainScript;
    app->ClosePadScreen(reopen);
}

// Counts ids, not pieces: ids held 3, 0 and 1 times give 2. Without a player the count is 0, so
// the totals can still be formatted.
int32_t XPauseScreen::CountHeld(const uint32_t* ids, int count)
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return 0;
    int32_t held = 0;
    for (int i = 0; i < count; ++i) {
        XInventoryTable* table = player->GetInventoryTable(HashCode(ids[i]));
        if (table && table->GetCount(HashCode(ids[i])) > 0) ++held;
    }
    return held;
}

// ----- Navigation -----

void XPauseScreen::GoTo(int32_t script)
{
    ChangeScript(script, false, kExitKey);
    GoToKeyById(kExitKey, false);
    PlayMenuSound(kConfirmSound);
    HidePressHighlight();
}

void XPauseScreen::Resume()
{
    // Heads for kBeforeFirst, the same key at which CanClose lets the screen go.
    PlayToKey(kBeforeFirst, kResumeRate);
    PlayMenuSound(kConfirmSound);
    HidePressHighlight();
}

bool XPauseScreen::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    if (XMenuScreen::OnItemAction(item, action, window)) return true;
    switch (item->id) {
    case kItemOptions:
        if (action != kActionSelect) break;
        GoTo(kOptionsScript);
        return true;
    case kItemQuitYes:
        // The script must be a confirmation page because its id then tells EndDemo which question
        // was answered: true for kQuitGameScript, false for kQuitScript.
        if (action != kActionSelect || !IsQuitConfirmation(m_EntityId)) break;
        PlayMenuSound(kConfirmSound);
        BeginItemAction(item, 0);
        if (XGameApp* app = App()) app->EndDemo(m_EntityId == kQuitGameScript);
        HidePressHighlight();
        m_InputLocked = true;
        return true;
    case kItemQuit:
        if (action == kActionStart) {
            Resume();
            return true;
        }
        if (action != kActionSelect) break;
        GoTo(kQuitScript);
        return true;
    case kItemQuitNo:
        if (action != kActionSelect) break;
        GoTo(kMainScript);
        return true;
    case kItemResume:
        if (action != kActionSelect && action != kActionStart) break;
        Resume();
        return true;
    case kItemQuitGame:
        if (action == kActionStart) {
            Resume();
            return true;
        }
        if (action != kActionSelect) break;
        GoTo(kQuitGameScript);
        return true;
    default:
        // Items without a case of their own end up here. Start resumes only from the main page,
        // and back climbs one level, from controls to options and from options to main; anything
        // else is reported as unhandled.
        if (action == kActionStart && m_EntityId == kMainScript) {
            Resume();
            return true;
        }
        if (action == kActionBack && m_EntityId == kControlsScript) {
            GoTo(kOptionsScript);
            return true;
        }
        if (action == kActionBack && m_EntityId == kOptionsScript) {
            GoTo(kMainScript);
            return true;
        }
        break;
    }
    return false;
}

// ----- Hooks -----

bool XPauseScreen::CanClose()
{
    // Each call asks for the key again, and closing is allowed only once the current key is
    // kBeforeFirst.
    XHudScriptWnd::GoToKey(float(kBeforeFirst), false);
    return GetCurrentKey() == kBeforeFirst;
}

void XPauseScreen::OnScriptLoaded()
{
    // The mission is looked up again each time the main page loads, and before
    // RefreshMissionPanel, which reads m_MissionId. With several active missions the first in the
    // list is shown; with none the id stays -1.
    if (m_EntityId == kMainScript) {
        m_MissionId = -1;
        if (XItemHandler_Player* player = g_PlayerHandler) {
            GrowableArray<HashCode> active{0, 4};
            player->m_Missions.ListActiveMissions(active);
            if (active.GetCount() > 0) m_MissionId = int32_t(active[0]);
            active.FreeArrayStorage();
        }
        RefreshMissionPanel();
    }
    XMenuScreen::OnScriptLoaded();
}

void XPauseScreen::OnItemsCollected()
{
    int32_t initial = 0;
    switch (m_EntityId) {
    case kMainScript: initial = kItemResume; break;
    case kControlsScript: initial = kDeviceRow; break;
    case kOptionsScript: initial = 0x46000022; break;
    // Both confirmations start on No, so pressing select straight away returns to the main page
    // instead of quitting.
    case kQuitScript:
    case kQuitGameScript: initial = kItemQuitNo; break;
    default: return;
    }
    SelectItemByKeyId(initial, false);
    if (IsQuitConfirmation(m_EntityId)) {
        m_InputLocked = true;
        m_UnlockOnArrival = true;
    }
}

void XPauseScreen::OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window)
{
    // GoTo hid the highlight on the way here, so a confirmation page turns it back on when an item
    // is selected.
    if (IsQuitConfirmation(m_EntityId))
        if (XHudModelBinding* b = FindModelBinding(kConfirmHighlight)) b->flags |= XHudBinding::kShown | XHudBinding::kDirty;
    XMenuScreen::OnItemSelected(item, window);
}

bool XPauseScreen::OnModelEnter(XHudModelBinding& binding)
{
    // A model must also carry kShown, so parts that RefreshMissionPanel has hidden are refused.
    // The base call comes first because it refreshes the row's value whatever the flag says.
    return XMenuScreen::OnModelEnter(binding) && (binding.flags & XHudBinding::kShown) != 0;
}

bool XPauseScreen::FilterTextId(XHudTextChannel& text, int32_t& textId)
{
    // The base mapping runs first, so the cases below see ids already translated. 0x45000021 and
    // 0x45000023 are not in its table and arrive unchanged: a pad screen refuses the first and a
    // pause screen the second, which leaves one of the two.
    if (!XMenuScreen::FilterTextId(text, textId)) return false;
    switch (textId) {
    case 0x45000021:
        if (m_IsPadScreen) return false;
        textId = 0x4900003f;
        break;
    case 0x45000023:
        if (!m_IsPadScreen) return false;
        textId = 0x49000040;
        break;
    case 0x4900001d: textId = 0x490000c8; break;
    case 0x4900002e: textId = 0x490000c7; break;
    default: break;
    }
    return true;
}

bool XPauseScreen::ResolveTag(XHudTextChannel& text, KWWideString& tag)
{
    char name[32] = {};
    if (!XHudTextChannel::TagName(tag, name, int(sizeof name)) || std::strcmp(name, "(MISSIONSTATUS)") != 0)
        return XMenuScreen::ResolveTag(text, tag);
    switch (text.m_Id) {
    case kMissionText: {
        int32_t current = 0, target = 0;
        XItemHandler_Player* player = g_PlayerHandler;
        // No mission, no player or no progress all give an empty tag, which still counts as
        // resolved.
        if (m_MissionId == -1 || !player ||
            !player->m_Missions.GetProgress(HashCode(uint32_t(m_MissionId)), current, target)) {
            tag.AssignText("");
            return true;
        }
        FormatCount(tag, current, target);
        return true;
    }
    case kCollectiblesText: FormatCount(tag, CountHeld(kCollectibleIds, kCollectibles), kCollectibles); return true;
    case kUpgradesText: {
        uint32_t upgrades[kUpgrades];
        for (int i = 0; i < kUpgrades; ++i) upgrades[i] = kFirstUpgrade + uint32_t(i);
        FormatCount(tag, CountHeld(upgrades, kUpgrades), kUpgrades);
        return true;
    }
    default: return XMenuScreen::ResolveTag(text, tag);
    }
}

bool XPauseScreen::CanTakeInput(bool& blockedByBusyItem)
{
    XGameApp* app = App();
    // While the demo exit is the top mode no input is taken, whatever the base would say.
    // blockedByBusyItem is written too, so the caller does not read a stale value.
    if (app && app->GetTopMode() == XGameApp::kModeDemoExit) {
        blockedByBusyItem = false;
        return false;
    }
    return XMenuScreen::CanTakeInput(blockedByBusyItem);
}

void XPauseScreen::OnScriptLoadFailed() { CloseInApplication(); }

// ----- Mission panel -----

void XPauseScreen::RefreshMissionPanel()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    XMissionTable& missions = player->m_Missions;
    SetModelModel(kUpgradesBinding, kUpgradesModel, -1);
    SetText(kUpgradesText, kUpgradesString);
    SetModelModel(kCollectiblesBinding, kCollectiblesModel, -1);
    SetText(kCollectiblesText, kCollectiblesString);

    const XMissionDefinition* entry =
        m_MissionId == -1 ? nullptr : missions.FindDefinition(HashCode(uint32_t(m_MissionId)));
    const auto show = [this](int32_t id, bool shown) {
        if (XHudModelBinding* b = FindModelBinding(id)) b->SetShown(shown);
    };
    // Without a mission the panel and each objective must be hidden explicitly, as a mission shown
    // before may have left them on.
    if (!entry) {
        SetModelModel(kPictureBinding, kNoMissionModel, -1);
        SetText(kMissionText, "");
        show(kPanelBinding, false);
        for (int i = 0; i < XMissionPanelRow::kObjectives; ++i) show(kFirstObjectiveBinding + i, false);
        return;
    }
    const HashCode mission = HashCode(uint32_t(m_MissionId));
    SetModelModel(kPictureBinding, entry->m_Icon, -1);
    SetText(kMissionText, entry->m_NameText);
    if (XHudTextChannel* text = FindText(kMissionText))
        text->m_Colour = missions.GetCount(mission) == XMissionTable::kClosed ? kClosedColour : kOpenColour;
    const int32_t rowIndex = FindMissionPictureRow(m_MissionId);
    // Index 0 counts as no picture row, just like a negative one, so the first table entry is not
    // used here.
    const XMissionPanelRow* row = rowIndex > 0 ? &XMissionPanelTable::s_Rows[rowIndex] : nullptr;
    bool hasObjectives = false;
    if (row)
        for (HashCode model : row->m_Objectives) hasObjectives = hasObjectives || uint32_t(model) != 0;
    if (row && hasObjectives) {
        SetModelModel(kPanelBinding, row->m_Model, -1);
        show(kPanelBinding, true);
    } else {
        show(kPanelBinding, false);
    }
    // Objective i is reached when the player holds piece i of the mission's counter item.
    const HashCode counter = missions.GetCounterItem(mission);
    XInventoryTable* counterTable = player->GetInventoryTable(counter);
    for (int i = 0; i < XMissionPanelRow::kObjectives; ++i) {
        // hasObjectives implies a row, which makes the access to row below valid. With pieces 0
        // and 2 held, the bindings at kFirstObjectiveBinding + 0 and + 2 get their models and are
        // shown, and the others are hidden.
        const bool reached = hasObjectives && counterTable && counterTable->HasPiece(counter, i);
        if (reached) SetModelModel(kFirstObjectiveBinding + i, int32_t(uint32_t(row->m_Objectives[i])), -1);
        show(kFirstObjectiveBinding + i, reached);
    }
}
