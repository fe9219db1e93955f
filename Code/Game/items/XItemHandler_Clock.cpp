/*
 * Keeps the shown time as three bytes and turns it into hand rotations or digit models.
 * OnScriptEntryStart makes a hand when the script reaches its entry; UpdateScript then refreshes
 * the bytes from the world's time and applies them to the hands or the digit channels. SetTime
 * writes the same bytes, so a caller's value lasts only while the clock is off or frozen, or until
 * the world's seconds differ from it.
 */
#include "Code/Game/items/XItemHandler_Clock.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTrigger.h"
#include "Code/Game/items/XTrigger_Clock.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <new>

namespace {

constexpr uint8_t kHandEntryKind = 3;
constexpr uint16_t kHandRenderFlags = 0x1 | 0x2;
constexpr float kDegrees = 0.017453292f;

}  // namespace

const KWClassRecord XItemHandler_Clock::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Clock",
                                                   int32_t(sizeof(XItemHandler_Clock)), &XItemHandler_Clock::Create,
                                                   nullptr};

void* XItemHandler_Clock::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Clock));
    return mem ? new (mem) XItemHandler_Clock() : nullptr;
}

int XItemHandler_Clock::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)channel, (void)script;
    const auto* e = static_cast<const KWScriptEvent*>(entry);
    if (!e || e->m_Type != kHandEntryKind) return 2;
    KWItemAnimator** hand = nullptr;
    float length = 0.0f;
    switch (e->Read<HashCode>(12)) {
    case kHourHandEntry: hand = &m_pHourHand, length = kHourLength; break;
    case kMinuteHandEntry: hand = &m_pMinuteHand, length = kMinuteLength; break;
    case kSecondHandEntry: hand = &m_pSecondHand, length = kSecondLength; break;
    default: return 2;
    }
    // An entry that starts again finds its hand set and makes no second one; the answer stays 0
    // even when no hand could be made.
    if (!*hand && item) *hand = CreateHand(item->m_GeoRef.m_pFile, e->Read<HashCode>(20), length);
    return 0;
}

KWItemAnimator* XItemHandler_Clock::CreateHand(KWGeoFile* file, HashCode entity, float length)
{
    XItem* item = GetItem();
    KWItemAnimator* hand = item && file ? CreateItemAnimator(file, entity) : nullptr;
    if (!hand) return nullptr;
    // SetHandAngle writes quaternions into m_Rotation, so the order must be set to match, starting
    // from the identity.
    hand->m_RotationOrder = KW_EULER_QUAT;
    hand->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    hand->m_WorldValid = 0;
    hand->m_RenderState.flags |= kHandRenderFlags;
    const auto* trigger = static_cast<const KWTrigger*>(item->m_pOwnerTrigger);
    if (trigger && (trigger->m_Parameters[1] & XTrigger_Clock::OPT_STRETCH_HANDS)) hand->m_Scale = {1.0f, length, 1.0f, 1.0f};
    item->AddAnimator(hand);
    return hand;
}

void XItemHandler_Clock::SetHandAngle(KWItemAnimator* hand, float degrees, bool smooth)
{
    if (!hand) return;
    // The sign is turned for clockwise motion: 3 hours give 90 degrees and a target of about
    // -1.571 radians.
    const KWVector target = {0.0f, 0.0f, WrapAngle(-degrees * kDegrees), 0.0f};
    KWVector angles = target;
    if (smooth) {
        const KWVector& r = hand->m_Rotation;
        const KWVector current = KWQuat{r.x, r.y, r.z, r.w}.ToEuler(KW_EULER_ZYX);
        angles = current + (target - current) * kGlide;
    }
    const KWQuat q = KWQuat::FromRotation(angles, KW_EULER_ZYX);
    hand->m_Rotation = {q.x, q.y, q.z, q.w};
    hand->m_WorldValid = 0;
}

void XItemHandler_Clock::SetTime(int32_t a, int32_t b, int32_t c, int32_t kind)
{
    // An unchanged c ends the call before a and b are read, so repeated calls within a second do
    // not tick.
    if (uint8_t(c) == m_Seconds) return;
    // The tick is decided before the stored bytes are overwritten, because it compares against
    // them.
    const bool tick = kind == 2 || (kind == 3 && uint8_t(b) != m_Minutes) || (kind == 4 && uint8_t(a) != m_Hours);
    m_Hours = uint8_t(a);
    m_Minutes = uint8_t(b);
    m_Seconds = uint8_t(c);
    m_Changed = true;
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    if (tick && IsKindOf(trigger, &XTrigger::s_Class))
        PlaySound(static_cast<XTrigger*>(trigger)->GetSoundId(XTrigger_Clock::kSoundTick), false, 100);
}

void XItemHandler_Clock::UpdateScript()
{
    const XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    const uint8_t* on = trigger ? trigger->GetTimerFlag() : nullptr;
    // Without a trigger or a timer flag the clock counts as on.
    const bool off = on && *on == 0;
    const int8_t* world = g_GameItemEnv.m_TimeOfDay;
    if (!off && !m_Frozen && uint8_t(world[2]) != m_Seconds) {
        m_Changed = true;
        m_Hours = uint8_t(world[0]);
        m_Minutes = uint8_t(world[1]);
        m_Seconds = uint8_t(world[2]);
    }
    if (!m_Digital) {
        // Whole units only: 15 hours give 450 degrees, which wrap to the same place as 3 hours.
        SetHandAngle(m_pHourHand, float(m_Hours) * 30.0f, true);
        SetHandAngle(m_pMinuteHand, float(m_Minutes) * 6.0f, true);
        SetHandAngle(m_pSecondHand, float(m_Seconds) * 6.0f, false);
    } else if (m_Changed) {
        // For 23 hours the two digits are 23 / 10 = 2 and 23 % 10 = 3, giving entities 0x02000042
        // and 0x02000043.
        const auto digit = [](uint32_t d) { return HashCode(kDigitEntity + d % 10); };
        const HashCode shown[8] = {digit(m_Hours / 10), digit(m_Hours), kColonEntity, digit(m_Minutes / 10),
                                   digit(m_Minutes), kColonEntity, digit(m_Seconds / 10), digit(m_Seconds)};
        for (uint32_t i = 0; i < 8; ++i) SetChannelAnimation(kFirstDigitChannel + i, shown[i], 0xFFFFFFFFu);
    }
    m_Changed = false;
}
