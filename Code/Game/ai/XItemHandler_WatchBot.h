#pragma once
// Stand-in for the watch-bot's handler (the watch-bot issue builds it): a character
// handler with a class record of its own, so that the player variant table can name it,
// the mode (2 and 3: the player drives it) with that mode's velocity (the anchor vector
// a switch is aimed along), the switch it works, the boost charge it shows on the HUD
// while the player drives it, and the calls the cut-scenes and switches make (noted in
// the stand-in record).
#include "Code/Game/app/XStandInLog.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"

class XItem;

#include <cstdint>

class XHudScriptWnd;
class KWTrigger;
class XPath;

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // True while the player steers the watch-bot (modes 2 and 3).
    bool IsPlayerDriving() const { return m_Mode == 2 || m_Mode == 3; }

    // Jumps the HUD element's timeline to the boost charge, clamped to 0..1.
    void ShowBoostCharge(XHudScriptWnd* window);

    // The current mode's boost charge.
    float m_BoostCharge = 0.0f;

    // The watch-bot's own animations again (noted as "ResetAnimations").
    void ResetAnimations() { XStandInLog::Note("ResetAnimations"); }

    // Takes the switch when free (no other switch in hand) and m_AcceptsSwitches; noted
    // as "UseSwitch" (the answer).
    bool UseSwitch(XItem* switchItem);
    // Forgets the switch when it is the one in hand.
    void ClearSwitchTarget(XItem* switchItem);
    const KWVector& GetModeVelocity() const { return m_ModeVelocity; }

    int32_t m_Mode = 0;
    KWVector m_ModeVelocity = {0, 0, 1, 0};
    XItem* m_pSwitch = nullptr;
    bool m_AcceptsSwitches = true;
    // The script channel animator that drives the watch-bot in a cut-scene and the
    // handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;

    // ----- Watch-bot triggers' zones -----
    // The pending mode request (0: none waits), the path it follows in mode 3 (null:
    // none), the watch-bot trigger whose zone it follows and how many nested zones of
    // that trigger's mode and path hold it.
    int32_t m_RequestedMode = 0;
    XPath* m_pPath = nullptr;
    KWTrigger* m_pControlTrigger = nullptr;
    int32_t m_ZoneCount = 0;
    static constexpr HashCode kNoPath = 0x0B000000;
    // The path's id, kNoPath without one.
    HashCode GetPathId() const;
    // Asks for a behaviour mode (1 companion, 2 remote control, 3 follow a path); it
    // waits in m_RequestedMode (noted as "RequestMode" (mode)).
    void RequestMode(int32_t mode);
    // Noted as "SetPath" (the path's id, kNoPath for none).
    void SetPath(XPath* path);
};
