/*
 * Keeps a requester's effect systems linked and passes detach, destroy and parameter changes on to
 * them. A new particle system is made by the current view's manager, bound to its file entry and
 * only then linked here. Detach and Destroy go through each member's own m_pManager, which may be
 * null.
 */
#include "Kordwell/render/KWEffectsList.h"

#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/render/KWWndEffect.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoParticle.h"

void KWEffectsList::Add(KWEffectsSys* system)
{
    system->m_ListNode.RemoveFromOwner();  // a system is in one list at most
    AddHeadOwned(&system->m_ListNode);
}

// Add links at the front, so among several matches the one added last is found.
KWEffectsSys* KWEffectsList::FindByClass(const KWClassRecord* record) const
{
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        KWEffectsSys* s = KWEffectsSys::FromListNode(n);
        if (s->GetClass()->IsKindOf(record)) return s;
        n = next;
    }
    return nullptr;
}

void KWEffectsList::DetachAll()
{
    // Takes the head afresh each round, so the unlinking at the end of the body is what lets the
    // loop finish.
    while (KWListNode* n = m_pFirst) {
        KWEffectsSys* s = KWEffectsSys::FromListNode(n);
        if (s->m_pManager) s->m_pManager->Detach(s);
        s->m_ListNode.RemoveFromOwner();
    }
}

void KWEffectsList::DetachAllOfClass(const KWClassRecord* record)
{
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        KWEffectsSys* s = KWEffectsSys::FromListNode(n);
        if (s->GetClass()->IsKindOf(record) && s->m_pManager) s->m_pManager->Detach(s);
        n = next;
    }
}

void KWEffectsList::DestroyAllOfClass(const KWClassRecord* record)
{
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        // After a successful Destroy the system is not touched again, as it may be gone; its
        // successor has already been read.
        KWEffectsSys* s = KWEffectsSys::FromListNode(n);
        // A system no manager holds any more must not stay in the list.
        if (s->GetClass()->IsKindOf(record) && !(s->m_pManager && s->m_pManager->Destroy(s)))
            s->m_ListNode.RemoveFromOwner();
        n = next;
    }
}

void KWEffectsList::SetParamsAll(const KWRenderState& params)
{
    for (KWListNode* n = m_pFirst; n;) {
        KWListNode* next = n->m_pNext;
        KWEffectsSys::FromListNode(n)->SetParams(params);
        n = next;
    }
}

KWBaseParticleSys* KWEffectsList::CreateParticleSys(KWPlacementItem* owner, KWGeoFile* file, HashCode code,
                                                    const KWClassRecord* record)
{
    KWWnd* view = GetCurrentView();
    if (!view) return nullptr;
    KWParticleSysManager* manager = view->GetParticleSysManager();
    if (!manager) return nullptr;
    // An earlier system for the same owner and code is detached before its replacement is made.
    if (KWBaseParticleSys* old = manager->FindByOwnerHash(owner, code)) manager->Detach(old);
    // Stays -1 when the file, its image or a particle definition for the code is missing; Create
    // is still called with it.
    HashCode key = HashCode(-1);
    if (KWGeoFileHeader* image = file ? file->GetImage() : nullptr) {
        const KWGeoTableEntry* entry = image->FindParticle(code);
        const auto* definition = entry ? entry->Target<KWGeoParticle>() : nullptr;
        if (definition && definition->m_Base.IsKindOf(&KWGeoParticle::s_Class)) key = definition->m_FactoryKey;
    }
    KWBaseParticleSys* system = manager->Create(key, record, owner);
    if (!system) return nullptr;
    // A system that fails to bind goes back to its manager before it is linked, so the list never
    // holds it.
    if (!system->Bind(file, code)) {
        manager->Destroy(system);
        return nullptr;
    }
    Add(system);
    return system;
}
