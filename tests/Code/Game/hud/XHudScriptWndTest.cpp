// HUD script elements and their views over scripts built with the geometry-file
// builder: loading and the element tree, the channel pass over object bindings (range
// edges, shown state, alpha, model changes), the closing protocol, deletion from
// either side, and the script and item views.
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/hud/XHudItemView.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/world/KWItem.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/HudFontFile.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kFile = 0x01000077;
// A plain script of three keys (frames 10, 20, 30; end 40).
constexpr uint32_t kPlain = 0x04000001;
// A script with an object binding of id kObject over frames 10 to 19 (channel 0, a
// nested script) and keys at frames 5 and 15.
constexpr uint32_t kBound = 0x04000002;
constexpr uint32_t kNestedA = 0x04000003, kNestedB = 0x04000004;
constexpr int32_t kObject = 0x15000001;
// A script with keys at frames 5 and 15, a plain text kText over frames 10 to 19 and a
// text event kEventText over frames 12 to 15 (end 40); the malformed and repeated text
// records beside them make no channel.
constexpr uint32_t kTexts = 0x04000005;
constexpr int32_t kText = 0x45000010, kEventText = 0x45000011;
// A script whose object binding kObject names the nested script A on channel 0 over
// frames 10 to 19 and B on channel 1 over frames 20 to 29 (keys at 5 and 25, end 40).
constexpr uint32_t kTwoSubItems = 0x04000006;
// A script with a model binding kModel (nested script A on channel 0) over frames 10 to
// 19 and keys at frames 5 and 15 (end 40).
constexpr uint32_t kModels = 0x04000007;
constexpr int32_t kModel = 0x15000002;
// A script with the object binding of kBound and a text event kAnchoredText over frames
// 10 to 19 whose position follows the binding (refreshed whenever the frame is set).
constexpr uint32_t kAnchored = 0x04000008;
constexpr int32_t kAnchoredText = 0x45000013;
// A script with object bindings kObject and kOther over the same frames 10 to 19, and
// kObject's record once more (keys at 5 and 15, end 40).
constexpr uint32_t kTwoIds = 0x04000009;
constexpr int32_t kOther = 0x15000003;
// A script whose key 0 spans frames 10 to 30 (end 40).
constexpr uint32_t kRangeKey = 0x0400000a;
// A script with a model binding kModel over frames 10 to 19 that names the model
// kElsewhere of the file kOtherFile (which kFile does not have).
constexpr uint32_t kModelsElsewhere = 0x0400000b;
constexpr HashCode kOtherFile = 0x0100007a;
constexpr uint32_t kElsewhere = 0x04000021;
// The nested script A spans x -2..2 and y -1..1 and has a key at frame 2.
constexpr float kNestedBounds[8] = {-2, -1, 0, 0, 2, 1, 0, 0};

class App : public apptest::AppTestPlatform, public XTovrelApp {
public:
    App() { Attach(*this); }
};

std::unique_ptr<RegisteredGeoFile> MakeFile()
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    GameDataSet::AddHudScripts(b, {{kPlain, 3}});
    ScriptSpec bound;
    bound.channelStates = {0};
    bound.curves = {{0, {}}};
    bound.events = {ScriptSpec::HudKey(5), ScriptSpec::HudBinding(4, 10, 10, 0, uint32_t(kObject), -1, kNestedA),
                    ScriptSpec::HudKey(15), ScriptSpec::Short(18, 40)};
    b.AddScript(kBound, bound);
    ScriptSpec texts;
    ScriptSpec::HudTextSettings event;
    event.textId = kEventText;
    std::vector<uint8_t> shortEvent = ScriptSpec::HudTextEvent(20, 4, event);
    shortEvent.resize(72);
    std::vector<uint8_t> shortEntry = ScriptSpec::HudText(20, 4, 0x45000012);
    shortEntry.resize(12);
    texts.events = {ScriptSpec::HudKey(5),           ScriptSpec::HudText(10, 10, uint32_t(kText)),
                    ScriptSpec::HudText(10, 10, uint32_t(kText)), ScriptSpec::HudTextEvent(12, 4, event),
                    shortEvent,                      shortEntry,
                    ScriptSpec::HudKey(15),          ScriptSpec::Short(18, 40)};
    b.AddScript(kTexts, texts);
    for (uint32_t nested : {kNestedA, kNestedB}) {
        ScriptSpec s;
        s.events = {ScriptSpec::Short(18, nested == kNestedA ? 30 : 50)};
        if (nested == kNestedA) s.events.insert(s.events.begin(), ScriptSpec::HudKey(2));
        if (nested == kNestedA) std::copy(kNestedBounds, kNestedBounds + 8, s.bounds);
        b.AddScript(nested, s);
    }
    ScriptSpec two;
    two.channelStates = {0, 0};
    two.curves = {{0, {}}, {0, {}}};
    two.events = {ScriptSpec::HudKey(5), ScriptSpec::HudBinding(4, 10, 10, 0, uint32_t(kObject), -1, kNestedA),
                  ScriptSpec::HudBinding(4, 20, 10, 1, uint32_t(kObject), -1, kNestedB), ScriptSpec::HudKey(25),
                  ScriptSpec::Short(18, 40)};
    b.AddScript(kTwoSubItems, two);
    ScriptSpec models;
    models.channelStates = {0};
    models.curves = {{0, {}}};
    models.events = {ScriptSpec::HudKey(5), ScriptSpec::HudBinding(3, 10, 10, 0, uint32_t(kModel), -1, kNestedA),
                     ScriptSpec::HudKey(15), ScriptSpec::Short(18, 40)};
    b.AddScript(kModels, models);
    ScriptSpec anchored = bound;
    ScriptSpec::HudTextSettings follow;
    follow.textId = kAnchoredText;
    follow.posAnchor = kObject;
    follow.flags = XHudTextChannel::kPosRefreshOnFrame;
    anchored.events.insert(anchored.events.begin() + 2, ScriptSpec::HudTextEvent(10, 10, follow));
    b.AddScript(kAnchored, anchored);
    ScriptSpec twoIds;
    twoIds.channelStates = {0, 0};
    twoIds.curves = {{0, {}}, {0, {}}};
    twoIds.events = {ScriptSpec::HudKey(5), ScriptSpec::HudBinding(4, 10, 10, 0, uint32_t(kObject), -1, kNestedA),
                     ScriptSpec::HudBinding(4, 10, 10, 1, uint32_t(kOther), -1, kNestedB),
                     ScriptSpec::HudBinding(4, 10, 10, 0, uint32_t(kObject), -1, kNestedA), ScriptSpec::HudKey(15),
                     ScriptSpec::Short(18, 40)};
    b.AddScript(kTwoIds, twoIds);
    ScriptSpec range;
    range.events = {ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(30), ScriptSpec::Short(18, 40)};
    b.AddScript(kRangeKey, range);
    ScriptSpec elsewhere;
    elsewhere.channelStates = {0};
    elsewhere.curves = {{0, {}}};
    elsewhere.events = {ScriptSpec::HudBinding(3, 10, 10, 0, uint32_t(kModel), int32_t(kOtherFile), kElsewhere),
                        ScriptSpec::Short(18, 40)};
    b.AddScript(kModelsElsewhere, elsewhere);
    return std::make_unique<RegisteredGeoFile>(b);
}

