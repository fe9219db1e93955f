// Path-object triggers (platform, lift, vehicle) and the vehicle handler: the item, controller, speeds and platform
// physics they make, the range distance through the path, the on/off messages with
// their sounds, the platform's pause, and the 48-byte record that puts the object back
// on its path.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Code/Game/items/XItemHandler_Platform.h"
#include "Code/Game/items/XItemPhysics_Platform.h"
#include "Code/Game/items/XPathController_Lift.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XTrigger_Lift.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"
#include "Code/Game/items/XTrigger_Platform.h"
#include "Code/Game/items/XTrigger_Vehicle.h"
#include "Code/Game/items/XItemHandler_Vehicle.h"
#include "Code/Game/items/XPathController_Vehicle.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/engine/TestAnimator.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/DeviceLevel.h"
#include "tests/support/EntityLocatorBlockBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <tuple>
#include <vector>
#include <memory>

namespace {

using namespace TestSupport;

// Class-table rows of the path-object kinds (type ids 28, 30 and 39).
constexpr uint32_t kPathObjRowPlatform = 8, kPathObjRowLift = 37, kPathObjRowVehicle = 80;
// A straight path along x through five points 10 units apart; a second one further off.
constexpr HashCode kPathObjLine = 0x0B000041, kPathObjOther = 0x0B000042;

uint32_t PathObjFloat(float f) { return std::bit_cast<uint32_t>(f); }

class PathObjectTriggerTest : public DeviceLevel {
protected:
    // The wheel and axle models of vehicles; the axle carries two wheel markers.
    void AddToLevel(GeoFileBuilder& b) override
    {
        b.AddEntityEntry(XItemHandler_Vehicle::kWheelModel, b.AddEntity(0));
        const int axle = b.AddEntity(0);
        const std::vector<uint8_t> wheels = EntityLocatorBlock(
            {{XItemHandler_Vehicle::kWheelMarker, {1.5f, 0, 0}}, {XItemHandler_Vehicle::kWheelMarker, {-1.5f, 0, 0}}});
        b.SetOptionalParts(axle, {{5, b.AddBlob(0, wheels, 4)}});
        b.AddEntityEntry(XItemHandler_Vehicle::kAxleModel, axle);
    }
    void SetUp() override
    {
        DeviceLevel::SetUp();
        MapSpec m = MapSpec::Row(2);
        m.paths = {MapSpec::Path::Through(kPathObjLine, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}),
                   MapSpec::Path::Through(kPathObjOther, {{0, 0, 100}, {10, 0, 100}})};
        maps = std::make_unique<MapFileFixture>(std::vector<MapSpec>{m}, "PATHOBJ");
        ASSERT_TRUE(maps->Linked());
        ASSERT_NE(g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), nullptr), nullptr);
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        SetFrameRate(60);
    }
    void TearDown() override
    {
        g_GameItemEnv.ClearLevelItems();
        manager.Clear();
        g_GameItemEnv.m_PathManager.Clear();
        g_GameItemEnv.ReleaseMaps();
        maps.reset();
        DeviceLevel::TearDown();
    }
    static TriggerSpec Platform()
    {
        return TriggerSpec().Row(kPathObjRowPlatform).Entity(int32_t(kDeviceScript)).Param(2, kPathObjLine);
    }
    static TriggerSpec Lift() { return TriggerSpec().Row(kPathObjRowLift).Entity(int32_t(kModel)).Param(1, kPathObjLine); }

    std::unique_ptr<MapFileFixture> maps;
};

}  // namespace

