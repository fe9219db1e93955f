#pragma once
// KWItemAnimator_Anim: the skeletal animator, in the least form its controllers need
// until skeletal animation exists: the skeleton instance, the locator keys, the current
// LOD entry and flags, and the three layers.
#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cstdint>

class KWItemRender_SkinAnim;
struct KWAnimLodEntry;

class KWItemAnimator_Anim : public KWItemAnimator {
public:
    KWItemAnimator_Anim();
    // Deletes the controllers of the three layers.
    ~KWItemAnimator_Anim() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;
    // The locator's pose at the current frame into out (flags 1: in the animator's frame);
    // null when the animator has no such locator.
    virtual void* GetLocatorPose(uint32_t key, KWLocatorRecord* out, uint32_t flags);
    // The same from the controllers of one layer.
    virtual void* GetLayerLocatorPose(KWAnimLayer* layer, uint32_t key, KWLocatorRecord* out, uint32_t flags);

    // ----- Keyframe-script step blend -----
    // Every KWItemCtrl_Anim of the three layers reads its step-blend input from its own
    // storage again and takes the value.
    void SetStepBlendAll(float value);
    // ----- end of the keyframe-script step blend -----

    KWItemRender_SkinAnim* m_pSkeleton = nullptr;  // not owned until binding exists
    GrowableArray<uint32_t> m_LocatorKeys{0, 4};
    const KWAnimLodEntry* m_pLodEntry = nullptr;
    uint8_t m_LodFlags = 0;  // flags of the current LOD entry (0 without a table)
    KWAnimLayer m_Layers[3];
};
