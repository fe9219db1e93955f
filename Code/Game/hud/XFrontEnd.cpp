/*
 * Runs the screens outside play, from boot wait, logo movies and title through the menus, save
 * slots and level select to the bonus list and credits. Each screen is a script: OnScriptLoaded
 * resets the shared state and selects a first item, OnItemSelected starts that item's work,
 * UpdateItem steps it, and OnItemAction answers presses. Save flows span many updates and return a
 * result code; the move that follows is often stored as pending and carried out once no save
 * message is showing. The bonus list keeps one bit per table row, worked out from the save slots,
 * and that mask decides what can be opened and what is drawn dimmed or locked. Loading a script
 * clears pending moves and the input lock, so code that needs either must set it afterwards.
 */
#include "Code/Game/hud/XFrontEnd.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/app/XSaveLoadScreen.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <cstring>

// Read by SelectLevelItem, where it replaces the saved mask by 0xfff. The highest bit is then 11,
// so at most twelve level items are kept.
uint8_t XFrontEnd::s_AllLevelsCheat = 0;
// Takes effect when ComputeUnlockedBonuses next runs, not at the moment it is set.
uint8_t XFrontEnd::s_AllBonusesCheat = 0;

// A row's index is also its bit in m_UnlockedBonuses and the value of its list item, so rows
// cannot be reordered on their own. Movie rows carry a file name and -1 as screen, the others a
// screen id and a null name. The last column is the fallback handed over with the title id when
// the text is looked up.
const XFrontEnd::BonusRow XFrontEnd::kBonusTable[kBonusRows] = {
    {true, "EnterM01", -1, 0x450002e4, "!!!Tibbet's Home Clip"},
    {true, "ExitM01", -1, 0x450002e5, "!!!Sprocket Town Clip"},
    {true, "ExitM02", -1, 0x450002e6, "!!!City Journey Clip"},
    {true, "ExitM03", -1, 0x450002e7, "!!!The City Clip"},
    {true, "ExitM04", -1, 0x450002e8, "!!!Ostrander's Factory Clip"},
    {true, "ExitM05", -1, 0x450002e9, "!!!Rustling Zone Clip"},
    {true, "ExitM10", -1, 0x450002ea, "!!!City Raceways Clip"},
    {true, "ExitM06", -1, 0x450002eb, "!!!The Old Sewer Clip"},
    {true, "ExitM11", -1, 0x450002ec, "!!!Sewer Showdown Clip"},
    {true, "ExitM07", -1, 0x450002ed, "!!!Mansion Clip"},
    {true, "ExitM08", -1, 0x450002ee, "!!!Ostrander Chase Clip"},
    {true, "ExitM12", -1, 0x450002ef, "!!!Game Complete Clip"},
    {true, "Bonus01", -1, 0x450002f0, "Bonus Movie 13"},
    {true, "Bonus02", -1, 0x450002f1, "Bonus Movie 14"},
    {false, nullptr, 0x0400015b, 0x450002f2, "Bonus Slideshow 1"},
    {false, nullptr, 0x04000204, 0x450002f3, "Bonus Slideshow 2"},
    {false, nullptr, 0x040002c6, 0x450002f4, "Bonus Slideshow 3"},
    {false, nullptr, 0x040002c7, 0x450002f5, "Bonus Slideshow 4"},
    {false, nullptr, 0x040002c8, 0x450002f6, "Bonus Slideshow 5"},
    {false, nullptr, 0x040002c9, 0x450002f7, "Bonus Slideshow 6"},
    {false, nullptr, 0x040002cb, 0x4500030f, "Bonus Slideshow 7"},
    {false, nullptr, 0x04000286, 0x4500034d, "Credits"},
    {false, nullptr, 0x04000337, 0x450002f0, "!!!Bonus feature 13"},
    {false, nullptr, 0x04000338, 0x450002f1, "!!!Bonus feature 14"},
};

// The position in this table matters: entry j unlocks bit kCollectibleBit + j in
// ComputeUnlockedBonuses.
const HashCode XFrontEnd::kCollectibleIds[kCollectibles] = {0x4700001f, 0x47000020, 0x47000021, 0x47000024,
                                                            0x4700002e, 0x4700002f, 0x47000030, 0x47000031};

namespace {

// Indexed by m_MultiPart, so the parts play in this order, each started after the one before it
// has ended or failed to start.
constexpr const char* kMultiPartNames[XFrontEnd::kMultiParts] = {"Bonus02", "Bonus02b", "Bonus02c", "Bonus02d",
                                                                 "Bonus02e"};

// Row 20's screen and sub-file by language code; the last row is every other code.
constexpr struct {
    // BonusScreen takes the first row that fits, and -1 fits every code. A row added after the -1
    // row would never be reached.
    int32_t m_Language;
    int32_t m_Screen;
    // StartBonus requests this sub-file before it loads the screen, and OnScriptLoaded releases it
    // when the bonus list comes back.
    int32_t m_SubFile;
} kLanguageScreens[] = {{6, 0x04000335, 0x08000002},
                        {7, 0x04000336, 0x08000003},
                        {8, 0x0400033e, 0x08000006},
                        {11, 0x0400033f, 0x08000007},
                        {-1, 0x040002cb, 0x08000001}};

// Further bonus screens (the language variants and the two extra features).
constexpr int32_t kOtherBonusScreens[] = {0x04000335, 0x04000336, 0x0400033e, 0x0400033f,
                                          0x04000337, 0x04000338, 0x040002cb};

// The locked pictures of the bonus list: binding of rows 0-22, and the script entity it
// shows while the row is locked (rows 0-21).
constexpr int32_t kLockedBindings[23] = {
    0x1500002f, 0x15000030, 0x15000031, 0x15000032, 0x15000037, 0x15000038, 0x1500003a, 0x1500003b,
    0x1500004e, 0x1500004f, 0x15000050, 0x15000051, 0x15000052, 0x15000053, 0x1500007b, 0x15000081,
    0x15000080, 0x15000082, 0x15000083, 0x15000084, 0x15000085, 0x15000086, 0x15000087};
// Shares its index with kLockedBindings. That table has one entry more, so a search whose result
// is used here must stop at 22.
constexpr int32_t kLockedPictures[22] = {
    0x040001d5, 0x040001d6, 0x040001d7, 0x040001d8, 0x040002a4, 0x040002a5, 0x040002a6, 0x040002a7,
    0x040002bc, 0x040002bb, 0x040002ba, 0x040002b9, 0x040002b8, 0x040002b7, 0x040002b6, 0x040002c1,
    0x040002c0, 0x040002bf, 0x040002be, 0x040002bd, 0x040002cc, 0x040002f4};

// The titles of the bonus list's rows 0-21 (the list fade dims them all).
constexpr int32_t kTitleTextCount = 22;
// Does no range check, so the row must lie inside kBonusTable.
int32_t BonusTitleText(int row) { return XFrontEnd::kBonusTable[row].m_Title; }

// The level select: the level names of rows 0-14 and the level bindings (the menu's row
// bindings of those rows).
constexpr int kLevelRows = 15;
// The ids lie in two runs. Row 10 gives 0x45000073, row 11 starts the second run at 0x4500012f,
// and row 14 gives 0x45000132.
int32_t LevelNameText(int row) { return row < 11 ? 0x45000069 + row : 0x4500012f + (row - 11); }
int32_t LevelBinding(int row) { return XMenuScreen::kRowBindings[row]; }

// The slot pictures of the slot screens (slots 0, 1, 2) and the load screen's slot marks.
constexpr int32_t kSlotPictures[3] = {0x150000c9, 0x150000cb, 0x150000ca};
// Indexed by slot number; OnObjectEnter uses the position found here to look up the slot's status.
constexpr int32_t kSlotMarks[3] = {0x15000033, 0x15000034, 0x15000035};

// Shown in this order by CreditsStep, with m_CreditsPage as the index.
constexpr int32_t kCreditPageTexts[XFrontEnd::kCreditPages] = {
    0x49000064, 0x49000082, 0x49000083, 0x49000084, 0x49000085, 0x49000086, 0x49000087, 0x49000088,
    0x49000089, 0x490000b1, 0x490000b2, 0x490000b3, 0x490000b4, 0x490000b5, 0x490000b6, 0x490000b7};

// Texts of the slot screens shown dimmed.
constexpr int32_t kDimmedTexts[] = {0x4500002f, 0x45000030, 0x45000031, 0x49000029, 0x4900002a, 0x4900002b};

// Marks an empty pending field. A pending script's start key may itself be -1, which is why
// ApplyPendingNavigation doesn't test that field.
constexpr int32_t kNoPending = -1;

// May return null, so callers test the result before they use it.
XGameApp* App() { return XGameApp::Get(); }

// Returns the index of the highest set bit, or -1 for an empty mask. For 0x15, with bits 0, 2 and
// 4 set, the result is 4.
int HighestBit(uint32_t mask)
{
    int bit = -1;
    for (int i = 0; i < 32; ++i)
        if (mask & (1u << i)) bit = i;
    return bit;
}

bool Contains(const int32_t* table, int count, int32_t id)
{
    for (int i = 0; i < count; ++i)
        if (table[i] == id) return true;
    return false;
}

// Returns -1 when the id is not in the table. SlotStatus accepts that value, so a failed search
// can be passed straight on.
int IndexOf(const int32_t* table, int count, int32_t id)
{
    for (int i = 0; i < count; ++i)
        if (table[i] == id) return i;
    return -1;
}

// Answers 0 for a missing manager or a slot out of range, so callers need no checks of their own
// before comparing the status.
int32_t SlotStatus(int32_t slot)
{
    if (!g_SaveGameManager || slot < 0 || slot >= XSaveGameManager::kSlots) return 0;
    return g_SaveGameManager->m_SlotStatus[slot];
}

// The continue point of a valid slot (state 3); false when there is none or it does not
// parse (saved images are outside input).
bool ReadSlot(int32_t slot, XContinuePointManager& out)
{
    // A status of 3 also proves that the manager exists and the slot is in range, because
    // SlotStatus gives 0 otherwise. The array access below relies on that.
    if (SlotStatus(slot) != 3) return false;
    auto* image = dynamic_cast<XMemcardTovrelSave*>(g_SaveGameManager->m_pSlotImages[slot]);
    return image && image->ReadInto(out);
}

}  // namespace

