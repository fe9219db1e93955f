// The HUD manager and its elements over the game data set's HUD file: masks, creators and
// their failure rules, suspension, the message queue and box timing, the health bar's
// pop-up slots and hit-point keys, the timer and race-map texts, the mission picture rows.
#include "Code/Game/ai/XItemHandler_BossSewer.h"
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XMissionPanelTable.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMissionDisplay.h"
#include "Code/Game/hud/XHudCountdown.h"
#include "Code/Game/hud/XHudExecutiveBossBar.h"
#include "Code/Game/hud/XHudFinalBossBar.h"
#include "Code/Game/hud/XHudGadgetProgress.h"
#include "Code/Game/hud/XHudHealthBar.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/hud/XHudRaceTrackMap.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudSewerBossBar.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XHudTextLayout.h"
#include "Code/Game/hud/XHudTimer.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_BossExecController.h"
#include "Code/Game/items/XTrigger_Mission.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

using namespace TestSupport;

namespace {

std::string Narrow(const KWWideString& w)
{
    std::string s;
    for (int i = 0; i < w.Length(); ++i) s += char(w.Data()[i]);
    return s;
}

class Hud : public HudFileTest {
protected:
    void SetUp() override
    {
        g_GameItemEnv.m_WorldTime = 0;
        HudFileTest::SetUp();
        hud = &app->m_Hud;
    }
    void TearDown() override
    {
        g_PlayerHandler = nullptr;
        HudFileTest::TearDown();
        ClearHudMessageQueue();
    }
    // One frame of every existing element, as their views tick them.
    void Frame(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            for (XHudScriptWnd** slot : Slots())
                if (*slot) (*slot)->Tick(false);
            g_GameItemEnv.m_WorldTime += 1.0f;
        }
    }
    std::vector<XHudScriptWnd**> Slots()
    {
        XHud& h = *hud;
        return {&h.m_pHealthBar,      &h.m_pGadgetProgress, &h.m_pInventory,    &h.m_pMessageBox,
                &h.m_pMissionDisplay, &h.m_pTimer,          &h.m_pCountdown,    &h.m_pHighlightOverlay,
                &h.m_pMarkerOverlay,  &h.m_pBossBar,        &h.m_pRaceTrackMap, &h.m_pRaceTrackMap2,
                &h.m_pSecondHealthBar};
    }
    // A health bar of its own script in the HUD's slot, reading the player.
    bool UseHealthBar(XHudHealthBar& bar, XItemHandler_Player& player)
    {
        g_PlayerHandler = &player;
        hud->m_pHealthBar = &bar;
        return bar.LoadScript(XHudHealthBar::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart);
    }
    // A two-choice question in a new box (forced or not) with the subtitles on, typed and
    // opened: the box waits at key 1 for the answer.
    XHudMessageBox* OpenQuestion(bool forced)
    {
        g_Subtitles = 1;
        EXPECT_TRUE(hud->ShowMessage(0x45000100, 0, 2, 0x45000101, 0x45000102, forced));
        XHudMessageBox* box = hud->GetMessageBox();
        if (box) Frame(200);
        return box;
    }
    int32_t Layer(XHudScriptWnd* e)
    {
        for (const XWindowOrderList::Entry& entry : app->m_WindowOrder.m_Entries)
            if (entry.m_pWindow == e->GetWindow()) return entry.m_Depth;
        return -1;
    }

    XHud* hud = nullptr;
};

// A health bar script of a test's own (the data set's lacks these bindings): model
// 0x02000001 bound to `binding` over 71 frames, the further events, six keys 10 frames
// apart and a stop at frame 70 (the first bar's script unless `script` names another).
GeoFileBuilder HealthBarFile(HashCode file, uint32_t binding, std::vector<std::vector<uint8_t>> more = {},
                             HashCode script = XHudHealthBar::kScript)
{
    GeoFileBuilder b(file);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    ScriptSpec spec;
    spec.channelStates = {0};
    spec.curves = {{0, {}}};
    spec.events = {ScriptSpec::HudBinding(3, 0, 71, 0, binding, -1, 0x02000001)};
    for (auto& e : more) spec.events.push_back(std::move(e));
    for (int k = 0; k < 6; ++k) spec.events.push_back(ScriptSpec::HudKey(int16_t(10 * (k + 1))));
    spec.events.push_back(ScriptSpec::Short(18, 70));
    b.AddScript(script, spec);
    return b;
}

// The second bar's script with the counter model bound, its counter text channel and a
// second model binding (0x02000001 over the script's 71 frames).
GeoFileBuilder SecondBarCounterFile(HashCode file)
{
    return HealthBarFile(file, uint32_t(XHudHealthBar::kCounterModel),
                         {ScriptSpec::HudText(0, 71, uint32_t(XHudHealthBar::kCounterText)),
                          ScriptSpec::HudBinding(3, 0, 71, 0, 0x150000ae, -1, 0x02000001)},
                         XHudSecondHealthBar::kScript);
}

}  // namespace

TEST_F(Hud, ShowSuspendAndRestore)
{
    // 0x100 has no creator in Show: only its suspended bit goes.
    hud->m_SuspendedMask = 0x100;
    hud->Show(0x100);
    EXPECT_EQ(hud->UpdateElementMask(), 0u);
    EXPECT_EQ(hud->m_SuspendedMask, 0u);

    hud->Show(0x1 | 0x8 | 0x20 | 0x1000);
    EXPECT_EQ(hud->m_ExistingMask, 0x1029u);
    // Layers: the bars 3, the message box 6.
    EXPECT_EQ(Layer(hud->m_pHealthBar), 3);
    EXPECT_EQ(Layer(hud->m_pSecondHealthBar), 3);
    EXPECT_EQ(Layer(hud->m_pMessageBox), 6);

    // A live health bar with its script is kept.
    XHudScriptWnd* bar = hud->m_pHealthBar;
    hud->ShowHealthBar();
    EXPECT_EQ(hud->m_pHealthBar, bar);

    // The message box is closing: suspending everything leaves its bit out, and the
    // restore does not bring it back.
    hud->m_pMessageBox->StartClose(&hud->m_pMessageBox);
    const uint32_t suspended = hud->SuspendElements(0xFFFFFFFFu);
    EXPECT_EQ(suspended, 0x1021u);
    EXPECT_EQ(hud->SuspendElements(0xFFFFFFFFu), 0u);  // nothing new
    Frame(12);
    EXPECT_EQ(hud->m_pMessageBox, nullptr);
    EXPECT_FLOAT_EQ(hud->m_pHealthBar->m_Alpha, 0.0f);  // faded while suspended
    // The timer closed itself meanwhile: the restore makes it again.
    hud->m_pTimer->StartClose(&hud->m_pTimer);
    Frame(12);
    EXPECT_EQ(hud->m_pTimer, nullptr);
    hud->Show(suspended & hud->m_SuspendedMask);
    EXPECT_EQ(hud->UpdateElementMask(), 0x1021u);
    Frame(10);
    EXPECT_FLOAT_EQ(hud->m_pHealthBar->m_Alpha, 1.0f);
}

TEST_F(Hud, FailedLoadsByPolicy)
{
    file.reset();  // no HUD file
    hud->Show(0x40 | 0x400 | 0x800 | 0x20);
    // The countdown's slot is emptied at once, the race maps stay, the timer closes.
    EXPECT_EQ(hud->m_pCountdown, nullptr);
    ASSERT_NE(hud->m_pRaceTrackMap, nullptr);
    ASSERT_NE(hud->m_pRaceTrackMap2, nullptr);
    EXPECT_FALSE(hud->m_pRaceTrackMap->IsClosing());
    ASSERT_NE(hud->m_pTimer, nullptr);
    EXPECT_TRUE(hud->m_pTimer->IsClosing());
    // Without a message box, a message is refused... only when none can be made at all;
    // text -1 always.
    EXPECT_FALSE(hud->ShowMessage(-1, 0, 0, -1, -1, false));
    // A bar that did not load closes and gets no display layer.
    hud->Show(0x1 | 0x1000);
    for (XHudScriptWnd* bar : {hud->m_pHealthBar, hud->m_pSecondHealthBar}) {
        ASSERT_NE(bar, nullptr);
        EXPECT_TRUE(bar->IsClosing());
        EXPECT_EQ(Layer(bar), -1);
    }
}

TEST_F(Hud, MessageEndTimes)
{
    struct Case {
        float duration;
        bool forced;
        float end;
    } cases[] = {{90, false, 140}, {0, true, 0}, {0, false, 0}, {30, true, 80}};
    for (const Case& c : cases) {
        g_GameItemEnv.m_WorldTime = 50;
        ASSERT_TRUE(hud->ShowMessage(0x45000100, c.duration, 0, -1, -1, c.forced));
        // The box may have taken it already.
        XHudMessageBox* box = hud->GetMessageBox();
        ASSERT_NE(box, nullptr);
        const XHudMessage m = g_HudMessageQueue.GetCount() ? g_HudMessageQueue[0] : box->m_Current;
        EXPECT_EQ(m.textId, 0x45000100);
        EXPECT_FLOAT_EQ(m.endTime, c.end) << c.duration << " " << c.forced;
        EXPECT_EQ(m.speechId, -1);
        EXPECT_EQ(m.textFlags, 0u);
        EXPECT_EQ(box->IsForced(), c.forced);
        // Closing the box empties the queue and suspends its bit.
        hud->ShowMessage(0x45000101, 0, 0, -1, -1, c.forced);
        EXPECT_EQ(hud->CloseMessageBox(), 0x8u);
        EXPECT_EQ(g_HudMessageQueue.GetCount(), 0);
        EXPECT_EQ(box->m_HasMessage, 0);
        hud->Hide(0x8);
        Frame();
        EXPECT_EQ(hud->m_pMessageBox, nullptr);
    }
    EXPECT_FALSE(hud->ShowMessage(-1, 10, 0, -1, -1, false));
}

