#pragma once
// KWEntityInstanceList: {entity, matrix} records gathered from an animator, and the
// spreading of a number of points over their surfaces by emission weight (used to
// emit particles from mesh surfaces).
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

struct KWGeoBaseEntity;

struct KWEntityInstance {
    KWMatrix m_Matrix;
    float m_CumulativeWeight;
    uint16_t m_SurfaceCount;
    uint16_t m_ShareCount;
    KWGeoBaseEntity* m_pEntity;
    void* m_pValue;  // the per-leaf record, or the caller's value
};

// Copies the matrix, stores entity and value, clears the weight and both counts.
void InitEntityInstance(KWEntityInstance* record, KWGeoBaseEntity* entity, void* value, const KWMatrix& matrix);

class KWEntityInstanceList : public KWObject {
public:
    static constexpr uint32_t kSplitIntoLeaves = 0x1;  // split entities add their sub-entities

    KWEntityInstanceList() : m_Records(0, 16) {}

    // Appends a record for the entity with the list's matrix; the new record (null when
    // memory runs out).
    KWEntityInstance* Add(KWGeoBaseEntity* entity, void* value);
    // Per record in order: surface count = the entity's, cumulative weight += its
    // emission weight / surface count (0 for no surfaces). Returns the last cumulative
    // weight.
    float ComputeWeights();
    // Shares n draws of KWRandom out over the records by cumulative weight.
    void DistributeCount(uint32_t n);
    // Makes n points over the records' surfaces into output (room for n, or 2 x n with
    // flags bit 1: each point followed by its normal); returns the vectors made. Flags
    // bit 0 asks meshes for triangle sampling.
    uint32_t EmitSurfacePoints(KWVector* output, uint32_t n, uint32_t flags);

    GrowableArray<KWEntityInstance> m_Records;
    KWMatrix m_Matrix = KWMatrix::Identity();
    uint32_t m_Flags = 0;
    HashCode m_EntityFilter = 0;  // skins add only the entities with this hash code (0: all)
};
