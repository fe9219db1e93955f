#pragma once
// KWItemCtrl_AnimModifier: a controller that drives chosen bones from outside bodies.
// Each binding ties a bone to a target body and an offset; evaluating walks the bone
// tree from the root and overwrites every bound bone's local pose so that its world
// transform becomes offset x target, carrying the world transforms down to the children.
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWMatrix.h"

#include <cstdint>

class KW6DRigidBody;
class KWItemAnimator_AnimModifier;
struct KWSkinBone;
struct KWBonePose;

struct KWAnimModifierBinding {
    KWMatrix m_Offset;
    KW6DRigidBody* m_pTarget;
    int32_t m_BoneIndex;
    uint32_t m_Words[2];
};

class KWItemCtrl_AnimModifier : public KWItemCtrl {
public:
    KWItemCtrl_AnimModifier();
    // Clears the owner's back-pointer.
    ~KWItemCtrl_AnimModifier() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    bool EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWPoseSet* out, int index) override;

    static void* Create();
    static const KWClassRecord s_Class;

    // The recursive step: solves the bound bones of node under the parent world matrix.
    bool ApplyBindings(const KWMatrix& parentWorld, const KWSkinBone* node, KWBonePose* bonePoses);

    GrowableArray<KWAnimModifierBinding> m_Bindings{0, 16};
    KWItemAnimator_AnimModifier* m_pOwner = nullptr;  // the animator that holds this controller
};
