#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it,
// and that notes in the stand-in record the calls the cut-scenes make.
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItemHandler_Character.h"

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The watch-bot's own animations again (noted as "ResetAnimations").
    void ResetAnimations() { XStandInLog::Note("ResetAnimations"); }

    // The script channel animator that drives the watch-bot in a cut-scene and the
    // handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;
};
