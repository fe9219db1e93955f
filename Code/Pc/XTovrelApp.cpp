/*
 * Supplies the game's own part of the application: start-up, the frame update, the pause and
 * controller screens, the files a level wants, the input device and the continue-point inventory.
 * Many overrides run the XGameApp version first and add their work to it, while the two
 * screen-closing ones reach it only once their window is gone. CanWorldRun turns the application
 * state and top mode into one decision, which UpdateGame applies to the game items and the view.
 * Opening a screen notes the HUD elements it suspends in m_SuspendedHudMask, and closing it shows
 * them again from that mask.
 */
#include "Code/Pc/XTovrelApp.h"

#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/app/XKeyboardControls.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMissionPanelTable.h"
#include "Code/Game/player/XWeaponSlotTable.h"
#include "Code/Game/app/XPadControls.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/render/KWDisplay.h"

#include <cstring>

namespace {

// The pause and controller scripts load from this file. It is also the first entry of
// kLevelCommonFiles, so a level that wants mission panel sub-files from it wants the file itself
// as well.
constexpr uint32_t kHudFile = 0x01000006;
constexpr HashCode kTextDataFile = 0x01000025;
constexpr HashCode kFontFile = 0x01000042;
// AddUpgradeResources only looks for this file in the wanted list; it does not add it.
constexpr HashCode kPlayerFile = 0x01000002;
// The files every level wants, in this order.
constexpr HashCode kLevelCommonFiles[] = {0x01000006, 0x01000003, 0x0100002b, 0x01000038, 0x0100002c, 0x0100004a,
                                          0x01000023, 0x0100005d, 0x0100007d, 0x010000aa, 0x010000c2};
constexpr uint32_t kPadScript = 0x04000292;
constexpr float kDefaultDepth = -8888.0f;
// These two lie between the front end's depth of 2 and the loading screens' 13, so a new value has
// to keep its place among those.
constexpr int32_t kPauseDepth = 8;
constexpr int32_t kPadDepth = 9;

// The pause and front-end windows are menu screens (a window of another kind has no
// selection sound).
void StopMenuSelectionSound(XHudScriptWnd* wnd)
{
    // The cast gives null for a null window too, so callers need not check whether the window
    // exists.
    if (auto* menu = dynamic_cast<XMenuScreen*>(wnd)) menu->StopSelectionSound();
}

// StartupErrorText walks exactly six rows and falls back to the first, so a table of another
// length needs its loop changed, and row 0 must hold the default text.
struct ErrorRow {
    uint32_t m_LanguageId;
    const char* m_Text;
};

// The start-up error texts by language id; Linux has no language id of its own, so the
// search is always for 1033 and finds the first row.
const ErrorRow kNoGraphicsTexts[6] = {
    {1033, "Tovrel requires DirectX 9.0c or greater to run.\n\n"
           "Please install the version of DirectX from the Tovrel install disc and try again."},
    {1033, "Tovrel requires DirectX 9.0c or greater to run.\n\n"
           "Please install the version of DirectX from the Tovrel install disc and try again."},
    {1036, "Tovrel nécessite DirectX 9.0c ou plus récent pour fonctionner.\n\n"
           "Installez la version de DirectX fournie sur le disque d'installation de Tovrel et réessayez."},
    {1034, "Para ejecutar Tovrel necesita DirectX 9.0c o una versión superior.\n\n"
           "Instale la versión de DirectX que aparece en el disco de instalación de Tovrel e inténtelo de nuevo."},
    {1031, "Tovrel benötigt DirectX 9.0c oder neuer.\n\n"
           "Bitte die DirectX-Version von der Tovrel-Installations-CD installieren und erneut versuchen."},
    {1040, "Per giocare a Tovrel è necessario DirectX9c o successivo.\n\n"
           "Installare la versione di DirectX contenuta nel disco di installazione di Tovrel e riprovare."},
};
const ErrorRow kColourTexts[6] = {
    {1033, "Tovrel must be run in 16bit or 32bit colour mode."},
    {1033, "Tovrel must be run in 16bit or 32bit colour mode."},
    {1036, "Tovrel nécessite une profondeur de couleurs 16 ou 32 bits."},
    {1034, "Tovrel debe ejecutarse con un modo de color de 16 bit o 32 bit."},
    {1031, "Tovrel muss im 16-Bit- oder 32-Bit-Farbmodus ausgeführt werden."},
    {1040, "Tovrel deve essere avviato in modalità colore a 16bit o 32 bit."},
};

// Upgrades a level entered at its start loses before it gets the level's own set.
const HashCode kResetUpgrades[9] = {0x48000026, 0x48000005, 0x48000001, 0x48000008, 0x48000003,
                                    0x4800000c, 0x48000004, 0x4800000b, 0x48000006};

// Copies the bit pattern instead of converting the value, because continue-point variables are
// stored as 32-bit integers. 1.0f becomes 0x3F800000, where a plain cast would give 1. The memcpy
// avoids reading a float through an integer pointer, which the language does not allow.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

}  // namespace

