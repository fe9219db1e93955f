// Camera triggers: the enter and exit radii and the segment range to a marker, control of
// the camera handed between linked camera triggers and released by the last one, what
// each camera mode applies, the values applied every frame, the marker's follow heading
// with its spread and face-away flag, forcing by message and disabling, one-shot
// triggers, the flags block, and the shot sequence with and without its fade back.
#include "Code/Game/items/XTrigger_Camera.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTrigger_Camera_Marker.h"
#include "Code/Game/items/XTrigger_Camera_Sequence.h"
#include "Code/Game/items/XTrigger_Camera_Values.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraMode_Spline.h"
#include "Code/Game/player/XCameraState.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace TestSupport;

constexpr float kCameraPi = std::numbers::pi_v<float>;
constexpr HashCode kCameraNoPath = 0x0B000000;

uint32_t CameraFloatWord(float f) { return std::bit_cast<uint32_t>(f); }

class CameraTriggerTest : public DeviceLevel {
protected:
    void SetUp() override
    {
        DeviceLevel::SetUp();
        camera = XItemHandler_Camera::CreateCameraItem(0, 0, 0);
        MakePlayer();
        camera->SetTargetItem(g_PlayerItem);
    }
    // The camera kinds and type 0 as a recording trigger.
    template <typename T = KWTrigger>
    T* BuildCameras(const TriggerTableBuilder& table)
    {
        static const XTriggerManager::TypeEntry types[] = {
            {1, &XTrigger_Camera::s_Class},          {2, &XTrigger_Camera_Marker::s_Class},
            {3, &XTrigger_Camera_Values::s_Class},   {4, &XTrigger_Camera_Sequence::s_Class},
            {0, &RecordingTrigger::s_Class},         {57, &RecordingTrigger::s_Class}};
        manager.Clear();
        EXPECT_TRUE(BuildTriggers(manager, table, types, 6));
        return At<T>(0);
    }
    template <typename T = KWTrigger>
    T* BuildCameras(const TriggerSpec& spec)
    {
        TriggerTableBuilder table;
        table.Add(spec);
        return BuildCameras<T>(table);
    }
    // A camera trigger of the mode at x with enter and exit radii in tenths.
    static TriggerSpec CameraAt(float x, uint32_t mode, uint32_t enter, uint32_t exit, uint32_t flags = 0)
    {
        return TriggerSpec().Row(kRowCameraTrigger).At(x, 0, 0).Param(0, mode).Param(1, kCameraNoPath).Param(2, flags)
            .Param(3, 0).Param(4, enter).Param(5, exit);
    }
    static void Subject(float x, float y = 0.0f) { g_PlayerItem->m_Position = {x, y, 0, 1}; }
    // The heading the follow mode was given to start from (-1: none).
    float FollowHeading() const { return static_cast<XCameraMode_Follow*>(camera->GetMode(1))->m_StartHeading; }
    // The follow mode's guide flags as "abc" letters, '-' for a clear one.
    std::string FollowGuides() const
    {
        const auto* follow = static_cast<XCameraMode_Follow*>(camera->GetMode(1));
        std::string out;
        for (int i = 0; i < 3; ++i) out += follow->m_GuideFlags[i] ? char('a' + i) : '-';
        return out;
    }
    float& SplineDistance() const { return camera->GetMode(4)->Preset()[XCameraPreset::kDistance]; }

    XItemHandler_Camera* camera = nullptr;
};

}  // namespace

