#include "Kordwell/anim/KWAnimLayer.h"

#include "Kordwell/anim/KWItemCtrl.h"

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
}

void KWAnimLayer::RemoveFinishedControllers()
{
    int kept = 0;
    bool cut = false;
    KWListNode* node = m_Controllers.m_pFirst;
    while (node) {
        KWListNode* next = node->m_pNext;
        KWItemCtrl* ctrl = KWItemCtrl::FromListNode(node);
        if (kept >= m_MaxControllers) cut = true;
        if (cut || ctrl->IsFinished()) {
            m_Controllers.Remove(node);
            delete ctrl;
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
    if (m_Mode & 1) RemoveFinishedControllers();
}

void KWAnimLayer::Clear() { m_Controllers.DeleteAll<KWItemCtrl>(); }
