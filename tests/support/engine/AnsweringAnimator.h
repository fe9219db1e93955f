#pragma once
// An animator that answers collision queries for one geometry entity, as the entity
// and map animators do: the entity must carry the query flag (0x100); sphere and
// contact queries go to the collision mesh of the level the query's choice selects,
// under the item's world matrix; the collide slot offers the entity's render level as
// a collision candidate stamped with this animator.
#include "Kordwell/world/KWItemAnimator.h"

struct KWGeoBaseEntity;

namespace TestSupport {

class AnsweringAnimator : public KWItemAnimator {
public:
    static constexpr uint32_t kQueryFlag = 0x100;

    explicit AnsweringAnimator(KWGeoBaseEntity* entity) : m_pEntity(entity) {}

    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    bool ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags) override;
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;

    KWGeoBaseEntity* m_pEntity;
    int m_SphereQueries = 0;
};

}  // namespace TestSupport
