// The cut-scene handler: its phases with and without the entry flag, the skip that arms
// after two seconds, the question record and its answers, the end by its trigger's
// links, the conditional script switch and the state flags it leaves behind.
#include "Code/Game/items/XItemHandler_Cutscene.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/SoundBankDataBuilder.h"
#include "tests/support/engine/RecordingSoundClient.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/TestAnimator.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

using namespace TestSupport;
using Spec = TestSupport::ScriptSpec;

namespace {

constexpr HashCode kScript = 0x04000011, kOtherScript = 0x04000012, kFallback = 0x04000013,
                   kSoundScript = 0x04000014;
constexpr uint32_t kLabel = 0x1600000D, kSubtitle = 0x16000027, kUpgrade = 0x16000040;
constexpr HashCode kUpgradeId = 0x48000026;

struct CutsceneApp : InventoryApp {
    XGameControls* GetInputDevice() override { return &controls; }
    void RestartFromContinuePoint() override { ++restarts; }
    void StoreRespawnState(bool) override { ++respawnsStored; }
    ScriptedControls controls;
    int restarts = 0, respawnsStored = 0;
};

// A handler event record: kind 11, the length byte, start frame, length in frames, id,
// a0.. from 20.
std::vector<uint8_t> Record(uint32_t id, std::vector<uint32_t> args, int16_t frame = 0, uint16_t frames = 0,
                            uint8_t length = 56, size_t storage = 56)
{
    std::vector<uint8_t> r(storage, 0);
    r[0] = 11;
    r[1] = length;
    std::memcpy(&r[4], &frame, 2);
    std::memcpy(&r[6], &frames, 2);
    std::memcpy(&r[12], &id, 4);
    for (size_t i = 0; i < args.size() && 20 + 4 * i + 4 <= storage; ++i) std::memcpy(&r[20 + 4 * i], &args[i], 4);
    return r;
}

float MainAnimatorSpeed(XItem* item)
{
    KWItemAnimator* a = item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class);
    return a ? a->m_Speed : -1.0f;
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

class CutsceneHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        g_GameItemEnv.m_StateFlags = 0;
        // Labels at 10 and 40, an upgrade at 5, a subtitle at 15; 60 frames.
        Spec s;
        s.frameRate = 30.0f;
        s.channelStates = {0, 0, 0};  // channel records the actor tests fill
        s.events = {Spec::HandlerEvent(5, kUpgrade, {1}), Spec::HandlerEvent(10, kLabel, {0x56000001}),
                    Spec::HandlerEvent(15, kSubtitle, {0x45000001}), Spec::HandlerEvent(40, kLabel, {0x56000002}),
                    Spec::Short(18, 60)};
        Spec other;
        other.events = {Spec::HandlerEvent(3, kLabel, {0x56000003}), Spec::Short(18, 20)};
        GeoFileBuilder builder;
        builder.AddScript(kScript, s);
        builder.AddScript(kOtherScript, other);
        builder.AddScript(kFallback, other);
        // Streamed samples 0x10 (at 50, beside the plain 0x11) and 0x12 (at 20), music at
        // 35; labels at 10 and 40.
        Spec sounds;
        sounds.frameRate = 30.0f;
        sounds.channelStates = {0};
        sounds.curves = {{}};
        sounds.events = {Spec::HandlerEvent(10, kLabel, {0x56000001}), Spec::Sound(20, 1, 0, 0, 100, 1, 10, {0x1a000012}),
                         Spec::Sound(35, 1, 0, 0, 100, 1, 10, {0x1b000001}), Spec::HandlerEvent(40, kLabel, {0x56000002}),
                         Spec::Sound(50, 1, 0, 0, 100, 1, 10, {0x1a000010, 0x1a000011}), Spec::Short(18, 60)};
        builder.AddScript(kSoundScript, sounds);
        m_Image = std::make_unique<GeoImageFixture>(builder.Build());
        ASSERT_TRUE(m_Image->Link("cutscene.geo"));
        AddUpgradeDefinition(app.upgrades, kUpgradeId, 0);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
        g_PlayerHandler = nullptr;
        g_PlayerItem = nullptr;
        delete player;
        m_Image.reset();
    }
    // The cut-scene trigger (word 1 options, word 2 cast, link flags) and its item with
    // the handler, not started.
    XItemHandler_Cutscene* Make(uint32_t options, uint32_t cast, uint8_t links, uint32_t word0 = 0,
                                HashCode script = kScript)
    {
        TriggerTableBuilder table;
        table.Add(TriggerSpec().Row(kRowCutscene).Entity(int32_t(script)).Param(0, word0).Param(1, options).Param(2, cast));
        EXPECT_TRUE(BuildGameTriggers(manager, table));
        trigger = static_cast<XTrigger_Cutscene*>(manager.GetTrigger(0));
        EXPECT_EQ(trigger->GetClass(), &XTrigger_Cutscene::s_Class);
        trigger->m_LinkFlags = links;
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_GeoRef.Set(m_Image->GeoFile(), 0);
        auto* h = new XItemHandler_Cutscene;
        item->SetHandler(h);
        g_GameItemEnv.AddItemLast(item, 0);
        item->SetOwnerTrigger(trigger);
        trigger->m_pItem = item;
        if (word0 & XTrigger_Cutscene::OPT_NO_SKIP) h->m_Skippable = 0;
        g_GameItemEnv.m_StateFlags |= XGameItemEnv::kStateCutscenePlaying;
        return h;
    }
    // Runs the phase machine until it plays (at most ten steps).
    static void Play(XItemHandler_Cutscene* h)
    {
        for (int i = 0; i < 10 && h->m_Phase != XItemHandler_Cutscene::kPhasePlaying; ++i) h->Update();
    }
    void MakePlayer()
    {
        player = new XItemHandler_Player;
        g_PlayerHandler = player;
    }

    CutsceneApp app;
    XTriggerManager manager;
    XTrigger_Cutscene* trigger = nullptr;
    XItemHandler_Player* player = nullptr;
    std::unique_ptr<GeoImageFixture> m_Image;
};

// An entry cut-scene starts at once in mode 2; another pushes mode 1, fades out, starts,
// fades in and plays. Without word 2 bit 0x2 the AI is held while it plays.
TEST_F(CutsceneHandlerTest, PhasesWithAndWithoutTheEntryFlag)
{
    for (bool entry : {true, false}) {
        app.m_Modes.ClearGrowableArray(false);
        app.PushMode(XGameApp::kModeEnterLevel);
        XItemHandler_Cutscene* h = Make(0, 0, entry ? XTrigger_Cutscene::LINK_ENTRY : 0);
        std::vector<int32_t> phases, tops;
        for (int i = 0; i < 6; ++i) {
            h->Update();
            phases.push_back(h->m_Phase);
            tops.push_back(app.GetTopMode());
        }
        if (entry) {
            EXPECT_EQ(phases, (std::vector<int32_t>{4, 4, 4, 4, 4, 4}));
            EXPECT_FALSE(app.IsModeOnStack(XGameApp::kModeEnterLevel));
        } else {
            // Wait -> 1 (mode 1) -> 3 -> start (mode 2), 2 -> 3 -> 4.
            EXPECT_EQ(phases, (std::vector<int32_t>{1, 3, 2, 3, 4, 4}));
            EXPECT_EQ(tops[0], 1);
            EXPECT_EQ(tops[2], 2);
        }
        EXPECT_EQ(tops.back(), 2);
        ASSERT_NE(h->GetScriptAnimator(), nullptr) << entry;
        EXPECT_EQ(h->m_Labels.GetCount(), 2);
        EXPECT_TRUE(g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed);
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
        // Deleting the handler (as an unload does) leaves the state byte clear.
        EXPECT_EQ(g_GameItemEnv.m_StateFlags, 0) << entry;
    }
}