// An element that records its hooks and can refuse to close.
class Recorder : public XHudScriptWnd {
public:
    using XHudScriptWnd::XHudScriptWnd;
    bool CanClose() override { return closable; }
    bool OnObjectEnter(XHudObjectBinding& b) override
    {
        Note("enter", b.id);
        return show;
    }
    void OnObjectLeave(XHudObjectBinding& b) override { Note("leave", b.id); }
    void OnKeyReached(int32_t key) override { log << " R" << key; }
    void OnKeyPassed(int32_t key) override { log << " P" << key; }
    bool OnTextEnter(XHudTextChannel& t) override
    {
        Note("tenter", t.m_Id);
        return show;
    }
    void OnTextLeave(XHudTextChannel& t) override { Note("tleave", t.m_Id); }
    bool OnModelEnter(XHudModelBinding& b) override
    {
        Note("menter", b.id);
        return show;
    }
    void OnModelLeave(XHudModelBinding& b) override { Note("mleave", b.id); }
    void OnChildAttached(XHudChildLink& l) override { Note("attached", l.id); }
    // " <what><id in hex>@<time>"
    void Note(const char* what, int32_t id) { log << " " << what << std::hex << id << std::dec << "@" << GetTime(); }
    std::ostringstream log;
    bool closable = true;
    bool show = true;
};

class HudScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        app = std::make_unique<App>();
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        file = MakeFile();
        ASSERT_TRUE(file->linked);
    }
    void TearDown() override
    {
        KWDisplay::DeleteInstance();  // deletes the views, and the elements with them
        file.reset();
        app.reset();
    }
    // Ticks the element n times as its view does.
    static void Tick(XHudScriptWnd* e, int n = 1)
    {
        for (int i = 0; i < n; ++i) e->Tick(false);
    }
    // A recording element with the script loaded at its default start, playing a frame
    // a tick.
    static Recorder* LoadRecorder(uint32_t script)
    {
        auto* e = new Recorder();
        EXPECT_TRUE(e->LoadScript(script, kFile, -1, XHudScriptWnd::kDefaultStart));
        e->m_Timeline.m_Speed = 1.0f;
        return e;
    }
    // From key 1 (frame 15) back to key 0: the binding leaves at frame 9 (`leave` is the
    // hook's log line), and out of range its alpha waits.
    static void LeaveBackwardsAndHoldAlpha(Recorder* e, XHudBinding& b, const char* leave)
    {
        EXPECT_EQ(e->GetCurrentKey(), 1);
        e->log.str("");
        e->GoToKey(0.0f, false);
        Tick(e, 10);
        EXPECT_EQ(e->log.str(), std::string(leave) + " R0");
        EXPECT_EQ(b.item, nullptr);  // out of range it holds no sub-item: its channel may free it
        b.alpha = 0.5f;
        b.flags |= XHudBinding::kAlphaPending;
        Tick(e);
        EXPECT_NE(b.flags & XHudBinding::kAlphaPending, 0u);
    }

    std::unique_ptr<App> app;
    std::unique_ptr<RegisteredGeoFile> file;
};

}  // namespace

TEST_F(HudScript, LoadingAndTree)
{
    // The default start rests before the first key, at time 0, jumped.
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(e->GetCurrentKey(), -999);
    EXPECT_EQ(e->GetTime(), 0.0f);
    EXPECT_EQ(e->GetLoadState(), XHudScriptTimeline::kResting);
    EXPECT_NE(e->m_Flags & XHudScriptWnd::kJumped, 0u);
    EXPECT_NE(e->m_Flags & XHudScriptWnd::kFreshlyLoaded, 0u);
    EXPECT_EQ(e->m_Timeline.m_Keys.GetCount(), 3);
    EXPECT_EQ(e->m_Timeline.m_EndTime, 39.0f);
    EXPECT_EQ(e->m_Timeline.m_Speed, 0.5f);
    ASSERT_NE(e->GetWindow(), nullptr);
    EXPECT_TRUE(g_Display->IsWindowOpen(e->GetWindow()));
    // A load that fails leaves none of the previous script's keys behind.
    EXPECT_FALSE(e->LoadScript(0x04000099, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(e->m_Timeline.m_Keys.GetCount(), 0);
    EXPECT_EQ(e->GetLoadState(), XHudScriptTimeline::kNoScript);
    delete e;

    // Failed loads: no script, state 0, and the view exists.
    struct Case {
        uint32_t entity, file;
    } cases[] = {{0, kFile}, {0xFFFFFFFFu, kFile}, {kPlain, 0x01000099}, {0x04000099, kFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity);
        XHudScriptWnd* owner = new XHudScriptWnd(&owner);
        EXPECT_FALSE(owner->LoadScript(c.entity, c.file, -1, XHudScriptWnd::kDefaultStart));
        EXPECT_EQ(owner->GetLoadState(), XHudScriptTimeline::kNoScript);
        EXPECT_NE(owner->m_pView, nullptr);
        // A closing element in state 0 goes at its next tick and nulls its owner.
        owner->StartClose();
        Tick(owner);
        EXPECT_EQ(owner, nullptr);
    }

    // A loaded element closes only once CanClose lets it.
    XHudScriptWnd* handle = nullptr;
    auto* r = new Recorder(&handle);
    handle = r;
    ASSERT_TRUE(r->LoadScript(kPlain, kFile, -1, 1.0f));
    EXPECT_EQ(r->GetCurrentKey(), 1);
    r->closable = false;
    r->StartClose();
    Tick(r, 3);
    ASSERT_NE(handle, nullptr);
    r->closable = true;
    Tick(r);
    EXPECT_EQ(handle, nullptr);
}

// The root item stays where it is unless a position override is asked for (flags 0x1 and
// 0x10): then its translation becomes the element's position, or a pixel position (flag
// 0x2) mapped from the owning window's size.
TEST_F(HudScript, RootItemMovesOnlyWithThePositionOverride)
{
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
    KWItem* root = e->GetRootItem();
    ASSERT_NE(root, nullptr);
    XHudScriptView* window = e->GetOwningWindow();
    ASSERT_NE(window, nullptr);
    const auto at = [&] { return std::vector<float>{root->m_Position.x, root->m_Position.y, root->m_Position.z}; };
    root->SetPosition({5.0f, 6.0f, 7.0f, 1.0f});
    e->m_Position = {1.0f, 2.0f, 3.0f, 1.0f};
    Tick(e);
    EXPECT_EQ(at(), (std::vector<float>{5.0f, 6.0f, 7.0f}));
    const uint32_t override = XHudScriptWnd::kPositionOverride | XHudScriptWnd::kPositionChanged;
    e->m_Flags |= override;
    Tick(e);
    EXPECT_EQ(at(), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    // Pixel (480, 120) of a 640 x 480 window: x' = (480/320 - 1) x 32.5, y' = 0.75 x (120/240 - 1) x -32.5.
    e->m_Flags |= override | XHudScriptWnd::kPixelPosition;
    e->m_Position = {480.0f, 120.0f, 9.0f, 1.0f};
    window->m_Rect[2] = 640;
    window->m_Rect[3] = 480;
    Tick(e);
    EXPECT_FLOAT_EQ(root->m_Position.x, 16.25f);
    EXPECT_FLOAT_EQ(root->m_Position.y, 12.1875f);
    EXPECT_EQ(root->m_Position.z, 0.0f);
    delete e;
}

TEST_F(HudScript, ChildrenAndBindings)
{
    auto* e = new Recorder();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_EQ(e->m_ObjectBindings.GetCount(), 1);
    EXPECT_EQ(e->m_Timeline.m_Keys.GetCount(), 2);
    const XHudObjectBinding* b = e->FindObjectBinding(kObject);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->start, 10);
    EXPECT_EQ(b->end, 19);
    EXPECT_EQ(b->flags, XHudBinding::kShown | XHudBinding::kDirty);
    EXPECT_EQ(e->AttachChild(0x15000099), nullptr);  // no such binding

    // The child takes the binding's place and inherits the file id.
    XHudChildLink* link = e->AttachChild(kObject);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(e->FindObjectBinding(kObject), nullptr);
    EXPECT_EQ(link->start, 10);
    EXPECT_EQ(link->end, 19);
    XHudScriptWnd* child = e->FindChild(kObject);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_pParent, e);
    EXPECT_EQ(child->GetInheritedFileId(), int32_t(kFile));
    EXPECT_EQ(child->GetOwningWindow(), e->GetWindow());
    EXPECT_EQ(e->AttachChild(kObject), nullptr);  // no binding left for the id
    // Deleting the child takes its link, and only its link, out of the parent.
    XHudChildLink other;
    other.id = 0x15000099;
    ASSERT_EQ(e->m_Children.GetCount(), 1);
    e->m_Children.Add(&other);
    delete child;
    EXPECT_EQ(e->FindChildLink(kObject), nullptr);
    ASSERT_EQ(e->m_Children.GetCount(), 1);
    EXPECT_EQ(e->m_Children[0], &other);
    e->m_Children.SetCount(0);
    delete e;

    // Attached where its sub-item is, the child binds it at once and rests at its default
    // start, before its first key, by a jump.
    e = new Recorder();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));  // frame 15
    Tick(e);
    link = e->AttachChild(kObject);
    ASSERT_NE(link, nullptr);
    child = link->element;
    EXPECT_NE(child->GetScriptItem(false), nullptr);
    EXPECT_EQ(child->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(child->GetLoadState(), XHudScriptTimeline::kResting);
    EXPECT_NE(child->m_Flags & XHudScriptWnd::kJumped, 0u);
    delete e;
}

