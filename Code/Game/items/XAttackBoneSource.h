#pragma once
// XAttackBoneSource: what a bone sweep of an attack follows: a run of bone records (a
// point and a value that the sweep sets to kUsed for a bone it has spent) and the
// reference point that bone reach and the radial segments start from. Skeletons and
// particle systems answer it.
#include "Kordwell/math/KWVector.h"

struct XAttackBone {
    KWVector m_Point;
    float m_Value;
};

class XAttackBoneSource {
public:
    // The value of a bone record that has been used (hit, or out of reach).
    static constexpr float kUsed = 100.0f;

    virtual ~XAttackBoneSource() = default;
    // The source's bone records and their number (0 and null when it has none).
    virtual int GetBoneRecords(XAttackBone** records) = 0;
    virtual KWVector GetReferencePoint() const = 0;
};
