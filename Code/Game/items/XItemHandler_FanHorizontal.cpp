/*
 * Pushes the player, or the watch-bot being steered, along a sideways fan's stream, and animates
 * the fan by the same trigger's first parameter. UpdateActive works in stages: it picks the item
 * to push, tests it against a widening stream, derives a strength from its distance, and then
 * overwrites the velocity in the item's physics. Nothing is kept between updates, so an item that
 * leaves the stream is simply no longer written to.
 */
#include "Code/Game/items/XItemHandler_FanHorizontal.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_Fan.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWSegment.h"

#include <algorithm>
#include <cmath>
#include <new>

const KWClassRecord XItemHandler_FanHorizontal::s_Class = {&XItemHandler_Fan::s_Class, "XItemHandler_FanHorizontal",
                                                           int32_t(sizeof(XItemHandler_FanHorizontal)),
                                                           &XItemHandler_FanHorizontal::Create, nullptr};

void* XItemHandler_FanHorizontal::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_FanHorizontal));
    return mem ? new (mem) XItemHandler_FanHorizontal() : nullptr;
}

bool XItemHandler_FanHorizontal::Update()
{
    if (XTrigger_Fan* trigger = GetFanTrigger()) {
        // The parameter's raw word is read as an integer. A value of 50 turns the blades by 0.1
        // per update and gives the particles a strength of 5.
        const float s = float(int32_t(trigger->m_Parameters[0]));
        AnimateFan(s * 0.002f, s * 0.1f, AXIS_Z);
    }
    return XItemHandler::Update();
}

bool XItemHandler_FanHorizontal::UpdateActive()
{
    XTrigger_Fan* fan = GetFanTrigger();
    const XItem* item = GetItem();
    XItemHandler_Player* player = g_PlayerHandler;
    XItem* pushed = g_PlayerItem;
    if (player && (player->m_MoveState == XItemHandler_Player::MOVE_WATCHBOT_A ||
                   player->m_MoveState == XItemHandler_Player::MOVE_WATCHBOT_B))
        pushed = player->m_pWatchBotItem;
    if (!item || !pushed || !pushed->m_pHandler || !pushed->m_pPhysics || !IsFanOn()) return true;
    // Without a trigger IsFanOn reports true but every word here is 0; the radius is then 0, the
    // test below fails and nothing is pushed.
    const auto word = [fan](int i) { return fan ? fan->GetParameter(i) * 0.1f : 0.0f; };

    const float yaw = item->m_Rotation.y;
    KWVector h = {std::sin(yaw), 0.0f, std::cos(yaw), 0.0f};
    const float hl = std::sqrt(h.x * h.x + h.z * h.z);
    if (hl > 0.0f) h = h * (1.0f / hl);
    const float length = word(1);
    const KWVector& fanPos = item->m_Position;
    const KWVector& at = pushed->m_Position;
    // The item is moved to the fan's height, so d is a purely horizontal distance from the
    // stream's axis; the height difference is tested separately against the same radius.
    const KWVector q = {at.x, fanPos.y, at.z, 1.0f};
    KWSegment stream({fanPos.x, fanPos.y, fanPos.z, 1.0f}, h * length);
    KWVector nearest;
    stream.ClosestPoint(q, &nearest);
    const KWVector off = q - nearest;
    const float d = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
    const float t = length != 0.0f ? std::clamp(((q.x - fanPos.x) * h.x + (q.z - fanPos.z) * h.z) / length, 0.0f, 1.0f)
                                   : 0.0f;
    // The radius grows linearly along the stream: with words 10 and 30 it is 1 at the fan, 2
    // halfway and 3 at the far end.
    const float radius = word(2) + (word(3) - word(2)) * t;
    if (!(d < radius && std::fabs(at.y - fanPos.y) < radius)) return true;

    const KWVector toItem = at - fanPos;
    const float distance = std::sqrt(toItem.x * toItem.x + toItem.y * toItem.y + toItem.z * toItem.z);
    const float full = word(0);
    // The distance here includes height. With full strength up to 5 and a length of 15, an item 10
    // away gets 1 - 5/10 = 0.5.
    const float s = distance < full ? 1.0f : std::clamp(1.0f - (distance - full) / (length - full), 0.0f, 1.0f);
    if (s == 0.0f) return true;

    KWItemPhysics* physics = pushed->m_pPhysics;
    KWVector m = {0, 0, 0, 0}, n = {0, 0, 0, 0};
    // The two physics classes keep their motion in different fields, and the sphere has no second
    // motion, so n stays zero for it. Any other physics leaves velocity null and is not pushed.
    KWVector* velocity = nullptr;
    if (IsKindOf(physics, &XItemPhysics::s_Class)) {
        auto* p = static_cast<XItemPhysics*>(physics);
        m = p->m_PreviousRootMotion;
        n = p->m_VelocityOut;
        velocity = &p->m_Velocity;
    } else if (IsKindOf(physics, &XItemPhysicsSphere::s_Class)) {
        auto* p = static_cast<XItemPhysicsSphere*>(physics);
        m = p->m_Velocity;
        velocity = &p->m_Velocity;
    }
    if (!velocity) return true;
    // Motion against the stream is cancelled.
    KWVector c = {0, 0, 0, 0};
    const float ml = Length4(m);
    if (ml > 0.0f) {
        const KWVector u = m * (1.0f / ml);
        const float g = u.x * h.x + u.y * h.y + u.z * h.z + u.w * h.w;
        // g is the cosine between the motion and the heading, negative when the item moves
        // upstream. Motion of 3 straight against the stream gives g = -1 and c = 3 along the
        // heading; the outgoing velocity adds its share, scaled by the frame factor.
        if (g < 0.0f) {
            c = h * (-g * ml);
            c.w = 0.0f;
            c = c + h * (-g * Length4(n) * g_FrameRate.frameFactor);
        }
    }
    // The cancelling part fades with the strength too: at s = 0.5 and c = 3 the push is 2 + 1.5 =
    // 3.5.
    KWVector push = h * (kPushSpeed * s) + c * s;
    const XGameApp* app = XGameApp::Get();
    if (app && app->m_HealthBarStyle >= 2) push = push * kBallScale;
    *velocity = push;
    if (pushed == g_PlayerItem && player) player->m_MoveFlags |= XItemHandler_Player::MOVE_JUMP_REFUSED;
    return true;
}
