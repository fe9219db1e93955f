// The scripted handler: its label list, hit waits, label seeks, script switches, the
// camera a script takes and gives back, and the inventory compare.
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/player/XItemHandler_Explosion.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XCameraMode_Script.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWScriptChannel.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/ShapeItem.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using TestSupport::GameDataSet;
using TestSupport::GeoFileBuilder;
using TestSupport::ExplosionKinds;
using TestSupport::ExplosionsInWorld;
using TestSupport::GeoImageFixture;
using TestSupport::TakeExplosionKinds;
using Spec = TestSupport::ScriptSpec;

namespace {

constexpr HashCode kScriptA = 0x04000001, kScriptB = 0x04000002;
// Script C plays script B on its channel 0, whose start entry names it kChannel.
constexpr HashCode kScriptC = 0x04000003, kChannel = 0x1500005E;
constexpr HashCode kLabelA = 0x56000001, kLabelB = 0x56000002, kLabelC = 0x56000003, kLabelD = 0x56000009;
constexpr uint32_t kLabelEvent = 0x1600000D, kNone = 0xFFFFFFFFu;

// An event record as a handler reads it: kind 11, length 56, start frame, id, a0..a7,
// the comparison byte at 52.
std::vector<uint8_t> Record(uint32_t id, std::vector<uint32_t> args = {}, int16_t frame = 0, uint8_t compare = 0)
{
    std::vector<uint8_t> r(56, 0);
    r[0] = 11;
    r[1] = 56;
    std::memcpy(&r[4], &frame, 2);
    std::memcpy(&r[12], &id, 4);
    for (size_t i = 0; i < args.size() && i < 8; ++i) std::memcpy(&r[20 + 4 * i], &args[i], 4);
    r[52] = compare;
    return r;
}

uint32_t Bits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Labels at frames 10 (A), 20 (B), 30 (A), 40 (C).
void FillLabels(XScriptEventList& l)
{
    l.Add(10, kLabelA);
    l.Add(20, kLabelB);
    l.Add(30, kLabelA);
    l.Add(40, kLabelC);
}

TEST(ScriptEventList, Queries)
{
    XScriptEventList l;
    FillLabels(l);
    auto frameOf = [](const XScriptLabel* label) { return label ? label->m_Frame : -99; };
    struct Row {
        int32_t frame;
        int next, nextFrame, prevFrame, current, nextA, prevA, nextByIdA;
    };
    const Row rows[] = {
        // frame  next  nextFrame  prevFrame  current  nextA  prevA  nextIdA
        {5, 0, 10, 0, 10, 10, -99, 0},
        {10, 1, 20, 10, 10, 30, 10, 2},
        {25, 2, 30, 20, 20, 30, 10, 2},
        {30, 3, 40, 30, 30, -99, 30, -1},
        {40, -1, -1, -1, -99, -99, -99, -1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(l.FindNextIndex(r.frame), r.next) << r.frame;
        EXPECT_EQ(frameOf(l.FindNext(r.frame)), r.next < 0 ? -99 : r.nextFrame) << r.frame;
        EXPECT_EQ(l.FindNextFrame(r.frame), r.nextFrame) << r.frame;
        EXPECT_EQ(l.FindPrevFrame(r.frame), r.prevFrame) << r.frame;
        EXPECT_EQ(frameOf(l.FindCurrent(r.frame)), r.current) << r.frame;
        EXPECT_EQ(frameOf(l.FindNextById(r.frame, kLabelA)), r.nextA) << r.frame;
        EXPECT_EQ(frameOf(l.FindPrevById(r.frame, kLabelA)), r.prevA) << r.frame;
        EXPECT_EQ(l.FindNextIndexById(r.frame, kLabelA), r.nextByIdA) << r.frame;
    }
    EXPECT_EQ(frameOf(l.FindById(kLabelA)), 10);
    EXPECT_EQ(frameOf(l.FindById(kLabelC)), 40);
    EXPECT_EQ(l.FindById(kLabelD), nullptr);
    // Ids that never match, even when a label carries them.
    l.Add(50, 0x56000000u);
    EXPECT_EQ(l.FindById(0x56000000u), nullptr);
    EXPECT_EQ(l.FindNextIndexById(0, kNone), -1);
    EXPECT_EQ(l.GetLastFrame(), 50);

    EXPECT_EQ(l.GetCurrent(), nullptr);
    l.SetCurrent(l.FindById(kLabelB));
    EXPECT_EQ(l.m_CurrentIndex, 1);
    EXPECT_EQ(frameOf(l.GetCurrent()), 20);
    const XScriptLabel stray{20, kLabelB};
    l.SetCurrent(&stray);  // not in the list
    EXPECT_EQ(l.m_CurrentIndex, -1);

    l.m_ScriptTime = 2.0f;
    l.SetCurrent(l.GetLabel(0));
    l.Clear();
    EXPECT_EQ(l.GetCount(), 0);
    EXPECT_EQ(l.m_ScriptTime, 0.0f);
    EXPECT_EQ(l.m_CurrentIndex, -1);
    EXPECT_EQ(l.GetLastFrame(), -1);
    EXPECT_EQ(l.FindCurrent(0), nullptr);
    EXPECT_EQ(l.FindPrevFrame(0), -1);
}

class ScriptHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Spec a;
        a.frameRate = 30.0f;
        a.events = {Spec::HandlerEvent(10, kLabelEvent, {kLabelA}), Spec::HandlerEvent(20, kLabelEvent, {kLabelB}),
                    Spec::HandlerEvent(25, 0x16000099), Spec::HandlerEvent(30, kLabelEvent, {kLabelA}),
                    Spec::HandlerEvent(40, kLabelEvent, {kLabelC}), Spec::Short(18, 60)};
        Spec b;
        b.events = {Spec::HandlerEvent(5, kLabelEvent, {kLabelD}), Spec::Short(18, 20)};
        GeoFileBuilder builder;
        builder.AddScript(kScriptA, a);
        builder.AddScript(kScriptB, b);
        // A script under the code that names no script: never switched to.
        builder.AddScript(0x04000000u, b);
        Spec c;
        c.channelStates = {0};
        c.curves = {{0, {}}};
        c.events = {Spec::Resource(4, 0, 60, 0, 0, -1, kScriptB, 255, kChannel), Spec::Short(18, 60)};
        builder.AddScript(kScriptC, c);
        m_Image = std::make_unique<GeoImageFixture>(builder.Build());
        ASSERT_TRUE(m_Image->Link("script.geo"));
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        XItemHandler_Camera::DestroyCameraItem();
        g_CameraItem = nullptr;
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        for (KWTrigger* t : m_Triggers) delete t;
        m_Image.reset();
    }
    // A scripted item playing script A with its labels collected.
    XItemHandler_Script* Make(HashCode script = kScriptA)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_GeoRef.Set(m_Image->GeoFile(), 0);
        auto* h = new XItemHandler_Script;
        item->SetHandler(h);
        g_GameItemEnv.AddItemLast(item, 0);
        h->SetUp();
        KWItemAnimator* a = CreateItemAnimator(m_Image->GeoFile(), script);
        EXPECT_NE(a, nullptr);
        item->AddAnimator(a);
        XItemHandler::InstallScriptCallbacks(a);
        h->CollectLabels(nullptr);
        return h;
    }
    KWTrigger* Trigger()
    {
        m_Triggers.push_back(static_cast<KWTrigger*>(KWTrigger::Create()));
        return m_Triggers.back();
    }
    static int Post(XItemHandler* h, const std::vector<uint8_t>& record, uintptr_t value = 0)
    {
        return h->PostEvent(reinterpret_cast<uintptr_t>(record.data()), value);
    }
    static uintptr_t Sender(XItemHandler_Script* h) { return reinterpret_cast<uintptr_t>(h->GetScriptAnimator()); }

    std::unique_ptr<GeoImageFixture> m_Image;
    std::vector<KWTrigger*> m_Triggers;
};