TEST_F(Hud, MessageBoxTiming)
{
    // Keys 0-4 at frames 10..50, half a frame a tick: the closing (key 3 to 4) takes
    // 10 x 2.5 / 0.5 = 50 ticks.
    XHudMessageBox box;
    ASSERT_TRUE(box.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    XHudTextChannel* text = box.FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    // The text is the id's hash name (no text table here); L is its length.
    struct Case {
        float end;
        float doneTime, closeTime;  // -1: from the text's length
    } cases[] = {
        {0, -1, -1},     // untimed: 0.3 characters a tick, 3.33 ticks a character
        {200, 150, 200}, // timed: key 1 at end - C
        {50, 1, 50},     // now exactly at end - C: the next tick, not now
        {20, 1, 20},     // now past end - C
    };
    for (const Case& c : cases) {
        XHudMessage m;
        m.textId = 0x45000100;
        m.endTime = c.end;
        g_HudMessageQueue.Add(m);
        box.m_Timeline.m_Time = 0;
        box.StartMessage(text);
        const float length = float(text->m_Text.Length());
        ASSERT_GT(length, 0);
        EXPECT_TRUE(std::isfinite(box.m_Timeline.m_Rate)) << c.end;
        EXPECT_TRUE(std::isfinite(box.m_TypeSpeed)) << c.end;
        if (c.doneTime < 0) {
            EXPECT_FLOAT_EQ(box.m_TypeSpeed, 0.3f);
            EXPECT_FLOAT_EQ(box.m_TextDoneTime, length * 3.3333333f);
            EXPECT_FLOAT_EQ(box.m_CloseTime, box.m_TextDoneTime + 50);
        } else {
            EXPECT_FLOAT_EQ(box.m_TextDoneTime, c.doneTime) << c.end;
            EXPECT_FLOAT_EQ(box.m_CloseTime, c.closeTime) << c.end;
            EXPECT_FLOAT_EQ(box.m_TypeSpeed, (length + 20) / c.doneTime) << c.end;
        }
        // The opening reaches key 1 (frame 20) exactly at the done time.
        EXPECT_NEAR(box.m_Timeline.m_Rate * 0.5f * box.m_TextDoneTime, 20.0f, 1e-3f) << c.end;
    }
    // The same with the game clock at 1000 and the box at frame 12: every time counts
    // from the clock, the rate covers the 8 frames left to key 1.
    const Case later[] = {{0, -1, -1}, {900, -1, -1}, {1200, 1150, 1200}, {1050, 1001, 1050}, {1020, 1001, 1020}};
    g_GameItemEnv.m_WorldTime = 1000;
    for (const Case& c : later) {
        SCOPED_TRACE(c.end);
        XHudMessage m;
        m.textId = 0x45000100;
        m.endTime = c.end;
        g_HudMessageQueue.Add(m);
        box.m_Timeline.m_Time = 12;
        box.StartMessage(text);
        const float length = float(text->m_Text.Length());
        if (c.doneTime < 0) {  // untimed, or its end already passed
            EXPECT_FLOAT_EQ(box.m_TypeSpeed, 0.3f);
            EXPECT_FLOAT_EQ(box.m_TextDoneTime - 1000, length * 3.3333333f);
            EXPECT_FLOAT_EQ(box.m_CloseTime - box.m_TextDoneTime, 50);
        } else {
            EXPECT_FLOAT_EQ(box.m_TextDoneTime, c.doneTime);
            EXPECT_FLOAT_EQ(box.m_CloseTime, c.closeTime);
            EXPECT_FLOAT_EQ(box.m_TypeSpeed, (length + 20) / (c.doneTime - 1000));
        }
        EXPECT_NEAR(box.m_Timeline.m_Rate * 0.5f * (box.m_TextDoneTime - 1000), 8.0f, 1e-3f);
    }
    ClearHudMessageQueue();
}

// The reveal modes of the message text by its flags word (b0 0x1, b1 0x2, b2 0x4, b3
// 0x8), one character a tick. The text's 60 characters lie on six lines of ten, in three
// sentences of 1, 3 and 2 lines. Typewriter: the typed characters. b0, b1 and b3: the
// whole text at once, nothing typed. b0 without b1 or b3: the pair of lines (from an
// even line) holding the typed position. b2: the sentence the typed fraction reaches,
// a long one in pairs of lines by the fraction within it.
TEST_F(Hud, MessageRevealModes)
{
    XHudMessageBox box;
    ASSERT_TRUE(box.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    XHudTextChannel* text = box.FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    auto layOut = [&](int lines) {
        text->SetLiteralText(std::string(60, 'x').c_str());
        XHudTextLayout& layout = text->m_Layout;
        for (int32_t i = 0; i < lines; ++i) layout.m_Lines.Add({10 * i, 10 * i + 9, 10.0f, 100.0f});
        if (lines == 6)
            for (const XHudTextSentence& sentence : {XHudTextSentence{0, 1}, {1, 4}, {4, 6}})
                layout.m_Sentences.Add(sentence);
        if (lines == 1) layout.m_Sentences.Add(XHudTextSentence{0, 1});
    };
    struct Case {
        uint32_t flags;
        float typed;
        int32_t visible, maxLines, firstLine;  // 7: left as it was
        float typedAfter;
        int lines = 6;
    };
    const Case cases[] = {
        {0x0, 10, 11, 7, 7, 11},
        {0x8, 59.5f, 60, 7, 7, 60},  // capped at the length
        {0xb, 10, -1, 7, 7, 10},
        {0xb | 0x4, 10, -1, 1, 0, 11},  // b2 wins: sentence pairs
        {0x1, 24, -1, 2, 2, 25},
        {0x1, 38, -1, 2, 2, 39},   // 39 ends line 3: the pair of lines 2 and 3
        {0x3, 40, -1, 2, 4, 41},
        {0x9, 9, -1, 2, 0, 10},    // line 1 starts at 10
        {0x1, 59.5f, 7, 7, 7, 60},  // past every line: nothing changes
        {0x1, 10, 0, 0, 0, 11, 0},  // no lines
        {0x4, 5, -1, 1, 0, 6},     // f 0.1: sentence 0, its one line
        {0x4, 22, -1, 2, 1, 23},   // f 0.38: sentence 1, its first pair
        {0x4, 30, -1, 1, 3, 31},   // f 0.52: sentence 1, second pair, one line left
        {0x5, 59.5f, -1, 2, 4, 60},  // f 1: the last sentence
        {0x4, 10, 0, 0, 0, 11, 0},  // no lines
        {0x4, 10, -1, 1, 0, 11, 1},  // one line, one sentence
        {0x1, 5, -1, 2, 0, 6, 1},    // one line: the pair from line 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << std::dec << " typed " << c.typed);
        layOut(c.lines);
        box.m_HasMessage = 1;
        box.m_Current.textFlags = c.flags;
        box.m_TypeSpeed = 1.0f;
        box.m_Typed = c.typed;
        text->m_VisibleChars = text->m_MaxLines = text->m_FirstLine = 7;
        box.AdvanceText(text);
        EXPECT_EQ(text->m_VisibleChars, c.visible);
        EXPECT_EQ(text->m_MaxLines, c.maxLines);
        EXPECT_EQ(text->m_FirstLine, c.firstLine);
        EXPECT_FLOAT_EQ(box.m_Typed, c.typedAfter);
    }
    // Starting a message: b0 shows every character, else none; all of b0, b1 and b3 centre
    // its lines.
    constexpr uint32_t kCentredLines = 0x1000;  // the channel flag of centred lines
    const std::pair<uint32_t, bool> starts[] = {{0x0, false}, {0x1, false}, {0x3, false}, {0x9, false}, {0xb, true},
                                                {0xf, true}};
    for (const auto& [flags, centred] : starts) {
        SCOPED_TRACE(flags);
        XHudMessage m;
        m.textId = 0x45000100;
        m.textFlags = flags;
        g_HudMessageQueue.Add(m);
        text->m_Flags &= ~kCentredLines;
        box.StartMessage(text);
        EXPECT_EQ(text->m_VisibleChars, (flags & 1) ? -1 : 0);
        EXPECT_EQ((text->m_Flags & kCentredLines) != 0, centred);
    }
    ClearHudMessageQueue();
}

// The message text shows only with a message; a choice text only when the message has
// that many choices, and it then takes the message's choice text; the markers only with
// at least one choice; any other text or binding always. The same in the forced box,
// which also keeps the message text from refreshing its position each frame.
TEST_F(Hud, MessageBoxTextsFollowTheChoiceCount)
{
    XHudMessageBox normal;
    XHudForcedMessageBox forced;
    ASSERT_TRUE(normal.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_TRUE(
        forced.LoadScript(XHudForcedMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    for (XHudMessageBox* boxPtr : {static_cast<XHudMessageBox*>(&normal), static_cast<XHudMessageBox*>(&forced)}) {
        XHudMessageBox& box = *boxPtr;
        SCOPED_TRACE(box.IsForced() ? "forced" : "normal");
        XHudTextChannel* texts[3] = {box.FindText(XHudMessageBox::kMessageText),
                                     box.FindText(XHudMessageBox::kChoiceTexts[0]),
                                     box.FindText(XHudMessageBox::kChoiceTexts[1])};
        for (XHudTextChannel* t : texts) ASSERT_NE(t, nullptr);
        XHudTextChannel other;
        other.m_Id = 0x45000100;
        XHudModelBinding marker, otherBinding;
        marker.id = XHudMessageBox::kMarkers[1];
        otherBinding.id = 0x15000118;
        struct Case {
            uint8_t hasMessage;
            int32_t choices;
            std::string shown;  // message, choice 1, choice 2, a marker, another text, another binding
        };
        const Case cases[] = {
            {0, 2, "000011"}, {0, 0, "000011"}, {1, 0, "100011"}, {1, 1, "110111"}, {1, 2, "111111"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << int(c.hasMessage) << " " << c.choices);
            box.m_HasMessage = c.hasMessage;
            box.m_Current.choiceCount = c.choices;
            box.m_Current.choiceText1 = 0x45000101;
            box.m_Current.choiceText2 = 0x45000102;
            std::string shown;
            for (XHudTextChannel* t : {texts[0], texts[1], texts[2]}) {
                t->SetLiteralText("-");
                shown += box.OnTextEnter(*t) ? '1' : '0';
            }
            shown += box.OnModelEnter(marker) ? '1' : '0';
            other.SetLiteralText("-");
            const bool otherShown = box.OnTextEnter(other);
            shown += otherShown ? '1' : '0';
            shown += box.OnModelEnter(otherBinding) ? '1' : '0';
            EXPECT_EQ(shown, c.shown);
            EXPECT_EQ(Narrow(other.m_Text), "-");
            for (int i = 1; i < 3; ++i) {
                XHudTextChannel expected;
                if (c.shown[size_t(i)] == '1') expected.SetText(0x45000100 + i, nullptr, true);
                else expected.SetLiteralText("-");
                EXPECT_TRUE(texts[i]->m_Text == expected.m_Text) << i;
            }
        }
        // The message text's refresh-position-on-frame flag: the forced box clears it.
        for (XHudTextChannel* t : {texts[0], texts[1]}) t->m_Flags |= XHudTextChannel::kPosRefreshOnFrame;
        box.OnTextEnter(*texts[0]);
        box.OnTextEnter(*texts[1]);
        EXPECT_EQ((texts[0]->m_Flags & XHudTextChannel::kPosRefreshOnFrame) != 0, !box.IsForced());
        EXPECT_NE(texts[1]->m_Flags & XHudTextChannel::kPosRefreshOnFrame, 0u);
    }
}

// At the end of its script the normal box with a message waiting jumps back to the
// start and plays to key 0 (not back through its keys); with none it closes.
TEST_F(Hud, MessageBoxAtItsEndStartsOverForTheNextMessage)
{
    // A new box plays its opening from the start to key 0.
    hud->Show(XHud::kMessageBox);
    ASSERT_NE(hud->GetMessageBox(), nullptr);
    EXPECT_EQ(hud->GetMessageBox()->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(hud->GetMessageBox()->m_Timeline.m_TargetKey, 0);
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, false));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    box->m_HasMessage = 0;
    box->GoToKey(4.0f, true);
    const float end = box->GetTime();
    ASSERT_GT(end, 0.0f);
    ClearHudMessageQueue();
    g_HudMessageQueue.Add(XHudMessage{});
    box->OnKeyReached(XHudScriptWnd::kTimelineEnd);
    EXPECT_EQ(box->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_LT(box->GetTime(), end);
    EXPECT_EQ(box->m_Timeline.m_TargetKey, 0);
    EXPECT_FALSE(box->IsClosing());
    ClearHudMessageQueue();
    box->OnKeyReached(XHudScriptWnd::kTimelineEnd);
    EXPECT_TRUE(box->IsClosing());
}

// Suspended, the normal box fades out by 0.1 a frame and stands still meanwhile; let go,
// it fades back in by 0.1 a frame. It closes itself once clear only without a message.
TEST_F(Hud, SuspendedMessageBoxFadesOut)
{
    const uint8_t subtitles = g_Subtitles;
    XHudMessageBox* box = OpenQuestion(false);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->m_HasMessage);
    ASSERT_FLOAT_EQ(box->m_Alpha, 1.0f);
    hud->UpdateElementMask();
    ASSERT_EQ(hud->SuspendElements(0x8), 0x8u);
    const float steps[] = {0.9f, 0.8f, 0.7f};
    for (const float alpha : steps) {
        Frame();
        EXPECT_NEAR(box->m_Alpha, alpha, 1e-5f);
    }
    // Choices wait while it fades.
    controls.pressed = {XHudMessageBox::kSelectAction};
    Frame();
    controls.pressed.clear();
    EXPECT_EQ(box->m_Current.choice, -1);
    Frame(10);
    EXPECT_FLOAT_EQ(box->m_Alpha, 0.0f);
    EXPECT_EQ(hud->m_pMessageBox, box);  // it still has its question
    hud->m_SuspendedMask &= ~0x8u;
    Frame();
    EXPECT_NEAR(box->m_Alpha, 0.1f, 1e-5f);
    Frame();
    EXPECT_NEAR(box->m_Alpha, 0.2f, 1e-5f);
    // Without a message, suspended to clear: it goes.
    box->m_HasMessage = 0;
    hud->m_SuspendedMask |= 0x8u;
    Frame(4);
    EXPECT_EQ(hud->m_pMessageBox, nullptr);
    g_Subtitles = subtitles;
}

// A message queued while the normal box closes takes the box back: closing cancelled, it
// jumps back to its start and plays to key 0 from there.
TEST_F(Hud, QueuedMessageTakesBackAClosingBox)
{
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, false));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    Frame(5);
    box->Dismiss();
    Frame(3);
    ASSERT_EQ(box->GetCurrentKey(), 3);
    const float closingAt = box->GetTime();
    box->StartClose(&hud->m_pMessageBox);
    ASSERT_TRUE(hud->ShowMessage(0x45000101, 0, 0, -1, -1, false));
    EXPECT_FALSE(box->IsClosing());
    EXPECT_EQ(box->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_LT(box->GetTime(), closingAt);
    EXPECT_EQ(box->m_Timeline.m_TargetKey, 0);
    Frame();
    EXPECT_EQ(hud->m_pMessageBox, box);  // kept in the HUD's slot

    // Past its closing keys (key 4) with nothing queued, the box holds no message while
    // it plays out its script: a message queued then takes the box back at once too.
    ClearHudMessageQueue();
    box->Dismiss();
    for (int i = 0; i < 400 && box->GetCurrentKey() != 4; ++i) Frame();
    ASSERT_EQ(box->GetCurrentKey(), 4);
    ASSERT_EQ(hud->m_pMessageBox, box);
    EXPECT_EQ(box->m_HasMessage, 0);
    ASSERT_TRUE(hud->ShowMessage(0x45000102, 0, 0, -1, -1, false));
    EXPECT_EQ(box->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(box->m_Timeline.m_TargetKey, 0);
}

// A message without choices does not wait at its open key: the closing starts the tick
// the opening reaches key 1 (at the text's done time), not after playing on to key 3.
TEST_F(Hud, MessageWithoutChoicesClosesAsSoonAsItIsOpen)
{
    const uint8_t subtitles = g_Subtitles;
    g_Subtitles = 1;
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, false));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < 100 && !box->m_HasMessage; ++i) Frame();  // it plays to key 0 first
    ASSERT_TRUE(box->m_HasMessage);
    const float doneTime = box->m_TextDoneTime;
    for (int i = 0; i < 600 && box->m_ClosingPhase == 0; ++i) Frame();
    ASSERT_EQ(box->m_ClosingPhase, 1);
    EXPECT_NEAR(g_GameItemEnv.m_WorldTime, doneTime, 1.5f);
    g_Subtitles = subtitles;
}

// The normal box speaks a message's speech (after a delay of 0.5, fading the voices that
// play); a message without speech, or any in the forced box, leaves the speech alone.
TEST_F(Hud, OnlyTheNormalBoxSpeaksAndOnlyAMessageWithSpeech)
{
    XHudMessageBox normal;
    XHudForcedMessageBox forced;
    ASSERT_TRUE(normal.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_TRUE(
        forced.LoadScript(XHudForcedMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    constexpr int32_t kSpeech = 0x1a000050, kUntouched = 0x1a000099;
    const struct {
        XHudMessageBox* box;
        int32_t speech;
        bool speaks;
    } cases[] = {{&normal, kSpeech, true}, {&normal, -1, false}, {&forced, kSpeech, false}, {&forced, -1, false}};
    XAudioManager& audio = g_GameItemEnv.m_AudioManager;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.box->IsForced() ? "forced " : "normal ") << c.speech);
        audio.m_PendingSound = kUntouched;
        audio.m_Fading = 0;
        audio.m_Delay = 0.0f;
        XHudMessage m;
        m.textId = 0x45000100;
        m.speechId = c.speech;
        g_HudMessageQueue.Add(m);
        c.box->StartMessage(c.box->FindText(XHudMessageBox::kMessageText));
        ASSERT_TRUE(c.box->m_HasMessage);
        EXPECT_EQ(audio.m_PendingSound, c.speaks ? kSpeech : kUntouched);
        EXPECT_EQ(audio.m_Fading, c.speaks ? 1 : 0);
        EXPECT_FLOAT_EQ(audio.m_Delay, c.speaks ? 0.5f : 0.0f);
    }
    audio.m_PendingSound = -1;
    audio.m_Fading = 0;
    audio.m_Delay = 0.0f;
}

// A box script without keys (data of another build) has no closing animation: a message's
// close time is its text's done time, and the box runs its frames without reading a key.
TEST_F(Hud, MessageBoxScriptWithoutKeysHasNoClosingAnimation)
{
    constexpr HashCode kBoxFile = 0x010000f3;
    GeoFileBuilder b(kBoxFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    ScriptSpec spec;
    spec.events = {ScriptSpec::HudText(0, 20, uint32_t(XHudMessageBox::kMessageText)), ScriptSpec::Short(18, 20)};
    b.AddScript(XHudMessageBox::kScript, spec);
    RegisteredGeoFile boxFile(b);
    ASSERT_TRUE(boxFile.linked);
    XHudMessageBox box;
    ASSERT_TRUE(box.LoadScript(XHudMessageBox::kScript, kBoxFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_EQ(box.m_Timeline.m_Keys.GetCount(), 0);
    XHudTextChannel* text = box.FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    XHudMessage m;
    m.textId = 0x45000100;
    g_HudMessageQueue.Add(m);
    box.StartMessage(text);
    ASSERT_TRUE(box.m_HasMessage);
    EXPECT_GT(box.m_TextDoneTime, g_GameItemEnv.m_WorldTime);
    EXPECT_FLOAT_EQ(box.m_CloseTime, box.m_TextDoneTime);
    box.m_ClosingPhase = 1;
    box.Update();
    EXPECT_EQ(text->m_Colour >> 24, 0u);  // closing in no time: the text is gone at once
    box.m_HasMessage = 0;
}

// A message (or its first choice) shown again takes its text afresh: a tag left as written
// the first time (a save slot without an image) is filled in once it can be.
TEST_F(Hud, AMessageShownAgainFillsInATagThatCanNowBeResolved)
{
    constexpr HashCode kTextFile = 0x01000025, kTexts = 0x14000002;
    constexpr int32_t kSlotText = 0x45000205;
    GeoFileBuilder b(kTextFile);
    b.AddTextTable(0, 0x23000001, {{HashCode(kSlotText), u"(mcSAVEDESCSHORT1)", true, {}}});
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    GeoFileSet set;
    set.Mount({{kTextFile, GeoFileSet::Bytes(b)}});
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    app->m_pTextHandle = &texts;
    ASSERT_NE(g_SaveGameManager, nullptr);
    XMemcardGameSave*& image = g_SaveGameManager->m_pSlotImages[0];
    delete image;
    image = nullptr;
    XHudMessageBox box;
    ASSERT_TRUE(box.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    XHudTextChannel* text = box.FindText(XHudMessageBox::kMessageText);
    XHudTextChannel* choice = box.FindText(XHudMessageBox::kChoiceTexts[0]);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(choice, nullptr);
    XHudMessage m;
    m.textId = kSlotText;
    m.choiceCount = 1;
    m.choiceText1 = kSlotText;
    for (bool slotImage : {false, true}) {
        SCOPED_TRACE(slotImage);
        if (slotImage) image = new XMemcardTovrelSave();
        g_HudMessageQueue.Add(m);
        box.StartMessage(text);
        ASSERT_TRUE(box.OnTextEnter(*choice));
        for (XHudTextChannel* t : {text, choice}) {
            EXPECT_EQ(Narrow(t->m_Text) == "(mcSAVEDESCSHORT1)", !slotImage) << Narrow(t->m_Text);
            EXPECT_FALSE(Narrow(t->m_Text).empty());
        }
    }
    box.m_HasMessage = 0;
    delete image;
    image = nullptr;
    app->m_pTextHandle = nullptr;
    texts.Release();
}

// With the subtitles off a box without a message stays unseen; suspended as well, it goes.
TEST_F(Hud, UnseenBoxWithoutAMessageGoesOnlyWhenSuspended)
{
    const uint8_t subtitles = g_Subtitles;
    for (bool suspended : {false, true}) {
        SCOPED_TRACE(suspended);
        g_Subtitles = 0;
        ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, false));
        XHudMessageBox* box = hud->GetMessageBox();
        ASSERT_NE(box, nullptr);
        box->m_HasMessage = 0;
        ClearHudMessageQueue();
        hud->m_SuspendedMask = suspended ? 0x8u : 0u;
        Frame(3);
        EXPECT_EQ(hud->m_pMessageBox == nullptr, suspended);
        hud->m_SuspendedMask = 0;
        if (hud->m_pMessageBox) {
            delete hud->m_pMessageBox;
            ASSERT_EQ(hud->m_pMessageBox, nullptr);
        }
    }
    g_Subtitles = subtitles;
}

// Dismissed, a message stops typing: its visible characters stay while the box closes.
TEST_F(Hud, DismissedMessageStopsTyping)
{
    const uint8_t subtitles = g_Subtitles;
    g_Subtitles = 1;
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, false));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < 100 && !box->m_HasMessage; ++i) Frame();
    ASSERT_TRUE(box->m_HasMessage);
    XHudTextChannel* text = box->FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    Frame(10);
    const int32_t visible = text->m_VisibleChars;
    ASSERT_GT(visible, 0);
    ASSERT_LT(visible, text->m_Text.Length());
    box->Dismiss();
    Frame(10);
    EXPECT_EQ(text->m_VisibleChars, visible);
    g_Subtitles = subtitles;
}

