/*
 * Creates base physics objects for the class record and forwards a chosen contact to the physics
 * of the item that offered the mesh. The path runs from the contact's candidate to its placement,
 * then to the owning item.
 */
#include "Kordwell/world/KWItemPhysics.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

const KWClassRecord KWItemPhysics::s_Class = {nullptr, "KWItemPhysics", sizeof(KWItemPhysics), &KWItemPhysics::Create,
                                              nullptr};

void* KWItemPhysics::Create()
{
    void* mem = MemAlloc(sizeof(KWItemPhysics));
    return mem ? new (mem) KWItemPhysics() : nullptr;
}

void KWItemPhysics::NotifyContact(const KWContact& contact)
{
    KWPlacementItem* placement = contact.m_pCandidate ? contact.m_pCandidate->m_pOfferingPlacement : nullptr;
    if (!placement) return;
    if (placement->GetClass()->IsKindOf(&KWItemAnimator::s_Class)) {
        placement = placement->FindParentItem();
        if (!placement) return;
    }
    // m_pPhysics belongs to KWItem, so the cast below needs this class test first.
    if (!placement->GetClass()->IsKindOf(&KWItem::s_Class)) return;
    KWItemPhysics* partner = static_cast<KWItem*>(placement)->m_pPhysics;
    if (partner) partner->OnContact(this, contact);
}