XFrontEnd::XFrontEnd(XHudScriptWnd** owner) : XMenuScreen(owner) {}

XFrontEnd::~XFrontEnd()
{
    // The game view's hide flag is the front end's (the credits set it).
    SetHidden(false);
}

// ----- Tables -----

int32_t XFrontEnd::BonusScreen(int row, int32_t language, int32_t* subFile)
{
    // Set before the checks, so a failing call also leaves the caller with "no sub-file" rather
    // than an old value.
    if (subFile) *subFile = -1;
    if (row < 0 || row >= kBonusRows || kBonusTable[row].m_Movie) return -1;
    // Only the language row depends on the language; the others name their screen directly.
    if (row != kLanguageRow) return kBonusTable[row].m_Screen;
    for (const auto& l : kLanguageScreens) {
        // Language 7 passes over the first row and stops at the second, giving 0x04000336 and
        // 0x08000003. Language 9, or -1 when there is no app, runs on to the last row and gets
        // 0x040002cb and 0x08000001.
        if (l.m_Language != -1 && l.m_Language != language) continue;
        if (subFile) *subFile = l.m_SubFile;
        return l.m_Screen;
    }
    return -1;
}

// The range test must come first, since shifting by a negative or too large count is undefined.
bool XFrontEnd::IsBonusUnlocked(int row) const
{
    // Rows outside the table (item values are script data) count as locked.
    return row >= 0 && row < kBonusRows && (m_UnlockedBonuses & (1u << row)) != 0;
}

// ----- Music, movies, navigation helpers -----

void XFrontEnd::PlayMusic(HashCode id, bool restart, bool unlessPlaying)
{
    if (!g_SoundClient) return;
    // Lets a track that is already playing run on when the player moves between screens that share
    // it.
    if (unlessPlaying && g_SoundClient->m_MusicId == int32_t(id)) return;
    g_SoundClient->PlayMusic(id, 5, 20, 1, restart ? 1 : 0);
}

// Sets the timeline rate and the music from the script that has just loaded. OnScriptLoaded may
// afterwards override the rate with 1.0 for bonus screens.
void XFrontEnd::ChooseRateAndMusic()
{
    const int32_t script = m_EntityId;
    float rate = 3.0f;
    if (script == kBootWaitScript) {
        rate = 0.2f;
        PlayMusic(kQuietMusic, true, false);
    } else if (script == kAttractScript || script == kLogoScript) {
        rate = 1.0f;
        PlayMusic(kQuietMusic, true, false);
    } else if (script == kTitleScript || script == kTitleAfterLogosScript) {
        rate = 5.0f;
        PlayMusic(kMenuMusic, true, true);
    } else if (script == kCreditsScript) {
        rate = 0.5f;
        PlayMusic(kCreditsMusic, true, false);
        // The game view stays hidden until somebody shows it again. The end of the credits, the
        // back action, BackToBonusList and the destructor each do so, and a new way out of the
        // credits must as well.
        SetHidden(true);
    } else {
        // The remaining screens keep the default rate of 3.0 and don't interrupt the menu music if
        // it is already on.
        PlayMusic(kMenuMusic, false, true);
    }
    m_Timeline.m_Rate = rate;
}

bool XFrontEnd::StartMovie(const char* name)
{
    XGameApp* app = App();
    // The front end skips its movies itself (not in their first ticks).
    return app && app->PlayMovie(name, GetOwningWindow(), false);
}

// Returns true once no movie is on top, which includes a movie that never started and a missing
// app. The tick that asks for the close still returns false, so the caller moves on at a later
// update.
bool XFrontEnd::MovieTick()
{
    XGameApp* app = App();
    if (!app || !app->IsMovieOnTop()) return true;
    ++m_MovieTicks;
    // The counter has already gone up here, so the first kSkipAfterTicks updates ignore the skip
    // button. A press left over from the screen before therefore doesn't close the movie at once.
    if (m_MovieTicks > kSkipAfterTicks && IsActionPressed(kActionMovieSkip)) app->CloseMovie();
    return false;
}

// Moves to the next item of a logo or attract sequence. When there is no next item to select, the
// sequence is over and the title follows.
void XFrontEnd::Advance()
{
    if (SelectItem(m_Selected + 1, false, false)) return;
    ChangeScript(kTitleAfterLogosScript, false, -1);
    XHudScriptWnd::GoToKey(float(kTimelineEnd), false);
}

// Changes the script and then heads for its entry key. LoadNow differs in passing true to
// ChangeScript and in leaving the key to its caller.
void XFrontEnd::GoToScript(int32_t script)
{
    ChangeScript(script, false, kEntryKey);
    GoToKeyById(kEntryKey, false);
}

void XFrontEnd::LoadNow(int32_t script, int32_t keyId) { ChangeScript(script, true, keyId); }

// Without a save manager there can be no message, so nothing is held back.
bool XFrontEnd::SaveMessageShowing() const { return g_SaveGameManager && g_SaveGameManager->IsBusy(); }

