// The player's holds off the ground: ledge grabs, hanging, climbing and dropping; the
// float in a fan's column; the glide the watch-bot carries.
#include "Code/Game/player/XItemHandler_Player.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Code/Game/player/XWeapon.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/PlayerRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

using namespace TestSupport;

namespace {

constexpr float kHoldsDegree = 0.017453292f;
constexpr KWVector kHoldsAir = {0.0f, 4.0f, 0.0f, 1.0f};
constexpr HashCode kHoldsHookGadget = 0x4800000B, kHoldsScrapGun = 0x48000005;

// A carrier's physics that counts the rider calls it gets.
class HoldsCarrierProbe : public XItemPhysics {
public:
    void AddRider(KWItem* item, uint32_t options, KWContact* contact) override
    {
        (void)contact;
        adds += item != nullptr && options == 1;
    }
    void CarryRider(KWItem* item, uint32_t options, KWContact* contact) override
    {
        (void)contact;
        carries += item != nullptr && options == 1;
    }
    int adds = 0, carries = 0;
};

class PlayerHoldsTest : public PlayerRig {
protected:
    void SetUp() override
    {
        PlayerRig::SetUp();
        for (HashCode u : {kHoldsHookGadget, kHoldsScrapGun}) AddUpgradeDefinition(m_App.m_UpgradeDefinitions, u, 0);
        ASSERT_NE(MakePlayer(kHoldsAir), nullptr);
    }
    // The world position of a marker of the player's model.
    KWVector Marker(HashCode code)
    {
        KWLocatorRecord record{};
        EXPECT_NE(m_Item->GetLocator(code, &record, 0, nullptr), 0u);
        return record.m_Position;
    }
    // A collidable item at the origin whose only entity is the collision mesh.
    XItem* AddMeshItem(const CollisionMeshSpec& mesh)
    {
        GeoFileBuilder b;
        const int entity = b.AddEntity(0, 0x600, 84);
        b.SetOptionalParts(entity, {{6, b.AddCollisionMesh(0, mesh)}});
        b.AddEntityEntry(kFloorEntity, entity);
        m_Files.push_back(std::make_unique<GeoImageFixture>(b.Build()));
        GeoImageFixture& file = *m_Files.back();
        file.GeoFile();
        EXPECT_TRUE(file.Link());
        XItem* item = AddItem(1u << KWItemEnv::COLLIDABLE_LIST, {0, 0, 0, 1});
        KWItemAnimator* animator = CreateItemAnimator(file.GeoFile(), kFloorEntity);
        EXPECT_NE(animator, nullptr);
        if (animator) item->AddAnimator(animator);
        return item;
    }
    // A ledge edge (a polyline segment 6 units long, with the surface flags) through the
    // point, facing the heading; on a carrier whose rider calls are counted when asked.
    XItem* AddLedge(const KWVector& through, float heading, uint16_t flags, HoldsCarrierProbe** carrier = nullptr)
    {
        const float dx = std::cos(heading) * 3.0f, dz = -std::sin(heading) * 3.0f;
        CollisionMeshSpec mesh;
        mesh.polylines.push_back({{through.x - dx, through.y, through.z - dz},
                                  {through.x + dx, through.y, through.z + dz, 0, flags}});
        XItem* ledge = AddMeshItem(mesh);
        if (carrier) {
            *carrier = new HoldsCarrierProbe();
            ledge->SetPhysics(*carrier);
        }
        return ledge;
    }
    // Falling in the state, heading 0, the fall speed slightly downward.
    void Falling(uint8_t state)
    {
        m_Player->m_MoveState = state;
        m_Player->m_MoveFlags = XItemHandler_Player::MOVE_DESCENDING;
        m_Physics->m_FallSpeed = -1.0f;
    }
    // The watch-bot companion item (behaviour mode 1).
    XItemHandler_WatchBot* AddCompanion()
    {
        XItem* item = AddItem(0, {0, 4, 2, 1});
        auto* bot = static_cast<XItemHandler_WatchBot*>(XItemHandler_WatchBot::Create());
        item->SetHandler(bot);
        bot->m_Mode = 1;
        m_Player->m_pWatchBotItem = item;
        return bot;
    }
    // A fan trigger at the height whose parameter word 2 is the word.
    XTrigger_Fan* Fan(float height, uint32_t word2)
    {
        m_HoldsFan.m_Position = {0.0f, height, 0.0f, 1.0f};
        m_HoldsFan.m_Parameters[2] = word2;
        return &m_HoldsFan;
    }
    // A hook strip: a flat polygon 0.2 wide along z from z0 to z1 at the height, centred
    // on x, with the surface flags; its sides are edges (hits on them are of kind 4).
    XItem* AddHookStrip(float x, float y, float z0, float z1, uint16_t flags = 0x20)
    {
        CollisionMeshSpec mesh;
        CollisionMeshSpec::Polygon strip;
        strip.vertices = {{x - 0.1f, y, z0}, {x - 0.1f, y, z1}, {x + 0.1f, y, z1}, {x + 0.1f, y, z0}};
        strip.flags = flags;
        strip.edgeBits = 0x0F;
        mesh.polygons.push_back(strip);
        return AddMeshItem(mesh);
    }
    KWVector HangPoint()
    {
        KWVector p = Marker(XItemHandler_Player::kGrabMarker);
        p.y += 0.15f;
        return p;
    }
    XTrigger_Fan m_HoldsFan;
};

}  // namespace

// ----- Ledges -----

// The grab needs the ledge within 50 degrees of the facing; its animation follows the
// state of the grab and the ledge type flag.
TEST_F(PlayerHoldsTest, LedgeGrabWithinFiftyDegreesPicksTheAnimationByState)
{
    struct Case {
        uint8_t state;
        uint16_t flags;
        float degrees;
        bool grabs;
        HashCode anim;
        // Away from the origin the reach tests measure offsets from the grab point, not
        // positions.
        KWVector at = kHoldsAir;
    };
    const Case cases[] = {
        {9, 0x8, 50.0f, true, 0x09000023},  {9, 0x8, -49.9f, true, 0x09000023}, {9, 0x8, 50.1f, false, 0},
        {8, 0x0, 0.0f, true, 0x09000059},   {6, 0x8, 10.0f, true, 0x0900002C},  {7, 0x0, 0.0f, true, 0x09000058},
        {7, 0x8, 0.0f, true, 0x0900002B},   {57, 0x0, 0.0f, true, 0x090000D8},  {5, 0x0, 0.0f, true, 0x09000057},
        {9, 0x8, 20.0f, true, 0x09000023, {3.0f, 4.0f, -4.0f, 1.0f}},
        {9, 0x0, -30.0f, true, 0x09000057, {-5.0f, 7.5f, 6.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.state) << " at " << c.degrees << " from (" << c.at.x
                                        << ", " << c.at.y << ", " << c.at.z << ")");
        g_GameItemEnv.ClearLevelItems();
        ASSERT_NE(MakePlayer(c.at), nullptr);
        AddPlainFloor();
        AddLedge(Marker(XItemHandler_Player::kGrabMarker), c.degrees * kHoldsDegree, c.flags);
        Falling(c.state);
        m_Player->m_NextAnim = 0;
        EXPECT_EQ(m_Player->TryLedgeGrab(), c.grabs);
        if (!c.grabs) {
            EXPECT_EQ(m_Player->m_MoveState, c.state);
            continue;
        }
        EXPECT_EQ(m_Player->m_MoveState, 21);
        EXPECT_EQ(m_Player->m_NextAnim, c.anim);
        EXPECT_EQ((m_Player->m_MoveFlags & XItemHandler_Player::MOVE_LEDGE_TYPE) != 0, c.flags != 0);
        EXPECT_NEAR(m_Player->m_GrabHeading, c.degrees * kHoldsDegree, 1e-4f);
        EXPECT_EQ(m_Physics->m_Flags & 0x3, 0x3);
    }
}