// Another cut-scene fades the view out over 30 frames before it starts and back in over
// 30 frames once started; it plays when the view is clear again, aiming the view's
// shadow at itself.
TEST_F(CutsceneHandlerTest, FadesTheViewOutAndBackInOverThirtyFrames)
{
    auto view = std::make_unique<XGameView>();
    XItemHandler_Cutscene* h = Make(0, 0, 0);
    h->Update();  // mode 1, phase 1
    h->Update();
    EXPECT_EQ(view->m_FadeMode, XGameView::kFadeOut);
    // The view's fade steps, then the handler's frame, until the handler stops waiting.
    auto framesUntilDone = [&] {
        int frames = 0;
        while (frames < 100 && h->m_Phase == XItemHandler_Cutscene::kPhaseWaitFade) {
            view->ApplyFade();
            h->Update();
            ++frames;
        }
        return frames;
    };
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_FLOAT_EQ(view->m_FadeValue, 0.0f);
    EXPECT_EQ(app.GetTopMode(), 2);  // started in the dark
    ASSERT_NE(h->GetScriptAnimator(), nullptr);
    h->Update();
    EXPECT_EQ(view->m_FadeMode, XGameView::kFadeIn);
    EXPECT_EQ(framesUntilDone(), 30);
    EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhasePlaying);
    EXPECT_FLOAT_EQ(view->m_FadeValue, 1.0f);
    // Each frame it plays (game mode 2) the view's shadow is aimed at the cut-scene.
    h->GetItem()->m_Position = {3, 4, -5, 1};
    view->m_ProjectorOverride = 0;
    h->Update();
    EXPECT_EQ(view->m_ProjectorOverride, 1);
    EXPECT_EQ(view->m_ProjectorTargetOverride.x, 3.0f);
    EXPECT_EQ(view->m_ProjectorTargetOverride.y, 4.0f);
    EXPECT_EQ(view->m_ProjectorTargetOverride.z, -5.0f);
    view->ApplyFade();  // the finished fade closes its window
    g_GameItemEnv.ClearLevelItems();
    manager.Clear();
}

// Skipping works only after two seconds of play; it goes to the next label with the
// passed events applied, and past the last label it asks for the end.
TEST_F(CutsceneHandlerTest, SkipArmsAfterTwoSecondsAndGoesToTheNextLabel)
{
    MakePlayer();
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    app.controls.pressed = {kActionCutsceneSkip};
    // Played frames until the skip works: two seconds at 60 a second.
    int frames = 0;
    while (frames < 200 && !h->m_SkipArmed) {
        EXPECT_LT(script->GetFrame(), 1.0f) << frames;
        h->Update();
        ++frames;
    }
    EXPECT_NEAR(frames, 120, 1);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 9.0f / 30.0f);
    EXPECT_FLOAT_EQ(script->GetFrame(), 9.0f);
    EXPECT_EQ(player->m_Upgrades.GetCount(kUpgradeId), 1);  // the event at frame 5 still applied
    EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhasePlaying);

    // Past the last label: the end is requested and skipping is off.
    script->SetFrame(45.0f);
    h->Update();
    EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhaseFadeOut);
    EXPECT_EQ(h->m_Skippable, 0);
    EXPECT_EQ(h->m_EndRequested, 1);

    // A cut-scene its trigger keeps unskippable never arms.
    XItemHandler_Cutscene* fixed = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY, XTrigger_Cutscene::OPT_NO_SKIP);
    Play(fixed);
    // Options asking for skipping change nothing there.
    const std::vector<uint8_t> skipOn = Record(0x1600003A, {2, 1, 0});
    fixed->PostEvent(reinterpret_cast<uintptr_t>(skipOn.data()), 0);
    EXPECT_EQ(fixed->m_Skippable, 0);
    for (int i = 0; i < 200; ++i) fixed->Update();
    EXPECT_FALSE(fixed->m_SkipArmed);

    // Options that turn skipping off after it armed disarm it: the press then does nothing.
    XItemHandler_Cutscene* later = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(later);
    KWItemAnimator_Script* laterScript = later->GetScriptAnimator();
    ASSERT_NE(laterScript, nullptr);
    app.controls.pressed = {};
    for (int i = 0; i < 130; ++i) later->Update();
    ASSERT_TRUE(later->m_SkipArmed);
    const std::vector<uint8_t> noSkip = Record(0x1600003A, {0, 0, 0});
    later->PostEvent(reinterpret_cast<uintptr_t>(noSkip.data()), 0);
    EXPECT_EQ(later->m_Skippable, 0);
    app.controls.pressed = {kActionCutsceneSkip};
    later->Update();
    EXPECT_FALSE(later->m_SkipArmed);
    EXPECT_LT(laterScript->GetFrame(), 1.0f);
    // A skip option other than 0 or 1 leaves skipping as it is.
    const std::vector<uint8_t> badSkip = Record(0x1600003A, {2, 2, 0});
    later->PostEvent(reinterpret_cast<uintptr_t>(badSkip.data()), 0);
    EXPECT_EQ(later->m_Skippable, 0);
    for (int i = 0; i < 130; ++i) later->Update();
    EXPECT_FALSE(later->m_SkipArmed);
}

// The options event's third word, from 1 to 100, sets the music to that share of the
// player's music volume; 0 or more than 100 leave it as it is.
TEST_F(CutsceneHandlerTest, OptionsEventSetsTheMusicToAShareOfThePlayersVolume)
{
    RecordingSoundClient client;
    SetSoundClient(&client);
    app.m_Options.m_CachedMusicVolume = 80;
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    const struct {
        uint32_t percent;
        int32_t volume;
    } cases[] = {{100, 80}, {50, 40}, {25, 20}, {0, 13}, {101, 13}, {200, 13}};
    for (const auto& c : cases) {
        client.SetMusicVolume(13);
        const std::vector<uint8_t> options = Record(0x1600003A, {2, 2, c.percent});
        h->PostEvent(reinterpret_cast<uintptr_t>(options.data()), 0);
        EXPECT_EQ(client.GetMusicVolume(), c.volume) << c.percent;
    }
    g_GameItemEnv.ClearLevelItems();
    SetSoundClient(nullptr);
}

// A label reached sets the script time to its frame at the script's 30 frames a second:
// with a label after it the play goes on; the last one asks for the end (fade out,
// stopping) and answers 1. While stopping, a label sets the time a frame before it.
TEST_F(CutsceneHandlerTest, ALabelSetsTheScriptTimeAndTheLastAsksForTheEnd)
{
    const struct {
        bool stopping;
        int16_t frame;
        float time;
        int answer;
        bool endRequested;
    } cases[] = {{false, 10, 10.0f / 30.0f, 0, false},
                 {false, 40, 40.0f / 30.0f, 1, true},
                 {true, 40, 39.0f / 30.0f, 1, false},
                 {true, 10, 9.0f / 30.0f, 0, false}};
    for (const auto& c : cases) {
        XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
        Play(h);
        ASSERT_NE(h->GetScriptAnimator(), nullptr);
        h->m_Stopping = c.stopping;
        const std::vector<uint8_t> label = Record(kLabel, {0x56000002}, c.frame);
        EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(label.data()), reinterpret_cast<uintptr_t>(h->GetScriptAnimator())),
                  c.answer)
            << c.stopping << " " << c.frame;
        EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, c.time) << c.stopping << " " << c.frame;
        EXPECT_EQ(h->m_EndRequested, c.endRequested) << c.stopping << " " << c.frame;
        EXPECT_EQ(h->m_Stopping, c.stopping || c.endRequested) << c.stopping << " " << c.frame;
        g_GameItemEnv.ClearLevelItems();
    }
}