// Enter 5.0 with exit 0 takes the camera and never gives it back by distance; with exit
// 7.0 it releases beyond 7.0 to the follow mode with the release flags.
TEST_F(CameraTriggerTest, EnterAndExitRadii)
{
    for (uint32_t exit : {0u, 70u}) {
        SCOPED_TRACE(exit);
        auto* t = BuildCameras<XTrigger_Camera>(CameraAt(0, 2, 50, exit, 0x20));
        ASSERT_EQ(t->GetClass(), &XTrigger_Camera::s_Class);
        camera->m_Mode = 1;
        Subject(5.1f);
        t->ProcessKind();
        EXPECT_EQ(t->m_Forced, 0);
        Subject(5.0f);
        t->ProcessKind();
        EXPECT_EQ(t->m_Forced, 1);
        EXPECT_EQ(camera->m_Mode, 2);
        EXPECT_EQ(camera->m_pOwnerTrigger, t);
        EXPECT_EQ(camera->m_ControlCounter, 1);
        Subject(7.0f);
        t->UpdateRange(3, 1e6f);  // forced: the step runs whatever the band
        EXPECT_EQ(t->m_Forced, 1);
        Subject(7.01f);
        camera->SetFollowPath(1.5f, true, true, true, kCameraNoPath);  // left over from a marker
        t->UpdateRange(3, 1e6f);
        EXPECT_EQ(t->m_Forced, exit ? 0 : 1);
        if (exit) {
            // The release hands the follow mode back with no start heading and no guides.
            EXPECT_EQ(FollowHeading(), -1.0f);
            EXPECT_EQ(FollowGuides(), "---");
        }
        EXPECT_EQ(camera->m_Mode, exit ? 1 : 2);
        EXPECT_EQ(camera->m_pOwnerTrigger, exit ? nullptr : t);
        EXPECT_EQ(camera->m_ControlCounter, exit ? 0 : 1);
        if (exit) { EXPECT_EQ(camera->m_pSplinePath, nullptr); }
        camera->m_pOwnerTrigger = nullptr;
        camera->m_ControlCounter = 0;
    }
}

// A forced trigger whose camera was handed back by someone else (no holder counted, the
// follow mode back) takes it again on its next frame, once: mode, owner and one count.
TEST_F(CameraTriggerTest, AForcedTriggerTakesTheFreedCameraBackOnce)
{
    auto* t = BuildCameras<XTrigger_Camera>(CameraAt(0, 2, 50, 70));
    Subject(1.0f);
    t->ProcessKind();
    ASSERT_EQ(t->m_Forced, 1);
    camera->SetMode(1, false, 0);
    camera->m_pOwnerTrigger = nullptr;
    camera->m_ControlCounter = 0;
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        t->ProcessKind();
        EXPECT_EQ(camera->m_Mode, 2);
        EXPECT_EQ(camera->m_pOwnerTrigger, t);
        EXPECT_EQ(camera->m_ControlCounter, 1);
    }
    // Leaving now releases it to the follow mode.
    Subject(8.0f);
    t->ProcessKind();
    EXPECT_EQ(t->m_Forced, 0);
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(camera->m_ControlCounter, 0);
    EXPECT_EQ(camera->m_pOwnerTrigger, nullptr);
}

// The first linked values trigger is forced on while the camera trigger holds the camera
// and off when it lets go; a camera already in the trigger's mode changes nothing there.
TEST_F(CameraTriggerTest, TheLinkedValuesFollowTheCameraTrigger)
{
    TriggerTableBuilder table;
    table.Add(CameraAt(0, 1, 50, 70).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowCameraValues).At(100, 0, 0));
    auto* t = BuildCameras<XTrigger_Camera>(table);
    auto* values = At<XTrigger_Camera_Values>(1);
    camera->m_Mode = 1;
    ASSERT_EQ(camera->m_pOwnerTrigger, nullptr);
    Subject(1.0f);
    t->ProcessKind();
    EXPECT_EQ(t->m_Forced, 1);
    EXPECT_EQ(values->m_Forced, 1);
    EXPECT_EQ(camera->m_pOwnerTrigger, t);
    EXPECT_EQ(camera->m_ControlCounter, 1);
    Subject(8.0f);
    t->ProcessKind();
    EXPECT_EQ(t->m_Forced, 0);
    EXPECT_EQ(values->m_Forced, 0);
    EXPECT_EQ(camera->m_ControlCounter, 0);
}

// Entering, the trigger sends each link its message once (a link whose message is 0
// gets none); staying inside sends nothing more.
TEST_F(CameraTriggerTest, EnteringSendsTheLinkMessages)
{
    TriggerTableBuilder table;
    table.Add(CameraAt(0, 2, 50, 70).Target(0, 1).Message(0, 0x100).Target(1, 2).Message(1, 0).Target(2, 2)
                  .Message(2, 0x200));
    table.Add(TriggerSpec().Row(kRowRecording));
    table.Add(TriggerSpec().Row(kRowRecording));
    auto* t = BuildCameras<XTrigger_Camera>(table);
    Subject(6.0f);
    t->ProcessKind();
    EXPECT_TRUE(At<RecordingTrigger>(1)->messages.empty());
    Subject(1.0f);
    t->ProcessKind();
    t->ProcessKind();
    const auto words = [](const RecordingTrigger* r) {
        std::vector<uint32_t> out;
        for (const auto& m : r->messages) out.push_back(m.message);
        return out;
    };
    EXPECT_EQ(words(At<RecordingTrigger>(1)), std::vector<uint32_t>{0x100});
    EXPECT_EQ(words(At<RecordingTrigger>(2)), std::vector<uint32_t>{0x200});
    camera->m_pOwnerTrigger = nullptr;
    camera->m_ControlCounter = 0;
}