// No grab while rising, in a fan's column, or with the edge out of the grab point's or
// the hands' reach.
TEST_F(PlayerHoldsTest, LedgeGrabRefusedRisingInAFanOrOutOfReach)
{
    const KWVector grab = Marker(XItemHandler_Player::kGrabMarker);
    AddLedge({grab.x, grab.y + 0.45f, grab.z, 1}, 0.0f, 0);  // above the 0.4 vertical reach
    Falling(9);
    EXPECT_FALSE(m_Player->TryLedgeGrab());
    // Within the grab point's reach but 0.35 from each hand (squared 0.1225, above 0.1).
    AddLedge({grab.x, grab.y + 0.35f, grab.z, 1}, 0.0f, 0);
    EXPECT_FALSE(m_Player->TryLedgeGrab());
    EXPECT_EQ(m_Player->m_MoveState, 9);
    AddLedge(grab, 0.0f, 0);
    m_Physics->m_FallSpeed = 0.5f;
    EXPECT_FALSE(m_Player->TryLedgeGrab());
    m_Physics->m_FallSpeed = -1.0f;
    m_Player->m_pCurrentFan = Fan(0.0f, 0);
    EXPECT_FALSE(m_Player->TryLedgeGrab());
    m_Player->m_pCurrentFan = nullptr;
    EXPECT_TRUE(m_Player->TryLedgeGrab());

    // A body without the grab marker (the hand model) grabs nothing.
    XItem* body = XGameItemEnv::CreateItem(m_File, int32_t(GameDataSet::kPlayerHandModel), &XItemHandler_Player::s_Class);
    ASSERT_NE(body, nullptr);
    g_GameItemEnv.AddItemLast(body, 0);
    body->m_Position = m_Item->m_Position;
    auto* bodyPhysics = new XItemPhysics();
    body->SetPhysics(bodyPhysics);
    bodyPhysics->m_FallSpeed = -1.0f;
    KWLocatorRecord record{};
    ASSERT_EQ(body->GetLocator(XItemHandler_Player::kGrabMarker, &record, 0, nullptr), 0u);
    auto* handler = static_cast<XItemHandler_Player*>(body->m_pHandler);
    handler->m_MoveState = 9;
    EXPECT_FALSE(handler->TryLedgeGrab());
    EXPECT_EQ(handler->m_MoveState, 9);
}

// The hand reaches the anchor after exactly five frames of the grab, and a moving
// ledge gets the rider calls every frame of the grab and the hang. The grab selects the
// ledge camera; a later grab settles over five frames again.
TEST_F(PlayerHoldsTest, TheHandIsOnTheAnchorAfterFiveFramesAndTheLedgeCarries)
{
    SetCameraYaw(0.0f);
    const KWVector grab = Marker(XItemHandler_Player::kGrabMarker);
    HoldsCarrierProbe* carrier = nullptr;
    AddLedge({grab.x, grab.y - 0.15f, grab.z + 0.2f, 1.0f}, 0.0f, 0, &carrier);
    Falling(9);
    ASSERT_TRUE(m_Player->TryLedgeGrab());
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 8);  // the ledge camera
    for (int frame = 1; frame <= 5; ++frame) {
        EXPECT_FALSE(m_Player->UpdateLedgeGrab()) << frame;
        const KWVector hand = Marker(XItemHandler_Player::kGrabMarker);
        const float gap = std::sqrt((hand.x - m_Player->m_AnchorPoint.x) * (hand.x - m_Player->m_AnchorPoint.x) +
                                    (hand.y - m_Player->m_AnchorPoint.y) * (hand.y - m_Player->m_AnchorPoint.y) +
                                    (hand.z - m_Player->m_AnchorPoint.z) * (hand.z - m_Player->m_AnchorPoint.z));
        if (frame < 5)
            EXPECT_GT(gap, 0.001f) << frame;
        else
            EXPECT_LT(gap, 1e-4f);
    }
    EXPECT_TRUE(m_Player->UpdateLedgeGrab());
    EXPECT_EQ(carrier->adds, 6);
    m_Player->m_MoveState = 22;
    m_Player->UpdateLedgeHang();
    EXPECT_EQ(carrier->carries, 7);

    // Dropped and grabbing the same edge again: the settle starts over.
    Falling(9);
    ASSERT_TRUE(m_Player->TryLedgeGrab());
    EXPECT_FALSE(m_Player->UpdateLedgeGrab());
}

// A carrier's push of this frame (the physics' motion, units a second) moves the anchor
// with it, so the grab keeps up with a moving ledge.
TEST_F(PlayerHoldsTest, TheCarriersPushMovesTheAnchor)
{
    const KWVector grab = Marker(XItemHandler_Player::kGrabMarker);
    AddLedge({grab.x, grab.y - 0.15f, grab.z + 0.2f, 1.0f}, 0.0f, 0);
    Falling(9);
    ASSERT_TRUE(m_Player->TryLedgeGrab());
    const KWVector anchor = m_Player->m_AnchorPoint;
    m_Physics->m_Motion = {6.0f, -3.0f, 1.2f, 0.0f};
    m_Player->UpdateLedgeGrab();
    EXPECT_NEAR(m_Player->m_AnchorPoint.x - anchor.x, 0.1f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.y - anchor.y, -0.05f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.z - anchor.z, 0.02f, 1e-5f);
}

// Hanging: the fidget comes after 200 quiet frames; Punch drops (flag 0x8, the drop
// animation by ledge type); Jump climbs, and the climb finishes in a jump of 2.5
// (1.5 for the young player) pushed forward at 1.25.
TEST_F(PlayerHoldsTest, HangFidgetsDropsOnPunchAndClimbsOnJump)
{
    m_Player->m_MoveState = 22;
    m_Player->m_Counters[0] = 0;
    for (int i = 0; i < 201; ++i) m_Player->UpdateLedgeHang();
    EXPECT_EQ(m_Player->m_MoveState, 22);
    m_Player->UpdateLedgeHang();
    EXPECT_EQ(m_Player->m_MoveState, 25);
    EXPECT_EQ(m_Player->m_LastIdleAnim & 0xFFFFFF00, 0x09000000);

    // Both the drop and the climb give the normal camera back.
    SetCameraYaw(0.0f);
    for (const auto& [flags, anim] : {std::pair{uint32_t(XItemHandler_Player::MOVE_LEDGE_TYPE), 0x09000022u}, {0u, 0x09000056u}}) {
        m_Player->m_MoveState = 22;
        m_Player->m_MoveFlags = flags;
        g_CameraHandler->SelectModePreset(1, 8);
        m_Controls->pressed = {kActionPunch};
        m_Player->UpdateLedgeHang();
        EXPECT_EQ(m_Player->m_MoveState, 24);
        EXPECT_EQ(m_Player->m_NextAnim, anim);
        EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DROP);
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);
    }

    for (const bool young : {false, true}) {
        m_Player->m_Young = young;
        m_Player->m_MoveState = 22;
        g_CameraHandler->SelectModePreset(1, 8);
        m_Controls->pressed = {kActionJump};
        m_Player->UpdateLedgeHang();
        EXPECT_EQ(m_Player->m_MoveState, 23);
        EXPECT_EQ(m_Player->m_NextAnim, 0x09000021u);
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);
        m_Controls->pressed.clear();
        m_Physics->m_Flags |= 0x3;
        m_Player->m_AnimFlags[0] = 1;
        m_Player->UpdateLedgeClimb();
        EXPECT_EQ(m_Player->m_MoveState, 49);
        EXPECT_EQ(m_Player->m_AnimFlags[0], 99);
        EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);
        XItemPhysics reference;
        reference.m_Gravity = m_Physics->m_Gravity;
        reference.SetJumpHeight(young ? 1.5f : 2.5f);
        EXPECT_FLOAT_EQ(m_Physics->m_FallSpeed, reference.m_FallSpeed);
    }
}