// The forced box's message text: at full alpha while seen, gone at once with the subtitles
// off (a message without choices), and fading by 1 / 50 a frame in its closing keys.
TEST_F(Hud, ForcedBoxTextVanishesUnseenAndFadesClosing)
{
    const uint8_t subtitles = g_Subtitles;
    g_Subtitles = 1;
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 0, 0, -1, -1, true));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsForced());
    for (int i = 0; i < 100 && !box->m_HasMessage; ++i) Frame();
    ASSERT_TRUE(box->m_HasMessage);
    XHudTextChannel* text = box->FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    Frame();
    EXPECT_EQ(text->m_Colour >> 24, 128u);
    g_Subtitles = 0;
    Frame();
    EXPECT_EQ(text->m_Colour >> 24, 0u);
    g_Subtitles = 1;
    Frame();
    EXPECT_EQ(text->m_Colour >> 24, 128u);
    box->Dismiss();
    ASSERT_EQ(box->m_ClosingPhase, 1);
    Frame();
    EXPECT_EQ(text->m_Colour >> 24, 125u);
    g_Subtitles = subtitles;
}

// The box's timeline runs while the top game mode is 0 to 3; above, it stands still.
TEST_F(Hud, MessageBoxRunsOnlyInTheFirstModes)
{
    XHudMessageBox box;
    ASSERT_TRUE(box.LoadScript(XHudMessageBox::kScript, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_TRUE(box.CanUpdate());  // no mode at all
    const std::pair<int32_t, bool> modes[] = {{0, true},  {1, true},  {2, true},  {3, true},
                                              {4, false}, {8, false}, {11, false}};
    for (const auto& [mode, runs] : modes) {
        app->PushMode(mode);
        EXPECT_EQ(box.CanUpdate(), runs) << mode;
        app->PopMode(mode, true);
    }
}

// The inventory's script follows the health-bar style: the ball's for styles 2 and 5,
// the player's for the others.
TEST_F(Hud, InventoryScriptFollowsTheBarStyle)
{
    const std::pair<uint8_t, uint32_t> styles[] = {{0, 0x0400000b}, {1, 0x0400000b}, {2, 0x04000271},
                                                   {3, 0x0400000b}, {4, 0x0400000b}, {5, 0x04000271},
                                                   {6, 0x0400000b}};
    for (const auto& [style, script] : styles) {
        SCOPED_TRACE(int(style));
        app->m_HealthBarStyle = style;
        hud->Show(0x4);
        ASSERT_NE(hud->m_pInventory, nullptr);
        EXPECT_EQ(uint32_t(hud->m_pInventory->m_EntityId), script);
        EXPECT_FALSE(hud->m_pInventory->IsClosing());
        delete hud->m_pInventory;  // its owner pointer empties the slot
        ASSERT_EQ(hud->m_pInventory, nullptr);
    }
    app->m_HealthBarStyle = 0;
}

// The second health bar exists for the styles 0, 2, 3, 4 and 5: shown for another style
// an existing bar is let go (closing, out of the slot) and none is made; a bar that is
// closing is let go and a new one made; a live one is kept.
TEST_F(Hud, SecondHealthBarFollowsTheBarStyle)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    const std::pair<uint8_t, bool> styles[] = {{0, true},  {1, false}, {2, true}, {3, true},
                                               {4, true},  {5, true},  {6, false}};
    for (const auto& [style, wanted] : styles) {
        SCOPED_TRACE(int(style));
        app->m_HealthBarStyle = 0;
        hud->ShowSecondHealthBar();
        XHudScriptWnd* before = hud->m_pSecondHealthBar;
        ASSERT_NE(before, nullptr);
        app->m_HealthBarStyle = style;
        hud->ShowSecondHealthBar();
        if (wanted) {
            EXPECT_EQ(hud->m_pSecondHealthBar, before);
            EXPECT_FALSE(before->IsClosing());
        } else {
            EXPECT_EQ(hud->m_pSecondHealthBar, nullptr);
            EXPECT_TRUE(before->IsClosing());
            EXPECT_EQ(before->m_ppOwner, nullptr);
        }
        EXPECT_EQ((hud->m_ExistingMask & 0x1000) != 0, wanted);
        if (wanted) {
            // A closing bar gives way to a new one.
            before->StartClose(&hud->m_pSecondHealthBar);
            hud->ShowSecondHealthBar();
            XHudScriptWnd* after = hud->m_pSecondHealthBar;
            ASSERT_NE(after, nullptr);
            EXPECT_NE(after, before);
            EXPECT_EQ(uint32_t(after->m_EntityId), 0x04000241u);
            EXPECT_FALSE(after->IsClosing());
            EXPECT_TRUE(before->IsClosing());
            EXPECT_EQ(before->m_ppOwner, nullptr);
            delete after;
        }
        delete before;
        ASSERT_EQ(hud->m_pSecondHealthBar, nullptr);
    }
    app->m_HealthBarStyle = 0;
}

// An element's rectangle: x, y and width as given, the height the width scaled by the
// screen's height over its width.
TEST_F(Hud, ElementRectKeepsTheScreensShape)
{
    const struct {
        uint16_t w, h;
        int32_t x, y, width;
        int32_t rect[4];
    } cases[] = {
        {640, 480, 10, 20, 200, {10, 20, 200, 150}},
        {1280, 720, -8, 462, 200, {-8, 462, 200, 112}},
        {800, 600, 300, 0, 100, {300, 0, 100, 75}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        g_Display->m_Mode.screenWidth = c.w;
        g_Display->m_Mode.screenHeight = c.h;
        int32_t rect[4] = {-1, -1, -1, -1};
        XHud::ElementRect(rect, c.x, c.y, c.width);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), std::vector<int32_t>(c.rect, c.rect + 4));
    }
}

// The bars' rectangles sit in the display's safe rectangle: the health bar at its top left,
// the second bar and the sewer boss's at its top right, the gadget gauge at its bottom
// right, the other boss bars about its middle; the height keeps the screen's shape.
TEST_F(Hud, BarRectsSitInTheSafeRect)
{
    g_Display->m_Mode.screenWidth = 640;
    g_Display->m_Mode.screenHeight = 480;
    const int32_t safe[4] = {32, 24, 576, 432};
    std::copy(safe, safe + 4, g_Display->m_SafeRect);
    XHudHealthBar first;
    XHudSecondHealthBar second;
    XHudGadgetProgress gadget;
    XHudSewerBossBar sewer;
    XHudFinalBossBar final;
    XHudExecutiveBossBar executive;
    const struct {
        XHudScriptWnd* element;
        std::vector<int32_t> rect;
    } cases[] = {
        {&first, {24, 14, 200, 150}},  {&second, {408, 14, 200, 150}}, {&gadget, {398, 269, 250, 187}},
        {&sewer, {398, 14, 200, 150}}, {&final, {154, 14, 300, 225}},  {&executive, {234, 14, 180, 135}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element->GetName());
        int32_t rect[4] = {-1, -1, -1, -1};
        c.element->GetScreenRect(rect);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), c.rect);
    }
}

// Hidden, a health bar fades out by 0.1 a frame and goes once clear.
TEST_F(Hud, HealthBarFadesOutThenGoes)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    hud->Show(0x1);
    XHudScriptWnd* bar = hud->m_pHealthBar;
    ASSERT_NE(bar, nullptr);
    bar->m_Alpha = 1.0f;
    hud->Hide(0x1);
    Frame();
    ASSERT_EQ(hud->m_pHealthBar, bar);
    EXPECT_NEAR(bar->m_Alpha, 0.9f, 1e-5f);
    Frame(20);
    EXPECT_EQ(hud->m_pHealthBar, nullptr);
}