// A binding record repeating another's id and frames makes no second binding; another
// id over the same frames does.
TEST_F(HudScript, RepeatedBindingRecordsMakeOneBinding)
{
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kTwoIds, kFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_EQ(e->m_ObjectBindings.GetCount(), 2);
    EXPECT_EQ(e->m_ObjectBindings[0].id, kObject);
    EXPECT_EQ(e->m_ObjectBindings[1].id, kOther);
    delete e;
}

// A load without a start plays to the first key's start, whatever point inside a key
// the element was heading for before.
TEST_F(HudScript, LoadWithoutAStartPlaysToTheFirstKeysStart)
{
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kRangeKey, kFile, -1, 0.5f));  // the middle of key 0: frame 20
    EXPECT_FLOAT_EQ(e->GetTime(), 20.0f);
    ASSERT_TRUE(e->LoadScript(kRangeKey, kFile, -1, -1.0f));
    e->m_Timeline.m_Speed = 1.0f;
    for (int i = 0; i < 60 && e->GetLoadState() != XHudScriptWnd::Timeline::kResting; ++i) Tick(e);
    EXPECT_EQ(e->GetCurrentKey(), 0);
    EXPECT_FLOAT_EQ(e->GetTime(), 10.0f);
    delete e;

    // Still a jump: the first tick puts the script item exactly on the timeline's frame.
    e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kRangeKey, kFile, -1, -1.0f));
    EXPECT_NE(e->m_Flags & XHudScriptWnd::kJumped, 0u);
    e->m_Timeline.m_Speed = 1.0f;
    Tick(e);
    ASSERT_NE(e->GetScriptItem(false), nullptr);
    EXPECT_EQ(e->GetScriptItem(false)->GetFrame(), e->GetTime());
    delete e;
}

TEST_F(HudScript, ChannelPassAtRangeEdges)
{
    Recorder* e = LoadRecorder(kBound);
    XHudObjectBinding* b = e->FindObjectBinding(kObject);
    ASSERT_NE(b, nullptr);
    e->GoToKey(1.0f, false);  // plays forward to frame 15
    Tick(e, 9);
    EXPECT_EQ(e->GetTime(), 9.0f);
    EXPECT_EQ(e->log.str(), " P0");
    EXPECT_EQ(b->item, nullptr);
    Tick(e);  // frame 10: the binding enters
    EXPECT_EQ(e->log.str(), " P0 enter15000001@10");
    ASSERT_NE(b->item, nullptr);
    EXPECT_EQ(b->boundModel, int32_t(b->item->m_GeoRef.m_Code));
    EXPECT_NE(b->item->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    EXPECT_EQ(b->flags & XHudBinding::kDirty, 0u);

    // Alpha is applied to the sub-item only in range, through its render state.
    b->alpha = 0.25f;
    b->flags |= XHudBinding::kAlphaPending;
    Tick(e);
    EXPECT_EQ(b->item->m_RenderState.colour[3], 0.25f);
    EXPECT_NE(b->item->m_RenderState.flags & kElementFaded, 0);
    EXPECT_EQ(b->flags & XHudBinding::kAlphaPending, 0u);

    // A rebinding keeps the sub-item's script frame.
    auto* sub = static_cast<KWItemAnimator_Script*>(b->item);
    const float frame = sub->GetFrame();
    EXPECT_TRUE(e->SetObjectModel(kObject, int32_t(kNestedB), -1));
    EXPECT_EQ(b->boundModel, int32_t(kNestedB));
    EXPECT_EQ(sub->GetFrame(), frame);
    EXPECT_EQ(sub->GetScript()->EndFrame(), 50);
    // A request equal to the bound model changes nothing.
    EXPECT_FALSE(e->SetObjectModel(kObject, int32_t(kNestedB), -1));
    // A model of a file that is not loaded waits: the sub-item keeps its model.
    e->SetObjectModel(kObject, int32_t(kNestedA), 0x01000099);
    EXPECT_EQ(b->boundModel, int32_t(kNestedB));
    EXPECT_EQ(sub->GetScript()->EndFrame(), 50);
    EXPECT_NE(b->flags & XHudBinding::kModelPending, 0u);

    // Arrival at key 1 (frame 15), then back before the range.
    Tick(e, 4);
    LeaveBackwardsAndHoldAlpha(e, *b, " leave15000001@9");
    delete e;
}

// The pass runs only when floor(time + 0.01) changes: at a step of about half a frame
// the time 19.985 still counts as frame 19, so the binding (frames 10 to 19) leaves only
// at the next step, once, though the time is already past its range.
TEST_F(HudScript, ChannelPassWaitsForTheIntegerFrame)
{
    Recorder* e = LoadRecorder(kBound);
    e->GoToKey(1.0f, true);  // rests at frame 15, in range
    Tick(e);
    e->GoToKey(2.0f, false);  // plays on toward the end
    g_FrameRate.frameFactor = 0.4985f;
    Tick(e, 9);
    EXPECT_NEAR(e->GetTime(), 19.4865f, 1e-3f);
    e->log.str("");
    Tick(e);
    EXPECT_NEAR(e->GetTime(), 19.985f, 1e-3f);
    EXPECT_EQ(e->log.str(), "");
    Tick(e);
    EXPECT_NEAR(e->GetTime(), 20.4835f, 1e-3f);
    EXPECT_EQ(e->log.str().substr(0, 15), " leave15000001@");
    EXPECT_EQ(e->log.str().find("leave", 2), std::string::npos);
    g_FrameRate.frameFactor = 1.0f;
    delete e;
}

TEST_F(HudScript, ShownStateFromTheEnterHook)
{
    auto* e = new Recorder();
    e->show = false;
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));  // jumps into the range at frame 15
    Tick(e);
    XHudObjectBinding* b = e->FindObjectBinding(kObject);
    ASSERT_NE(b->item, nullptr);
    EXPECT_EQ(b->flags & XHudBinding::kShown, 0u);
    EXPECT_EQ(b->item->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    delete e;
}