// The ledge fidget comes from the row the random draw picks, in the column of the ledge
// type; the same fidget as the last idle animation is not requested again, but the hang
// still turns into the fidget state and the count starts over.
TEST_F(PlayerHoldsTest, LedgeFidgetByLedgeTypeNeverRequestedTwiceInARow)
{
    const HashCode typed[3] = {0x09000024, 0x09000060, 0x09000061}, untyped[3] = {0x09000062, 0x09000063, 0x09000064};
    for (const bool ledgeType : {true, false}) {
        SCOPED_TRACE(ledgeType);
        const HashCode* column = ledgeType ? typed : untyped;
        m_Player->m_MoveFlags = ledgeType ? XItemHandler_Player::MOVE_LEDGE_TYPE : 0u;
        const KWRandom saved = g_Random;
        KWRandom draws = g_Random;
        const HashCode expected = column[draws.Next() % 3];
        for (const int32_t last : {-1, int32_t(expected)}) {
            g_Random = saved;
            m_Player->m_MoveState = 22;
            m_Player->m_Counters[0] = 201;
            m_Player->m_LastIdleAnim = last;
            m_Player->m_NextAnim = 0;
            m_Player->UpdateLedgeFidget();
            EXPECT_EQ(m_Player->m_NextAnim, last == -1 ? expected : 0u) << last;
            EXPECT_EQ(m_Player->m_MoveState, 25);
            EXPECT_EQ(m_Player->m_LastIdleAnim, int32_t(expected));
            EXPECT_EQ(m_Player->m_Counters[0], 0);
        }
    }
}

// The drop lands through the landing test with the -10 limit of a drop.
TEST_F(PlayerHoldsTest, TheDropFallsAtItsFlagAndLands)
{
    m_Player->m_MoveState = 24;
    m_Player->m_MoveFlags = XItemHandler_Player::MOVE_DROP;
    m_Physics->m_Flags |= 0x3;
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateDropLanding();
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900000Eu);
    EXPECT_EQ(m_Player->m_AnimFlags[0], 0);
    EXPECT_EQ(m_Player->m_MoveState, 24);
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    m_Physics->m_VelocityOut.y = -9.0f;
    m_Player->UpdateDropLanding();
    EXPECT_NE(m_Player->m_MoveState, 24);
}

// A standing jump near a ledge of the first type is pulled toward it: (dx, dz) x 6.
TEST_F(PlayerHoldsTest, PullToLedgeSetsSixTimesTheOffset)
{
    // Away from the origin: the pull is an offset from the player, not a position.
    m_Item->SetPosition({m_Item->m_Position.x + 3.0f, m_Item->m_Position.y, m_Item->m_Position.z - 4.0f, 1.0f});
    const KWVector grab = Marker(XItemHandler_Player::kGrabMarker);
    const KWVector edge = {m_Item->m_Position.x, grab.y, m_Item->m_Position.z + 0.7f, 1.0f};
    AddLedge(edge, 0.0f, 0);
    m_Player->m_MoveState = 5;
    m_Physics->m_FallSpeed = 2.0f;
    EXPECT_FALSE(m_Player->PullToLedge());  // no ledge type flag
    AddLedge({edge.x, edge.y, edge.z - 0.1f, 1.0f}, 0.0f, 0x8);
    // Refused only with the jump speed above 0.5 or the fall speed below 0.001.
    struct Case {
        float jumpSpeed, fallSpeed;
        bool pulls;
    };
    for (const Case& c : {Case{0.6f, 2.0f, false}, Case{0.5f, 2.0f, true}, Case{0.0f, 0.0009f, false},
                          Case{0.0f, 0.001f, true}}) {
        SCOPED_TRACE(testing::Message() << "jump " << c.jumpSpeed << " fall " << c.fallSpeed);
        m_Player->m_JumpSpeed = c.jumpSpeed;
        m_Physics->m_FallSpeed = c.fallSpeed;
        m_Physics->m_Velocity = {0, 0, 0, 0};
        EXPECT_EQ(m_Player->PullToLedge(), c.pulls);
    }
    m_Player->m_JumpSpeed = 0.0f;
    m_Physics->m_FallSpeed = 2.0f;
    ASSERT_TRUE(m_Player->PullToLedge());
    EXPECT_NEAR(m_Physics->m_Velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(m_Physics->m_Velocity.z, 0.6f * 6.0f, 1e-4f);
}

// ----- Fan updrafts -----

// The catch: refused more than 0.5 above the column's top (the fan forgotten), the
// aim view left, the animation by state; 51 turns into the float (19) at flag 1.
TEST_F(PlayerHoldsTest, CatchFanRefusedAboveTheColumnThenFloats)
{
    // Lift 2.0 (word 2 as a float, tenths) above a fan at height 1: the top is 3.0.
    XTrigger_Fan* fan = Fan(1.0f, std::bit_cast<uint32_t>(20.0f));
    m_Item->SetPosition({0.0f, 3.51f, 0.0f, 1.0f});
    m_Player->m_pCurrentFan = fan;
    Falling(9);
    EXPECT_FALSE(m_Player->CatchFan());
    EXPECT_EQ(m_Player->m_pCurrentFan, nullptr);
    EXPECT_EQ(m_Player->m_MoveState, 9);
    SetCameraYaw(0.0f);
    for (const auto& [state, anim] : {std::pair{uint8_t(9), 0x090000BCu}, {uint8_t(2), 0x0900001Bu}}) {
        g_CameraHandler->SelectModePreset(1, 1);
        m_Item->SetPosition({0.0f, 3.49f, 0.0f, 1.0f});
        m_Player->m_pCurrentFan = fan;
        m_Player->m_MoveState = state;
        m_Player->m_AimView = 1;
        m_Player->m_AnimFlags[0] = 5;
        EXPECT_TRUE(m_Player->CatchFan());
        EXPECT_EQ(m_Player->m_MoveState, 51);
        EXPECT_EQ(m_Player->m_NextAnim, anim);
        EXPECT_EQ(m_Player->m_AimView, 0);
        EXPECT_EQ(m_Player->m_AnimFlags[0], 0);
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), 10);  // the fan camera
    }
    EXPECT_FALSE(m_Player->CatchFan());  // already floating
    // Nor is the fan caught while dying (29, 62), gliding (14), floating (19) or in state 1.
    for (const uint8_t state : {29, 62, 1, 14, 19}) {
        m_Player->m_pCurrentFan = fan;
        m_Player->m_MoveState = state;
        EXPECT_FALSE(m_Player->CatchFan()) << int(state);
        EXPECT_EQ(m_Player->m_MoveState, state);
    }
    m_Player->m_MoveState = 51;

    m_Player->UpdateFanFloat();
    EXPECT_EQ(m_Player->m_MoveState, 51);
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateFanFloat();
    EXPECT_EQ(m_Player->m_MoveState, 19);
    EXPECT_NEAR(m_Item->m_Position.y, 3.59f, 1e-5f);
    EXPECT_EQ(m_Player->m_AnimFlags[0], 2);
    EXPECT_TRUE(m_Physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
}

