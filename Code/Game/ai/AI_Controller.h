#pragma once
// AI_Controller: one behaviour state of an AI character. A character's behaviour builder
// creates its states, configures each through its own (non-virtual) Setup and adds them
// to one of the character's two AI_ControllerLists; the list runs the state of highest
// effective priority. Priorities are bytes: 1 means not eligible, and a state drops out
// by answering 1, by finishing (with a cooldown), or by reaching its maximum active
// frames. The channel chooses the animation: 255 the character's main animation, n the
// character's extra animator n.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XItemHandler_AI_Character;

class AI_Controller : public KWObject {
public:
    static constexpr uint8_t kNotEligible = 1;
    static constexpr uint8_t kMainChannel = 255;
    static constexpr uint32_t kLongInactive = 65536;

    AI_Controller() { Reset(); }
    virtual ~AI_Controller() = default;
    AI_Controller(const AI_Controller&) = delete;
    AI_Controller& operator=(const AI_Controller&) = delete;

    // No owner, priority 1, inactive, unfinished, no group parent, no cooldown, no
    // maximum, long inactive (a state with a cooldown is available at once), main
    // channel. Frames active keep their value.
    virtual void Reset();
    virtual void Enter();
    virtual void Exit();
    // The per-frame work while the state is current.
    virtual void Update() {}
    // Counts the frame into frames active or inactive; answers the active flag.
    virtual bool Tick();
    virtual uint8_t GetBasePriority() { return m_BasePriority; }
    virtual void SetBasePriority(uint8_t priority) { m_BasePriority = priority; }
    // The effective priority: 1 while a finished active state has a cooldown, while an
    // active state has run its maximum frames or while an inactive one cools down; else
    // the base priority.
    virtual uint8_t GetPriority();
    virtual uint32_t OnEvent(const uint8_t* record, uintptr_t source)
    {
        (void)record, (void)source;
        return 0;
    }
    virtual void Spare(uint32_t value) { (void)value; }
    // The staggered think (one character a frame).
    virtual void Think() {}
    virtual bool IsFinished() { return m_Finished != 0; }
    virtual const char* GetName() const { return "AI_Controller"; }

    // Asks the owner for the animation on the state's channel (restarting it with Force).
    void RequestAnimation(HashCode animation);
    void ForceAnimation(HashCode animation);

    XItemHandler_AI_Character* m_pOwner = nullptr;
    uint8_t m_BasePriority = kNotEligible;
    uint8_t m_Active = 0;
    AI_Controller* m_pGroupParent = nullptr;
    uint32_t m_FramesActive = 0;
    uint32_t m_FramesInactive = kLongInactive;
    uint32_t m_Cooldown = 0;
    uint32_t m_MaxActiveFrames = 0;
    uint8_t m_Channel = kMainChannel;
    uint8_t m_Finished = 0;
};