TEST_F(HudScript, DeletionFromEitherSide)
{
    // The element goes first: its view is closed and forgets it.
    XHudScriptWnd* owner = new XHudScriptWnd(&owner);
    ASSERT_TRUE(owner->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
    XHudScriptView* view = owner->GetWindow();
    delete owner;
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(view->m_pElement, nullptr);
    EXPECT_NE(view->m_Flags & KWWnd::kDeletePending, 0u);
    g_Display->DeletePendingWindows();
    EXPECT_EQ(app->m_ExtraWindows.GetCount(), 0);

    // The display deletes the view first: the element goes with it and nulls its owner.
    owner = new XHudScriptWnd(&owner);
    ASSERT_TRUE(owner->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
    g_Display->CloseWindow(owner->GetWindow());
    g_Display->DeletePendingWindows();
    EXPECT_EQ(owner, nullptr);

    // Closing through the display's update: the view ticks the element, which goes,
    // and the view is deleted after the walk.
    owner = new XHudScriptWnd(&owner);
    ASSERT_TRUE(owner->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
    owner->StartClose();
    g_Display->UpdateWindows();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(app->m_ExtraWindows.GetCount(), 0);

    // Without a display the element deletes its view itself.
    KWDisplay::DeleteInstance();
    auto* lone = new XHudScriptWnd();
    ASSERT_NE(lone->GetWindow(), nullptr);
    delete lone;
}

TEST_F(HudScript, Views)
{
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, XHudScriptWnd::kDefaultStart));
    XHudScriptView* view = e->GetWindow();
    EXPECT_EQ(view->m_Rect[2], 640);
    EXPECT_EQ(view->m_Rect[3], 480);
    EXPECT_EQ(view->m_ClearColour, 0x8080u);
    // A fresh element is invisible for exactly one render.
    view->OnDraw();
    EXPECT_EQ(view->m_Drawn, 0);
    view->Update();  // ticks: the first timeline step
    view->OnDraw();
    EXPECT_EQ(view->m_Drawn, 1);
    // Under a movie nothing is drawn and the drawn state stays.
    view->m_Drawn = 0;
    app->PushMode(XGameApp::kModeMovie);
    view->OnDraw();
    EXPECT_EQ(view->m_Drawn, 0);
    app->PopMode(XGameApp::kModeMovie, true);
    view->OnDraw();
    EXPECT_EQ(view->m_Drawn, 1);

    // Item view A exists while its list holds an id.
    XHudItemView* a = e->ShowInViewA(kObject, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(view->m_pItemViewA, a);
    EXPECT_EQ(e->ShowInViewA(kObject, true), a);  // no duplicate
    EXPECT_EQ(e->m_ViewAObjects.GetCount(), 1);
    EXPECT_EQ(e->GetFirstItemView(), a);
    // A 200-wide script view makes a 200 x 200 item view.
    view->SetRectValues(0, 0, 200, 480);
    a->Update();
    EXPECT_EQ(a->m_Rect[2], 200);
    EXPECT_EQ(a->m_Rect[3], 200);
    EXPECT_EQ(e->ShowInViewA(kObject, false), nullptr);
    EXPECT_EQ(view->m_pItemViewA, nullptr);
    EXPECT_EQ(e->GetFirstItemView(), view);

    // A set-up deletes the view's particle systems.
    KWParticleSysManager* particles = view->GetParticleSysManager();
    ASSERT_NE(particles->Create(0x17000099, nullptr, nullptr), nullptr);
    view->Setup();
    EXPECT_EQ(particles->GetCount(), 0);

    // The pixel position override maps the window's pixels round its centre; a window
    // without size gives the origin.
    view->SetRectValues(0, 0, 640, 480);
    e->m_Position = {640, 0, 5, 5};
    e->m_Flags |= XHudScriptWnd::kPositionOverride | XHudScriptWnd::kPixelPosition | XHudScriptWnd::kPositionChanged;
    e->GoToKey(0.0f, false);
    Tick(e);
    EXPECT_FLOAT_EQ(e->GetRootItem()->m_Position.x, 32.5f);
    EXPECT_FLOAT_EQ(e->GetRootItem()->m_Position.y, 24.375f);
    EXPECT_EQ(e->GetRootItem()->m_Position.z, 0.0f);
    struct Size {
        int32_t w, h;
    };
    for (const Size size : {Size{0, 0}, Size{640, 0}, Size{0, 480}}) {
        SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
        view->SetRectValues(0, 0, size.w, size.h);
        e->GetRootItem()->SetPosition({7.0f, 7.0f, 7.0f, 0.0f});
        Tick(e);
        EXPECT_EQ(e->GetRootItem()->m_Position.x, 0.0f);
        EXPECT_EQ(e->GetRootItem()->m_Position.y, 0.0f);
    }
    view->SetRectValues(0, 0, 640, 480);

    // The camera log lines of a reset.
    view->m_Camera.m_TraceFlags = XHudScriptView::kCameraLogBit;
    view->ResetCamera();
    ASSERT_NE(view->m_Camera.m_pTrace, nullptr);
    EXPECT_STREQ(view->m_Camera.m_pTrace->Text(),
                 "SetClipSize(1024,1024)SetTarget(0.000000,0.000000,0.000000,0.000000)"
                 "SetPosition(0.000000,0.000000,-750.000000,0.000000)");
}

TEST_F(HudScript, FrozenElementsTickAndDrawByTheFlags)
{
    struct Case {
        uint8_t loading, during1, during2;
        bool fresh, asks, runs;
    } cases[] = {
        {0, 0, 0, false, false, true}, {1, 0, 0, false, false, false}, {1, 0, 0, false, true, true},
        {1, 0, 1, false, false, true}, {1, 1, 0, true, false, true},   {1, 1, 0, false, false, false},
        {1, 0, 0, true, false, false},
    };
    struct Asking : XHudScriptWnd {
        bool asks = false;
        bool UpdatesWhileFrozen() override { return asks; }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.loading) << int(c.during1) << int(c.during2) << c.fresh << c.asks);
        auto* e = new Asking();
        e->asks = c.asks;
        ASSERT_TRUE(e->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
        if (!c.fresh) Tick(e);
        e->GoToKey(0.0f, false);
        app->m_Loading = c.loading;
        app->m_HudDuringLoad1 = c.during1;
        app->m_HudDuringLoad2 = c.during2;
        const float before = e->GetTime();
        Tick(e);
        EXPECT_EQ(e->GetTime() != before, c.runs);
        app->m_Loading = app->m_HudDuringLoad1 = app->m_HudDuringLoad2 = 0;
        delete e;
    }

    // The draw side: while frozen, a view draws its element only when the element asks
    // or the framework's draw-while-frozen flag is set; otherwise it keeps its drawn state.
    struct DrawCase {
        uint8_t loading, during1, during2;
        bool asks, draws;
    } draws[] = {
        {0, 0, 0, false, true}, {1, 0, 0, false, false}, {1, 0, 0, true, true},
        {1, 0, 1, false, true}, {1, 1, 0, false, false},
    };
    for (const DrawCase& c : draws) {
        SCOPED_TRACE(testing::Message() << "draw " << int(c.loading) << int(c.during1) << int(c.during2) << c.asks);
        auto* e = new Asking();
        e->asks = c.asks;
        ASSERT_TRUE(e->LoadScript(kPlain, kFile, -1, XHudScriptWnd::kDefaultStart));
        Tick(e);  // no longer freshly loaded
        XHudScriptView* view = e->GetWindow();
        view->m_Drawn = 0;
        app->m_Loading = c.loading;
        app->m_HudDuringLoad1 = c.during1;
        app->m_HudDuringLoad2 = c.during2;
        view->OnDraw();
        EXPECT_EQ(view->m_Drawn == 1, c.draws);
        app->m_Loading = app->m_HudDuringLoad1 = app->m_HudDuringLoad2 = 0;
        delete e;
    }
}

// Script reading makes a channel of each type-12 entry and 0x16000042 event (short and
// repeated records make none); the channel pass enters and leaves them at their range
// edges; Tick runs the marquee of texts in range; DrawTree draws the shown texts in range
// into the view's command block.
TEST_F(HudScript, TextChannels)
{
    TestSupport::HudFontFile fonts;
    ASSERT_TRUE(fonts.Linked());
    {
        // Without a script there is no tree: nothing is drawn and its view is told so.
        XHudScriptWnd empty;
        EXPECT_FALSE(empty.DrawTree());
    }
    Recorder* e = LoadRecorder(kTexts);
    ASSERT_EQ(e->m_Texts.GetCount(), 2);
    XHudTextChannel* plain = e->FindText(kText);
    XHudTextChannel* event = e->FindText(kEventText);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(plain->m_pOwner, e);
    EXPECT_EQ(plain->m_StartFrame, 10);
    EXPECT_EQ(plain->m_EndFrame, 19);
    EXPECT_EQ(event->m_StartFrame, 12);
    EXPECT_EQ(event->m_EndFrame, 15);
    EXPECT_EQ(e->FindText(0x45000012), nullptr);
    EXPECT_FALSE(e->SetText(0x45000012, "x"));
    // Each way of setting a text answers whether the element has that channel.
    const KWWideString wide("cd");
    EXPECT_FALSE(e->SetText(0x45000012, wide));
    EXPECT_FALSE(e->SetText(0x45000012, int32_t(0x45000099)));
    ASSERT_TRUE(e->SetText(kText, wide));
    EXPECT_EQ(std::u16string(plain->m_Text.Data()), u"cd");
    ASSERT_TRUE(e->SetText(kText, int32_t(0x45000099)));  // no such text: its id's name shows
    EXPECT_NE(std::u16string(plain->m_Text.Data() ? plain->m_Text.Data() : u""), u"cd");
    ASSERT_TRUE(e->SetText(kText, "ab"));
    EXPECT_EQ(std::u16string(plain->m_Text.Data()), u"ab");
    plain->m_Rect[0] = 20, plain->m_Rect[1] = 30, plain->m_Rect[2] = 200, plain->m_Rect[3] = 100;
    plain->m_Flags |= XHudTextChannel::kScrolling;
    plain->m_ScrollSpeed[0] = 60.0f;

    XHudScriptView* view = e->GetWindow();
    auto sprites = [&] {
        view->FreeCommandBlocks();
        EXPECT_TRUE(e->DrawTree());
        return TestSupport::ReadViewSprites(*view);
    };
    e->GoToKey(1.0f, false);  // plays forward to frame 15
    Tick(e, 9);
    EXPECT_EQ(e->GetTime(), 9.0f);
    EXPECT_TRUE(sprites().empty());  // no text in range
    EXPECT_EQ(plain->m_ScrollOffset[0], 0.0f);
    e->log.str("");
    Tick(e);
    EXPECT_EQ(e->log.str(), " tenter45000010@10");
    EXPECT_NE(plain->m_Flags & XHudTextChannel::kShown, 0u);
    EXPECT_EQ(plain->m_ScrollOffset[0], 1.0f);  // 60 pixels a second for one frame
    std::vector<KWSpriteRect> drawn = sprites();
    ASSERT_EQ(drawn.size(), 2u);  // one sprite per glyph
    EXPECT_EQ(drawn[0].x, 21);
    EXPECT_EQ(drawn[0].colour, 0x80808080u);
    // The element's alpha scales the text's.
    e->m_Alpha = 0.5f;
    EXPECT_EQ(sprites()[0].colour, 0x40808080u);
    e->m_Alpha = 1.0f;
    Tick(e, 5);  // at key 1 (frame 15): the event text entered at 12
    EXPECT_EQ(e->log.str(), " tenter45000010@10 tenter45000011@12 R1");
    EXPECT_EQ(sprites().size(), 2u + 18u);  // the event text shows its id's fallback name
    const float offset = plain->m_ScrollOffset[0];
    // Refitting the view lays the texts out again.
    EXPECT_EQ(event->m_Flags & XHudTextChannel::kLayoutNeeded, 0u);
    view->FitToScreen();
    EXPECT_NE(event->m_Flags & XHudTextChannel::kLayoutNeeded, 0u);

    // Back to key 0: each text leaves on the first frame past its start.
    e->log.str("");
    e->GoToKey(0.0f, false);
    Tick(e, 10);
    EXPECT_EQ(e->log.str(), " tleave45000011@11 tleave45000010@9 R0");
    EXPECT_TRUE(sprites().empty());
    EXPECT_EQ(plain->m_ScrollOffset[0], offset + 5.0f);  // frames 14 to 10 only

    // A text the enter hook hides is in range but not drawn.
    e->show = false;
    e->GoToKey(1.0f, true);
    Tick(e);
    EXPECT_EQ(e->GetTime(), 15.0f);
    EXPECT_EQ(plain->m_Flags & XHudTextChannel::kShown, 0u);
    EXPECT_TRUE(sprites().empty());
    // On towards the end: each text leaves on the first frame past its end.
    e->log.str("");
    e->GoToKey(float(XHudScriptWnd::kTimelineEnd), false);
    Tick(e, 6);
    EXPECT_EQ(e->log.str(), " tleave45000011@16 tleave45000010@20");
    delete e;
}

namespace {

// The display's view-to-screen matrix for the tests of screen rectangles: ten pixels a
// unit round the point (320, 240); put back at the end.
class ScreenMatrix {
public:
    ScreenMatrix() : m_Saved(g_Transforms.ViewScreen), m_SavedWide(g_WideScreen)
    {
        KWMatrix m = KWMatrix::Identity();
        m.m[0][0] = m.m[1][1] = 10.0f;
        m.SetRow(3, {320.0f, 240.0f, 0.0f, 1.0f});
        g_Transforms.ViewScreen = m;
    }
    ~ScreenMatrix()
    {
        g_Transforms.ViewScreen = m_Saved;
        g_WideScreen = m_SavedWide;
    }

private:
    KWMatrix m_Saved;
    uint8_t m_SavedWide;
};

}  // namespace

// The screen rectangle of a bound sub-item: its bounds projected through the display's
// matrices, widened by 1.33 only when the root stretches on a widescreen display, and
// taken relative to the owning window.
TEST_F(HudScript, ObjectScreenRectWithAndWithoutTheStretch)
{
    ScreenMatrix screen;
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));  // key 1: frame 15, in the binding's range
    Tick(e);
    float r[4] = {};
    EXPECT_FALSE(e->GetObjectScreenRect(0x15000099, r));
    struct Case {
        bool stretch;
        uint8_t wide;
        float x, w;
    } cases[] = {{false, 0, 300, 40}, {true, 0, 300, 40}, {false, 1, 300, 40}, {true, 1, 293.4f, 53.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stretch << int(c.wide));
        e->m_Flags = c.stretch ? e->m_Flags | XHudScriptWnd::kWideStretch : e->m_Flags & ~XHudScriptWnd::kWideStretch;
        g_WideScreen = c.wide;
        ASSERT_TRUE(e->GetObjectScreenRect(kObject, r));
        EXPECT_NEAR(r[0], c.x, 1e-3f);
        EXPECT_NEAR(r[1], 230.0f, 1e-3f);
        EXPECT_NEAR(r[2], c.w, 1e-3f);
        EXPECT_NEAR(r[3], 20.0f, 1e-3f);
    }
    g_WideScreen = 0;
    e->GetWindow()->SetRectValues(100, 50, 400, 300);
    ASSERT_TRUE(e->GetObjectScreenRect(kObject, r));
    EXPECT_NEAR(r[0], 200.0f, 1e-3f);
    EXPECT_NEAR(r[1], 180.0f, 1e-3f);
    // A sub-item that its script moves: the rectangle moves by its translation once.
    KWItemAnimator* sub = e->FindScriptItem(kObject);
    ASSERT_NE(sub, nullptr);
    sub->m_Position = {3.0f, 2.0f, 0.0f, 1.0f};
    sub->m_TransformFlags |= KWPlacementItem::XF_OWN;
    ASSERT_TRUE(e->GetObjectScreenRect(kObject, r));
    EXPECT_NEAR(r[0], 230.0f, 1e-3f);
    EXPECT_NEAR(r[1], 200.0f, 1e-3f);
    EXPECT_NEAR(r[2], 40.0f, 1e-3f);
    // Through a view whose divisor grows with depth (w = 1 + z), the sub-item moved one
    // unit back shows at half size: screen x 150..170 and y 115..125, less the window's
    // position.
    KWMatrix perspective = g_Transforms.ViewScreen;
    perspective.m[2][3] = 1.0f;
    g_Transforms.ViewScreen = perspective;
    sub->m_Position = {0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_TRUE(e->GetObjectScreenRect(kObject, r));
    EXPECT_NEAR(r[0], 50.0f, 1e-3f);
    EXPECT_NEAR(r[1], 65.0f, 1e-3f);
    EXPECT_NEAR(r[2], 20.0f, 1e-3f);
    EXPECT_NEAR(r[3], 10.0f, 1e-3f);
    delete e;
}

