/*
 * Creates particle systems in an animator's effects list with their emission points taken from the
 * owner's mesh surfaces, and finds or switches the first one by its class.
 */
#include "Kordwell/anim/KWAttachedParticles.h"

#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/render/KWParticleSys.h"

bool AttachMeshParticleSys(KWEffectsList& list, KWItemAnimator* owner, KWGeoFile* file, HashCode code)
{
    KWBaseParticleSys* system = list.CreateParticleSys(owner, file, code, nullptr);
    if (!system) return false;
    system->m_pPointSource = &KWItemAnimator_Anim::EmitOnSurface;
    return true;
}

KWBaseParticleSys* FirstParticleSys(const KWEffectsList& list)
{
    // A null result survives the cast, and the setter below then does nothing.
    return static_cast<KWBaseParticleSys*>(list.FindByClass(&KWParticleSys::s_Class));
}

void SetFirstParticleSysEnabled(KWEffectsList& list, int value)
{
    if (KWBaseParticleSys* system = FirstParticleSys(list)) system->m_Enabled = uint8_t(value);
}