// Closing, a health bar loses 0.1 of alpha per 60 Hz tick and may go once below 0.001,
// its alpha then 0.
TEST_F(Hud, HealthBarCloseFadesByTheFrameFactor)
{
    const float factor = g_FrameRate.frameFactor;
    const struct {
        float alpha, factor;
        bool done;
        float after;
    } cases[] = {{1.0f, 1.0f, false, 0.9f}, {1.0f, 2.0f, false, 0.8f}, {0.3f, 0.5f, false, 0.25f},
                 {0.1005f, 1.0f, true, 0.0f}, {0.05f, 1.0f, true, 0.0f}, {0.102f, 1.0f, false, 0.002f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha << " x" << c.factor);
        XHudHealthBar bar;
        g_FrameRate.frameFactor = c.factor;
        bar.m_Alpha = c.alpha;
        EXPECT_EQ(bar.CanClose(), c.done);
        EXPECT_NEAR(bar.m_Alpha, c.after, 1e-5f);
    }
    g_FrameRate.frameFactor = factor;
}

// A bar runs its logic only while it is not clear and not closing: suspending its own
// HUD bit fades it (and stops it once clear), the other bar's bit does not; a closing
// bar keeps its alpha and stands still.
TEST_F(Hud, HealthBarsRestWhileClearOrClosing)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    hud->m_UpgradePartsFlag = 1;  // the second bar's slot 3 is wanted
    const struct {
        bool second;
        uint32_t suspended;
        float alpha;
        bool closing;
        float after;
        bool runs;
    } cases[] = {
        {false, 0, 0.0f, false, 0.1f, true},      {false, 0x1, 0.05f, false, 0.0f, false},
        {false, 0x1, 0.5f, false, 0.4f, true},    {false, 0x1000, 0.5f, false, 0.6f, true},
        {false, 0, 0.5f, true, 0.5f, false},      {true, 0x1000, 0.05f, false, 0.0f, false},
        {true, 0x1, 0.05f, false, 0.15f, true},   {true, 0, 1.0f, true, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        std::unique_ptr<XHudHealthBar> bar;
        if (c.second) bar = std::make_unique<XHudSecondHealthBar>();
        else bar = std::make_unique<XHudHealthBar>();
        hud->m_SuspendedMask = c.suspended;
        bar->m_Alpha = c.alpha;
        if (c.closing) bar->StartClose();
        bar->Update();
        EXPECT_NEAR(bar->m_Alpha, c.after, 1e-5f);
        EXPECT_EQ(bar->m_SlotTime != -1, c.runs);
    }
    hud->m_SuspendedMask = 0;
    hud->m_UpgradePartsFlag = 0;

    // The pop-up area plays only under no mode, play, a level change or a level's entry.
    const std::pair<int32_t, bool> modes[] = {{-1, true},  {0, true},  {7, true},  {8, true},
                                              {1, false},  {4, false}, {6, false}, {14, false}};
    for (const auto& [mode, runs] : modes) {
        for (const bool second : {false, true}) {
            std::unique_ptr<XHudHealthBar> bar;
            if (second) bar = std::make_unique<XHudSecondHealthBar>();
            else bar = std::make_unique<XHudHealthBar>();
            hud->m_UpgradePartsFlag = 1;
            if (mode != -1) app->PushMode(mode);
            bar->Update();
            EXPECT_EQ(bar->m_SlotTime != -1, runs) << mode << (second ? " second" : " first");
            if (mode != -1) app->PopMode(mode, true);
        }
    }
    hud->m_UpgradePartsFlag = 0;
}

// Hidden, the mission display plays back to its start at rate 3 before it goes.
TEST_F(Hud, MissionDisplayPlaysBackBeforeItGoes)
{
    hud->Show(0x10);
    XHudMissionDisplay* display = hud->GetMissionDisplay();
    ASSERT_NE(display, nullptr);
    Frame(60);
    ASSERT_NE(display->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    hud->Hide(0x10);
    Frame();
    ASSERT_EQ(hud->m_pMissionDisplay, display);
    EXPECT_FLOAT_EQ(display->m_Timeline.m_Rate, 3.0f);
    Frame(200);
    EXPECT_EQ(hud->m_pMissionDisplay, nullptr);
}

// The forced box while the pause (4) or controller (5) screen is on top: its texts fade
// by 1 / 50 a frame (the closing keys' 10 frames / speed 0.5 x 2.5), at once with the
// subtitles off, and the choice input waits; off the menu they come back.
TEST_F(Hud, ForcedBoxUnderMenus)
{
    const uint8_t subtitles = g_Subtitles;
    XHudMessageBox* box = OpenQuestion(true);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->IsForced());
    ASSERT_TRUE(box->m_HasMessage);
    ASSERT_EQ(box->GetCurrentKey(), 1);
    XHudTextChannel* text = box->FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    auto alphas = [&] {
        std::vector<uint32_t> out;
        for (int32_t id : {XHudMessageBox::kMessageText, XHudMessageBox::kChoiceTexts[0], XHudMessageBox::kChoiceTexts[1]})
            if (XHudTextChannel* t = box->FindText(id)) out.push_back(t->m_Colour >> 24);
        return out;
    };
    ASSERT_EQ(alphas(), std::vector<uint32_t>(3, 128));
    for (int32_t mode : {XGameApp::kModePause, XGameApp::kModePad}) {
        SCOPED_TRACE(mode);
        app->PushMode(mode);
        controls.pressed = {XHudMessageBox::kSelectAction};
        Frame();
        controls.pressed.clear();
        EXPECT_EQ(alphas(), std::vector<uint32_t>(3, 125));  // 1 - 0.02
        EXPECT_EQ(box->m_Current.choice, -1);
        Frame();
        EXPECT_EQ(alphas(), std::vector<uint32_t>(3, 122));
        g_Subtitles = 0;
        Frame();
        EXPECT_EQ(alphas(), std::vector<uint32_t>(3, 0));
        g_Subtitles = 1;
        app->PopMode(mode, true);
        Frame();
        EXPECT_EQ(alphas(), std::vector<uint32_t>(3, 128));
    }
    controls.pressed = {XHudMessageBox::kSelectAction};
    Frame();
    controls.pressed.clear();
    EXPECT_EQ(box->m_Current.choice, 0);
    g_Subtitles = subtitles;
}

TEST_F(Hud, HealthBarSlotsAndKeys)
{
    XItemHandler_Player player;
    XHudHealthBar bar;
    ASSERT_TRUE(UseHealthBar(bar, player));
    // Slot 0 alone: fades in over 10 updates, then holds past its fade-out point.
    std::vector<float> alphas;
    for (int i = 0; i < 400; ++i) {
        bar.Update();
        if (i < 12) alphas.push_back(XHudHealthBar::SlotAlpha(XHudHealthBar::s_Timing[0], bar.m_SlotTime - 1));
    }
    EXPECT_FLOAT_EQ(alphas[0], 0.0f);
    EXPECT_FLOAT_EQ(alphas[5], 0.5f);
    EXPECT_FLOAT_EQ(alphas[10], 1.0f);
    EXPECT_GE(bar.m_SlotTime, 11);
    EXPECT_LE(bar.m_SlotTime, 311);
    // Every slot's pop-up: start, full, fade-out and end of its row of the timeline; the
    // alpha halfway up, full, and halfway down.
    const struct {
        int32_t start, full, fadeOut, end;
    } rows[] = {{1, 11, 311, 321}, {322, 332, 632, 642}, {643, 653, 953, 963}, {964, 974, 1274, 1284}};
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        const auto& r = rows[slot];
        const XHudSlotTiming& row = XHudHealthBar::s_Timing[slot];
        EXPECT_EQ(row.start, r.start);
        EXPECT_EQ(row.end, r.end);
        EXPECT_FLOAT_EQ(XHudHealthBar::SlotAlpha(row, r.start + 5), 0.5f);
        EXPECT_FLOAT_EQ(XHudHealthBar::SlotAlpha(row, r.full), 1.0f);
        EXPECT_FLOAT_EQ(XHudHealthBar::SlotAlpha(row, r.fadeOut), 1.0f);
        EXPECT_FLOAT_EQ(XHudHealthBar::SlotAlpha(row, r.fadeOut + 5), 0.5f);
        EXPECT_FLOAT_EQ(XHudHealthBar::SlotAlpha(row, r.end), 0.0f);
    }
    // Asked again while playing: the hold restarts.
    bar.m_SlotTime = 200;
    EXPECT_TRUE(hud->PopUpCounter(1));
    bar.Update();
    EXPECT_EQ(bar.m_SlotTime, 12);
    EXPECT_EQ(bar.m_PendingSlot, -1);
    // Hit points: key = hp / max x 5; no maximum reads as key 0.
    struct Keys {
        float hp, max, key;
    } keys[] = {{5, 10, 2.5f}, {10, 10, 5}, {3, 0, 0}, {3, -1, 0}, {-2, 10, 0}};
    for (const Keys& k : keys) {
        player.m_Health = k.hp;
        player.m_MaxHealth = k.max;
        bar.Update();
        EXPECT_FLOAT_EQ(float(bar.m_Timeline.m_TargetKey) + bar.m_Timeline.m_TargetFraction, k.key)
            << k.hp << "/" << k.max;
    }
    hud->m_pHealthBar = nullptr;
}

// The first bar's pop-up timeline after so many updates: with a counted weapon the scrap
// and weapon counters take turns (each fades in, holds 300 updates, fades out over 10,
// then the other starts); without one the scrap counter holds on at its fade-out point.
TEST_F(Hud, FirstBarCountersTakeTurns)
{
    XItemHandler_Player player;
    XHudHealthBar bar;
    ASSERT_TRUE(UseHealthBar(bar, player));
    const struct {
        int32_t weapon;
        std::vector<std::pair<int, int32_t>> times;  // updates so far, slot time
    } cases[] = {
        {0x48000006, {{1, 2}, {10, 11}, {310, 311}, {319, 320}, {320, 322}, {330, 332}, {630, 632},
                      {639, 641}, {640, 1}, {650, 11}}},
        {0x48000005, {{1, 2}, {309, 310}, {310, 11}, {311, 12}, {700, 101}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.weapon);
        player.m_CurrentWeaponId = c.weapon;
        bar.m_SlotTime = -1;
        bar.m_PendingSlot = -1;
        int updates = 0;
        for (const auto& [at, time] : c.times) {
            while (updates < at) {
                bar.Update();
                ++updates;
            }
            EXPECT_EQ(bar.m_SlotTime, time) << "after " << at;
        }
    }
    hud->m_pHealthBar = nullptr;
}

// A pop-up by kind goes to the first wanted slot of that kind; without one nothing is
// pending and the answer is false.
TEST_F(Hud, PopUpByKindFindsAWantedSlot)
{
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x47000002, 0, 10);
    player.m_Pickups.SetDefinitions(&pickups);
    g_PlayerHandler = &player;
    XHudHealthBar first;
    XHudSecondHealthBar second;
    const struct {
        XHudHealthBar* bar;
        int32_t kind, weapon, held, missions;
        bool parts;
        int32_t slot;  // -1: none found
    } cases[] = {
        {&first, 1, 0x48000000, 0, 0, false, 0},   {&first, 2, 0x48000009, 0, 0, false, 1},
        {&first, 2, 0x48000005, 0, 0, false, -1},  {&first, 0, 0x48000009, 0, 0, false, -1},
        {&first, 3, 0x48000009, 1, 2, true, -1},   {&second, 3, 0x48000000, 1, 0, false, 0},
        {&second, 3, 0x48000000, 0, 2, true, -1},  {&second, 4, 0x48000000, 0, 1, false, 1},
        {&second, 5, 0x48000000, 0, 1, false, -1}, {&second, 5, 0x48000000, 0, 2, false, 2},
        {&second, 6, 0x48000000, 1, 2, true, 3},   {&second, 6, 0x48000000, 1, 2, false, -1},
        {&second, 1, 0x48000000, 1, 2, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        player.m_CurrentWeaponId = c.weapon;
        player.m_Pickups.Set(0x47000002, c.held);
        c.bar->m_MissionCount = c.missions;
        hud->m_UpgradePartsFlag = c.parts ? 1 : 0;
        c.bar->m_PendingSlot = -1;
        EXPECT_EQ(c.bar->PopUpSlotOfKind(c.kind), c.slot != -1);
        EXPECT_EQ(c.bar->m_PendingSlot, c.slot);
    }
    hud->m_UpgradePartsFlag = 0;
    player.m_Pickups.SetDefinitions(nullptr);
}

// After a switch to a weapon without a counter, the weapon counter's slot fades out
// over its 10 updates: the counter model with the text, still showing the old icon.
TEST_F(Hud, WeaponCounterIconFadesAfterAWeaponSwitch)
{
    // A health bar script with the counter model (the data set's has none).
    constexpr HashCode kBarFile = 0x010000f1;
    RegisteredGeoFile barFile(HealthBarFile(kBarFile, uint32_t(XHudHealthBar::kCounterModel),
                                            {ScriptSpec::HudText(0, 71, uint32_t(XHudHealthBar::kCounterText))}));
    ASSERT_TRUE(barFile.linked);
    XItemHandler_Player player;
    player.m_CurrentWeaponId = 0x48000006;
    g_PlayerHandler = &player;
    XHudHealthBar bar;
    hud->m_pHealthBar = &bar;
    ASSERT_TRUE(bar.LoadScript(XHudHealthBar::kScript, kBarFile, -1, XHudScriptWnd::kDefaultStart));
    // The weapon counter asked for: it plays once slot 0 has faded out.
    EXPECT_TRUE(hud->PopUpCounter(2));
    const XHudSlotTiming& slot1 = XHudHealthBar::s_Timing[1];
    for (int i = 0; i < 100 && bar.m_SlotTime <= slot1.full; ++i) bar.Update();
    XHudModelBinding* counter = bar.FindModelBinding(XHudHealthBar::kCounterModel);
    ASSERT_NE(counter, nullptr);
    ASSERT_GT(bar.m_SlotTime, slot1.full);
    EXPECT_FLOAT_EQ(counter->alpha, 1.0f);
    EXPECT_EQ(counter->requestedModel, 0x200006c);

    player.m_CurrentWeaponId = 0x48000000;
    bar.Update();  // drawn once more at the hold, then on to the fade-out
    for (int i = 0; i < 10; ++i) {
        bar.Update();
        EXPECT_NEAR(counter->alpha, 1.0f - 0.1f * float(i), 1e-5f) << i;
    }
    EXPECT_EQ(counter->requestedModel, 0x200006c);

    // The weapon counter's text: count/maximum of the weapon's ammunition, or the weapon
    // parts held of 16; lit when full (the slot's alpha then takes the top byte). Written at
    // every draw.
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x47000032, 0, 10);
    AddPickupDefinition(pickups, 0x4700002d, 0, 5);
    AddPickupDefinition(pickups, 0x47000001, 0, 50);
    GrowableArray<XUpgradeDefinition> parts;
    for (uint32_t i = 0; i < 16; ++i) AddUpgradeDefinition(parts, 0x4800000e + i, 0);
    player.m_Pickups.SetDefinitions(&pickups);
    player.m_Upgrades.SetDefinitions(&parts);
    player.m_Pickups.Add(0x47000032, 3);
    player.m_Pickups.Add(0x4700002d, 5);
    player.m_Upgrades.Set(0x4800000e, 1);
    player.m_Upgrades.Set(0x4800001d, 1);
    XHudTextChannel* text = bar.FindText(XHudHealthBar::kCounterText);
    ASSERT_NE(text, nullptr);
    const struct {
        int32_t weapon;
        const char* text;
        uint32_t colour;
        int32_t model;
    } weapons[] = {{0x48000006, "3/10", 0x808080, 0x200006c},
                   {0x4800001e, "5/5", 0x4040ff, 0x200006f},
                   {0x48000009, "2/16", 0x808080, 0x2000070}};
    for (const auto& w : weapons) {
        player.m_CurrentWeaponId = w.weapon;
        text->SetLiteralText("x");
        bar.DrawSlot(1, 1.0f, false);
        EXPECT_EQ(Narrow(text->m_Text), w.text) << std::hex << w.weapon;
        EXPECT_EQ(text->m_Colour & 0xffffffu, w.colour) << std::hex << w.weapon;
        EXPECT_EQ(counter->requestedModel, w.model) << std::hex << w.weapon;
    }
    // The scrap counter (slot 0) is written when its slot starts and when the count changes;
    // an unchanged count is left as it stands.
    player.m_Pickups.Add(0x47000001, 7);
    bar.DrawSlot(0, 1.0f, true);
    EXPECT_EQ(Narrow(text->m_Text), "7");
    text->SetLiteralText("x");
    bar.DrawSlot(0, 1.0f, false);
    EXPECT_EQ(Narrow(text->m_Text), "x");
    player.m_Pickups.Add(0x47000001, 1);
    bar.DrawSlot(0, 1.0f, false);
    EXPECT_EQ(Narrow(text->m_Text), "8");
    // Lit at the maximum; the scrap icon, and the slot's alpha on the icon and the text.
    player.m_Pickups.Set(0x47000001, 50);
    bar.DrawSlot(0, 0.5f, false);
    EXPECT_EQ(Narrow(text->m_Text), "50");
    EXPECT_EQ(text->m_Colour, 0x404040ffu);
    EXPECT_EQ(counter->requestedModel, 0x20001aa);
    EXPECT_FLOAT_EQ(counter->alpha, 0.5f);
    EXPECT_TRUE(counter->flags & XHudBinding::kAlphaPending);
    // The first bar's draws leave the counter model's shown state to the pop-up step.
    for (int slot : {0, 1}) {
        counter->flags &= ~XHudBinding::kShown;
        bar.DrawSlot(slot, 1.0f, true);
        EXPECT_FALSE(counter->flags & XHudBinding::kShown) << slot;
    }
    // With the counter symbol the number gives way to the one-character symbol, unlit.
    hud->m_ScrapCounterSymbol = 1;
    bar.DrawSlot(0, 1.0f, true);
    ASSERT_EQ(text->m_Text.Length(), 1);
    EXPECT_EQ(text->m_Text.Data()[0], char16_t(1));
    EXPECT_EQ(text->m_Colour, 0x80808080u);
    EXPECT_EQ(counter->requestedModel, 0x20001aa);
    hud->m_ScrapCounterSymbol = 0;
    player.m_Pickups.SetDefinitions(nullptr);
    player.m_Upgrades.SetDefinitions(nullptr);
    hud->m_pHealthBar = nullptr;
}

