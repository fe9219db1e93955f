#pragma once
// AI_ControllerList: the behaviour states of one of a character's two lists, in the
// order they were added, and the current state among them. Each frame it selects the
// state of highest effective priority (the first added wins a tie; a later state must be
// strictly higher), runs it and lets every state count the frame. Only the current state
// hears events. A paused list does nothing at all. The list owns its states.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/core/GrowableArray.h"

class AI_ControllerList : public KWObject {
public:
    AI_ControllerList() = default;
    // Deletes every state, last to first.
    ~AI_ControllerList();
    AI_ControllerList(const AI_ControllerList&) = delete;
    AI_ControllerList& operator=(const AI_ControllerList&) = delete;

    // Appends the state; its index.
    int Add(AI_Controller* controller);
    // Takes the state out (the caller deletes it); current becomes null without Exit
    // when it was the current one. False when it is not in the list.
    bool Remove(AI_Controller* controller);
    // Unless paused or empty: Select, Update of the current state, Tick of every state.
    void Update();
    void Select();
    void Tick();
    // Unless paused: Think of every state in order.
    void Think();
    // The current state's OnEvent when its channel accepts the source (channels 1..127
    // only events of the owner's extra animator of that number); 0 when paused, with no
    // current state or not accepted.
    uint32_t SendEvent(const uint8_t* record, uintptr_t source);

    AI_Controller* GetCurrent() const { return m_pCurrent; }
    int GetCount() const { return m_Controllers.GetCount(); }
    AI_Controller* At(int i) const { return m_Controllers[i]; }
    bool IsPaused() const { return m_Paused != 0; }
    void SetPaused(bool paused) { m_Paused = paused ? 1 : 0; }

private:
    AI_Controller* m_pCurrent = nullptr;
    GrowableArray<AI_Controller*> m_Controllers{0, 4};
    uint8_t m_Paused = 0;
};