// With the segment flag the first linked trigger of the same category is the marker
// point and ranges are measured to the segment; camera triggers pair only with camera
// triggers, values triggers with markers.
TEST_F(CameraTriggerTest, SegmentRangeToTheMarker)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowCameraValues).Param(0, 20).Param(2, 0x02).Target(0, 2).Target(1, 1));
    table.Add(TriggerSpec().Row(kRowCameraMarker).At(10, 0, 0));
    table.Add(TriggerSpec().Row(kRowRecording).At(-10, 0, 0));  // another category first
    table.Add(CameraAt(0, 2, 20, 0, XTrigger_Camera::FLAG_SEGMENT).Target(0, 1).Target(1, 4));
    table.Add(CameraAt(0, 1, 0, 0).At(0, 0, 10));
    auto* values = BuildCameras<XTrigger_Camera_Values>(table);
    Subject(5, 1.5f);
    values->ProcessKind();
    EXPECT_EQ(values->m_HasMarker, 1);
    EXPECT_EQ(values->m_MarkerPoint.x, 10.0f);
    EXPECT_EQ(values->m_Forced, 1);
    EXPECT_FLOAT_EQ(values->DistanceSquaredTo({5, 3, 0, 1}, true), 9.0f);
    EXPECT_FLOAT_EQ(values->DistanceSquaredTo({12, 0, 0, 1}, true), 4.0f);

    // 6.0 from the camera trigger, 0.5 from its segment to the linked camera trigger.
    auto* cam = At<XTrigger_Camera>(3);
    Subject(0.5f, 0);
    g_PlayerItem->m_Position.z = 6.0f;
    cam->ProcessKind();
    EXPECT_EQ(cam->m_MarkerPoint.z, 10.0f);
    EXPECT_EQ(cam->m_Forced, 1);
}

// Two linked mode-1 triggers: walking from one range into the other keeps the camera in
// mode 1 with no release in between; leaving both releases with the last one's flags.
TEST_F(CameraTriggerTest, LinkedTriggersHandOverAndTheLastReleases)
{
    TriggerTableBuilder table;
    table.Add(CameraAt(0, 1, 50, 60).Target(0, 1));
    table.Add(CameraAt(8, 1, 50, 60, XTrigger_Camera::FLAG_RELEASE_TRANSIENT).Param(3, 1));
    auto* a = BuildCameras<XTrigger_Camera>(table);
    auto* b = At<XTrigger_Camera>(1);
    Subject(4.5f);
    a->ProcessKind();
    b->ProcessKind();
    EXPECT_EQ(camera->m_pOwnerTrigger, b);
    EXPECT_EQ(camera->m_ControlCounter, 2);
    constexpr int32_t kNoRelease = -7;  // a transition no release sets
    camera->m_Transition = kNoRelease;
    Subject(7.0f);
    a->UpdateRange(3, 1e6f);
    b->UpdateRange(3, 1e6f);
    EXPECT_EQ(a->m_Forced, 0);
    EXPECT_EQ(camera->m_ControlCounter, 1);
    EXPECT_EQ(camera->m_Transition, kNoRelease);  // no release: the mode was not set again
    EXPECT_EQ(camera->m_pOwnerTrigger, b);
    Subject(20.0f);
    b->UpdateRange(3, 1e6f);
    EXPECT_EQ(camera->m_ControlCounter, 0);
    EXPECT_EQ(camera->m_pOwnerTrigger, nullptr);
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(camera->m_Transition, 1);  // b's transition
}