TEST_F(ScriptHandlerTest, LabelsAreCollectedOnce)
{
    XItemHandler_Script* h = Make();
    ASSERT_EQ(h->m_Labels.GetCount(), 4);
    EXPECT_EQ(h->m_Labels.GetLabel(1)->m_Frame, 20);
    EXPECT_EQ(h->m_Labels.GetLabel(1)->m_Id, kLabelB);
    h->CollectLabels(nullptr);
    EXPECT_EQ(h->m_Labels.GetCount(), 4);

    // Every event of a script, or those of one id, into any list.
    XScriptEventList all;
    XItemHandler_Script::CollectScriptEvents(all, h->GetScriptAnimator(), kNone);
    EXPECT_EQ(all.GetCount(), 5);
    EXPECT_EQ(all.GetLabel(2)->m_Frame, 25);

    // Events of frames [15, 35) with the label id are posted to the handler: the label
    // at 20 and the one at 30.
    const HashCode ids[] = {kLabelEvent};
    h->m_Labels.m_ScriptTime = -1.0f;
    h->DispatchScriptEvents(ids, 1, 15, 35);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 30.0f / 30.0f);
    // The first frame is in the range, the end frame is not: [20, 30) posts only the
    // label at 20.
    h->m_Labels.m_ScriptTime = -1.0f;
    h->DispatchScriptEvents(ids, 1, 20, 30);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 20.0f / 30.0f);
}

