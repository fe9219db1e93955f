#pragma once
// A level map for ray tests: its ray queries hit the horizontal plane at its height.
// AddPlaneMap puts one into the game item environment; the map file fixture it answers
// must outlive it (the test's teardown releases the environment's maps first).
#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/engine/TestItemEnv.h"

#include <memory>

namespace TestSupport {

class PlaneMap : public KWItemAnimator_Map {
public:
    explicit PlaneMap(float height) : m_Height(height) {}
    void RayQuery(const KWMatrix*, KWRayQuery* q, uint32_t*) override
    {
        if (q->m_Delta.y == 0.0f) return;
        const float t = (m_Height - q->m_Start.y) / q->m_Delta.y;
        if (t < 0.0f || t >= q->m_HitFraction) return;
        q->m_HitFraction = t;
        q->m_HitFlags |= 1;
    }
    float m_Height;
};

// Null when the map could not be bound or added.
inline std::unique_ptr<MapFileFixture> AddPlaneMap(float height)
{
    auto maps = std::make_unique<MapFileFixture>(1);
    auto* map = new PlaneMap(height);
    if (!map->Bind(maps->File(), MapFileFixture::Code(0)) ||
        g_GameItemEnv.AddMap(maps->File(), MapFileFixture::Code(0), map) != map) {
        delete map;
        return nullptr;
    }
    return maps;
}

}  // namespace TestSupport