// A press counts only when the timeline rests on this very item's key and no save message is up.
// During a move the selected item may not be the one on display.
bool XFrontEnd::IsReadyFor(const XHudMenuItem* item)
{
    return GetLoadState() == Timeline::kResting && !SaveMessageShowing() && GetCurrentKey() == item->key;
}

// Does nothing when there is no current game view.
void XFrontEnd::SetHidden(bool hidden)
{
    if (XGameView* view = XGameView::GetCurrent()) view->m_Hidden = hidden ? 1 : 0;
}

// ----- Pending navigation -----

void XFrontEnd::SetPendingKeyId(int32_t id)
{
    // Each setter empties the other kinds, so at most one move is pending and the latest request
    // wins.
    m_PendingKeyPosition = m_PendingNavSelect = m_PendingScript = m_PendingScriptKey = kNoPending;
    m_PendingKeyId = id;
}

void XFrontEnd::SetPendingSelect(int32_t index)
{
    m_PendingKeyPosition = m_PendingKeyId = m_PendingScript = m_PendingScriptKey = kNoPending;
    m_PendingNavSelect = index;
}

void XFrontEnd::SetPendingScript(int32_t script, int32_t startKeyId)
{
    m_PendingKeyPosition = m_PendingKeyId = m_PendingNavSelect = kNoPending;
    m_PendingScript = script;
    // May be -1 for no particular start key; the script id alone marks the move as pending.
    m_PendingScriptKey = startKeyId;
}

// Returns true when a move was pending, even if it had to wait. UpdateItem then stops for this
// update, because the item it was given may belong to a screen that has just been left.
bool XFrontEnd::ApplyPendingNavigation()
{
    if (m_PendingKeyPosition == kNoPending && m_PendingKeyId == kNoPending && m_PendingNavSelect == kNoPending &&
        m_PendingScript == kNoPending)
        return false;
    // The fields stay as they are, so the move is tried again at the next update until the message
    // is gone.
    if (SaveMessageShowing()) return true;
    // The targets are copied and the fields emptied before any call is made. The move can load a
    // script or select an item that sets a new pending move, and clearing afterwards would wipe it
    // out.
    const int32_t position = m_PendingKeyPosition, keyId = m_PendingKeyId, select = m_PendingNavSelect,
                  script = m_PendingScript, scriptKey = m_PendingScriptKey;
    m_PendingKeyPosition = m_PendingKeyId = m_PendingNavSelect = m_PendingScript = m_PendingScriptKey = kNoPending;
    if (position != kNoPending) XMenuScreen::GoToKey(position);
    else if (keyId != kNoPending) GoToKeyById(keyId, false);
    else if (select != kNoPending) SelectItem(select, false, false);
    else LoadNow(script, scriptKey);
    return true;
}

// ----- Script load -----

void XFrontEnd::OnScriptLoaded()
{
    // Nothing of the old screen may carry over: a pending move, a half-finished fade or idle time
    // would otherwise act on the new script.
    m_IdleSeconds = 0.0f;
    m_PendingKeyPosition = m_PendingKeyId = m_PendingNavSelect = m_PendingScript = m_PendingScriptKey = kNoPending;
    m_FadingOut = false;
    m_Fade = 1.0f;
    ChooseRateAndMusic();
    m_FlowDone = false;
    m_NavMode = kNavVertical;
    XMenuScreen::OnScriptLoaded();
    // Released after the base class has run and before the switch, where the screens that begin
    // with a save flow lock it again.
    m_InputLocked = false;
    m_UnlockOnArrival = false;

    const int32_t script = m_EntityId;
    // Only passed on for the new game and load game screens, whose first item is selected
    // differently if the timeline already stands on a key.
    const bool resting = GetCurrentKey() != kBeforeFirst;
    int32_t first = -1;
    switch (script) {
    case kBootWaitScript: first = kItemBootWait; break;
    case kTitleScript:
    case kTitleAfterLogosScript: first = kItemPressStart; break;
    case kMainMenuScript: first = kItemNewGame; break;
    // Input stays locked while the device check runs; the slot items are reached only after it has
    // finished and its item is removed.
    case kNewGameScript: first = kItemCheckDevice; m_InputLocked = true; break;
    case kLoadGameScript: first = kItemReadSlots; m_InputLocked = true; break;
    case kBonusListScript:
        first = kItemBonusRead;
        m_InputLocked = true;
        // The sub-file belongs to the bonus screen that was just left. Resetting the field to -1
        // keeps it from being released twice.
        if (m_BonusSubFile != -1) {
            ReleaseGeoSubFile(kFile, HashCode(m_BonusSubFile));
            m_BonusSubFile = -1;
        }
        break;
    case kSoundOptionsScript: first = 0x46000022; break;
    case kLevelControlsScript:
    case kFrontEndControlsScript: first = kDeviceRow; break;
    // A page of -1 tells CreditsStep to begin with the first page, so credits that were left
    // halfway start over.
    case kCreditsScript: first = kItemCredits; m_CreditsPage = -1; break;
    case kContinueScript: first = kItemContinueRead; break;
    case kQuitScript: first = kItemQuitNo; break;
    default: break;
    }
    // The level select has to trim its items before it can choose one. The movie sequences start
    // at index 0, and the other screens look up their first item by id.
    if (script == kLevelSelectScript) SelectLevelItem();
    else if (script == kAttractScript || script == kLogoScript) SelectItem(0, false, false);
    else if (first != -1) SelectItemByKeyId(first, resting && (script == kNewGameScript || script == kLoadGameScript));

    // A screen counts as a bonus view if it is one of the further screens or the target of a table
    // row that isn't a movie. OnItemAction uses the result to send the back action to the bonus
    // list.
    bool bonusView = Contains(kOtherBonusScreens, int(std::size(kOtherBonusScreens)), script);
    for (int row = 0; row < kBonusRows && !bonusView; ++row)
        bonusView = !kBonusTable[row].m_Movie && kBonusTable[row].m_Screen == script;
    m_BonusView = bonusView;
    if (bonusView) {
        m_NavMode = kNavHorizontal;
        // The credits keep their own rate of the table.
        if (script != kCreditsScript) m_Timeline.m_Rate = 1.0f;
    }
}

// Keeps only the levels reached so far and selects the one the save stands at.
void XFrontEnd::SelectLevelItem()
{
    // The game-complete bit is no level, so it is taken out before the highest bit is sought. Bit
    // 0 is forced on, which keeps the first level available in an empty save.
    uint32_t mask = (g_ContinuePointManager.GetVariable(kLevelsReachedVariable, 0) & ~kGameCompleteBit) | 1u;
    if (s_AllLevelsCheat) mask = 0xfff;
    // Items are removed from the end, so those left keep an index equal to their level row. A mask
    // of 0x5 gives c = 2 and leaves three items.
    const int c = HighestBit(mask);
    while (m_Items.GetCount() > c + 1) RemoveItemAt(m_Items.GetCount() - 1);
    const int32_t row = GetLevelTableIndex(g_ContinuePointManager.GetVariable(kLevelVariable, 0));
    const int32_t index = row >= 0 ? row : (c < 0 ? 0 : c);
    // If the saved level can't be selected, for example because its item was just removed, the
    // highest level reached is taken instead.
    if (!SelectItem(index, false, false)) SelectItem(c < 0 ? 0 : c, false, false);
}

