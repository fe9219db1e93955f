#pragma once
// Builds a six-degree-of-freedom body's shape set (no engine code makes one): the shapes
// in body space, LocalCentre the middle of their bounds, Radius and LeverRadius their
// farthest extent from it (the collision list's rule), MinShapeSize twice the smallest
// shape radius, a depth per shape, and the centre at the body's current pose. The body
// owns the set and frees it.
#include <vector>

#include "Kordwell/physics/KWCollisionShape.h"

class KW6DParticleBase;
class KW6DShapeSet;

namespace TestSupport {

KW6DShapeSet* BuildShapeSet(KW6DParticleBase* body, const std::vector<KWCollisionShape>& shapes);

}  // namespace TestSupport
