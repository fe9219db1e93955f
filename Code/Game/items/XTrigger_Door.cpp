/*
 * Drives a door from a step that compares opener and camera distances with two radii and sets
 * m_Open, the byte that the item and the zone then follow. ProcessDormant changes m_Open but not
 * the zone; the zone's shut word is written by SyncItem, SyncZone and RemoveItem. Locking has two
 * stages: a lock asked for while open is held in m_LockPending, which makes the next step shut the
 * door, and ApplyPendingLock turns it into m_Locked. Init picks the door zone once, and -1 there
 * switches the zone handling off.
 */
#include "Code/Game/items/XTrigger_Door.h"

#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Door.h"
#include "Code/Game/items/XTriggerStateBlock.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWMapState.h"

#include <cmath>

namespace {

// The door zone must lie within this (squared) of the trigger.
constexpr float kZoneReachSq = 25.0f;
// The item flag of a door that shuts a zone.
constexpr uint16_t kDoorItemFlag = 0x40;

float DistanceSq(const KWVector& a, const KWVector& b, bool threeD)
{
    const float dx = a.x - b.x, dy = threeD ? a.y - b.y : 0.0f, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

const KWClassRecord XTrigger_Door::s_Class = {&XTrigger::s_Class, "XTrigger_Door", int32_t(sizeof(XTrigger_Door)),
                                              &XTrigger_Door::Create, nullptr};

void* XTrigger_Door::Create() { return CreateOf<XTrigger_Door>(); }

void XTrigger_Door::Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex)
{
    (void)zoneCode, (void)mapIndex;
    m_Locked = uint8_t(record.m_Parameters[0] & 0xFF);
    m_Open = 0;
    m_DoorZone = -1;
    m_MessageShown = 0;
    m_LockPending = 0;
    KWItemEnv* env = KWItemEnv::GetInstance();
    m_Zone = env ? env->GetZoneCode(m_Position) : -1;
    if ((m_Parameters[4] & OPT_ZONE) && m_Zone != -1) {
        // Set before the check because DoorZoneState looks the zone up through m_DoorZone; it is
        // taken back below if the zone fails.
        m_DoorZone = m_Zone;
        const KWMapZoneState* zone = DoorZoneState();
        const KWVector centre = zone ? (zone->m_Box.m_Min + zone->m_Box.m_Max) * 0.5f : m_Position;
        // The limit is 5 units in 3-D from the box centre: a box from 0 to 4 on each axis has its
        // centre at 2, 2, 2. Exactly 5 away still counts.
        if (!zone || DistanceSq(centre, m_Position, true) > kZoneReachSq) m_DoorZone = -1;
    }
    m_State = (m_State & ~(STATE_FADE_KEEPS_ITEM | STATE_LATCHED)) | STATE_NEVER_FAR;
}

KWMapZoneState* XTrigger_Door::DoorZoneState() const
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    return env && m_DoorZone != -1 ? env->GetZoneState(m_DoorZone) : nullptr;
}

void XTrigger_Door::SyncItem()
{
    // The caller must have made the item, as m_pItem is used without a test.
    m_pItem->m_LocationCode = m_Zone;
    if (!(m_Parameters[4] & OPT_ZONE) || m_DoorZone == -1) return;
    if (KWMapZoneState* zone = DoorZoneState()) zone->m_Shut = m_Open ? 0 : 1;
    // Only the low 16 bits take the zone: 0x00050000 with zone 12 becomes 0x0005000C.
    m_pItem->m_GameWord = (m_pItem->m_GameWord & 0xFFFF0000u) | (uint32_t(m_DoorZone) & 0xFFFFu);
    m_pItem->m_Flags |= kDoorItemFlag;
}

void XTrigger_Door::Activate()
{
    if (!m_pItem) {
        m_pItem = CreateItem(nullptr, &XItemHandler_Door::s_Class, 2, 0, 20);
        if (m_pItem) {
            SyncItem();
            m_pItem->SetFadeLevel(1.0f);
        }
    }
    XTrigger::Activate();
}

void XTrigger_Door::RemoveItem(bool force)
{
    // Comes first so that a lock still waiting for the door to shut is kept when the item goes.
    if (m_LockPending) ApplyPendingLock();
    m_Open = 0;
    if (KWMapZoneState* zone = DoorZoneState()) zone->m_Shut = 1;
    XTrigger::RemoveItem(force);
}

bool XTrigger_Door::IsZoneVisible(int32_t band)
{
    if (band == 0 || band == 1) return true;
    KWItemEnv* env = KWItemEnv::GetInstance();
    return env && env->IsZoneVisible(m_DoorZone != -1 ? m_DoorZone : m_Zone);
}

uint32_t XTrigger_Door::ProcessKind()
{
    // The count is tested before it grows, so calls 1, 4, 7 and so on run the step.
    if (m_ProcessCount++ % 3 == 0) ProcessDormant();
    return kAnswer;
}

