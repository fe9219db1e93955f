#pragma once
// Shared by the navigation benchmarks: the grid sizes and the linked grid mesh of
// ours (built with the tests' geometry-file builder).
#include <cstdint>
#include <memory>

#include "Kordwell/world/KWGeoNavMesh.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace NavBench {

// 25 x 20 cells = 1,000 triangles; 100 x 50 cells = 10,000 triangles.
inline void GridSize(int64_t triangles, uint32_t* n, uint32_t* m)
{
    *n = triangles == 1000 ? 25 : 100;
    *m = triangles == 1000 ? 20 : 50;
}

struct OurGrid {
    std::unique_ptr<TestSupport::GeoImageFixture> file;
    KWGeoNavMeshEntity* mesh = nullptr;
    TestSupport::NavMeshSpec spec;

    OurGrid(uint32_t n, uint32_t m) : spec(TestSupport::NavMeshSpec::Grid(n, m))
    {
        TestSupport::GeoFileBuilder b;
        b.AddEntityEntry(0x02000001u, b.AddEntity(0));
        b.AddEntityEntry(0x02000002u, b.AddNavMesh(0, spec));
        file = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        file->Link("grid.geo");
        mesh = file->Header()->FindEntity(0x02000002u)->m_Entry.Target<KWGeoNavMeshEntity>();
    }
};

}  // namespace NavBench