TEST_F(ScriptHandlerTest, AHitIsSeenInItsUpdateAndTheNext)
{
    XItemHandler_Script* h = Make();
    const auto wait = Record(0x1600001D);
    EXPECT_EQ(Post(h, wait), 1);  // no hit
    EXPECT_TRUE(h->OnHit());
    EXPECT_EQ(Post(h, wait), 0);
    h->UpdateScript();  // seen: forgotten at once
    EXPECT_EQ(Post(h, wait), 1);

    // Without a waiting event: still there after one update, gone after two.
    h->OnHit();
    h->UpdateScript();
    EXPECT_EQ(h->m_ScriptFlags, 0x03);
    h->UpdateScript();
    EXPECT_EQ(h->m_ScriptFlags, 0x00);
    EXPECT_EQ(Post(h, wait), 1);
}

TEST_F(ScriptHandlerTest, OnlyAHittableItemsUpdateProbesItsContactPoint)
{
    // A probe sphere clear of everything: a probing item keeps its point.
    for (const bool hittable : {false, true}) {
        auto* item = new TestSupport::ShapeItem;
        item->records[XItem::kContactProbeLocator] = {TestSupport::ShapeItem::Sphere({3, 2, 4, 0}, 0.5f)};
        auto* h = new XItemHandler_Script;
        item->SetHandler(h);
        g_GameItemEnv.AddItemLast(item, 0);
        SetItemListMask(item, hittable ? 0x800 : 0);
        item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_FRESH);
        h->Update();
        EXPECT_EQ(item->m_ProbeFlag, hittable ? 1 : 0) << hittable;
        EXPECT_EQ(item->m_ProbePoint.z, hittable ? 4.0f : 0.0f) << hittable;
    }
}

TEST_F(ScriptHandlerTest, HitWaitsReadTheHitTestsKindBits)
{
    XItemHandler_Script* h = Make();
    KWTrigger* trigger = Trigger();
    h->GetItem()->m_pOwnerTrigger = trigger;
    struct Case { uint32_t id, a0, hitFlags; int answer; };
    const Case cases[] = {
        {0x1600001D, 0, 0, 0},
        {0x1600001D, 0x2, 0, 1},            // a kind bit the hit lacks
        {0x1600001D, 0x12, 0x2, 1},
        {0x1600001D, 0x12, 0x12, 0},
        {0x1600001D, 0x10000, 0, 0},        // not a kind bit
        {0x1600001D, 0, 0x8000, 1},         // a heavy hit needs a0 bit 1 or 0x10000
        {0x1600001D, 0x1, 0x8000, 0},
        {0x1600001D, 0, 0x18000, 0},
        {0x16000047, 0, 0, 0},
        {0x16000047, 0x2, 0, 0},
        {0x16000047, 0x1, 0, 1},
        {0x16000047, 0x1, 0x100000, 0},
    };
    for (const Case& c : cases) {
        h->m_ScriptFlags = XItemHandler_Script::SCRIPT_HIT;
        h->m_HitTest.m_Flags = c.hitFlags;
        EXPECT_EQ(Post(h, Record(c.id, {c.a0})), c.answer) << std::hex << c.id << " " << c.a0 << " " << c.hitFlags;
        EXPECT_EQ(h->m_ScriptFlags, c.answer ? 0x01 : 0x03) << std::hex << c.id << " " << c.a0;
    }
    h->m_ScriptFlags = 0;
    EXPECT_EQ(Post(h, Record(0x16000047)), 1);  // no hit
}