// A platform makes its item (item flag 0x4), a platform controller on its path placed at
// the point nearest the item, the speeds and turn flags of its words, the spin of words
// 1, 3, 4, and platform physics without gravity with the rider options; a lift takes
// its controller's flags, call radius and stop time from its words.
TEST_F(PathObjectTriggerTest, ActivationBuildsControllerSpeedsAndPhysics)
{
    auto* platform = Build<XTrigger_Platform>(Platform()
                                                  .At(12, 0, 1)
                                                  .Param(0, 0x101)
                                                  .Param(3, PathObjFloat(90.0f))
                                                  .Param(5, PathObjFloat(20.0f))
                                                  .Param(6, PathObjFloat(5.0f))
                                                  .Param(7, XTrigger_Platform::OPT_TILT | 0x10 | 0x80));
    ASSERT_EQ(platform->GetClass(), &XTrigger_Platform::s_Class);
    EXPECT_EQ(platform->m_Path.m_On, 1);
    platform->Activate();
    XItemHandler_Platform* handler = platform->GetHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(platform->m_pItem->m_Flags & 0x4);
    EXPECT_EQ(handler->m_Running, 1);
    EXPECT_EQ(handler->m_Mode, XItemHandler_Platform::MODE_PATH | XItemHandler_Platform::MODE_SPIN);
    ASSERT_TRUE(IsKindOf(handler->m_pController, &XPathController_Platform::s_Class));
    auto* controller = static_cast<XPathController_Platform*>(handler->m_pController);
    EXPECT_EQ(controller->m_PathId, kPathObjLine);
    EXPECT_EQ(controller->m_PreviousPoint, 1);
    EXPECT_FLOAT_EQ(platform->m_pItem->m_Position.x, 10.0f);
    EXPECT_FLOAT_EQ(controller->m_TargetSpeed, 2.0f);
    EXPECT_FLOAT_EQ(controller->m_SpeedSmoothing, 0.5f);
    EXPECT_FLOAT_EQ(controller->m_Speed, 0.0f);
    EXPECT_EQ(controller->m_Flags & 0x30, 0x10);
    EXPECT_FLOAT_EQ(controller->m_SpinRate[0], 90.0f);
    ASSERT_TRUE(IsKindOf(platform->m_pItem->m_pPhysics, &XItemPhysics_Platform::s_Class));
    auto* physics = static_cast<XItemPhysics_Platform*>(platform->m_pItem->m_pPhysics);
    EXPECT_EQ(physics->m_PlatformFlags, XItemPhysics_Platform::PLATFORM_TILT);
    EXPECT_EQ(physics->m_Flags & 0x3, 0x3);
    EXPECT_EQ(physics->m_Gravity, 0.0f);
    EXPECT_TRUE(platform->m_State & KWTrigger::STATE_ITEM_ACTIVE);

    auto* lift = Build<XTrigger_Lift>(Lift().Param(2, 0x5 | XTrigger_Lift::OPT_DIP).Param(4, 30).Param(5, PathObjFloat(-1.5f)));
    lift->Activate();
    ASSERT_NE(lift->GetHandler(), nullptr);
    ASSERT_TRUE(IsKindOf(lift->GetHandler()->m_pController, &XPathController_Lift::s_Class));
    auto* liftController = static_cast<XPathController_Lift*>(lift->GetHandler()->m_pController);
    EXPECT_EQ(liftController->m_Flags & 0x70, 0x50);
    EXPECT_FLOAT_EQ(liftController->m_CallRadius, 3.0f);
    EXPECT_FLOAT_EQ(liftController->m_StopTime, 1.5f);
    EXPECT_FLOAT_EQ(liftController->m_TargetSpeed, 1.0f);
    EXPECT_FLOAT_EQ(liftController->m_Speed, 1.0f);
    EXPECT_EQ(static_cast<XItemPhysics_Platform*>(lift->m_pItem->m_pPhysics)->m_PlatformFlags,
              XItemPhysics_Platform::PLATFORM_DIP);

    // A lift without a path makes nothing.
    for (uint32_t none : {0x0B000000u, 0u, 0xFFFFFFFFu}) {
        auto* bare = Build<XTrigger_Lift>(Lift().Param(1, none));
        bare->Activate();
        EXPECT_EQ(bare->m_pItem, nullptr) << none;
    }
}

// The range distance is the distance to the path within 30 units (0 while a rider is
// carried), else the trigger's own: a platform 40 units from the player but within 20
// of its path is near; the platform's radii grew by 15.
TEST_F(PathObjectTriggerTest, RangeDistanceRunsThroughThePath)
{
    const KWTrigger* plain = Build(Lift());
    const float inner = plain->m_InnerRadius, outer = plain->m_OuterRadius;
    auto* platform = Build<XTrigger_Platform>(Platform().At(0, 0, 0));
    EXPECT_FLOAT_EQ(platform->m_InnerRadius, inner + 15.0f);
    EXPECT_FLOAT_EQ(platform->m_OuterRadius, outer + 15.0f);
    const struct {
        KWVector player;
        bool rider;
        float expected;
    } cases[] = {
        {{40, 0, 20, 1}, false, 400.0f},   // 40 from the trigger, 20 from the path
        {{40, 0, 20, 1}, true, 0.0f},      // carried within 30
        {{60, 0, 0, 1}, false, 400.0f},    // past the path's end: 20 from it
        {{10, 0, 50, 1}, false, 2600.0f},  // 50 from the path: the trigger's own
        {{10, 0, 50, 1}, true, 2600.0f},   // a rider does not count that far
    };
    platform->Activate();
    ASSERT_NE(platform->m_pItem, nullptr);
    auto* physics = static_cast<XItemPhysics*>(platform->m_pItem->m_pPhysics);
    for (const auto& c : cases) {
        physics->m_pFirstRider = c.rider ? platform->m_pItem : nullptr;
        EXPECT_FLOAT_EQ(platform->DistanceSquaredTo(c.player, false), c.expected) << c.player.x << " " << c.player.z;
    }
    physics->m_pFirstRider = nullptr;
}