// The float speed follows ((top - height) x 0.1 + speed) x 0.94 with the bob; out of
// the column the float holds six frames and the seventh releases; ground releases.
TEST_F(PlayerHoldsTest, FloatDrawsToTheTopBobsAndReleases)
{
    m_Player->m_pCurrentFan = Fan(1.0f, std::bit_cast<uint32_t>(20.0f));
    m_Item->SetPosition({0.0f, 2.0f, 0.0f, 1.0f});
    m_Player->m_MoveState = 19;
    float speed = 0.0f, angle = 0.0f;
    for (int i = 0; i < 3; ++i) {
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateFanFloat();
        speed = ((3.0f - 2.0f) * 0.1f + speed) * 0.94f;
        EXPECT_NEAR(m_Player->m_FloatSpeed, speed, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.y, speed + std::sin(angle) * 0.2f, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.x, std::sin(angle / 2) * 0.2f, 1e-5f);
        angle += 0.08726646f;
        EXPECT_NEAR(m_Player->m_FloatAngle, angle, 1e-5f);
    }
    m_Player->m_pCurrentFan = nullptr;
    SetCameraYaw(0.0f);
    g_CameraHandler->SelectModePreset(1, 10);
    for (int frame = 1; frame <= 6; ++frame) {
        m_Player->UpdateFanFloat();
        EXPECT_EQ(m_Player->m_MoveState, 19) << frame;
    }
    m_Player->UpdateFanFloat();
    EXPECT_EQ(m_Player->m_MoveState, 20);
    EXPECT_EQ(m_Player->m_NextAnim, 0x0900000Eu);
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DROP);
    EXPECT_FALSE(m_Physics->m_Flags & XItemPhysics::PHYS_NO_GRAVITY);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);

    m_Player->m_MoveState = 19;
    m_Player->m_pCurrentFan = Fan(1.0f, std::bit_cast<uint32_t>(20.0f));
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    m_Player->UpdateFanFloat();
    EXPECT_EQ(m_Player->m_MoveState, 20);
    EXPECT_EQ(m_Player->m_pCurrentFan, nullptr);
}

// Floating, a stick above half turns the player toward the stick by the magnitude's
// share, pushes it 3 along the stick heading and plays the steer animation; at half it
// neither turns nor pushes.
TEST_F(PlayerHoldsTest, FloatSteersWithTheStickAboveHalf)
{
    constexpr float kStick = 1.0f;
    for (const float magnitude : {0.6f, 0.5f}) {
        SCOPED_TRACE(magnitude);
        m_Player->m_pCurrentFan = Fan(1.0f, std::bit_cast<uint32_t>(20.0f));
        m_Player->m_MoveState = 19;
        m_Player->m_FloatAngle = 0.0f;  // no sway this frame
        m_Player->m_NextAnim = 0;
        m_Player->m_StickMagnitude = magnitude;
        m_Player->m_StickHeading = kStick;
        m_Item->SetRotation({0, 0, 0, 0});
        m_Physics->m_Velocity = {0, 0, 0, 0};
        m_Player->UpdateFanFloat();
        const bool steers = magnitude > 0.5f;
        EXPECT_NEAR(m_Item->m_Rotation.y, steers ? kStick * magnitude : 0.0f, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.x, steers ? std::sin(kStick) * 3.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(m_Physics->m_Velocity.z, steers ? std::cos(kStick) * 3.0f : 0.0f, 1e-5f);
        EXPECT_EQ(m_Player->m_NextAnim, steers ? 0x0900001Du : 0u);
    }
}

// ----- Watch-bot glide -----

// A wall contact or something along the side ray refuses the glide until the next
// double jump; a glide switches the companion to its carry state.
TEST_F(PlayerHoldsTest, GlideRefusedUntilTheNextDoubleJumpAndCarriedByTheCompanion)
{
    XItemHandler_WatchBot* bot = AddCompanion();
    Falling(7);
    m_Controls->pressed = {kActionMultiUse};
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_WALL;
    EXPECT_FALSE(m_Player->TryWatchBotGlide());
    m_Physics->m_Flags2 = 0;
    EXPECT_FALSE(m_Player->TryWatchBotGlide());  // still refused
    m_Player->m_MoveState = 9;
    m_Controls->pressed = {kActionJump};
    ASSERT_TRUE(m_Player->TryDoubleJump());
    m_Controls->pressed = {kActionMultiUse};
    SetCameraYaw(0.0f);
    ASSERT_TRUE(m_Player->TryWatchBotGlide());
    EXPECT_EQ(m_Player->m_MoveState, 14);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000073u);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 7);  // the glide camera
    EXPECT_EQ(bot->GetModeObject(1)->GetState(), XWatchBotMode::kStateCarry);

    // Only a press of MultiUse starts it.
    m_Player->m_MoveState = 7;
    m_Player->m_MoveFlags = 0;
    m_Controls->pressed.clear();
    EXPECT_FALSE(m_Player->TryWatchBotGlide());
    EXPECT_EQ(m_Player->m_MoveState, 7);
    m_Controls->pressed = {kActionMultiUse};

    // A watch-bot out of its companion mode is not called to carry; without a watch-bot the
    // glide starts all the same.
    const int32_t idle = XWatchBotMode::kStateHover;
    bot->GetModeObject(1)->SetState(idle);
    bot->m_Mode = 2;
    for (const bool withBot : {true, false}) {
        SCOPED_TRACE(withBot);
        if (!withBot) m_Player->m_pWatchBotItem = nullptr;
        m_Player->m_MoveState = 7;
        m_Player->m_MoveFlags = 0;
        ASSERT_TRUE(m_Player->TryWatchBotGlide());
        EXPECT_EQ(m_Player->m_MoveState, 14);
        EXPECT_EQ(bot->GetModeObject(1)->GetState(), idle);
    }
    // Nor is there a glide without a controls object to read the press from.
    m_Player->m_MoveState = 7;
    NoControls();
    EXPECT_FALSE(m_Player->TryWatchBotGlide());
    m_App.m_pControls = m_Controls.get();

    // A low ceiling beside the player (the ray rises 2.9 over one unit sideways).
    m_Player->m_MoveState = 7;
    m_Player->m_MoveFlags = 0;
    AddFlaggedFloor(0.5f, m_Item->m_Position.y + 2.0f, -5.0f, 0);
    EXPECT_FALSE(m_Player->TryWatchBotGlide());
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_EDGE_CHECKED);
}

