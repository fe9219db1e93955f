// The handlers of lifts and platforms: the controller's steps by activity state, the
// refusal to change state between two points, the dormant periods and the hidden step,
// the lift's sounds, and the platform's spin.
#include "Code/Game/items/XItemHandler_Lift.h"
#include "Code/Game/items/XItemHandler_Platform.h"
#include "Code/Game/items/XItemHandler_Vehicle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController_Lift.h"
#include "Code/Game/items/XPathController_Platform.h"
#include "Code/Game/items/XPathController_Vehicle.h"
#include "Code/Game/items/XTrigger_Lift.h"
#include "Code/Game/items/XTrigger_ObjectAudio.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "tests/support/engine/RecordingSoundClient.h"

namespace {

using Calls = std::vector<std::pair<int32_t, uint32_t>>;

// Controllers that record their updates.
template <typename Base>
class Recording : public Base {
public:
    bool Update(int32_t mode, uint32_t argument) override
    {
        calls.emplace_back(mode, argument);
        return true;
    }
    Calls calls;
};
using RecordingLiftController = Recording<XPathController_Lift>;
using RecordingPlatformController = Recording<XPathController_Platform>;
using RecordingVehicleController = Recording<XPathController_Vehicle>;

// Path-object handlers whose zone is in view as the test says and whose dormant steps
// are counted.
template <typename Base>
class Watched : public Base {
public:
    bool IsZoneVisible() override { return visible; }
    bool UpdateDormant() override
    {
        ++dormantSteps;
        return Base::UpdateDormant();
    }
    bool visible = true;
    int dormantSteps = 0;
};

class PathObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetFrameRate(60);
        item = static_cast<XItem*>(XItem::Create());
    }
    void TearDown() override
    {
        delete item;
        delete trigger;
        SetFrameRate(60);
    }
    template <typename Handler>
    Handler* Attach()
    {
        auto* h = new Handler;
        item->SetHandler(h);
        return h;
    }
    XItemPhysics* AddPhysics()
    {
        auto* p = new XItemPhysics();
        item->SetPhysics(p);
        return p;
    }
    XItem* item = nullptr;
    XTrigger_Lift* trigger = nullptr;
};

}  // namespace

// The lift and the vehicle hand their controller the frame's step only with physics,
// running and a controller: (0, 0) active, (1, period) dormant, (2, period) hidden.
template <typename Handler, typename Controller>
void ExpectStepsOnlyWhileRunning(XItem* item)
{
    const struct {
        bool physics, running, controller;
    } cases[] = {{true, true, true}, {false, true, true}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "physics " << c.physics << " running " << c.running << " controller "
                                        << c.controller);
        auto* lift = new Handler;
        item->SetHandler(lift);
        auto* controller = c.controller ? new Controller : nullptr;
        lift->SetPathController(controller);
        if (controller) {
            EXPECT_EQ(controller->m_pItem, item);
        }
        if (c.physics) item->SetPhysics(new XItemPhysics());
        lift->m_Running = c.running ? 1 : 0;
        lift->m_DormantPeriod = 4;
        EXPECT_TRUE(lift->UpdateActive());
        EXPECT_TRUE(lift->UpdateDormant());
        EXPECT_TRUE(lift->UpdateHidden());
        const bool steps = c.physics && c.running && c.controller;
        if (controller) {
            EXPECT_EQ(controller->calls, steps ? (Calls{{0, 0}, {1, 4}, {2, 4}}) : Calls{});
        }
        item->SetHandler(nullptr);
        delete lift;  // and its controller
        delete item->m_pPhysics;
        item->SetPhysics(nullptr);
    }
}

TEST_F(PathObjectTest, LiftAndVehicleStepTheirControllerOnlyWhileRunning)
{
    {
        SCOPED_TRACE("lift");
        ExpectStepsOnlyWhileRunning<XItemHandler_Lift, RecordingLiftController>(item);
    }
    {
        SCOPED_TRACE("vehicle");
        ExpectStepsOnlyWhileRunning<XItemHandler_Vehicle, RecordingVehicleController>(item);
    }
}

