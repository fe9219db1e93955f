/*
 * Decodes a map's trigger records into trigger objects and turns the distance band given for each
 * update into a request to its item. Decode yields a record, Place or Replace copies it into the
 * trigger, and from then on UpdateRange drives the rest: it runs the timer, picks a band step, and
 * that step activates, idles or hides the item. The steps share the bits of m_State, which gate
 * activation and removal but which the base steps only read. Much of the work sits in virtual
 * hooks that are empty here, so a derived kind supplies the real activation, removal and
 * processing.
 */
#include "Code/Game/items/KWTrigger.h"

#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLittleEndian.h"
#include "Kordwell/world/KWItemEnv.h"

#include <bit>
#include <cstring>

const KWClassRecord KWTrigger::s_Class = {nullptr, "KWTrigger", int32_t(sizeof(KWTrigger)), &KWTrigger::Create,
                                          nullptr};

void* KWTrigger::Create() { return CreateOf<KWTrigger>(); }

namespace {

uint32_t Word(const uint8_t* p) { return ReadLittleEndian32(p); }

float Float(const uint8_t* p) { return std::bit_cast<float>(Word(p)); }

}  // namespace

// Each of the low 24 mask bits stands for one stored word. The file word counts only together with
// the item bit. For 0x1000103 there are three mask words and one entity word, so the size is 48 +
// 4 * 4 = 64.
size_t KWTriggerRecord::SizeFor(uint32_t config)
{
    size_t words = size_t(std::popcount(config & 0xFFFFFFu));
    if (config & kHasItem) words += (config & kHasFile) ? 2 : 1;
    if (config & kHasColour) ++words;
    return kHeadSize + 4 * words;
}

bool KWTriggerRecord::Decode(const uint8_t* p, size_t available, KWTriggerRecord& out)
{
    if (!p || available < kHeadSize) return false;
    const uint32_t config = Word(p + 8);
    // This one check covers every read below, which advance q without testing it. The reads must
    // therefore consume exactly the words SizeFor counts. A refused record leaves out untouched.
    if (SizeFor(config) > available) return false;
    // Absent fields keep the defaults set here, such as -1 for messages and targets, even when the
    // caller reuses out.
    out = KWTriggerRecord{};
    out.m_ClassIndex = uint16_t(p[0] | p[1] << 8);
    out.m_State = Word(p + 4);
    out.m_Config = config;
    for (int i = 0; i < 3; ++i) {
        out.m_Position[i] = Float(p + 12 + 4 * i);
        out.m_Rotation[i] = Float(p + 24 + 4 * i);
    }
    const uint8_t* q = p + kHeadSize;
    for (int i = 0; i < 8; ++i)
        if (config & (1u << i)) out.m_Parameters[i] = Word(q), q += 4;
    for (int i = 0; i < 8; ++i)
        if (config & (0x100u << i)) out.m_Messages[i] = int32_t(Word(q)), q += 4;
    for (int i = 0; i < 8; ++i)
        if (config & (0x10000u << i)) out.m_Targets[i] = int32_t(Word(q)), q += 4;
    if (config & kHasItem) {
        out.m_Entity = int32_t(Word(q)), q += 4;
        // Nested under the item bit as in SizeFor: a file bit alone takes no word, so the colour
        // would be read from the very next one.
        if (config & kHasFile) out.m_File = Word(q), q += 4;
    }
    if (config & kHasColour) out.m_Colour = Word(q);
    return true;
}

KWTrigger::~KWTrigger()
{
    // An item that now names another trigger as its owner keeps that link.
    if (m_pItem && m_pItem->m_pOwnerTrigger == this) m_pItem->m_pOwnerTrigger = nullptr;
}