XTovrelApp::XTovrelApp()
{
    m_Name = "Tovrel";
    m_UserFolderName = "TovrelDemo";
    g_Hud = &m_Hud;
}

XTovrelApp::~XTovrelApp()
{
    // Cleared only while it still points at this object's HUD, so a HUD registered later by
    // someone else keeps its pointer.
    if (g_Hud == &m_Hud) g_Hud = nullptr;
    ReleaseDataHandles();
    delete m_pInputDevice;
    m_pInputDevice = nullptr;
}

// ---- Start-up and shutdown -------------------------------------------------------

// The animation cache: 1024 slots, a 10 MB data area, a 2 MB subcache whose blocks may be
// dropped after 8 unused frames.
void XTovrelApp::SizeAnimationCache()
{
    // An initialised cache is left as it is, so a repeated call neither resizes it nor adds a
    // second subcache.
    if (!g_AnimCache.IsInitialised()) {
        g_AnimCache.Init(1024, 0xA00000);
        g_AnimCache.CreateSubcache(0x200000, 8);
    }
}

bool XTovrelApp::InitGame()
{
    SizeAnimationCache();
    // The data path ".\" is the data root, which the display set when its window opened.
    if (g_LoadQueue) {
        // Both lists are mounted before the base start-up runs, so they are in place for whatever
        // it loads. Without a load queue the step is skipped and start-up goes on.
        for (const char* index : {"Filelist.bin", "FListEng.bin"}) {
            KWMountDescriptor descriptor;
            descriptor.m_Path = index;
            g_LoadQueue->MountFileList(descriptor);
        }
    }
    return XGameApp::InitGame();
}

void XTovrelApp::ShutdownGame()
{
    // The base shuts down while the HUD and the data handles still exist; they are put away only
    // afterwards.
    XGameApp::ShutdownGame();
    m_Hud.HideAll();
    ReleaseDataHandles();
}

void XTovrelApp::InitIniPath()
{
    // Has to come first, since the next line builds the path from m_UserDataPath. A root of
    // "/data" gives "/data/TovrelDemo/TovrelDemo.ini".
    SetUserDataPath(m_Services->UserDataRoot().c_str());
    g_SettingsPath = (m_UserDataPath + "/TovrelDemo/TovrelDemo.ini").c_str();
}

const char* XTovrelApp::StartupErrorText(int code, uint32_t languageId)
{
    // Any code but 0 and 1 leaves rows null, and ShowStartupError then shows no message. For code
    // 0, language 1031 matches at index 4, the German text, while 1041 matches nothing and gets
    // row 0.
    const ErrorRow* rows = code == 0 ? kNoGraphicsTexts : code == 1 ? kColourTexts : nullptr;
    if (!rows) return nullptr;
    for (int i = 0; i < 6; ++i)
        if (rows[i].m_LanguageId == languageId) return rows[i].m_Text;
    return rows[0].m_Text;
}

void XTovrelApp::ShowStartupError(int code)
{
    if (const char* text = StartupErrorText(code, 1033)) m_Services->ShowMessage("Tovrel", text);
}

// ---- Frame update --------------------------------------------------------------

void XTovrelApp::UpdateGame()
{
    m_FrameFlag = 1;
    XGameApp::UpdateGame();
    // Without a view or a running world the frame ends here: a pending save stays pending and the
    // windows are not sorted.
    if (!XGameView::GetCurrent() || !m_WorldRuns) return;
    if (m_CurrentState == kStateLevel) m_Hud.Update();
    // The save advances one call a frame. While it reports busy the flag stays set, so the next
    // frame carries on with it.
    if (m_SavePending && g_SaveGameManager) {
        uint8_t busy = 0;
        // Any result ends the save (a failure has shown its message).
        if (g_SaveGameManager->RunSaveGame(busy, false) != XSaveGameManager::kBusy) m_SavePending = 0;
    }
    uint8_t paused = 0;
    if (CanWorldRun(paused)) {
        g_GameItemEnv.Update();
        XGameView::GetCurrent()->SetPaused(false);
    } else {
        XGameView::GetCurrent()->SetPaused(paused != 0);
    }
    m_WindowOrder.Sort();
}

