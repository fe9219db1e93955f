/*
 * Turns the followed item into the values the camera works with: position, focus, rotation, moved
 * flags and radius. SetItem classifies the item by its handler and seeds the positions; after that
 * Update, meant to run once a frame, dispatches on the stored kind. The player, watch-bot and ball
 * paths measure movement against the position left by the last update, so they store the new
 * position only after that comparison.
 */
#include "Code/Game/player/XCameraSubject.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XItemHandler_PlayerYoung.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>

XCameraSubject g_CameraSubject;

namespace {

// Move states in which the player counts as moved whatever its position does, the
// hard-moved state and the state in which the focus follows the air at once.
constexpr uint8_t kMovedStateA = 47, kMovedStateB = 48, kHardMoveState = 4, kFollowAirState = 22;
constexpr float kMovedDistanceSq = 0.00001f;
constexpr float kFocusRate = 0.1f;
constexpr float kWatchBotMoved = 0.001f;

// Answers null for a null item or physics of another class; ShapeRadius then returns its fallback,
// and since callers pass the current radius, the old value stays.
XItemPhysics* GamePhysics(KWItem* item)
{
    return item && IsKindOf(item->m_pPhysics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(item->m_pPhysics)
                                                                       : nullptr;
}

float ShapeRadius(KWItem* item, float fallback)
{
    const XItemPhysics* physics = GamePhysics(item);
    return physics ? physics->m_Shape.GetSphereRadius() : fallback;
}

}  // namespace

void XCameraSubject::SetItem(KWItem* item)
{
    m_pItem = item;
    m_Kind = KIND_OTHER;
    if (!item) return;
    // Seeding all three keeps the first Update from measuring a jump from the previous subject's
    // place. With a null item they keep their old values.
    m_Position = m_Focus = m_PreviousPosition = item->m_Position;
    const KWItemHandler* handler = item->m_pHandler;
    if (!handler) return;
    // The player ball and the young player come before the player they derive from.
    if (IsKindOf(handler, &XItemHandler_PlayerBall::s_Class))
        m_Kind = KIND_BALL;
    else if (IsKindOf(handler, &XItemHandler_PlayerYoung::s_Class))
        m_Kind = KIND_YOUNG_PLAYER;
    else if (IsKindOf(handler, &XItemHandler_Player::s_Class))
        m_Kind = KIND_PLAYER;
    else if (IsKindOf(handler, &XItemHandler_WatchBot::s_Class))
        m_Kind = KIND_WATCH_BOT;
}

void XCameraSubject::Update()
{
    // Saved first, because the update for the kind overwrites m_Position.
    m_PreviousPosition = m_Position;
    m_Moved = m_MovedHard = 0;
    if (!m_pItem) return;
    m_Rotation = m_pItem->m_Rotation;
    const KWVector at = m_pItem->m_Position;
    switch (m_Kind) {
    case KIND_PLAYER: UpdatePlayer(at, kPlayerRise); break;
    case KIND_YOUNG_PLAYER: UpdatePlayer(at, kYoungPlayerRise); break;
    case KIND_WATCH_BOT: UpdateWatchBot(at); break;
    case KIND_BALL: UpdateBall(at); break;
    default: m_Position = at; break;
    }
}

void XCameraSubject::UpdatePlayer(const KWVector& at, float rise)
{
    const XItemPhysics* physics = GamePhysics(m_pItem);
    const auto* player = static_cast<const XItemHandler_Player*>(m_pItem->m_pHandler);
    const uint8_t state = player->m_MoveState;
    // A player without game physics counts as grounded, so its focus is eased instead of held.
    const bool onGround = !physics || (physics->m_Flags2 & XItemPhysics::CONTACT_GROUND);
    if (!onGround && state != kFollowAirState) {
        // In the air the focus height has a dead zone. With the focus at 10 and a rise of 1.275, a
        // player at 11 leaves it alone, one at 12 lifts it to 10.725, and one at 9 pulls it down
        // to 9 at once.
        const float dy = at.y - m_Focus.y;
        if (dy > rise)
            m_Focus.y += dy - rise;
        else if (dy < 0.0f)
            m_Focus.y += dy;
    } else {
        m_Focus.y = ApproachValue(m_Focus.y, at.y, kFocusRate);
    }
    // m_Position still holds last frame's place here; assigning it earlier would make the distance
    // 0.
    const KWVector d = at - m_Position;
    m_Moved = (Dot4(d, d) > kMovedDistanceSq || state == kMovedStateA || state == kMovedStateB) ? 1 : 0;
    m_MovedHard = state == kHardMoveState ? 1 : 0;
    m_Focus.x = at.x, m_Focus.z = at.z;
    m_Position = at;
    m_Radius = ShapeRadius(m_pItem, m_Radius);
}

void XCameraSubject::UpdateWatchBot(const KWVector& at)
{
    const float gx = at.x - m_Focus.x, gz = at.z - m_Focus.z, gw = at.w - m_Focus.w;
    const float gap = std::sqrt(gx * gx + gz * gz);
    if (gap > kWatchBotTrail) {
        // Moves the focus just far enough to leave the trail distance: a gap of 0.5 gives 0.4 /
        // 0.5 = 0.8 of the way, and 0.1 remains. The enclosing test also keeps the divisor above
        // 0.
        const float move = (gap - kWatchBotTrail) / gap;
        m_Focus.x += gx * move, m_Focus.z += gz * move, m_Focus.w += gw * move;
    }
    m_Focus.y = at.y;
    const float mx = at.x - m_Position.x, mz = at.z - m_Position.z;
    m_Moved = m_MovedHard = std::sqrt(mx * mx + mz * mz) >= kWatchBotMoved ? 1 : 0;
    m_Position = at;
    m_Radius = ShapeRadius(m_pItem, m_Radius);
}

// The ball: the sphere's centre is the focus; the rotation carries the ball's heading
// and the lean its form reports.
void XCameraSubject::UpdateBall(const KWVector& at)
{
    // The handler may have changed since SetItem (a cut-scene's form change): only a ball
    // is read as one.
    if (!IsKindOf(m_pItem->m_pHandler, &XItemHandler_PlayerBall::s_Class)) {
        m_Position = at;
        return;
    }
    const auto* ball = static_cast<const XItemHandler_PlayerBall*>(m_pItem->m_pHandler);
    KWItemPhysics* physics = m_pItem->m_pPhysics;
    auto* sphere = IsKindOf(physics, &XItemPhysicsSphere::s_Class) ? static_cast<XItemPhysicsSphere*>(physics) : nullptr;
    m_Focus = sphere ? sphere->m_Position : at;
    // Both ends are normally sphere centres, since the focus becomes m_Position below.
    const KWVector d = m_Focus - m_Position;
    const uint8_t state = ball->m_MoveState;
    m_Moved = m_MovedHard = (Dot4(d, d) > 0.0005f || state == XItemHandler_PlayerBall::BALL_FALLEN ||
                             state == XItemHandler_PlayerBall::BALL_SHRINKING)
                                ? 1
                                : 0;
    m_Position = m_Focus;
    // Replaces the item rotation that Update copied before dispatching here.
    m_Rotation = {0.0f, ball->m_FacingYaw, ball->GetCameraLean(), 0.0f};
    if (sphere) m_Radius = 0.7f * sphere->GetRadius();
}