// A trigger with a file of its own plays the script from that file, not from the level's.
TEST_F(CutsceneHandlerTest, ATriggerWithItsOwnFilePlaysTheScriptFromIt)
{
    constexpr HashCode kOwnFile = 0x01000777, kOwnScript = 0x04000777;
    GeoFileBuilder own(kOwnFile);
    Spec s;
    s.events = {Spec::HandlerEvent(3, kLabel, {0x56000003}), Spec::HandlerEvent(8, kLabel, {0x56000004}),
                Spec::Short(18, 20)};
    own.AddScript(kOwnScript, s);
    auto registered = std::make_unique<RegisteredGeoFile>(own);
    ASSERT_TRUE(registered->linked);
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY, 0, kOwnScript);
    trigger->m_Config |= KWTriggerRecord::kHasFile;
    trigger->m_FileCode = kOwnFile;
    Play(h);
    ASSERT_NE(h->GetScriptAnimator(), nullptr);
    EXPECT_EQ(h->GetScriptAnimator()->m_GeoRef.m_Code, kOwnScript);
    EXPECT_EQ(h->m_Labels.GetCount(), 2);
    g_GameItemEnv.ClearLevelItems();
}

// The script needs a cut-scene trigger that owns the item and whose record says it has
// one: without either nothing is made, and a trigger gone mid-scene is no fault.
TEST_F(CutsceneHandlerTest, NoScriptWithoutAnItemTrigger)
{
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    ASSERT_TRUE(trigger->m_Config & KWTriggerRecord::kHasItem);
    trigger->m_Config &= ~KWTriggerRecord::kHasItem;
    EXPECT_FALSE(h->CreateScript());
    EXPECT_EQ(h->GetScriptAnimator(), nullptr);
    trigger->m_Config |= KWTriggerRecord::kHasItem;
    h->GetItem()->SetOwnerTrigger(nullptr);
    EXPECT_FALSE(h->CreateScript());
    EXPECT_EQ(h->GetScriptAnimator(), nullptr);
    h->GetItem()->SetOwnerTrigger(trigger);
    EXPECT_TRUE(h->CreateScript());
    EXPECT_NE(h->GetScriptAnimator(), nullptr);
    g_GameItemEnv.ClearLevelItems();
    manager.Clear();

    // An item without a file has no script to play: without labels the cut-scene ends
    // as it starts.
    XItemHandler_Cutscene* bare = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    bare->GetItem()->m_GeoRef.Set(nullptr, 0);
    EXPECT_FALSE(bare->CreateScript());
    bare->Update();
    EXPECT_EQ(bare->GetScriptAnimator(), nullptr);
    EXPECT_TRUE(bare->GetItem()->IsKilled());
    g_GameItemEnv.ClearLevelItems();
}

// The question record takes at most the event's own length byte (and at most 148 bytes),
// the rest zero.
TEST_F(CutsceneHandlerTest, QuestionRecordCopiesOnlyTheEvent)
{
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    EXPECT_FALSE(h->HasQuestion());
    int16_t noFrame = 0;
    std::memcpy(&noFrame, h->m_Question + 4, 2);
    EXPECT_EQ(noFrame, -1);
    // A 28-byte event: options and answer-0 script; what follows it is not read.
    std::vector<uint8_t> shortEvent = Record(0x16000029, {0, kOtherScript, 0x11111111, 0x22222222}, 20, 12, 28, 40);
    h->PostEvent(reinterpret_cast<uintptr_t>(shortEvent.data()), 0);
    EXPECT_TRUE(h->HasQuestion());
    EXPECT_EQ(h->m_QuestionEndFrame, 32.0f);
    EXPECT_EQ(h->GetQuestion().Arg(1), kOtherScript);
    EXPECT_EQ(h->GetQuestion().Arg(2), 0u);
    for (int i = 28; i < XItemHandler_Cutscene::kQuestionSize; ++i) ASSERT_EQ(h->m_Question[i], 0) << i;
    // An event longer than the record: 148 bytes.
    std::vector<uint8_t> longEvent = Record(0x16000029, {0}, 5, 5, 200, 200);
    std::memset(longEvent.data() + 56, 0xAB, 144);
    h->PostEvent(reinterpret_cast<uintptr_t>(longEvent.data()), 0);
    EXPECT_EQ(h->m_Question[147], 0xAB);
    EXPECT_EQ(h->m_QuestionEndFrame, 10.0f);
}