// A text anchored to an object binding lays out in the binding's screen rectangle and
// follows it whenever the element's frame is set (and only then).
TEST_F(HudScript, AnchoredTextFollowsItsBindingOnScreen)
{
    ScreenMatrix screen;
    TestSupport::HudFontFile fonts;
    ASSERT_TRUE(fonts.Linked());
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kAnchored, kFile, -1, XHudScriptWnd::kDefaultStart));
    e->m_Timeline.m_Speed = 1.0f;
    ASSERT_TRUE(e->SetText(kAnchoredText, "ab"));
    XHudTextChannel* text = e->FindText(kAnchoredText);
    XHudObjectBinding* b = e->FindObjectBinding(kObject);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(b, nullptr);
    XHudScriptView* view = e->GetWindow();
    auto firstX = [&] {
        view->FreeCommandBlocks();
        EXPECT_TRUE(e->DrawTree());
        const std::vector<KWSpriteRect> s = TestSupport::ReadViewSprites(*view);
        return s.empty() ? -1 : int(s[0].x);
    };
    e->GoToKey(1.0f, false);
    Tick(e, 10);  // frame 10: the binding and the text enter
    ASSERT_NE(b->item, nullptr);
    EXPECT_EQ(firstX(), 300);
    EXPECT_EQ(std::vector<int32_t>(text->m_Rect, text->m_Rect + 4), (std::vector<int32_t>{300, 230, 40, 20}));
    b->item->SetPosition({1.0f, 0.0f, 0.0f, 0.0f});  // ten pixels to the right
    Tick(e);
    EXPECT_EQ(firstX(), 310);
    // Resting at key 1 the frame is no longer set: the rectangle stays where it was.
    Tick(e, 6);
    ASSERT_EQ(e->GetCurrentKey(), 1);
    b->item->SetPosition({2.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(firstX(), 310);
    delete e;

    // A text drawn while its anchor has no sub-item keeps asking for it: once the binding
    // has its sub-item the text takes its rectangle, though it does not follow every frame.
    e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kAnchored, kFile, -1, XHudScriptWnd::kDefaultStart));
    e->m_Timeline.m_Speed = 1.0f;
    view = e->GetWindow();
    ASSERT_TRUE(e->SetText(kAnchoredText, "ab"));
    text = e->FindText(kAnchoredText);
    text->m_Flags &= ~XHudTextChannel::kPosRefreshOnFrame;
    text->m_StartFrame = 5;  // in range before the binding
    e->GoToKey(1.0f, false);
    Tick(e, 9);
    EXPECT_FALSE(e->GetObjectScreenRect(kObject, std::vector<float>(4).data()));
    firstX();
    Tick(e);
    EXPECT_EQ(firstX(), 300);
    delete e;
}