// On and off with the sound option: the running loop (here replaced through a linked
// object-audio trigger) plays while on; a repeated on with word 7 bit 0x200 reverses the
// platform; without the option no sound plays. The lift's on also calls its controller.
TEST_F(PathObjectTriggerTest, OnOffMessagesRunTheObjectWithItsSounds)
{
    constexpr HashCode kRunning = 0x1AF00999;
    for (const bool sounds : {false, true}) {
        SCOPED_TRACE(sounds);
        TriggerTableBuilder table;
        const uint32_t options = XTrigger_Platform::OPT_REVERSE | (sounds ? XTrigger_Platform::OPT_SOUNDS : 0u);
        table.Add(Platform().At(12, 0, 0).Param(7, options).Target(0, 1));
        table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, 0xFFFFFFFFu).Param(1, XTrigger_ObjectAudio::kNoSound)
                      .Param(2, kRunning).Param(3, 0xFFFFFFFFu));
        auto* platform = Build<XTrigger_Platform>(table);
        EXPECT_EQ(platform->GetSoundId(0), 0x1AF00357u);  // -1 keeps the kind's own
        EXPECT_EQ(platform->GetSoundId(1), 0x1AF00357u);  // so does 0x1AF00001
        EXPECT_EQ(platform->GetSoundId(2), kRunning);
        platform->Activate();
        XItemHandler_Platform* handler = platform->GetHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->m_Running, 0);
        platform->ReceiveMessage(0x100, nullptr);
        EXPECT_EQ(platform->m_Path.m_On, 1);
        EXPECT_EQ(handler->m_Running, 1);
        EXPECT_EQ(IsSoundPlaying(handler, kRunning), sounds);
        const uint8_t before = handler->m_pController->m_Reversing;
        const int16_t target = handler->m_pController->m_TargetPoint;
        platform->ReceiveMessage(0x100, nullptr);
        EXPECT_NE(handler->m_pController->m_Reversing, before);
        EXPECT_NE(handler->m_pController->m_TargetPoint, target);
        EXPECT_EQ(platform->m_Path.m_Reversing, 1);
        platform->ReceiveMessage(0x200, nullptr);
        EXPECT_EQ(platform->m_Path.m_On, 0);
        EXPECT_EQ(handler->m_Running, 0);
        EXPECT_FALSE(IsSoundPlaying(handler, kRunning));
        platform->ReceiveMessage(0x200, nullptr);  // off again: nothing
        EXPECT_EQ(platform->m_Path.m_On, 0);
    }
    auto* lift = Build<XTrigger_Lift>(Lift().Param(2, XTrigger_Lift::kOptionSounds));
    lift->Activate();
    ASSERT_NE(lift->GetHandler(), nullptr);
    lift->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(lift->GetHandler()->m_Running, 1);
    EXPECT_TRUE(IsSoundPlaying(lift->GetHandler(), 0x1AF0032E));
    EXPECT_EQ(static_cast<XPathController_Lift*>(lift->GetHandler()->m_pController)->m_CallRequest, 1);
}

