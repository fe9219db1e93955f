#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it,
// the control mode that tells whether the player drives it, the boost charge it
// shows on the HUD while the player drives it, and the calls the cut-scenes make
// (noted in the stand-in record).
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItemHandler_Character.h"

#include <cstdint>

class XHudScriptWnd;

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // True while the player steers the watch-bot (control modes 2 and 3).
    bool IsPlayerDriving() const { return m_ControlMode == 2 || m_ControlMode == 3; }

    int32_t m_ControlMode = 0;

    // Jumps the HUD element's timeline to the boost charge, clamped to 0..1.
    void ShowBoostCharge(XHudScriptWnd* window);

    // The current mode's boost charge.
    float m_BoostCharge = 0.0f;

    // The watch-bot's own animations again (noted as "ResetAnimations").
    void ResetAnimations() { XStandInLog::Note("ResetAnimations"); }
};
