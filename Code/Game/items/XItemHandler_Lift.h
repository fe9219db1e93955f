#pragma once
// XItemHandler_Lift: the handler of a lift that its path controller moves. While the
// trigger keeps it running it hands the controller the frame's step (every frame when
// active, every dormant period when dormant or hidden); between two points it refuses to
// change its activity, so that it is never frozen half-way; hidden, it still steps every
// 4 or 10 frames. It plays the trigger's start, stop and moving sounds.
#include "Code/Game/items/XItemHandler.h"

class XPathController;

class XItemHandler_Lift : public XItemHandler {
public:
    // Indices of the trigger's sounds.
    enum : int32_t { SOUND_START = 0, SOUND_STOP = 1, SOUND_MOVING = 2, SOUND_STANDING = 3 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Deletes the controller.
    ~XItemHandler_Lift() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // The platform physics' post-step.
    bool PostUpdate() override;
    bool RunHidden(bool far) override;
    bool UpdateActive() override { return Step(0, 0); }
    bool UpdateDormant() override { return Step(1, m_DormantPeriod); }
    bool UpdateHidden() override { return Step(2, m_DormantPeriod); }
    // Refused while running between two points.
    bool SetActivityState(int32_t state) override;
    // The stop and start sounds, only for an XTrigger_Lift with its sounds option.
    void OnPathStop() override;
    void OnPathStart() override;

    // Takes the controller over (a previous one is deleted) and gives it the item.
    void SetPathController(XPathController* controller);

    XPathController* m_pController = nullptr;
    uint8_t m_Running = 0;

private:
    // The controller's update (mode, argument) when the item has physics and the lift
    // runs. True.
    bool Step(int32_t mode, uint32_t argument);
    // The trigger's sound of the index; -1 without an XTrigger_Lift that plays sounds.
    HashCode LiftSound(int32_t index) const;
    bool SoundsOn() const;
};

// Whether a handler keeps the sound playing (a kept record or a voice).
bool IsSoundPlaying(const XItemHandler* handler, HashCode id);