bool XTrigger_Door::IsOpenerWithin(float radius) const
{
    const bool threeD = (m_Parameters[4] & OPT_3D) != 0;
    const float r2 = radius * radius;
    const uint32_t who = m_Parameters[3];
    if (who == 0) return g_PlayerItem && DistanceSq(g_PlayerItem->m_Position, m_Position, threeD) < r2;
    if (who > 4) return false;
    const bool lists[3] = {who == 1 || who == 4, who == 2 || who == 4, who == 3 || who == 4};
    const int listIds[3] = {0, 1, 3};
    for (int i = 0; i < 3; ++i) {
        if (!lists[i]) continue;
        float d2 = XGameItemEnv::kNoDistance;
        // The nearest item settles a list: if it is outside the radius, so are the others in that
        // list.
        if (g_GameItemEnv.FindNearestItem(listIds[i], m_Position, !threeD, &d2) && d2 < r2) return true;
    }
    return false;
}

bool XTrigger_Door::IsCameraWithin(float radius) const
{
    const float r2 = radius * radius;
    if (g_CameraItem) {
        const float camera = DistanceSq(g_CameraItem->m_Position, m_Position, false);
        if (camera < r2) return true;
        // Holds at any distance: the door also stays open when the camera's target is nearer to it
        // than the camera is, whatever the radius.
        if (g_CameraHandler && DistanceSq(g_CameraState.m_Target, m_Position, false) < camera) return true;
    }
    if (g_CameraHandler && g_CameraHandler->m_Mode == kCameraTrackMode) return true;
    const XItem* bot = g_PlayerHandler ? g_PlayerHandler->m_pWatchBotItem : nullptr;
    return bot && DistanceSq(bot->m_Position, m_Position, false) < r2;
}

uint32_t XTrigger_Door::ProcessDormant()
{
    if (m_Locked) {
        const uint32_t text = m_Parameters[5];
        if (text != 0 && text != 0x45000000u && text != 0xFFFFFFFFu) {
            // The radius is stored times ten and its sign is dropped: 35 or -35 gives 3.5. Leaving
            // this radius clears the shown flag, so the next approach shows the message again.
            const bool near = IsOpenerWithin(std::fabs(GetParameter(1)) * 0.1f);
            if (m_MessageShown && !near) {
                m_MessageShown = 0;
            } else if (!m_MessageShown && near) {
                if (g_Hud) g_Hud->ShowMessage(int32_t(text), 0.0f, -1, -1, 0, false);
                m_MessageShown = 1;
            }
        }
        return kAnswer;
    }
    m_MessageShown = 0;
    if (m_Open) {
        const float close = std::fabs(GetParameter(2)) * 0.1f;
        // A pending lock shuts the door even with an opener inside; otherwise both openers and
        // camera must be clear of the closing radius.
        if (m_LockPending || !(IsOpenerWithin(close) || IsCameraWithin(close))) m_Open = 0;
    } else if (!m_LockPending && IsOpenerWithin(std::fabs(GetParameter(1)) * 0.1f)) {
        // The camera can hold a door open but does not open one, and a pending lock keeps the door
        // shut until it is applied or cancelled.
        m_Open = 1;
    }
    return kAnswer;
}

uint32_t XTrigger_Door::ReceiveMessage(uint32_t message, KWTrigger* sender)
{
    (void)sender;
    if (message & MSG_LOCK) {
        if (m_Open)
            m_LockPending = 1;
        else
            m_Locked = 1;
    }
    // Handled after the lock bit, so a message carrying both leaves the door unlocked with nothing
    // pending.
    if (message & MSG_UNLOCK) m_LockPending = 0, m_Locked = 0;
    return kNothing;
}

void XTrigger_Door::ApplyPendingLock()
{
    if (!m_LockPending) return;
    m_Locked = 1;
    m_LockPending = 0;
}

void XTrigger_Door::SyncZone()
{
    if (!(m_Parameters[4] & OPT_ZONE) || m_DoorZone == -1 || !m_pItem || m_pItem->m_LocationCode == -1) return;
    if (KWMapZoneState* zone = DoorZoneState()) zone->m_Shut = m_Open ? 0 : 1;
}

int32_t XTrigger_Door::SaveState(XBinaryBuffer& buffer)
{
    XTriggerStateBlock block(kStateSize);
    PutStateBlock(block);
    block.PutByte(24, m_Open);
    block.PutByte(28, m_Locked);
    return block.Append(buffer);
}

bool XTrigger_Door::LoadState(XBinaryBuffer& buffer, int32_t size, int32_t restoreArg)
{
    (void)restoreArg;
    XTriggerStateBlock block(kStateSize);
    // A failed read returns before any field is written, so the door keeps its present state.
    if (!block.Read(buffer, size, "XTrigger_Door")) return false;
    TakeStateBlock(block);
    m_Open = block.Byte(24);
    m_Locked = block.Byte(28);
    return true;
}