// The gauge meter reads the gauge out of 100, or out of 200 while the gauge item is held,
// up to 0.9 of its travel, played to at rate 2; it is shown while the meter weapon is held
// or the HUD forces it, and otherwise plays back to key 0 at rate 4.
TEST_F(Hud, HealthMeterScaleDoublesWithTheGaugeItem)
{
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x4700001e, 0, 1);
    GrowableArray<XUpgradeDefinition> upgrades;
    AddUpgradeDefinition(upgrades, 0x48000003, 0);
    player.m_Pickups.SetDefinitions(&pickups);
    player.m_Upgrades.SetDefinitions(&upgrades);
    XHudHealthBar bar;
    ASSERT_TRUE(UseHealthBar(bar, player));
    XHudScriptWnd* meter = bar.FindChild(XHudHealthBar::kMeter);
    ASSERT_NE(meter, nullptr);
    // Loaded without the meter weapon, the meter sets off from its start toward key 0.
    const float at = meter->GetTime();
    EXPECT_EQ(at, 0.0f);
    const struct {
        bool forced, weapon;
        float gauge;
        bool doubled;
        float key, rate;
    } cases[] = {{true, false, 40, false, 1.4f, 2},  {true, false, 40, true, 1.2f, 2},
                 {true, false, 150, true, 1.75f, 2}, {true, false, 150, false, 1.9f, 2},
                 {true, false, 190, true, 1.9f, 2},  {true, false, -20, false, 1.0f, 2},
                 {false, true, 30, false, 1.3f, 2},  {false, false, 30, false, 0.0f, 4},
                 {true, true, 60, true, 1.3f, 2},    {false, false, 60, true, 0.0f, 4}};
    for (const auto& c : cases) {
        hud->m_HealthMeterForced = c.forced ? 1 : 0;
        player.m_Upgrades.Set(0x48000003, c.weapon ? 1 : 0);
        player.m_Pickups.Set(0x4700001e, c.doubled ? 1 : 0);
        player.m_Energy = c.gauge;
        bar.Update();
        SCOPED_TRACE(testing::Message() << c.gauge << (c.doubled ? " held" : "") << (c.forced ? " forced" : "")
                                        << (c.weapon ? " weapon" : ""));
        EXPECT_FLOAT_EQ(float(meter->m_Timeline.m_TargetKey) + meter->m_Timeline.m_TargetFraction, c.key);
        EXPECT_FLOAT_EQ(meter->m_Timeline.m_Rate, c.rate);
        // Played to by the meter's own ticks, not jumped to.
        EXPECT_FLOAT_EQ(meter->GetTime(), at);
        EXPECT_EQ(meter->GetLoadState(), XHudScriptTimeline::kMoving);
    }
    hud->m_HealthMeterForced = 0;
    hud->m_pHealthBar = nullptr;
    player.m_Pickups.SetDefinitions(nullptr);
    player.m_Upgrades.SetDefinitions(nullptr);
}

// The weapon icon: the waiting (else current) weapon's icon; the scrap gun's icon gives way
// to the first exclusive upgrade held, no other weapon's icon does. The weapon counter slot
// is wanted for the three counted weapons only.
TEST_F(Hud, WeaponIconAndCounterSlotFollowTheWeapon)
{
    constexpr HashCode kBarFile = 0x010000f2;
    RegisteredGeoFile barFile(HealthBarFile(kBarFile, uint32_t(XHudHealthBar::kWeaponIcon)));
    ASSERT_TRUE(barFile.linked);
    XItemHandler_Player player;
    GrowableArray<XUpgradeDefinition> upgrades;
    for (HashCode id : {0x48000021u, 0x48000022u, 0x48000023u, 0x48000024u}) AddUpgradeDefinition(upgrades, id, 0);
    player.m_Upgrades.SetDefinitions(&upgrades);
    g_PlayerHandler = &player;
    XHudHealthBar bar;
    hud->m_pHealthBar = &bar;
    ASSERT_TRUE(bar.LoadScript(XHudHealthBar::kScript, kBarFile, -1, XHudScriptWnd::kDefaultStart));
    XHudModelBinding* icon = bar.FindModelBinding(XHudHealthBar::kWeaponIcon);
    ASSERT_NE(icon, nullptr);
    const struct {
        int32_t current, waiting;
        std::vector<HashCode> held;
        int32_t model;
    } cases[] = {
        {0x48000005, -1, {}, 0x200006d},
        {0x48000005, -1, {0x48000022}, 0x200018a},
        {0x48000005, -1, {0x48000024, 0x48000023}, 0x200018b},
        {0x48000000, 0x48000005, {0x48000021}, 0x2000189},
        {0x48000000, -1, {0x48000021}, 0x200006e},
        {0x48000006, -1, {0x48000022}, 0x200006c},
        {0x48000077, -1, {}, 0x200006e},
    };
    for (const auto& c : cases) {
        for (HashCode id : {0x48000021u, 0x48000022u, 0x48000023u, 0x48000024u}) player.m_Upgrades.Set(id, 0);
        for (HashCode id : c.held) player.m_Upgrades.Set(id, 1);
        player.m_CurrentWeaponId = c.current;
        player.m_WaitingWeaponId = c.waiting;
        icon->alpha = 0.7f;
        bar.Update();
        icon = bar.FindModelBinding(XHudHealthBar::kWeaponIcon);
        ASSERT_NE(icon, nullptr);
        SCOPED_TRACE(testing::Message() << std::hex << c.current << " " << c.held.size());
        EXPECT_EQ(icon->requestedModel, c.model);
        // Shown, and dimmed while a weapon change waits.
        EXPECT_TRUE(icon->flags & XHudBinding::kShown);
        EXPECT_FLOAT_EQ(icon->alpha, c.waiting != -1 ? 0.4f : 1.0f);
        EXPECT_TRUE(icon->flags & XHudBinding::kAlphaPending);
    }
    // Styles 2 and 3 show no weapon icon; the others do.
    player.m_CurrentWeaponId = 0x48000003;
    player.m_WaitingWeaponId = -1;
    for (const auto& [style, shown] : {std::pair{2, false}, {3, false}, {0, true}, {4, true}, {1, true}}) {
        app->m_HealthBarStyle = uint8_t(style);
        bar.Update();
        icon = bar.FindModelBinding(XHudHealthBar::kWeaponIcon);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ((icon->flags & XHudBinding::kShown) != 0, shown) << style;
        if (shown) {
            EXPECT_EQ(icon->requestedModel, 0x200006a) << style;
        }
    }
    app->m_HealthBarStyle = 0;

    const struct {
        int32_t current, waiting;
        bool wanted;
    } slots[] = {{0x48000006, -1, true},  {0x48000009, -1, true},  {0x4800001e, -1, true},
                 {0x48000005, -1, false}, {0x48000003, -1, false}, {0x48000000, 0x48000009, true},
                 {0x48000009, 0x48000000, false}};
    for (const auto& c : slots) {
        player.m_CurrentWeaponId = c.current;
        player.m_WaitingWeaponId = c.waiting;
        EXPECT_EQ(bar.IsSlotWanted(1), c.wanted) << std::hex << c.current << " " << c.waiting;
    }
    hud->m_pHealthBar = nullptr;
    player.m_Upgrades.SetDefinitions(nullptr);
}

// The pop-up area's bindings (the counter text and models) enter shown only while slot 0,
// 1 or 2 has something to say; the first bar's slot 0 always has. Other bindings always.
TEST_F(Hud, PopUpBindingsEnterWhileASlotIsWanted)
{
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x47000002, 0, 10);
    player.m_Pickups.SetDefinitions(&pickups);
    g_PlayerHandler = &player;
    XHudHealthBar first;
    XHudSecondHealthBar second;
    const struct {
        XHudHealthBar* bar;
        int32_t held, missions;
        bool parts;
        const char* shown;  // 0x15000047, 0x150000a5, 0x150000ae, 0x45000239, 0x15000001
    } cases[] = {
        {&first, 0, 0, false, "11111"},  {&second, 0, 0, false, "00001"}, {&second, 0, 0, true, "00001"},
        {&second, 1, 0, false, "11111"}, {&second, 0, 1, false, "11111"}, {&second, 0, 2, true, "11111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        player.m_Pickups.Set(0x47000002, c.held);
        c.bar->m_MissionCount = c.missions;
        hud->m_UpgradePartsFlag = c.parts ? 1 : 0;
        std::string shown;
        for (int32_t id : {0x15000047, 0x150000a5, 0x150000ae, 0x45000239, 0x15000001}) {
            XHudModelBinding b;
            b.id = id;
            shown += c.bar->OnModelEnter(b) ? '1' : '0';
        }
        EXPECT_EQ(shown, c.shown);
    }
    hud->m_UpgradePartsFlag = 0;
    player.m_Pickups.SetDefinitions(nullptr);
}