// Applies the loaded save and starts at the given level row. OnScriptLoadFailed passes -1, since
// without the level select there is no chosen row.
void XFrontEnd::StartLoadedGame(int32_t levelRow)
{
    auto* image = g_SaveGameManager ? dynamic_cast<XMemcardTovrelSave*>(g_SaveGameManager->m_pWorkImage) : nullptr;
    // The slot's stream is already in the live manager (read when the load finished).
    if (image) image->ApplyLoad(false, levelRow);
    m_InputLocked = true;
}

void XFrontEnd::StartNewGame()
{
    // The continue point is reset before the level change is requested, so the first level doesn't
    // begin with values from an earlier game.
    g_ContinuePointManager.StartNewGame(false);
    if (XGameApp* app = App()) app->RequestLevelChange(XGameApp::kStateLevel, GetLevelTableRow(0)->m_Level, 0, false);
}

void XFrontEnd::OnScriptLoadFailed()
{
    const int32_t script = m_EntityId;
    XLogWarning("XFrontEnd - the front-end script 0x%08x is missing; going on without that screen\n",
                uint32_t(script));
    // Each fallback is a screen nearer the title, so a data set without any of them ends
    // on the empty title rather than going round.
    bool bonusScreen = false;
    for (int row = 0; row < kBonusRows; ++row)
        bonusScreen = bonusScreen || (!kBonusTable[row].m_Movie && kBonusTable[row].m_Screen == script);
    bonusScreen = bonusScreen || Contains(kOtherBonusScreens, int(std::size(kOtherBonusScreens)), script);
    // The order of the tests matters. A bonus screen opened from the list returns there before the
    // credits test is reached, so credits chosen from the list don't end at the title. A missing
    // quit screen goes to the main menu, a missing main menu to the title, and a missing title
    // loads nothing more.
    if (script == kLevelSelectScript) StartLoadedGame(-1);
    else if (script == kNewGameScript) StartNewGame();
    else if (script == kContinueScript) LoadNow(kLoadGameScript, -1);
    else if (bonusScreen && m_SelectedBonus >= 0) BackToBonusList();
    else if (script == kCreditsScript) LoadNow(kTitleScript, -1);
    else if (script != kMainMenuScript && script != kTitleScript && script != kTitleAfterLogosScript)
        LoadNow(kMainMenuScript, -1);
    else if (script == kMainMenuScript) LoadNow(kTitleScript, -1);
}

// ----- Items -----

void XFrontEnd::OnItemSelected(XHudMenuItem* item, XHudScriptWnd* window)
{
    // Id and index are copied now because the first step below can remove the item. The check at
    // the end compares both before the base class is given the item.
    const int32_t id = item->id;
    const int32_t index = IndexOfItem(item);
    switch (id) {
    case kItemPellmor:
    case kItemCorvine:
    case kItemTamsel:
    case kItemAttract:
    case kItemHalvard: {
        const char* name = item->id == kItemPellmor   ? "Pellmor"
                           : item->id == kItemCorvine ? "Corvine"
                           : item->id == kItemTamsel  ? "Tamsel"
                           : item->id == kItemAttract ? "Attract"
                                                      : "Halvard";
        // A movie that does not start pushes no movie mode: its item advances.
        StartMovie(name);
        // Reset whether or not the movie started. If it did not, MovieTick reports it as ended at
        // the next step and the sequence moves on.
        m_MovieTicks = 0;
        m_InputLocked = true;
        break;
    }
    case kItemPressStart:
        m_IdleSeconds = 0.0f;
        m_InputLocked = true;
        break;
    case kItemBootWait: m_InputLocked = true; break;
    case kItemStill:
        m_MovieTicks = 0;
        m_InputLocked = true;
        break;
    case kItemContinueGame:
    case kItemContinueRead:
        // The action must begin first, because the step for continuing a game only works on the
        // busy item. The argument 1 marks this as the flow's first step.
        BeginItemAction(item, 0);
        UpdateItem(item, 1, this);
        break;
    case kItemCheckDevice:
    case kItemReadSlots:
    case kItemBonusRead:
    case 0x4600004e:
    case kItemCredits: UpdateItem(item, 1, this); break;
    default: break;
    }
    // The item may have been removed by its first step.
    if (index < m_Items.GetCount() && m_Items[index].id == id) XMenuScreen::OnItemSelected(&m_Items[index], window);
}

// Steps the save flow of the busy slot item and turns its result into a move. The flag first is
// true only for the call that starts the flow; while the result is busy, nothing is changed and
// the next update calls again.
void XFrontEnd::RunSaveFlow(XHudMenuItem* item, bool first)
{
    XSaveGameManager* mgr = g_SaveGameManager;
    if (!mgr) return;
    const int32_t id = item->id;
    // The three slots have consecutive ids, so the distance from the first id is the slot number.
    // The same holds for the load items below.
    if (id >= kItemNewSlot0 && id < kItemNewSlot0 + 3) {
        const int32_t r = mgr->RunNewGame(id - kItemNewSlot0, m_FlowBusy, first);
        if (r == XSaveGameManager::kFailed) {
            SetPendingScript(kMainMenuScript, -1);
        } else if (r == XSaveGameManager::kStorageError) {
            // A storage error returns to the slot's own key so the player can try again. A failed
            // new game reloads this screen at the device check instead, which reads the state of
            // the slots afresh.
            EndItemAction(item);
            SetPendingKeyId(id);
        } else if (r == XSaveGameManager::kNewGameFailed) {
            EndItemAction(item);
            SetPendingScript(m_EntityId, kItemCheckDevice);
        }
        if (r != XSaveGameManager::kBusy) m_FlowDone = true;
        return;
    }
    if (id >= kItemLoadSlot0 && id < kItemLoadSlot0 + 3) {
        const int32_t slot = id - kItemLoadSlot0;
        const int32_t status = SlotStatus(slot);
        // Slots in these states can't be loaded, so the action ends before any flow is started.
        // OnObjectEnter hides the slot's mark for the same three states.
        if (first && (status == 1 || status == 4 || status == 5)) {
            EndItemAction(item);
            return;
        }
        const int32_t r = LoadGameFromSlot(slot, m_FlowBusy, first);
        if (r == XSaveGameManager::kDone) {
            EndItemAction(item);
            // A finished load is not enough: the level select opens only if the image holds
            // readable data. Otherwise the action simply ends and the player stays on the load
            // screen.
            if (mgr->m_pWorkImage && mgr->m_pWorkImage->HoldsReadableData()) {
                ChangeScript(kLevelSelectScript, false, kEntryKey);
                // Has to follow ChangeScript, since OnScriptLoaded clears pending moves and would
                // drop one set earlier.
                SetPendingKeyId(kExitKeyBack);
            }
        } else if (r == XSaveGameManager::kFailed || r == XSaveGameManager::kStorageError) {
            EndItemAction(item);
            // Goes back through the slot read, so the list is refreshed after a load that went
            // wrong.
            SetPendingScript(m_EntityId, kItemReadSlots);
        }
        return;
    }
    if (id == kItemContinueWithoutSave) {
        const int32_t r = mgr->RunContinueWithoutSave(m_FlowBusy, first);
        if (r == XSaveGameManager::kFailed || r == XSaveGameManager::kStorageError) {
            EndItemAction(item);
            SetPendingKeyId(id);
        }
    }
}

