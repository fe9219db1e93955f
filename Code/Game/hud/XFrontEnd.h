#pragma once
// XFrontEnd: the one menu screen of the front-end state. It moves between the scripts of
// the front-end file (boot wait, logo movies, title, main menu, new game and load slots,
// level select, options and controls, bonus features, credits, quit) with deferred
// script changes, plays the logo, attract and bonus movies, and drives the save
// manager's per-frame flows from its items. Bonus features unlock by the progress and
// the collectibles of the saved games.
#include "Code/Game/hud/XMenuScreen.h"

#include <cstdint>

class XFrontEnd : public XMenuScreen {
public:
    static constexpr HashCode kFile = 0x0100000a;
    // Scripts.
    static constexpr int32_t kBootWaitScript = 0x04000017;
    static constexpr int32_t kAttractScript = 0x040002a2, kLogoScript = 0x040002ea;
    static constexpr int32_t kTitleScript = 0x04000035, kTitleAfterLogosScript = 0x040002ad;
    static constexpr int32_t kMainMenuScript = 0x04000346;
    static constexpr int32_t kNewGameScript = 0x04000010, kLoadGameScript = 0x04000011;
    static constexpr int32_t kLevelSelectScript = 0x04000098;
    static constexpr int32_t kBonusListScript = 0x040000cf;
    static constexpr int32_t kCreditsScript = 0x04000286;
    static constexpr int32_t kContinueScript = 0x040002a8;
    static constexpr int32_t kQuitScript = 0x040002f8;
    // The entry key every menu script starts at and the one the slot menus leave by.
    static constexpr int32_t kEntryKey = 0x46000037, kExitKeyBack = 0x46000038;
    // Music.
    static constexpr HashCode kQuietMusic = 0x1b000025, kMenuMusic = 0x1b000026, kCreditsMusic = 0x1b000021;
    // Sounds: confirm, locked bonus.
    static constexpr HashCode kLockedSound = 0x1af002c5;
    // Items.
    enum : int32_t {
        kItemNewGame = 0x46000001,
        kItemLoadGame = 0x46000002,
        kItemOptions = 0x46000003,
        kItemBonus = 0x46000004,
        kItemQuit = 0x46000005,
        kItemNewSlot0 = 0x46000006,
        kItemLoadSlot0 = 0x46000009,
        kItemCheckDevice = 0x4600000c,
        kItemReadSlots = 0x4600000d,
        kItemQuitYes = 0x4600000e,
        kItemQuitNo = 0x4600000f,
        kItemContinueWithoutSave = 0x46000011,
        kItemPellmor = 0x46000014,
        kItemPressStart = 0x4600001e,
        kItemMessageAnswer = 0x4600002b,
        kItemBonusRead = 0x46000034,
        kItemBonusEntry = 0x46000035,
        kItemCorvine = 0x46000036,
        kItemQuitFromOptions = 0x4600003c,
        kItemCredits = 0x46000048,
        kItemTamsel = 0x46000049,
        kItemAttract = 0x4600004b,
        kItemContinueGame = 0x4600004c,
        kItemContinueRead = 0x4600004d,
        kItemBootWait = 0x4600004f,
        kItemStill = 0x4600005f,
        kItemHalvard = 0x46000064,
    };
    // Bonus rows and unlock bits.
    static constexpr int kBonusRows = 24;
    static constexpr int kMultiPartRow = 13, kMultiParts = 5, kLanguageRow = 20, kCreditsRow = 21;
    static constexpr int kCollectibleBit = 12, kCollectibles = 8;
    static constexpr uint32_t kAlwaysUnlocked = (1u << 20) | (1u << 21);
    static constexpr int kCreditPages = 16;
    static constexpr int32_t kCreditsText = 0x49000064;
    // Ticks of the 60 Hz counter between two attempts at a bonus movie, ticks a movie
    // plays before it can be skipped, updates after the bonus list opens before a bonus
    // can start, seconds on the title before the attract movies.
    static constexpr int32_t kMovieRetryTicks = 10, kSkipAfterTicks = 4, kBonusCooldown = 10;
    static constexpr float kAttractSeconds = 120.0f;
    static constexpr HashCode kLevelVariable = 0x58000006, kLevelsReachedVariable = 0x58000007;
    static constexpr uint32_t kGameCompleteBit = 0x1000;

    struct BonusRow {
        bool m_Movie;
        const char* m_MovieName;  // movies: the clip (row 13: the first of its parts)
        int32_t m_Screen;         // screens: the script (-1 for movies)
        int32_t m_Title;          // title text id
        const char* m_Label;
    };
    static const BonusRow kBonusTable[kBonusRows];
    static const HashCode kCollectibleIds[kCollectibles];

    explicit XFrontEnd(XHudScriptWnd** owner = nullptr);
    ~XFrontEnd() override;

