#pragma once
// XItemHandler_Script: an item driven by a keyframe script (doors, switches, levers,
// pickups, fans and other devices). It keeps the script's labels so that the item can
// jump between sections of its script, answers the script's wait and compare events,
// lets the script take over the camera, and can switch to another script.
#include "Code/Game/items/XItemHandler_Hittable.h"
#include "Code/Game/items/XScriptEventList.h"

class KWItemAnimator_Script;

class XItemHandler_Script : public XItemHandler_Hittable {
public:
    // Script flags: the item was hit; that hit has been seen.
    enum : uint8_t { SCRIPT_HIT = 0x01, SCRIPT_HIT_SEEN = 0x02 };
    // The camera mode the script drives (frame) and the one it gives back (follow).
    static constexpr int32_t kCameraModeScript = 5, kCameraModeFollow = 1;
    // The pose events of devices and lights.
    static constexpr HashCode kEventRestorePose = 0x1600000E, kEventResetPose = 0x1600001B;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Gives back the camera and tells the owning trigger where the item is.
    ~XItemHandler_Script() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // The script step, then the hittable update when the item is in the hittable list
    // (game list 11), else the base update.
    bool Update() override;
    int OnScriptCameraStart(const void* script, XItem* item, KWItemAnimator* camera) override;
    int OnScriptEntryEnd(const void* entry, XItem* item) override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // While a label seek is pending every condition lets the script go on.
    int TestEventCondition(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    void RemoveItem() override;
    bool OnHit() override
    {
        m_ScriptFlags |= SCRIPT_HIT;
        return true;
    }
    // A pending script switch; the hit flags' two-update lifetime.
    virtual void UpdateScript();
    virtual void OnLabelReached() {}
    virtual void StopScript(int32_t argument);
    virtual void SeekToLabelId(HashCode id);
    // Bit 0x4: a screen transition when the script takes the camera; 0x8 when it gives
    // it back.
    virtual uint32_t GetCameraFlags() { return 0; }

    // The labels of the script animator (null: the item's first animator when it is a
    // script), once.
    void CollectLabels(KWItemAnimator_Script* script);
    // Appends {frame, a0} of every event record of the script with the id (any for -1).
    static void CollectScriptEvents(XScriptEventList& list, const KWItemAnimator_Script* script, HashCode id);
    // Posts to this handler every event of the item's script whose frame lies in
    // [first, end) and whose id is one of the n ids.
    void DispatchScriptEvents(const HashCode* ids, int n, int32_t first, int32_t end);
    void SetScriptTime(float seconds) { m_Labels.m_ScriptTime = seconds; }
    void SeekToLabel(int index);
    void SeekToLabelIdFromStart(HashCode id);
    void SetScript(HashCode code);
    // The script channel of the id (its entity's code or the name its start entry gives)
    // is bound to the entity of the file (-1: the script's own file) unless it already
    // shows that entry; true when it was rebound.
    bool SetChannelAnimation(HashCode channel, HashCode entity, HashCode file);
    void ReleaseScriptCamera();
    // The item's first animator when it is a script.
    KWItemAnimator_Script* GetScriptAnimator() const;
    // Frames per second of a script's play rate; a paused script (rate 0 or below) counts
    // as 30.
    static float PlayRate(const KWItemAnimator* script);

    XScriptEventList m_Labels;
    XItem* m_pCameraItem = nullptr;
    // The camera channel's animator: which script entry holds the camera.
    const KWItemAnimator* m_pCameraEntry = nullptr;
    XItem* m_pSavedCameraTarget = nullptr;
    KWTrigger* m_pLinkedTrigger = nullptr;
    HashCode m_PendingScript = 0xFFFFFFFFu;
    uint8_t m_ScriptFlags = 0;

protected:
    // The events of devices and lights whose trigger keeps an on/off byte (its timer
    // flag): 0x1600000E puts the event's animator at the trigger's saved script time, or
    // at label 0 while the byte is set; 0x1600001B (while no label seek is pending)
    // clears both script times and the byte (both answer 0); every other event as the
    // scripted handler's. Without a trigger no event is answered (0).
    int HandleDeviceEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger);
    // The hit waits: 1 holds the script, 0 lets it go on.
    int WaitForFlags(const XItemHandlerEvent& e, KWTrigger* trigger);
    int WaitForOtherHit(const XItemHandlerEvent& e, KWTrigger* trigger);
    void CompareInventory(const XItemHandlerEvent& e);
    // The hit wait went on: the trigger is told and the hit is marked seen.
    void HitSeen(KWTrigger* trigger);
};
