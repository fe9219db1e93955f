#include "Kordwell/render/KWFrustum.h"

#include "Kordwell/render/KWDisplay.h"

namespace {
KWFrustumScript s_Script = nullptr;
uint32_t s_Calls = 0;
}  // namespace

int32_t TestBoxInFrustum(const KWBox& box)
{
    ++s_Calls;
    if (s_Script) return s_Script(box);
    return KWDisplay::TestBoxInFrustum(box.m_Min, box.m_Max, g_Transforms.WorldViewCull);
}

void SetFrustumScript(KWFrustumScript script) { s_Script = script; }
uint32_t GetFrustumTestCount() { return s_Calls; }
void ResetFrustumTestCount() { s_Calls = 0; }
