#pragma once
// KWLevelChoice: which detail level of a geometry entity a query tests. An entity
// carries up to eight optional parts; parts 0-4 are its detail levels and part 6 its
// collision mesh.
//   m_Level       the level wanted
//   m_LevelFlags  0x400: use the entity unchanged; bit k + 1 (k below m_Level): level k
//                 is an acceptable fallback; bit 0: when no level is found and m_Level
//                 is not 0, use the entity unchanged.
// The contact list's choice also carries 0x1000 (ignore wall and ceiling contacts)
// and 0x2000 (ignore floor contacts) in its flag word.
#include <cstdint>

struct KWGeoBaseEntity;

struct KWLevelChoice {
    static constexpr uint32_t kUseEntity = 0x400;
    static constexpr uint32_t kFallBackToEntity = 0x1;
    // Detail levels are parts 0-4; higher levels never name another part.
    static constexpr int32_t kLastDetailPart = 4;

    int32_t m_Level = 0;
    uint32_t m_LevelFlags = 0;

    // The part to test for rays, shadows and contact gathering; false when no
    // acceptable level exists. `entity` is replaced by the chosen part.
    bool SelectRenderLevel(KWGeoBaseEntity** entity) const;
    // The same walk taking only levels that have a collision mesh (part 6).
    bool SelectCollisionLevel(KWGeoBaseEntity** entity) const;
};
static_assert(sizeof(KWLevelChoice) == 8);