TEST_F(ScriptHandlerTest, SeeksToLabels)
{
    XItemHandler_Script* h = Make();
    KWTrigger* trigger = Trigger();
    h->GetItem()->m_pOwnerTrigger = trigger;
    KWItemAnimator_Script* script = h->GetScriptAnimator();

    // At frame 0 the current label is the first (A): a seek to A does nothing.
    h->SeekToLabelId(kLabelA);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, -1);
    // At frame 15 the current label is A at 10: the next A (30) has the current label's
    // id, so the seek does nothing either.
    script->SetFrame(15);
    h->SeekToLabelId(kLabelA);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, -1);
    EXPECT_EQ(trigger->m_ScriptTime, 0.0f);
    EXPECT_FLOAT_EQ(script->GetFrame(), 15.0f);
    script->SetFrame(0);
    h->SeekToLabelId(kLabelD);  // no such label
    h->SeekToLabelId(0x56000000u);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, -1);
    h->SeekToLabelId(kLabelB);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, 1);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 21.0f / 30.0f);
    EXPECT_FLOAT_EQ(trigger->m_ScriptTime, 21.0f / 30.0f);

    // While the seek is pending every condition goes on, and only its own label ends it.
    EXPECT_EQ(Post(h, Record(0x1600000B)), 0);
    h->m_Labels.m_ScriptTime = 5.0f;
    Post(h, Record(kLabelEvent, {kLabelA}, 10), Sender(h));
    Post(h, Record(kLabelEvent, {kLabelB}, 19), Sender(h));  // right id, other frame
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, 1);
    EXPECT_EQ(h->m_Labels.m_ScriptTime, 5.0f);
    Post(h, Record(kLabelEvent, {kLabelB}, 20), Sender(h));
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, -1);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 20.0f / 30.0f);
    EXPECT_EQ(Post(h, Record(0x1600000B)), 1);

    // From frame 25 (current B) a seek to C first puts the script just after the last
    // label of B's id before C (20 is the current one itself, so it stays).
    script->SetFrame(25);
    h->SeekToLabelId(kLabelC);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, 3);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 41.0f / 30.0f);

    // By index and from the start; a paused script's rate counts as 30 frames a second.
    h->m_Labels.m_CurrentIndex = -1;
    script->SetSpeed(0.0f);
    h->SeekToLabel(1);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 20.0f / 30.0f);
    EXPECT_FLOAT_EQ(script->GetFrame(), 20.0f);
    h->SeekToLabel(4);  // out of range
    h->SeekToLabel(-1);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 20.0f / 30.0f);
    script->SetSpeed(30.0f);
    h->SeekToLabelIdFromStart(kLabelC);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 40.0f / 30.0f);

    // Event 0x1600003E: a0 0 seeks here; a0 n seeks the item of link n - 1 when it is
    // scripted.
    XItemHandler_Script* other = Make();
    KWTrigger* linked = Trigger();
    linked->m_pItem = other->GetItem();
    other->GetItem()->m_pOwnerTrigger = linked;
    trigger->m_Links[1] = linked;
    Post(h, Record(0x1600003E, {2, kLabelB}));
    EXPECT_EQ(other->m_Labels.m_CurrentIndex, 1);
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, -1);
    // At frame 40 no label lies ahead: the first B is the target and no label is current.
    Post(h, Record(0x1600003E, {0, kLabelB}));
    EXPECT_EQ(h->m_Labels.m_CurrentIndex, 1);
}

