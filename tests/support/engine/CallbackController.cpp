/*
 * Counts updates and destructions, forwards Update to an optional test function, and writes one
 * fixed translation into the chosen bones of a pose.
 */
#include "tests/support/engine/CallbackController.h"

#include "Kordwell/anim/KWPoseBuildState.h"

namespace TestSupport {

int CallbackController::s_Destroyed = 0;

CallbackController::~CallbackController() { ++s_Destroyed; }

void CallbackController::Update(KWItemAnimator_Anim* animator)
{
    ++m_Updates;
    if (m_pOnUpdate) m_pOnUpdate(this, animator);
}

bool CallbackController::EvaluatePose(KWItemAnimator_Anim*, KWAnimLayer*, KWPoseSet* out, int)
{
    if (!m_Bones) return false;
    for (int b = 0; b < 32; ++b) {
        // Bits are bone indices: m_Bones 5 writes bones 0 and 2 and leaves the other poses alone.
        if (!(m_Bones & (1u << b))) continue;
        out->m_pBonePoses[b].m_Translation = {m_Value, m_Value, m_Value, 1.0f};
        g_PoseBonesWritten.Set(b);
    }
    g_PoseBuild.m_Flags |= KWPoseBuildState::kWritten;
    return true;
}

}  // namespace TestSupport
