#pragma once
// XItemHandler_WatchBot: the player's flying companion robot. A character handler that
// owns one object of each behaviour mode (1 companion, 2 remote control, 3 path) and
// switches between them on request, a mode change back to the companion going through
// a screen fade. Every frame it runs the current mode's input, steering and inner state,
// turns the separately animated rotor and leans the body after its lagging position.
#include "Code/Game/ai/XWatchBotMode.h"
#include "Code/Game/app/XSpringDamper.h"
#include "Code/Game/items/XItemHandler_Character.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cstdint>

class XItem;
class XHudScriptWnd;
class KWTrigger;
class KWItemAnimator_Anim;
class XPath;

class XItemHandler_WatchBot : public XItemHandler_Character {
public:
    XItemHandler_WatchBot();
    ~XItemHandler_WatchBot() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Behaviour modes.
    enum : int32_t { MODE_NONE = 0, MODE_COMPANION = 1, MODE_REMOTE = 2, MODE_PATH = 3, kModeSlots = 4 };
    // The rotor: a geometry anim with its script, at a locator of the body.
    static constexpr HashCode kRotorAnim = 0x0300000E, kRotorScript = 0x04000030, kRotorLocator = 0x0E000009;
    // The rotor's flags and the script's play mode. The rotor is visible, fresh and active:
    // an animator without the active flag is never updated, and its script would stand
    // still at its first frame.
    static constexpr uint16_t kRotorFlags =
        KWPlacementItem::FLAG_VISIBLE | KWPlacementItem::FLAG_ACTIVE | KWPlacementItem::FLAG_FRESH;
    static constexpr uint32_t kRotorScriptMode = 3;
    static constexpr HashCode kRotorHum = 0x1AF00468;
    static constexpr HashCode kHoverAnim = 0x09000003, kRestAnim = 0x09000001, kRootMotionAnim = 0x09000008;
    // The item id that unlocks the tricks.
    static constexpr HashCode kTrickItem = 0x48000009;
    static constexpr HashCode kRotorParts[3] = {0x020000A8, 0x02000098, 0x02000097};

    // Character set-up, then the rotor, the lists and the hum.
    bool SetUp() override;
    // A non-zero event goes to the current mode; always 0.
    int PostEvent(uintptr_t record, uintptr_t value) override;
    bool UpdateActive() override;
    void OnItemCollision(XItemHandler* other) override;
    // A pickup the bot touches is the owner's to collect.
    bool TryCollectPickup(XItemHandler* pickup) override;
    // The hit goes to the current mode (true); false without one.
    bool OnHit() override;
    // The skin-change slot: the player hands over its item as the owner of every mode,
    // the lean spring starts there and the companion mode is asked for with a fade.
    void OnSkinChanged(uint32_t word) override { (void)word; }
    void AttachToOwner(XItem* owner);

    // True while the player steers the watch-bot (modes 2 and 3).
    bool IsPlayerDriving() const { return m_Mode == MODE_REMOTE || m_Mode == MODE_PATH; }

    // ----- Mode requests -----
    // Records the request with its start position and rotation; the fade is dropped
    // while the world is paused. Without a fade the change is made at once. True when
    // the request was left pending.
    bool RequestModeAt(int32_t mode, const KWVector& position, const KWVector& rotation, bool fade);
    // RequestModeAt with the owner's position and rotation (the camera's position and no
    // rotation without the mode object).
    bool RequestMode(int32_t mode, bool fade = true);
    // Makes the pending request current (behind a fade when asked).
    void ApplyModeRequest();
    // Stores the path (the path mode builds its spline from it).
    void SetPath(XPath* path);
    static constexpr HashCode kNoPath = 0x0B000000;
    // The path's id, kNoPath without one.
    HashCode GetPathId() const;

    // ----- Calls of the player, the switches and the HUD -----
    // The current mode's trick (state 9) when the player owns the trick item and the
    // camera has settled.
    bool StartTrick();
    // The companion homes into the player (state 10); false outside mode 1.
    bool Recall();
    // In mode 2 with no return pending and not crashed: the remote mode uses the switch.
    bool UseSwitch(XItem* switchItem);
    // Forgets the switch when it is the one in use.
    void ClearSwitchTarget(XItem* switchItem);
    // The current mode's velocity, zero without one.
    KWVector GetModeVelocity() const;
    // Jumps the HUD element's timeline to the current mode's boost charge, clamped to 0..1.
    void ShowBoostCharge(XHudScriptWnd* window);
    // Ends the rest animations at once; the main animator's blend weight becomes 1.
    void ResetAnimations();
    // The player's inventory holds the id.
    static bool PlayerOwns(HashCode id);
    static bool IsPlayerDocking();
    static bool IsPlayerStanding();
    // The body's rotor parts and the rotor.
    void ShowRotorParts(bool visible);
    void UpdateRotorSpeed(XWatchBotMode* mode);
    // Turns the rotor about its vertical axis (nothing without one).
    void TurnRotor(float radians);
    // The lean layers from the lagging position.
    void UpdateLean(XWatchBotMode* mode);

    // The mode object of a behaviour mode (null for none).
    XWatchBotMode* GetModeObject(int32_t mode) const
    {
        return mode > 0 && mode < kModeSlots ? m_pModes[mode] : nullptr;
    }
    XWatchBotMode* GetCurrentModeObject() const { return GetModeObject(m_Mode); }

    // The path followed in mode 3 (null: none) and the watch-bot trigger that took
    // control last; how many nested zones of that trigger's mode and path hold the bot.
    XPath* m_pPath = nullptr;
    KWTrigger* m_pControlTrigger = nullptr;
    int32_t m_ZoneCount = 0;
    XWatchBotMode* m_pModes[kModeSlots] = {};
    // The current mode (0 until the first request is applied) and the pending one.
    int32_t m_Mode = MODE_NONE;
    int32_t m_RequestedMode = MODE_NONE;
    KWVector m_RequestPosition = {0, 0, 0, 0};
    KWVector m_RequestRotation = {0, 0, 0, 0};
    KWItemAnimator_Anim* m_pRotorAnimator = nullptr;
    XSpringDamper m_LeanSpring;
    uint8_t m_FadeOnModeChange = 1;
    // The switch in use (cleared by its own call).
    XItem* m_pSwitch = nullptr;
    // The script channel animator that drives the watch-bot in a cut-scene and the
    // handler that owns it.
    void* m_pControllingChannel = nullptr;
    XItemHandler* m_pController = nullptr;
    // The rotor speed now and the hum's pitch override.
    float m_RotorSpeed = 1.0f;
    int32_t m_HumPitch = 0;
    // The two lean layers' values and weights as last set.
    float m_LeanValues[2] = {0, 0};
    float m_LeanWeights[2] = {0.5f, 0.5f};
    // The character's height limit and its check: with the check on, a bot that sinks
    // below the limit is lost. Both start off; no code of the game turns the check on.
    float m_HeightLimit = 0.0f;
    uint8_t m_HeightLimitCheck = 0;
};
