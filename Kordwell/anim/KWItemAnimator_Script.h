#pragma once
// KWItemAnimator_Script: plays a keyframe script (KWGeoScript). Events on the script's
// timeline start and stop channels, each of which owns a child animator (a skeletal
// animation, a resource, a nested script, a sound, a dynamic light, a transform node, a
// camera or a collision volume) and drives it every frame through its curve block;
// other events talk to the owning item's handler (wait, restart, fast-forward,
// notifications), loop a stretch of the timeline or stop channels.
//
// The current time is a frame on the script's own time base (-1 while unbound); the
// play speed is the script's frame rate / 60, so frame factor x speed is the number of
// script frames per game tick.
#include <cstdint>

#include "Kordwell/anim/KWScriptChannel.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/world/KWItemAnimator.h"

struct KWGeoScript;
struct KWScriptEvent;
class KWItemAnimator_Script;
class KWItemHandler;

// The creator's hooks, any of which may be null.
struct KWScriptCallbacks {
    // Nonzero when it handled the start itself (the default creation is skipped).
    int (*m_ChannelStart)(KWItemAnimator_Script* script, KWScriptChannel* channel, const KWGeoScript* resource,
                          const KWScriptEvent* event);
    // Before a channel's animator is removed.
    void (*m_ChannelEnd)(KWItemAnimator_Script* script, KWScriptChannel* channel);
    // After a camera channel has been set up.
    void (*m_CameraStart)(KWItemAnimator_Script* script, const KWGeoScript* resource, const KWScriptEvent* event,
                          KWItemAnimator* camera);
    // May replace the chosen sound code before it plays.
    void (*m_SoundChoice)(KWItemAnimator_Script* script, const KWScriptEvent* event, HashCode* code);
};

class KWItemAnimator_Script : public KWItemAnimator {
public:
    static constexpr int kFastForward = 3;
    // Events one update runs at most; reaching it ends the update as a wait does, and
    // the next update goes on from that event (an endless loop onto its own frame would
    // otherwise never return).
    static constexpr int kMaxEventsPerUpdate = 4096;
    // The instance word of voices started with play flag 0x100.
    static constexpr uint32_t kVoiceInstanceBase = 0x20000000u;

    KWItemAnimator_Script();
    ~KWItemAnimator_Script() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Script"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Script)); }
    static void* Create();
    static const KWClassRecord s_Class;

    void Update() override;
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    float GetTime() const override;
    void SetTime(float seconds) override;
    void PlayToTime(float seconds) override;
    void SetEffectsEnabled(int value) override;
    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override;
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;
    bool ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags) override;
    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    void RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags) override;
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    uint32_t SetVisible(uint32_t hashCode, bool on) override;
    void SetDetailLevel(int level) override;
    void SetDetailLimit(int level) override;
    void Visit(VisitCallback callback, void* user) override;
    void GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags) override;
    void* GetGeoObject() override;
    bool GetBounds(KWBox* box, uint32_t flags) override;

    void Unbind();
    float GetFrame() const;
    void SetFrame(float frame);
    // The channel animator of the code: by the bound resource's index code when the
    // file has an entry for it, else by the name hash of the channel's starting event.
    KWItemAnimator* FindItemByHash(HashCode code);
    // Creates or reuses the channel's animator by its kind and attaches it, or stops
    // the channel when creation fails. Kinds 1, 10 and above 9 give null untouched.
    KWItemAnimator* CreateChannelAnimator(const KWGeoScript* resource, KWScriptChannel* channel,
                                          const KWScriptEvent* event);

    // Playback steps (public for the anim-script controller and the tests).
    void RunEvents(float step);
    void JumpToFrame(float frame);
    void SeekBackward(float frame);
    void Restart(int32_t offset);
    void StopChannel(KWScriptChannel* channel);
    void ReapFinishedChannels();
    void EvaluateChannels();

    const KWGeoScript* GetScript() const;
    KWScriptChannel* Channel(int index) { return ChannelRecord(index); }
    // The instance word stamped on voices the script owns.
    uint32_t VoiceInstance() const { return kVoiceInstanceBase | m_Serial; }

    KWScriptChannel* m_pChannels = nullptr;  // one block: records, track states, counters
    int32_t* m_pCounters = nullptr;
    int32_t m_EventOffset = 0;
    int32_t m_PlayState = 0;
    uint32_t m_EnabledMask = 0xFFFFFFFFu;
    uint8_t m_ChannelCount = 0;
    uint8_t m_SelfFlag = 0;
    const KWScriptCallbacks* m_pCallbacks = nullptr;
    KWList m_ScriptList;       // channel animators without a parent channel
    KWBitSet128 m_Attached;
    KWBitSet128 m_Running;
    uint32_t m_Serial;         // 24-bit identity for voice instance words

private:
    KWScriptChannel* ChannelRecord(int index) { return m_pChannels + index; }
    bool EventEnabled(const KWScriptEvent* e) const;
    KWItemHandler* Handler();
    void RunEvent(const KWScriptEvent* e, int* code);
    void StartChannel(const KWGeoScript* script, const KWScriptEvent* e);
    void StartSelfChannel(const KWGeoScript* script, const KWScriptEvent* e);
    void StartCameraChannel(const KWGeoScript* script, const KWScriptEvent* e);
    void StartByType(const KWGeoScript* script, const KWScriptEvent* e);
    int RunHandlerEvent(const KWScriptEvent* e);
    int RunLoopEvent(const KWScriptEvent* e);
    void StopChannelAtEvent(const KWGeoScript* script, const KWScriptEvent* e, int channel);
    void AttachChannelAnimator(KWScriptChannel* channel, KWItemAnimator* animator, const KWScriptEvent* e);
    void EvaluateChannel(KWScriptChannel* channel, const KWGeoScript* script, float frame);
    void ListenSlotAll(void (*fn)(KWItemAnimator*, void*), void* user, bool attachedOnly);
    KWMatrix WorldFrom(const KWMatrix* parent, uint32_t* matrixFlags);
    int m_EventsRun = 0;
};