// The second bar's mission slots: slot 1 shows the first mission's progress (held of
// its counter item's maximum) with the mission's icon, slot 2 the second mission's.
TEST_F(Hud, SecondBarMissionSlotsShowEachMissionsProgress)
{
    constexpr HashCode kBarFile = 0x010000f4;
    RegisteredGeoFile barFile(SecondBarCounterFile(kBarFile));
    ASSERT_TRUE(barFile.linked);
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x47000041, 0, 5);
    AddPickupDefinition(pickups, 0x47000042, 0, 3);
    GrowableArray<XMissionDefinition> missions;
    AddMissionDefinition(missions, 0x54000001, 0x47000041, 0x02000101);
    AddMissionDefinition(missions, 0x54000002, 0x47000042, 0x02000102);
    player.m_Pickups.SetDefinitions(&pickups);
    player.m_Missions.SetDefinitions(&missions);
    g_PlayerHandler = &player;
    player.m_Pickups.Add(0x47000041, 2);
    player.m_Pickups.Add(0x47000042, 1);
    player.m_Missions.ActivateMission(0x54000001);
    player.m_Missions.ActivateMission(0x54000002);
    XHudSecondHealthBar bar;
    ASSERT_TRUE(bar.LoadScript(XHudSecondHealthBar::kScript, kBarFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_EQ(bar.m_MissionCount, 2);
    XHudTextChannel* text = bar.FindText(XHudHealthBar::kCounterText);
    XHudModelBinding* counter = bar.FindModelBinding(XHudHealthBar::kCounterModel);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(counter, nullptr);
    const struct {
        int slot;
        const char* text;
        int32_t icon;
    } slots[] = {{1, "2/5", 0x02000101}, {2, "1/3", 0x02000102}};
    for (const auto& c : slots) {
        SCOPED_TRACE(c.slot);
        bar.m_PendingSlot = c.slot;
        for (int i = 0; i < 700 && bar.m_SlotTime != XHudHealthBar::s_Timing[c.slot].start + 1; ++i) bar.Update();
        ASSERT_EQ(bar.m_SlotTime, XHudHealthBar::s_Timing[c.slot].start + 1);
        EXPECT_EQ(Narrow(text->m_Text), c.text);
        EXPECT_EQ(counter->requestedModel, c.icon);
    }
    g_PlayerHandler = nullptr;
}

// The second bar's weapon-parts slot: the pop-up area shows while it plays and hides once
// nothing is wanted; the count of the 16 parts, lit when all are held, with the parts icon
// at the slot's alpha.
TEST_F(Hud, SecondBarWeaponPartsCounter)
{
    constexpr HashCode kBarFile = 0x010000f4;
    RegisteredGeoFile barFile(SecondBarCounterFile(kBarFile));
    ASSERT_TRUE(barFile.linked);
    XItemHandler_Player player;
    GrowableArray<XUpgradeDefinition> parts;
    for (uint32_t i = 0; i < 16; ++i) AddUpgradeDefinition(parts, 0x4800000e + i, 0);
    player.m_Upgrades.SetDefinitions(&parts);
    g_PlayerHandler = &player;
    XHudSecondHealthBar bar;
    ASSERT_TRUE(bar.LoadScript(XHudSecondHealthBar::kScript, kBarFile, -1, XHudScriptWnd::kDefaultStart));
    XHudTextChannel* text = bar.FindText(XHudHealthBar::kCounterText);
    XHudModelBinding* counter = bar.FindModelBinding(XHudHealthBar::kCounterModel);
    XHudModelBinding* area = bar.FindModelBinding(0x150000ae);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(area, nullptr);
    auto shown = [&] {
        return std::string(text->m_Flags & XHudTextChannel::kShown ? "1" : "0") +
               (counter->flags & XHudBinding::kShown ? "1" : "0") + (area->flags & XHudBinding::kShown ? "1" : "0");
    };
    bar.Update();
    EXPECT_EQ(bar.m_SlotTime, -1);
    EXPECT_EQ(shown(), "000");

    hud->m_UpgradePartsFlag = 1;
    player.m_Upgrades.Set(0x48000010, 1);
    player.m_Upgrades.Set(0x48000015, 1);
    player.m_Upgrades.Set(0x4800001d, 1);
    bar.Update();  // starts at the slot's first frame: fully clear
    EXPECT_EQ(shown(), "111");
    EXPECT_EQ(Narrow(text->m_Text), "3/16");
    EXPECT_EQ(text->m_Colour, 0x00808080u);
    EXPECT_EQ(counter->requestedModel, 0x2000070);
    EXPECT_FLOAT_EQ(counter->alpha, 0.0f);
    for (int i = 0; i < 5; ++i) bar.Update();
    EXPECT_FLOAT_EQ(counter->alpha, 0.5f);
    EXPECT_EQ(text->m_Colour, 0x40808080u);
    for (uint32_t i = 0; i < 16; ++i) player.m_Upgrades.Set(0x4800000e + i, 1);
    for (int i = 0; i < 10; ++i) bar.Update();
    EXPECT_EQ(Narrow(text->m_Text), "16/16");
    EXPECT_EQ(text->m_Colour, 0x804040ffu);
    EXPECT_FLOAT_EQ(counter->alpha, 1.0f);

    // Its fade-out clears the flag; once faded, nothing is wanted and the area hides.
    for (int i = 0; i < 400 && bar.m_SlotTime != -1; ++i) bar.Update();
    EXPECT_EQ(hud->m_UpgradePartsFlag, 0);
    bar.Update();
    EXPECT_EQ(bar.m_SlotTime, -1);
    EXPECT_EQ(shown(), "000");
    player.m_Upgrades.SetDefinitions(nullptr);
}

TEST_F(Hud, TimerAndLaps)
{
    ASSERT_TRUE(hud->ShowTimer(75.5f));
    XHudTimer* timer = hud->GetTimer();
    ASSERT_NE(timer, nullptr);
    XHudTextChannel* t = timer->FindText(XHudTimer::kText);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Narrow(t->m_Text), "01:15:50");

    hud->Show(0x400);
    XHudRaceTrackMap* map = hud->GetRaceTrackMap(0);
    ASSERT_NE(map, nullptr);
    const float a[4] = {1, 0, 2, 1}, b[4] = {3, 0, 4, 1};
    hud->UpdateRaceTrackMap(a, b, 5);
    EXPECT_EQ(map->m_LapCount, 5);
    map->DrawExtra(nullptr);
    XHudTextChannel* laps = map->FindText(XHudRaceTrackMap::kLapText);
    ASSERT_NE(laps, nullptr);
    EXPECT_EQ(Narrow(laps->m_Text), "3/3");
    // Suspending 0x800 fades neither map; 0x400 fades both kinds.
    hud->Show(0x800);
    hud->UpdateElementMask();
    hud->SuspendElements(0x800);
    Frame();
    EXPECT_FLOAT_EQ(hud->m_pRaceTrackMap2->m_Alpha, 1.0f);
    hud->SuspendElements(0x400);
    Frame();
    EXPECT_LT(hud->m_pRaceTrackMap->m_Alpha, 1.0f);
    EXPECT_LT(hud->m_pRaceTrackMap2->m_Alpha, 1.0f);
}

TEST_F(Hud, MissionPictureRows)
{
    XItemHandler_Player player;
    GrowableArray<XMissionDefinition> missions;
    AddMissionDefinition(missions, 0x54000011, 0x47000040);
    player.m_Missions.SetDefinitions(&missions);
    g_PlayerHandler = &player;
    EXPECT_EQ(FindMissionPictureRow(0x54000016), 2);
    EXPECT_EQ(FindMissionPictureRow(0x4700000d), 10);
    EXPECT_EQ(FindMissionPictureRow(0x47000040), 4);  // the item's mission
    EXPECT_EQ(FindMissionPictureRow(0x54000014), 18);
    EXPECT_EQ(FindMissionPictureRow(0x54000099), 0);
    EXPECT_EQ(XMissionPanelTable::FindRow(0x54000010).m_Objectives[1], 0x20000f3u);
}

TEST_F(Hud, CrossHair)
{
    XHudScriptWnd e;
    XHudScriptView* view = e.GetWindow();
    view->m_Rect[0] = view->m_Rect[1] = 0;
    view->m_Rect[2] = 640;
    view->m_Rect[3] = 480;
    ASSERT_TRUE(hud->DrawCrossHair(view));
    std::vector<KWSpriteRect> sprites = ReadViewSprites(*view);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].x, 304);
    EXPECT_EQ(sprites[0].y, 224);
    EXPECT_EQ(sprites[0].w, 32);
    EXPECT_EQ(sprites[0].h, 32);
    EXPECT_EQ(sprites[0].colour, 0x80808080u);
    EXPECT_FLOAT_EQ(sprites[0].u1, 1.0f);
    // None in modes 1 to 3, without a view, or without the HUD file.
    for (int32_t mode : {1, 2, 3}) {
        view->FreeCommandBlocks();
        app->PushMode(mode);
        EXPECT_FALSE(hud->DrawCrossHair(view)) << mode;
        EXPECT_TRUE(ReadViewSprites(*view).empty()) << mode;
        app->PopMode(mode, true);
    }
    EXPECT_FALSE(hud->DrawCrossHair(nullptr));
    file.reset();
    view->FreeCommandBlocks();
    EXPECT_FALSE(hud->DrawCrossHair(view));
    EXPECT_TRUE(ReadViewSprites(*view).empty());
}

TEST_F(Hud, MessageBoxChoicesAndSubtitles)
{
    const uint8_t subtitles = g_Subtitles;
    RecordingSoundClient sound;
    struct SoundBack {
        KWSoundClient* saved = g_SoundClient;
        ~SoundBack() { SetSoundClient(saved); }
    } soundBack;
    SetSoundClient(&sound);
    // How many voices of the sound started since the last call.
    auto played = [&](HashCode id) {
        int n = 0;
        for (KWListNode* v = sound.m_Voices.m_pFirst; v; v = v->m_pNext)
            n += KWSoundVoice::FromClientNode(v)->m_SoundId == id;
        sound.ReleaseAllVoices(false);
        return n;
    };
    XHudMessageBox* box = OpenQuestion(false);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->m_HasMessage);
    EXPECT_EQ(box->GetCurrentKey(), 1);
    EXPECT_TRUE(hud->IsChoicePending());
    // Open (not closing), its texts are at full alpha.
    for (int32_t id : {XHudMessageBox::kMessageText, XHudMessageBox::kChoiceTexts[0], XHudMessageBox::kChoiceTexts[1]}) {
        XHudTextChannel* t = box->FindText(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_Colour >> 24, 128u) << std::hex << id;
    }
    // The choice markers, shown while the question waits.
    for (int32_t id : XHudMessageBox::kMarkers) {
        XHudModelBinding marker;
        marker.id = id;
        marker.flags = XHudBinding::kShown;
        box->m_ModelBindings.Add(marker);
    }
    played(XHudMessageBox::kMoveSound);
    // Up at the first choice and select with nothing highlighted move nothing.
    controls.pressed = {XHudMessageBox::kUpAction};
    Frame();
    controls.pressed.clear();
    Frame(40);
    EXPECT_EQ(box->GetCurrentKey(), 1);
    EXPECT_EQ(played(XHudMessageBox::kMoveSound), 0);
    // Down and Up move the highlight between the choices: the box plays over to the
    // other choice's key (not there at once), with the move sound.
    for (const auto& [action, key] : {std::pair{XHudMessageBox::kDownAction, 2}, std::pair{XHudMessageBox::kUpAction, 1},
                                      std::pair{XHudMessageBox::kDownAction, 2}}) {
        SCOPED_TRACE(key);
        controls.pressed = {action};
        Frame();
        controls.pressed.clear();
        EXPECT_EQ(played(XHudMessageBox::kMoveSound), 1);
        EXPECT_NE(box->GetCurrentKey(), key);
        EXPECT_EQ(box->m_Timeline.m_TargetKey, key);
        Frame(40);
        EXPECT_EQ(box->GetCurrentKey(), key);
    }
    // Down at the second choice stays there, silently.
    controls.pressed = {XHudMessageBox::kDownAction};
    Frame();
    controls.pressed.clear();
    Frame(40);
    EXPECT_EQ(box->GetCurrentKey(), 2);
    EXPECT_EQ(played(XHudMessageBox::kMoveSound), 0);
    EXPECT_EQ(box->m_Current.choice, -1);
    controls.pressed = {XHudMessageBox::kSelectAction};
    Frame();
    controls.pressed.clear();
    EXPECT_EQ(box->m_Current.choice, 1);
    EXPECT_EQ(played(XHudMessageBox::kSelectSound), 1);
    for (int32_t id : XHudMessageBox::kChoiceTexts) {
        XHudTextChannel* t = box->FindText(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_Flags & XHudTextChannel::kShown, 0u);
    }
    for (int32_t id : XHudMessageBox::kMarkers) {
        XHudModelBinding* marker = box->FindModelBinding(id);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->flags & XHudBinding::kShown, 0u) << std::hex << id;
    }
    // Answered, the box plays the select sound no more.
    Frame(3);
    EXPECT_EQ(played(XHudMessageBox::kSelectSound), 0);
    // The asker has its answer and ends the question. Subtitles off: a message without
    // choices is invisible but timed, and the box closes after it.
    box->Dismiss();
    // Closing, the message text fades by 1 / 50 a frame (not at once).
    ASSERT_EQ(box->m_ClosingPhase, 1);
    Frame();
    EXPECT_EQ(box->FindText(XHudMessageBox::kMessageText)->m_Colour >> 24, 125u);
    g_Subtitles = 0;
    ASSERT_TRUE(hud->ShowMessage(0x45000103, 60, 0, -1, -1, false));
    Frame(80);
    EXPECT_EQ(box->m_Current.textId, 0x45000103);
    EXPECT_FLOAT_EQ(box->m_Alpha, 0.0f);
    // Unseen, its text is still typed out in its time (60 ticks): whole by now.
    XHudTextChannel* text = box->FindText(XHudMessageBox::kMessageText);
    ASSERT_NE(text, nullptr);
    ASSERT_GT(text->m_Text.Length(), 0);
    EXPECT_EQ(text->m_VisibleChars, int32_t(text->m_Text.Length()));
    // A message without choices on an open box asks nothing.
    ASSERT_TRUE(box->m_HasMessage);
    ASSERT_GT(box->GetCurrentKey(), 0);
    EXPECT_FALSE(hud->IsChoicePending());
    Frame(400);
    EXPECT_EQ(hud->m_pMessageBox, nullptr);
    g_Subtitles = subtitles;
}