// What each mode applies: 0 places the camera at the marker looking at the trigger; 1
// gives the follow mode the heading from the marker; 3 places the camera at the marker,
// keeping its own height (0x100) or x and z (0x200); 4 sets distance and spline path
// only when the path or the mode differs; 2, 5 and 6 only switch. Control goes to the
// marker for modes 0 and 3.
TEST_F(CameraTriggerTest, ApplyByMode)
{
    const KWVector markerAt = {3, 2, 4, 1};
    const auto build = [&](uint32_t mode, uint32_t flags) {
        TriggerTableBuilder table;
        table.Add(CameraAt(0, mode, 50, 0, flags).Target(0, 1));
        table.Add(TriggerSpec().Row(kRowCameraMarker).At(markerAt.x, markerAt.y, markerAt.z));
        return BuildCameras<XTrigger_Camera>(table);
    };
    auto* fixed = build(0, 0);
    fixed->ProcessKind();
    EXPECT_EQ(camera->m_Mode, 0);
    EXPECT_EQ(g_CameraState.m_Position.x, 3.0f);
    EXPECT_EQ(g_CameraState.m_Position.z, 4.0f);
    EXPECT_EQ(g_CameraState.m_Target.x, 0.0f);
    EXPECT_EQ(camera->m_pOwnerTrigger, fixed->GetLink(0));

    camera->m_pOwnerTrigger = nullptr;
    camera->m_ControlCounter = 0;
    camera->SetFollowPath(-1.0f, true, true, true, kCameraNoPath);
    build(1, 0)->ProcessKind();
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_FLOAT_EQ(FollowHeading(), std::atan2(-3.0f, -4.0f) + 2.0f * kCameraPi);
    EXPECT_EQ(FollowGuides(), "---");

    const struct {
        uint32_t flags;
        KWVector expected;
    } looks[] = {{0, {3, 2, 4, 0}}, {0x100, {3, 50, 4, 0}}, {0x200, {100, 2, 100, 0}}, {0x300, {100, 50, 100, 0}}};
    for (const auto& l : looks) {
        g_CameraState.m_Position = {100, 50, 100, 0};
        camera->m_pOwnerTrigger = nullptr;
        camera->m_ControlCounter = 0;
        build(3, l.flags)->ProcessKind();
        EXPECT_EQ(camera->m_Mode, 3);
        EXPECT_EQ(g_CameraState.m_Position.x, l.expected.x) << l.flags;
        EXPECT_EQ(g_CameraState.m_Position.y, l.expected.y) << l.flags;
        EXPECT_EQ(g_CameraState.m_Position.z, l.expected.z) << l.flags;
    }

    // Mode 4 with a path the level lacks (the camera gets none): the distance and the
    // path are applied again while the path differs; with word 1 naming no path only once.
    for (HashCode path : {HashCode(0x0B000055), kCameraNoPath}) {
        camera->m_Mode = 1;
        camera->m_pOwnerTrigger = nullptr;
        camera->m_ControlCounter = 0;
        TriggerTableBuilder table;
        table.Add(CameraAt(0, 4, 50, 0, 0x40).Param(1, path).Param(6, CameraFloatWord(12.5f)).Param(7, CameraFloatWord(3.7f)));
        auto* spline = BuildCameras<XTrigger_Camera>(table);
        SplineDistance() = 1.0f;
        spline->ProcessKind();
        EXPECT_EQ(camera->m_Mode, 4);
        EXPECT_EQ(SplineDistance(), 12.5f) << path;
        EXPECT_EQ(camera->m_pSplinePath, nullptr);
        SplineDistance() = 1.0f;
        spline->Apply(*camera);
        EXPECT_EQ(SplineDistance(), path == kCameraNoPath ? 1.0f : 12.5f) << path;
        EXPECT_EQ(camera->m_pSplinePath, nullptr);
    }
    // Mode 4 with a path of the level: the spline runs the way word 7 (as a whole
    // number) gives, or, with flag 0x02, the way the camera chooses (one or minus one).
    {
        constexpr HashCode kSplinePath = 0x0B000056;
        MapSpec m = MapSpec::Row(2);
        m.paths = {MapSpec::Path::Through(kSplinePath, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}},
                                           XPathRecord::kSpline)};
        MapFileFixture maps(std::vector<MapSpec>{m}, "CAMSPLN");
        ASSERT_TRUE(maps.Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(maps.File(), MapFileFixture::Code(0), nullptr), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        ASSERT_NE(g_GameItemEnv.m_PathManager.FindPath(kSplinePath), nullptr);
        auto* mode = static_cast<XCameraMode_Spline*>(camera->GetMode(4));
        for (uint32_t flags : {0u, 0x02u}) {
            camera->m_Mode = 1;
            camera->m_pOwnerTrigger = nullptr;
            camera->m_ControlCounter = 0;
            mode->m_Direction = 0.0f;
            TriggerTableBuilder table;
            table.Add(CameraAt(0, 4, 50, 0, flags).Param(1, kSplinePath).Param(7, CameraFloatWord(3.7f)));
            BuildCameras<XTrigger_Camera>(table)->ProcessKind();
            EXPECT_EQ(camera->m_Mode, 4) << flags;
            ASSERT_NE(camera->m_pSplinePath, nullptr);
            if (flags)
                EXPECT_EQ(std::fabs(mode->m_Direction), 1.0f);
            else
                EXPECT_EQ(mode->m_Direction, -3.0f);
        }
        camera->SetSplinePath(nullptr, 0, false, false, false, false, false);
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
    }
    for (uint32_t mode : {2u, 5u, 6u}) {
        camera->m_pOwnerTrigger = nullptr;
        camera->m_ControlCounter = 0;
        build(mode, 0)->ProcessKind();
        EXPECT_EQ(camera->m_Mode, int32_t(mode));
    }
}

