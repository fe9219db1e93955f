#pragma once
// KWItemAnimator_AnimModifier: a skeletal animator that edits its skeleton's bones
// after each pose build: a spine bend, head tracking (both attached by pointer and
// switched on by flag) and a left-right mirror of the whole pose. It also owns the
// attached modifier controller's back-pointer: the controller clears it when destroyed.
#include "Kordwell/anim/KWItemAnimator_Anim.h"

#include <cstdint>

class KWItemCtrl_AnimModifier;
class KWSpineModifier;
class KWHeadTracking;

class KWItemAnimator_AnimModifier : public KWItemAnimator_Anim {
public:
    // Modifier flags.
    static constexpr uint8_t kSpine = 0x1, kHeadTracking = 0x2, kMirror = 0x4;
    // The key that, with a modifier controller attached, plays the test anim.
    static constexpr int kTestKey = 16;
    static constexpr uint32_t kTestAnim = 0x03000014u;

    KWItemAnimator_AnimModifier() = default;
    // Deletes the attached modifiers; detaches the modifier controller.
    ~KWItemAnimator_AnimModifier() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The animator's update, then the key test, the spine, the head and the mirror.
    void Update() override;
    bool GetBounds(KWBox* box, uint32_t flags) override { return KWItemAnimator_Anim::GetBounds(box, flags); }
    // Mirrors the skeleton's local pose left to right by the bone-id table.
    void MirrorPose();

    KWSpineModifier* m_pSpine = nullptr;
    KWHeadTracking* m_pHeadTracking = nullptr;
    KWItemCtrl_AnimModifier* m_pModifier = nullptr;  // cleared by the controller
    uint8_t m_State = 3;
    uint8_t m_ModifierFlags = 0;
};