// Gives two answers: the result says whether the game items update, and paused says whether the
// view is held. They can differ, because a waiting shop returns false with paused at 0, which
// stops the items while UpdateGame leaves the view unpaused. Modes not listed stop both.
bool XTovrelApp::CanWorldRun(uint8_t& paused)
{
    paused = 0;
    if (m_CurrentState == kStateFrontEnd) return true;
    if (m_CurrentState != kStateLevel) {
        paused = 1;
        return false;
    }
    switch (GetTopMode()) {
    case kModePlay:
    case 1:
    case 2:
    case 3:
    case kModeEnterLevel:
    case kModeMission: return true;
    case kModeLevelChange:
        // A level change keeps the world running unless the pause screen is still open, in which
        // case both the items and the view stop.
        if (!IsPauseScreenOpen()) return true;
        paused = 1;
        return false;
    case kModeShop:
        // The shop counts as waiting in its states 2 and 7. The one script named here keeps the
        // world running even then.
        return !IsShopWaiting() || m_Hud.GetShopScript() == 0x0400006c;
    default:
        paused = 1;
        return false;
    }
}

// ---- Pause and controller screens ------------------------------------------------

void XTovrelApp::OpenPauseScreen(int32_t pad, int32_t text)
{
    XGameApp::OpenPauseScreen(pad, text);
    // The bits are added to the mask, not assigned, so elements suspended by an earlier screen are
    // still remembered if a second one opens before they were shown again.
    m_SuspendedHudMask |= m_Hud.SuspendElements(0xFFFFFFFFu);
    // A window that is still closing keeps its slot, and no second one is made over it. A text of
    // -1 stands for the standard pause script.
    if (!m_pPauseWnd) OpenScreen(m_pPauseWnd, text == -1 ? kPauseScript : text, false, kPauseDepth);
}

void XTovrelApp::OpenScreen(XHudScriptWnd*& slot, int32_t script, bool padScreen, int32_t depth)
{
    // The window gets the address of the slot as well as being stored in it, so the slot has to
    // outlive the window; both slots are members of the application.
    auto* wnd = new XPauseScreen(&slot, padScreen);
    slot = wnd;
    // A screen whose script does not load closes in its first tick and tells the
    // application, which then leaves its mode.
    if (!wnd->LoadScript(uint32_t(script), kHudFile, -1, kDefaultDepth))
        wnd->StartClose();
    else
        m_WindowOrder.SetWindowDepth(wnd->GetWindow(), depth);
}

// Closing takes more than one call while the window lasts. Each call asks it to close and returns
// false as long as the slot is filled; a call that finds the slot empty goes on to the base. The
// HUD comes back at the first call, before the window has gone.
bool XTovrelApp::ClosePauseScreen(bool remember)
{
    if (m_pPauseWnd) {
        // The script id can only be read while the window exists. A later call with remember false
        // and no window resets it to -1, so repeated calls for one close must pass the same value.
        if (remember) m_RememberedPauseText = m_pPauseWnd->m_EntityId;
        m_pPauseWnd->StartClose();
    } else if (!remember) {
        m_RememberedPauseText = -1;
    }
    // Only elements that the HUD itself still holds as suspended are shown. With 0x1001 noted here
    // and 0x1000 left in the HUD's mask, only 0x1000 comes back.
    m_Hud.Show(m_SuspendedHudMask & m_Hud.m_SuspendedMask);
    m_SuspendedHudMask = 0;
    if (m_pPauseWnd) return false;
    return XGameApp::ClosePauseScreen(remember);
}

void XTovrelApp::OpenPadScreen(int32_t pad)
{
    XGameApp::OpenPadScreen(pad);
    if (GetTopMode() != kModePad) return;  // the pause screen is still closing
    m_SuspendedHudMask |= m_Hud.SuspendElements(0xFFFFFFFFu);
    if (!m_pPadWnd) OpenScreen(m_pPadWnd, kPadScript, true, kPadDepth);
}

bool XTovrelApp::ClosePadScreen(int32_t text)
{
    // Here the HUD stays suspended until the window has gone, since this returns before the
    // elements are shown; the pause screen restores them at once.
    if (m_pPadWnd) {
        m_pPadWnd->StartClose();
        return false;
    }
    m_Hud.Show(m_SuspendedHudMask & m_Hud.m_SuspendedMask);
    m_SuspendedHudMask = 0;
    return XGameApp::ClosePadScreen(text);
}

