/*
 * Builds a fading ribbon of vertices from the recent positions of a row of edge points. Start must
 * succeed first, as it allocates the one block holding the position ring, the offset ring and the
 * vertex rows. SetPoint then writes each edge's position into the current ring slot, and Step
 * rebuilds the vertices, moves the cursor back one slot and ages the ribbon. Without new samples
 * the ribbon shrinks from its tail, and Step returns true once it has ended.
 */
#include "Kordwell/render/KWBaseSwooshSys.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWSwooshDef.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cstring>

const KWClassRecord KWBaseSwooshSys::s_Class = {&KWEffectsSys::s_Class, "KWBaseSwooshSys", 204, nullptr, nullptr};

// The rings, the row table and the vertices all lie inside m_pBlock, so this one free releases
// them.
KWBaseSwooshSys::~KWBaseSwooshSys() { MemFree(m_pBlock); }

// Looked up afresh on each call and may be null: Start then fails, and RebuildRibbon leaves the
// vertices as they were.
const KWSwooshDef* KWBaseSwooshSys::Definition()
{
    KWGeoTableEntry* e = m_Definition.GetSwoosh();
    return e ? e->Target<const KWSwooshDef>() : nullptr;
}

bool KWBaseSwooshSys::Start(KWGeoFile* source, HashCode hash, KWItem* item, KWItemAnimator* animator,
                            uint32_t locatorIndex, bool persistent, uint32_t ringSize)
{
    m_pItem = item;
    m_pAnimator = animator;
    if (!source) return false;
    m_Definition.Set(source, hash);
    const KWSwooshDef* def = Definition();
    if (!def) return false;
    m_LocatorIndex = locatorIndex;
    m_Hash = hash;
    m_Duration = def->m_Duration;
    m_Persistent = persistent ? 1 : 0;
    // Percent of life per 1/60 second: a duration of 2 gives 50 / 60 = 0.833, so at a frame factor
    // of 1 the age reaches 100 after 120 steps.
    m_AgeStep = 100.0f / m_Duration * 0.016666668f;
    const uint32_t ring = ringSize ? ringSize : def->m_RingSize;
    const uint32_t edges = def->m_EdgeCount;
    if (ring == 0 || edges == 0) return false;
    // Position ring, offset ring, row pointer table, then the rows, in one zeroed block.
    const uint64_t ringBytes = uint64_t(ring) * edges * sizeof(KWVector);
    // Rounds to a multiple of 16 above the table's size: three 8-byte pointers take 24 bytes, and
    // 24 + 16 = 40 is cut to 32.
    const uint64_t tableBytes = (uint64_t(edges) * sizeof(KWSwooshVertex*) + 16) & ~uint64_t(15);
    const uint64_t total = 2 * ringBytes + tableBytes + uint64_t(ring) * edges * sizeof(KWSwooshVertex);
    if (total > 0x7FFFFFFFu) return false;
    MemFree(m_pBlock);
    m_pBlock = MemAlloc(uint32_t(total), KW_ALLOC_ALIGN32);
    if (!m_pBlock) return false;
    std::memset(m_pBlock, 0, size_t(total));
    m_RingSize = ring;
    m_EdgeCount = edges;
    auto* bytes = static_cast<uint8_t*>(m_pBlock);
    m_pPositions = reinterpret_cast<KWVector*>(bytes);
    m_pOffsets = reinterpret_cast<KWVector*>(bytes + ringBytes);
    m_ppRows = reinterpret_cast<KWSwooshVertex**>(bytes + 2 * ringBytes);
    auto* rows = reinterpret_cast<KWSwooshVertex*>(bytes + 2 * ringBytes + tableBytes);
    for (uint32_t e = 0; e < edges; ++e) m_ppRows[e] = rows + size_t(e) * ring;
    // Texture coordinates are set only here, because rows are indexed by sample age, not by ring
    // slot, and RebuildRibbon writes just position and colour. With three edges and an extent of
    // 1, v is 0, 0.5 and 1.
    if (def->m_UStep != 0.0f || def->m_VExtent != 0.0f) {
        const float vStep = edges > 1 ? def->m_VExtent / float(edges - 1) : 0.0f;
        for (uint32_t e = 0; e < edges; ++e)
            for (uint32_t k = 0; k < ring; ++k) {
                m_ppRows[e][k].u = def->m_UStep * float(k);
                m_ppRows[e][k].v = vStep * float(e);
            }
    }
    m_RingPos = 0;
    m_Age = 0.0f;
    m_Count = 0.0f;
    m_NewSample = 0;
    m_Finished = m_Paused = m_Stopped = 0;
    m_ShrinkRate = 1.0f;
    m_Subdivision = 1;
    m_AlphaScale = 1.0f;
    m_Flags = (def->m_Taper == 1 ? uint32_t(kTaper) : 0u) | (def->m_AlphaRamp == 1 ? uint32_t(kAlphaRamp) : 0u) |
              (def->m_ColourRamp == 1 ? uint32_t(kColourRamp) : 0u);
    for (int c = 0; c < 3; ++c) {
        m_ColourA[c] = def->m_ColourA[c] / 256.0f;
        m_ColourB[c] = def->m_ColourB[c] / 256.0f;
    }
    m_AlphaA = def->m_AlphaA / 256.0f;
    m_AlphaB = def->m_AlphaB / 256.0f;
    return true;
}

// Call once per edge before Step; a second call for the same edge overwrites the first. An edge
// left out keeps whatever its slot held before.
void KWBaseSwooshSys::SetPoint(const KWVector& position, uint32_t edge)
{
    if (m_Finished || !m_pBlock || edge >= m_EdgeCount) return;
    *Position(m_RingPos, edge) = position;
    m_NewSample = 1;
}

