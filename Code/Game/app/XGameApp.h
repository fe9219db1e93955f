#pragma once
// The game application: the game's layer over the PC application. It keeps the game
// state and the requested level, the game-mode stack, options, language and texts,
// movies, the pause and controller screens, the window order list and the input
// device, and decides once a frame whether a level change runs or the world may run.
// The final application (XTovrelApp) fills in the game's own screens and devices.
#include "Code/Game/app/XFilePair.h"
#include "Code/Game/app/XFinalBossStatus.h"
#include "Code/Game/app/XGameLanguage.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XWindowOrderList.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/pc/PCApp.h"

#include <cstdint>

class KWViewWnd;
class KWWnd;
class XGameControls;
class XGeoFileHandle;
class XHud;
class XHudScriptView;
class XItemHandler_BossSewer;
class XItemHandler_Player;
class XTrigger;
class XTrigger_Mission;
struct XMissionDefinition;
struct XPickupDefinition;
struct XUpgradeDefinition;

// A reference to an input device: kind 1 the keyboard, 2 a controller; its index.
struct XInputDeviceRef {
    uint32_t m_Kind;
    uint16_t m_Index;
};

struct XSoundModeRow {
    int32_t m_Mode;
    uint32_t m_TextId;
    int32_t m_Enabled;
};

struct XVideoModeRow {
    int32_t m_Code;
    int32_t m_Enabled;
};

class XRandomSoundSequence;

class XGameApp : public PCApp {
public:
    // Game states.
    enum : int32_t { kStateNone = 0, kStateBoot = 1, kStateFrontEnd = 2, kStateLevel = 3 };
    // Game modes on the mode stack.
    enum : int32_t {
        kModePlay = 0,
        kModePause = 4,
        kModePad = 5,
        kModeMovie = 6,
        kModeLevelChange = 7,
        kModeEnterLevel = 8,
        kModeDemoExit = 9,
        kModeShop = 11,
        kModeInventory = 14,
        kModeMission = 15,
    };
    static constexpr int32_t kPauseScript = 0x0400027c;
    static constexpr HashCode kPauseMusic = 0x1b00001d;
    static constexpr HashCode kQuietMusic = 0x1b000025;
    static constexpr int32_t kSoundFadeChannel = 15;
    static constexpr HashCode kFrontEndLevel = 0x0100000d;

    XGameApp();
    ~XGameApp() override;

    static XGameApp* Get() { return static_cast<XGameApp*>(g_App); }

    const char* GetDataFolder() override { return "\\TOVREL"; }
    bool InitEngine() override;
    bool InitGame() override;
    void ShutdownGame() override;
    bool CreatePads() override;
    // The engine's shutdown; 1 after a fatal data error.
    int ShutdownEngine() override;
    void UpdateInput() override;
    void UpdateGame() override;
    const char* GetTitle() override { return m_Name.Text(); }

    // ---- Slots 41-66 ----------------------------------------------------------
    virtual void EndDemo(bool quit);
    virtual void OnOutOfMemory() {}
    virtual void RegisterInputSequences() {}
    virtual void RunDeveloperCommand(int32_t entry, bool flag) { (void)entry, (void)flag; }
    // The developer toggles other parts of the game read (only developer commands set
    // them): the player's health lock, hits that take all health, scrap that is never
    // spent. Null when the application has none.
    enum : int { kToggleHealthLock, kToggleOneHitKill, kToggleKeepScrap };
    virtual const uint8_t* GetDeveloperToggle(int toggle) { (void)toggle; return nullptr; }
    virtual void OpenPauseScreen(int32_t pad, int32_t text);
    virtual bool ClosePauseScreen(bool remember);
    virtual bool IsPauseScreenOpen() { return false; }
    virtual void OpenPadScreen(int32_t pad);
    virtual bool ClosePadScreen(int32_t text);
    virtual bool IsPadScreenOpen() { return false; }
    virtual bool AllowPauseInCutscene() { return false; }
    virtual void UpdateInputDevice() {}
    virtual XGameControls* GetInputDevice() { return nullptr; }
    virtual void CreateInputDevice() = 0;
    virtual void RequestInputDeviceRebuild();
    virtual void RestartFromContinuePoint();
    virtual void ListLanguages(GrowableArray<XGameLanguage>& list);
    virtual void ListSoundModes(GrowableArray<XSoundModeRow>& list);
    virtual void ListVideoModes(GrowableArray<XVideoModeRow>& list);
    virtual bool GetText(int32_t id, KWWideString& out, const char* fallback);
    virtual XGeoFileHandle* GetTextHandle(int32_t id);
    virtual void SaveInventoryToContinuePoint() {}
    virtual void OnLevelChangeRequested();
    virtual bool CanUnloadGeoFile(HashCode code) { (void)code; return true; }
    // Slot 66: the window a clip plays in during a level change (the base has none).
    virtual KWViewWnd* GetLoadingWindow() { return nullptr; }

