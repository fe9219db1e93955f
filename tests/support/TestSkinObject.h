#pragma once
// A skin object for bone sweeps in tests: a fixed run of bone records and a reference
// point. Header-only: only the game's tests include it.
#include "Code/Game/items/XAttackBoneSource.h"

#include <vector>

namespace TestSupport {

class TestSkinObject : public XAttackBoneSource {
public:
    int GetBoneRecords(XAttackBone** records) override
    {
        *records = bones.empty() ? nullptr : bones.data();
        return int(bones.size());
    }
    KWVector GetReferencePoint() const override { return reference; }

    std::vector<XAttackBone> bones;
    KWVector reference{0, 0, 0, 0};
};

}  // namespace TestSupport