// An unanswered question replays its segment; answer 0 with too few condition items
// takes the fallback script; without a message box the question is dropped.
TEST_F(CutsceneHandlerTest, QuestionLoopsUntilAnsweredAndTakesTheFallback)
{
    XHud hud;
    XHud* savedHud = g_Hud;
    g_Hud = &hud;
    MakePlayer();
    AddPickupDefinition(app.definitions, 0x47000005, 0, 99);
    XItemHandler_Cutscene* h = Make(XItemHandler_Cutscene::OPT_NO_MESSAGE_BOX, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    auto* box = new XHudMessageBox(&hud.m_pMessageBox);
    hud.m_pMessageBox = box;
    box->m_HasMessage = 1;
    box->m_Current.choiceCount = 2;
    // Frames 20-30; answer 0 needs 3 of item 0x47000005, else the fallback.
    const std::vector<uint8_t> q = Record(0x16000029, {XItemHandler_Cutscene::QUESTION_NEEDS_ITEM_0, kOtherScript,
                                                        0xFFFFFFFFu, 0x47000005, Bits(3.0f), kFallback},
                                          20, 10);
    h->PostEvent(reinterpret_cast<uintptr_t>(q.data()), 0);
    script->SetFrame(25.0f);
    h->Update();
    EXPECT_FLOAT_EQ(script->GetFrame(), 25.0f);  // not yet at the end
    script->SetFrame(30.0f);
    h->Update();
    EXPECT_FLOAT_EQ(script->GetFrame(), 20.0f);  // back to the start
    EXPECT_TRUE(h->HasQuestion());

    player->m_Pickups.Add(0x47000005, 2);
    box->m_Current.choice = 0;
    script->SetFrame(30.0f);
    h->Update();
    EXPECT_FALSE(h->HasQuestion());
    EXPECT_FALSE(box->m_HasMessage);
    h->Update();  // the pending switch
    ASSERT_NE(h->GetScriptAnimator(), nullptr);
    EXPECT_EQ(h->GetScriptAnimator()->m_GeoRef.m_Code, kFallback);

    // No message box: a question that does not wait for its end is dropped at once.
    hud.m_pMessageBox = nullptr;
    delete box;
    // Segments ending at frame 30, and at frame 1 (the shortest one there can be).
    for (const auto& [start, frames] : {std::pair<int16_t, uint16_t>{20, 10}, {0, 1}}) {
        const std::vector<uint8_t> noWait =
            Record(0x16000029, {XItemHandler_Cutscene::QUESTION_NO_WAIT}, start, frames);
        h->PostEvent(reinterpret_cast<uintptr_t>(noWait.data()), 0);
        ASSERT_TRUE(h->HasQuestion()) << start;
        h->Update();
        EXPECT_FALSE(h->HasQuestion()) << start;
    }
    g_Hud = savedHud;
}

// While it plays, word 2 chooses who is seen: the player's side (game list 0) with 0x1
// or with the real player (0x4), the other characters (list 1) with 0x2 (otherwise the
// AI is held), the player's watch-bot with the real watch-bot (0x8). The player's side
// stays active either way.
TEST_F(CutsceneHandlerTest, WordTwoChoosesWhoIsSeenWhileItPlays)
{
    using H = XItemHandler_Cutscene;
    MakePlayer();
    const struct {
        uint32_t cast;
        bool sideShown, othersShown, botShown, aiHeld;
    } cases[] = {
        {0, false, false, false, true},
        {H::CAST_SHOW_PLAYER_SIDE, true, false, false, true},
        {H::CAST_REAL_PLAYER, true, false, false, true},
        {H::CAST_SHOW_OTHERS, false, true, false, false},
        {H::CAST_REAL_WATCHBOT, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cast);
        g_GameItemEnv.m_StateFlags = 0;
        XItemHandler_Cutscene* h = Make(0, c.cast, XTrigger_Cutscene::LINK_ENTRY);
        XItem* lists[2] = {static_cast<XItem*>(XItem::Create()), static_cast<XItem*>(XItem::Create())};
        for (uint32_t list = 0; list < 2; ++list) {
            g_GameItemEnv.AddItemLast(lists[list], 0);
            lists[list]->SetListMask(1u << list);
            lists[list]->m_Flags &= uint16_t(~KWPlacementItem::FLAG_ACTIVE);
        }
        // The watch-bot in neither list, hidden before the cut-scene.
        auto* bot = static_cast<XItem*>(XItem::Create());
        g_GameItemEnv.AddItemLast(bot, 0);
        bot->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        player->m_pWatchBotItem = bot;
        Play(h);
        const auto shown = [](const XItem* item) { return (item->m_Flags & KWPlacementItem::FLAG_VISIBLE) != 0; };
        EXPECT_EQ(shown(lists[0]), c.sideShown);
        EXPECT_TRUE(lists[0]->m_Flags & KWPlacementItem::FLAG_ACTIVE);
        EXPECT_EQ(shown(lists[1]), c.othersShown);
        EXPECT_EQ(shown(bot), c.botShown);
        EXPECT_EQ((g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed) != 0, c.aiHeld);
        player->m_pWatchBotItem = nullptr;
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// The end by the trigger's links and the player's move state: a level change (storing
// the respawn state in a restart move state), the next cut-scene, a restart, or phase 6
// with everything given back.
TEST_F(CutsceneHandlerTest, EndBranches)
{
    MakePlayer();
    struct Case {
        uint8_t links;
        int32_t moveState;
        bool removed;
        int restarts, stored;
    };
    const Case cases[] = {
        {XTrigger_Cutscene::LINK_CHANGE_LEVEL, 0, true, 0, 0},
        {XTrigger_Cutscene::LINK_CHANGE_LEVEL, 47, true, 0, 1},
        {XTrigger_Cutscene::LINK_CUTSCENE, 0, true, 0, 0},
        {0, 29, true, 1, 0},
        {0, 62, true, 1, 0},
        {0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        app.restarts = app.respawnsStored = 0;
        app.m_Modes.ClearGrowableArray(false);
        player->m_MoveState = c.moveState;
        XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY | c.links);
        // An item of the player's side (game list 0) and another's (list 1): a cast
        // without either shows neither while it plays.
        XItem* cast[2] = {static_cast<XItem*>(XItem::Create()), static_cast<XItem*>(XItem::Create())};
        for (uint32_t list = 0; list < 2; ++list) {
            g_GameItemEnv.AddItemLast(cast[list], 0);
            cast[list]->SetListMask(1u << list);
        }
        Play(h);
        for (XItem* item : cast) EXPECT_FALSE(item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
        // The last label ends the play: fade out, then the end.
        const std::vector<uint8_t> last = Record(kLabel, {0x56000002}, 40);
        EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(last.data()), reinterpret_cast<uintptr_t>(h->GetScriptAnimator())), 1);
        EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhaseFadeOut);
        h->Update();
        h->Update();
        const bool killed = h->GetItem()->IsKilled();
        EXPECT_EQ(killed, c.removed) << int(c.links) << " " << c.moveState;
        EXPECT_EQ(app.restarts, c.restarts) << int(c.links) << " " << c.moveState;
        EXPECT_EQ(app.respawnsStored, c.stored) << int(c.links) << " " << c.moveState;
        if (!c.removed) {
            EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhaseEnded);
            EXPECT_EQ(h->m_Ended, 1);
            EXPECT_EQ(app.GetTopMode(), 3);
            EXPECT_FALSE(g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed);
            for (XItem* item : cast) {
                EXPECT_TRUE(item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
                EXPECT_TRUE(item->m_Flags & KWPlacementItem::FLAG_ACTIVE);
            }
            // The last label reached again after the end brings the view back in.
            {
                auto view = std::make_unique<XGameView>();
                EXPECT_EQ(h->PostEvent(reinterpret_cast<uintptr_t>(last.data()),
                                       reinterpret_cast<uintptr_t>(h->GetScriptAnimator())),
                          0);
                h->Update();
                EXPECT_EQ(view->m_FadeMode, XGameView::kFadeIn);
                EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhaseEnded);
            }
            // The removal pops mode 3 only from the top: under the pause mode it stays.
            app.PushMode(4);
            h->RemoveItem();
            EXPECT_TRUE(app.IsModeOnStack(3));
            EXPECT_EQ(app.GetTopMode(), 4);
        } else {
            EXPECT_FALSE(app.IsModeOnStack(3));
            EXPECT_FALSE(g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateCutscenePlaying);
        }
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// The end's control swap: from the player to the watch-bot, and back in watch-bot
// control.
TEST_F(CutsceneHandlerTest, SwitchControlAtEndSwapsPlayerAndWatchBot)
{
    MakePlayer();
    for (uint8_t style : {uint8_t(0), uint8_t(1)}) {
        app.m_HealthBarStyle = style;
        auto* botItem = static_cast<XItem*>(XItem::Create());
        auto* bot = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
        botItem->SetHandler(bot);
        g_GameItemEnv.AddItemLast(botItem, 0);
        player->m_pWatchBotItem = botItem;
        XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
        Play(h);
        const std::vector<uint8_t> swap = Record(0x16000024, {1});
        h->PostEvent(reinterpret_cast<uintptr_t>(swap.data()), 0);
        const std::vector<uint8_t> last = Record(kLabel, {0x56000002}, 40);
        h->PostEvent(reinterpret_cast<uintptr_t>(last.data()), reinterpret_cast<uintptr_t>(h->GetScriptAnimator()));
        h->Update();
        h->Update();
        EXPECT_EQ(h->m_Phase, XItemHandler_Cutscene::kPhaseEnded);
        // The companion is asked for (1) in watch-bot control; otherwise the remote
        // control starts (2), with the control style.
        const int32_t asked = bot->m_RequestedMode ? bot->m_RequestedMode : bot->m_Mode;
        EXPECT_EQ(asked, style == 1 ? 1 : 2) << int(style);
        player->m_pWatchBotItem = nullptr;
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// 0x1600003C: a script for a mission state, or a0 while a restart controller exists.
TEST_F(CutsceneHandlerTest, ConditionalScriptSwitch)
{
    MakePlayer();
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    // By the mission state (mission 0x54000001 is in state 0, unknown): a3 is taken only
    // when it is a script id and the state matches a2.
    const struct {
        uint32_t a0, state, a3;
        HashCode pending;
    } cases[] = {
        {0xFFFFFFFFu, 0, kOtherScript, kOtherScript},   {0x04000000u, 0, kOtherScript, kOtherScript},
        {0xFFFFFFFFu, 1, kOtherScript, 0xFFFFFFFFu},    {0xFFFFFFFFu, 0, 0x04000000u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0, 0x05000012u, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        h->m_PendingScript = 0xFFFFFFFFu;
        const std::vector<uint8_t> byMission = Record(0x1600003C, {c.a0, 0x54000001, c.state, c.a3});
        h->PostEvent(reinterpret_cast<uintptr_t>(byMission.data()), 0);
        EXPECT_EQ(h->m_PendingScript, c.pending) << std::hex << c.a0 << " " << c.state << " " << c.a3;
    }
    h->m_PendingScript = 0xFFFFFFFFu;

    const std::vector<uint8_t> byController = Record(0x1600003C, {kFallback, 0, 0, 0});
    h->PostEvent(reinterpret_cast<uintptr_t>(byController.data()), 0);
    EXPECT_EQ(h->m_PendingScript, 0xFFFFFFFFu);
    app.m_pMissionTrigger = reinterpret_cast<XTrigger_Mission*>(trigger);  // only its presence is read
    h->PostEvent(reinterpret_cast<uintptr_t>(byController.data()), 0);
    EXPECT_EQ(h->m_PendingScript, kFallback);
    app.m_pMissionTrigger = nullptr;
}

// The subtitle stops skipping while it has choices; its duration takes a speed at or
// below 0 as 1.0.
TEST_F(CutsceneHandlerTest, SubtitleWithChoicesStopsSkipping)
{
    XHud hud;
    XHud* savedHud = g_Hud;
    g_Hud = &hud;
    XItemHandler_Cutscene* h = Make(XItemHandler_Cutscene::OPT_NO_MESSAGE_BOX, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    const std::vector<uint8_t> plain = Record(kSubtitle, {0x45000001, 1, 90, Bits(0.0f)});
    h->PostEvent(reinterpret_cast<uintptr_t>(plain.data()), 0);
    EXPECT_EQ(h->m_Skippable, 1);
    const std::vector<uint8_t> choices = Record(kSubtitle, {0x45000002, 1, 90, Bits(2.0f), 0x45000003, 0x45000004});
    h->PostEvent(reinterpret_cast<uintptr_t>(choices.data()), 0);
    EXPECT_EQ(h->m_Skippable, 0);
    ClearHudMessageQueue();
    g_Hud = savedHud;
}

// The player turned into the ball and back keeps its inventory, upgrades and missions,
// its place, heading and trigger; without the new form's file nothing changes.
TEST_F(CutsceneHandlerTest, FormChangeKeepsThePlayersTablesAndPlace)
{
    constexpr HashCode kPlayerFile = 0x01000002, kBallFile = 0x01000049;
    GeoFileBuilder playerFile(kPlayerFile);
    playerFile.AddEntityEntry(0x0300000E, playerFile.AddEntity(0));
    auto registeredPlayer = std::make_unique<RegisteredGeoFile>(playerFile);
    AddPickupDefinition(app.definitions, 0x47000001, 0, 0);
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    auto* owner = static_cast<KWTrigger*>(KWTrigger::Create());

    auto* item = static_cast<XItem*>(XItem::Create());
    MakePlayer();
    item->SetHandler(player);
    player = nullptr;  // the item owns it now
    g_GameItemEnv.AddItemLast(item, 0);
    item->m_Position = {3, 1, -2, 1};
    item->m_Rotation = {0, 1.25f, 0, 0};
    item->SetOwnerTrigger(owner);
    g_PlayerItem = item;
    auto* first = g_PlayerHandler;
    first->m_Pickups.Add(0x47000001, 7);
    first->m_Upgrades.Add(kUpgradeId, 1);
    first->m_Missions.ActivateMission(0x54000001);
    const int32_t missionState = first->m_Missions.GetCount(0x54000001);
    const std::vector<uint8_t> toBall = Record(0x16000024, {2}), back = Record(0x16000024, {0});

    // No ball file: the old player stays.
    h->PostEvent(reinterpret_cast<uintptr_t>(toBall.data()), 0);
    EXPECT_EQ(g_PlayerItem, item);
    EXPECT_FALSE(item->IsKilled());

    GeoFileBuilder ballFile(kBallFile);
    ballFile.AddEntityEntry(0x02000003, ballFile.AddEntity(0));
    auto registeredBall = std::make_unique<RegisteredGeoFile>(ballFile);
    h->PostEvent(reinterpret_cast<uintptr_t>(toBall.data()), 0);
    ASSERT_NE(g_PlayerItem, item);
    EXPECT_TRUE(item->IsKilled());
    // Each new form joins the world at priority 100 in the game lists 0, 11 and 12.
    EXPECT_EQ(g_PlayerItem->m_Priority, 100);
    EXPECT_EQ(g_PlayerItem->m_GameListMask, 0x1801u);
    app.m_HealthBarStyle = 2;  // the test application keeps the byte itself
    h->PostEvent(reinterpret_cast<uintptr_t>(back.data()), 0);
    XItem* now = g_PlayerItem;
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->m_GeoRef.m_pFile, registeredPlayer->image.GeoFile());
    EXPECT_EQ(now->m_pOwnerTrigger, owner);
    EXPECT_EQ(owner->m_pItem, now);
    EXPECT_EQ(now->m_Position.x, 3.0f);
    EXPECT_EQ(now->m_Position.z, -2.0f);
    EXPECT_EQ(now->m_Rotation.y, 1.25f);
    EXPECT_EQ(now->m_Priority, 100);
    EXPECT_EQ(now->m_GameListMask, 0x1801u);
    // The walking form falls again: a character physics (its gravity the player's own),
    // starting where the item stands.
    auto* walking = static_cast<XItemPhysics*>(now->m_pPhysics);
    ASSERT_NE(walking, nullptr);
    EXPECT_TRUE(walking->GetClass()->IsKindOf(&XItemPhysics_Character::s_Class));
    EXPECT_EQ(walking->m_Flags & (XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED), 0);
    EXPECT_EQ(walking->m_PreviousPosition.x, 3.0f);
    EXPECT_EQ(walking->m_PreviousPosition.z, -2.0f);
    ASSERT_NE(g_PlayerHandler, first);
    EXPECT_EQ(g_PlayerHandler->m_Pickups.GetCount(0x47000001), 7);
    EXPECT_EQ(g_PlayerHandler->m_Upgrades.GetCount(kUpgradeId), 1);
    EXPECT_EQ(g_PlayerHandler->m_Missions.GetCount(0x54000001), missionState);
    g_GameItemEnv.ClearLevelItems();
    delete owner;
    g_PlayerHandler = nullptr;
    registeredBall.reset();
    registeredPlayer.reset();
}

// A cast entry: a resource channel record (type 3) without a parent channel: geometry
// file, resource, flag byte, actor file, animation.
std::vector<uint8_t> CastEntry(HashCode file, HashCode resource, uint8_t flags = 0, HashCode actorFile = 0)
{
    std::vector<uint8_t> r(36, 0);
    r[0] = 3;
    r[1] = 36;
    r[11] = 255;
    const HashCode anim = 0x03000009;
    std::memcpy(&r[16], &file, 4);
    std::memcpy(&r[20], &resource, 4);
    r[24] = flags;
    std::memcpy(&r[28], &actorFile, 4);
    std::memcpy(&r[32], &anim, 4);
    return r;
}

// A character item with its handler and, when asked, a main animator.
XItem* CharacterItem(XItemHandler* handler, bool animator)
{
    auto* item = static_cast<XItem*>(XItem::Create());
    item->SetHandler(handler);
    g_GameItemEnv.AddItemLast(item, 0);
    if (animator && !item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class))
        item->AddAnimator(static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create()));
    return item;
}

// The real player and the watch-bot cast by the script: refused without a main animator
// (or without a watch-bot, which is made first), otherwise driven by a plain channel node
// and placed at the cut-scene; given back when their channels end.
TEST_F(CutsceneHandlerTest, CastingTakesAndReleasesThePlayerAndTheWatchBot)
{
    using H = XItemHandler_Cutscene;
    GeoFileBuilder playerFile(0x01000002);
    playerFile.AddEntityEntry(0x0300000E, playerFile.AddEntity(0));
    auto registeredPlayer = std::make_unique<RegisteredGeoFile>(playerFile);
    AddUpgradeDefinition(app.upgrades, 0x48000001, 0);
    H* h = Make(0, H::CAST_REAL_PLAYER | H::CAST_REAL_WATCHBOT, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    h->GetItem()->m_Position = {10, 1, 5, 1};
    h->GetItem()->m_Rotation = {0, 0.5f, 0, 1};
    MakePlayer();
    XItem* playerItem = CharacterItem(player, false);
    player = nullptr;  // the item owns it now
    g_PlayerItem = playerItem;
    XItemHandler_Player* p = g_PlayerHandler;

    const auto playerEntry = CastEntry(0x01000002, 0x0D000001);
    const auto watchBotEntry = CastEntry(0xFFFFFFFFu, 0x0D000002, 1, 0x0100001E);
    KWScriptChannel c, w;
    c.m_Kind = w.m_Kind = 2;
    w.m_Index = 1;
    // Another channel kind and a player without a main animator are not handled.
    c.m_Kind = 0;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), playerEntry.data()), 2);
    c.m_Kind = 2;
    if (!playerItem->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class)) {
        EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), playerEntry.data()), 2);
        EXPECT_EQ(h->m_PlayerTaken, 0);
        playerItem->AddAnimator(static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create()));
    }
    // The channel already holds a plain node placed off the channel's origin: it is
    // kept, and the player stands that far from the cut-scene.
    KWItemAnimator* node = CreatePooledItemAnimator(0xFFFFFFFFu, nullptr);
    ASSERT_NE(node, nullptr);
    node->m_Position = {2.0f, 0.5f, -3.0f, 0.0f};
    c.m_pAnimator = node;
    playerItem->m_WorldValid = 1;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), playerEntry.data()), 0);
    EXPECT_EQ(h->m_PlayerTaken, 1);
    EXPECT_EQ(c.m_Kind, 7);
    ASSERT_EQ(c.m_pAnimator, node);
    EXPECT_FLOAT_EQ(playerItem->m_Position.x, 12.0f);
    EXPECT_FLOAT_EQ(playerItem->m_Position.y, 1.5f);
    EXPECT_FLOAT_EQ(playerItem->m_Position.z, 2.0f);
    EXPECT_EQ(playerItem->m_WorldValid, 0);  // moved: its world matrix is made anew
    EXPECT_EQ(p->m_pControllingChannel, c.m_pAnimator);
    EXPECT_EQ(p->m_pController, h);
    EXPECT_FLOAT_EQ(playerItem->m_Position.x, 10.0f + c.m_pAnimator->m_Position.x);
    EXPECT_FLOAT_EQ(playerItem->m_Position.z, 5.0f + c.m_pAnimator->m_Position.z);
    EXPECT_FLOAT_EQ(playerItem->m_Rotation.y, 0.5f);
    EXPECT_FLOAT_EQ(MainAnimatorSpeed(playerItem), 30.0f / 60.0f);

    // No watch-bot: the player gets its upgrade and one is asked for; its file is not
    // here, so none is made and the cast is refused.
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &w, script->GetScript(), watchBotEntry.data()), 2);
    EXPECT_EQ(p->m_Upgrades.GetCount(0x48000001), 1);
    EXPECT_EQ(p->m_pWatchBotItem, nullptr);
    XItem* botItem = CharacterItem(static_cast<XItemHandler*>(XItemHandler_WatchBot::Create()), true);
    auto* bot = static_cast<XItemHandler_WatchBot*>(botItem->m_pHandler);
    p->m_pWatchBotItem = botItem;
    // Entries that do not name the watch-bot (its file as second word without the flag
    // byte, or the flag byte with another file), and the watch-bot's entry in a cut-scene
    // without the real watch-bot (word 2 bit 0x8), leave it to the script.
    const auto unflagged = CastEntry(0xFFFFFFFFu, 0x0D000002, 0, 0x0100001E);
    const auto otherActor = CastEntry(0xFFFFFFFFu, 0x0D000002, 1, 0x01000050);
    for (const auto* entry : {&unflagged, &otherActor, &watchBotEntry}) {
        const bool withoutBit = entry == &watchBotEntry;
        if (withoutBit) trigger->m_Parameters[2] = H::CAST_REAL_PLAYER;
        KWScriptChannel o;
        o.m_Kind = 2;
        EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &o, script->GetScript(), entry->data()), 2) << withoutBit;
        EXPECT_EQ(h->m_WatchBotTaken, 0) << withoutBit;
        EXPECT_EQ(bot->m_pController, nullptr) << withoutBit;
    }
    trigger->m_Parameters[2] = H::CAST_REAL_PLAYER | H::CAST_REAL_WATCHBOT;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &w, script->GetScript(), watchBotEntry.data()), 0);
    EXPECT_EQ(h->m_WatchBotTaken, 1);
    EXPECT_EQ(bot->m_pControllingChannel, w.m_pAnimator);
    EXPECT_EQ(bot->m_pController, h);

    // The channels end: both actors are given back, the player out of its special move
    // state (an idle fidget returns to standing), standing at its marker 0x10000037 and
    // facing away from its marker 0x10000038 (markers of the player's model, here with
    // the player's item at the origin, unturned).
    playerItem->m_Position = {0, 0, 0, 1};
    playerItem->m_Rotation = {0, 0, 0, 1};
    playerItem->m_WorldValid = 0;
    for (const auto& [hash, x, z] : {std::tuple{0x10000037u, 2.0f, 1.0f}, {0x10000038u, 5.0f, 1.0f}}) {
        TestAnimator* marker = TestAnimator::Make();
        marker->m_LocatorHash = hash;
        marker->m_Locator.m_Position = {x, 0, z, 1};
        playerItem->AddAnimator(marker);
    }
    p->m_MoveState = 3;
    script->StopChannel(&c);
    EXPECT_FLOAT_EQ(playerItem->m_Position.x, 2.0f);
    EXPECT_FLOAT_EQ(playerItem->m_Position.z, 1.0f);
    EXPECT_FLOAT_EQ(playerItem->m_Rotation.y, 1.5707964f + 3.1415927f);
    EXPECT_EQ(playerItem->m_Rotation.x, 0.0f);
    EXPECT_EQ(playerItem->m_Rotation.w, 1.0f);
    EXPECT_EQ(h->m_PlayerTaken, 0);
    EXPECT_EQ(p->m_pControllingChannel, nullptr);
    EXPECT_EQ(p->m_pController, nullptr);
    EXPECT_EQ(p->m_MoveState, XItemHandler_Player::STATE_STAND);
    EXPECT_EQ(h->m_WatchBotTaken, 1);
    bot->m_CurrentAnim = XItemHandler_WatchBot::kRestAnim;
    script->StopChannel(&w);
    EXPECT_EQ(h->m_WatchBotTaken, 0);
    EXPECT_EQ(bot->m_pControllingChannel, nullptr);
    EXPECT_EQ(bot->m_pController, nullptr);
    EXPECT_EQ(bot->m_CurrentAnim, 0u);  // the rest animation ended

    // The ball player's entry: the player is only told its controller; the script makes
    // the channel itself.
    const auto ballEntry = CastEntry(0x01000049, 0x0D000003);
    c.m_Kind = 2;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), ballEntry.data()), 2);
    EXPECT_EQ(h->m_BallPlayerTaken, 1);
    EXPECT_EQ(p->m_pController, h);
    EXPECT_EQ(p->m_pControllingChannel, nullptr);
    // Any other actor is the script's own to make.
    const auto otherEntry = CastEntry(0x01000050, 0x0D000004, 1, 0x01000050);
    KWScriptChannel o;
    o.m_Kind = 2;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &o, script->GetScript(), otherEntry.data()), 2);
    EXPECT_EQ(o.m_pAnimator, nullptr);
    g_GameItemEnv.ClearLevelItems();
    g_PlayerHandler = nullptr;
    registeredPlayer.reset();
}

