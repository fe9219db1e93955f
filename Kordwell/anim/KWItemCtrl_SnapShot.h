#pragma once
// KWItemCtrl_SnapShot: a frozen copy of a pose (bone poses, float channels and the
// animator's locators) that plays back as a controller. One engine-heap block holds the
// bone poses (eight floats each), then the channels, then the locator entries (a
// KWLocatorRecord followed by its 32-bit key, -1 when the locator was not found).
#include "Kordwell/anim/KWItemCtrl.h"

#include <cstdint>

class KWItemCtrl_SnapShot : public KWItemCtrl {
public:
    // 4-byte words of one locator entry: the record, then the key.
    static constexpr int LOCATOR_WORDS = 13;

    KWItemCtrl_SnapShot();
    // Captures the animator's current pose.
    explicit KWItemCtrl_SnapShot(KWItemAnimator_Anim* animator);
    ~KWItemCtrl_SnapShot() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Sizes and allocates the block from the animator's skeleton; false without one.
    bool Bind(KWItemAnimator_Anim* animator) override;
    bool EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWPoseSet* out, int index) override;
    void* GetLocatorPose(KWItemAnimator_Anim* animator, uint32_t key, KWLocatorRecord* out, uint32_t flags) override;

    static void* Create();
    // A snapshot of what the layer's controllers give now.
    static KWItemCtrl_SnapShot* CreateFromSource(KWItemAnimator_Anim* animator, KWAnimLayer* layer);
    static const KWClassRecord s_Class;

    void Capture(const KWItemCtrl_SnapShot& other);
    void CaptureAnimator(KWItemAnimator_Anim* animator);
    // Lets each controller of the layer write its pose, up to and including stop.
    void CaptureLayer(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWItemCtrl* stop);

    uint16_t m_BoneCount = 0;
    uint16_t m_ChannelCount = 0;
    uint16_t m_LocatorCount = 0;
    float* m_pData = nullptr;
    float* m_pChannels = nullptr;
    uint32_t* m_pLocators = nullptr;

private:
    uint32_t DataBytes() const { return (m_LocatorCount * LOCATOR_WORDS + m_BoneCount * 8 + m_ChannelCount) * 4u; }
    void Allocate();
};