// Plays a bonus movie, or the parts of one, while its list item is busy. One update starts the
// movie, the next ones wait for its end, and the update that finds it gone either moves to the
// next part or frees the item.
void XFrontEnd::RunBonusMovie(XHudMenuItem* item)
{
    if (item != m_pBusyItem || m_SelectedBonus < 0) return;
    XGameApp* app = App();
    // m_SelectedBonus is an index into the items, not a table row. The row comes from the item's
    // value.
    const XHudMenuItem* selected = GetItem(m_SelectedBonus);
    const int row = selected ? selected->value : -1;
    if (!m_BonusMoviePlaying) {
        // Spaces out the starts. StartBonus sets the last attempt back by exactly this many ticks,
        // so the first one goes through without waiting.
        if (g_Timer.m_FrameCount - m_LastMovieAttempt < kMovieRetryTicks) return;
        m_LastMovieAttempt = g_Timer.m_FrameCount;
        const char* name = m_MultiPart >= 0 ? kMultiPartNames[m_MultiPart]
                           : row >= 0 && row < kBonusRows ? kBonusTable[row].m_MovieName
                                                          : nullptr;
        if (name && StartMovie(name)) {
            m_BonusMoviePlaying = true;
            m_MovieTicks = 1;
            PlayMusic(kQuietMusic, true, false);
            return;
        }
        // A movie (or part) that does not start counts as ended.
    } else if (app && app->IsMovieOnTop()) {
        ++m_MovieTicks;
        if (m_MovieTicks > kSkipAfterTicks && IsActionPressed(kActionMovieSkip)) app->CloseMovie();
        return;
    }
    m_BonusMoviePlaying = false;
    if (m_MultiPart >= 0) {
        // With parts left, the item stays busy and the next part starts in a later update. After
        // index 4 the count reaches kMultiParts and the movie is over.
        if (++m_MultiPart < kMultiParts) return;
        m_MultiPart = -1;
    }
    EndItemAction(item);
    // The quiet track was put on when the movie started, so the menu music has to be brought back
    // here.
    PlayMusic(kMenuMusic, true, true);
}

void XFrontEnd::UpdateItemMoving(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window)
{
    // Depends on the ids from the first new-game slot to the slot read being one unbroken range.
    const bool flowItem = (item->id >= kItemNewSlot0 && item->id <= kItemReadSlots) || item->id == kItemBonusRead;
    // A flow can finish while the menu is still moving, when UpdateItem isn't the one being
    // called. Applying the move here keeps the screen from waiting on it.
    if (flowItem && (m_MenuState == kMenuLeaving || m_MenuState == kMenuWaiting)) ApplyPendingNavigation();
    XMenuScreen::UpdateItemMoving(item, arg, window);
}

void XFrontEnd::UpdateItem(XHudMenuItem* item, int32_t arg, XHudScriptWnd* window)
{
    // A pending move comes before the item's own work, since that work belongs to a screen about
    // to be left.
    if (ApplyPendingNavigation()) return;
    const bool first = arg != 0;
    const int32_t id = item->id;
    // The first step may run while the timeline is still moving; later steps wait until it rests.
    // The flow lock holds back both.
    const bool flowRuns = !m_FlowLock && (first || GetLoadState() == Timeline::kResting);
    XGameApp* app = App();
    switch (id) {
    case kItemNewSlot0:
    case kItemNewSlot0 + 1:
    case kItemNewSlot0 + 2:
    case kItemLoadSlot0:
    case kItemLoadSlot0 + 1:
    case kItemLoadSlot0 + 2:
    case kItemContinueWithoutSave:
        if (item == m_pBusyItem && flowRuns) RunSaveFlow(item, first);
        break;
    case kItemCheckDevice:
    case kItemReadSlots:
    case kItemBonusRead: {
        if (!flowRuns || !g_SaveGameManager) break;
        const int32_t r = id == kItemCheckDevice ? g_SaveGameManager->RunCheckDevice(m_FlowBusy, first)
                                                 : g_SaveGameManager->RunReadSlots(m_FlowBusy, first);
        if (r == XSaveGameManager::kBusy) break;
        if (id == kItemBonusRead) {
            // A read that ends in any other way than done leaves the saves out.
            EndItemAction(item);
            // Once the item is removed the list entries start at index 0, which is what the
            // pending select refers to. The pointer must not be used after this, hence the return
            // before the base class call.
            RemoveItem(item);
            // The old mask is thrown away in either case, but the slots are read only when the
            // read ended as done.
            ComputeUnlockedBonuses(true, r == XSaveGameManager::kDone);
            SetPendingSelect(0);
            m_UnlockOnArrival = true;
            m_FlowDone = true;
            return;
        }
        if (r == XSaveGameManager::kDone) {
            EndItemAction(item);
            RemoveItem(item);
            SetPendingSelect(0);
            m_UnlockOnArrival = true;
            return;
        }
        if (r == XSaveGameManager::kFailed) SetPendingScript(kMainMenuScript, -1);
        break;
    }
    case kItemPellmor:
    case kItemCorvine:
    case kItemTamsel:
    case kItemAttract:
    case kItemHalvard:
        if (MovieTick()) {
            Advance();
            return;
        }
        break;
    case kItemPressStart:
        // Counts seconds from the frame factor: at a factor of 1, sixty updates add one second.
        // The attract script follows when kAttractSeconds is reached.
        m_IdleSeconds += g_FrameRate.frameFactor / 60.0f;
        if (m_IdleSeconds >= kAttractSeconds) {
            m_IdleSeconds = 0.0f;
            ChangeScript(kAttractScript, false, -1);
            XHudScriptWnd::GoToKey(float(kTimelineEnd), false);
            PlayMusic(kQuietMusic, true, false);
        }
        break;
    case kItemBonusEntry: RunBonusMovie(item); break;
    case kItemCredits:
        if (CreditsStep()) {
            m_CreditsPage = -1;
            SetHidden(false);
            // Credits opened from the bonus list return to it; those reached in any other way end
            // at the title.
            if (m_BonusView && m_SelectedBonus >= 0) {
                BackToBonusList();
                return;
            }
            ChangeScript(kTitleScript, false, -1);
            XHudScriptWnd::GoToKey(float(kTimelineEnd), false);
        }
        break;
    case kItemContinueGame: {
        if (item != m_pBusyItem || !flowRuns) break;
        const int32_t slot = g_SaveGameManager ? g_SaveGameManager->m_CurrentSlot : -1;
        // Continuing needs a current slot with a valid save. Without one the player is sent to the
        // load screen to choose.
        if (slot < 0 || SlotStatus(slot) != 3) {
            EndItemAction(item);
            LoadNow(kLoadGameScript, -1);
            return;
        }
        const int32_t r = LoadGameFromSlot(slot, m_FlowBusy, first);
        if (r == XSaveGameManager::kDone) {
            EndItemAction(item);
            if (g_SaveGameManager->m_pWorkImage && g_SaveGameManager->m_pWorkImage->HoldsReadableData()) {
                LoadNow(kLevelSelectScript, -1);
                return;
            }
        } else if (r == XSaveGameManager::kStorageError) {
            EndItemAction(item);
            LoadNow(kLoadGameScript, -1);
            return;
        }
        break;
    }
    case kItemContinueRead: {
        if (!flowRuns || !g_SaveGameManager) break;
        const int32_t r = g_SaveGameManager->RunReadSlots(m_FlowBusy, first);
        if (r == XSaveGameManager::kDone) {
            EndItemAction(item);
            // Selecting this item runs OnItemSelected, which begins the load of the current slot
            // at once. The player doesn't have to press anything between the read and the load.
            SelectItemByKeyId(kItemContinueGame, true);
            m_InputLocked = false;
            m_FlowDone = true;
            return;
        }
        if (r == XSaveGameManager::kFailed) {
            EndItemAction(item);
            LoadNow(kLoadGameScript, -1);
            return;
        }
        break;
    }
    case kItemBootWait:
        // Tried again at each update until the app has stopped loading and the deload reports
        // success. Only then are input and the next item released.
        if (app && !app->m_Loading && EmergencyDeload(nullptr, nullptr, true)) {
            m_InputLocked = false;
            RecoverFromOutOfMemory(1);
            Advance();
            return;
        }
        break;
    case kItemStill:
        ++m_MovieTicks;
        // The still picture ends by itself at 120 updates, or earlier by the skip button once
        // kSkipAfterTicks has passed.
        if (m_MovieTicks >= 120 || (m_MovieTicks > kSkipAfterTicks && IsActionPressed(kActionMovieSkip))) {
            Advance();
            return;
        }
        break;
    default: break;
    }
    // Reached only by cases that leave the item and the screen in place. Those that removed the
    // item or changed the script have returned before this.
    XMenuScreen::UpdateItem(item, arg, window);
}

