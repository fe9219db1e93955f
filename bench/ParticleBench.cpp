// Particles.
// 1. One update of 100 systems of 500 live particles each (own pool, and the type 1
//    updater), beside a plain array loop doing the same integration per particle in the
//    same order (position, velocity with damping and acceleration, size, colour, the
//    packed colour, age): particles per ms.
// 2. Writing camera-facing sprite quads (4 vertices of 36 bytes), beside memcpy of
//    144 bytes a quad (a bound): quads per ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWParticleUpdater.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

namespace {

// Times particle work on the engine's own classes and, beside it, bare loops that give a reference
// figure. The update runs build a Rig, which holds the image, file, manager, owner item and bound
// systems and emits the particles before timing starts; UpdateSystems then steps those same
// systems on each pass, so their state carries over. The quad run needs no rig: one system writes
// sprites from a prepared array into a buffer that each pass overwrites. Runs of a kind derive
// their counter from the same constants, so their figures compare directly.
constexpr int kSystems = 100, kParticles = 500;

// 100 systems of one definition, each with 500 live particles.
struct Rig {
    // Declared before the manager, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    KWGeoFile* file = nullptr;
    KWParticleSysManager manager;
    KWPlacementItem* owner = nullptr;
    std::vector<KWBaseParticleSys*> systems;