// With the sound option, switching on plays the start sound (sound 0) once and switching
// off the stop sound (sound 1) once; a repeated on or off plays neither again.
TEST_F(PathObjectTriggerTest, OnAndOffPlayTheStartAndStopSoundsOnce)
{
    constexpr HashCode kStart = 0x1AF00991, kStop = 0x1AF00992;
    ASSERT_NE(g_SoundClient, nullptr);
    TriggerTableBuilder table;
    table.Add(Platform().At(12, 0, 0).Param(7, XTrigger_Platform::OPT_SOUNDS).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, kStart).Param(1, kStop).Param(2, 0xFFFFFFFFu)
                  .Param(3, 0xFFFFFFFFu));
    auto* platform = Build<XTrigger_Platform>(table);
    platform->Activate();
    ASSERT_NE(platform->GetHandler(), nullptr);
    const auto voices = [](HashCode id) {
        int n = 0;
        for (KWListNode* v = g_SoundClient->m_Voices.m_pFirst; v; v = v->m_pNext)
            n += KWSoundVoice::FromClientNode(v)->m_SoundId == id ? 1 : 0;
        return n;
    };
    for (const auto& [message, starts, stops] :
         {std::tuple{0x100u, 1, 0}, {0x100u, 1, 0}, {0x200u, 1, 1}, {0x200u, 1, 1}, {0x100u, 2, 1}}) {
        platform->ReceiveMessage(message, nullptr);
        EXPECT_EQ(voices(kStart), starts) << std::hex << message;
        EXPECT_EQ(voices(kStop), stops) << std::hex << message;
    }
}

// A repeated on with word 7 bit 0x200 always turns the kept direction, but reverses the
// controller only of a platform that has its item and a path.
TEST_F(PathObjectTriggerTest, RepeatedOnReversesTheControllerOnlyOnAPath)
{
    auto* idle = Build<XTrigger_Platform>(Platform().Param(0, 1).Param(7, XTrigger_Platform::OPT_REVERSE));
    ASSERT_EQ(idle->m_Path.m_On, 1);
    ASSERT_EQ(idle->GetHandler(), nullptr);
    idle->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(idle->m_Path.m_Reversing, 1);

    auto* still = Build<XTrigger_Platform>(Platform().Param(0, 1).Param(2, 0).Param(7, XTrigger_Platform::OPT_REVERSE));
    still->Activate();
    ASSERT_NE(still->GetHandler(), nullptr);
    XPathController* controller = still->GetHandler()->m_pController;
    ASSERT_NE(controller, nullptr);
    const uint8_t before = controller->m_Reversing;
    still->ReceiveMessage(0x100, nullptr);
    EXPECT_EQ(controller->m_Reversing, before);
    EXPECT_EQ(still->m_Path.m_Reversing, 1);
}

// A platform paused for 2 seconds while on resumes on its own after 120 frames; one
// paused while off stays off; option 0x4 ignores the pause; a pause while paused starts
// the time over.
TEST_F(PathObjectTriggerTest, PausedPlatformResumesOnlyWhenItWasOn)
{
    const struct {
        uint32_t on, options;
        int pauseFrames;  // -1: never paused
        uint8_t after;
    } cases[] = {{1, 0, 120, 1}, {0, 0, -1, 0}, {1, XTrigger_Platform::OPT_NO_PAUSE, -1, 1}};
    for (const auto& c : cases) {
        auto* platform = Build<XTrigger_Platform>(Platform().Param(0, c.on).Param(7, c.options));
        platform->StartTimer(2.0f);
        EXPECT_EQ(platform->m_Path.m_On, c.pauseFrames > 0 ? 0 : c.on);
        int frames = 0;
        while (frames < 200 && platform->m_Timer.m_Running) platform->UpdateRange(3, 1e9f), ++frames;
        EXPECT_NEAR(c.pauseFrames > 0 ? frames : -1, c.pauseFrames, 1);
        EXPECT_EQ(platform->m_Path.m_On, c.after);
    }
    auto* platform = Build<XTrigger_Platform>(Platform().Param(0, 1));
    platform->StartTimer(2.0f);
    for (int i = 0; i < 60; ++i) platform->UpdateRange(3, 1e9f);
    platform->StartTimer(2.0f);
    EXPECT_EQ(platform->m_Timer.m_Elapsed, 0.0f);
    EXPECT_EQ(platform->m_Timer.m_Flag, 1);
}

