// Mesh ray casts: 10,000 rays on a mesh entity of 20,000 faces (a bumpy 100 x 100 quad
// grid, one face group per row) through the entity's ray cast with its plane cache and
// the pre-tests off, beside a plain ray-triangle loop over the same faces in the same
// order (edge vectors and a determinant per face, no plane cache, inclusive edges). Both
// take the nearest hit, report rays per second and count the hits.
// Two ray sets: /0 a game's mix, in each eight rays four ground probes (straight down
// through the surface: hits), two slanted shots from above the surface to a point below
// it up to 20 units away (hits, and misses off the grid's side), a short probe that
// stops above the surface and a sight line above it (misses); /1 ground probes only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace {

using TestSupport::GeoFileBuilder;
constexpr HashCode kMesh = 0x02000031u;
constexpr int kGrid = 100, kRays = 10000;

const KWVector kDown{0.0f, -10.0f, 0.0f, 0.0f};  // a ground probe

float Height(int i, int j) { return 0.3f * std::sin(0.37f * float(i)) * std::cos(0.23f * float(j)); }

struct CastWorld {
    CastWorld()
    {
        TestSupport::MeshSpec spec;
        spec.boxMin[0] = spec.boxMin[2] = 0.0f;
        spec.boxMax[0] = spec.boxMax[2] = float(kGrid);
        spec.boxMin[1] = -1.0f;
        spec.boxMax[1] = 1.0f;
        spec.vertices.clear();
        for (int j = 0; j <= kGrid; ++j)
            for (int i = 0; i <= kGrid; ++i) spec.vertices.push_back({float(i), Height(i, j), float(j), 0, 1, 0, 0, 0});
        GeoFileBuilder b;
        const int mesh = b.AddMesh(0, spec);
        std::vector<std::vector<GeoFileBuilder::FaceSpec>> groups(kGrid);
        for (int j = 0; j < kGrid; ++j) {
            for (int i = 0; i < kGrid; ++i) {
                const uint16_t v = uint16_t(j * (kGrid + 1) + i), w = uint16_t(v + kGrid + 1);
                groups[size_t(j)].push_back({v, uint16_t(v + 1), uint16_t(w + 1), 0});
                groups[size_t(j)].push_back({v, uint16_t(w + 1), w, 0});
            }
        }
        b.AddFacesBlock(mesh, kGrid, kGrid, 2 * kGrid * kGrid, groups);
        b.AddEntityEntry(kMesh, mesh);
        image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        if (!image->Link("mesh.geo")) return;
        entity = image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
        // The same faces for the plain loop, in the cast's order.
        for (const auto& g : groups) {
            for (const auto& f : g) {
                for (int k = 0; k < 3; ++k) {
                    const auto& p = spec.vertices[f[size_t(k)]];
                    corners.insert(corners.end(), {p[0], p[1], p[2]});
                }
            }
        }
        std::mt19937 random(7);
        std::uniform_real_distribution<float> across(0.0f, float(kGrid)), shift(-20.0f, 20.0f),
            turn(0.0f, 6.2831853f);
        for (int r = 0; r < kRays; ++r) {
            const KWVector at{across(random), 5.0f, across(random), 1.0f};
            probes.push_back({at, kDown});
            switch (r % 8) {
            case 4:
            case 5:
                mix.push_back({{at.x, 3.0f, at.z, 1.0f}, {shift(random), -5.0f, shift(random), 0.0f}});
                break;
            case 6: mix.push_back({at, {0.0f, -3.0f, 0.0f, 0.0f}}); break;
            case 7: {
                const float a = turn(random);
                mix.push_back({{at.x, 1.5f, at.z, 1.0f}, {30.0f * std::cos(a), 0.0f, 30.0f * std::sin(a), 0.0f}});
                break;
            }
            default: mix.push_back({at, kDown}); break;
            }
        }
    }
    const std::vector<std::pair<KWVector, KWVector>>& Rays(int64_t set) const { return set ? probes : mix; }
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    KWGeoEntity* entity = nullptr;
    std::vector<float> corners;  // 9 floats a face
    std::vector<std::pair<KWVector, KWVector>> mix, probes;  // start, delta
};

CastWorld& World()
{
    static CastWorld world;
    return world;
}

void BM_MeshRayCast(benchmark::State& state)
{
    CastWorld& w = World();
    if (!w.entity) {
        state.SkipWithError("the mesh did not link");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& [s, delta] : w.Rays(state.range(0))) {
            KWRayQuery q;
            q.Init(s, delta, 0, 0, 0, 0);
            q.m_LocalOrigin = s;  // the mesh sits at the origin
            q.m_LocalDirection = delta;
            hits += int(w.entity->m_Entity.DoRayCast(&q, nullptr, 1));
            benchmark::DoNotOptimize(q.m_HitFraction);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    state.counters["hits"] = hits;
}

void BM_PlainRayTriangleLoop(benchmark::State& state)
{
    CastWorld& w = World();
    const size_t faces = w.corners.size() / 9;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& [s, delta] : w.Rays(state.range(0))) {
            float best = 1.0f;
            bool hit = false;
            const float* c = w.corners.data();
            for (size_t f = 0; f < faces; ++f, c += 9) {
                const float e1[3] = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
                const float e2[3] = {c[6] - c[0], c[7] - c[1], c[8] - c[2]};
                const float d[3] = {delta.x, delta.y, delta.z};
                const float p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
                const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
                if (det == 0.0f) continue;
                const float inv = 1.0f / det;
                const float o[3] = {s.x - c[0], s.y - c[1], s.z - c[2]};
                const float u = (o[0] * p[0] + o[1] * p[1] + o[2] * p[2]) * inv;
                if (u < 0.0f || u > 1.0f) continue;
                const float qv[3] = {o[1] * e1[2] - o[2] * e1[1], o[2] * e1[0] - o[0] * e1[2], o[0] * e1[1] - o[1] * e1[0]};
                const float v = (d[0] * qv[0] + d[1] * qv[1] + d[2] * qv[2]) * inv;
                if (v < 0.0f || u + v > 1.0f) continue;
                const float t = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) * inv;
                if (t < 0.0f || t > best) continue;
                best = t;
                hit = true;
            }
            hits += hit ? 1 : 0;
            benchmark::DoNotOptimize(best);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
    state.counters["hits"] = hits;
}

}  // namespace

BENCHMARK(BM_MeshRayCast)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRayTriangleLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
