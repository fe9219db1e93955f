/*
 * Owns a window's swoosh trails and runs them in two separate passes. Update samples the locators
 * of each running trail into its edges and then steps it, deleting it when the step reports its
 * end; Draw only reads what Update left. The paths that delete a held trail take its slot out of
 * the array first, so the array does not point at a trail under destruction.
 */
#include "Kordwell/render/KWSwooshList.h"

#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWSwooshDef.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"

KWSwooshList::~KWSwooshList() { DeleteAll(); }

int32_t KWSwooshList::IndexOf(const KWEffectsSys* trail) const
{
    for (int32_t i = 0; i < m_Trails.GetCount(); ++i)
        if (m_Trails[i] == trail) return i;
    return -1;
}

KWSwooshSys* KWSwooshList::CreateSwoosh()
{
    auto* trail = new KWSwooshSys;
    trail->m_pManager = this;
    if (m_Trails.Add(trail) < 0) {
        delete trail;
        return nullptr;
    }
    return trail;
}

bool KWSwooshList::Destroy(KWEffectsSys* trail)
{
    const int32_t i = IndexOf(trail);
    if (i < 0) return false;
    m_Trails.RemoveRange(i, 1);
    // The cast down holds because the match in the list has shown that this is one of its swoosh
    // trails.
    delete static_cast<KWSwooshSys*>(trail);
    return true;
}

void KWSwooshList::Forget(KWEffectsSys* trail)
{
    // Going backwards keeps the slots still to be visited in place when one is removed.
    for (int32_t i = m_Trails.GetCount() - 1; i >= 0; --i)
        if (m_Trails[i] == trail) m_Trails.RemoveRange(i, 1);
}

bool KWSwooshList::RemoveTrail(KWEffectsSys* trail)
{
    bool found = false;
    for (int32_t i = m_Trails.GetCount() - 1; i >= 0; --i)
        if (m_Trails[i] == trail) {
            m_Trails.RemoveRange(i, 1);
            found = true;
        }
    if (found) delete static_cast<KWSwooshSys*>(trail);
    return found;
}

bool KWSwooshList::DetachTrail(KWEffectsSys* trail)
{
    const int32_t i = IndexOf(trail);
    if (i < 0) return false;
    m_Trails[i]->Detach();
    return true;
}

void KWSwooshList::StopForAnimator(KWItem* item)
{
    for (KWSwooshSys* t : m_Trails)
        if (t->m_pItem == item) t->Detach();
}

void KWSwooshList::DeleteAll()
{
    while (m_Trails.GetCount() > 0) {
        KWSwooshSys* t = m_Trails[m_Trails.GetCount() - 1];
        m_Trails.RemoveRange(m_Trails.GetCount() - 1, 1);
        delete t;
    }
}

bool KWSwooshList::Sample(KWSwooshSys* trail)
{
    KWItem* item = trail->m_pItem;
    if (item) {
        // The item's locators must be current: it computes its matrices first.
        const uint32_t savedPass = g_RenderPassFlags;
        g_RenderPassFlags = 1;
        uint32_t matrixFlags = 0;
        // A followed item is a top-level item: its parent is the world (identity).
        const KWMatrix identity = KWMatrix::Identity();
        item->Render(&identity, nullptr, &matrixFlags);
        g_RenderPassFlags = savedPass;
    }
    const KWSwooshDef* def = trail->Definition();
    for (uint32_t e = 0; e < trail->m_EdgeCount; ++e) {
        const uint32_t ref = def->Locators()[e];
        if (!ref) {
            // This deletes the trail, so after a false return the caller must not touch it again.
            RemoveTrail(trail);
            return false;
        }
        KWLocatorRecord r = {};
        bool found = false;
        if (trail->m_pAnimator) {
            found = trail->m_pAnimator->GetLocator(ref, &r, trail->m_LocatorIndex, nullptr) != 0;
            // A locator from the animator still has to be carried through the item's matrix, while
            // one from the item itself is used as it comes.
            if (found && item) r.Transform(item->BuildLocalMatrix());
        } else if (item) {
            found = item->GetLocator(ref, &r, trail->m_LocatorIndex, nullptr) != 0;
        }
        // An edge whose locator is not found gets no new point in this update, but the trail lives
        // on.
        if (found) trail->SetPoint(r.m_Position, e);
    }
    return true;
}

void KWSwooshList::Update()
{
    if (m_Paused) return;
    for (int32_t i = m_Trails.GetCount() - 1; i >= 0; --i) {
        // RemoveTrail drops every slot of a trail, so the list can shrink by more than one. With
        // one trail in slots 1 and 2 of 3, removal at i = 2 leaves a count of 1, and i = 1 must be
        // skipped.
        if (i >= m_Trails.GetCount()) continue;
        KWSwooshSys* trail = m_Trails[i];
        KWGeoFile* file = trail->m_Definition.m_pFile;
        // A trail without a loaded image or definition is left as it is, neither sampled nor
        // stepped.
        if (!file || !file->GetImage() || !trail->Definition() || trail->m_Paused) continue;
        if (!Sample(trail)) continue;
        if (trail->Step()) RemoveTrail(trail);
    }
}

void KWSwooshList::Draw()
{
    if (m_Hidden || !g_Display) return;
    SetWorldMatrix(KWMatrix::Identity());
    g_Display->UpdateMatrices();
    // A trail that follows no item has no visibility to obey and is drawn.
    for (KWSwooshSys* t : m_Trails)
        if (!t->m_pItem || (t->m_pItem->m_Flags & KWPlacementItem::FLAG_VISIBLE)) t->Draw();
}
