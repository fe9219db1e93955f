/*
 * Gives draw records their starting values and holds them by value in buckets whose capacity grows
 * and is kept when they are emptied. Add and Append both go through Reserve, which may move the
 * array, so a pointer to a record holds only until the next growth. The sort getters read the
 * entity at call time and fall back to neutral values without one.
 */
#include "Kordwell/render/KWDrawRecord.h"

#include <cstring>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoEntity.h"

const KWSkinDrawContext* g_CurrentSkinContext = nullptr;

KWDrawLighting KWDrawLighting::Default()
{
    KWDrawLighting l{};
    for (int i = 0; i < 3; ++i) l.m_Ambient[i] = 0.5f;
    l.m_Ambient[3] = 1.0f;
    l.m_Value48 = 0.5f;
    l.m_Spread = 0.08f;
    return l;
}

namespace {

KWDrawRecord Prototype()
{
    KWDrawRecord r;
    // Fields not set below, such as the pointers, light counts and fog, keep this zero.
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.m_State = KWRenderState::Default();
    r.m_State.flags = 0;
    r.m_State.alpha = 0x7fff;
    r.m_Lighting = KWDrawLighting::Default();
    for (int i = 0; i < 4; ++i) r.m_GlobalDiffuse[i] = 1.0f, r.m_GlobalAmbient[i] = i < 3 ? 1.0f : 0.0f;
    r.m_FadeScale = 1.0f;
    return r;
}

}  // namespace

void KWDrawRecord::Init()
{
    // Every queued record starts from the same values: one copy of a record made once.
    static const KWDrawRecord kInitial = Prototype();
    std::memcpy(static_cast<void*>(this), &kInitial, sizeof *this);
}

KWBox KWDrawRecord::Box() const { return m_pEntity ? m_pEntity->m_Entity.m_Box : KWBox{}; }
int16_t KWDrawRecord::SortBias() const { return m_pEntity ? m_pEntity->SortBias() : 0; }
uint8_t KWDrawRecord::BlendMode() const { return m_pEntity ? m_pEntity->BlendMode() : 0; }

KWRenderBucket::~KWRenderBucket()
{
    if (m_pRecords) MemFree(m_pRecords);
}

bool KWRenderBucket::Reserve(int32_t needed)
{
    if (needed <= m_Capacity) return true;
    // Grows in whole steps from the present capacity: with 16 held and 33 needed, it goes to 32,
    // then 48.
    int32_t capacity = m_Capacity;
    while (capacity < needed) capacity += m_GrowStep > 0 ? m_GrowStep : kGrowStep;
    void* grown = MemRealloc(m_pRecords, size_t(capacity) * sizeof(KWDrawRecord));
    // No member has changed yet, so a failed growth leaves the bucket's pointer, capacity and
    // count as they were.
    if (!grown) return false;
    m_pRecords = static_cast<KWDrawRecord*>(grown);
    m_Capacity = capacity;
    return true;
}

int32_t KWRenderBucket::Append(const KWDrawRecord* records, int32_t n)
{
    const int32_t needed = m_Count + n;
    if (!Reserve(needed)) return -1;
    const int32_t first = m_Count;
    std::memcpy(static_cast<void*>(m_pRecords + first), records, size_t(n) * sizeof(KWDrawRecord));
    m_Count = needed;
    return first;
}

KWDrawRecord* KWRenderBucket::Add()
{
    if (!Reserve(m_Count + 1)) return nullptr;
    return &m_pRecords[m_Count++];
}
