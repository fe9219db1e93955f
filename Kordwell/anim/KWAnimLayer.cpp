/*
 * Keeps the controllers of a blend layer in a newest-first list and lets that list change while it
 * is being walked. Running walks form a stack through s_pWalks; adding or removing a controller
 * goes through that stack and repairs the resume point of walks over the same layer. A removed
 * controller is deleted at once when no walk runs, else parked in s_Doomed until the outermost
 * walk ends. The stack and the parked list are shared by all layers.
 */
#include "Kordwell/anim/KWAnimLayer.h"

#include "Kordwell/anim/KWItemCtrl.h"

namespace {

KWAnimLayerWalk* s_pWalks = nullptr;  // innermost running walk
KWList s_Doomed;                      // removed during a walk, destroyed when the last one ends

KWItemCtrl* Ctrl(KWListNode* n) { return n ? KWItemCtrl::FromListNode(n) : nullptr; }

// The neighbour in the walk's direction (newer for oldest-first walks).
KWItemCtrl* Onward(const KWItemCtrl* c, bool oldestFirst)
{
    return Ctrl(oldestFirst ? c->m_ListNode.m_pPrev : c->m_ListNode.m_pNext);
}

}  // namespace

KWAnimLayerWalk::KWAnimLayerWalk(KWAnimLayer* layer, bool oldestFirst)
    : m_pLayer(layer), m_OldestFirst(oldestFirst), m_pOuter(s_pWalks)
{
    s_pWalks = this;
}

KWAnimLayerWalk::~KWAnimLayerWalk()
{
    s_pWalks = m_pOuter;
    // A walk over one layer can remove a controller that an outer walk over another layer still
    // has as its current one, so parked controllers wait for the whole stack to empty.
    if (!s_pWalks) s_Doomed.DeleteAll<KWItemCtrl>();
}

KWItemCtrl* KWAnimLayerWalk::First() const
{
    return Ctrl(m_OldestFirst ? m_pLayer->m_Controllers.m_pLast : m_pLayer->m_Controllers.m_pFirst);
}

KWItemCtrl* KWAnimLayerWalk::Next()
{
    if (m_CurrentGone) return m_pResume;
    return Onward(m_pCurrent, m_OldestFirst);
}

void KWAnimLayer::Init()
{
    m_Controllers = KWList();
    m_Mode = 0;
    m_MaxControllers = 1;
    m_Pad = 0;
    m_Weight = 1.0f;
    for (uint32_t& w : m_BoneMask.m_Words) w = 0xffffffffu;
}

void KWAnimLayer::AddController(KWItemCtrl* ctrl)
{
    ctrl->m_pLayer = this;
    m_Controllers.AddHead(&ctrl->m_ListNode);
    // An oldest-first walk whose newer neighbours were all removed goes on here.
    for (KWAnimLayerWalk* w = s_pWalks; w; w = w->m_pOuter)
        if (w->m_pLayer == this && w->m_OldestFirst && w->m_CurrentGone && !w->m_pResume) w->m_pResume = ctrl;
}

void KWAnimLayer::RemoveController(KWItemCtrl* ctrl)
{
    // Runs before the unlink, because Onward reads the controller's own links.
    for (KWAnimLayerWalk* w = s_pWalks; w; w = w->m_pOuter) {
        if (w->m_pLayer != this) continue;
        if (w->m_pCurrent == ctrl && !w->m_CurrentGone) {
            w->m_CurrentGone = true;
            w->m_pResume = Onward(ctrl, w->m_OldestFirst);
        } else if (w->m_CurrentGone && w->m_pResume == ctrl) {
            // The resume target itself goes, so the walk moves one further.
            w->m_pResume = Onward(ctrl, w->m_OldestFirst);
        }
    }
    m_Controllers.Remove(&ctrl->m_ListNode);
    ctrl->m_pLayer = nullptr;
    // Reuses the list node that the unlink above has just freed.
    if (s_pWalks) s_Doomed.AddTail(&ctrl->m_ListNode);
    else delete ctrl;
}

void KWAnimLayer::RemoveFinishedControllers()
{
    int kept = 0;
    bool cut = false;
    KWListNode* node = m_Controllers.m_pFirst;
    while (node) {
        // Read first, since RemoveController relinks the node or deletes its controller.
        KWListNode* next = node->m_pNext;
        KWItemCtrl* ctrl = KWItemCtrl::FromListNode(node);
        // With a maximum of 2, whatever follows the second kept controller is removed; finished
        // ones do not use up a place.
        if (kept >= m_MaxControllers) cut = true;
        if (cut || ctrl->IsFinished()) {
            RemoveController(ctrl);
        } else {
            ++kept;
            // Everything older is hidden behind a controller at full weight.
            if (ctrl->GetWeight() >= 1.0f) cut = true;
        }
        node = next;
    }
}

void KWAnimLayer::PruneControllers()
{
    if (m_Mode & kAutoPrune) RemoveFinishedControllers();
}

void KWAnimLayer::Clear()
{
    while (m_Controllers.m_pFirst) RemoveController(KWItemCtrl::FromListNode(m_Controllers.m_pFirst));
}

KWItemCtrl* KWAnimLayer::Newest() const { return Ctrl(m_Controllers.m_pFirst); }

int KWAnimLayer::PendingDestroyCount() { return s_Doomed.Count(); }
