#pragma once
// XPauseScreen: the in-level menu (resume, options, controls, quit) with the mission
// panel, which shows the current mission's picture, title and objectives and the
// player's collection counters; with isPadScreen the same class is the controller-missing
// screen (script 0x4000292), which names the controller to reconnect. The application
// opens both; the screen resumes by playing itself back and failing the load of entity -1,
// and tells the application to close it when it goes.
#include "Code/Game/hud/XMenuScreen.h"

#include <cstdint>

class XPauseScreen : public XMenuScreen {
public:
    static constexpr int32_t kMainScript = 0x0400027c;
    static constexpr int32_t kOptionsScript = 0x040002ed;
    static constexpr int32_t kControlsScript = 0x04000280;
    static constexpr int32_t kQuitScript = 0x040002ab;       // quit to the front end
    static constexpr int32_t kQuitGameScript = 0x040002ac;   // quit the program
    static constexpr int32_t kPadScript = 0x04000292;
    // Item events.
    enum : int32_t {
        kItemOptions = 0x46000003,
        kItemQuitYes = 0x4600000e,
        kItemQuit = 0x46000005,
        kItemQuitNo = 0x4600000f,
        kItemResume = 0x46000010,
        kItemQuitGame = 0x4600003c,
    };
    // Actions offered to items.
    enum : int32_t { kActionStart = 16, kActionBack = 38 };
    static constexpr float kResumeRate = 9.0f;
    // Mission panel.
    static constexpr int32_t kMissionText = 0x45000056, kCollectiblesText = 0x45000057, kUpgradesText = 0x4500017f;
    static constexpr int32_t kPictureBinding = 0x1500004c, kPanelBinding = 0x15000078;
    static constexpr int32_t kFirstObjectiveBinding = 0x1500008b;
    static constexpr int32_t kNoMissionModel = 0x02000072;
    static constexpr uint32_t kClosedColour = 0x80282880u, kOpenColour = 0x80808080u;
    static constexpr int kCollectibles = 8, kUpgrades = 16;
    static const uint32_t kCollectibleIds[kCollectibles];
    static constexpr uint32_t kFirstUpgrade = 0x4800000e;

    explicit XPauseScreen(XHudScriptWnd** owner = nullptr, bool isPadScreen = false);
    ~XPauseScreen() override;

    // Fills the mission panel for missionId.
    void RefreshMissionPanel();
    // How many of the ids the player holds at least one of.
    static int32_t CountHeld(const uint32_t* ids, int count);

    // ----- Overrides -----
    bool CanClose() override;
    void OnScriptLoaded() override;
    void OnItemsCollected() override;
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool FilterTextId(XHudTextChannel& text, int32_t& textId) override;
    bool ResolveTag(XHudTextChannel& text, KWWideString& tag) override;
    bool CanTakeInput(bool& blockedByBusyItem) override;
    void OnScriptLoadFailed() override;
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window) override;
    const char* GetName() override { return "XPauseScreen"; }

    bool m_IsPadScreen = false;
    int32_t m_MissionId = -1;

private:
    // Deferred change to the script, the current one leaving by its exit key.
    void GoTo(int32_t script);
    void Resume();
    // Tells the application to close this screen: while the screen exists it starts
    // closing; from the destructor the application leaves the screen's mode.
    void CloseInApplication();
};