// Silences the menus and ambient sequences, then pushes the demo exit mode, which
// RunDemoExitCountdown takes off again when the exit screen has finished. The pause window is
// asked to close here, but the front-end window only loses its selection sound, as FreeLevel
// closes it.
void XTovrelApp::EndDemo(bool quit)
{
    XGameApp::EndDemo(quit);
    m_DemoEndQuits = quit ? 1 : 0;
    m_Hud.m_MarkerRequested = 0;
    if (m_pPauseWnd) {
        StopMenuSelectionSound(m_pPauseWnd);
        m_pPauseWnd->StartClose();
    }
    StopMenuSelectionSound(m_pFrontEndWnd);
    for (XRandomSoundSequence& s : m_AmbientSequences) s.Clear();
    PushMode(kModeDemoExit);
}

void XTovrelApp::OnLevelChangeRequested()
{
    m_Hud.HideAll();
    m_HudDuringLoad2 = 1;
    XGameApp::OnLevelChangeRequested();
}

bool XTovrelApp::CanUnloadGeoFile(HashCode code)
{
    // The boot, loading and demo exit screens stay, and so does the HUD fonts' file that
    // they draw their texts in: a level change would otherwise release it before the
    // loading screen's hold, leaving the screen without its text until the new level's
    // files come in (every level's file list wants the fonts again anyway).
    return code != 0x010000d9 && code != 0x010000d8 && code != 0x010000d7 && code != GetTextFontIds().m_File &&
           code != GetButtonFontIds().m_File;
}

// ---- Level files -------------------------------------------------------------------

bool XTovrelApp::BuildLevelFileList()
{
    XGameApp::BuildLevelFileList();
    // When no load is under way the list stays as the base built it, without the game's own
    // additions.
    if (!m_Loading) return true;
    m_WantedFiles.Add(kTextDataFile);
    // The two font sub-files.
    for (HashCode font : {HashCode(0x08000005), HashCode(0x08000001)}) {
        // The file is added along with each sub-file, so a sub-file is never wanted without the
        // file that holds it.
        m_WantedFiles.Add(kFontFile);
        m_WantedSubFiles.Add({kFontFile, font});
    }
    if (m_CurrentState == kStateLevel) {
        for (HashCode f : kLevelCommonFiles) m_WantedFiles.Add(f);
        if (const XLevelTableRow* row = FindLevelTableRow(HashCode(m_CurrentLevel))) {
            for (int32_t mission : row->m_Missions) {
                // Both 0 and -1 mark an unused place in the row, which is passed over without
                // ending the list.
                if (mission == 0 || mission == -1) continue;
                const XMissionPanelRow& panel = XMissionPanelTable::FindRow(HashCode(mission));
                if (panel.m_SubFile != -1) m_WantedSubFiles.Add({kHudFile, HashCode(panel.m_SubFile)});
            }
            for (const XLevelEntrySubFile& e : row->m_EntrySubFiles) {
                if (e.m_File == 0 || e.m_File == -1 || e.m_SubFile == 0 || e.m_SubFile == -1) continue;
                // Only the low 16 bits of an entry count, and 0xFFFF there means every entry. An
                // m_Entry of -1 becomes 0xFFFF and always matches; an m_Entry of 3 matches a
                // requested entry of 0x10003, as both reduce to 3.
                const uint32_t entry = uint32_t(e.m_Entry) & 0xFFFF;
                if (entry == 0xFFFF || entry == (uint32_t(m_RequestedEntry) & 0xFFFF))
                    m_WantedSubFiles.Add({HashCode(e.m_File), HashCode(e.m_SubFile)});
            }
            if (row->m_SharedSubFile != -1)
                m_WantedSubFiles.Add({XLevelTable::kSharedFile, HashCode(row->m_SharedSubFile)});
        }
    } else if (m_CurrentState == kStateFrontEnd) {
        m_WantedFiles.Add(0x0100000a);
        m_WantedFiles.Add(0x0100002b);
    }
    return true;
}

