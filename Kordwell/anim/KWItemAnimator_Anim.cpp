#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include "Kordwell/anim/KWItemCtrl_Anim.h"

#include <cstring>
#include <new>

const KWClassRecord KWItemAnimator_Anim::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Anim",
                                                    sizeof(KWItemAnimator_Anim), &KWItemAnimator_Anim::Create, nullptr};

void* KWItemAnimator_Anim::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Anim));
    return mem ? new (mem) KWItemAnimator_Anim() : nullptr;
}

KWItemAnimator_Anim::KWItemAnimator_Anim()
{
    for (KWAnimLayer& l : m_Layers) l.Init();
}

KWItemAnimator_Anim::~KWItemAnimator_Anim()
{
    for (KWAnimLayer& l : m_Layers) l.Clear();
}

void* KWItemAnimator_Anim::GetLocatorPose(uint32_t, KWLocatorRecord*, uint32_t) { return nullptr; }

void* KWItemAnimator_Anim::GetLayerLocatorPose(KWAnimLayer*, uint32_t, KWLocatorRecord*, uint32_t) { return nullptr; }

// ----- Keyframe-script step blend -----

void KWItemAnimator_Anim::SetStepBlendAll(float value)
{
    for (KWAnimLayer& layer : m_Layers) {
        for (KWListNode* n = layer.m_Controllers.m_pFirst; n; n = n->m_pNext) {
            KWItemCtrl* ctrl = KWItemCtrl::FromListNode(n);
            if (!ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) continue;
            auto* anim = static_cast<KWItemCtrl_Anim*>(ctrl);
            anim->m_pStepBlend = &anim->m_StepBlend;
            anim->m_StepBlend = value;
        }
    }
}