// The record is 48 bytes: on/off, the kept words, the override, the pending path, the
// previous point and the direction. A platform restored after passing point 3 backward
// restarts from point 3 in the same direction with its pending path; the override is
// the path its controller follows. A record of another size is refused.
TEST_F(PathObjectTriggerTest, RecordPutsThePlatformBackOnItsPath)
{
    auto* platform = Build<XTrigger_Platform>(Platform().Param(0, 1));
    platform->Activate();
    XPathController* controller = platform->GetHandler()->m_pController;
    controller->m_Reversing = 1;
    controller->PlaceAtPoint(3);
    platform->SetNextPath(kPathObjOther);
    EXPECT_EQ(controller->m_PendingPathId, kPathObjOther);
    platform->m_Path.m_Kept[1] = 77;
    XBinaryBuffer buffer;
    ASSERT_EQ(platform->SaveState(buffer), 48);
    const uint8_t* bytes = buffer.GetData();
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[32], 77);
    EXPECT_EQ(std::memcmp(bytes + 40, &kPathObjOther, 4), 0);
    EXPECT_EQ(bytes[44] | (bytes[45] << 8), 3);
    EXPECT_EQ(bytes[46], 1);

    for (const HashCode saved : {0xFFFFFFFFu, kPathObjLine}) {
        auto* restored = Build<XTrigger_Platform>(Platform().Param(0, 0));
        std::memcpy(buffer.GetData() + 36, &saved, 4);
        buffer.SetReadPosition(0);
        ASSERT_TRUE(restored->LoadState(buffer, 48, 0));
        EXPECT_EQ(restored->m_Path.m_On, 1);
        EXPECT_EQ(restored->m_Path.m_PathOverride, saved);
        EXPECT_EQ(restored->m_Path.m_PendingPath, kPathObjOther);
        EXPECT_EQ(restored->m_Path.m_Kept[1], 77u);
        restored->Activate();
        ASSERT_NE(restored->GetHandler(), nullptr);
        XPathController* again = restored->GetHandler()->m_pController;
        EXPECT_EQ(again->m_PathId, kPathObjLine);
        EXPECT_EQ(again->m_PreviousPoint, 3);
        EXPECT_EQ(again->m_TargetPoint, 2);
        EXPECT_EQ(again->m_Reversing, 1);
        EXPECT_EQ(again->m_PendingPathId, kPathObjOther);
        EXPECT_FLOAT_EQ(restored->m_pItem->m_Position.x, 30.0f);
        restored->TrackItemPosition();
        EXPECT_EQ(restored->m_Path.m_PreviousPoint, 3);
        // The path switch's settlement forgets the point.
        restored->SetPathPoint(-1);
        EXPECT_EQ(restored->m_Path.m_PreviousPoint, 0xFFFF);
    }
    buffer.SetReadPosition(0);
    EXPECT_FALSE(Build<XTrigger_Platform>(Platform())->LoadState(buffer, 28, 0));
}

// A vehicle runs exactly while its zone is resident; one without a path makes nothing;
// made, it is in game list 0x80, drives with its loop from the start (no sound option),
// its controller faces the heading, and its item is drawn with zone culling.
TEST_F(PathObjectTriggerTest, VehicleRunsWhileItsZoneIsResident)
{
    auto* bare = Build<XTrigger_Vehicle>(TriggerSpec().Row(kPathObjRowVehicle).Entity(int32_t(kModel)).Param(1, 0x0B000000u));
    ASSERT_EQ(bare->GetClass(), &XTrigger_Vehicle::s_Class);
    bare->Activate();
    EXPECT_EQ(bare->m_pItem, nullptr);

    auto* vehicle = Build<XTrigger_Vehicle>(
        TriggerSpec().Row(kPathObjRowVehicle).Entity(int32_t(kModel)).At(5, 0, 0).Param(0, 1).Param(1, kPathObjLine));
    KWMapZoneState* zone = KWItemEnv::GetInstance()->GetZoneState(int16_t(vehicle->m_ZoneCode));
    ASSERT_NE(zone, nullptr);
    for (const int32_t resident : {1, 0}) {
        zone->m_Resident = resident;
        EXPECT_EQ(vehicle->DistanceSquaredTo({1000, 0, 1000, 1}, false), resident ? 0.0f : FLT_MAX);
    }
    vehicle->Activate();
    XItemHandler_Vehicle* handler = vehicle->GetHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(vehicle->m_pItem->m_GameListMask, 0x84u);
    EXPECT_EQ(handler->m_Running, 1);
    EXPECT_TRUE(IsSoundPlaying(handler, 0x1AF00377));
    ASSERT_TRUE(IsKindOf(handler->m_pController, &XPathController_Vehicle::s_Class));
    EXPECT_EQ(handler->m_pController->m_Flags & 0x10, 0x10);
    EXPECT_EQ(vehicle->m_pItem->CullMode(), 1);
    EXPECT_EQ(vehicle->m_pItem->CullResult(), 0);
    vehicle->ReceiveMessage(0x200, nullptr);
    EXPECT_EQ(handler->m_Running, 0);
    EXPECT_FALSE(IsSoundPlaying(handler, 0x1AF00377));
}