bool XTovrelApp::AddUpgradeResources()
{
    XGameApp::AddUpgradeResources();
    // Weapon sub-files are wanted only in a level whose list already holds the player file, so the
    // wanted files must be complete before this runs.
    if (m_CurrentState != kStateLevel || m_WantedFiles.Find(kPlayerFile) < 0) return true;
    const XLevelTableRow* row = FindLevelTableRow(HashCode(m_CurrentLevel));
    if (!row) return true;
    for (int32_t upgrade : row->m_Weapons) {
        if (upgrade == 0) break;  // the list ends
        uint8_t gaugeOff = 0;
        // The lookup also fills gaugeOff, which has no use here. An item whose slot has no row
        // adds nothing.
        const XWeaponSlotRow* slot = XWeaponSlotTable::GetRow(GetWeaponSlotForItem(HashCode(upgrade), gaugeOff));
        if (slot) m_WantedSubFiles.Add({slot->m_File, HashCode(slot->m_SubFile)});
    }
    return true;
}

// ---- Input device --------------------------------------------------------------

void XTovrelApp::UpdateInputDevice()
{
    if (m_pInputDevice) m_pInputDevice->Update();
}

// Replaces the device with one that suits the state and the control option. The old one is deleted
// first, so a pointer from an earlier GetInputDevice call must not be kept across this. Whichever
// path is taken, a device exists at the end.
void XTovrelApp::CreateInputDevice()
{
    delete m_pInputDevice;
    m_pInputDevice = nullptr;
    // The high half is the kind of device, 1 for keyboard and 2 for pad, and the low half the save
    // slot hint used with a pad. 0x20003 therefore means a pad with hint 3, and the fallback's
    // 0x10000 a keyboard with nothing in the low half.
    const uint32_t option = m_Options.GetValue(XGameOptions::kControlDevice);
    const uint32_t kind = option >> 16;
    // The boot and the front end use the keyboard whatever the option says, and leave the option
    // unchanged so that the chosen device comes back in a level.
    if (m_CurrentState == kStateBoot || m_CurrentState == kStateFrontEnd) {
        m_pInputDevice = new XKeyboardControls();
        LoadKeyboardBindings(m_pInputDevice);
        return;
    }
    if (m_CurrentState == kStateLevel && (kind == 1 || kind == 2)) {
        XGameControls* device = nullptr;
        bool started = false;
        if (kind == 2) {
            m_SaveSlotHint = int32_t(option & 0xFFFF);
            device = new XPadControls();
            started = LoadPadBindings(device);
        } else {
            device = new XKeyboardControls();
            started = LoadKeyboardBindings(device);
        }
        // The member takes the device only once its bindings have loaded; otherwise it is deleted
        // and the keyboard below replaces it.
        if (started) {
            m_pInputDevice = device;
            return;
        }
        delete device;
    }
    // The keyboard stands in, and the option says so from now on.
    m_Options.SetValue(XGameOptions::kControlDevice, 0x10000);
    m_pInputDevice = new XKeyboardControls();
    LoadKeyboardBindings(m_pInputDevice);
}

// ---- Languages -----------------------------------------------------------------

void XTovrelApp::ListLanguages(GrowableArray<XGameLanguage>& list)
{
    list.Add(XGameLanguage::Make(0, "USA", "File_USA.bin", "FListEng.bin", 0, 0x040002c3, 0x08000004));
}

// ---- Continue points, respawn and missions ---------------------------------------

void XTovrelApp::RestartFromContinuePoint()
{
    // During a mission its trigger alone handles the restart through this message: no respawn
    // state is stored and the base restart does not run.
    if (m_pMissionTrigger) {
        g_TriggerManager.SendMessage(m_pMissionTrigger, 0x200);
        return;
    }
    // Stored before the base restart, so the respawn values are already in the continue point when
    // it begins.
    StoreRespawnState(false);
    XGameApp::RestartFromContinuePoint();
}

void XTovrelApp::StoreRespawnState(bool restoreHealth)
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    g_ContinuePointManager.SetVariable(0x58000027, FloatBits(1.0f));
    // A weapon that is waiting takes precedence over the current one; -1 means that none is
    // waiting.
    const int32_t respawn = player->m_WaitingWeaponId != -1 ? player->m_WaitingWeaponId : player->m_CurrentWeaponId;
    g_ContinuePointManager.SetVariable(0x58000029, uint32_t(respawn));
    if (restoreHealth) player->m_Health = player->m_MaxHealth;
}

void XTovrelApp::CompleteCurrentMission()
{
    // FreeLevel calls this on every pass through a level's teardown, so it may run again while
    // that step waits for a window to close.
    if (m_pMissionTrigger) m_pMissionTrigger->CompleteMission();
}