bool XFrontEnd::IsItemReady(XHudMenuItem* item, XHudScriptWnd* window)
{
    return !m_FlowLock && XMenuScreen::IsItemReady(item, window);
}

bool XFrontEnd::CanTakeInput(bool& blockedByBusyItem)
{
    XGameApp* app = App();
    // While the demo exit is on top the menu takes no input. The flag is set to false because a
    // busy item is not the cause.
    if (app && app->GetTopMode() == XGameApp::kModeDemoExit) {
        blockedByBusyItem = false;
        return false;
    }
    return XMenuScreen::CanTakeInput(blockedByBusyItem);
}

// ----- Actions -----

bool XFrontEnd::BackToBonusList()
{
    // Loading the list selects its read item and locks input, as on a first visit. The lines below
    // undo both, since the unlock mask is still known and the saves needn't be read again.
    LoadNow(kBonusListScript, kItemBonusRead);
    // With the read item gone the indices are the same as when StartBonus stored m_SelectedBonus,
    // so the row that was opened is selected again.
    RemoveItemAt(0);
    // StartBonus is refused while this runs, so the press that left the bonus can't open it again
    // straight away.
    m_InputCooldown = kBonusCooldown;
    m_InputLocked = false;
    SelectItem(m_SelectedBonus < 0 ? 0 : m_SelectedBonus, true, false);
    PlayMenuSound(kConfirmSound);
    HidePressHighlight();
    PlayMusic(kMenuMusic, false, true);
    SetHidden(false);
    return true;
}

// Decides where back leads on each screen. Returns false when the screen has no way back or isn't
// ready for one, and then no sound is played.
bool XFrontEnd::HandleBack()
{
    XHudMenuItem* selected = GetSelectedItem();
    const bool ready = GetLoadState() == Timeline::kResting && !SaveMessageShowing();
    switch (m_EntityId) {
    case kNewGameScript:
    case kLoadGameScript:
        if (!ready) return false;
        ChangeScript(kMainMenuScript, false, kEntryKey);
        GoToKeyById(kExitKeyBack, false);
        break;
    case kLevelSelectScript:
    case kBonusListScript:
        // Refused while an item is busy or the saves are still being read, because the fade would
        // leave the screen in the middle of that work.
        if (!ready || m_pBusyItem || (selected && selected->id == kItemBonusRead)) return false;
        // Only starts the fade. FadeOutStep changes the script once the fade has reached zero.
        m_FadingOut = true;
        break;
    case kLevelControlsScript:
    case kFrontEndControlsScript: GoToScript(kSoundOptionsScript); break;
    case kSoundOptionsScript: GoToScript(kMainMenuScript); break;
    case kMainMenuScript: LoadNow(kTitleScript, -1); break;
    default: return false;
    }
    PlayMenuSound(kConfirmSound);
    HidePressHighlight();
    return true;
}

// An action the item does not take: back goes by the screen.
bool XFrontEnd::OtherAction(int32_t action) { return action == kActionMenuBack && HandleBack(); }

bool XFrontEnd::OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd* window)
{
    if (XMenuScreen::OnItemAction(item, action, window)) return true;
    // Handled ahead of the switch so that each bonus screen leaves in the same way. Credits that
    // weren't opened from the list have no selected bonus and fall through to their own case,
    // which goes to the title.
    if (m_BonusView && action == kActionMenuBack && (m_EntityId != kCreditsScript || m_SelectedBonus >= 0))
        return BackToBonusList();
    XGameApp* app = App();
    const bool select = action == kActionSelect;
    bool handled = true;
    switch (item->id) {
    case kItemNewGame:
        if (!select) return OtherAction(action);
        StartNewGame();
        break;
    case kItemLoadGame: handled = select; if (select) GoToScript(kLoadGameScript); break;
    case kItemOptions: handled = select; if (select) GoToScript(kSoundOptionsScript); break;
    case kItemBonus: handled = select; if (select) GoToScript(kBonusListScript); break;
    case kItemQuit:
    case kItemQuitFromOptions: handled = select; if (select) GoToScript(kQuitScript); break;
    case kItemNewSlot0:
    case kItemNewSlot0 + 1:
    case kItemNewSlot0 + 2:
    case kItemContinueWithoutSave:
    case kItemLoadSlot0:
    case kItemLoadSlot0 + 1:
    case kItemLoadSlot0 + 2: {
        if (!select || !IsReadyFor(item)) return OtherAction(action);
        BeginItemAction(item, 0);
        // The first step runs within the press itself, so a flow that fails at once is over before
        // the next line looks at it.
        RunSaveFlow(item, true);
        const bool load = item->id >= kItemLoadSlot0 && item->id < kItemLoadSlot0 + 3;
        // Checks that the action is still going. If the first step ended it, the menu must not
        // travel to the check or read key.
        if (m_pBusyItem == item && item->id != kItemContinueWithoutSave)
            GoToKeyById(load ? kItemReadSlots : kItemCheckDevice, false);
        break;
    }
    case kItemQuitYes:
        if (!select) return OtherAction(action);
        BeginItemAction(item, 0);
        if (app) app->EndDemo(true);
        m_InputLocked = true;
        break;
    case kItemQuitNo: handled = select; if (select) GoToScript(kMainMenuScript); break;
    case kItemPressStart:
        if (action != kActionPause && !select && action != kActionMenuStart) return OtherAction(action);
        m_InputLocked = false;
        ChangeScript(kMainMenuScript, false, -1);
        XHudScriptWnd::GoToKey(float(kTimelineEnd), false);
        break;
    case kItemMessageAnswer:
        if (!select || !IsReadyFor(item)) return OtherAction(action);
        BeginItemAction(item, 0);
        // Item values count from 1 and options from 0, and AnswerSaveMessage adds the 1 back. A
        // value of 2 becomes option 1 and reaches the screen as Choose(2).
        AnswerSaveMessage(item->value - 1);
        break;
    case kItemBonusEntry: {
        if (!select || !IsReadyFor(item) || m_pBusyItem || m_InputCooldown > 0) return OtherAction(action);
        bool unloadsHighlight = false;
        // A locked row answers with its own sound.
        if (!StartBonus(item, unloadsHighlight)) return true;
        // Set only after StartBonus has accepted the row. From here until the last part ends,
        // Update keeps the view black.
        if (item->value == kMultiPartRow) m_MultiPart = 0;
        PlayMenuSound(kConfirmSound);
        // A screen row has loaded its screen, and the list's highlight went with it.
        if (!unloadsHighlight) HidePressHighlight();
        return true;
    }
    case kItemCredits:
        if (action != kActionMenuBack) return OtherAction(action);
        SetHidden(false);
        LoadNow(kTitleScript, -1);
        break;
    default:
        // The level select's items are the level table's rows in order: the loaded game
        // starts at the chosen one.
        handled = m_EntityId == kLevelSelectScript && select && IsReadyFor(item);
        if (handled) StartLoadedGame(IndexOfItem(item));
        break;
    }
    if (handled) {
        PlayMenuSound(kConfirmSound);
        HidePressHighlight();
        return true;
    }
    // A press that no case took may still be a back action for the screen as a whole.
    return OtherAction(action);
}