// Wheels on every wheel marker of the body, axles on every axle marker, in the order
// the markers come; each axle right away gets wheels on its own wheel markers, placed
// in the axle's frame and attached to it; the records own their animators.
TEST_F(PathObjectTriggerTest, VehicleBuildsWheelsAndAxlesFromMarkers)
{
    auto* vehicle = Build<XTrigger_Vehicle>(
        TriggerSpec().Row(kPathObjRowVehicle).Entity(int32_t(kModel)).Param(1, kPathObjLine));
    vehicle->Activate();
    XItemHandler_Vehicle* handler = vehicle->GetHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->m_Wheels.GetCount(), 0);  // the plain model has no markers
    auto* body = TestAnimator::Make();
    body->AddMarker(XItemHandler_Vehicle::kWheelMarker, {1, 0, -2, 0});
    body->AddMarker(XItemHandler_Vehicle::kAxleMarker, {0, 0, 2, 0});
    body->AddMarker(XItemHandler_Vehicle::kWheelMarker, {-1, 0, -2, 0});
    vehicle->m_pItem->AddAnimator(body);
    handler->AttachWheels();
    ASSERT_EQ(handler->m_Wheels.GetCount(), 5);
    KWItemAnimator* axle = handler->m_Wheels[2]->m_pAnimator;
    const struct {
        int32_t kind;
        float x, z;
        KWItemAnimator* parent;
    } expected[] = {{XVehicleWheel::KIND_WHEEL, 1, -2, nullptr},
                    {XVehicleWheel::KIND_WHEEL, -1, -2, nullptr},
                    {XVehicleWheel::KIND_AXLE, 0, 2, nullptr},
                    {XVehicleWheel::KIND_WHEEL, 1.5f, 0, axle},
                    {XVehicleWheel::KIND_WHEEL, -1.5f, 0, axle}};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const XVehicleWheel* wheel = handler->m_Wheels[i];
        EXPECT_EQ(wheel->m_Kind, expected[i].kind);
        EXPECT_EQ(wheel->m_pParent, expected[i].parent);
        ASSERT_NE(wheel->m_pAnimator, nullptr);
        EXPECT_EQ(wheel->m_pAnimator->m_Position.x, expected[i].x);
        EXPECT_EQ(wheel->m_pAnimator->m_Position.z, expected[i].z);
        EXPECT_EQ(wheel->m_pAnimator->m_RotationOrder, KW_EULER_QUAT);
    }
    std::vector<KWPlacementItem*> onAxle;
    for (KWPlacementItem* c = axle->GetFirstChild(); c; c = c->GetNext()) onAxle.push_back(c);
    EXPECT_EQ(onAxle, (std::vector<KWPlacementItem*>{handler->m_Wheels[3]->m_pAnimator, handler->m_Wheels[4]->m_pAnimator}));
}