// A running lift or path platform between two points refuses to change its activity (it
// stays active when the player walks away) and takes the change at the next point; each
// accepted state sets the dormant period: 2 active or dormant, 4 hidden, 10 hidden far.
TEST_F(PathObjectTest, PathObjectsHoldTheirStateBetweenPointsAndSetTheDormantPeriod)
{
    AddPhysics();
    auto* lift = Attach<XItemHandler_Lift>();
    auto* controller = new RecordingLiftController;
    lift->SetPathController(controller);
    lift->m_Running = 1;
    controller->m_Arrived = 0;
    item->m_RequestedActivity = XItemHandler::STATE_DORMANT;
    lift->Update();
    EXPECT_EQ(item->m_CurrentActivity, XItemHandler::STATE_ACTIVE);
    controller->m_Arrived = 1;
    lift->Update();
    EXPECT_EQ(item->m_CurrentActivity, XItemHandler::STATE_DORMANT);
    const uint8_t periods[4] = {2, 2, 4, 10};
    for (int32_t s = 0; s < 4; ++s) {
        EXPECT_TRUE(lift->SetActivityState(s));
        EXPECT_EQ(lift->m_DormantPeriod, periods[s]);
        EXPECT_EQ(item->m_CurrentActivity, s);
    }
    item->SetHandler(nullptr);
    delete lift;

    // A vehicle keeps the lift's rule.
    auto* vehicle = Attach<XItemHandler_Vehicle>();
    auto* driver = new RecordingVehicleController;
    vehicle->SetPathController(driver);
    vehicle->m_Running = 1;
    driver->m_Arrived = 0;
    EXPECT_FALSE(vehicle->SetActivityState(XItemHandler::STATE_HIDDEN));
    driver->m_Arrived = 1;
    for (int32_t s = 3; s >= 0; --s) {
        EXPECT_TRUE(vehicle->SetActivityState(s));
        EXPECT_EQ(vehicle->m_DormantPeriod, periods[s]);
        EXPECT_EQ(item->m_CurrentActivity, s);
    }
    item->SetHandler(nullptr);
    delete vehicle;

    // The platform refuses only while it follows its path; at a point its controller
    // computes its heading again.
    auto* platform = Attach<XItemHandler_Platform>();
    auto* follower = new RecordingPlatformController;
    platform->SetPathController(follower);
    platform->m_Running = 1;
    follower->m_Arrived = 0;
    platform->m_Mode = XItemHandler_Platform::MODE_SPIN;
    EXPECT_TRUE(platform->SetActivityState(XItemHandler::STATE_HIDDEN));
    EXPECT_EQ(platform->m_DormantPeriod, 4);
    platform->m_Mode = XItemHandler_Platform::MODE_PATH;
    EXPECT_FALSE(platform->SetActivityState(XItemHandler::STATE_HIDDEN_FAR));
    EXPECT_EQ(item->m_CurrentActivity, XItemHandler::STATE_HIDDEN);
    follower->m_Arrived = 1;
    EXPECT_FALSE(follower->m_Flags & XPathController::FLAG_HEADING);
    EXPECT_TRUE(platform->SetActivityState(XItemHandler::STATE_HIDDEN_FAR));
    EXPECT_EQ(platform->m_DormantPeriod, 10);
}

// Hidden, a path object fades out (far, or its zone out of view) and still takes a
// dormant step every dormant period; its own hidden step is not used.
TEST_F(PathObjectTest, HiddenPathObjectsFadeAndKeepStepping)
{
    AddPhysics();
    auto* lift = Attach<Watched<XItemHandler_Lift>>();
    auto* controller = new RecordingLiftController;
    lift->SetPathController(controller);
    lift->m_Running = 1;
    controller->m_Arrived = 1;
    ASSERT_TRUE(lift->SetActivityState(XItemHandler::STATE_HIDDEN));
    const struct {
        bool far, visible;
        float fade;
    } cases[] = {{false, true, 1.0f}, {true, true, 0.0f}, {false, false, 0.0f}};
    for (const auto& c : cases) {
        lift->visible = c.visible;
        lift->dormantSteps = 0;
        controller->calls.clear();
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(lift->RunHidden(c.far));
        EXPECT_EQ(item->m_CurrentFade, c.fade);
        EXPECT_EQ(lift->dormantSteps, 2);  // every 4th frame
        EXPECT_EQ(controller->calls, (Calls{{1, 4}, {1, 4}}));
    }
}