void XFrontEnd::AnswerSaveMessage(int32_t option)
{
    // Does nothing if the message has closed since the item was shown.
    if (XSaveLoadScreen* screen = XSaveLoadScreen::s_pCurrent) screen->Choose(option + 1);
}

// Opens the bonus behind a list item. Returns false for a locked row, after playing its sound;
// unloadsHighlight tells the caller that a new script has replaced the list.
bool XFrontEnd::StartBonus(XHudMenuItem* item, bool& unloadsHighlight)
{
    unloadsHighlight = false;
    const int row = item->value;
    if (!IsBonusUnlocked(row)) {
        PlayMenuSound(kLockedSound);
        return false;
    }
    m_SelectedBonus = IndexOfItem(item);
    m_BonusSubFile = -1;
    if (kBonusTable[row].m_Movie) {
        // Makes the item busy, which RunBonusMovie requires before it does anything. The movie
        // itself is started there, not here.
        BeginItemAction(item, 1);
        m_BonusMoviePlaying = false;
        m_LastMovieAttempt = g_Timer.m_FrameCount - kMovieRetryTicks;
        return true;
    }
    XGameApp* app = App();
    int32_t subFile = -1;
    const int32_t screen = BonusScreen(row, app ? app->m_LanguageIndex : -1, &subFile);
    if (subFile != -1) {
        EnsureGeoSubFileLoading(kFile, HashCode(subFile), "Bonus features screen");
        // Remembered before the screen loads, so OnScriptLoaded can release the sub-file when the
        // list returns.
        m_BonusSubFile = subFile;
    }
    unloadsHighlight = true;
    LoadNow(screen, -1);
    return true;
}

// Builds the mask of open rows from the save slots: collectibles set their own bits and levels
// open the movies of the rows up to the highest one reached. The slots are combined, so a bonus
// earned in any valid save is open.
void XFrontEnd::ComputeUnlockedBonuses(bool recompute, bool fromSaves)
{
    // Without recompute the bits already known are kept and new ones are added to them.
    uint32_t mask = recompute ? 0u : m_UnlockedBonuses;
    for (int32_t slot = 0; fromSaves && slot < XSaveGameManager::kSlots; ++slot) {
        XContinuePointManager saved;
        if (!ReadSlot(slot, saved)) continue;
        XInventoryItemTable pickups;
        saved.RestoreInventoryTable(pickups, 0);
        for (int j = 0; j < kCollectibles; ++j)
            if (pickups.GetCount(kCollectibleIds[j]) > 0) mask |= 1u << (kCollectibleBit + j);
        uint32_t levels = saved.GetVariable(kLevelsReachedVariable, 0);
        // A finished game forces bits 0 and 11 on, and an unfinished one loses bit 11. The row 11
        // movie therefore opens only with the complete flag, whatever the level bits say.
        if (levels & kGameCompleteBit) levels |= 0x801;
        else levels = (levels & ~0x800u) | 1u;
        levels &= ~kGameCompleteBit;
        // Fills in the bits below the highest, so skipped levels count too. A value of 0x13 has
        // bit 4 as its highest and becomes 0x1f, opening rows 0 to 4; a finished game gives 0xfff.
        if (levels) levels |= (1u << HighestBit(levels)) - 1u;
        mask |= levels;
    }
    if (s_AllBonusesCheat) mask = 0xFFFFFFFFu;
    m_UnlockedBonuses = mask | kAlwaysUnlocked;
    m_InputCooldown = kBonusCooldown;
}

// ----- Credits and the list fade -----

bool XFrontEnd::CreditsStep()
{
    // A script without the credits text counts as finished, so the screen is left instead of
    // waiting for good.
    XHudTextChannel* text = FindText(kCreditsText);
    if (!text) return true;
    auto placeBelowClip = [&] {
        // Puts the top of the text on the lower edge of the clip. With the text at 100 and a clip
        // from 50 with height 300, the offset is 250 and the text starts at 350.
        text->m_ScrollOffset[1] = float(text->m_ClipRect[1] + text->m_ClipRect[3] - text->m_Rect[1]);
    };
    // The first page starts where the script lays the text out (its rectangle below the
    // clip, entering it from below).
    if (m_CreditsPage < 0) {
        m_CreditsPage = 0;
        text->m_Flags |= XHudTextChannel::kScrolling | 0x10000;
        text->SetText(kCreditPageTexts[0], nullptr, true);
        return false;
    }
    // Until the text has been drawn once its anchored rectangles are not known: neither
    // where its block ends nor where the clip lies, so the page waits.
    if (text->m_Flags & (XHudTextChannel::kPosRefreshPending | XHudTextChannel::kClipRefreshPending)) return false;
    // Moves the text up by one unit per update at a frame factor of 1, so the speed follows real
    // time.
    text->m_ScrollOffset[1] -= g_FrameRate.frameFactor;
    float height = 0.0f;
    for (int i = 0; i < text->m_Layout.LineCount(); ++i) height += text->m_Layout.Line(i).m_Height;
    const float bottom = float(text->m_Rect[1]) + text->m_ScrollOffset[1] + height;
    // The page is over when its last line has passed the top of the clip. A text at 400 with
    // offset -500 and height 120 ends at 20, which is above a clip that starts at 40.
    if (bottom >= float(text->m_ClipRect[1])) return false;
    if (++m_CreditsPage >= kCreditPages) return true;
    text->SetText(kCreditPageTexts[m_CreditsPage], nullptr, true);
    placeBelowClip();
    return false;
}

// Fades the bonus list or the level select before it is left, taking the place of the normal menu
// update. At a frame factor of 1 it lasts about ten updates.
void XFrontEnd::FadeOutStep()
{
    m_Fade -= 0.1f * g_FrameRate.frameFactor;
    // Held at zero so that no negative alpha is handed to the texts and bindings.
    if (m_Fade < 0.0f) m_Fade = 0.0f;
    const bool bonusList = m_EntityId == kBonusListScript;
    if (bonusList) {
        // Locked titles keep their dimming during the fade: at a fade of 0.5 an open title has 0.5
        // and a locked one 0.2.
        for (int row = 0; row < kTitleTextCount; ++row)
            if (XHudTextChannel* t = FindText(BonusTitleText(row))) t->SetAlpha(IsBonusUnlocked(row) ? m_Fade : m_Fade * 0.4f);
    } else {
        for (int row = 0; row < kLevelRows; ++row) {
            if (XHudTextChannel* t = FindText(LevelNameText(row))) t->SetAlpha(m_Fade);
            // A row's picture may be an object or a model binding, so both are looked up and a
            // missing one is passed over.
            for (XHudBinding* b : {FindObjectBinding(LevelBinding(row)), FindModelBinding(LevelBinding(row))}) {
                if (!b) continue;
                b->alpha = m_Fade;
                b->flags |= XHudBinding::kAlphaPending;
            }
        }
    }
    if (m_Fade > 0.0f) return;
    // Cleared before the script changes; m_Fade stays at zero until OnScriptLoaded sets it back to
    // 1.
    m_FadingOut = false;
    if (bonusList) ChangeScript(kMainMenuScript, false, kExitKeyBack);
    else ChangeScript(kLoadGameScript, false, kEntryKey);
    if (XHudMenuItem* first = GetItem(0)) XHudScriptWnd::GoToKey(float(first->key), true);
}

