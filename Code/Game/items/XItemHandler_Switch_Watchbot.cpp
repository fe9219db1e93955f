/*
 * Lets the player's watch-bot work a switch by aiming at it, and draws arcs between two markers on
 * the item. Update creates the arcs and then runs the scripted update. UpdateActive tests the aim
 * through IsAimedAtBy and, when the bot takes the switch, sends the trigger an on or off message.
 * m_InUse is carried from one update to the next, so one steady aim sends one message.
 */
#include "Code/Game/items/XItemHandler_Switch_Watchbot.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XQuadCollider.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Interact.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"

#include <new>

namespace {

// The arcs' look.
constexpr HashCode kArcFile = 0x01000002, kArcTexture = 0x06000001;
constexpr int32_t kArcType = 1;
constexpr uint32_t kArcColour = 0x3CFF3232;
constexpr float kArcWidth = 0.5f, kBoltAmplitude = 20.0f;
constexpr int32_t kArcSegments = 3;
// The watch-bot must be this close (squared) to the anchor to aim at the switch.
constexpr float kAimDistanceSq = 0.5f;

bool MarkerPosition(const XItem* item, HashCode marker, KWVector& out)
{
    KWLocatorRecord record{};
    // A result of 0 means the item has no such marker, and out is left unchanged.
    if (const_cast<XItem*>(item)->GetLocator(marker, &record, 0, nullptr) == 0) return false;
    out = record.m_Position;
    return true;
}

}  // namespace

const KWClassRecord XItemHandler_Switch_Watchbot::s_Class = {
    &XItemHandler_Interactive::s_Class, "XItemHandler_Switch_Watchbot", int32_t(sizeof(XItemHandler_Switch_Watchbot)),
    &XItemHandler_Switch_Watchbot::Create, nullptr};

void* XItemHandler_Switch_Watchbot::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Switch_Watchbot));
    return mem ? new (mem) XItemHandler_Switch_Watchbot() : nullptr;
}

void XItemHandler_Switch_Watchbot::CreateArcs()
{
    const XItem* item = GetItem();
    KWVector a, b;
    // Without both markers no arc is made, and the next Update tries again.
    if (!item || !MarkerPosition(item, kArcMarkerA, a) || !MarkerPosition(item, kArcMarkerB, b)) return;
    for (XEffect_Arc*& slot : m_pArcs) {
        // Filled slots are kept, so a repeated call cannot replace an arc that is already held.
        if (slot) continue;
        slot = m_Effects.CreateArcEffect(kArcFile, kArcTexture, kArcType);
        if (!slot) continue;
        slot->m_Start = KWVector{a.x, a.y, a.z, 1.0f};
        slot->m_End = KWVector{b.x, b.y, b.z, 1.0f};
        slot->m_Colour = kArcColour;
        slot->m_Width = kArcWidth;
        slot->m_FixedSegments = kArcSegments;
        slot->m_Jitter = 1;
        slot->AddBolt(kBoltAmplitude, 0);
    }
}

bool XItemHandler_Switch_Watchbot::Update()
{
    // Tries again only while all three slots are empty; after one success the others stay as they
    // are.
    if (!m_pArcs[0] && !m_pArcs[1] && !m_pArcs[2]) CreateArcs();
    return XItemHandler_Script::Update();
}

bool XItemHandler_Switch_Watchbot::IsAimedAtBy(const XItem* watchBot, const XItemHandler_WatchBot& handler) const
{
    const XItem* item = GetItem();
    if (!item || !watchBot) return false;
    KWVector anchor;
    // An item without the anchor marker is aimed at by its own position.
    if (!MarkerPosition(item, kAnchorMarker, anchor)) anchor = item->m_Position;
    const KWVector d = watchBot->m_Position - anchor;
    // The limit is on the squared distance: 0.5 is about 0.71 units.
    if (d.x * d.x + d.y * d.y + d.z * d.z >= kAimDistanceSq) return false;
    XQuadCollider square;
    square.SetSquare(anchor, item->m_Rotation.y, 0.5f);
    // The camera's yaw stands in for the bot's own, so the aim turns with the view; the x and z
    // angles are the bot's.
    const float yaw = g_CameraHandler ? g_CameraHandler->m_Yaw : 0.0f;
    const KWMatrix turn = KWMatrix::FromRotation({watchBot->m_Rotation.x, yaw, watchBot->m_Rotation.z, 0.0f},
                                                 watchBot->m_RotationOrder);
    KWVector probe = handler.GetModeVelocity();
    // With w at 0 the velocity is turned as a direction, without any translation.
    probe.w = 0.0f;
    KWSegment segment(watchBot->m_Position, TransformVector4(probe, turn));
    return square.IntersectSegment(segment, nullptr);
}

bool XItemHandler_Switch_Watchbot::UpdateActive()
{
    XTrigger_Interact* trigger = GetDeviceTrigger();
    if (!trigger) return false;
    XItem* item = GetItem();
    XItem* watchBot = g_PlayerHandler ? g_PlayerHandler->m_pWatchBotItem : nullptr;
    KWItemHandler* h = watchBot ? watchBot->m_pHandler : nullptr;
    if (!trigger->CanInteract() || !IsKindOf(h, &XItemHandler_WatchBot::s_Class)) {
        // Cleared here so that an aim counts as new once the switch can be used again.
        m_InUse = false;
        return false;
    }
    auto* bot = static_cast<XItemHandler_WatchBot*>(h);
    const bool aimed = IsAimedAtBy(watchBot, *bot);
    if (!m_InUse) {
        if (!aimed) {
            bot->ClearSwitchTarget(item);
        } else if (bot->UseSwitch(item)) {
            m_InUse = true;
            const uint8_t* on = trigger->GetTimerFlag();
            // The message is the opposite of the trigger's byte: set sends off, while clear or no
            // byte sends on.
            if (trigger->m_pManager)
                trigger->m_pManager->SendMessage(trigger, on && *on ? KWTrigger::MSG_OFF : KWTrigger::MSG_ON, nullptr);
        }
    } else if (!aimed) {
        // The aim must leave the switch before it can send again.
        m_InUse = false;
    }
    return true;
}
