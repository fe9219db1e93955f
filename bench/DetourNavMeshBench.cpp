// Reference for NavMeshBench.cpp: Detour's path query over the same grid (the same
// triangles and adjacency, one tile), corner to corner.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>
#include <vector>

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include "bench/NavGridBench.h"

namespace {

// Turns a grid specification into a single-tile Detour mesh and times path queries on it. The
// constructor does the work in a fixed order: convert the vertices, pair triangles by shared edge,
// build the tile data, then make the mesh, the query and the two end points. If the tile data
// can't be built it returns early with query null, which the benchmark tests before it uses the
// rest. The mesh is built once, outside the timed loop.
struct DetourGrid {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtPolyRef start = 0, goal = 0;
    float startPos[3] = {}, goalPos[3] = {};

    DetourGrid(uint32_t n, uint32_t m)
    {
        const TestSupport::NavMeshSpec s = TestSupport::NavMeshSpec::Grid(n, m);
        const size_t tris = s.triangles.size();
        std::vector<unsigned short> verts;
        for (size_t i = 0; i < s.vertices.size(); ++i) verts.push_back((unsigned short)s.vertices[i]);
        // Adjacency per edge (vertex k to k + 1).
        std::map<std::pair<uint32_t, uint32_t>, std::vector<size_t>> edges;
        for (size_t t = 0; t < tris; ++t)
            for (int k = 0; k < 3; ++k) {
                uint32_t a = s.triangles[t][size_t(k)], b = s.triangles[t][size_t((k + 1) % 3)];
                // The smaller vertex goes first, so an edge walked 5 to 2 in one triangle and 2 to
                // 5 in its neighbour gives the one key {2, 5}.
                edges[{std::min(a, b), std::max(a, b)}].push_back(t);
            }
        // Six entries a triangle: three vertices, then the neighbour across each edge, with 0xffff
        // for none. Triangle indices must stay below 0x8000, because Detour reads that bit as a
        // border mark.
        std::vector<unsigned short> polys(tris * 6, 0xffff);
        for (size_t t = 0; t < tris; ++t)
            for (int k = 0; k < 3; ++k) {
                polys[t * 6 + size_t(k)] = (unsigned short)s.triangles[t][size_t(k)];
                uint32_t a = s.triangles[t][size_t(k)], b = s.triangles[t][size_t((k + 1) % 3)];
                for (size_t other : edges[{std::min(a, b), std::max(a, b)}])
                    if (other != t) polys[t * 6 + 3 + size_t(k)] = (unsigned short)other;
            }
        // A default dtQueryFilter passes only polygons with some flag set, so 0 here would block
        // every path.
        std::vector<unsigned short> flags(tris, 1);
        std::vector<unsigned char> areas(tris, 0);
        dtNavMeshCreateParams p{};
        p.verts = verts.data();
        p.vertCount = int(verts.size() / 3);
        p.polys = polys.data();
        p.polyFlags = flags.data();
        p.polyAreas = areas.data();
        p.polyCount = int(tris);
        p.nvp = 3;
        p.bmin[0] = 0; p.bmin[1] = -1; p.bmin[2] = 0;
        p.bmax[0] = float(n); p.bmax[1] = 1; p.bmax[2] = float(m);
        p.walkableHeight = 2; p.walkableRadius = 0.5f; p.walkableClimb = 1;
        p.cs = 1; p.ch = 1;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&p, &data, &size)) return;
        mesh = dtAllocNavMesh();
        // The flag makes the mesh own data, so it is freed with the mesh and not here.
        mesh->init(data, size, DT_TILE_FREE_DATA);
        query = dtAllocNavMeshQuery();
        query->init(mesh, 65535);
        const dtMeshTile* tile = mesh->getTileAt(0, 0, 0);
        const dtPolyRef base = mesh->getPolyRefBase(tile);
        start = base | 0;
        // Polygons keep the order of the triangles, so a triangle's index joined to the tile's
        // base is its reference.
        goal = base | dtPolyRef(tris - 1);
        const NavBench::OurGrid* none = nullptr;
        (void)none;
        auto centre = [&](size_t t, float* out) {
            for (int a = 0; a < 3; ++a) {
                out[a] = 0;
                for (int k = 0; k < 3; ++k) out[a] += s.vertices[3 * s.triangles[t][size_t(k)] + size_t(a)] / 3;
            }
        };
        centre(0, startPos);
        centre(tris - 1, goalPos);
    }
    ~DetourGrid()
    {
        // After an early return both pointers are null, which Detour's free functions accept.
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(mesh);
    }
};

void BM_DetourFindPath(benchmark::State& state)
{
    uint32_t n, m;
    NavBench::GridSize(state.range(0), &n, &m);
    DetourGrid grid(n, m);
    if (!grid.query) {
        state.SkipWithError("Detour mesh not built");
        return;
    }
    dtQueryFilter filter;
    // Room for 20,000 polygons; findPath cuts a longer path to this size.
    std::vector<dtPolyRef> path(20000);
    int count = 0;
    for (auto _ : state) {
        grid.query->findPath(grid.start, grid.goal, grid.startPos, grid.goalPos, &filter, path.data(), &count,
                             int(path.size()));
        benchmark::DoNotOptimize(count);
    }
    state.counters["path"] = double(count);
}
BENCHMARK(BM_DetourFindPath)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