// The glide: the shuffle speed eases to 4.0; releasing MultiUse falls in the same
// frame; a wall gives 52 and then the fall; landing gives 35; a companion that stops
// carrying ends it.
TEST_F(PlayerHoldsTest, GlideEasesFallsOnReleaseStopsAtWallsAndLands)
{
    XItemHandler_WatchBot* bot = AddCompanion();
    bot->GetModeObject(1)->SetState(XWatchBotMode::kStateCarry);
    const auto startGlide = [&] {
        m_Player->m_MoveState = 14;
        m_Player->m_GlideShuffleSpeed = 0.0f;
        m_Physics->m_Flags2 = 0;
        m_Controls->pressed = {kActionMultiUse};
    };
    startGlide();
    m_Item->SetRotation({0, 0.5f, 0, 0});
    for (int i = 1; i <= 3; ++i) {
        m_Physics->m_Velocity.x = m_Physics->m_Velocity.z = 0.0f;
        m_Physics->m_Gravity = 25.0f;
        m_Physics->m_FallSpeed = -3.0f;
        m_Player->UpdateGlide();
        // Carried: neither gravity nor a fall speed of its own.
        EXPECT_EQ(m_Physics->m_Gravity, 0.0f);
        EXPECT_EQ(m_Physics->m_FallSpeed, 0.0f);
        const float shuffle = 4.0f * (1.0f - std::pow(0.9f, float(i)));
        EXPECT_NEAR(m_Player->m_GlideShuffleSpeed, shuffle, 1e-4f);
        // The shuffle carries the glide forward along the heading.
        EXPECT_NEAR(m_Physics->m_Velocity.x, std::sin(0.5f) * shuffle, 1e-4f);
        EXPECT_NEAR(m_Physics->m_Velocity.z, std::cos(0.5f) * shuffle, 1e-4f);
        EXPECT_FLOAT_EQ(m_Physics->m_Velocity.y, -2.0f);
        EXPECT_EQ(m_Player->m_MoveState, 14);
    }
    m_Controls->pressed.clear();
    m_Player->UpdateGlide();
    EXPECT_EQ(m_Player->m_MoveState, 9);

    startGlide();
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_WALL;
    m_Player->UpdateGlide();
    EXPECT_EQ(m_Player->m_MoveState, 52);
    EXPECT_FLOAT_EQ(m_Physics->m_Velocity.y, 0.0f);
    m_Player->m_AnimFlags[0] = 0;
    m_Physics->m_Flags2 = 0;

    startGlide();
    SetCameraYaw(0.0f);
    g_CameraHandler->SelectModePreset(1, 7);
    m_Physics->m_Flags2 = XItemPhysics::CONTACT_GROUND;
    m_Player->m_MoveFlags |= XItemHandler_Player::MOVE_DESCENDING;
    m_Player->UpdateGlide();
    EXPECT_EQ(m_Player->m_MoveState, 35);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000075u);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);

    // A hit while gliding (state 55) glides on in that state until its animation's flag.
    for (const auto& [flag, state] : {std::pair{uint8_t(0), uint8_t(55)}, {uint8_t(1), uint8_t(14)}}) {
        startGlide();
        m_Player->m_MoveState = 55;
        m_Player->m_AnimFlags[0] = flag;
        m_Player->UpdateGlide();
        EXPECT_EQ(m_Player->m_MoveState, state) << int(flag);
    }
    m_Player->m_AnimFlags[0] = 0;

    startGlide();
    bot->GetModeObject(1)->SetState(0);
    m_Player->UpdateGlide();
    EXPECT_EQ(m_Player->m_MoveState, 9);
}

// Gliding, a stick above 0.001 turns the player toward the stick by the stick's share,
// at most 10 degrees a frame; a turn beyond 0.001 either way leans the run layer 5 per cent
// of the way toward +1 or -1 a frame, a smaller one eases it toward level.
TEST_F(PlayerHoldsTest, GlideTurnsTowardTheStickAndLeansIntoTheTurn)
{
    struct GlideSteerCase {
        float magnitude, stickHeading, turn, blend;
    };
    const GlideSteerCase cases[] = {
        {1.0f, 1.0f, 0.17453292f, 0.43f},    // capped at 10 degrees
        {0.1f, -2.0f, -0.2f, 0.33f},         // the stick's share of the way
        {0.001f, 1.5f, 0.0f, 0.38f},         // at 0.001: no turn
        {0.002f, 0.4f, 0.0008f, 0.38f},      // a turn of 0.001 or less leans level
        {0.002f, 0.6f, 0.0012f, 0.43f},
        {0.002f, -0.6f, -0.0012f, 0.33f},
    };
    m_Controls->pressed = {kActionMultiUse};
    for (const GlideSteerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "stick " << c.magnitude << " toward " << c.stickHeading);
        m_Player->m_MoveState = 14;
        m_Player->m_StickMagnitude = c.magnitude;
        m_Player->m_StickHeading = c.stickHeading;
        m_Player->m_RunBlend = 0.4f;
        m_Item->SetRotation({0, 0, 0, 0});
        m_Physics->m_Flags2 = 0;
        m_Player->UpdateGlide();
        ASSERT_EQ(m_Player->m_MoveState, 14);
        EXPECT_NEAR(m_Item->m_Rotation.y, c.turn, 1e-6f);
        EXPECT_NEAR(m_Player->m_RunBlend, c.blend, 1e-6f);
    }
}

// In a fan's column the glide rises below the column's word-2 height and slows near it.
TEST_F(PlayerHoldsTest, GlideRisesInAFanColumn)
{
    m_Player->m_MoveState = 14;
    m_Controls->pressed = {kActionMultiUse};
    m_Player->m_pCurrentFan = Fan(1.0f, 40);  // word 2 read as 40 tenths: the top at 5.0
    m_Player->UpdateGlide();
    EXPECT_FLOAT_EQ(m_Physics->m_Velocity.y, 2.0f);
    m_Item->SetPosition({0.0f, 5.3f, 0.0f, 1.0f});
    m_Physics->m_Velocity.y = 1.0f;
    m_Player->UpdateGlide();
    EXPECT_FLOAT_EQ(m_Physics->m_Velocity.y, 0.9f);
}

// ----- Hook rails -----

// A strip is grabbed only with the hook gadget and only as a polygon (an edge hit is
// not); the grab animation by state; the held weapon waits while the hook is equipped.
TEST_F(PlayerHoldsTest, HookGrabNeedsTheGadgetAndAStripFace)
{
    SetCameraYaw(0.0f);
    m_Player->m_Upgrades.Add(kHoldsScrapGun, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kHoldsScrapGun, 1));
    const KWVector hang = HangPoint();
    AddHookStrip(hang.x + 0.25f, hang.y, -5.0f, 5.0f);  // beside the hand: an edge hit
    Falling(9);
    EXPECT_FALSE(m_Player->TryAirHolds());
    m_Player->m_Upgrades.Add(kHoldsHookGadget, 1);
    EXPECT_FALSE(m_Player->TryAirHolds());
    EXPECT_EQ(m_Player->m_MoveState, 9);
    AddHookStrip(hang.x, hang.y - 0.1f, -5.0f, 5.0f, 0);  // no strip flag
    EXPECT_FALSE(m_Player->TryAirHolds());
    // The strip hangs on a carrier: every grab rides it.
    XItem* strip = AddHookStrip(hang.x, hang.y - 0.05f, -5.0f, 5.0f);
    auto* carrier = new HoldsCarrierProbe();
    strip->SetPhysics(carrier);
    for (const auto& [state, anim] : {std::pair{uint8_t(4), 0x09000082u}, {uint8_t(6), 0x09000082u},
                                      {uint8_t(8), 0x09000082u}, {uint8_t(5), 0x09000081u}, {uint8_t(9), 0x09000081u}}) {
        Falling(state);
        m_Player->m_NextAnim = 0;
        g_CameraHandler->SelectModePreset(1, 1);
        ASSERT_TRUE(m_Player->TryAirHolds()) << int(state);
        EXPECT_EQ(m_Player->m_MoveState, 36);
        EXPECT_EQ(m_Player->m_NextAnim, anim);
        EXPECT_EQ(g_CameraHandler->GetModePreset(1), 12);  // the hanging camera
        EXPECT_EQ(m_Player->m_pGrabbedItem, strip);
    }
    EXPECT_EQ(carrier->adds, 5);
    EXPECT_EQ(carrier->carries, 5);
    EXPECT_EQ(m_Player->m_WaitingWeaponId, int32_t(kHoldsScrapGun));
    ASSERT_NE(m_Player->m_pWeapon, nullptr);
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 6);
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0x3);
    // The settle brings the hang point onto the strip in five frames.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(m_Player->SettleHookGrab());
    EXPECT_TRUE(m_Player->SettleHookGrab());
    EXPECT_NEAR(HangPoint().y, m_Player->m_AnchorPoint.y, 1e-4f);
    // Let go and grabbing again: the settle starts over.
    Falling(9);
    ASSERT_TRUE(m_Player->TryAirHolds());
    EXPECT_FALSE(m_Player->SettleHookGrab());
}