void XTovrelApp::SaveInventoryToContinuePoint()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    // The numbers 0, 1 and 2 identify the stored tables and must match those in
    // ApplyContinuePointInventory, or a table would be restored from another one's records.
    g_ContinuePointManager.StoreInventoryTable(player->m_Pickups, 0);
    g_ContinuePointManager.StoreInventoryTable(player->m_Upgrades, 1);
    g_ContinuePointManager.StoreInventoryTable(player->m_Missions, 2);
}

// Rebuilds the inventory from the continue point, then trims it for a replayed level or resets it
// for a level entered at its start. Each table is cleared before it is restored, so records picked
// up since the last store do not remain.
void XTovrelApp::ApplyContinuePointInventory(XItemHandler_Player* player)
{
    if (!player) return;
    XInventoryItemTable& pickups = player->m_Pickups;
    XUpgradeTable& upgrades = player->m_Upgrades;
    pickups.Clear();
    g_ContinuePointManager.RestoreInventoryTable(pickups, 0);
    upgrades.Clear();
    g_ContinuePointManager.RestoreInventoryTable(upgrades, 1);

    // Both flags are needed: restoring within a replay without a full load takes the other branch
    // and keeps all the records. In this branch the player's missions are neither cleared nor
    // restored.
    if (m_Replay && m_FullLoad) {
        // Replaying an earlier level keeps only what that level may already hold.
        for (int i = pickups.GetRecordCount() - 1; i >= 0; --i) {
            // The walk goes from last to first, so removing record i does not disturb the indexes
            // still to be visited. A record without a definition is removed like one that is not
            // persistent.
            const XPickupDefinition* d = pickups.FindDefinition(pickups.GetRecord(i).m_Id);
            if (!d || !(d->m_Flags & XPickupDefinition::kPersistent)) pickups.RemoveAt(i);
        }
        for (int i = upgrades.GetRecordCount() - 1; i >= 0; --i) {
            const XUpgradeDefinition* d = upgrades.FindDefinition(upgrades.GetRecord(i).m_Id);
            if (!d || !(d->m_Flags & XUpgradeDefinition::kPersistent)) upgrades.RemoveAt(i);
        }
    } else {
        player->m_Missions.Clear();
        g_ContinuePointManager.RestoreInventoryTable(player->m_Missions, 2);
    }

    // Only a full load at entry 0 gets the level's fixed set; other entries keep what was
    // restored. The resets come before the level's weapons, so an item on both lists ends up held.
    // Ids without a table are passed over.
    if (m_FullLoad && m_RequestedEntry == 0) {
        if (const XLevelTableRow* row = FindLevelTableRow(HashCode(m_CurrentLevel))) {
            for (HashCode id : kResetUpgrades)
                if (XInventoryTable* table = player->GetInventoryTable(id)) table->RemoveRecordByKey(id);
            for (int32_t id : row->m_Weapons)
                if (XInventoryTable* table = player->GetInventoryTable(HashCode(id))) table->Add(HashCode(id), 1);
        }
        upgrades.Add(0x48000002, 1);
        // The store reads g_PlayerHandler, not the argument, so player must be that same handler
        // for its tables to be kept.
        SaveInventoryToContinuePoint();
        // The active ids are gathered into their own list first, because completing a mission
        // changes the table they come from. The second store then replaces the missions saved
        // while still active.
        GrowableArray<HashCode> active{0, 4};
        player->m_Missions.ListActiveMissions(active);
        for (HashCode id : active) player->m_Missions.CompleteMission(id);
        SaveInventoryToContinuePoint();
    }
    m_Hud.RefreshInventoryViews();
}

// ---- HUD -------------------------------------------------------------------------

bool XTovrelApp::SetHealthBarStyle(uint8_t style)
{
    // An unchanged style returns early, so the bars are not rebuilt for nothing.
    if (style == m_HealthBarStyle) return true;
    m_HealthBarStyle = style;
    // Each bar is rebuilt in the new style: a suspended one stays closed.
    if (m_SuspendedHudMask & 0x1)
        m_Hud.Hide(0x1);
    else if (m_Hud.m_ExistingMask & 0x1)
        m_Hud.Show(0x1);
    // Unlike element 0x1, which is shown only if it already exists, this one is shown whenever it
    // is not suspended.
    if (m_SuspendedHudMask & 0x1000)
        m_Hud.Hide(0x1000);
    else
        m_Hud.Show(0x1000);
    return true;
}