void XFrontEnd::Update()
{
    // Counted in updates, not in time.
    if (m_InputCooldown > 0) --m_InputCooldown;
    // Between the parts of a multi-part movie the view clears to black; its own clearing
    // comes back afterwards.
    const bool black = m_MultiPart >= 0;
    if (XHudScriptView* view = GetOwningWindow()) {
        // Saved only on the change to black. Saving at each update would store the black itself
        // and lose the view's own colour.
        if (black && !m_Blackened) {
            m_SavedClearColour = view->m_ClearColour;
            m_SavedClearFlag = (view->m_Flags & KWWnd::kClearColour) != 0;
            m_Blackened = true;
        }
        if (black) {
            view->m_ClearColour = 0x80000000u;
            view->m_Flags |= KWWnd::kClearColour;
        } else if (m_Blackened) {
            view->m_ClearColour = m_SavedClearColour;
            // The flag is removed only if the view didn't have it before, so a view that always
            // clears goes on doing so.
            if (!m_SavedClearFlag) view->m_Flags &= ~uint32_t(KWWnd::kClearColour);
            m_Blackened = false;
        }
    }
    m_Alpha = black ? 0.0f : 1.0f;
    // A flow that removed its item leaves nothing selected to apply its navigation.
    if (!m_pBusyItem && !GetSelectedItem()) ApplyPendingNavigation();
    if (m_FadingOut) FadeOutStep();
    else XMenuScreen::Update();
}

// ----- Bindings, texts, tags -----

bool XFrontEnd::IsLevelBindingBeyondItems(int32_t id) const
{
    // Items match the first level rows, so the rows from the item count on have no item. With five
    // items, rows 5 to 14 are beyond.
    for (int row = m_Items.GetCount(); row < kLevelRows; ++row)
        if (id == LevelBinding(row)) return true;
    return false;
}

bool XFrontEnd::OnObjectEnter(XHudObjectBinding& binding)
{
    bool shown = XMenuScreen::OnObjectEnter(binding);
    const int32_t script = m_EntityId;
    if (script == kLoadGameScript) {
        const int slot = IndexOf(kSlotMarks, 3, binding.id);
        // Also called with slot -1 for bindings that are no slot mark; the status is then 0.
        const int32_t status = SlotStatus(slot);
        if (slot >= 0 && (status == 1 || status == 4 || status == 5)) shown = false;
    } else if (script == kBonusListScript) {
        // Searches 22 of the 23 bindings, since kLockedPictures has no entry for the last one.
        const int row = IndexOf(kLockedBindings, 22, binding.id);
        if (row >= 0 && !IsBonusUnlocked(row)) SetObjectModel(binding.id, kLockedPictures[row], GetInheritedFileId());
    } else if (script == kLevelSelectScript && IsLevelBindingBeyondItems(binding.id)) {
        shown = false;
    }
    return shown;
}

bool XFrontEnd::OnModelEnter(XHudModelBinding& binding)
{
    bool shown = XMenuScreen::OnModelEnter(binding);
    const int32_t script = m_EntityId;
    if (script == kNewGameScript || script == kLoadGameScript) {
        const int slot = IndexOf(kSlotPictures, 3, binding.id);
        XContinuePointManager saved;
        if (slot >= 0) {
            // A slot whose level has no row shows no picture.
            const XLevelTableRow* row = nullptr;
            // The default is a value other than 0, so a save without the variable isn't taken for
            // one at level 0.
            if (ReadSlot(slot, saved))
                row = GetLevelTableRow(GetLevelTableIndex(saved.GetVariable(kLevelVariable, 0xFFFFFFFFu)));
            if (row && row->m_SlotPicture != -1) SetModelModel(binding.id, row->m_SlotPicture, GetInheritedFileId());
            else shown = false;
        }
    } else if (script == kLevelSelectScript && IsLevelBindingBeyondItems(binding.id)) {
        shown = false;
    }
    return shown;
}

bool XFrontEnd::OnTextEnter(XHudTextChannel& text)
{
    bool shown = XMenuScreen::OnTextEnter(text);
    const int32_t id = text.m_Id;
    XGameApp* app = App();
    if (m_EntityId == kBonusListScript) {
        for (int row = 0; row < 20; ++row) {
            if (id != BonusTitleText(row)) continue;
            bool exists = false;
            // A title is filled in only if the list really has an item for its row; otherwise the
            // text keeps what the script gave it.
            for (int i = 0; i < m_Items.GetCount(); ++i) exists = exists || m_Items[i].value == row;
            if (!exists) break;
            KWWideString title;
            if (app) app->GetText(kBonusTable[row].m_Title, title, kBonusTable[row].m_Label);
            else title.AssignText(kBonusTable[row].m_Label);
            text.SetLiteralText(title);
            // Multiplied by the fade, so a title that enters during the fade matches what
            // FadeOutStep sets.
            if (!IsBonusUnlocked(row)) text.SetAlpha(m_Fade * 0.4f);
        }
    }
    if (m_EntityId == kLevelSelectScript) {
        for (int row = 0; row < kLevelRows; ++row) {
            // Rows beyond the items left by SelectLevelItem keep their script text, so levels not
            // yet reached aren't named here.
            if (id != LevelNameText(row) || row >= m_Items.GetCount()) continue;
            const XLevelTableRow* level = GetLevelTableRow(row);
            if (!level) continue;
            KWWideString title;
            if (app) app->GetText(level->m_Title, title, level->m_Name);
            else title.AssignText(level->m_Name);
            text.SetLiteralText(title);
        }
    }
    if (Contains(kDimmedTexts, int(std::size(kDimmedTexts)), id)) text.SetAlpha(0.4f);
    if (id == 0x45000020 || id == 0x4900003e) text.SetText(text.m_TextId, nullptr, true);
    // Kept empty until CreditsStep puts in the first page; the script's own text would otherwise
    // show for a moment.
    if (id == kCreditsText) text.SetLiteralText("");
    // These two texts keep the visibility they already have, whatever the base class answered.
    if (id == 0x45000182 || id == 0x45000183) shown = (text.m_Flags & XHudTextChannel::kShown) != 0;
    return shown;
}

bool XFrontEnd::OnChildEnter(XHudChildLink& link)
{
    // Starts the child from the beginning each time it enters. Naming the class calls that version
    // directly and passes over any override.
    if (link.element) link.element->XHudScriptWnd::GoToKey(0.0f, false);
    return true;
}

bool XFrontEnd::ResolveTag(XHudTextChannel& text, KWWideString& tag)
{
    char name[32] = {};
    // The name must fit the 32-byte buffer. A tag whose name can't be extracted is left to the
    // base class.
    if (!XHudTextChannel::TagName(tag, name, int(sizeof name))) return XMenuScreen::ResolveTag(text, tag);
    if (m_EntityId == kLoadGameScript && std::strcmp(name, "(MISSIONSTATUS)") == 0) {
        // Returning true with an empty text makes the tag vanish from the line instead of being
        // shown as written.
        tag.AssignText("");
        return true;
    }
    static constexpr struct {
        const char* m_Name;
        char16_t m_Code;
    } kColours[] = {{"(COL_DEF)", u'\uFFF9'}, {"(COL_A)", u'\uFFFA'}, {"(COL_B)", u'\uFFFB'}, {"(COL_C)", u'\uFFFC'}};
    for (const auto& c : kColours) {
        if (std::strcmp(name, c.m_Name) != 0) continue;
        // Each colour tag becomes a single code unit from U+FFF9 to U+FFFC; the zero ends the
        // string for AssignWide.
        const char16_t code[2] = {c.m_Code, 0};
        tag.AssignWide(code);
        return true;
    }
    return XMenuScreen::ResolveTag(text, tag);
}
