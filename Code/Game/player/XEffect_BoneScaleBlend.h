#pragma once
// The bone scale blend (kind 14): a scale blend applied to listed bones of the owner's
// skeleton while it is evaluated, each bone's descendants following.
#include "Code/Game/player/XEffect_ScaleBlend.h"
#include "Kordwell/core/GrowableArray.h"

class XEffect_BoneScaleBlend : public XEffect_ScaleBlend {
public:
    static constexpr int kKind = 14;

    int GetKind() const override { return kKind; }
    // Clears the vectors and frees the bone ids.
    bool Reset() override;
    // Refused like the scale blend (one per list) and without a bone list; every id other
    // than -1 is kept.
    bool SetUpBones(const KWVector& from, const KWVector& to, const int32_t* boneIds, int32_t count, uint32_t value);
    // The blend without writing to the item.
    bool Update() override;
    // Each bone's evaluated matrix scaled row by row by the current vector, checked and its
    // descendants evaluated again; false at a missing bone or matrix or a bad result.
    bool ApplyToSkeleton(KWItemRender_SkinAnim* skeleton) override;

    GrowableArray<int32_t> m_Bones{0, 4};
};