    // ---- What the game view reads and drives ----------------------------------------
    // Completes the current mission trigger's mission; the HUD (null without one).
    virtual void CompleteCurrentMission() {}
    // Forgets the current mission trigger (the one the HUD's mission events name).
    virtual void ClearCurrentMission() { m_pMissionTrigger = nullptr; }
    virtual XHud* GetHud() { return nullptr; }
    // A new player takes the continue point's inventory tables (the final application's).
    virtual void ApplyContinuePointInventory(XItemHandler_Player* player) { (void)player; }
    // Stores the player's respawn point (and full health with the flag) as continue-point
    // variables before a restart (the final application's; the base has none).
    virtual void StoreRespawnState(bool restoreHealth) { (void)restoreHealth; }
    // The control mode byte with the health bars rebuilt for it (the final application's;
    // the base has no HUD and keeps the byte).
    virtual bool SetHealthBarStyle(uint8_t style)
    {
        (void)style;
        return false;
    }
    // Clear while the view is faded to black (the scene is not drawn); a save flow runs
    // on in the frame update while set; 1 while the player drives the watch-bot.
    uint8_t m_ViewDrawn = 1;
    uint8_t m_SavePending = 0;
    uint8_t m_HealthBarStyle = 0;
    // The current level's kind (4: ball levels, whose special faces the ball rides).
    uint8_t m_LevelKind = 0;

    // ---- Bosses, as the HUD's boss bars read them ---------------------------------
    // The live sewer boss (its handler sets and clears it); null without one.
    XItemHandler_BossSewer* m_pSewerBoss = nullptr;
    // The final boss fight's status (written by the final boss, read by its bar).
    XFinalBossStatus m_FinalBossStatus;

    // ---- Triggers the level registers ---------------------------------------------
    // The level-start trigger a script trigger of the level registers: it gets message
    // 0x101 when the level is entered and is forgotten when the level is unloaded.
    XTrigger* m_pLevelStartTrigger = nullptr;
    // The current mission trigger: the mission the HUD names, and the restart controller
    // (a restart from the continue point goes through it while it exists).
    XTrigger_Mission* m_pMissionTrigger = nullptr;

    // ---- Level data handles (the final application's) ---------------------------
    // The level's data handles: the character table (entity 0x14000005 of file
    // 0x01000023) and the projectile kinds.
    enum : int32_t { kCharacterTable = 0, kProjectileKinds = 1, kDataHandleCount = 2 };
    // The handle, or null for another index or without one (the base has none).
    virtual XGeoFileHandle* GetDataHandle(int32_t which)
    {
        (void)which;
        return nullptr;
    }

    // ---- Inventory definition lists (the final application's data tables) ----------
    virtual const GrowableArray<XPickupDefinition>* GetPickupDefinitions() { return nullptr; }
    virtual const GrowableArray<XUpgradeDefinition>* GetUpgradeDefinitions() { return nullptr; }
    virtual const GrowableArray<XMissionDefinition>* GetMissionDefinitions() { return nullptr; }
    // The sound sequence a character's kill by the player triggers; null for none.
    virtual XRandomSoundSequence* GetKillSoundSequence() { return nullptr; }

    // ---- Mode stack ------------------------------------------------------------
    int32_t PushMode(int32_t mode);
    void PopMode(int32_t mode, bool anywhere);
    void RemoveMode(int32_t mode);
    void ReplaceTopMode(int32_t mode);
    bool IsModeOnStack(int32_t mode) const;
    int32_t GetTopMode() const;
    // The top of the mode stack is mode 2 or 3 (the world counts as paused).
    bool IsTopModeTwoOrThree() const
    {
        const int32_t top = GetTopMode();
        return top == 2 || top == 3;
    }

    // ---- Level flow --------------------------------------------------------------
    // Starts a change of game state (1 boot, 2 front end, 3 level); ignored while a
    // change runs. Full load unless the same level in the same state is asked without
    // force (a reload).
    void RequestLevelChange(int32_t state, HashCode level, int32_t entry, bool force);
    // Records a file an item uses in the first file list while file-list recording is on;
    // nothing in the game switches that recording on or reads the list, so it keeps nothing.
    void AddToFileList(HashCode code) { (void)code; }
    // A level (re)load in the current game state (not forced unless asked).
    void RequestLevelChangeInMode(HashCode level, int32_t entry, bool force)
    {
        RequestLevelChange(m_CurrentState, level, entry, force);
    }
    // One step of the level change: false while it runs, true once it completed (also
    // when none runs).
    bool StepLevelLoad();
    // Shutdown teardown: finishes a gather, then clears items, paths, triggers and maps.
    void UnloadLevel();

