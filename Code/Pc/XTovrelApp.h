#pragma once
// The final game application: names the program, its window and its settings file,
// and fills in the game's own screens (pause, controller, front end), the HUD, the
// input device, the world-run decision and the continue-point inventory.
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XMissionTable.h"
#include "Code/Game/app/XUpgradeTable.h"
#include "Code/Game/app/XRandomSoundSequence.h"

#include <cstdint>

class XGameControls;
class XHudScriptWnd;
class XItemHandler_Player;

class XTovrelApp : public XGameApp {
public:
    XTovrelApp();
    ~XTovrelApp() override;

    static XTovrelApp* Get() { return static_cast<XTovrelApp*>(g_App); }

    bool InitGame() override;
    void ShutdownGame() override;
    void InitIniPath() override;
    const char* GetTitle() override { return "Tovrel Demo"; }
    void ShowStartupError(int code) override;
    void UpdateGame() override;

    void EndDemo(bool quit) override;
    void OpenPauseScreen(int32_t pad, int32_t text) override;
    bool ClosePauseScreen(bool remember) override;
    bool IsPauseScreenOpen() override { return m_pPauseWnd != nullptr; }
    void OpenPadScreen(int32_t pad) override;
    bool ClosePadScreen(int32_t text) override;
    bool IsPadScreenOpen() override { return m_pPadWnd != nullptr; }
    bool AllowPauseInCutscene() override { return m_Hud.GetMissionEntries() > 0; }
    void UpdateInputDevice() override;
    XGameControls* GetInputDevice() override { return m_pInputDevice; }
    void CreateInputDevice() override;
    void RestartFromContinuePoint() override;
    void ListLanguages(GrowableArray<XGameLanguage>& list) override;
    void SaveInventoryToContinuePoint() override;
    void OnLevelChangeRequested() override;
    bool CanUnloadGeoFile(HashCode code) override;
    bool BuildLevelFileList() override;
    bool AddUpgradeResources() override;

    // ---- Level flow: the game's screens, the exit clip and its own steps --------------
    KWViewWnd* GetLoadingWindow() override;
    bool ShowBootScreen() override;
    bool WaitScreenShown() override;
    bool ShowLoadingScreen() override;
    bool WaitLoadingScreenShown() override;
    bool PlayExitClip() override;
    bool HoldLoadingScreen() override;
    bool FreeLevel() override;
    // Reads the data tables (in the front end the mission definitions only) and opens
    // the data handles; in a level also fills the two ambient sound sequences and adds
    // them to the world.
    bool LoadLevelData() override;
    bool EnterLevel() override;
    bool HideLoadingScreen() override;
    bool CloseLoadingScreen() override;
    bool HideBootScreen() override;
    bool CloseBootScreen() override;
    bool ShowDemoExitScreen() override;
    bool RunDemoExitCountdown() override;
    // The movie the change from the current to the requested level plays, or null.
    const char* FindExitClip();

    // Start-up error text of code 0 or 1 for a language id (the first row when none
    // matches); null for other codes.
    static const char* StartupErrorText(int code, uint32_t languageId);

    bool CanWorldRun(uint8_t& paused);
    bool SetHealthBarStyle(uint8_t style) override;
    void StoreRespawnState(bool restoreHealth) override;
    void CompleteCurrentMission() override;
    XHud* GetHud() override { return &m_Hud; }
    const uint8_t* GetDeveloperToggle(int toggle) override
    {
        return toggle >= 0 && toggle < 8 ? &m_DeveloperToggles[toggle] : nullptr;
    }
    void ApplyContinuePointInventory(XItemHandler_Player* player) override;
    void SetUserDataPath(const char* path) { m_UserDataPath = path ? path : ""; }

    // The data tables of a level: pickup, upgrade and mission definitions.
    using Record28 = XPickupDefinition;
    using Record12 = XUpgradeDefinition;
    using Record16 = XMissionDefinition;
    const GrowableArray<XPickupDefinition>* GetPickupDefinitions() override { return &m_DataTable28; }
    const GrowableArray<XUpgradeDefinition>* GetUpgradeDefinitions() override { return &m_DataTable12; }
    const GrowableArray<XMissionDefinition>* GetMissionDefinitions() override { return &m_DataTable16; }
    GrowableArray<Record28> m_DataTable28{0, 16};
    GrowableArray<Record12> m_DataTable12{0, 16};
    GrowableArray<Record16> m_DataTable16{0, 16};
    // The level's two data handles: the character table and the projectile kinds.
    XGeoFileHandle* GetDataHandle(int32_t which) override
    {
        return which >= 0 && which < kDataHandleCount ? &m_DataHandles[which] : nullptr;
    }
    XGeoFileHandle m_DataHandles[kDataHandleCount];
    // Binds a data handle unless it is bound to a loaded file already.
    void OpenDataHandle(int which);
    void ReleaseDataHandles();
    XRandomSoundSequence m_AmbientSequences[2];
    // The kill sound: the first ambient sequence.
    XRandomSoundSequence* GetKillSoundSequence() override { return &m_AmbientSequences[0]; }
    XHud m_Hud;
    uint32_t m_SuspendedHudMask = 0;
    XHudScriptWnd* m_pPauseWnd = nullptr;
    XHudScriptWnd* m_pPadWnd = nullptr;
    XHudScriptWnd* m_pFrontEndWnd = nullptr;
    float m_LoadingHoldSeconds = 3.0f;
    uint8_t m_DeveloperToggles[8] = {};
    uint8_t m_FrameFlag = 0;
    XGameControls* m_pInputDevice = nullptr;
    // Exit clip: playing, prepared, waiting for the movie window, out-of-memory
    // recovery pending.
    uint8_t m_ExitClip[4] = {0, 0, 0, 1};

protected:
    bool IsShopWaiting() override { return m_Hud.GetShopState() == 2 || m_Hud.GetShopState() == 7; }

private:
    // Sizes the animation cache: 1024 slots, 0xA00000 bytes, a 0x200000-byte subcache
    // whose entries may go after 8 unused frames.
    void SizeAnimationCache();
    // A pause screen (padScreen: the controller screen) in the slot with its script, at
    // the display depth.
    void OpenScreen(XHudScriptWnd*& slot, int32_t script, bool padScreen, int32_t depth);
};
