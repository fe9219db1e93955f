// Interactive device physics: moving at the handler's velocity without gravity, and the
// presses of items standing on the device (which items it accepts, its required entity,
// a press lasting one frame).
#include "Code/Game/items/XItemPhysics_Interactive.h"

#include <gtest/gtest.h>

#include "Code/Game/items/XItemHandler_MagneticBox.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "tests/support/engine/ItemPhysicsTest.h"

using namespace TestSupport;

namespace {

// Sunk a little into the pad: a radius-0.5 sphere touches it.
constexpr KWVector kOnThePad{0, 0.45f, 0, 1};

class InteractivePhysicsTest : public ItemPhysicsTest {
protected:
    // A pressure pad: the 20 x 20 floor item with interactive physics.
    XItemPhysics_Interactive* AddPad()
    {
        XItem* floor = AddPlainFloor();
        auto* pad = static_cast<XItemPhysics_Interactive*>(XItemPhysics_Interactive::s_Class.Create());
        floor->SetPhysics(pad);
        return pad;
    }
    // A mover standing on the pad, with a handler of the class.
    XItemPhysics* AddStander(const KWClassRecord* handlerClass)
    {
        XItemPhysics* p = AddMover(kOnThePad);
        if (handlerClass) p->m_pOwner->SetHandler(static_cast<KWItemHandler*>(handlerClass->Create()));
        return p;
    }
};

}  // namespace

TEST_F(InteractivePhysicsTest, MovesAtTheHandlersVelocityWithoutGravity)
{
    XItemPhysics_Interactive* pad = AddPad();
    KWItem* item = pad->m_pOwner;
    pad->m_Velocity = {0, 6, 0, 0};
    pad->m_TurnVelocity = {0, 0.1f, 0, 0};
    SetFrameRate(30);  // frame factor 2
    for (int i = 0; i < 3; ++i) pad->Update();
    EXPECT_FLOAT_EQ(item->m_Position.y, 0.6f);  // 3 frames x 6 x 2 / 60
    EXPECT_FLOAT_EQ(item->m_Rotation.y, 0.6f);  // 3 frames x 0.1 x 2
    EXPECT_FLOAT_EQ(pad->m_Velocity.y, 6.0f);   // kept
    EXPECT_FLOAT_EQ(pad->m_VelocityOut.y, 6.0f);
    EXPECT_FLOAT_EQ(pad->m_PreviousTurnVelocity.y, 0.1f);
    EXPECT_EQ(pad->m_FallSpeed, 0.0f);
}

TEST_F(InteractivePhysicsTest, AcceptedItemsPressForOneFrame)
{
    XItemPhysics_Interactive* pad = AddPad();
    XItemHandler_Player player;
    g_PlayerHandler = &player;

    XItemPhysics* walker = AddStander(&XItemHandler::s_Class);
    g_PlayerItem = static_cast<XItem*>(walker->m_pOwner);
    XItemPhysics* box = AddStander(&XItemHandler_MagneticBox::s_Class);
    XItemPhysics* other = AddStander(&XItemHandler::s_Class);
    XItemPhysics* bare = AddStander(nullptr);

    struct Case {
        const char* name;
        XItemPhysics* stander;
        uint16_t deviceFlags;
        int32_t moveState;
        bool presses;
    } cases[] = {
        {"walking player", walker, 0, 0, true},
        {"walking player, posed only", walker, XItemPhysics_Interactive::DEVICE_POSED_PLAYER, 0, false},
        {"player in state 12, posed only", walker, XItemPhysics_Interactive::DEVICE_POSED_PLAYER, 12, true},
        {"player in state 13, posed only", walker, XItemPhysics_Interactive::DEVICE_POSED_PLAYER, 13, true},
        {"player in state 14, posed only", walker, XItemPhysics_Interactive::DEVICE_POSED_PLAYER, 14, false},
        {"magnetic box", box, 0, 0, true},
        {"magnetic box, posed only", box, XItemPhysics_Interactive::DEVICE_POSED_PLAYER, 0, true},
        {"other handler", other, 0, 0, false},
        {"no handler", bare, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pad->Update();  // the last case's press ends
        ASSERT_EQ(pad->m_DeviceFlags & XItemPhysics_Interactive::DEVICE_PRESSED, 0);
        ASSERT_EQ(pad->m_pFirstRider, nullptr);
        pad->m_DeviceFlags = c.deviceFlags;
        player.m_MoveState = c.moveState;
        c.stander->m_pOwner->SetPosition(kOnThePad);
        c.stander->ResolveCollisions();
        ASSERT_TRUE(c.stander->m_Flags2 & XItemPhysics::CONTACT_GROUND);
        EXPECT_EQ(pad->m_pToucher, c.stander->m_pOwner);
        EXPECT_EQ((pad->m_DeviceFlags & XItemPhysics_Interactive::DEVICE_PRESSED) != 0, c.presses);
        EXPECT_EQ(pad->m_pFirstRider, c.presses ? c.stander->m_pOwner : nullptr);
    }
    // The press and the toucher last until the device's next update.
    pad->m_DeviceFlags = 0;
    walker->m_pOwner->SetPosition(kOnThePad);
    walker->ResolveCollisions();
    EXPECT_EQ(pad->m_pFirstRider, walker->m_pOwner);
    pad->Update();
    EXPECT_EQ(pad->m_pFirstRider, nullptr);
    EXPECT_EQ(pad->m_pToucher, nullptr);
    EXPECT_EQ(pad->m_DeviceFlags, 0);
}

TEST_F(InteractivePhysicsTest, RequiredEntityAndContactMarks)
{
    XItemPhysics_Interactive* pad = AddPad();
    XItemPhysics* box = AddStander(&XItemHandler_MagneticBox::s_Class);
    // The floor's own entity presses; another entity leaves the device untouched.
    pad->m_RequiredEntity = kFloorEntity;
    box->ResolveCollisions();
    EXPECT_EQ(pad->m_pFirstRider, box->m_pOwner);
    pad->Update();
    pad->m_RequiredEntity = kFloorEntity + 1;
    box->m_pOwner->SetPosition(kOnThePad);
    box->ResolveCollisions();
    EXPECT_EQ(pad->m_pFirstRider, nullptr);
    EXPECT_EQ(pad->m_pToucher, nullptr);

    // Called directly: a wall contact only gets its mark; a foreign-entity floor contact
    // not even that; physics without an item is ignored.
    KWContact contact{};
    XItemPhysics loose;
    pad->OnContact(&loose, contact);
    EXPECT_EQ(contact.m_ContactFlags, 0);
    pad->m_RequiredEntity = XItemPhysics_Interactive::kAnyEntity;
    pad->OnContact(box, contact);
    EXPECT_EQ(contact.m_ContactFlags, KWContact::kCallbackCalled);
    EXPECT_EQ(pad->m_pToucher, nullptr);
    contact.m_ContactFlags = KWContact::kFloor;
    pad->m_RequiredEntity = kFloorEntity;
    pad->OnContact(box, contact);  // no mesh: not the entity
    EXPECT_EQ(contact.m_ContactFlags, KWContact::kFloor);
    EXPECT_EQ(pad->m_pToucher, nullptr);
}
