/*
 * Starts a system with default render parameters and unlinks it on destruction.
 */
#include "Kordwell/render/KWEffectsSys.h"

const KWClassRecord KWEffectsSys::s_Class = {nullptr, "KWEffectsSys", 84, nullptr, nullptr};

KWEffectsSys::KWEffectsSys() : m_Params(KWRenderState::Default()) {}

KWEffectsSys::~KWEffectsSys() { m_Node.RemoveFromOwner(); }