// Along the strip: the hand follows the strip found ahead (an edge too), stays put
// over a gap, the speed eases by 5 per cent of the gap (14 frames from full to half),
// turns are limited to 5 degrees a frame; a hit's animation returns to the hang, Jump
// lets go, and the let-go selects the waiting weapon again.
TEST_F(PlayerHoldsTest, HookTravelFollowsTheStripAndLetsGo)
{
    m_Player->m_Upgrades.Add(kHoldsScrapGun, 1);
    ASSERT_TRUE(m_Player->SelectWeapon(kHoldsScrapGun, 1));
    const KWVector hang = HangPoint();
    AddHookStrip(hang.x, hang.y, -5.0f, 1.0f);
    AddHookStrip(hang.x + 0.1f, hang.y, 1.0f, 3.0f);  // its side lies on the line: edge hits
    Falling(9);
    m_Player->m_Upgrades.Add(kHoldsHookGadget, 1);
    ASSERT_TRUE(m_Player->TryHookGrab());
    m_Player->m_MoveState = 37;
    m_Player->m_StickMagnitude = 1.0f;
    m_Player->m_StickHeading = 0.0f;
    m_Player->m_RailSpeed = 1.0f;
    float lastZ = m_Item->m_Position.z;
    for (int i = 0; i < 40 && HangPoint().z < 2.0f; ++i) {
        m_Player->UpdateHookRail();
        EXPECT_GE(m_Item->m_Position.z, lastZ);
        lastZ = m_Item->m_Position.z;
    }
    EXPECT_GE(HangPoint().z, 2.0f);
    EXPECT_NEAR(HangPoint().x, hang.x, 1e-3f);
    // Past its end: nothing found, the hand stays.
    m_Item->SetPosition({m_Item->m_Position.x, m_Item->m_Position.y, 3.7f, 1.0f});
    const KWVector before = m_Item->m_Position;
    m_Player->UpdateHookRail();
    EXPECT_FLOAT_EQ(m_Item->m_Position.x, before.x);
    EXPECT_FLOAT_EQ(m_Item->m_Position.y, before.y);
    EXPECT_FLOAT_EQ(m_Item->m_Position.z, before.z);

    m_Player->m_StickMagnitude = 0.0f;
    m_Player->m_RailSpeed = 1.0f;
    for (int i = 0; i < 13; ++i) m_Player->UpdateHookRail();
    EXPECT_GT(m_Player->m_RailSpeed, 0.5f);
    m_Player->UpdateHookRail();
    EXPECT_LT(m_Player->m_RailSpeed, 0.5f);

    // The stick turns the hanging player only above 0.001, by at most 5 degrees.
    m_Player->m_StickMagnitude = 0.001f;
    m_Player->m_StickHeading = 1.5f;
    const float still = m_Item->m_Rotation.y;
    m_Player->UpdateHookRail();
    EXPECT_EQ(m_Item->m_Rotation.y, still);
    m_Player->m_StickMagnitude = 1.0f;
    const float h = m_Item->m_Rotation.y;
    m_Player->UpdateHookRail();
    EXPECT_NEAR(m_Item->m_Rotation.y - h, 0.08726646f, 1e-5f);

    m_Player->m_MoveState = 56;
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateHookRail();
    EXPECT_EQ(m_Player->m_MoveState, 37);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000079u);

    m_Controls->pressed = {kActionJump};
    m_Player->UpdateHookRail();
    EXPECT_EQ(m_Player->m_MoveState, 38);
    EXPECT_EQ(m_Player->m_NextAnim, 0x09000083u);
    m_Controls->pressed.clear();
    m_Player->m_AnimFlags[0] = 1;
    m_Player->UpdateHookLetGo();
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DESCENDING);
    EXPECT_EQ(m_Player->m_CurrentWeaponId, int32_t(kHoldsScrapGun));
    EXPECT_EQ(m_Player->m_pWeapon->GetSlot(), 3);
}

// The rail is probed ahead along the heading, 6 x rail speed a second: facing +x or -x
// along a strip that runs along x, one frame at speed 1 carries the hand 0.1 that way.
TEST_F(PlayerHoldsTest, HookTravelProbesAheadAlongTheHeading)
{
    for (const float heading : {1.5707964f, -1.5707964f}) {
        SCOPED_TRACE(heading);
        g_GameItemEnv.ClearLevelItems();
        ASSERT_NE(MakePlayer(kHoldsAir), nullptr);
        m_Item->SetRotation({0.0f, heading, 0.0f, 0.0f});
        const KWVector hang = HangPoint();
        CollisionMeshSpec mesh;
        CollisionMeshSpec::Polygon strip;
        strip.vertices = {{hang.x - 5.0f, hang.y, hang.z - 0.1f}, {hang.x - 5.0f, hang.y, hang.z + 0.1f},
                          {hang.x + 5.0f, hang.y, hang.z + 0.1f}, {hang.x + 5.0f, hang.y, hang.z - 0.1f}};
        strip.flags = 0x20;
        strip.edgeBits = 0x0F;
        mesh.polygons.push_back(strip);
        AddMeshItem(mesh);
        m_Player->m_MoveState = 37;
        m_Player->m_StickMagnitude = 0.0f;
        m_Player->m_RailSpeed = 1.0f;
        m_Player->UpdateHookRail();
        const KWVector now = HangPoint();
        EXPECT_NEAR(now.x - hang.x, heading > 0.0f ? 0.1f : -0.1f, 1e-3f);
        EXPECT_NEAR(now.z, hang.z, 0.01f);
    }
}

// The hanging body swings behind the hand: with the follow smoother lagging to the
// player's right (+x, facing +z) the side layer (0) takes minus the lag (at most 1) and
// the forward layer (1) stays near level; both layers weigh 0.5. The hit reaction (56)
// leaves the layers alone.
TEST_F(PlayerHoldsTest, HookHangSwingsTheBodyBehindTheHand)
{
    KWItemAnimator_Anim* anim = m_Player->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    // Without a controller on layer 1 there is no swing: the layer weights are left alone.
    ASSERT_EQ(anim->GetLayerController(1), nullptr);
    anim->m_Layers[0].m_Weight = anim->m_Layers[1].m_Weight = 1.0f;
    m_Player->m_MoveState = 37;
    m_Player->UpdateHookRail();
    EXPECT_FLOAT_EQ(anim->m_Layers[0].m_Weight, 1.0f);
    EXPECT_FLOAT_EQ(anim->m_Layers[1].m_Weight, 1.0f);
    ASSERT_NE(anim->PlayAnim(1, GameDataSet::kPlayerEntity, 0), nullptr);
    for (int layer : {0, 1}) {
        KWItemCtrl* ctrl = anim->GetLayerController(layer);
        ASSERT_TRUE(ctrl && ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) << layer;
    }
    auto blend = [&](int layer) {
        return *static_cast<KWItemCtrl_Anim*>(anim->GetLayerController(layer))->m_pStepBlend;
    };
    m_Player->m_MoveState = 37;
    m_Player->m_StickMagnitude = 0.0f;
    m_Item->SetRotation({0, 0, 0, 0});
    // Away from the origin: the lag is an offset from the item, not a position.
    m_Item->SetPosition({4.0f, m_Item->m_Position.y, -2.0f, 1.0f});
    for (float lag : {0.3f, 3.0f}) {
        m_Player->m_FollowSmoother.SnapTo(m_Item->m_Position + KWVector{lag, 0.0f, 0.0f, 0.0f});
        m_Player->UpdateHookRail();
        const float dx = m_Player->m_FollowSmoother.m_Position.x - m_Item->m_Position.x;
        const float dz = m_Player->m_FollowSmoother.m_Position.z - m_Item->m_Position.z;
        ASSERT_GT(dx, 0.0f);
        const float k = std::min(std::sqrt(dx * dx + dz * dz), 1.0f);
        EXPECT_NEAR(blend(0), -k * dx / std::sqrt(dx * dx + dz * dz), 1e-4f) << lag;
        EXPECT_NEAR(blend(1), k * dz / std::sqrt(dx * dx + dz * dz), 1e-4f) << lag;
        EXPECT_LT(std::fabs(blend(1)), std::fabs(blend(0)));
        EXPECT_FLOAT_EQ(anim->m_Layers[0].m_Weight, 0.5f);
        EXPECT_FLOAT_EQ(anim->m_Layers[1].m_Weight, 0.5f);
    }
    *static_cast<KWItemCtrl_Anim*>(anim->GetLayerController(0))->m_pStepBlend = 0.25f;
    m_Player->m_MoveState = 56;
    m_Player->m_AnimFlags[0] = 0;
    m_Player->UpdateHookRail();
    EXPECT_EQ(blend(0), 0.25f);
}