TEST_F(ScriptHandlerTest, ScriptTimeEvents)
{
    XItemHandler_Script* h = Make();
    KWTrigger* trigger = Trigger();
    h->GetItem()->m_pOwnerTrigger = trigger;
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    Post(h, Record(0x1600004A), Sender(h));  // to the end: (60 - 1) / 30
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 59.0f / 30.0f);
    EXPECT_FLOAT_EQ(trigger->m_ScriptTime, 59.0f / 30.0f);
    trigger->m_ScriptTime = 1.0f;
    Post(h, Record(0x1600000E), Sender(h));  // restore from the trigger
    EXPECT_FLOAT_EQ(script->GetFrame(), 30.0f);
    Post(h, Record(0x1600001B), Sender(h));
    EXPECT_EQ(h->m_Labels.m_ScriptTime, 0.0f);
    EXPECT_EQ(trigger->m_ScriptTime, 0.0f);

    // While a label seek is pending neither the restore nor the reset acts.
    h->m_Labels.m_CurrentIndex = 1;
    h->m_Labels.m_ScriptTime = 0.5f;
    trigger->m_ScriptTime = 1.5f;
    Post(h, Record(0x1600000E), Sender(h));
    EXPECT_FLOAT_EQ(script->GetFrame(), 30.0f);
    Post(h, Record(0x1600001B), Sender(h));
    EXPECT_EQ(h->m_Labels.m_ScriptTime, 0.5f);
    EXPECT_EQ(trigger->m_ScriptTime, 1.5f);
}

TEST_F(ScriptHandlerTest, ATexturesScrollIsStoppedAndGivenBack)
{
    // A loaded file whose texture scrolls 300 and -600 thirty-thousandths a frame.
    constexpr HashCode kFile = 0x0100007B, kTexture = 0x06000001u;
    GeoFileBuilder b(kFile);
    GeoFileBuilder::Texture scrolling;
    scrolling.scrollU = 300;
    scrolling.scrollV = -600;
    b.AddTexture(kTexture, scrolling);
    TestSupport::GeoFileSet files;
    files.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    ASSERT_NE(LoadGeoFile(kFile, false, 0), nullptr);
    TestSupport::GeoFileSet::PumpAll();
    KWGeoFile* file = GetGeoFile(kFile);
    ASSERT_NE(file, nullptr);
    KWTexture* texture = file->GetImage()->GetTexture(kTexture);
    ASSERT_NE(texture, nullptr);
    XItemHandler_Script* h = Make();
    h->GetItem()->m_GeoRef.Set(file, 0);

    // Event 0x16000033: a0 1 stops texture a1's scroll and takes it over; any other a0
    // gives the texture its own scroll back; an unknown texture changes nothing.
    texture->m_ScrollSpeed[0] = texture->m_ScrollSpeed[1] = 5.0f;
    Post(h, Record(0x16000033, {1, 0x06000077u}));
    EXPECT_EQ(texture->m_ScrollSpeed[0], 5.0f);
    EXPECT_EQ(texture->m_Flags & KWTexture::kScrollOverride, 0);
    Post(h, Record(0x16000033, {1, kTexture}));
    EXPECT_EQ(texture->m_ScrollSpeed[0], 0.0f);
    EXPECT_EQ(texture->m_ScrollSpeed[1], 0.0f);
    EXPECT_NE(texture->m_Flags & KWTexture::kScrollOverride, 0);
    Post(h, Record(0x16000033, {2, kTexture}));
    EXPECT_FLOAT_EQ(texture->m_ScrollSpeed[0], 0.01f);
    EXPECT_FLOAT_EQ(texture->m_ScrollSpeed[1], -0.02f);
    EXPECT_EQ(texture->m_Flags & KWTexture::kScrollOverride, 0);
    g_GameItemEnv.ClearLevelItems();  // before the file goes
    ReleaseGeoFileByHash(kFile, true);
}

TEST_F(ScriptHandlerTest, AnAnimatorIsMarkedForRemovalByItsCode)
{
    XItemHandler_Script* h = Make();
    KWItemAnimator* script = h->GetScriptAnimator();
    // Event 0x1600003B: the animator bound to a0 gets the removal flag 0x10; 0, -1 and a
    // code no animator is bound to mark nothing.
    for (uint32_t code : {0u, kNone, uint32_t(kScriptB)}) {
        Post(h, Record(0x1600003B, {code}));
        EXPECT_EQ(script->m_Flags & 0x10, 0) << std::hex << code;
    }
    Post(h, Record(0x1600003B, {kScriptA}));
    EXPECT_EQ(script->m_Flags & 0x10, 0x10);
}