// Steering eases toward ten times the frame's turn by a tenth a frame (axles and the
// wheels on them); rolling follows the speed; a standing vehicle's wheels keep their
// roll; nothing turns while the item's zone is culled.
TEST_F(PathObjectTriggerTest, VehicleWheelsRollAndSteer)
{
    auto* vehicle = Build<XTrigger_Vehicle>(
        TriggerSpec().Row(kPathObjRowVehicle).Entity(int32_t(kModel)).Param(0, 1).Param(1, kPathObjLine));
    vehicle->Activate();
    XItemHandler_Vehicle* handler = vehicle->GetHandler();
    ASSERT_NE(handler, nullptr);
    auto* axle = TestAnimator::Make();
    auto* front = TestAnimator::Make();
    auto* back = TestAnimator::Make();
    vehicle->m_pItem->AddAnimator(axle);
    axle->AddChild(front);
    vehicle->m_pItem->AddAnimator(back);
    for (auto [animator, parent, kind] : {std::tuple<KWItemAnimator*, KWItemAnimator*, int32_t>{axle, nullptr, 1},
                                          {front, axle, 0}, {back, nullptr, 0}}) {
        void* mem = MemAlloc(sizeof(XVehicleWheel));
        handler->m_Wheels.Add(new (mem) XVehicleWheel{animator, parent, 0.0f, 0.0f, kind});
    }
    auto* physics = static_cast<XItemPhysics*>(vehicle->m_pItem->m_pPhysics);
    physics->m_Velocity = {3, 0, 4, 0};  // speed 5
    handler->m_PreviousYaw = 0.0f;
    vehicle->m_pItem->m_Rotation.y = 0.01f;
    handler->TurnWheels(physics);
    const float roll = -2.0f * std::asin(5.0f * 0.02f);
    EXPECT_FLOAT_EQ(handler->m_Wheels[0]->m_Steer, 0.01f);  // (0.1 - 0) x 0.1
    EXPECT_FLOAT_EQ(handler->m_Wheels[1]->m_Steer, 0.01f);
    EXPECT_FLOAT_EQ(handler->m_Wheels[2]->m_Steer, 0.0f);
    EXPECT_FLOAT_EQ(handler->m_Wheels[0]->m_Roll, 0.0f);
    EXPECT_FLOAT_EQ(handler->m_Wheels[1]->m_Roll, roll);
    EXPECT_FLOAT_EQ(handler->m_Wheels[2]->m_Roll, roll);
    EXPECT_NEAR(back->m_Rotation.x, std::sin(roll / 2), 1e-5f);
    EXPECT_NEAR(axle->m_Rotation.y, std::sin(0.01f / 2), 1e-5f);
    physics->m_Velocity = {0, 0, 0, 0};
    handler->m_PreviousYaw = 0.01f;
    handler->TurnWheels(physics);
    EXPECT_FLOAT_EQ(handler->m_Wheels[2]->m_Roll, roll);  // parked
    EXPECT_FLOAT_EQ(handler->m_Wheels[0]->m_Steer, 0.009f);

    // Culled: the active step leaves the wheels alone.
    vehicle->m_pItem->CullResult() = 1;
    physics->m_Velocity = {3, 0, 4, 0};
    handler->UpdateActive();
    EXPECT_FLOAT_EQ(handler->m_Wheels[2]->m_Roll, roll);
}

