#pragma once
// XItemHandler_Clock: a clock that shows a time of day (or a countdown given through
// SetTime) with hour, minute and second hands made by its script's hand entries, or with
// digit models on eight script channels. While on and not frozen it follows the world's
// time of day; the hour and minute hands glide 3 % of the way a frame, the second hand
// jumps; the digital channels are rebound only when the shown time changed.
#include "Code/Game/items/XItemHandler_Script.h"

class KWGeoFile;
class KWItemAnimator;

class XItemHandler_Clock : public XItemHandler_Script {
public:
    // The script entries that make the hands (kind 3) and the hands' lengths.
    static constexpr HashCode kHourHandEntry = 0x15000055, kMinuteHandEntry = 0x15000056,
                              kSecondHandEntry = 0x15000057;
    static constexpr float kHourLength = 0.65f, kMinuteLength = 1.0f, kSecondLength = 0.85f;
    // The digit entities (0x02000040 + d) and the colon.
    static constexpr HashCode kDigitEntity = 0x02000040, kColonEntity = 0x0200004A;
    // The eight digital channels, from tens of hours to units of seconds.
    static constexpr HashCode kFirstDigitChannel = 0x1500005E;
    static constexpr float kGlide = 0.03f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The hand entries make their hand once (0, handled); every other entry 2.
    int OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry) override;
    // The time of day, then the hands or digits (see the source).
    void UpdateScript() override;

    // A hand: an animator of the entity on the clock item, rotated as a quaternion.
    KWItemAnimator* CreateHand(KWGeoFile* file, HashCode entity, float length);
    // Shows a, b, c in the hour, minute and second places; kind 2 ticks on every change
    // of c, kind 3 when b changed, kind 4 when a changed (the trigger's sound 0).
    void SetTime(int32_t a, int32_t b, int32_t c, int32_t kind);
    // Turns the hand about its z axis to the clockwise angle in degrees, smoothly (3 %
    // of the way in each Euler component) or at once.
    static void SetHandAngle(KWItemAnimator* hand, float degrees, bool smooth);

    KWItemAnimator* m_pHourHand = nullptr;
    KWItemAnimator* m_pMinuteHand = nullptr;
    KWItemAnimator* m_pSecondHand = nullptr;
    uint8_t m_Hours = 0;
    uint8_t m_Minutes = 0;
    uint8_t m_Seconds = 0;
    bool m_Changed = true;
    bool m_Digital = false;
    bool m_Frozen = false;
};