    explicit Rig(int32_t renderType)
    {
        TestSupport::GeoFileBuilder b;
        // Rate and limit are both kParticles so that one update can fill a system, and the long
        // life keeps the particles from running out while they are timed.
        b.AddParticle(0x11000001u, {.renderType = renderType, .acceleration = {0, -0.01f, 0},
                                    .damping = {0.99f, 0.99f, 0.99f}, .speed = 1, .speedJitter = 0.5f,
                                    .life = 1e6f, .nearRate = kParticles, .nearLimit = kParticles,
                                    .keys = {{3, 0, 1, 1}, {6, 0, 10, 1}, {9, 0, 100, -1}}});
        image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        image->Link();
        file = new KWGeoFile;
        file->m_pImage = image->Header();
        // File and image point at each other; the header's side holds a 32-bit address, hence the
        // conversion.
        image->Header()->m_Owner = Platform::ToAddr32(file);
        owner = new KWPlacementItem;
        owner->m_WorldMatrix = KWMatrix::Identity();
        for (int i = 0; i < kSystems; ++i) {
            KWBaseParticleSys* s = manager.Create(HashCode(-1), nullptr, owner);
            s->Bind(file, 0x11000001u);
            s->m_TimeScale = 1.0f;
            s->Update(owner);  // emits the 500
            systems.push_back(s);
        }
    }
    // The systems go first, as they were created with the owner and bound to the file; the owner
    // and the file follow.
    ~Rig()
    {
        manager.DeleteAll();
        delete owner;
        // The fixture owns the image and frees it after this body, so the file lets go of it
        // before being deleted.
        file->m_pImage = nullptr;
        delete file;
    }
};

void UpdateSystems(benchmark::State& state, int32_t renderType)
{
    // Seeded before the rig is built, because building it already emits the particles.
    KWParticleRandom::SetState(1);
    Rig rig(renderType);
    // One lookup serves all the systems, since the rig binds each of them to the same definition.
    const KWGeoParticle* d = rig.systems[0]->ResolveDefinition();
    for (auto _ : state) {
        for (KWBaseParticleSys* s : rig.systems) {
            // Neither branch calls the system's full Update, which the rig used to emit.
            // UpdateParticles returns the new live count, which has to be stored back; type 1 is
            // stepped through its updater object instead.
            if (renderType == 0) {
                s->m_LiveCount = s->UpdateParticles(d);
            } else {
                s->m_Stopped = 1;  // integrate only
                s->m_pUpdater->Update(s, rig.owner, d);
            }
        }
        benchmark::DoNotOptimize(rig.systems[0]->m_LiveCount);
    }
    // Counts the nominal 50,000 particles a pass, not the live ones. Dividing by 1,000 turns a
    // rate per second into one per millisecond: 2,000 passes in a second give 100,000.
    state.counters["particles_per_ms"] = benchmark::Counter(double(state.iterations()) * kSystems * kParticles / 1000.0,
                                                            benchmark::Counter::kIsRate);
}

void BM_ParticleUpdateOwnPool(benchmark::State& state) { UpdateSystems(state, 0); }
void BM_ParticleUpdateType1(benchmark::State& state) { UpdateSystems(state, 1); }

// The same integration over a plain array of the type 1 record's channels.
void BM_PlainArrayIntegration(benchmark::State& state)
{
    struct P {
        float step, age;
        KWVector position, velocity, size, sizeRate, colour, colourRate;
        uint32_t packed;
    };
    std::vector<P> ps(size_t(kSystems) * kParticles);
    for (P& p : ps) {
        p = {};
        // Age runs to 100, so at 1e-4 a pass a particle lasts about 1,000,000 passes, the same
        // figure as the rig's life of 1e6.
        p.step = 1e-4f;
        p.velocity = {0, 1, 0, 1};
        p.sizeRate = {0.01f, 0.01f, 0.01f, 0};
        p.colour = {10, 0, 0, 100};
        p.colourRate = {0.01f, 0, 0, -0.01f};
    }
    const KWVector damping{0.99f, 0.99f, 0.99f, 1}, acceleration{0, -0.01f, 0, 0};
    const float s = 1.0f;
    for (auto _ : state) {
        for (P& p : ps) {
            if (p.step == 0.0f) continue;
            // Position takes the velocity from before this pass's damping: the first pass moves y
            // by 1, and only then does the velocity become 1 * 0.99 - 0.01 = 0.98.
            p.position = p.position + p.velocity * s;
            p.velocity = {p.velocity.x * damping.x + acceleration.x, p.velocity.y * damping.y + acceleration.y,
                          p.velocity.z * damping.z + acceleration.z, p.velocity.w};
            p.size = p.size + p.sizeRate * s;
            p.colour = p.colour + p.colourRate * s;
            p.packed = PackParticleColour(p.colour);
            p.age += p.step * s;
            // A zero step marks a dead particle, which the test at the top of the loop skips from
            // then on.
            if (p.age >= 100.0f) p.step = 0.0f;
        }
        benchmark::DoNotOptimize(ps.data());
    }
    state.counters["particles_per_ms"] = benchmark::Counter(double(state.iterations()) * kSystems * kParticles / 1000.0,
                                                            benchmark::Counter::kIsRate);
}

constexpr int kQuads = 10000;

void BM_ParticleQuadWrite(benchmark::State& state)
{
    KWParticleSys system;
    // Leaves at most the single bit 0x0400 set, and only if the mask contains it.
    system.m_Flags = KWGeoParticle::kRotatingMask & 0x0400;
    std::vector<KWParticle> ps(kQuads);
    for (int i = 0; i < kQuads; ++i) {
        ps[size_t(i)] = {};
        ps[size_t(i)].position = {float(i), 0, 0, 1};
        ps[size_t(i)].size = {1, 2, 1, 0};
        ps[size_t(i)].angles = {0, 0, 0.1f * float(i), 0};
        ps[size_t(i)].packedColour = 0x80402010u;
    }
    // A static call, so the result is shared by the class and one call before the timed loop is
    // enough.
    KWParticleSys::BuildBillboardMatrix();
    std::vector<uint8_t> out(size_t(kQuads) * 144);
    for (auto _ : state) {
        // Quad i starts at byte i * 144, so quad 3 starts at 432; the buffer must hold kQuads *
        // 144 bytes.
        for (int i = 0; i < kQuads; ++i) system.WriteSpriteQuad(&ps[size_t(i)], out.data() + size_t(i) * 144);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["quads_per_ms"] =
        benchmark::Counter(double(state.iterations()) * kQuads / 1000.0, benchmark::Counter::kIsRate);
}

void BM_MemcpyQuadBytes(benchmark::State& state)
{
    // Copied one quad at a time below, not as one block, to keep the loop in step with the sprite
    // writer's.
    std::vector<uint8_t> in(size_t(kQuads) * 144, 1), out(size_t(kQuads) * 144);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i) std::memcpy(out.data() + size_t(i) * 144, in.data() + size_t(i) * 144, 144);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["quads_per_ms"] =
        benchmark::Counter(double(state.iterations()) * kQuads / 1000.0, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ParticleUpdateOwnPool);
BENCHMARK(BM_ParticleUpdateType1);
BENCHMARK(BM_PlainArrayIntegration);
BENCHMARK(BM_ParticleQuadWrite);
BENCHMARK(BM_MemcpyQuadBytes);