// Stop and start sounds play only for a lift trigger with option 0x800: starting keeps
// the moving loop and drops the standing loop, stopping the other way round; a start
// while the moving loop plays changes nothing.
TEST_F(PathObjectTest, LiftSoundsNeedTheLiftTriggersOption)
{
    constexpr HashCode kStart = 0x1AF00101, kStop = 0x1AF00102, kMoving = 0x1AF00103, kStanding = 0x1AF00104;
    auto* lift = Attach<XItemHandler_Lift>();
    trigger = static_cast<XTrigger_Lift*>(XTrigger_Lift::Create());
    item->m_pOwnerTrigger = trigger;
    // The lift's own standing loop is none: a linked object-audio trigger supplies all four.
    auto* audio = static_cast<XTrigger_ObjectAudio*>(XTrigger_ObjectAudio::Create());
    audio->m_Parameters[0] = kStart;
    audio->m_Parameters[1] = kStop;
    audio->m_Parameters[2] = kMoving;
    audio->m_Parameters[3] = kStanding;
    trigger->SetLink(0, audio);
    // The one-shot start and stop sounds: voices of the sound client, counted by id.
    auto* client = new TestSupport::RecordingSoundClient;
    SetSoundClient(client);
    const auto voices = [client](HashCode id) {
        int n = 0;
        for (KWListNode* v = client->m_Voices.m_pFirst; v; v = v->m_pNext)
            n += KWSoundVoice::FromClientNode(v)->m_SoundId == id ? 1 : 0;
        return n;
    };
    for (uint32_t options : {0u, XTrigger_Lift::kOptionSounds}) {
        SCOPED_TRACE(options);
        trigger->m_Parameters[2] = options;
        const bool on = options != 0;
        const int starts = voices(kStart), stops = voices(kStop);
        lift->OnPathStart();
        EXPECT_EQ(IsSoundPlaying(lift, kMoving), on);
        EXPECT_EQ(voices(kStart), starts + (on ? 1 : 0));
        lift->OnPathStart();
        EXPECT_EQ(lift->m_Sounds.GetRecordCount(), on ? 1 : 0);
        EXPECT_EQ(voices(kStart), starts + (on ? 1 : 0));  // already moving: no second start
        EXPECT_EQ(voices(kStop), stops);
        lift->OnPathStop();
        EXPECT_FALSE(IsSoundPlaying(lift, kMoving));
        EXPECT_EQ(IsSoundPlaying(lift, kStanding), on);
        EXPECT_EQ(voices(kStop), stops + (on ? 1 : 0));
        lift->OnPathStart();
        EXPECT_EQ(IsSoundPlaying(lift, kStanding), false);
        lift->m_Sounds.RemoveAllSounds();
    }
    lift->m_Sounds.RemoveAllSounds();
    DestroySoundClient();
    // The lift controller's stops and starts reach the handler.
    AddPhysics();
    auto* controller = static_cast<XPathController_Lift*>(XPathController_Lift::Create());
    lift->SetPathController(controller);
    controller->OnStart();
    EXPECT_TRUE(IsSoundPlaying(lift, kMoving));
    controller->OnStop();
    EXPECT_TRUE(IsSoundPlaying(lift, kStanding));
    item->m_pOwnerTrigger = nullptr;
    delete audio;
}

// A running spinning platform drives its physics' turn toward the spin rate (a dormant
// step turns a whole period at once); stopped, it spins down while active and stops at
// once when dormant. A path platform steps its controller.
TEST_F(PathObjectTest, PlatformSpinsAndFollowsItsPath)
{
    XItemPhysics* physics = AddPhysics();
    auto* platform = Attach<XItemHandler_Platform>();
    auto* controller = new RecordingPlatformController;
    platform->SetPathController(controller);
    controller->m_SpinRate[1] = 60.0f;  // degrees per second
    controller->m_SpeedSmoothing = 0.5f;
    const float full = 60.0f * XPathController_Platform::kOneDegree / 60.0f;  // radians a frame
    platform->m_Mode = XItemHandler_Platform::MODE_SPIN | XItemHandler_Platform::MODE_PATH;
    platform->m_Running = 1;
    platform->m_DormantPeriod = 4;
    platform->UpdateActive();
    EXPECT_NEAR(physics->m_TurnVelocity.y, full * 0.5f, 1e-6f);
    platform->UpdateDormant();
    EXPECT_NEAR(physics->m_TurnVelocity.y, full * 4.0f, 1e-6f);
    EXPECT_EQ(controller->calls, (Calls{{0, 0}, {1, 4}}));

    platform->m_Running = 0;
    physics->m_PreviousTurnVelocity = {0, full, 0, 1};  // the last update turned at the rate
    platform->UpdateActive();  // spins down
    EXPECT_NEAR(physics->m_TurnVelocity.y, full * 0.5f, 1e-6f);
    platform->UpdateDormant();  // stops at once
    EXPECT_EQ(physics->m_TurnVelocity.y, 0.0f);
    EXPECT_EQ(controller->calls.size(), 2u);

    // Without physics nothing happens.
    delete physics;
    item->SetPhysics(nullptr);
    platform->m_Running = 1;
    EXPECT_TRUE(platform->UpdateActive());
    EXPECT_EQ(controller->calls.size(), 2u);
}