void KWTrigger::Place(const KWTriggerRecord& record, int32_t classRow, uint16_t zoneCode, int16_t mapIndex)
{
    m_ZoneCode = zoneCode;
    m_MapIndex = mapIndex;
    m_ClassRow = classRow;
    m_Config = record.m_Config;
    // The state must be stored before the radius steps, because they set the radius bit in it and
    // a later assignment would wipe that bit.
    m_State = record.m_State | STATE_FRESH | STATE_FADE_KEEPS_ITEM;
    // The steps add up: with the 20 and 40 bits both set, a radius of 0 becomes 60.
    if (m_State & STATE_OUTER_20) AddOuterRadius(20.0f);
    if (m_State & STATE_OUTER_40) AddOuterRadius(40.0f);
    if (m_State & STATE_OUTER_60) AddOuterRadius(60.0f);
    m_Position = {record.m_Position[0], record.m_Position[1], record.m_Position[2], 1.0f};
    m_Rotation = {record.m_Rotation[0], record.m_Rotation[1], record.m_Rotation[2], 0.0f};
    m_CurrentPosition = {0, 0, 0, 0};
    m_pItem = nullptr;
    std::memcpy(m_Parameters, record.m_Parameters, sizeof m_Parameters);
    std::memcpy(m_LinkMessages, record.m_Messages, sizeof m_LinkMessages);
    for (KWTrigger*& link : m_Links) link = nullptr;
    m_Entity = record.m_Entity;
    m_FileCode = record.m_File;
    m_Colour = record.m_Colour;
}

void KWTrigger::Replace(const KWTriggerRecord& record)
{
    m_Config = record.m_Config;
    m_State = record.m_State | STATE_FRESH | STATE_FADE_KEEPS_ITEM;
    m_Position = {record.m_Position[0], record.m_Position[1], record.m_Position[2], 1.0f};
    m_Rotation = {record.m_Rotation[0], record.m_Rotation[1], record.m_Rotation[2], 0.0f};
    m_CurrentPosition = m_Position;
    // The state was just overwritten from the record, so the radius bit is worked out again from
    // the radii, which a re-placement leaves as they were.
    UpdateRadiusBit();
}

float KWTrigger::GetParameter(int32_t i) const
{
    // The stored bits are reinterpreted, not converted: the word 0x3F800000 reads as 1.0.
    return i >= 0 && i < kLinkCount ? std::bit_cast<float>(m_Parameters[i]) : 0.0f;
}

KWTrigger* KWTrigger::FindLinkOfClass(const KWClassRecord* record, const KWTrigger* after) const
{
    int start = 0;
    if (after) {
        for (int i = 0; i < kLinkCount; ++i)
            if (m_Links[i] == after) {
                // The search resumes behind the first slot holding `after`; a match in slot 7
                // gives 8, so the loop below is skipped and the result is null.
                start = i + 1;
                break;
            }
    }
    for (int i = start; i < kLinkCount; ++i)
        if (m_Links[i] && m_Links[i]->GetClass()->IsKindOf(record)) return m_Links[i];
    return nullptr;
}

void KWTrigger::UpdateRadiusBit()
{
    if (m_InnerRadius != 0.0f || m_OuterRadius != 0.0f)
        m_State |= STATE_RADIUS_BANDS;
    else
        m_State &= ~STATE_RADIUS_BANDS;
}

void KWTrigger::ChangeOuterRadius(float value)
{
    // Accepts values from -18 up and otherwise keeps the old radius. Subtracting 20 from 5 stores
    // -15, while subtracting 20 from 0 changes nothing.
    if (value + 20.0f >= 2.0f) m_OuterRadius = value;
    UpdateRadiusBit();
}

void KWTrigger::ChangeInnerRadius(float value)
{
    // The same test at half the scale: values from -9 up are accepted.
    if (value + 10.0f >= 1.0f) m_InnerRadius = value;
    UpdateRadiusBit();
}

int32_t KWTrigger::GetTypeId() const { return XTriggerManager::TypeIdOfClassRow(m_ClassRow); }

bool KWTrigger::IsZoneVisible(int32_t band)
{
    (void)band;
    KWItemEnv* env = KWItemEnv::GetInstance();
    // Without an item environment the zone counts as not visible, which sends a trigger that is
    // neither latched nor always live to the hidden steps.
    return env && env->IsZoneVisible(int16_t(m_ZoneCode));
}

bool KWTrigger::IsZoneResident()
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    return env && env->IsZoneResident(int16_t(m_ZoneCode));
}

float KWTrigger::DistanceSquaredTo(const KWVector& point, bool useDelegate)
{
    // In the delegate case the point is ignored.
    if ((m_State & STATE_MARKED) && useDelegate && m_pDelegate) return m_pDelegate->DelegateDistanceSquared();
    const float dx = point.x - m_Position.x, dy = point.y - m_Position.y, dz = point.z - m_Position.z;
    return dx * dx + dy * dy + dz * dz;
}

