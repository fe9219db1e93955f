#pragma once
// KWItemCtrl_AnimScript: a controller that plays a keyframe script on a layer of a
// skeletal animator. The script's step records (its animation events) switch the step
// table over time, the records' time curves remap the time within a step, the events
// it crosses call the item handler and play sounds, and the script's other channels
// run in a script animator attached to the skeletal animator.
#include <cstdint>

#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/sound/KWSoundVoice.h"

class KWItemAnimator_Script;
struct KWGeoScript;
struct KWScriptEvent;

class KWItemCtrl_AnimScript : public KWItemCtrl_Anim {
public:
    static constexpr uint32_t kNoHandlerEvents = 0x40, kNoClamp = 0x200, kHasScriptAnimator = 0x100000,
                              kHasVoices = 0x200000, kAlphaFollowsWeight = 0x400000;
    // Event types the controller itself runs, and those left to the script animator.
    static constexpr uint32_t kControllerTypes = 0x11878, kAnimatorTypes = 0x6E6FA;

    KWItemCtrl_AnimScript();
    KWItemCtrl_AnimScript(KWGeoFile* file, HashCode script);
    // Deletes the script animator (back to the pool) and releases the voices.
    ~KWItemCtrl_AnimScript() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    void SetTime(float value) override;
    void SetTimeSeconds(float seconds, bool moving) override;
    void SetFrame(float frames) override;
    void SetSpeed(float value) override;
    bool Bind(KWItemAnimator_Anim* animator) override;
    void Update(KWItemAnimator_Anim* animator) override;

    // The bound script, or null while its file is not loaded.
    const KWGeoScript* GetScript() const;
    // Frames of the script: its end record's frame.
    float ScriptLength() const;
    void UpdateScript(KWItemAnimator_Anim* animator, bool binding);
    void AdvanceScript(KWItemAnimator_Anim* animator);
    // False when a loop event jumped (positions changed).
    bool RunScriptEvents(KWItemAnimator_Anim* animator, const KWGeoScript* script, float advance, float previous,
                         float current);
    void CreateScriptAnimator(KWItemAnimator_Anim* animator, const KWGeoScript* script, float frame, uint32_t mask);
    void SetStepRecord(const KWGeoScript* script, const KWScriptEvent* record);

    // An event at `frame` crossed moving by `advance` from p to c (wrapping when the
    // positions pass the end).
    static bool Crossed(float advance, float p, float c, float frame);

    float m_ScriptPosition = 0.0f;
    float m_PreviousScriptPosition = -1.0f;
    int32_t m_StepRecord = -1;
    KWItemAnimator_Script* m_pScript = nullptr;
    KWVoiceList m_ScriptVoices;
};
