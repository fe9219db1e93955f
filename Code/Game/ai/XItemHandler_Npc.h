#pragma once
// XItemHandler_Npc: the handler of the non-player characters. Until their own behaviour
// exists it is a plain AI character (the default idle only) whose talk call is noted in
// the stand-in record.
#include "Code/Game/ai/XItemHandler_AI_Character.h"

class XItemHandler_Npc : public XItemHandler_AI_Character {
public:
    const KWClassRecord* GetClass() const override { return m_pMadeAs ? m_pMadeAs : &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Noted as "OnInteract".
    void OnInteract(XItem* player) override;
};