// A values trigger sets the modifiers every frame while forced and stops when left; a
// one-shot one is disabled then.
TEST_F(CameraTriggerTest, ValuesAppliedEveryFrame)
{
    auto* values = BuildCameras<XTrigger_Camera_Values>(TriggerSpec()
                                                            .Row(kRowCameraValues)
                                                            .Param(0, 30)
                                                            .Param(1, 50)
                                                            .Param(2, 0x80)
                                                            .Param(3, CameraFloatWord(150.0f))
                                                            .Param(4, CameraFloatWord(80.0f))
                                                            .Param(5, CameraFloatWord(120.0f))
                                                            .Param(6, 0x11));
    Subject(2.9f);
    camera->m_ModifiersSetThisFrame = 0;
    values->ProcessKind();
    EXPECT_EQ(camera->m_ModifiersSetThisFrame, 1);
    for (int i = 0; i < 3; ++i) {
        camera->m_ModifiersSetThisFrame = 0;
        values->UpdateRange(3, 1e6f);
        EXPECT_EQ(camera->m_ModifiersSetThisFrame, 1) << i;
    }
    EXPECT_EQ(camera->m_ModifierFlags, 0x11);
    // Flag 0x01: the distance factor 1 + 150 %; the field of view's (0x40) is not set.
    EXPECT_FLOAT_EQ(g_CameraState.m_DistanceFactor, 2.5f);
    EXPECT_FLOAT_EQ(g_CameraState.m_FOVFactor, 1.0f);
    Subject(5.1f);
    camera->m_ModifiersSetThisFrame = 0;
    values->UpdateRange(3, 1e6f);
    EXPECT_EQ(values->m_Forced, 0);
    EXPECT_FALSE(values->IsEnabled());
    values->ProcessKind();
    EXPECT_EQ(camera->m_ModifiersSetThisFrame, 0);
}

