#pragma once
// KWItemCtrl_Anim: a controller that plays an anim, or through its step table a set of
// anims blended by an input value, on one layer of a skeletal animator: it advances its
// time (looping or clamping), picks the current step and the step blend, and samples the
// anim frames into the layer's pose set through the skeleton.
#include <cstdint>

#include "Kordwell/anim/KWAnimStep.h"
#include "Kordwell/anim/KWItemCtrl.h"
#include "Kordwell/sound/KWSoundVoice.h"

class KWGeoFile;
struct KWGeoAnim;

class KWItemCtrl_Anim : public KWItemCtrl {
public:
    // Flags (the play command sets the low bits; the others are state).
    static constexpr uint32_t kLoop = 0x1, kAdvance = 0x2, kFinishAtEnd = 0x10, kNoStepBlend = 0x80,
                              kRootOverride = 0x100, kWrapped = 0x400, kIgnoreSpeeds = 0x10000, kClampedEnd = 0x20000,
                              kHasVoices = 0x200000;
    static constexpr float kTimeEnd = 0.999f;

    KWItemCtrl_Anim();
    KWItemCtrl_Anim(KWGeoFile* file, HashCode anim);
    ~KWItemCtrl_Anim() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void SetTime(float value) override;
    void SetTimeSeconds(float seconds, bool moving) override;
    void SetFrame(float frames) override;
    void SetSpeed(float value) override;
    void Update(KWItemAnimator_Anim* animator) override;
    bool EvaluatePose(KWItemAnimator_Anim* animator, KWAnimLayer* layer, KWPoseSet* out, int index) override;
    // The anims' boxes moved by their roots at the current frame (without the motion
    // the anims extract), joined between two steps by the blend; merge (nonzero) unites
    // the result with *out, else it replaces it. No step gives the zero box.
    void GetBounds(KWBox* out, uint32_t merge) override;
    // The locator's pose in the current step(s), sampled at the current position (with
    // the root motion taken out under flag 0x1); without it in the anim and with flag
    // 0x2, the skeleton's locator. Two steps are joined by the blend. Returns the anim's
    // locator entry (out for the skeleton's), or null.
    void* GetLocatorPose(KWItemAnimator_Anim* animator, uint32_t hash, KWLocatorRecord* out, uint32_t flags) override;
    // The root at the request's positions (see KWRootMotionRequest), with the anim's,
    // the override's or the request's axes; outputs start as the identity. 8 when a
    // step's anim is missing, else 4.
    uint8_t SampleRootMotion(KWBonePose* out, const KWRootMotionRequest& request) override;

    // Step definition: {u8 main count, u8 flags (bit 0 no step blending), u8 initial
    // step, u8 overlay count, 8 bytes, main steps x 16 {i32 file code (-1: the
    // controller's), i32 anim code, float blend value, i16 start, i16 end}, overlay
    // steps x 12 {i32 file code, i32 anim code, i16 start, i16 end}}. `size` bounds it.
    void SetScript(const uint8_t* definition, uint32_t size);
    // The current main step and the blend fraction toward the next (written back).
    int GetCurrentStep(float* fraction) const;
    // The current step's length in frames and speed x frame rate / 60, both moved toward
    // the next step's by the blend fraction. False when a step's anim is missing.
    bool GetStepLength(float* length, float* rate);
    void Advance(KWItemAnimator_Anim* animator);
    // The step's anim, or null.
    KWGeoAnim* StepAnim(int step);
    // Plays the current step's frame sounds between the previous time and the time (or
    // over the advance while the animator moves to a time) into the voice list.
    void RunFrameEvents(KWItemAnimator_Anim* animator, float advance);
    // The overlay steps' float channels at the current frame, added with the weight rule
    // of EvaluatePose (index 0 replaces). False when an overlay's anim or block is missing.
    bool ApplyOverlaySteps(KWPoseSet* out, KWItemAnimator_Anim* animator, int index);

    KWAnimStep m_InlineStep;
    KWAnimStep* m_pSteps;
    float* m_pStepBlend;
    float m_StepBlend = 0.0f;
    float m_PreviousTime = -1.0f;
    uint16_t m_CurrentStep = 0;
    uint16_t m_StepLength = 0;
    uint16_t m_RootOverride = 0;
    uint8_t m_StepCount = 1;
    uint8_t m_OverlayCount = 0;
    uint8_t m_OwnsSteps = 0;
    int8_t m_Direction = 1;
    KWVoiceList m_Voices;  // sounds started by frame events

private:
    // The frame K and the fraction toward K + 1 of the current time in a step.
    void FramePosition(const KWAnimStep& step, const KWGeoAnim* anim, int* frame, float* fraction, int* start,
                       int* length) const;
    // The anim that gives the step anim's float channels, or the anim itself; null when
    // it names one that cannot be found.
    KWGeoAnim* ChannelAnim(const KWAnimStep& step, KWGeoAnim* anim) const;
    // The root of one step at one position code into out; false when the key data is missing.
    bool SampleStepRoot(const KWAnimStep& step, KWGeoAnim* anim, int code, const KWRootMotionRequest& request,
                        uint32_t axes, KWBonePose* out) const;
    void FreeSteps();
    uint16_t ComputeStepLength();
};