// Without the real player in the cast, the player's channel gets its own animator with
// the plain substitute prop under it; a prop model missing from the player's file
// leaves the channel standing in without one.
TEST_F(CutsceneHandlerTest, ASubstituteStandsInForThePlayerWithItsProp)
{
    for (const bool withProp : {true, false}) {
        SCOPED_TRACE(withProp);
        GeoFileBuilder playerFile(0x01000002);
        playerFile.AddEntityEntry(0x0D000001, playerFile.AddEntity(0));
        if (withProp) playerFile.AddEntityEntry(0x020000A7, playerFile.AddEntity(0));
        auto registeredPlayer = std::make_unique<RegisteredGeoFile>(playerFile);
        XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
        Play(h);
        KWItemAnimator_Script* script = h->GetScriptAnimator();
        ASSERT_NE(script, nullptr);
        const auto playerEntry = CastEntry(0x01000002, 0x0D000001);
        KWScriptChannel c;
        c.m_Kind = 2;
        EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), playerEntry.data()), 0);
        ASSERT_NE(c.m_pAnimator, nullptr);
        EXPECT_EQ(h->m_PlayerTaken, 0);
        EXPECT_EQ(c.m_pAnimator->GetFirstChild() != nullptr, withProp);
        script->StopChannel(&c);
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
    // Without the player's file there is nothing to stand in: the cast is refused.
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    Play(h);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    const auto playerEntry = CastEntry(0x01000002, 0x0D000001);
    KWScriptChannel c;
    c.m_Kind = 2;
    EXPECT_EQ(h->OnScriptEntryStart(h->GetItem(), &c, script->GetScript(), playerEntry.data()), 2);
    EXPECT_EQ(c.m_pAnimator, nullptr);
    g_GameItemEnv.ClearLevelItems();
}

