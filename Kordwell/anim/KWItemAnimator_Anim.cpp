#include "Kordwell/anim/KWItemAnimator_Anim.h"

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