TEST_F(ScriptHandlerTest, SwitchingScripts)
{
    XItemHandler_Script* h = Make();
    XItem* item = h->GetItem();
    KWItemAnimator_Script* first = h->GetScriptAnimator();
    h->SetScript(kScriptA);  // already playing: kept with its labels
    EXPECT_EQ(h->GetScriptAnimator(), first);
    EXPECT_EQ(h->m_Labels.GetCount(), 4);
    h->SetScript(0x04000000u);
    EXPECT_EQ(h->GetScriptAnimator(), first);
    EXPECT_EQ(h->m_Labels.GetCount(), 4);
    h->SetScript(0x04000077u);  // cannot be made
    EXPECT_EQ(h->GetScriptAnimator(), first);

    // Event 0x16000031 asks for script B at the next update, taking the position of the
    // trigger of link a1 - 1.
    KWTrigger* trigger = Trigger();
    KWTrigger* linked = Trigger();
    linked->m_Position = {7, 8, 9, 0};
    trigger->m_Links[0] = linked;
    item->m_pOwnerTrigger = trigger;
    Post(h, Record(0x16000031, {kScriptB, 1}));
    EXPECT_EQ(h->m_PendingScript, kScriptB);
    EXPECT_EQ(h->m_pLinkedTrigger, linked);
    h->Update();
    KWItemAnimator_Script* second = h->GetScriptAnimator();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(second->m_pCallbacks, nullptr);
    EXPECT_EQ(h->m_PendingScript, kNone);
    ASSERT_EQ(h->m_Labels.GetCount(), 1);
    EXPECT_EQ(h->m_Labels.GetLabel(0)->m_Id, kLabelD);
    EXPECT_EQ(item->m_Position.x, 7.0f);
    EXPECT_EQ(h->m_pLinkedTrigger, nullptr);
}

TEST_F(ScriptHandlerTest, AChannelIsReboundToAnotherEntity)
{
    XItemHandler_Script* h = Make(kScriptC);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    script->RunEvents(1.0f);
    KWItemAnimator* shown = script->Channel(0)->m_pAnimator;
    ASSERT_NE(shown, nullptr);
    const KWGeoFileHeader* header = m_Image->Header();
    ASSERT_EQ(shown->m_GeoRef.FindEntry(), header->FindEntry(kScriptB));
    // An unknown channel, an entity the file lacks, a file not registered and the entity
    // the channel shows already change nothing.
    EXPECT_FALSE(h->SetChannelAnimation(0x15000077, kScriptA, kNone));
    EXPECT_FALSE(h->SetChannelAnimation(kChannel, 0x04000077, kNone));
    EXPECT_FALSE(h->SetChannelAnimation(kChannel, kScriptA, 0x01000077));
    EXPECT_FALSE(h->SetChannelAnimation(kChannel, kScriptB, kNone));
    EXPECT_EQ(shown->m_GeoRef.FindEntry(), header->FindEntry(kScriptB));
    // Another entity of the script's file: the channel's animator is bound to it.
    EXPECT_TRUE(h->SetChannelAnimation(kChannel, kScriptA, kNone));
    EXPECT_EQ(script->Channel(0)->m_pAnimator, shown);
    EXPECT_EQ(shown->m_GeoRef.FindEntry(), header->FindEntry(kScriptA));
    EXPECT_FALSE(h->SetChannelAnimation(kChannel, kScriptA, kNone));
}