// The marker's heading: rotation y + 2 pi, + 3 pi facing away when the view looks along
// the facing; a 30-degree spread takes whichever side lies nearer the view line (ties
// h - s). Inside its range it steers the follow camera every frame; leaving clears it.
TEST_F(CameraTriggerTest, MarkerHeadingSpreadAndFaceAway)
{
    constexpr float s = 30.0f * kCameraPi / 180.0f;
    const float deg20 = 20.0f * kCameraPi / 180.0f;
    const struct {
        uint32_t flags;
        float spread;
        KWVector view;
        float expected;
    } cases[] = {
        {0, 30.0f, {std::sin(deg20), 0, std::cos(deg20), 0}, 2 * kCameraPi + s},
        {0, 30.0f, {-std::sin(deg20), 0, std::cos(deg20), 0}, 2 * kCameraPi - s},
        {0, 30.0f, {0, 0, 0, 0}, 2 * kCameraPi - s},  // a tie (camera on its target)
        {0, 0.0f, {0, 0, 1, 0}, 2 * kCameraPi},
        {XTrigger_Camera_Marker::FLAG_FACE_AWAY, 0.0f, {0, 0, 1, 0}, 3 * kCameraPi},
        {XTrigger_Camera_Marker::FLAG_FACE_AWAY, 0.0f, {0, 0, -1, 0}, 2 * kCameraPi},
    };
    for (const auto& c : cases) {
        auto* marker = BuildCameras<XTrigger_Camera_Marker>(
            TriggerSpec().Row(kRowCameraMarker).Param(0, 20).Param(2, c.flags).Param(3, CameraFloatWord(c.spread)));
        EXPECT_FLOAT_EQ(marker->HeadingFor(c.view), c.expected) << c.flags << " " << c.view.x;
    }

    auto* marker = BuildCameras<XTrigger_Camera_Marker>(
        TriggerSpec().Row(kRowCameraMarker).Param(0, 20).Param(1, 30).Param(2, 0x18).Param(4, 0x0B000031));
    g_CameraState.m_Position = {0, 0, 5, 0};
    g_CameraState.m_Target = {0, 0, 0, 0};
    Subject(1.0f);
    marker->ProcessKind();
    EXPECT_FLOAT_EQ(FollowHeading(), 2 * kCameraPi);
    static_cast<XCameraMode_Follow*>(camera->GetMode(1))->m_StartHeading = 0.0f;
    marker->UpdateRange(3, 1e6f);
    EXPECT_FLOAT_EQ(FollowHeading(), 2 * kCameraPi);  // again every frame in range
    Subject(3.1f);
    marker->UpdateRange(3, 1e6f);
    EXPECT_EQ(marker->m_Forced, 0);
    EXPECT_EQ(FollowHeading(), -1.0f);
    // An enter radius of 0: the marker only marks.
    marker->m_Parameters[0] = 0;
    Subject(0.0f);
    marker->ProcessKind();
    EXPECT_EQ(marker->m_Forced, 0);
}

// 0x100 forces on, 0x200 off (both: on, then off); Disable forces off first. A one-shot
// camera trigger is disabled after its release. The flags block is saved only with
// 0x8000; another size is refused.
TEST_F(CameraTriggerTest, MessagesDisableOneShotAndFlagsBlock)
{
    auto* t = BuildCameras<XTrigger_Camera>(CameraAt(0, 2, 50, 0, 0x8000));
    Subject(100.0f);
    manager.SendMessage(t, KWTrigger::MSG_ON);
    EXPECT_EQ(camera->m_Mode, 2);
    EXPECT_EQ(camera->m_ControlCounter, 1);
    manager.SendMessage(t, KWTrigger::MSG_OFF);
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_EQ(camera->m_ControlCounter, 0);
    manager.SendMessage(t, KWTrigger::MSG_ON | KWTrigger::MSG_OFF);
    EXPECT_EQ(t->m_Forced, 0);
    EXPECT_EQ(camera->m_ControlCounter, 0);
    manager.SendMessage(t, KWTrigger::MSG_ON);
    t->Disable();
    EXPECT_EQ(t->m_Forced, 0);
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_FALSE(t->IsEnabled());

    EXPECT_TRUE(t->HasState());
    XBinaryBuffer buffer;
    ASSERT_EQ(t->SaveState(buffer), 8);
    t->m_State &= ~KWTrigger::STATE_DISABLED;
    buffer.SetReadPosition(0);
    EXPECT_FALSE(t->LoadState(buffer, 24, 0));
    buffer.SetReadPosition(0);
    ASSERT_TRUE(t->LoadState(buffer, 8, 0));
    EXPECT_FALSE(t->IsEnabled());

    auto* once = BuildCameras<XTrigger_Camera>(CameraAt(0, 2, 50, 70, XTrigger_Camera::kFlagOneShot));
    EXPECT_FALSE(once->HasState());
    Subject(1.0f);
    once->ProcessKind();
    EXPECT_TRUE(once->IsEnabled());
    Subject(8.0f);
    once->ProcessKind();
    EXPECT_EQ(camera->m_Mode, 1);
    EXPECT_FALSE(once->IsEnabled());
}

