/*
 * Collects entity instances with their matrices and scatters a requested number of points over
 * their surfaces, weighted at random. EmitSurfacePoints has DistributeCount draw each record's
 * share from the running totals of ComputeWeights, then emits directly for geo entities and
 * through a nested list for others. Records need a non-null entity, and the output needs room for
 * n points.
 */
#include "Kordwell/world/KWEntityInstanceList.h"

#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoEntity.h"

void InitEntityInstance(KWEntityInstance* record, KWGeoBaseEntity* entity, void* value, const KWMatrix& matrix)
{
    record->m_Matrix = matrix;
    record->m_pEntity = entity;
    record->m_pValue = value;
    record->m_CumulativeWeight = 0.0f;
    record->m_SurfaceCount = 0;
    record->m_ShareCount = 0;
}

KWEntityInstance* KWEntityInstanceList::Add(KWGeoBaseEntity* entity, void* value)
{
    KWEntityInstance record;
    InitEntityInstance(&record, entity, value, m_Matrix);
    const int at = m_Records.Add(record);
    return at < 0 ? nullptr : &m_Records[at];
}

float KWEntityInstanceList::ComputeWeights()
{
    float total = 0.0f;
    for (KWEntityInstance& r : m_Records) {
        r.m_SurfaceCount = uint16_t(r.m_pEntity->GetSurfaceCount());
        // An entity without surfaces takes no share of the points.
        if (r.m_SurfaceCount) total += r.m_pEntity->m_EmissionWeight / float(r.m_SurfaceCount);
        // Weight 6 over 2 surfaces, then 4 over 4, gives running totals of 3 and 4.
        r.m_CumulativeWeight = total;
    }
    return total;
}

void KWEntityInstanceList::DistributeCount(uint32_t n)
{
    const float total = ComputeWeights();
    for (KWEntityInstance& r : m_Records) r.m_ShareCount = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t draw = g_Random.Next();
        // Fifteen random bits scale to 0 up to the total; with totals 3 and 4, a u of 3.5 picks
        // the second record.
        const float u = float((draw >> 1) & 0x7fff) * (total / 32767.0f);
        for (KWEntityInstance& r : m_Records) {
            if (r.m_CumulativeWeight >= u) {
                ++r.m_ShareCount;
                break;
            }
        }
    }
}

uint32_t KWEntityInstanceList::EmitSurfacePoints(KWVector* output, uint32_t n, uint32_t flags)
{
    DistributeCount(n);
    uint32_t made = 0;
    for (int i = 0; i < m_Records.GetCount(); ++i) {
        KWEntityInstance& r = m_Records[i];
        const uint32_t s = r.m_ShareCount;
        if (s == 0) continue;
        if (r.m_pEntity->IsKindOf(&KWGeoEntity::s_Class)) {
            // Advancing by the number actually made leaves no gap when an entity emits fewer than
            // its share.
            made += reinterpret_cast<KWGeoEntity*>(r.m_pEntity)->EmitSurfacePoints(&r, output + made, s, flags);
            continue;
        }
        // The entity's leaves are gathered under this record's matrix, and its share s is drawn
        // again among them by their own weights.
        KWEntityInstanceList inner;
        inner.m_Matrix = r.m_Matrix;
        inner.m_Flags = kSplitIntoLeaves;
        r.m_pEntity->GatherInstances(&inner, r.m_pValue);
        made += inner.EmitSurfacePoints(output + made, s, flags);
    }
    return made;
}
