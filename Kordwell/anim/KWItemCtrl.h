#pragma once
// KWItemCtrl: one source of pose data inside a layer of a skeletal animator (an
// animation being played, a frozen pose, a procedural modifier). The base fixes the
// interface the skeletal animator calls, the fade of the controller's blend weight and
// its ease curve.
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoRef.h"

#include <cstdint>

class KWItemAnimator_Anim;
struct KWAnimLayer;
struct KWBox;
struct KWLocatorRecord;
struct KWRootMotionRequest;

// A pose set, the buffers a controller writes its pose into: the valid bones, the bone
// poses (128 KWBonePose records) and the float channels (64).
struct KWPoseSet {
    uint32_t m_BoneMask[4];
    KWBonePose* m_pBonePoses;
    float* m_pChannels;
};

class KWItemCtrl : public KWObject {
public:
    // Flag set by the kinds when their animation has ended; the layer drops the controller.
    static constexpr uint32_t FLAG_FINISHED = 0x00040000;

    // Every field as at the start of play; hashCode names the entry played (-1 for none).
    explicit KWItemCtrl(uint32_t hashCode);
    // Only the generation, the cached entry, the flags and the two pointers.
    KWItemCtrl();

    virtual const KWClassRecord* GetClass() const;
    virtual ~KWItemCtrl();
    virtual float GetTime() const { return m_Time; }
    virtual void SetTime(float value) { m_Time = value; }
    virtual void SetTimeSeconds(float /*seconds*/, bool /*moving*/) {}
    virtual void SetFrame(float frames) { m_Time = frames; }
    virtual void SetSpeed(float value) { m_Speed = value; }
    virtual bool Bind(KWItemAnimator_Anim* /*animator*/) { return true; }
    virtual void Update(KWItemAnimator_Anim* /*animator*/) {}
    virtual bool EvaluatePose(KWItemAnimator_Anim* /*animator*/, KWAnimLayer* /*layer*/, KWPoseSet* /*out*/,
                              int /*index*/)
    {
        return false;
    }
    // The root's motion at the request's positions into out (one pose a position);
    // 4 when sampled, 8 when there is nothing to sample.
    virtual uint8_t SampleRootMotion(KWBonePose* /*out*/, const KWRootMotionRequest& /*request*/) { return 8; }
    virtual void* GetLocatorPose(KWItemAnimator_Anim* /*animator*/, uint32_t /*key*/, KWLocatorRecord* /*out*/,
                                 uint32_t /*flags*/)
    {
        return nullptr;
    }
    virtual void GetBounds(KWBox* /*out*/, uint32_t /*flags*/) {}

    static void* Create();
    static const KWClassRecord s_Class;

    // Ease curve: four percentages p1x, p1y, p2x, p2y (0 = no easing).
    void SetTarget(const uint8_t curve[4]);
    // Moves the weight by rate x step; stops the fade at 0 and at 1.
    void StepFade(float step);
    // Fade rate = 1 / frames; 0 frames gives full weight in one step.
    void SetFadeFrames(float frames);
    // The weight through the ease curve, clamped to 0..1.
    float EvaluateBlendEaseCurve() const;

    bool IsFinished() const { return (m_Flags & FLAG_FINISHED) != 0; }
    float GetWeight() const { return *m_pWeight; }
    void SetWeight(float w) { *m_pWeight = w; }
    float GetFadeRate() const { return *m_pFadeRate; }
    float GetSpeed() const { return m_Speed; }
    static KWItemCtrl* FromListNode(KWListNode* node) { return reinterpret_cast<KWItemCtrl*>(reinterpret_cast<char*>(node) - offsetof(KWItemCtrl, m_ListNode)); }

    KWListNode m_ListNode;
    KWGeoRef m_Resource;
    KWAnimLayer* m_pLayer = nullptr;
    uint32_t m_Flags = 0;
    uint8_t m_Ease[4];
    float m_Time;            // play position of the kinds
    float m_Speed;           // play rate, 1.0
    float* m_pWeight;
    float m_Weight;
    float* m_pFadeRate;
    float m_FadeRate;
};
