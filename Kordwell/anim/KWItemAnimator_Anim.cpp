#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include <cstring>

void KWSkeletonInstance::InitPoseBuffer(float* bonePoses) const
{
    if (m_pRestPose) std::memcpy(bonePoses, m_pRestPose, size_t(m_BoneCount) * 8 * sizeof(float));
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