uint32_t KWTrigger::UpdateRange(int32_t band, float distanceSq)
{
    if (m_Timer.m_Running) {
        // A frame factor of 1 adds a sixtieth of a second. Expiry does not stop the timer here, so
        // TimerExpired is called on each later update until m_Running is cleared.
        m_Timer.m_Elapsed += g_FrameRate.frameFactor * (1.0f / 60.0f);
        if (m_Timer.m_Elapsed >= m_Timer.m_Duration) TimerExpired();
    }
    // Read after the timer, so a state change made by TimerExpired already counts in this update.
    const bool condition = (m_State & STATE_ALWAYS_LIVE) != 0 || IsZoneVisible(band);
    switch (band) {
    case 0: return OnBandNear(distanceSq, condition);
    case 1: return OnBandMid(distanceSq, condition);
    case 2: return OnBandFade(distanceSq, condition);
    case 3: return OnBandFar(distanceSq, condition);
    default: return kNothing;
    }
}

uint32_t KWTrigger::OnBandNear(float distanceSq, bool condition)
{
    (void)distanceSq;
    if (condition) return ActivateNow();
    // A latched trigger whose condition fails stays dormant instead of being hidden.
    return (m_State & STATE_LATCHED) ? ActivateDormant(10) : Hide();
}

uint32_t KWTrigger::OnBandMid(float distanceSq, bool condition)
{
    (void)distanceSq;
    return condition || (m_State & STATE_LATCHED) ? ActivateDormant(30) : Hide();
}

uint32_t KWTrigger::OnBandFade(float distanceSq, bool condition)
{
    (void)distanceSq;
    return condition || (m_State & STATE_LATCHED) ? ActivateDormant(60) : Hide();
}

uint32_t KWTrigger::OnBandFar(float distanceSq, bool condition)
{
    (void)distanceSq, (void)condition;
    // The zone condition has no say at this distance; only the latch keeps the item from being
    // hidden.
    return (m_State & STATE_LATCHED) ? ActivateDormant(60) : HideFar();
}

void KWTrigger::RequestActivity(int32_t state)
{
    if (m_pItem) m_pItem->m_RequestedActivity = state;
}

uint32_t KWTrigger::ActivateNow()
{
    // Once the manager's activation count for the frame reaches its limit, activation is skipped.
    // The active bit stays clear, so a later update tries again, while the request and the
    // processing below still run.
    const bool limited = m_pManager && m_pManager->m_ActivationsThisFrame >= XTriggerManager::kMaxActivations;
    if (!(m_State & STATE_ITEM_ACTIVE) && !limited) Activate();
    RequestActivity(ACTIVITY_ACTIVE);
    return ProcessKind();
}

uint32_t KWTrigger::ActivateDormant(int32_t period)
{
    // This bit makes the dormant bands behave like the near one, with processing on every call.
    if (m_State & STATE_DORMANT_ACTIVATES) return ActivateNow();
    const bool limited = m_pManager && m_pManager->m_ActivationsThisFrame >= XTriggerManager::kMaxActivations;
    if (!(m_State & STATE_ITEM_ACTIVE) && !limited) Activate();
    RequestActivity(ACTIVITY_DORMANT);
    // With a period of 10, nine calls answer kNothing and the tenth processes and restarts the
    // count. The bands share the counter, so a count of 25 reached under period 60 fires at once
    // under period 10. The mask keeps it below 256, so a period must not exceed 255.
    m_DormantCounter = (m_DormantCounter + 1) & 0xFF;
    if (int32_t(m_DormantCounter) < period) return kNothing;
    m_DormantCounter = 0;
    return ProcessDormant();
}

uint32_t KWTrigger::Hide()
{
    // The request goes out before the removal, since an override of RemoveItem may drop m_pItem,
    // and the request needs it.
    RequestActivity(ACTIVITY_HIDDEN);
    if (!(m_State & STATE_ITEM_REMOVED)) RemoveItem(false);
    return ProcessHidden();
}

uint32_t KWTrigger::HideFar()
{
    RequestActivity(ACTIVITY_HIDDEN_FAR);
    if (!(m_State & STATE_ITEM_REMOVED)) RemoveItem(false);
    return ProcessHidden();
}

void KWTrigger::TrackItemPosition()
{
    // Without an item the last known position stays.
    if (m_pItem) m_CurrentPosition = m_pItem->m_Position;
}
