#pragma once
// KWBonePose: the pose of one bone, a translation (w as the writer left it, 0 or 1)
// and a rotation. A bone pose buffer holds 128 of them, indexed by skeleton bone.
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"

struct KWBonePose {
    KWVector m_Translation;
    KWQuat m_Rotation;
};
static_assert(sizeof(KWBonePose) == 32);