TEST_F(Hud, SecondBarPopUpsAndMissions)
{
    XItemHandler_Player player;
    GrowableArray<XPickupDefinition> pickups;
    AddPickupDefinition(pickups, 0x47000002, 0, 10);
    AddPickupDefinition(pickups, 0x47000042, 0, 3);  // mission 2's counter; mission 1's has no maximum
    GrowableArray<XMissionDefinition> missions;
    AddMissionDefinition(missions, 0x54000001, 0x47000041, 0x02000101);
    AddMissionDefinition(missions, 0x54000002, 0x47000042, 0x02000102);
    player.m_Pickups.SetDefinitions(&pickups);
    player.m_Missions.SetDefinitions(&missions);
    g_PlayerHandler = &player;
    player.m_Pickups.Add(0x47000002, 1);
    hud->Show(0x1000 | 0x10);
    XHudHealthBar* bar = hud->GetSecondHealthBar();
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < 20; ++i) bar->Update();
    EXPECT_EQ(bar->m_SlotTime, 22);  // slot 0 (the item counter), one update by its creator
    // A weapon part during slot 0: slot 0 fades out, then slot 3 plays.
    EXPECT_TRUE(hud->PopUpCounter(6));
    EXPECT_EQ(bar->m_PendingSlot, 3);
    bar->Update();
    EXPECT_EQ(bar->m_SlotTime, XHudHealthBar::s_Timing[0].fadeOut);
    for (int i = 0; i < 10; ++i) bar->Update();
    EXPECT_EQ(bar->m_SlotTime, XHudHealthBar::s_Timing[3].start);
    EXPECT_EQ(bar->m_PendingSlot, -1);
    // Slot 3's fade-out clears the upgrade-parts flag.
    for (int i = 0; i < 320; ++i) bar->Update();
    EXPECT_EQ(hud->m_UpgradePartsFlag, 0);

    // Missions: the first active one is entry 0; a second appended as entry 1 pops slot 2.
    player.m_Missions.ActivateMission(0x54000001);
    EXPECT_EQ(bar->m_MissionCount, 1);
    player.m_Missions.ActivateMission(0x54000002);
    EXPECT_EQ(bar->m_MissionCount, 2);
    EXPECT_EQ(bar->m_PendingSlot, 2);
    // A picked-up counter item pops up its mission's slot: slot 1 for the first mission,
    // slot 2 for the second.
    hud->PopUpItem(0x47000041);
    EXPECT_EQ(bar->m_PendingSlot, 1);
    hud->PopUpItem(0x47000042);
    EXPECT_EQ(bar->m_PendingSlot, 2);
    // The mission's own id does too; an item of no mission leaves the pending slot.
    bar->PopUpSlotForItem(0x54000001);
    EXPECT_EQ(bar->m_PendingSlot, 1);
    bar->PopUpSlotForItem(0x47000043);
    EXPECT_EQ(bar->m_PendingSlot, 1);
    bar->PopUpSlotForItem(0x54000002);
    EXPECT_EQ(bar->m_PendingSlot, 2);
    // The mission display lists both; with one, row 1 shows the empty icon and text.
    XHudMissionDisplay* display = hud->GetMissionDisplay();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->m_MissionIds.GetCount(), 2);
    EXPECT_EQ(hud->GetMissionEntries(), 2);
    // Shown again while it exists, the display lists the missions afresh.
    display->m_MissionIds.SetCount(0);
    hud->Show(XHud::kMissionDisplay);
    EXPECT_EQ(hud->GetMissionDisplay(), display);
    EXPECT_EQ(hud->GetMissionEntries(), 2);
    // Each row's count is laid out centred on one line.
    for (const auto& r : XHudMissionDisplay::kRows) {
        XHudTextChannel* row = display->FindText(r.text);
        ASSERT_NE(row, nullptr);
        const uint32_t layout = XHudTextChannel::LayoutFlagsOf(row->m_Flags);
        EXPECT_EQ(layout & (XHudTextLayout::kCentre | XHudTextLayout::kNoWrap | XHudTextLayout::kKeepLastLines),
                  XHudTextLayout::kCentre | XHudTextLayout::kNoWrap)
            << std::hex << r.text;
    }
    // The counts: against the counter item's maximum, or alone when it has none (the
    // display's rows and the bar's counter alike).
    XHudTextChannel* counter = bar->FindText(XHudHealthBar::kCounterText);
    ASSERT_NE(counter, nullptr);
    // Entering, the counter starts empty and is written again at the next draw.
    counter->SetLiteralText("x");
    auto* secondBar = static_cast<XHudSecondHealthBar*>(bar);
    bar->m_ItemCountShown = bar->m_ScrapShown = bar->m_WeaponCountShown = 5;
    secondBar->m_ProgressShown = secondBar->m_ProgressTargetShown = 5;
    EXPECT_TRUE(bar->OnTextEnter(*counter));
    EXPECT_EQ(counter->m_Text.Length(), 0);
    EXPECT_EQ(std::vector<int32_t>({bar->m_ItemCountShown, bar->m_ScrapShown, bar->m_WeaponCountShown,
                                    secondBar->m_ProgressShown, secondBar->m_ProgressTargetShown}),
              std::vector<int32_t>(5, -1));
    // It starts clear, whatever text it names.
    counter->m_Colour = 0x80808080u;
    int32_t textId = 0x45000123;
    EXPECT_TRUE(bar->FilterTextId(*counter, textId));
    EXPECT_EQ(counter->m_Colour, 0x00808080u);
    EXPECT_EQ(textId, 0x45000123);
    // The counter is rewritten when the mission's current or target value differs from
    // the one shown, and always when its slot starts (after another slot wrote the text).
    const struct {
        int slot;
        bool starting;
        const char* text;
    } counts[] = {{1, true, "0"},  {2, true, "0/3"}, {1, false, "0"},
                   {2, false, "0/3"}, {0, true, "1"}, {2, true, "0/3"}};
    for (const auto& c : counts) {
        SCOPED_TRACE(&c - counts);
        if (c.slot > 0) {
            XHudTextChannel* row = display->FindText(XHudMissionDisplay::kRows[c.slot - 1].text);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(Narrow(row->m_Text), c.text);
        }
        bar->DrawSlot(c.slot, 1.0f, c.starting);
        EXPECT_EQ(Narrow(counter->m_Text), c.text);
    }
    // Slot 0 shows the counter model (the item's icon) when it draws (on a script with
    // that binding: the data set's has none).
    {
        constexpr HashCode kSecondBarFile = 0x010000f3;
        RegisteredGeoFile file(HealthBarFile(kSecondBarFile, uint32_t(XHudHealthBar::kCounterModel), {},
                                             XHudSecondHealthBar::kScript));
        ASSERT_TRUE(file.linked);
        XHudSecondHealthBar own;
        ASSERT_TRUE(own.LoadScript(XHudSecondHealthBar::kScript, kSecondBarFile, -1, XHudScriptWnd::kDefaultStart));
        XHudModelBinding* model = own.FindModelBinding(XHudHealthBar::kCounterModel);
        ASSERT_NE(model, nullptr);
        model->flags &= ~XHudBinding::kShown;
        own.DrawSlot(0, 1.0f, false);
        EXPECT_TRUE(model->flags & XHudBinding::kShown);
        EXPECT_EQ(model->requestedModel, 0x20001a9);
    }
    // Between starts a changed count is written and an unchanged one left as it stands.
    player.m_Pickups.Add(0x47000042, 1);
    bar->DrawSlot(2, 1.0f, false);
    EXPECT_EQ(Narrow(counter->m_Text), "1/3");
    counter->SetLiteralText("x");
    bar->DrawSlot(2, 1.0f, false);
    EXPECT_EQ(Narrow(counter->m_Text), "x");
    player.m_Missions.CompleteMission(0x54000002);
    EXPECT_EQ(display->m_MissionIds.GetCount(), 1);
    XHudTextChannel* row1 = display->FindText(XHudMissionDisplay::kRows[1].text);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(Narrow(row1->m_Text), "");
    XHudTextChannel* row0 = display->FindText(XHudMissionDisplay::kRows[0].text);
    ASSERT_NE(row0, nullptr);
    EXPECT_FALSE(Narrow(row0->m_Text).empty());
    // The completed mission's slot is no longer wanted: neither its id nor its counter item
    // pops it up.
    bar->m_PendingSlot = -1;
    bar->PopUpSlotForItem(0x54000002);
    EXPECT_EQ(bar->m_PendingSlot, -1);
    bar->PopUpSlotForItem(0x47000042);
    EXPECT_EQ(bar->m_PendingSlot, -1);
}

TEST_F(Hud, CountdownHandsBackAtItsEnd)
{
    XTrigger_Mission trigger;
    app->PushMode(XGameApp::kModeMission);
    hud->Show(0x40);
    XHudCountdown* countdown = hud->GetCountdown();
    ASSERT_NE(countdown, nullptr);
    countdown->m_pMissionTrigger = &trigger;
    Frame(100);
    EXPECT_FALSE(app->IsModeOnStack(XGameApp::kModeMission));
    Frame(2);
    EXPECT_EQ(hud->m_pCountdown, nullptr);
}

TEST_F(Hud, MessageTextRecords)
{
    // The text file's records {flags, speech}: the first word becomes the message's
    // flags, the second its speech, which times it by its length from the sample
    // information plus half a second, at least 2.4 s; a text without a record, or with
    // one that its part cuts short, has flags 0 and no speech.
    // The file set's reader is the sound client that answers the sample information.
    GeoFileSet set;
    const std::vector<uint8_t> info = SoundBankDataBuilder()
                                          .SetEntry(0x50, {10, 20, 0, 0, 0, 0, 2.5f})
                                          .SetEntry(0x51, {10, 20, 0, 0, 0, 0, 1.5f})
                                          .Bytes();
    auto* bank = new KWSoundBankFile("BANKDATA.ENG", 1);
    bank->m_pData = MemAlloc(uint32_t(info.size()));
    ASSERT_NE(bank->m_pData, nullptr);
    std::memcpy(bank->m_pData, info.data(), info.size());
    bank->m_pRequest->m_DataSize = uint32_t(info.size());
    bank->m_State = KWFile::Loaded;
    g_SoundBankFiles.Add(bank);

    constexpr HashCode kTextFile = 0x01000025, kTexts = 0x14000002, kShort = 0x45000209;
    GeoFileBuilder b(kTextFile);
    auto words = [](std::vector<uint32_t> w) { return ContinuePointStreamBuilder::Words(w); };
    b.AddTextTable(0, 0x23000001,
                   {{0x45000201, u"spoken", true, words({0x1, 0x1a000050})},
                    {0x45000203, u"short speech", true, words({0x4, 0x1a000051})},
                    {0x45000204, u"no length", true, words({0x0, 0x1a000052})},
                    {0x45000202, u"plain", true, {}},
                    {kShort, u"cut", true, words({0x1}), true}});
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    set.Mount({{kTextFile, GeoFileSet::Bytes(b)}});
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    size_t room = 0;
    ASSERT_NE(texts.GetItemData(kShort, room), nullptr);
    EXPECT_EQ(room, 4u);  // the record's one word ends the part
    app->m_pTextHandle = &texts;
    struct Case {
        int32_t text;
        uint32_t flags;
        int32_t speech;
        float end;
    } cases[] = {
        {0x45000201, 0x1, 0x1a000050, 10 + 180},  // 2.5 s + 0.5
        {0x45000203, 0x4, 0x1a000051, 10 + 144},  // 1.5 s + 0.5, raised to 2.4
        {0x45000204, 0x0, 0x1a000052, 10 + 144},  // no length known
        {0x45000202, 0, -1, 0},
        {int32_t(kShort), 0, -1, 0},
    };
    for (const Case& c : cases) {
        g_GameItemEnv.m_WorldTime = 10;
        ClearHudMessageQueue();
        XHudMessageBox* box = hud->GetMessageBox();
        if (box) box->m_HasMessage = 1;  // the next message waits in the queue
        ASSERT_TRUE(hud->ShowMessage(c.text, 0, 0, -1, -1, false));
        box = hud->GetMessageBox();
        const XHudMessage m = g_HudMessageQueue.GetCount() ? g_HudMessageQueue[0] : box->m_Current;
        EXPECT_EQ(m.textFlags, c.flags) << std::hex << c.text;
        EXPECT_EQ(m.speechId, c.speech) << std::hex << c.text;
        EXPECT_FLOAT_EQ(m.endTime, c.end) << std::hex << c.text;
    }
    app->m_pTextHandle = nullptr;
    texts.Release();
    UnloadAllSoundBankFiles();
}