// A child whose parent's frame moves to one where its hash names another sub-item
// restarts from key -999 and tells its parent.
TEST_F(HudScript, ChildRestartsOnANewSubItem)
{
    Recorder* e = LoadRecorder(kTwoSubItems);
    ASSERT_EQ(e->m_ObjectBindings.GetCount(), 2);
    XHudChildLink* link = e->AttachChild(kObject);
    ASSERT_NE(link, nullptr);
    link->end = -1;  // the parent ticks the child from frame 10 on
    XHudScriptWnd* child = link->element;
    e->GoToKey(1.0f, false);  // forward to frame 25
    Tick(e, 15);
    EXPECT_EQ(e->GetTime(), 15.0f);
    KWItemAnimator_Script* first = child->GetScriptItem(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetScript()->EndFrame(), 30);
    EXPECT_GT(child->GetTime(), 0.0f);
    e->log.str("");
    // Frame 20: the hash names sub-item B (the second binding of the id enters too). The
    // pool may give B the address A had: the child restarts all the same.
    Tick(e, 5);
    EXPECT_EQ(e->log.str(), " enter15000001@20 attached15000001@20");
    KWItemAnimator_Script* second = child->GetScriptItem(false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetScript()->EndFrame(), 50);
    EXPECT_EQ(child->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(child->GetTime(), 0.0f);

    // A grandchild whose id names no sub-item keeps looking for one at every tick.
    XHudObjectBinding nowhere;
    nowhere.id = 0x15000099;
    nowhere.start = 0;
    child->m_ObjectBindings.Add(nowhere);
    XHudChildLink* inner = child->AttachChild(nowhere.id);
    ASSERT_NE(inner, nullptr);
    XHudScriptWnd* grandchild = inner->element;

    // From frame 30 the hash names no sub-item: the child's timeline stands still though
    // it was sent on toward its end, and the grandchild, still ticked, finds nothing to
    // look in.
    e->GoToKey(float(XHudScriptWnd::kTimelineEnd), false);
    Tick(e, 11);
    ASSERT_EQ(e->GetTime(), 31.0f);
    EXPECT_EQ(child->GetScriptItem(false), nullptr);
    ASSERT_TRUE(child->GoToKey(float(XHudScriptWnd::kTimelineEnd), false));
    const float still = child->GetTime();
    Tick(e, 3);
    EXPECT_EQ(child->GetTime(), still);
    EXPECT_EQ(grandchild->GetScriptItem(false), nullptr);
    EXPECT_EQ(grandchild->GetLoadState(), XHudScriptTimeline::kNoScript);
    delete e;
}

// A child's link enters and leaves at its range's edges like a binding, once each way,
// and its shown state is the enter hook's answer.
TEST_F(HudScript, ChildLinksEnterAndLeaveAtTheirRangeEdges)
{
    struct Watcher : Recorder {
        bool OnChildEnter(XHudChildLink& l) override
        {
            Note("center", l.id);
            return show;
        }
        void OnChildLeave(XHudChildLink& l) override { Note("cleave", l.id); }
    };
    auto* e = new Watcher();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, XHudScriptWnd::kDefaultStart));
    e->m_Timeline.m_Speed = 1.0f;
    e->show = false;
    XHudChildLink* link = e->AttachChild(kObject);
    ASSERT_NE(link, nullptr);
    e->GoToKey(1.0f, false);  // plays forward to frame 15
    Tick(e, 9);
    e->log.str("");
    Tick(e);  // frame 10: the link enters and its child binds the sub-item
    EXPECT_EQ(e->log.str(), " center15000001@10 attached15000001@10");
    EXPECT_EQ(link->flags & XHudChildLink::kShown, 0);
    // The hidden state reached the child's sub-item once: a link that is no longer dirty
    // leaves the sub-item's visibility alone.
    KWItemAnimator_Script* sub = link->element->GetScriptItem(false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    sub->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    e->show = true;
    Tick(e, 5);  // on to key 1: nothing more enters
    EXPECT_EQ(e->log.str(), " center15000001@10 attached15000001@10 R1");
    EXPECT_NE(sub->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    e->log.str("");
    e->GoToKey(0.0f, false);
    Tick(e, 10);
    EXPECT_EQ(e->log.str(), " cleave15000001@9 R0");
    // A jump into the range notifies the link again.
    e->log.str("");
    e->GoToKey(1.0f, true);
    Tick(e);
    EXPECT_NE(e->log.str().find(" center15000001@15"), std::string::npos);
    EXPECT_NE(link->flags & XHudChildLink::kShown, 0);
    delete e;

    // A jump that takes the parent to where the hash names another sub-item: the hidden
    // child is not ticked, yet it binds the new one (restarting on its script, the parent
    // told) before its hidden state is pushed to it.
    e = new Watcher();
    ASSERT_TRUE(e->LoadScript(kTwoSubItems, kFile, -1, XHudScriptWnd::kDefaultStart));
    e->m_Timeline.m_Speed = 1.0f;
    e->show = false;
    link = e->AttachChild(kObject);
    ASSERT_NE(link, nullptr);
    link->end = -1;
    e->m_ObjectBindings.SetCount(0);  // only the link touches the sub-items
    e->GoToKey(1.0f, false);
    Tick(e, 10);  // frame 10: bound to sub-item A, hidden
    KWItemAnimator_Script* first = link->element->GetScriptItem(false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetScript()->EndFrame(), 30);
    e->GoToKey(1.0f, true);  // frame 25: sub-item B
    e->log.str("");
    Tick(e);
    EXPECT_EQ(e->log.str(), " center15000001@25 attached15000001@25");
    EXPECT_EQ(link->element->m_Timeline.m_EndTime, 49.0f);
    KWItemAnimator_Script* second = link->element->GetScriptItem(false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetScript()->EndFrame(), 50);
    EXPECT_EQ(second->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    delete e;
}

// A child's key hook that moves its parent to a frame where the child's hash names
// another sub-item: the child re-binds within the same step, restarts from key -999
// and tells its parent, and its step goes no further.
TEST_F(HudScript, ChildRebindsWhenItsKeyHookMovesItsParent)
{
    struct Jumper : XHudScriptWnd {
        void OnKeyReached(int32_t key) override
        {
            if (key != 0 || fired) return;
            fired = true;
            // The parent's key 1, frame 25: its script holds sub-item B under the hash.
            m_pParent->GoToKey(1.0f, true);
            m_pParent->GetScriptItem(false)->SetFrame(25.0f);
        }
        bool fired = false;
    };
    Recorder* e = LoadRecorder(kTwoSubItems);
    auto* child = new Jumper();
    XHudChildLink* link = e->AttachChild(kObject, child);
    ASSERT_NE(link, nullptr);
    link->end = -1;  // the parent ticks the child from frame 10 on
    e->GoToKey(1.0f, false);
    for (int i = 0; i < 25 && !child->fired; ++i) {
        e->log.str("");
        Tick(e);
    }
    ASSERT_TRUE(child->fired);
    EXPECT_EQ(e->log.str(), " R1 attached15000001@25");
    KWItemAnimator_Script* bound = child->GetScriptItem(false);
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetScript()->EndFrame(), 50);
    EXPECT_EQ(child->GetCurrentKey(), XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(child->GetTime(), 0.0f);
    // The restart is still fresh and jumped: the next tick shows the new sub-item exactly
    // at the child's frame.
    EXPECT_NE(child->m_Flags & XHudScriptWnd::kJumped, 0u);
    EXPECT_NE(child->m_Flags & XHudScriptWnd::kFreshlyLoaded, 0u);
    Tick(e);
    ASSERT_EQ(child->GetScriptItem(false), bound);
    EXPECT_EQ(bound->GetFrame(), child->GetTime());
    delete e;
}

// Model bindings in the channel pass: entered and left at their range edges, their shown
// state and alpha applied to the sub-item only in range, a requested model bound in the
// next tick in range.
TEST_F(HudScript, ModelBindingsInTheChannelPass)
{
    Recorder* e = LoadRecorder(kModels);
    XHudModelBinding* m = e->FindModelBinding(kModel);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->start, 10);
    EXPECT_EQ(m->end, 19);
    EXPECT_EQ(m->requestedModel, int32_t(kNestedA));  // the record names no file: resolved through the script's own
    EXPECT_EQ(e->FindObjectBinding(kModel), nullptr);
    e->GoToKey(1.0f, false);  // forward to frame 15
    Tick(e, 9);
    EXPECT_EQ(e->log.str(), " P0");
    e->show = false;
    Tick(e);  // frame 10
    EXPECT_EQ(e->log.str(), " P0 menter15000002@10");
    ASSERT_NE(m->item, nullptr);
    EXPECT_EQ(m->resolvedAtFrame, 10);
    EXPECT_EQ(m->flags & (XHudBinding::kShown | XHudBinding::kDirty), 0u);
    EXPECT_EQ(m->item->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    m->alpha = 0.25f;
    m->flags |= XHudBinding::kAlphaPending;
    Tick(e);
    EXPECT_EQ(m->item->m_RenderState.colour[3], 0.25f);
    EXPECT_EQ(m->flags & XHudBinding::kAlphaPending, 0u);

    // A new model: bound in the next tick in range.
    auto* sub = static_cast<KWItemAnimator_Script*>(m->item);
    EXPECT_FALSE(e->SetModelModel(kModel, int32_t(kNestedB), -1));  // waits for the pass
    EXPECT_NE(m->flags & XHudBinding::kModelPending, 0u);
    Tick(e);
    EXPECT_EQ(m->boundModel, int32_t(kNestedB));
    EXPECT_EQ(sub->GetScript()->EndFrame(), 50);

    Tick(e, 3);
    LeaveBackwardsAndHoldAlpha(e, *m, " mleave15000002@9");
    // A load that fails leaves the element empty: no binding answers for the id.
    EXPECT_FALSE(e->LoadScript(0, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(e->FindModelBinding(kModel), nullptr);
    EXPECT_EQ(e->m_ModelBindings.GetCount(), 0);
    // A record naming a loaded file resolves its model through that file.
    GeoFileBuilder other(kOtherFile);
    ScriptSpec model;
    model.events = {ScriptSpec::Short(18, 20)};
    other.AddScript(kElsewhere, model);
    RegisteredGeoFile otherFile(other);
    ASSERT_TRUE(otherFile.linked);
    ASSERT_TRUE(e->LoadScript(kModelsElsewhere, kFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_NE(m = e->FindModelBinding(kModel), nullptr);
    EXPECT_EQ(m->requestedModel, int32_t(kElsewhere));
    delete e;
}

// Item view A, once its script view has drawn the element, draws each shown object in
// its place in the script: with the engine's world-matrix refresh on, under the root
// item's transform; its visibility is put back.
TEST_F(HudScript, ViewAObjectsDrawInTheirPlaceInTheScript)
{
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));
    Tick(e);
    XHudObjectBinding* b = e->FindObjectBinding(kObject);
    ASSERT_NE(b->item, nullptr);
    XHudItemView* a = e->ShowInViewA(kObject, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(e->CountViewAObjects(), 1);
    a->Update();
    XHudScriptView* view = e->GetWindow();
    view->OnDraw();
    ASSERT_EQ(view->m_Drawn, 1);
    e->GetRootItem()->SetPosition({5.0f, 0.0f, 0.0f, 0.0f});
    b->item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    const uint32_t savedPass = g_RenderPassFlags;
    g_RenderPassFlags = 1;
    a->OnDraw();
    g_RenderPassFlags = savedPass;
    EXPECT_FLOAT_EQ(b->item->m_WorldMatrix.m[3][0], 5.0f);
    EXPECT_EQ(b->item->m_Flags & KWPlacementItem::FLAG_VISIBLE, 0);
    // An object whose time range has not begun is not drawn: its matrix stays as it was.
    b->start = int32_t(e->GetTime()) + 10;
    b->end = b->start + 5;
    e->GetRootItem()->SetPosition({9.0f, 0.0f, 0.0f, 0.0f});
    g_RenderPassFlags = 1;
    a->OnDraw();
    g_RenderPassFlags = savedPass;
    EXPECT_FLOAT_EQ(b->item->m_WorldMatrix.m[3][0], 5.0f);
    // View A's own camera: 90 units back with a 45-degree field.
    EXPECT_FLOAT_EQ(a->m_Camera.m_FOV, 0.78539819f);
    EXPECT_FLOAT_EQ(a->m_Camera.m_Position.z, -90.0f);
    delete e;
}
// Each item view draws the objects of its own list only, and a child element's objects
// count toward the root's: the view lives while any element of the tree lists one.
TEST_F(HudScript, ItemViewsDrawTheirOwnListsAndCountTheChildren)
{
    for (const bool viewA : {true, false}) {
        SCOPED_TRACE(viewA ? "view A" : "view B");
        auto* e = new XHudScriptWnd();
        ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));
        Tick(e);
        XHudObjectBinding* b = e->FindObjectBinding(kObject);
        ASSERT_NE(b->item, nullptr);
        XHudItemView* own = viewA ? e->ShowInViewA(kObject, true) : e->ShowInViewB(kObject, true);
        ASSERT_NE(own, nullptr);
        XHudScriptView* view = e->GetWindow();
        EXPECT_EQ(own, viewA ? view->m_pItemViewA : view->m_pItemViewB);
        EXPECT_EQ(viewA ? view->m_pItemViewB : view->m_pItemViewA, nullptr);
        EXPECT_EQ(viewA ? e->CountViewAObjects() : e->CountViewBObjects(), 1);
        EXPECT_EQ(viewA ? e->CountViewBObjects() : e->CountViewAObjects(), 0);
        own->Update();
        view->OnDraw();
        ASSERT_EQ(view->m_Drawn, 1);
        e->GetRootItem()->SetPosition({5.0f, 0.0f, 0.0f, 0.0f});
        const uint32_t savedPass = g_RenderPassFlags;
        g_RenderPassFlags = 1;
        own->OnDraw();
        g_RenderPassFlags = savedPass;
        EXPECT_FLOAT_EQ(b->item->m_WorldMatrix.m[3][0], 5.0f);

        // The root's object leaves the view; a child's object keeps it.
        EXPECT_EQ(viewA ? e->ShowInViewA(kObject, false) : e->ShowInViewB(kObject, false), nullptr);
        XHudChildLink* link = e->AttachChild(kObject);
        ASSERT_NE(link, nullptr);
        XHudScriptWnd* child = link->element;
        ASSERT_NE(child, nullptr);
        constexpr int32_t kChildObject = 0x15000042;
        XHudItemView* shown = viewA ? child->ShowInViewA(kChildObject, true) : child->ShowInViewB(kChildObject, true);
        EXPECT_NE(shown, nullptr);
        EXPECT_EQ(viewA ? e->CountViewAObjects() : e->CountViewBObjects(), 1);
        EXPECT_EQ(viewA ? child->ShowInViewA(kChildObject, false) : child->ShowInViewB(kChildObject, false), nullptr);
        EXPECT_EQ(viewA ? view->m_pItemViewA : view->m_pItemViewB, nullptr);
        delete e;
    }
}

// The root stretches by 1.33 only with its stretch flag on a widescreen display; the
// change reaches the root item's world matrix at the next draw.
TEST_F(HudScript, WideStretchReachesTheRootItemsMatrix)
{
    ScreenMatrix screen;
    auto* e = new XHudScriptWnd();
    ASSERT_TRUE(e->LoadScript(kBound, kFile, -1, 1.0f));
    Tick(e);
    const uint32_t savedPass = g_RenderPassFlags;
    g_RenderPassFlags = 1;
    struct Case {
        bool stretch;
        uint8_t wide;
        float scale;
    } cases[] = {{false, 0, 1.0f}, {true, 1, 1.33f}, {false, 1, 1.0f}, {true, 0, 1.0f}, {true, 1, 1.33f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stretch << int(c.wide));
        e->m_Flags = c.stretch ? e->m_Flags | XHudScriptWnd::kWideStretch : e->m_Flags & ~XHudScriptWnd::kWideStretch;
        g_WideScreen = c.wide;
        EXPECT_TRUE(e->DrawTree());
        EXPECT_FLOAT_EQ(e->GetRootItem()->m_WorldMatrix.m[0][0], c.scale);
        EXPECT_FLOAT_EQ(e->GetRootItem()->m_WorldMatrix.m[1][1], 1.0f);
        EXPECT_FLOAT_EQ(e->GetRootItem()->m_WorldMatrix.m[2][2], 1.0f);  // the models keep their depth
    }
    g_RenderPassFlags = savedPass;
    delete e;
}