// Event 0x45 selects the weapon of a0 0-5 and with a0 6 puts the player in its hand pose.
TEST_F(CutsceneHandlerTest, WeaponEventSelectsAWeaponOrSetsTheHandPose)
{
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    MakePlayer();
    // Hanging at a ledge a selection waits: the selected weapon becomes the waiting one.
    player->m_MoveState = 22;
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x16000045, {3}).data()), 0);
    EXPECT_EQ(player->m_WaitingWeaponId, 0x48000005);
    EXPECT_EQ(player->m_MoveFlags & XItemHandler_Player::MOVE_HAND_POSE, 0u);
    player->m_WaitingWeaponId = -1;
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x16000045, {6}).data()), 0);
    EXPECT_EQ(player->m_WaitingWeaponId, -1);
    EXPECT_NE(player->m_MoveFlags & XItemHandler_Player::MOVE_HAND_POSE, 0u);
    player->m_MoveFlags = 0;
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x16000045, {7}).data()), 0);
    EXPECT_EQ(player->m_MoveFlags, 0u);
    EXPECT_EQ(player->m_WaitingWeaponId, -1);
}

// Streamed samples of the script's sound events are listed 30 frames ahead of their use
// (plain samples and music are not); those just before a label are precached for it at
// once, the list is served as the script plays and a skip re-seeks it.
TEST_F(CutsceneHandlerTest, PrecacheListServesStreamedSamplesAhead)
{
    RecordingSoundClient client;
    SetSoundClient(&client);
    SoundBankDataBuilder bank;
    bank.SetEntry(0x10, {0, 0, 0, 0, 1, 0}).SetEntry(0x11, {0, 0, 1, 0, 1, 0}).SetEntry(0x12, {0, 0, 0, 0, 1, 0});
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY, 0, kSoundScript);
    Play(h);
    ASSERT_NE(h->GetScriptAnimator(), nullptr);
    h->Update();
    EXPECT_EQ(h->m_HasMusic, 1);
    EXPECT_EQ(h->m_Precaching, 1);
    // Precaches as {sound, hundredths of a second}.
    auto precached = [&] {
        client.FlushBatch(true);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& b : client.batches)
            for (size_t at = 0; at + 16 <= b.size();) {
                uint32_t id, size, sound, time;
                std::memcpy(&id, &b[at], 4);
                std::memcpy(&size, &b[at + 4], 4);
                std::memcpy(&sound, &b[at + 8], 4);
                std::memcpy(&time, &b[at + 12], 4);
                if (id == CMD_SFX_PRECACHE) out.emplace_back(sound, time);
                if (size < 8) break;
                at += size;
            }
        client.batches.clear();
        return out;
    };
    using Sent = std::vector<std::pair<uint32_t, uint32_t>>;
    // Built at the start: label 10 wants 0x12 (listed at 0) by frame 9, label 40 wants
    // 0x10 (listed at 20) by frame 39; the first update serves the entry at 0 (60 s).
    EXPECT_EQ(precached(), (Sent{{0x12, 30}, {0x10, 130}, {0x12, 6000}}));
    ASSERT_EQ(h->m_Precache.GetCount(), 1);
    EXPECT_EQ(h->m_Precache[0].m_Frame, 20);
    EXPECT_EQ(h->m_Precache[0].m_Sound, 0x1a000010u);
    // Skipping to the last label (40) re-seeks the list to frame 10; it is served at
    // frame 20.
    h->SkipToEnd();
    EXPECT_FLOAT_EQ(h->m_PrecachePosition, 10.0f);
    int updates = 0;
    while (updates < 100 && h->m_Precache.GetCount() > 0) {
        h->Update();
        ++updates;
    }
    EXPECT_EQ(updates, 21);
    EXPECT_EQ(precached(), (Sent{{0x10, 6000}}));
    g_GameItemEnv.ClearLevelItems();
    UnloadAllSoundBankFiles();
    SetSoundClient(nullptr);
}