TEST_F(Hud, ForcedBoxAndDismiss)
{
    // The forced box ignores suspension, never closes itself and rests at key 0.
    const uint8_t subtitles = g_Subtitles;
    g_Subtitles = 1;
    ASSERT_TRUE(hud->ShowMessage(0x45000100, 30, 0, -1, -1, true));
    XHudMessageBox* box = hud->GetMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsForced());
    hud->UpdateElementMask();
    EXPECT_EQ(hud->SuspendElements(0x8), 0x8u);
    Frame(400);
    ASSERT_EQ(hud->m_pMessageBox, box);
    EXPECT_FALSE(box->m_HasMessage);
    EXPECT_EQ(box->GetCurrentKey(), 0);
    EXPECT_FLOAT_EQ(box->m_Alpha, 1.0f);

    // Dismissing a spoken message cancels the speech and plays the closing keys.
    XHudMessage spoken;
    spoken.textId = 0x45000101;
    spoken.speechId = 0x1a000050;
    g_HudMessageQueue.Add(spoken);
    box->StartMessage(box->FindText(XHudMessageBox::kMessageText));
    ASSERT_TRUE(box->m_HasMessage);
    XAudioManager& audio = g_GameItemEnv.m_AudioManager;
    audio.m_PendingSound = 0x1a000050;
    audio.m_Fading = 0;
    box->Dismiss();
    EXPECT_EQ(audio.m_PendingSound, -1);
    EXPECT_EQ(audio.m_Fading, 1);
    EXPECT_FALSE(box->m_HasMessage);
    // At key 3 at once, the box plays on to key 4 in its closing phase.
    EXPECT_EQ(box->m_ClosingPhase, 1);
    EXPECT_EQ(box->m_Timeline.m_TargetKey, 4);
    g_Subtitles = subtitles;
}

TEST_F(Hud, InventoryFollowsTheInventoryAction)
{
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    // Held while the pause mode is on top: nothing opens.
    app->PushMode(XGameApp::kModePause);
    controls.pressed = {XHud::kInventoryAction};
    hud->Update();
    EXPECT_EQ(hud->m_pInventory, nullptr);
    app->PopMode(XGameApp::kModePause, true);
    // Held in play: mode 14 and the inventory (its script is not in the file: it closes).
    hud->Update();
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
    ASSERT_NE(hud->m_pInventory, nullptr);
    // Released with mode 14 on top: the mode goes and the inventory closes.
    XHudScriptWnd* inventory = hud->m_pInventory;
    inventory->CancelClose();
    // Hiding another element leaves the inventory's mode alone.
    hud->Hide(XHud::kMessageBox);
    EXPECT_EQ(app->GetTopMode(), XGameApp::kModeInventory);
    controls.pressed.clear();
    hud->Update();
    EXPECT_FALSE(app->IsModeOnStack(XGameApp::kModeInventory));
    EXPECT_TRUE(inventory->IsClosing());
    EXPECT_EQ(inventory->m_ppOwner, &hud->m_pInventory);
}

TEST_F(Hud, GadgetGaugeStillWhileFadingIn)
{
    XItemHandler_Player player;
    player.m_GadgetProgress = 1.0f;
    g_PlayerHandler = &player;
    hud->Show(0x2);
    XHudScriptWnd* gauge = hud->m_pGadgetProgress;
    ASSERT_NE(gauge, nullptr);
    gauge->m_Alpha = 0;
    gauge->m_Timeline.m_TargetKey = -1;
    for (int i = 0; i < 9; ++i) {
        gauge->Update();
        EXPECT_EQ(gauge->m_Timeline.m_TargetKey, -1) << i;
    }
    gauge->Update();
    EXPECT_FLOAT_EQ(gauge->m_Alpha, 1.0f);
    EXPECT_EQ(gauge->m_Timeline.m_TargetKey, 1);
}

TEST_F(Hud, BossBarsFromTheirSources)
{
    // While a sewer boss lives the boss bar is the sewer bar, its keys the boss's hit
    // counter (14 at most), and the inventory stays shut.
    {
        XItemHandler_BossSewer boss;
        ASSERT_EQ(app->m_pSewerBoss, &boss);
        hud->Show(0x200);
        ASSERT_NE(hud->m_pBossBar, nullptr);
        EXPECT_STREQ(hud->m_pBossBar->GetName(), "Sewer Boss Health bar");
        EXPECT_EQ(Layer(hud->m_pBossBar), 3);
        // Showing the bar again puts it back in layer 3.
        XHudScriptWnd* sewerBar = hud->m_pBossBar;
        app->m_WindowOrder.SetWindowDepth(sewerBar->GetWindow(), 5);
        ASSERT_EQ(Layer(sewerBar), 5);
        hud->Show(0x200);
        EXPECT_EQ(hud->m_pBossBar, sewerBar);
        EXPECT_EQ(Layer(sewerBar), 3);
        const int cases[][2] = {{3, 3}, {14, 14}, {15, 14}, {200, 14}, {0, 0}};
        for (const auto& c : cases) {
            boss.m_HealthByte = uint8_t(c[0]);
            Frame();
            EXPECT_EQ(hud->m_pBossBar->GetCurrentKey(), c[1]) << c[0];
        }
        XItemHandler_Player player;
        g_PlayerHandler = &player;
        controls.pressed = {XHud::kInventoryAction};
        hud->Update();
        EXPECT_EQ(hud->m_pInventory, nullptr);
        controls.pressed.clear();
        g_PlayerHandler = nullptr;
    }
    EXPECT_EQ(app->m_pSewerBoss, nullptr);
    hud->Hide(0x200);
    Frame();
    ASSERT_EQ(hud->m_pBossBar, nullptr);  // closes at once

    // The final boss level: the machines down before the boss's phase, then its hits left;
    // the bar stands still in modes 1 to 3.
    app->m_CurrentLevel = 0x010000bb;
    XFinalBossStatus& status = app->m_FinalBossStatus;
    status.m_PartDown[0] = status.m_PartDown[2] = 1;
    hud->Show(0x200);
    XHudScriptWnd* bar = hud->m_pBossBar;
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->GetName(), "Final Boss Health bar");
    auto shown = [&](int32_t first) {
        std::string marks;
        for (int32_t i = 0; i < 5; ++i) {
            const XHudModelBinding* b = bar->FindModelBinding(first + i);
            marks += !b ? '-' : (b->flags & XHudBinding::kShown) ? '1' : '0';
        }
        return marks;
    };
    Frame(2);
    EXPECT_EQ(bar->GetCurrentKey(), 0);
    EXPECT_EQ(shown(XHudFinalBossBar::kMachineBindings), "10100");
    status.m_Phase = 1;
    status.m_BossHitsLeft = 2;
    Frame(2);
    EXPECT_EQ(bar->GetCurrentKey(), 1);
    EXPECT_EQ(shown(XHudFinalBossBar::kHitBindings), "11000");
    app->PushMode(2);
    status.m_Phase = 0;
    Frame(2);
    EXPECT_EQ(bar->GetCurrentKey(), 1);
    app->PopMode(2, true);
    status = {};
    hud->Hide(0x200);
    Frame();

    // Elsewhere the executive bar plays to the controller's hit count (-1 without one).
    app->m_CurrentLevel = 0;
    hud->Show(0x200);
    auto* executive = dynamic_cast<XHudExecutiveBossBar*>(hud->m_pBossBar);
    ASSERT_NE(executive, nullptr);
    Frame();
    EXPECT_EQ(executive->m_HitsShown, -1);
    XTrigger_BossExecController controller;
    controller.m_Hits = 3;
    g_TriggerManager.m_Triggers.Add(&controller);
    Frame();
    EXPECT_EQ(executive->m_HitsShown, 3);
    EXPECT_EQ(executive->m_Timeline.m_TargetKey, 3);
    controller.m_Hits = 4;
    Frame();
    EXPECT_EQ(executive->m_Timeline.m_TargetKey, 4);
    g_TriggerManager.m_Triggers.ClearGrowableArray(true);
}

TEST_F(Hud, BoostMeterAndWatchBotCharge)
{
    XItemHandler_Player player;
    XHudHealthBar bar;
    ASSERT_TRUE(UseHealthBar(bar, player));
    XHudScriptWnd* meter = bar.FindChild(XHudHealthBar::kMeter);
    ASSERT_NE(meter, nullptr);
    auto target = [&] { return float(meter->m_Timeline.m_TargetKey) + meter->m_Timeline.m_TargetFraction; };
    // The ball styles: the boost energy moves the meter between keys 1 and 1.9, played to
    // (the meter's own ticks move it there), not jumped to.
    const float at = meter->GetTime();
    for (uint8_t style : {2, 3, 4}) {
        app->m_HealthBarStyle = style;
        const float cases[][2] = {{0.5f, 1.5f}, {1.0f, 1.9f}, {0.25f, 1.25f}, {-0.5f, 1.0f}};
        for (const auto& c : cases) {
            player.m_BoostEnergy = c[0];
            bar.Update();
            EXPECT_FLOAT_EQ(target(), c[1]) << int(style) << " " << c[0];
            EXPECT_FLOAT_EQ(meter->GetTime(), at) << int(style) << " " << c[0];
        }
    }
    // The second bar follows it in style 3.
    app->m_HealthBarStyle = 3;
    XHudSecondHealthBar second;
    ASSERT_TRUE(second.LoadScript(XHudSecondHealthBar::kScript, GameDataSet::kHudFile, -1,
                                  XHudScriptWnd::kDefaultStart));
    XHudScriptWnd* secondMeter = second.FindChild(XHudHealthBar::kMeter);
    ASSERT_NE(secondMeter, nullptr);
    player.m_BoostEnergy = 0.5f;
    second.Update();
    EXPECT_FLOAT_EQ(float(secondMeter->m_Timeline.m_TargetKey) + secondMeter->m_Timeline.m_TargetFraction, 1.5f);
    // In styles 0, 2 and 5 it is the gauge meter: 1 + gauge / 100.
    hud->m_HealthMeterForced = 1;
    const struct {
        uint8_t style;
        float gauge, key;
    } gauges[] = {{0, 40, 1.4f}, {2, 60, 1.6f}, {5, 20, 1.2f}};
    for (const auto& g : gauges) {
        app->m_HealthBarStyle = g.style;
        player.m_Energy = g.gauge;
        second.Update();
        EXPECT_FLOAT_EQ(float(secondMeter->m_Timeline.m_TargetKey) + secondMeter->m_Timeline.m_TargetFraction, g.key)
            << int(g.style);
    }
    hud->m_HealthMeterForced = 0;

    // Style 1: the player's watch-bot jumps the meter to its charge, clamped to 0..1;
    // without a watch-bot the meter stays.
    app->m_HealthBarStyle = 1;
    XItemHandler_WatchBot bot;
    bot.m_Mode = XItemHandler_WatchBot::MODE_REMOTE;
    auto* item = static_cast<XItem*>(XItem::Create());
    item->m_pHandler = &bot;
    player.m_pWatchBotItem = item;
    const float charges[][2] = {{1.7f, 1.0f}, {0.4f, 0.4f}, {-1.0f, 0.0f}};
    for (const auto& c : charges) {
        bot.GetCurrentModeObject()->m_BoostCharge = c[0];
        bar.Update();
        EXPECT_FLOAT_EQ(float(meter->GetCurrentKey()) + meter->m_Timeline.m_TargetFraction, c[1]) << c[0];
    }
    // A watch-bot between modes has no charge to show: the meter goes to 0.
    bot.GetCurrentModeObject()->m_BoostCharge = 0.4f;
    bar.Update();
    bot.m_Mode = XItemHandler_WatchBot::MODE_NONE;
    bar.Update();
    EXPECT_FLOAT_EQ(float(meter->GetCurrentKey()) + meter->m_Timeline.m_TargetFraction, 0.0f);
    player.m_pWatchBotItem = nullptr;
    bar.Update();
    EXPECT_EQ(meter->GetCurrentKey(), 0);
    item->m_pHandler = nullptr;
    delete item;
    hud->m_pHealthBar = nullptr;
    app->m_HealthBarStyle = 0;
}

TEST_F(Hud, SecondRaceMapMarksThePlayerAndUncollectedPickups)
{
    BarePlayer bare;
    g_PlayerHandler = bare.player;
    hud->Show(0x800);
    XHudRaceTrackMap* map = hud->GetRaceTrackMap(1);
    ASSERT_NE(map, nullptr);
    int32_t rect[4];
    map->GetScreenRect(rect);
    // Pickups of trigger types 41, 51 and 54 not collected; a collected one, another
    // type and an item without a trigger are left out.
    struct Placed {
        int32_t type;
        bool collected;
        float x;
    } placed[] = {{41, false, 0}, {51, true, 10}, {54, false, 100}, {45, false, 20}, {-1, false, 30}};
    std::vector<XItem*> items;
    std::vector<KWTrigger*> triggers;
    std::vector<std::unique_ptr<XItemHandler_Pickup>> pickups;
    for (const Placed& p : placed) {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = {p.x, 0, 0, 1};
        g_GameItemEnv.AddItemLast(item, 0);
        if (p.type >= 0) {
            auto* trigger = static_cast<KWTrigger*>(KWTrigger::Create());
            for (int32_t row = 0; row < XTriggerManager::kClassRowCount; ++row)
                if (XTriggerManager::TypeIdOfClassRow(row) == p.type) trigger->m_ClassRow = row;
            item->SetOwnerTrigger(trigger);
            triggers.push_back(trigger);
        }
        pickups.push_back(std::make_unique<XItemHandler_Pickup>());
        if (p.collected) pickups.back()->m_PickupFlags |= XItemHandler_Pickup::PICKUP_COLLECTED;
        item->m_pHandler = pickups.back().get();
        items.push_back(item);
    }
    XHudScriptView* view = map->GetWindow();
    map->DrawExtra(view);
    const std::vector<KWSpriteRect> sprites = ReadViewSprites(*view);
    ASSERT_EQ(sprites.size(), 3u);  // the player, the pickups at 0 and 100
    EXPECT_EQ(sprites[1].x, sprites[0].x);  // the first pickup stands where the player does
    EXPECT_EQ(sprites[1].y, sprites[0].y);
    EXPECT_GT(sprites[2].x, sprites[1].x);
    for (XItem* item : items) {
        g_GameItemEnv.RemoveItem(item);
        item->m_pHandler = nullptr;
        item->SetOwnerTrigger(nullptr);
        delete item;
    }
    for (KWTrigger* t : triggers) delete t;
    g_PlayerHandler = nullptr;
}