// A sequence with links 0 and 1 plays two shots of their seconds, then returns the camera
// to mode 1: at once (game mode 0, disabled) or, with the fade flag, through the fade.
TEST_F(CameraTriggerTest, SequencePlaysItsShots)
{
    SetFrameRate(60);
    std::vector<float> followDistances;
    for (uint32_t flags : {0u, 0x1u}) {
        SCOPED_TRACE(flags);
        TriggerTableBuilder table;
        table.Add(TriggerSpec()
                      .Row(kRowCameraSequence)
                      .Param(0, CameraFloatWord(0.51f))
                      .Param(1, CameraFloatWord(1.0f))
                      .Param(6, 30)
                      .Param(7, flags)
                      .Target(0, 1)
                      .Message(0, 0x100)
                      .Target(1, 2)
                      .Message(1, 0x100));
        table.Add(TriggerSpec().Row(kRowRecording));
        table.Add(TriggerSpec().Row(kRowRecording));
        auto* seq = BuildCameras<XTrigger_Camera_Sequence>(table);
        ASSERT_EQ(seq->GetClass(), &XTrigger_Camera_Sequence::s_Class);
        camera->m_Mode = 4;
        Subject(3.1f);
        seq->UpdateRange(3, 1e6f);
        EXPECT_EQ(seq->m_SequenceState, XTrigger_Camera_Sequence::STATE_IDLE);
        Subject(3.0f);
        seq->UpdateRange(3, 1e6f);  // the start test: shot 0
        EXPECT_EQ(At<RecordingTrigger>(1)->messages.size(), 1u);
        seq->UpdateRange(3, 1e6f);  // no view: no fade to wait for
        EXPECT_EQ(seq->m_SequenceState, XTrigger_Camera_Sequence::STATE_PLAYING);
        EXPECT_EQ(app.GetTopMode(), 2);
        int frames = 0;
        while (At<RecordingTrigger>(2)->messages.empty() && frames < 1000) seq->UpdateRange(3, 1e6f), ++frames;
        EXPECT_EQ(frames, 31);  // 0.51 s, until the time left drops below 0
        // The cut-scene camera stands 7 units from its target: the follow camera taken back
        // afterwards starts from its own preset distance, with or without the fade.
        g_CameraState.m_Position = {0, 0, 0, 1};
        g_CameraState.m_Target = {0, 0, 7, 1};
        while (seq->m_SequenceState == XTrigger_Camera_Sequence::STATE_PLAYING && frames < 1000)
            seq->UpdateRange(3, 1e6f), ++frames;
        EXPECT_EQ(camera->m_Mode, 1);
        followDistances.push_back(static_cast<XCameraMode_Follow*>(camera->GetMode(1))->m_Distance);
        EXPECT_NE(followDistances.back(), 7.0f);
        EXPECT_EQ(camera->m_Transition, flags ? 1 : 0);  // the fade transition
        if (flags) {
            EXPECT_EQ(seq->m_SequenceState, XTrigger_Camera_Sequence::STATE_ENDING);
            seq->UpdateRange(3, 1e6f);
        }
        EXPECT_EQ(seq->m_SequenceState, XTrigger_Camera_Sequence::STATE_IDLE);
        EXPECT_EQ(app.GetTopMode(), 0);
        EXPECT_FALSE(seq->IsEnabled());
        EXPECT_EQ(At<RecordingTrigger>(1)->messages.size(), 1u);
        EXPECT_EQ(At<RecordingTrigger>(2)->messages.size(), 1u);
    }
    EXPECT_EQ(followDistances[0], followDistances[1]);
}

// Forcing a linked group reaches the camera-family triggers of the trigger's category
// only: another kind of the same category (a recorder of type 57) is passed by.
TEST_F(CameraTriggerTest, ForceLinkedGroupReachesOnlyCameraKinds)
{
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kRowCameraValues).Target(0, 1).Target(1, 2).Target(2, 3));
    table.Add(TriggerSpec().Row(kRowDistance));  // category 6, not a camera kind
    table.Add(TriggerSpec().Row(kRowCameraMarker));
    table.Add(CameraAt(0, 2, 0, 0));  // category 3
    auto* values = BuildCameras<XTrigger_Camera_Values>(table);
    ASSERT_EQ(At(1)->GetClass(), &RecordingTrigger::s_Class);
    values->ForceLinkedGroup(true);
    EXPECT_EQ(At<XTrigger_Camera_Marker>(2)->m_Forced, 1);
    EXPECT_EQ(At<XTrigger_Camera>(3)->m_Forced, 0);
    EXPECT_TRUE(At<RecordingTrigger>(1)->messages.empty());
    values->ForceLinkedGroup(false);
    EXPECT_EQ(At<XTrigger_Camera_Marker>(2)->m_Forced, 0);
}
