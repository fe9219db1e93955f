#include "Kordwell/physics/KWLevelChoice.h"

#include "Kordwell/world/KWGeoEntity.h"

namespace {

KWGeoBaseEntity* DetailPart(KWGeoBaseEntity* entity, int32_t n)
{
    if (n < 0 || n > KWLevelChoice::kLastDetailPart) return nullptr;
    return static_cast<KWGeoBaseEntity*>(entity->FindOptionalPart(n));
}

bool HasCollisionMesh(KWGeoBaseEntity* entity)
{
    return entity->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart) != nullptr;
}

// Walks n = Level down to 0, a lower n only when its fallback bit is set; returns the
// first part that `accept` takes.
template <typename Accept>
KWGeoBaseEntity* Walk(const KWLevelChoice& choice, KWGeoBaseEntity* entity, Accept accept)
{
    for (int32_t n = choice.m_Level; n >= 0; --n) {
        if (n != choice.m_Level && (n + 1 > 31 || !(choice.m_LevelFlags & (1u << (n + 1))))) continue;
        KWGeoBaseEntity* part = DetailPart(entity, n);
        if (part && accept(part)) return part;
    }
    return nullptr;
}

}  // namespace

bool KWLevelChoice::SelectRenderLevel(KWGeoBaseEntity** entity) const
{
    if (m_LevelFlags & kUseEntity) return true;
    if (KWGeoBaseEntity* part = Walk(*this, *entity, [](KWGeoBaseEntity*) { return true; })) {
        *entity = part;
        return true;
    }
    return m_Level == 0 || (m_LevelFlags & kFallBackToEntity) != 0;
}

bool KWLevelChoice::SelectCollisionLevel(KWGeoBaseEntity** entity) const
{
    if (m_LevelFlags & kUseEntity) return true;
    if (KWGeoBaseEntity* part = Walk(*this, *entity, HasCollisionMesh)) {
        *entity = part;
        return true;
    }
    if (m_Level == 0 || (m_LevelFlags & kFallBackToEntity) != 0) return true;
    return HasCollisionMesh(*entity);
}
