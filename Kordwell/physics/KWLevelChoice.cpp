#include "Kordwell/physics/KWLevelChoice.h"

#include <algorithm>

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
    if (KWGeoBaseEntity* part = DetailPart(entity, choice.m_Level); part && accept(part)) return part;
    // Lower levels that are acceptable fallbacks; none above the last detail part exists.
    const int32_t top = choice.m_Level > 0 ? std::min(choice.m_Level - 1, KWLevelChoice::kLastDetailPart) : -1;
    for (int32_t n = top; n >= 0; --n) {
        if (!(choice.m_LevelFlags & (1u << (n + 1)))) continue;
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
