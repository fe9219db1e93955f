#pragma once
// XHudHealthBar: the player's health bar (HUD bit 0x1, top left). Its script's keys 0 to
// 5 follow the player's hit points, its meter child (object binding 0x1500007a) the
// gadget energy or the boost energy, and its pop-up area plays four counter slots in
// turn: a wanted slot fades in over 10 updates, holds for 300 and fades out over 10,
// and the bar moves on to the next wanted slot (or holds while no other is wanted).
// XHudSecondHealthBar is the variant of bit 0x1000 (top right): an item counter, the
// progress of up to two active missions and the collected weapon parts.
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

// One row of the pop-up timeline: the values of the bar's slot time.
struct XHudSlotTiming {
    int32_t start, full, fadeOut, end;
};

class XHudHealthBar : public XHudScriptWnd {
public:
    static constexpr uint32_t kScript = 0x04000001;
    static constexpr int32_t kMeter = 0x1500007a;
    static constexpr int32_t kCounterText = 0x45000239;
    static constexpr int32_t kCounterModel = 0x15000047;
    static constexpr int32_t kWeaponIcon = 0x15000001;
    static constexpr int kSlots = 4;
    static const XHudSlotTiming s_Timing[kSlots];

    explicit XHudHealthBar(XHudScriptWnd** owner = nullptr) : XHudScriptWnd(owner) {}
    ~XHudHealthBar() override;

    // ----- Slots (the first bar: scrap, weapon counter, none, none) -----
    virtual int32_t GetSlotKind(int slot);
    virtual bool IsSlotWanted(int slot);
    virtual void DrawSlot(int slot, float alpha, bool refresh);
    virtual void OnSlotFadeOut(int slot) { (void)slot; }

    // The first wanted slot of the kind becomes pending; true when one was found.
    bool PopUpSlotOfKind(int32_t kind);
    // Wanted mission slots (kinds 4 and 5) of the item's mission become pending.
    void PopUpSlotForItem(uint32_t itemId);
    // The player's active missions with progress (at most 2); a new one pops up its slot.
    bool RebuildMissionSlots();
    // The slot alpha at a time inside a timing row.
    static float SlotAlpha(const XHudSlotTiming& row, int32_t t);

    void Update() override;
    bool CanClose() override;
    void OnScriptLoaded() override;
    bool OnModelEnter(XHudModelBinding& binding) override;
    bool OnTextEnter(XHudTextChannel& text) override;
    bool FilterTextId(XHudTextChannel& text, int32_t& textId) override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Health bar"; }

    int32_t m_ItemCountShown = -1;
    int32_t m_FrameCount = 0;
    int32_t m_Missions[2] = {};
    int32_t m_MissionCount = 0;
    int32_t m_ScrapShown = -1;
    int32_t m_WeaponCountShown = -1;
    int32_t m_WeaponShown = -1;
    int32_t m_SlotTime = -1;
    int32_t m_PendingSlot = -1;
    uint8_t m_SlotStarting = 1;

protected:
    // The watched bit of the fade and the slot of this bar in the HUD.
    virtual uint32_t WatchedBit() const;
    virtual void ResetShownValues();
    void HitPointsStep();
    void HealthMeterStep();
    void BoostMeterStep();
    // Style 1: the player's watch-bot sets the meter to its boost charge.
    void WatchBotMeterStep();
    void PopUpStep();
    void SlotStep(int slot, bool refresh);
    void WeaponIconStep();
    // Starts a slot (its row's start) and marks it starting.
    void StartSlot(int slot);
    // The end of every draw: the counter model, then FadeCounter.
    void FinishDraw(float alpha, int32_t model, bool showModel);
    // The counter model's colour value and the counter text's alpha.
    void FadeCounter(float alpha);
    void WriteCounter(const char* text, uint32_t colour);
    XHudScriptWnd* Meter();
};

class XHudSecondHealthBar : public XHudHealthBar {
public:
    static constexpr uint32_t kScript = 0x04000241;
    using XHudHealthBar::XHudHealthBar;

    int32_t GetSlotKind(int slot) override;
    bool IsSlotWanted(int slot) override;
    void DrawSlot(int slot, float alpha, bool refresh) override;
    void OnSlotFadeOut(int slot) override;
    void Update() override;
    void OnScriptLoaded() override;
    void GetScreenRect(int32_t rect[4]) override;

    int32_t m_ProgressShown = -1;
    int32_t m_ProgressTargetShown = -1;

protected:
    uint32_t WatchedBit() const override;
    void ResetShownValues() override;
};
