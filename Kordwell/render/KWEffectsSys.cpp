#include "Kordwell/render/KWEffectsSys.h"

const KWClassRecord KWEffectsSys::s_Class = {nullptr, "KWEffectsSys", int32_t(sizeof(KWEffectsSys)), nullptr, nullptr};

KWEffectsSys::KWEffectsSys() : m_Params(KWRenderState::Default()) {}

KWEffectsSys::~KWEffectsSys() { m_ListNode.RemoveFromOwner(); }

void KWEffectsSys::SetParams(const KWRenderState& params) { m_Params = params; }