    // Load steps the final application replaces (slots 67-95). Each returns false to be
    // called again next frame, true when done. The base has no screens: its screen
    // steps succeed at once.
    virtual bool ShowBootScreen() { return true; }
    virtual bool WaitScreenShown() { return true; }
    virtual bool FinishBoot();
    virtual bool ShowLoadingScreen() { return true; }
    virtual bool FadeOutForLoad();
    virtual bool WaitLoadingScreenShown() { return true; }
    virtual bool LoadStepNothing() { return true; }
    virtual bool PlayExitClip() { return true; }
    virtual bool PrepareForLoad();
    virtual bool HoldLoadingScreen() { return true; }
    virtual bool FreeLevel();
    // The first part of FreeLevel, which every override runs before its own: a running
    // movie is closed and the step waits while the movie mode is on top; then the mode
    // stack is emptied.
    bool CloseModesForFree();
    virtual bool CommitLevel();
    virtual bool LoadLevelSoundBanks();
    virtual bool LoadLevelData();
    virtual bool BuildLevelWorld();
    virtual bool EnterLevel();
    virtual bool HideLoadingScreen() { return true; }
    virtual bool CloseLoadingScreen() { return true; }
    virtual bool HideBootScreen() { return true; }
    virtual bool CloseBootScreen() { return true; }
    virtual bool EnterLevelScripts();
    virtual bool ShowDemoExitScreen() { return true; }
    virtual bool WaitDemoExitScreenShown() { return WaitScreenShown(); }
    virtual bool RunDemoExitCountdown() { return true; }
    // Load step 13: empties the world of the old level (keeps maps, paths and triggers'
    // data on a reload).
    bool UnloadForReload();
    // Empties the world of the level: lights, items, ambient sequences, the AI's
    // avoid list; a full clear also drops paths, triggers and maps, otherwise the
    // triggers are re-placed from the current map.
    void ClearLevelWorld(bool full);
    // Opens the three text handles and loads their language sub-files for the state.
    void OpenTextHandles();
    void ReleaseTextHandles();
    // Destroys the handles' storage (at game shutdown, while the engine heaps live).
    void FreeTextHandles();
    // Seconds since local midnight, or -1 when the local time cannot be read.
    int32_t ReadStartClock();
    void Quit(int32_t kind);
    void ReturnToFrontEnd(int32_t reason);

    // ---- Level files (load steps of a level change) ------------------------------
    // Slot 83: the wanted files and sub-files of the requested level. The base wants
    // the current level's own file (the front end's for a code outside the levels).
    virtual bool BuildLevelFileList();
    // Slot 86: the resource files of the triggers near the reference position and the
    // continue point's stored file lists.
    virtual bool AddUpgradeResources();
    // Appends {file, sub-file} to the wanted sub-files while a level change runs.
    void AddWantedSubFile(HashCode file, HashCode subFile);
    // Removes the wanted files and pairs from the unwanted lists, then -1 entries.
    void PruneLoadLists();
    // Requests the wanted files (true once the list is empty and the queue idle).
    bool LoadWantedFiles();
    // Starts the wanted sub-files (true when the list was empty at a round's start).
    bool LoadWantedSubFiles();
    bool WaitForLoads();
    bool ReleasePreloadUnwanted();
    bool ReleaseUnwanted();
    // The frame pacer's bounds for a level: maximum 60 / the level row's divisor (60
    // without a row), minimum half of it; the logic rate follows the maximum.
    void SetLevelFrameRate(HashCode level);
    // Records that the level's own file (or a wanted sub-file's file) cannot be loaded.
    void FailLevelLoad(HashCode file, const char* what);

    // ---- Movies --------------------------------------------------------------
    // Opens the movie "Mov/<name>.avi" of the data folder in the window and pushes mode 6;
    // false when it cannot play.
    virtual bool PlayMovie(const char* name, KWViewWnd* window, bool skippable);
    void CloseMovie();
    void UpdateMovie();
    bool IsMovieOnTop() const { return GetTopMode() == kModeMovie; }

    // ---- Pause and controller screens ------------------------------------------
    int32_t GetPadNeedingAttention(uint8_t& flag);
    bool CanOpenPauseScreen();
    bool CanOpenPadScreen();

    // ---- Language and texts ----------------------------------------------------
    void SelectLanguage();
    void ApplyLanguage(const GrowableArray<XGameLanguage>& list, uint32_t index);

    void ShakeCameraAndPad(uint8_t strength, int32_t frames, bool camera, bool pad);