// The way is blocked only by a player standing within 1.6 units of the point 3.5 units
// along the vehicle's facing, no more than 2 units above it and not below it. Blocked,
// the vehicle brakes, switches to its standing loop and waits 3 seconds, and stays while
// the player stays (the horn sounds each time); once clear it drives on at its word 2
// speed (1.0 for 0) with its driving loop.
TEST_F(PathObjectTriggerTest, VehicleStopsForThePlayerAndDrivesOn)
{
    // The linked audio gives the vehicle a standing loop (its own sound 3 is none).
    constexpr HashCode kStanding = 0x1AF00993;
    TriggerTableBuilder table;
    table.Add(
        TriggerSpec().Row(kPathObjRowVehicle).Entity(int32_t(kModel)).Param(0, 1).Param(1, kPathObjLine).Target(0, 1));
    table.Add(TriggerSpec().Row(kRowObjectAudio).Param(0, 0xFFFFFFFFu).Param(1, 0xFFFFFFFFu).Param(2, 0xFFFFFFFFu)
                  .Param(3, kStanding));
    auto* vehicle = Build<XTrigger_Vehicle>(table);
    vehicle->Activate();
    XItemHandler_Vehicle* handler = vehicle->GetHandler();
    ASSERT_NE(handler, nullptr);
    vehicle->m_pItem->m_Position = {0, 0, 0, 1};
    vehicle->m_pItem->m_Rotation.y = 0.0f;  // the checked point is (0, 0, -3.5)
    MakePlayer();
    const struct {
        KWVector at;
        bool blocked;
    } cases[] = {{{0, 0, -3.5f, 1}, true},   {{0, 2.0f, -3.5f, 1}, true},  {{0, 2.5f, -3.5f, 1}, false},
                 {{0, -0.01f, -3.5f, 1}, false}, {{1.5f, 0, -3.5f, 1}, true}, {{1.7f, 0, -3.5f, 1}, false},
                 {{1.6f, 0, -3.5f, 1}, false}, {{0, 0, 3.5f, 1}, false}};
    for (const auto& c : cases) {
        g_PlayerItem->m_Position = c.at;
        handler->m_StopTimer = 0.0f;
        EXPECT_EQ(handler->CheckWay(true), c.blocked) << c.at.x << " " << c.at.y << " " << c.at.z;
    }
    // Elsewhere and turned a quarter: the checked point is 3.5 units behind it along x.
    vehicle->m_pItem->m_Position = {10, 0, 5, 1};
    vehicle->m_pItem->m_Rotation.y = 1.5707964f;
    for (const auto& c : {std::pair<KWVector, bool>{{6.5f, 0, 5, 1}, true}, {{13.5f, 0, 5, 1}, false},
                          {{10, 0, 1.5f, 1}, false}}) {
        g_PlayerItem->m_Position = c.first;
        handler->m_StopTimer = 0.0f;
        EXPECT_EQ(handler->CheckWay(true), c.second) << c.first.x << " " << c.first.z;
    }
    vehicle->m_pItem->m_Position = {0, 0, 0, 1};
    vehicle->m_pItem->m_Rotation.y = 0.0f;
    g_PlayerItem->m_Position = {0, 0, -3.5f, 1};
    handler->m_StopTimer = 0.0f;
    XPathController* controller = handler->m_pController;
    constexpr HashCode kStopping = 0x1AF00378, kHorn = 0x1AF00379;
    handler->StopSound(kStopping);
    handler->StopSound(kHorn);
    ASSERT_TRUE(handler->CheckWay(false));
    EXPECT_EQ(handler->m_StopTimer, 3.0f);
    // The stopping sound (sound 1) and the horn play once.
    EXPECT_TRUE(IsSoundPlaying(handler, kStopping));
    EXPECT_TRUE(IsSoundPlaying(handler, kHorn));
    EXPECT_EQ(controller->m_TargetSpeed, 0.0f);
    EXPECT_FLOAT_EQ(controller->m_SpeedSmoothing, 0.1f);
    EXPECT_EQ(static_cast<XPathController_Vehicle*>(controller)->m_KeepTargetSpeed, 1);
    EXPECT_FALSE(IsSoundPlaying(handler, 0x1AF00377));
    // The standing loop is kept playing (a record of the handler's sounds), not played once.
    const auto kept = [handler](HashCode id) {
        for (int32_t i = 0; i < handler->m_Sounds.GetRecordCount(); ++i)
            if (handler->m_Sounds.GetRecord(i)->m_Id == id) return true;
        return false;
    };
    EXPECT_TRUE(kept(kStanding));
    EXPECT_FALSE(kept(kStopping));
    // While it waits, its active step does not check the way again.
    handler->Update();
    handler->UpdateActive();
    EXPECT_LT(handler->m_StopTimer, 3.0f);
    int restarts = 0;
    for (int frame = 0; frame < 370; ++frame) {
        const float before = handler->m_StopTimer;
        handler->Update();
        if (handler->m_StopTimer > before) ++restarts;
    }
    EXPECT_EQ(restarts, 2);  // every 3 seconds while the player stays
    // Parked for the resume (the drive's own turns would adapt the speed).
    handler->m_Running = 0;
    g_PlayerItem->m_Position = {10, 0, 10, 1};
    for (int frame = 0; frame < 181 && handler->m_StopTimer != 0.0f; ++frame) handler->Update();
    EXPECT_EQ(handler->m_StopTimer, 0.0f);
    EXPECT_FLOAT_EQ(controller->m_TargetSpeed, 1.0f);
    EXPECT_FLOAT_EQ(controller->m_SpeedSmoothing, 1.0f);
    EXPECT_EQ(static_cast<XPathController_Vehicle*>(controller)->m_KeepTargetSpeed, 0);
    EXPECT_TRUE(kept(0x1AF00377));
    EXPECT_FALSE(IsSoundPlaying(handler, kStanding));

    // Words 2 and 3 set: it drives on at word 2 x 0.1 with smoothing word 3 x 0.1.
    vehicle->m_Parameters[2] = std::bit_cast<uint32_t>(25.0f);
    vehicle->m_Parameters[3] = std::bit_cast<uint32_t>(5.0f);
    g_PlayerItem->m_Position = {0, 0, -3.5f, 1};
    ASSERT_TRUE(handler->CheckWay(false));
    g_PlayerItem->m_Position = {10, 0, 10, 1};
    for (int frame = 0; frame < 181 && handler->m_StopTimer != 0.0f; ++frame) handler->Update();
    EXPECT_EQ(handler->m_StopTimer, 0.0f);
    EXPECT_FLOAT_EQ(controller->m_TargetSpeed, 2.5f);
    EXPECT_FLOAT_EQ(controller->m_SpeedSmoothing, 0.5f);
}