// ----- Rail riding -----

namespace {

// Rails of path list 4 (record flag 0x200) near the falling player's hand (0, 5.8, 0.4):
// A's first segment passes 0.707 from it; B's first segment lies far off, its second
// passes through the hand; C ties with A.
class PlayerRailsTest : public PlayerHoldsTest {
protected:
    static constexpr HashCode kRailA = 0x0B000701, kRailB = 0x0B000702, kRailC = 0x0B000703;
    static constexpr uint32_t kRailFlag = 0x200;
    static constexpr HashCode kRailSparks = 0x1100000F, kRailSound = 0x1AF003D2;
    // The effect file (the rig's dust file) also holds the rail's sparks.
    void AddRigFiles(std::vector<GeoFileSet::File>& files) override
    {
        for (GeoFileSet::File& f : files) {
            if (f.code != kDustFile) continue;
            GeoFileBuilder b(kDustFile);
            b.AddEntityEntry(0x02000001, b.AddEntity(0));
            ScriptSpec still;
            still.frameRate = 30.0f;
            still.events = {ScriptSpec::Short(18, 10)};
            for (HashCode script : {kStepDust, kLandingDust, kInvulnerabilityModel}) b.AddScript(script, still);
            b.AddParticle(kRailSparks, {});
            f.bytes = GeoFileSet::Bytes(b);
        }
    }
    void EditMap(MapSpec& map) override
    {
        map.paths.push_back(MapSpec::Path::Through(kRailA, {{-0.5f, 5.3f, -2}, {-0.5f, 5.3f, 6}, {-0.5f, 5.3f, 12}},
                                                   kRailFlag));
        map.paths.push_back(
            MapSpec::Path::Through(kRailB, {{20, 5.8f, 0.4f}, {5, 5.8f, 0.4f}, {-5, 5.8f, 0.4f}}, kRailFlag));
        map.paths.push_back(MapSpec::Path::Through(kRailC, {{0.5f, 5.3f, -2}, {0.5f, 5.3f, 6}}, kRailFlag));
    }
    void SetUp() override
    {
        PlayerHoldsTest::SetUp();
        g_GameItemEnv.m_PathManager.CreateLists();
        g_GameItemEnv.m_PathManager.Build();
        SetCurrentView(&m_RailView);
    }
    void TearDown() override
    {
        g_GameItemEnv.m_PathManager.Clear();
        PlayerHoldsTest::TearDown();
        SetCurrentView(nullptr);
    }
    bool RailSoundKept() const
    {
        for (int32_t i = 0; i < m_Player->m_Sounds.GetRecordCount(); ++i)
            if (m_Player->m_Sounds.GetRecord(i)->m_Id == kRailSound) return true;
        return false;
    }
    bool HasAnimator(const KWItemAnimator* animator) const
    {
        for (KWItemAnimator* a = m_Item->GetFirstAnimator(); a; a = a->GetNextAnimator())
            if (a == animator) return true;
        return false;
    }
    KWWnd m_RailView;
    // Riding rail A (state 33) at the speed, caught from the start position.
    void Riding(float speed)
    {
        m_Item->SetPosition(kHoldsAir);
        m_Item->SetRotation({0, 0, 0, 0});
        Falling(9);
        ASSERT_TRUE(m_Player->CatchRail());
        m_Player->m_MoveState = 33;
        m_Player->m_RailSpeed = speed;
    }
};

}  // namespace

// Only a first segment within 1.0 of the hand is caught, the earlier rail on a tie; the
// catch animation by state.
TEST_F(PlayerRailsTest, CatchesTheNearestFirstSegmentWithinOneUnit)
{
    for (const auto& [state, anim] : {std::pair{uint8_t(9), 0x0900006Eu}, {uint8_t(7), 0x090000BAu},
                                      {uint8_t(6), 0x090000BAu}}) {
        Falling(state);
        ASSERT_TRUE(m_Player->CatchRail());
        EXPECT_EQ(m_Player->m_MoveState, 32);
        EXPECT_EQ(m_Player->m_NextAnim, anim);
    }
    ASSERT_NE(m_Player->m_pRailController->GetPath(), nullptr);
    EXPECT_EQ(m_Player->m_pRailController->GetPath()->GetId(), kRailA);
    EXPECT_NEAR(m_Player->m_AnchorPoint.x, -0.5f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.y, 5.3f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.z, 0.4f, 1e-5f);
    EXPECT_NEAR(m_Player->m_GrabHeading, 0.0f, 1e-6f);
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0x3);
    // Further along and to the right (the hand at (0.2, 5.9, 3.4)): C's first segment is the
    // nearer, 0.67 away (A's 0.92), and is caught at the point level with the hand.
    m_Item->SetPosition({0.2f, 4.1f, 3.0f, 1.0f});
    Falling(9);
    ASSERT_TRUE(m_Player->CatchRail());
    ASSERT_NE(m_Player->m_pRailController->GetPath(), nullptr);
    EXPECT_EQ(m_Player->m_pRailController->GetPath()->GetId(), kRailC);
    EXPECT_NEAR(m_Player->m_AnchorPoint.x, 0.5f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.y, 5.3f, 1e-5f);
    EXPECT_NEAR(m_Player->m_AnchorPoint.z, 3.4f, 1e-5f);
    // Half a unit higher only B's second segment is within reach: nothing is caught.
    m_Item->SetPosition({0.0f, 4.5f, 0.0f, 1.0f});
    Falling(9);
    EXPECT_FALSE(m_Player->CatchRail());
    EXPECT_EQ(m_Player->m_MoveState, 9);
    // Without the level's path lists there is no rail to catch.
    m_Item->SetPosition(kHoldsAir);
    g_GameItemEnv.m_PathManager.Destroy();
    EXPECT_FALSE(m_Player->CatchRail());
    EXPECT_EQ(m_Player->m_MoveState, 9);
}

