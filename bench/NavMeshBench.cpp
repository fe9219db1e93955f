// A* over navigation-mesh grids of 1,000 and 10,000 triangles, corner to corner (the
// Detour reference, when installed, runs the same query in DetourNavMeshBench.cpp).
#include <benchmark/benchmark.h>

#include "bench/NavGridBench.h"

namespace {

void BM_NavMeshFindPath(benchmark::State& state)
{
    uint32_t n, m;
    NavBench::GridSize(state.range(0), &n, &m);
    NavBench::OurGrid grid(n, m);
    const int32_t goal = int32_t(grid.spec.triangles.size()) - 1;
    size_t length = 0;
    for (auto _ : state) {
        KWNavPath* path = grid.mesh->FindPath(0, goal);
        length = path ? path->Count() : 0;
        KWGeoNavMeshEntity::DestroyPath(path);
    }
    state.counters["path"] = double(length);
    state.counters["expanded"] = double(KWGeoNavMeshEntity::s_LastExpansions);
}
BENCHMARK(BM_NavMeshFindPath)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