void KWBaseSwooshSys::Detach()
{
    if (!m_pItem) return;
    // Step has already moved the cursor to the slot for the next sample; going forward one returns
    // it to the last one written, so the ribbon shrinks from there.
    if (m_RingSize) m_RingPos = m_RingPos + 1 >= m_RingSize ? 0 : m_RingPos + 1;
    m_pItem = nullptr;
    m_Stopped = 1;
}

// Depends on m_RingSize, and Start resets the value to 1, so call it after Start. The count is
// lowered until ring size times n is below the limit, but not under 1.
void KWBaseSwooshSys::SetSubdivision(uint32_t n)
{
    if (n == 0) n = 1;
    if (n > kMaxSubdivision) n = kMaxSubdivision;
    while (n > 1 && uint64_t(m_RingSize) * n >= kSubdivisionLimit) --n;
    m_Subdivision = n;
}

// Row index k counts back from the newest sample: with a ring of 8 and the cursor at 6, k = 0 to 3
// reads slots 6, 7, 0 and 1.
void KWBaseSwooshSys::RebuildRibbon()
{
    const KWSwooshDef* def = Definition();
    if (!def || !m_pBlock) return;
    const uint32_t first = 0, last = m_EdgeCount - 1;
    const float centre = def->m_CentreFraction;
    auto centreOf = [&](uint32_t slot) {
        const KWVector a = *Position(slot, first), b = *Position(slot, last);
        return KWVector{a.x + (b.x - a.x) * centre, a.y + (b.y - a.y) * centre, a.z + (b.z - a.z) * centre,
                        a.w + (b.w - a.w) * centre};
    };
    // Offsets of the newest sample from its centre.
    const KWVector c = centreOf(m_RingPos);
    // Only the newest slot is computed; older slots keep the offsets stored when they were newest.
    for (uint32_t e = 0; e < m_EdgeCount; ++e) {
        const KWVector p = *Position(m_RingPos, e);
        *Offset(m_RingPos, e) = {p.x - c.x, p.y - c.y, p.z - c.z, p.w - c.w};
    }
    const float L = m_Count != 0.0f ? 1.0f / m_Count : 0.0f;
    const bool taper = m_Flags & kTaper;
    float w = def->m_HeadWidth;
    const float wStep = (def->m_HeadWidth - def->m_TailWidth) * L;
    auto clamp = [](float v) { return v < 0.0f ? uint8_t(0) : v > 255.0f ? uint8_t(255) : uint8_t(v); };
    // The count can be fractional: 2.5 gives three rows, with t at 1, 0.6 and 0.2.
    for (uint32_t k = 0; float(k) < m_Count && k < m_RingSize; ++k) {
        const uint32_t slot = (m_RingPos + k) % m_RingSize;
        const float t = 1.0f - float(k) * L;
        const KWVector base = taper ? centreOf(slot) : *Position(slot, first);
        const float scale = taper ? w : 1.0f;
        for (uint32_t e = 0; e < m_EdgeCount; ++e) {
            const KWVector o = *Offset(slot, e);
            KWSwooshVertex& v = m_ppRows[e][k];
            v.x = base.x + scale * o.x;
            v.y = base.y + scale * o.y;
            v.z = base.z + scale * o.z;
            v.w = base.w + scale * o.w;
            const float* dc = def->Colour(e);
            float r = dc[0], g = dc[1], b = dc[2], a = dc[3];
            if (m_Flags & kColourRamp) {
                r *= (m_ColourA[0] - m_ColourB[0]) * t;
                g *= (m_ColourA[1] - m_ColourB[1]) * t;
                b *= (m_ColourA[2] - m_ColourB[2]) * t;
            }
            if (m_Flags & kAlphaRamp) a *= (m_AlphaA - m_AlphaB) * t;
            a *= m_AlphaScale;
            v.r = clamp(r);
            v.g = clamp(g);
            v.b = clamp(b);
            v.a = clamp(a);
        }
        w -= wStep;
        if (w < 0.0f) w = 0.0f;
    }
}

bool KWBaseSwooshSys::Step()
{
    if (!m_pBlock) return false;
    // Must run before the cursor moves, since it takes the cursor's slot as the newest sample. The
    // count is still that of the previous step, so a first sample alone builds nothing.
    if (m_Count > 0.0f) RebuildRibbon();
    bool shrink = true;
    if (m_NewSample) {
        // Moving backwards makes the next sample overwrite the oldest slot once the ring is full.
        m_RingPos = m_RingPos == 0 ? m_RingSize - 1 : m_RingPos - 1;
        if (!m_Stopped) {
            if (m_Count < float(m_RingSize)) m_Count += 1.0f;
            shrink = false;
        }
    } else if (m_Age == 0.0f) {
        // Before the first ageing there may be no sample yet; shrinking an empty ribbon would set
        // m_Finished, and SetPoint would then ignore all input.
        shrink = false;
    }
    if (shrink) {
        if (m_Count > 0.0f)
            m_Count -= m_ShrinkRate;
        else
            m_Finished = 1;
    }
    m_NewSample = 0;
    m_Age += g_FrameRate.scaledAOverRate * m_AgeStep;
    // A non-persistent swoosh ends at age 100 even with ribbon left; a persistent one must also
    // have run empty. A stopped one ends as soon as it is empty, whatever its age.
    return (m_Age >= 100.0f && !m_Persistent) || (m_Finished && m_Count <= 0.0f && m_Age >= 100.0f) ||
           (m_Stopped && m_Count <= 0.0f);
}