TEST_F(ScriptHandlerTest, AScriptTakesTheCameraAndGivesItBack)
{
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(3, 1, 0);
    XItemHandler_Script* h = Make();
    XItemHandler_Script* target = Make();
    XItemHandler_Script* player = Make();
    g_PlayerItem = player->GetItem();
    KWItemAnimator_Camera entry;
    const auto* scriptMode = static_cast<const XCameraMode_Script*>(camera->GetMode(5));
    KWScriptChannel channel;
    channel.m_pAnimator = &entry;
    KWScriptChannel otherChannel;

    for (const bool valid : {true, false}) {
        camera->SetTargetItem(target->GetItem());
        h->OnScriptCameraStart(nullptr, h->GetItem(), &entry);
        EXPECT_EQ(scriptMode->m_pCamera, &entry);
        EXPECT_EQ(scriptMode->m_pScriptedItem, h->GetItem());
        EXPECT_EQ(g_CameraSubject.m_pItem, nullptr);
        EXPECT_EQ(camera->m_Mode, 5);
        EXPECT_EQ(h->m_pCameraItem, g_CameraItem);
        // An item no longer in the world (never read through).
        if (!valid) h->m_pSavedCameraTarget = reinterpret_cast<XItem*>(&otherChannel);

        h->OnScriptEntryEnd(&otherChannel, h->GetItem());  // another entry ends: kept
        EXPECT_EQ(camera->m_Mode, 5);
        h->OnScriptEntryEnd(&channel, h->GetItem());
        EXPECT_EQ(camera->m_Mode, 1);
        EXPECT_EQ(g_CameraSubject.m_pItem, valid ? target->GetItem() : player->GetItem());
        EXPECT_EQ(h->m_pCameraItem, nullptr);
        EXPECT_EQ(h->m_pCameraEntry, nullptr);
    }
    // Stopping the script gives the camera back too.
    h->OnScriptCameraStart(nullptr, h->GetItem(), &entry);
    h->StopScript(0);
    EXPECT_EQ(camera->m_Mode, 1);
}

TEST_F(ScriptHandlerTest, InventoryCompareBranches)
{
    const HashCode kBolt = 0x47000005;
    GrowableArray<XPickupDefinition> pickups;
    TestSupport::AddPickupDefinition(pickups, kBolt, 0, 10);
    XItemHandler_Player player;
    player.m_Pickups.SetDefinitions(&pickups);
    XItemHandler_Script* h = Make();
    g_PlayerItem = h->GetItem();
    g_PlayerHandler = &player;
    player.m_Pickups.Add(kBolt, 3);

    // True seeks label a4 (or takes script a5); false label a6 (or script a7).
    struct Case { uint8_t compare; float count; bool result; };
    const Case cases[] = {
        {1, 2, true}, {1, 3, false}, {2, 3, true}, {2, 4, false}, {3, 4, true}, {3, 3, false},
        {4, 3, true}, {4, 2, false}, {0, 3, true}, {9, 4, false},
    };
    for (const Case& c : cases) {
        h->m_Labels.m_CurrentIndex = -1;
        h->m_Labels.m_ScriptTime = 0;
        Post(h, Record(0x16000032, {0, kBolt, Bits(c.count), 0, kLabelB, 0, kLabelC, 0}, 0, c.compare));
        EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, c.result ? 20.0f / 30.0f : 40.0f / 30.0f) << int(c.compare) << " " << c.count;
    }
    // Scripts when no label is given; a1 -1 counts one of a3; an unknown id is false.
    Post(h, Record(0x16000032, {0, kBolt, Bits(1), 0, 0, kScriptB, kNone, 0x04000003}));
    EXPECT_EQ(h->m_PendingScript, kScriptB);
    Post(h, Record(0x16000032, {0, kNone, 0, kBolt, kNone, 0x04000004, 0, 0x04000005}));
    EXPECT_EQ(h->m_PendingScript, 0x04000004u);
    Post(h, Record(0x16000032, {0, 0x42000001, Bits(0), 0, 0, 0x04000006, 0, 0x04000007}));
    EXPECT_EQ(h->m_PendingScript, 0x04000007u);
    Post(h, Record(0x16000032, {0, kBolt, Bits(-1), 0, 0, 0x04000006, 0, 0x04000008}));
    EXPECT_EQ(h->m_PendingScript, 0x04000008u);  // a negative count is false
    Post(h, Record(0x16000032, {1, kBolt, Bits(0), 0, 0, 0x04000009, 0, 0x04000009}));
    EXPECT_EQ(h->m_PendingScript, 0x04000008u);  // a0 not 0: nothing
    // Without the player's item, or without its handler: nothing either.
    for (const bool withItem : {false, true}) {
        g_PlayerItem = withItem ? h->GetItem() : nullptr;
        g_PlayerHandler = withItem ? nullptr : &player;
        Post(h, Record(0x16000032, {0, kBolt, Bits(0), 0, 0, 0x0400000A, 0, 0x0400000A}));
        EXPECT_EQ(h->m_PendingScript, 0x04000008u) << withItem;
    }
}