    // ----- Overrides -----
    void Update() override;
    void OnScriptLoaded() override;
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window) override;
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window) override;
    void UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window) override;
    void UpdateItemMoving(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window) override;
    bool IsItemReady(XHudMenuItem* item, XHudScriptWnd* window) override;
    bool OnObjectEnter(XHudObjectBinding& binding) override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    bool OnChildEnter(XHudChildLink& link) override;
    bool ResolveTag(XHudTextChannel& text, KWWideString& tag) override;
    uint32_t GetViewFlags() override { return 0x100000; }
    bool CanTakeInput(bool& blockedByBusyItem) override;
    void OnClear() override {}
    const char* GetName() override { return "XFrontEnd"; }
    // A screen whose script the data lacks: the flow goes on as it would after it.
    void OnScriptLoadFailed() override;

    // ----- Own operations -----
    // Navigation applied once the save manager's message has gone; each clears the others.
    void SetPendingKeyId(int32_t id);
    void SetPendingSelect(int32_t index);
    void SetPendingScript(int32_t script, int32_t startKeyId);
    // True whenever something was pending (applied or still waiting for the message).
    bool ApplyPendingNavigation();
    // Starts the bonus of the item's row; false when the row is locked or unknown.
    bool StartBonus(XHudMenuItem* item, bool& unloadsHighlight);
    void ComputeUnlockedBonuses(bool recompute, bool fromSaves);
    // One tick of the credits; true once the last page has passed.
    bool CreditsStep();
    void FadeOutStep();
    // Answers the save manager's open message with an option (0-3).
    void AnswerSaveMessage(int32_t option);
    // Level select: items past the highest level reached go; the current level's is selected.
    void SelectLevelItem();
    // Starts the loaded game: at the level of a level table row, or (-1) where it was saved.
    void StartLoadedGame(int32_t levelRow);
    // A new game in the level of the level table's first row.
    void StartNewGame();
    // The screen and sub-file of a screen row (row 20 by the language).
    static int32_t BonusScreen(int row, int32_t language, int32_t* subFile);
    bool IsBonusUnlocked(int row) const;
    // Music through the sound client (id, 5, 20, 1, restart); with unlessPlaying nothing
    // changes while the id plays.
    virtual void PlayMusic(HashCode id, bool restart, bool unlessPlaying);
    // A multi-part movie is between or in its parts (the screen is hidden behind black).
    bool InMultiPartMovie() const { return m_MultiPart >= 0; }

    // The developer cheats: every level open on the level select, every bonus unlocked.
    static uint8_t s_AllLevelsCheat;
    static uint8_t s_AllBonusesCheat;

    bool m_BonusView = false;
    uint32_t m_UnlockedBonuses = 0;
    int32_t m_SelectedBonus = -1;
    float m_IdleSeconds = 0.0f;
    int32_t m_MovieTicks = 0;
    int32_t m_InputCooldown = 0;
    bool m_FlowDone = false;
    int32_t m_PendingKeyPosition = -1;
    int32_t m_PendingKeyId = -1;
    int32_t m_PendingNavSelect = -1;
    int32_t m_PendingScript = -1;
    int32_t m_PendingScriptKey = -1;
    bool m_FlowLock = false;
    int32_t m_CreditsPage = -1;
    bool m_FadingOut = false;
    float m_Fade = 1.0f;
    int32_t m_BonusSubFile = -1;
    // The bonus movie player: the part of a multi-part movie (-1 none), the 60 Hz count of
    // the last attempt, whether a movie of the player runs.
    int32_t m_MultiPart = -1;
    int32_t m_LastMovieAttempt = -1000;
    bool m_BonusMoviePlaying = false;
    // The save manager's busy byte of the running flow.
    uint8_t m_FlowBusy = 0;
    // The view's own clearing while it is black between movie parts.
    bool m_Blackened = false;
    bool m_SavedClearFlag = false;
    uint32_t m_SavedClearColour = 0;

private:
    void ChooseRateAndMusic();
    // Plays a movie in the owning view; true when it started.
    bool StartMovie(const char* name);
    // A movie item's tick: counts while the movie plays and closes it on a skip after
    // kSkipAfterTicks; true once no movie is on top.
    bool MovieTick();
    // The next item, or the title once there is none.
    void Advance();
    // Go to S: a deferred change at the entry key.
    void GoToScript(int32_t script);
    // Reloads the script at once at a key id.
    void LoadNow(int32_t script, int32_t keyId);
    void RunSaveFlow(XHudMenuItem* item, bool first);
    void RunBonusMovie(XHudMenuItem* item);
    bool BackToBonusList();
    bool HandleBack();
    bool OtherAction(int32_t action);
    // The level select hides the level bindings of rows that have no item.
    bool IsLevelBindingBeyondItems(int32_t id) const;
    // Ready for a flow item: loaded and resting at the item, no message showing.
    bool IsReadyFor(const XHudMenuItem* item);
    bool SaveMessageShowing() const;
    void SetHidden(bool hidden);
    XHudMenuItem* ItemById(int32_t id) { return GetItem(FindItemByKeyId(id)); }
};