// A script with a single streamed sample precaches it too: for label 40 at once, then
// again when the script reaches the frame it is listed at.
TEST_F(CutsceneHandlerTest, ASingleStreamedSampleIsPrecached)
{
    RecordingSoundClient client;
    SetSoundClient(&client);
    SoundBankDataBuilder bank;
    bank.SetEntry(0x10, {0, 0, 0, 0, 1, 0}).SetEntry(0x11, {0, 0, 1, 0, 1, 0}).SetEntry(0x12, {0, 0, 1, 0, 1, 0});
    ASSERT_NE(bank.AddLoadedBank(), nullptr);
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY, 0, kSoundScript);
    Play(h);
    ASSERT_NE(h->GetScriptAnimator(), nullptr);
    auto precaches = [&] {
        std::vector<uint32_t> sounds;
        for (const auto& [id, word] : client.Take())
            if (id == CMD_SFX_PRECACHE) sounds.push_back(word);
        return sounds;
    };
    h->Update();
    EXPECT_EQ(h->m_Precaching, 1);
    EXPECT_EQ(precaches(), std::vector<uint32_t>{0x10});
    for (int updates = 0; updates < 100 && h->m_Precache.GetCount() > 0; ++updates) h->Update();
    EXPECT_EQ(h->m_Precache.GetCount(), 0);
    EXPECT_EQ(precaches(), std::vector<uint32_t>{0x10});
    g_GameItemEnv.ClearLevelItems();
    UnloadAllSoundBankFiles();
    SetSoundClient(nullptr);
}

