/*
 * Answers box tests from the installed script and counts every call, whether or not a script is
 * set.
 */
#include "Kordwell/render/KWFrustum.h"

namespace {
KWFrustumScript s_Script = nullptr;
uint32_t s_Calls = 0;
}  // namespace

int32_t TestBoxInFrustum(const KWBox& box)
{
    ++s_Calls;
    return s_Script ? s_Script(box) : KW_FRUSTUM_CROSSING;
}

void SetFrustumScript(KWFrustumScript script) { s_Script = script; }
uint32_t GetFrustumTestCount() { return s_Calls; }
void ResetFrustumTestCount() { s_Calls = 0; }
