/*
 * Moves a pressable device at its set velocity and turn, and tracks what presses it. A touching
 * item's contact arrives in OnContact, which records the toucher, asks AcceptsPresser and stores
 * an accepted item through SetPresser. The next Update clears both toucher and presser, so a press
 * holds only while contacts keep renewing it between updates.
 */
#include "Code/Game/items/XItemPhysics_Interactive.h"

#include <new>

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_MagneticBox.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"

const KWClassRecord XItemPhysics_Interactive::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_Interactive",
                                                         int32_t(sizeof(XItemPhysics_Interactive)),
                                                         &XItemPhysics_Interactive::Create, nullptr};

namespace {

// Whether the placement that offered the contact's mesh is the entity of the code: its
// file resolves the placement's entity to that code.
bool OfferedByEntity(const KWContact& contact, HashCode code)
{
    const KWPlacementItem* mesh = contact.m_pCandidate ? contact.m_pCandidate->m_pOfferingPlacement : nullptr;
    // A contact without a candidate, placement, file or header answers false, so it never matches
    // a required entity.
    const KWGeoFileHeader* header = mesh && mesh->m_GeoRef.m_pFile ? mesh->m_GeoRef.m_pFile->GetImage() : nullptr;
    return header && header->ResolveHashCode(mesh->m_GeoRef.m_Code) == code;
}

}  // namespace

void* XItemPhysics_Interactive::Create()
{
    void* mem = MemAlloc(sizeof(XItemPhysics_Interactive));
    return mem ? new (mem) XItemPhysics_Interactive() : nullptr;
}

bool XItemPhysics_Interactive::Update()
{
    const float f = g_FrameRate.frameFactor;
    const KWVector d{m_Velocity.x * f / 60.0f, m_Velocity.y * f / 60.0f, m_Velocity.z * f / 60.0f, 0.0f};
    if (KWItem* owner = m_pOwner) {
        // The turn is per frame at factor 1, while the velocity above is per second: at factor 2 a
        // velocity of 6 moves 0.2 and a turn of 0.1 turns 0.2.
        const KWVector turn = m_TurnVelocity * f;
        owner->SetRotation(owner->m_Rotation + KWVector{turn.x, turn.y, turn.z, 0.0f});
        owner->SetPosition(owner->m_Position + d);
    }
    m_PreviousTurnVelocity = m_TurnVelocity;
    // Undoes the frame scaling to give units per second again; a zero frame factor would divide by
    // zero, so it reports no motion.
    m_VelocityOut = f > 0.0f ? d * (60.0f / f) : KWVector{0, 0, 0, 0};
    if (m_DeviceFlags & DEVICE_PRESSED) SetPresser(nullptr);
    m_GameFlags &= ~uint32_t(GAME_CONVEYOR_DONE);
    m_pToucher = nullptr;
    return true;
}

void XItemPhysics_Interactive::OnContact(KWItemPhysics* other, const KWContact& contact)
{
    if (!IsKindOf(other, &KWItemPhysicsExt::s_Class) || !other->m_pOwner) return;
    if (contact.m_ContactFlags & KWContact::kFloor) {
        // A floor contact on another mesh leaves here unmarked, whereas a contact that is not a
        // floor one skips the press but is still marked below.
        if (m_RequiredEntity != kAnyEntity && !OfferedByEntity(contact, m_RequiredEntity)) return;
        KWItem* item = other->m_pOwner;
        // The toucher is recorded even when the item is refused as presser; a refusal leaves an
        // earlier presser in place, and among several accepted items the last one stays.
        m_pToucher = item;
        if (AcceptsPresser(item)) SetPresser(item);
    }
    // The contact belongs to the mover's collision list, which hands it to the touched
    // item's physics to mark.
    const_cast<KWContact&>(contact).m_ContactFlags |= KWContact::kCallbackCalled;
}

void XItemPhysics_Interactive::SetPresser(KWItem* item)
{
    m_pFirstRider = item;
    if (item)
        m_DeviceFlags |= DEVICE_PRESSED;
    else
        m_DeviceFlags &= uint16_t(~DEVICE_PRESSED);
}

bool XItemPhysics_Interactive::AcceptsPresser(KWItem* item)
{
    if (!item || !item->m_pHandler) return false;
    // The player's item stands for a player handler of any variant.
    if (item == g_PlayerItem && g_PlayerHandler) {
        if (!(m_DeviceFlags & DEVICE_POSED_PLAYER)) return true;
        return g_PlayerHandler->m_MoveState == 12 || g_PlayerHandler->m_MoveState == 13;
    }
    return IsKindOf(item->m_pHandler, &XItemHandler_MagneticBox::s_Class);
}
