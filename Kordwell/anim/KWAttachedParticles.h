#pragma once
// The particle systems that the skeletal and the entity animator attach to their meshes
// and keep in their effects lists: the systems emit from the owner's mesh surfaces.
#include "Kordwell/core/HashCode.h"

class KWBaseParticleSys;
class KWEffectsList;
class KWGeoFile;
class KWItemAnimator;

// A system of the file's particle entry for the owner, made by the current view's
// manager and linked into the list, whose points come from the owner's mesh surfaces
// (KWItemAnimator_Anim::EmitOnSurface). False when none could be made.
bool AttachMeshParticleSys(KWEffectsList& list, KWItemAnimator* owner, KWGeoFile* file, HashCode code);
// The first KWParticleSys of the list, or null.
KWBaseParticleSys* FirstParticleSys(const KWEffectsList& list);
// The first particle system's enabled byte takes the value (the animators' slot 10).
void SetFirstParticleSysEnabled(KWEffectsList& list, int value);
