#pragma once
// Stand-in for a part of the executive boss (the bosses issue builds it): a script handler
// that keeps what its controller trigger binds and asks of it (the controller, its bit,
// the part state and the attack mode) and notes each call in the stand-in record.
#include "Code/Game/items/XItemHandler_Script.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XTrigger_BossExecController;

class XItemHandler_BossExec : public XItemHandler_Script {
public:
    // Part states: waiting for the fight, ready for an attack, attacking, the fight's start.
    enum : int32_t { STATE_WAITING = 1, STATE_READY = 2, STATE_OPEN = 3, STATE_STARTING = 10 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Takes the part's model: the file (-1: the level's) is made resident and the
    // entity's animator is made and attached to the item; noted as "BossExecInit"
    // (entity, file). False when the file or the animator cannot be had.
    bool Init(int32_t entity, HashCode file);
    // Binds the part to the controller under the index: waiting state, mode 1; noted as
    // "BossExecAttach" (index). False (nothing bound) without a controller.
    bool Attach(XTrigger_BossExecController* controller, int32_t index);
    bool IsReady() const { return m_PartState == STATE_READY; }
    bool IsTurretMode() const { return m_Mode == 0 || m_Mode == 1 || m_Mode == 4; }
    // From the ready state only: takes the attack mode and opens; noted as
    // "BossExecOpen" (mode, the low delay in whole frames). False otherwise.
    bool Open(int32_t mode, float minTime, float maxTime);
    // A waiting part goes to the fight's start; noted as "BossExecClose" (index).
    void Close();

    XTrigger_BossExecController* m_pController = nullptr;
    int32_t m_ChildIndex = -1;
    int32_t m_PartState = 0;
    int32_t m_Mode = 0;
    float m_MinTime = 0.0f;
    float m_MaxTime = 0.0f;
};