    // ---- Input devices ---------------------------------------------------------
    void ListInputDevices(GrowableArray<XInputDeviceRef>& list);
    bool GetDeviceIdentity(const uint8_t (&id)[16], XInputDeviceRef& out);
    bool GetDeviceGuid(uint8_t (&out)[16], const XInputDeviceRef& ref);
    // Appends the device's name: the keyboard's text (fallback "!KEYBOARD!"), a
    // connected pad's product name, "???" for anything else.
    void GetDeviceName(const XInputDeviceRef& ref, KWWideString& out);
    // The keyboard 2; a connected pad 1 when it has force feedback, else 2; other 0.
    int32_t GetDeviceKind(const XInputDeviceRef& ref);
    static const uint8_t kKeyboardIdentity[16];
    // The device's default binding table (48 actions); null when it has none.
    static const int32_t* GetBindingTable(const XInputDeviceRef& ref);

    // ---- Members ---------------------------------------------------------------
    // The three language text handles (main, kind 0x22, kind 0x49 texts), opened at the
    // level data load step on the handles below and released when a level is freed.
    XGeoFileHandle* m_pTextHandle = nullptr;
    XGeoFileHandle* m_pTextHandle22 = nullptr;
    XGeoFileHandle* m_pTextHandle49 = nullptr;
    // The HUD script views: each adds itself when made and leaves when deleted.
    GrowableArray<XHudScriptView*> m_ExtraWindows{0, 4};
    int32_t m_LogicRate = 60;
    int32_t m_RefreshRate = 60;
    int32_t m_AttentionPad = 0;
    int32_t m_RememberedPauseText = -1;
    int32_t m_CurrentState = kStateNone;
    int32_t m_RequestedEntry = 0;
    int32_t m_RequestedState = kStateNone;
    int32_t m_PreviousState = kStateNone;
    int32_t m_PreviousLevel = -1;
    int32_t m_RequestedLevel = -1;
    int32_t m_CurrentLevel = -1;
    int32_t m_FrontEndReason = -1;
    uint8_t m_Loading = 0;
    uint8_t m_StepBusy = 0;
    uint8_t m_HudDuringLoad1 = 0;
    uint8_t m_FullLoad = 1;
    uint8_t m_HudDuringLoad2 = 0;
    uint8_t m_InputRebuildPending = 0;
    uint8_t m_CutsceneControl = 0;
    uint8_t m_DemoEndQuits = 0;
    uint8_t m_WorldRuns = 1;
    uint8_t m_MovieSkippable = 0;
    XGameOptions m_Options;
    KWViewWnd* m_pMovieWindow = nullptr;
    GrowableArray<int32_t> m_Modes{0, 4};
    uint8_t m_LanguageIndex = 255;
    int32_t m_LanguageTextId = 0;
    HashCode m_LanguageSubFile = 0;
    XWindowOrderList m_WindowOrder;
    int32_t m_SaveSlotHint = 0;
    // The menus' selection taken over when a new game starts without storage (-1 none).
    int32_t m_RememberedMenuSelection = -1;
    int32_t m_RememberedMusic = -1;
    uint8_t m_RememberedMusicLock = 0;

    XGeoFileHandle* m_pTextHandleStore = nullptr;

    // The six load lists.
    GrowableArray<HashCode> m_WantedFiles{0, 4};
    GrowableArray<XFilePair> m_WantedSubFiles{0, 16};
    GrowableArray<HashCode> m_UnwantedFiles{0, 4};
    GrowableArray<XFilePair> m_UnwantedSubFiles{0, 16};
    GrowableArray<HashCode> m_PreloadFiles{0, 4};
    GrowableArray<XFilePair> m_PreloadSubFiles{0, 16};
    // Set when a load step found that a level file cannot be loaded; the file.
    uint8_t m_LevelLoadFailed = 0;
    HashCode m_FailedLevelFile = 0;
    const char* m_pFailedWhat = nullptr;
    // The continue point's stored file lists are discarded on a full load while set.
    uint8_t m_Replay = 0;

    // The level change: its step (0 idle), the start clock of the boot and demo exit
    // screens (seconds since midnight, -1 none), the demo exit countdown in seconds.
    int32_t m_LoadStep = 0;
    int32_t m_StartClock = -1;
    float m_DemoExitCountdown = 10.0f;
    // Set when a level's own file or map could not be loaded: the program ends with 1.
    uint8_t m_FatalDataError = 0;

protected:
    // Whether the shop window waits in its states 2 or 7 (the final application's shop).
    virtual bool IsShopWaiting() { return false; }
    // Loads the bindings of a device started for index; false when it cannot start.
    bool LoadPadBindings(XGameControls* device);
    bool LoadKeyboardBindings(XGameControls* device);

private:
    uint8_t m_OutOfMemoryHookInstalled = 0;
    void RememberMusic();
    void RestoreMusic();
};

// Plays a music stream, cross-fading with both fade times (looping).
void PlayGameMusic(HashCode music, int32_t fadeOut, int32_t fadeIn);