// Word 2 bit 0x400 lights the animated channels, each from its own block; without a
// floor a dark block becomes grey; other channels and a cut-scene without the bit keep
// their own light sets.
TEST_F(CutsceneHandlerTest, ActorLightingLightsTheAnimatedChannels)
{
    for (uint32_t cast : {0u, uint32_t(XItemHandler_Cutscene::CAST_LIGHT_ACTORS)}) {
        XItemHandler_Cutscene* h = Make(0, cast, XTrigger_Cutscene::LINK_ENTRY);
        Play(h);
        KWItemAnimator_Script* script = h->GetScriptAnimator();
        ASSERT_NE(script, nullptr);
        ASSERT_EQ(script->m_ChannelCount, 3);
        KWItemAnimator* actors[3] = {static_cast<KWItemAnimator*>(KWItemAnimator::Create()),
                                     static_cast<KWItemAnimator*>(KWItemAnimator_Anim::Create()),
                                     static_cast<KWItemAnimator*>(KWItemAnimator_Anim::Create())};
        for (int i = 0; i < 3; ++i) script->Channel(i)->m_pAnimator = actors[i];
        h->m_ActorLighting[1].m_TargetAmbient = {0.2f, 0.1f, 0.0f, 1.0f};
        h->PostUpdate();
        const bool lit = cast != 0;
        EXPECT_FALSE(actors[0]->m_RenderState.flags & XItemHandler::RENDER_LIGHT_SET);
        for (int i = 1; i < 3; ++i) {
            EXPECT_EQ((actors[i]->m_RenderState.flags & XItemHandler::RENDER_LIGHT_SET) != 0, lit) << i;
            if (lit) {
                EXPECT_EQ(actors[i]->m_RenderState.texture, Platform::ToAddr32(&h->m_ActorLighting[i - 1].m_LightSet));
            }
        }
        if (lit) {
            EXPECT_FLOAT_EQ(h->m_ActorLighting[0].m_TargetAmbient.x, 0.75f);
            EXPECT_FLOAT_EQ(h->m_ActorLighting[1].m_TargetAmbient.x, 0.2f);  // not dark: kept
        }
        for (int i = 0; i < 3; ++i) {
            script->Channel(i)->m_pAnimator = nullptr;
            delete actors[i];
        }
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
    }
}

// 0x1600002B places the player at the cut-scene's locator with its physics; 0x1600003D
// passes its value and flag to the linked character.
struct CommandedCharacter : XItemHandler_Character {
    void OnScriptCharacterCommand(int32_t value, bool flag) override { commands.push_back({value, flag}); }
    std::vector<std::pair<int32_t, bool>> commands;
};

TEST_F(CutsceneHandlerTest, CharacterCommandGoesToTheLinkedCharacter)
{
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    auto* target = static_cast<KWTrigger*>(KWTrigger::Create());
    auto* character = new CommandedCharacter;
    XItem* item = CharacterItem(character, false);
    target->m_pItem = item;
    trigger->SetLink(2, target);
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600003D, {2, 7, 1}).data()), 0);
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600003D, {2, 0xFFFFFFFFu, 1}).data()), 0);  // a1 -1: nothing
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600003D, {3, 5, 0}).data()), 0);            // no link 3
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600003D, {2, 4, 2}).data()), 0);
    EXPECT_EQ(character->commands, (std::vector<std::pair<int32_t, bool>>{{7, true}, {4, false}}));
    trigger->SetLink(2, nullptr);
    target->m_pItem = nullptr;
    delete target;
    g_GameItemEnv.ClearLevelItems();
}

// 0x16000037: a0 = 0 shows the cut-scene's own item when a1 = 0 and hides it otherwise;
// a mask a0 hides the items of those links when a1 = 0 and shows them otherwise; -1
// changes nothing.
TEST_F(CutsceneHandlerTest, VisibilityEventShowsAndHidesItsItems)
{
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    XItem* own = h->GetItem();
    auto* target = static_cast<KWTrigger*>(KWTrigger::Create());
    XItem* linked = CharacterItem(new XItemHandler_Character, false);
    target->m_pItem = linked;
    trigger->SetLink(1, target);
    const auto shown = [](const XItem* item) { return (item->m_Flags & KWPlacementItem::FLAG_VISIBLE) != 0; };
    struct Case {
        uint32_t a0, a1;
        bool ownShown, linkedShown;
    } cases[] = {{0, 1, false, true}, {0, 0, true, true},           {0x2, 0, true, false}, {0x2, 3, true, true},
                 {0x1, 0, true, true}, {0xFFFFFFFFu, 1, true, true}, {0, 7, false, true}};
    own->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    linked->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    for (const Case& c : cases) {
        h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x16000037, {c.a0, c.a1}).data()), 0);
        EXPECT_EQ(shown(own), c.ownShown) << c.a0 << " " << c.a1;
        EXPECT_EQ(shown(linked), c.linkedShown) << c.a0 << " " << c.a1;
    }
    trigger->SetLink(1, nullptr);
    target->m_pItem = nullptr;
    delete target;
    g_GameItemEnv.ClearLevelItems();
}

TEST_F(CutsceneHandlerTest, PlaceActorPutsThePlayerAtTheLocator)
{
    constexpr HashCode kSpot = 0x10000099;
    XItemHandler_Cutscene* h = Make(0, 0, XTrigger_Cutscene::LINK_ENTRY);
    TestAnimator* locator = TestAnimator::Make();
    locator->m_LocatorHash = kSpot;
    locator->m_Locator.m_Position = {4, 0, -3, 1};
    locator->m_Locator.m_Rotation = {0, 0.6f, 0, 0.8f};
    h->GetItem()->AddAnimator(locator);
    MakePlayer();
    XItem* playerItem = CharacterItem(player, false);
    player = nullptr;  // the item owns it now
    g_PlayerItem = playerItem;
    auto* physics = static_cast<XItemPhysics*>(XItemPhysics_Character::Create());
    playerItem->SetPhysics(physics);
    playerItem->m_Position = {1, 1, 1, 1};
    // a1 -1, another actor and a missing locator leave the player where it is.
    for (const auto& args : std::vector<std::vector<uint32_t>>{{0, 0xFFFFFFFFu}, {1, kSpot}, {0, 0x10000098}}) {
        h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600002B, args).data()), 0);
        EXPECT_EQ(playerItem->m_Position.x, 1.0f);
    }
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600002B, {0, kSpot}).data()), 0);
    EXPECT_FLOAT_EQ(playerItem->m_Position.x, 4.0f);
    EXPECT_FLOAT_EQ(playerItem->m_Position.z, -3.0f);
    EXPECT_FLOAT_EQ(playerItem->m_Rotation.y, 0.6f);
    EXPECT_FLOAT_EQ(playerItem->m_Rotation.w, 0.8f);
    EXPECT_FLOAT_EQ(physics->m_PreviousPosition.x, 4.0f);
    // A physics of another kind is left where it was.
    auto* plain = static_cast<XItemPhysics*>(XItemPhysics::s_Class.Create());
    plain->m_PreviousPosition = {9, 9, 9, 1};
    playerItem->SetPhysics(plain);
    playerItem->m_Position = {1, 1, 1, 1};
    h->PostEvent(reinterpret_cast<uintptr_t>(Record(0x1600002B, {0, kSpot}).data()), 0);
    EXPECT_FLOAT_EQ(playerItem->m_Position.x, 4.0f);
    EXPECT_EQ(plain->m_PreviousPosition.x, 9.0f);
    playerItem->SetPhysics(physics);
    delete plain;
    g_GameItemEnv.ClearLevelItems();
    g_PlayerHandler = nullptr;
}

}  // namespace
