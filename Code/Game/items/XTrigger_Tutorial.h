#pragma once
// Stand-in for the tutorial trigger (the camera-trigger issue builds it): a trigger kind
// with its started and finished flags and its step state (1 shown, 2 acknowledged) that
// non-player characters start and advance. Message 0x100 starts it (state 1); each
// message is noted as "TutorialMessage" (map index, message).
#include "Code/Game/items/XTrigger.h"

#include <cstdint>

class XTrigger_Tutorial : public XTrigger {
public:
    enum : int32_t { STEP_NONE = 0, STEP_SHOWN = 1, STEP_ACKNOWLEDGED = 2 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;

    static void* Create();
    static const KWClassRecord s_Class;

    uint8_t m_Started = 0;
    uint8_t m_Finished = 0;
    int32_t m_Step = STEP_NONE;
};
