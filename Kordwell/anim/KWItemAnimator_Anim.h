#pragma once
// KWItemAnimator_Anim: the skeletal animator, in the least form its controllers need
// until skeletal animation exists: a skeleton instance (bone nodes with their local
// poses, the rest pose, the bone and channel counts), the locator keys, the pose-build
// state and the three layers.
#include "Kordwell/anim/KWAnimLayer.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cstdint>

// One bone of a skeleton instance.
struct KWSkelNode {
    uint16_t m_Index;            // position of the bone in pose buffers
    KWSkelNode* m_pFirstChild;
    KWSkelNode* m_pNextSibling;
    float m_LocalPose[8];        // translation (x, y, z, w), rotation (x, y, z, w)
};

struct KWSkeletonInstance {
    int m_BoneCount = 0;
    int m_ChannelCount = 0;
    KWSkelNode* m_pNodes = nullptr;  // m_BoneCount nodes; node 0 is the root
    const float* m_pRestPose = nullptr;  // eight floats a bone

    KWSkelNode* GetRoot() const { return m_BoneCount ? m_pNodes : nullptr; }
    // Writes the rest pose into the bone poses.
    void InitPoseBuffer(float* bonePoses) const;
};

class KWItemAnimator_Anim : public KWItemAnimator {
public:
    // The two pose-written bits of the pose-build state.
    static constexpr uint32_t POSE_WRITTEN = 0x3;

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

    KWSkeletonInstance* m_pSkeleton = nullptr;
    GrowableArray<uint32_t> m_LocatorKeys{0, 4};
    uint32_t m_PoseBuildState = 0;
    KWAnimLayer m_Layers[3];
};