// MultiUse brakes 0.16 a frame down to 3.0; released the speed rises 0.16 a frame to
// 8.0 (the young player 0.14 to 7.0); the heading turns at most 1.5 degrees a frame.
// The lean (the run layer's blend) eases toward -1 braking, 7.5 per cent of the way a
// frame, and toward +1 speeding up.
TEST_F(PlayerRailsTest, BrakesAndSpeedsUpAndTurnsSlowly)
{
    KWItemAnimator_Anim* anim = m_Player->GetAnimAnimator();
    ASSERT_NE(anim, nullptr);
    ASSERT_NE(anim->PlayAnim(1, GameDataSet::kPlayerEntity, 0), nullptr);
    KWItemCtrl* layer = anim->GetLayerController(0);
    ASSERT_TRUE(layer && layer->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class));
    const float& lean = *static_cast<KWItemCtrl_Anim*>(layer)->m_pStepBlend;
    Riding(5.0f);
    m_Player->m_RunBlend = 0.0f;
    m_Controls->pressed = {kActionMultiUse};
    std::vector<float> speeds, leans;
    for (int i = 0; i < 15; ++i) {
        m_Player->UpdateRailRide();
        speeds.push_back(m_Player->m_RailSpeed);
        leans.push_back(lean);
    }
    EXPECT_NEAR(speeds[0], 4.84f, 1e-4f);
    EXPECT_LE(speeds.back(), 3.0f);
    EXPECT_GT(speeds.back(), 2.8f);
    EXPECT_FLOAT_EQ(speeds[13], speeds[14]);
    EXPECT_NEAR(leans[0], -0.075f, 1e-6f);
    EXPECT_LT(leans[14], leans[13]);
    EXPECT_GT(leans[14], -1.0f);
    m_Controls->pressed.clear();
    for (const bool young : {false, true}) {
        m_Player->m_Young = young;
        m_Player->m_RailSpeed = 3.0f;
        m_Player->UpdateRailRide();
        EXPECT_NEAR(m_Player->m_RailSpeed, young ? 3.14f : 3.16f, 1e-4f);
        for (int i = 0; i < 60; ++i) m_Player->UpdateRailRide();
        EXPECT_GE(m_Player->m_RailSpeed, young ? 7.0f : 8.0f);
        EXPECT_LT(m_Player->m_RailSpeed, young ? 7.15f : 8.17f);
    }
    EXPECT_NEAR(lean, 1.0f, 0.01f);
    EXPECT_LE(lean, 1.0f);
    m_Item->SetRotation({0.0f, 0.5f, 0.0f, 0.0f});
    m_Player->UpdateRailRide();
    EXPECT_NEAR(m_Item->m_Rotation.y, 0.5f - 0.02617994f, 1e-5f);
}

// The velocity points at the target at the rail speed, or covers the rest when one
// frame's travel reaches it; near the last point the ride leaves; Jump leaves; the
// slide-off keeps 98 per cent of the speed a frame.
TEST_F(PlayerRailsTest, MovesTowardTheTargetLeavesAtTheEndAndSlidesOff)
{
    Riding(6.0f);
    KWVector target;
    ASSERT_TRUE(m_Player->m_pRailController->GetTargetPoint(&target));
    // The hand off the rail sideways: the velocity is along the offset from the hand.
    m_Item->SetPosition({m_Item->m_Position.x + 0.3f, m_Item->m_Position.y, m_Item->m_Position.z, 1.0f});
    const KWVector hand = Marker(XItemHandler_Player::kGrabMarker);
    ASSERT_NEAR(hand.x, 0.3f, 1e-5f);
    m_Player->UpdateRailRide();
    const float d = std::sqrt((target.x - hand.x) * (target.x - hand.x) + (target.y - hand.y) * (target.y - hand.y) +
                              (target.z - hand.z) * (target.z - hand.z));
    const float speed = m_Player->m_RailSpeed;
    EXPECT_NEAR(m_Physics->m_Velocity.x, (target.x - hand.x) / d * speed, 1e-4f);
    EXPECT_NEAR(m_Physics->m_Velocity.y, (target.y - hand.y) / d * speed, 1e-4f);
    EXPECT_NEAR(m_Physics->m_Velocity.z, (target.z - hand.z) / d * speed, 1e-4f);
    // Within one frame's travel of the target: the velocity is the rest of the way.
    const KWVector now = Marker(XItemHandler_Player::kGrabMarker);
    m_Item->SetPosition({m_Item->m_Position.x + (target.x - now.x), m_Item->m_Position.y + (target.y - now.y),
                         m_Item->m_Position.z + (target.z - now.z) - 0.1f, 1.0f});
    m_Player->UpdateRailRide();
    EXPECT_NEAR(m_Physics->m_Velocity.z, 0.1f, 1e-4f);
    EXPECT_EQ(m_Player->m_MoveState, 33);

    m_Player->m_pRailController->SetTargetPointIndex(2);
    m_Item->SetPosition({m_Item->m_Position.x, m_Item->m_Position.y, m_Item->m_Position.z + 6.0f - 0.2f, 1.0f});
    m_Player->UpdateRailRide();
    EXPECT_EQ(m_Player->m_MoveState, 34);
    EXPECT_TRUE(m_Player->m_MoveFlags & XItemHandler_Player::MOVE_DESCENDING);
    EXPECT_EQ(m_Physics->m_Flags & 0x3, 0);

    SetCameraYaw(0.0f);
    Riding(6.0f);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 11);  // the rail camera
    // Every step of the ride takes the rail camera back, whatever chose another on the way.
    g_CameraHandler->SelectModePreset(1, 1);
    m_Player->UpdateRailRide();
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 11);
    m_Controls->pressed = {kActionJump};
    m_Player->UpdateRailRide();
    EXPECT_EQ(m_Player->m_MoveState, 34);
    EXPECT_EQ(g_CameraHandler->GetModePreset(1), 1);  // back to the normal camera

    m_Item->SetRotation({0, 0, 0, 0});
    m_Player->m_RailSpeed = 8.0f;
    for (float expected : {8.0f, 7.84f, 7.6832f}) {
        m_Player->UpdateRailLeave();
        EXPECT_NEAR(m_Physics->m_Velocity.z, expected, 1e-4f);
    }
}

// The catch hangs the sparks on the stick bone and keeps the rail sound playing; the
// ride sets the sparks' emission from the speed (none at rest, capped below the pool);
// leaving the rail stops both, and so does the return to idle.
TEST_F(PlayerRailsTest, TheSparksAndTheSoundLiveFromTheCatchToTheLeave)
{
    KWParticleSysManager* systems = m_RailView.GetParticleSysManager();
    ASSERT_NE(systems, nullptr);
    const int before = systems->GetCount();
    Riding(0.0f);
    EXPECT_EQ(systems->GetCount(), before + 1);
    KWItemAnimator* effect = m_Player->m_pRailEffect;
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(IsKindOf(effect, &KWItemAnimator_Particle::s_Class));
    EXPECT_TRUE(HasAnimator(effect));
    EXPECT_NE(effect->m_pExternalMatrix, nullptr);
    EXPECT_EQ(effect->m_TransformFlags, 9);
    EXPECT_TRUE(RailSoundKept());
    KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(effect)->FindParticleSys();
    ASSERT_NE(system, nullptr);
    ASSERT_GT(system->m_PoolSize, 2);
    m_Controls->pressed = {kActionMultiUse};  // braking: the speed stays 0
    m_Player->UpdateRailRide();
    EXPECT_EQ(system->m_LiveLimit, 0);
    EXPECT_TRUE(system->m_Stopped);
    m_Controls->pressed.clear();
    m_Player->m_RailSpeed = 4.0f - 0.16f;  // 4.0 after this frame: half the top speed
    m_Player->UpdateRailRide();
    EXPECT_EQ(system->m_LiveLimit, std::min(25, system->m_PoolSize - 1));
    EXPECT_FALSE(system->m_Stopped);
    m_Player->m_RailSpeed = 8.0f;
    m_Player->UpdateRailRide();
    EXPECT_EQ(system->m_LiveLimit, std::min(50, system->m_PoolSize - 1));
    m_Player->LeaveRail();
    EXPECT_EQ(m_Player->m_pRailEffect, nullptr);
    EXPECT_FALSE(HasAnimator(effect));
    EXPECT_FALSE(RailSoundKept());
    EXPECT_EQ(systems->GetCount(), before);

    Riding(0.0f);
    effect = m_Player->m_pRailEffect;
    ASSERT_NE(effect, nullptr);
    system = static_cast<KWItemAnimator_Particle*>(effect)->FindParticleSys();
    ASSERT_NE(system, nullptr);
    m_Player->ReturnToIdle();
    EXPECT_EQ(m_Player->m_pRailEffect, nullptr);
    EXPECT_FALSE(HasAnimator(effect));
    EXPECT_EQ(systems->GetCount(), before);  // destroyed, not left to play out
}