TEST_F(ScriptHandlerTest, RemovingTheItemStopsTheScript)
{
    XItemHandler_Script* h = Make();
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(3, 1, 0);
    KWItemAnimator_Script entry;
    h->OnScriptCameraStart(nullptr, h->GetItem(), &entry);
    Post(h, Record(0x1600002A));
    EXPECT_TRUE(h->GetItem()->IsKilled());
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(h->m_pCameraItem, nullptr);
}

TEST_F(ScriptHandlerTest, AnExplosionsImpactItemIsTheHitTestsHitItemWhileValid)
{
    ExplosionKinds kinds{0x52000003};
    XItemHandler_Script* h = Make();
    XItemHandler_Script* other = Make();
    other->GetItem()->m_Position = {3, 0, 4, 0};  // as the source's w
    KWScriptChannel stale;
    // A valid impact item gives the explosion its direction of impact: away from it.
    struct Case { XItem* hit; float impactX; };
    for (Case c : {Case{other->GetItem(), -0.6f}, Case{reinterpret_cast<XItem*>(&stale), 0.0f}, Case{nullptr, 0.0f}}) {
        h->m_HitTest.m_pHitItem = c.hit;
        EXPECT_TRUE(h->SpawnExplosion(0x52000003));
        const std::vector<XItemHandler_Explosion*> made = ExplosionsInWorld();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_NEAR(made[0]->m_Impact.x, c.impactX, 1e-6f);
        TakeExplosionKinds();
    }
    g_GameItemEnv.ClearLevelItems();
}

TEST_F(ScriptHandlerTest, TheGeneratedScriptedModelTakesTheCameraForItsCameraEntry)
{
    GeoFileBuilder b;
    GameDataSet::AddScriptedModel(b);
    GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link("model.geo"));
    XItemHandler_Camera* camera = XItemHandler_Camera::CreateCameraItem(3, 1, 0);
    XItem* focus = Make()->GetItem();
    camera->SetTargetItem(focus);

    // Model items get the scripted handler with the script's labels.
    XItem* model = Make()->SpawnModelItem({0, 3, 0, 1}, {0, 0, 0, 0}, int32_t(GameDataSet::kScriptedModel),
                                          image.GeoFile());
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(IsKindOf(model->m_pHandler, &XItemHandler_Script::s_Class));
    auto* h = static_cast<XItemHandler_Script*>(model->m_pHandler);
    ASSERT_EQ(h->m_Labels.GetCount(), 2);
    EXPECT_EQ(h->m_Labels.GetLabel(1)->m_Frame, 40);
    KWItemAnimator_Script* script = h->GetScriptAnimator();
    ASSERT_NE(script, nullptr);
    XItemHandler::InstallScriptCallbacks(script);

    std::vector<int> modes;
    // At 30 frames a second a game frame plays half a script frame.
    for (int tick = 0; tick < 90; ++tick) {
        script->Update();
        if (modes.empty() || modes.back() != camera->m_Mode) modes.push_back(camera->m_Mode);
        if (tick == 10) {
            // Its collision volumes answer the shape queries.
            KWLocatorRecord r{};
            EXPECT_NE(model->GetLocator(0x10000004, &r, 0, nullptr), 0u);
            GrowableArray<KWLocatorRecord> shapes(0, 4);
            model->GatherLocators(0x10000001, &shapes, 0);
            EXPECT_EQ(shapes.GetCount(), 2);
            shapes.FreeArrayStorage();
        }
    }
    // Taken at the start (frame mode 5), given back to the follow mode when the camera
    // entry ends at frame 30, with the target it had.
    EXPECT_EQ(modes, (std::vector<int>{5, 1}));
    EXPECT_EQ(g_CameraSubject.m_pItem, focus);
    EXPECT_FLOAT_EQ(h->m_Labels.m_ScriptTime, 40.0f / 30.0f);  // passed label B
    g_GameItemEnv.ClearLevelItems();  // before the model's file goes
}

}  // namespace
