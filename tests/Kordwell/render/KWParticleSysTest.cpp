// Particle systems: the shared generator, the effects lists and the particle manager,
// emission, keys, the updater types, the definition checks and drawing into the
// display's quad batch on the recording device.
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoRef.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWParticleUpdater.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/RecordedDisplay.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWMapState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kDef = 0x11000001u;
constexpr HashCode kDef2 = 0x11000002u;
constexpr HashCode kMesh = 0x02000001u;
constexpr HashCode kInstance = 0x02000002u;

// A linked geometry file with particle definitions, held by a file object.
struct ParticleFile {
    std::unique_ptr<GeoImageFixture> image;
    KWGeoFile* file = nullptr;
    bool linked = false;

    explicit ParticleFile(const GeoFileBuilder& b)
    {
        image = std::make_unique<GeoImageFixture>(b.Build());
        linked = image->Link("particles.geo");
        file = new KWGeoFile;
        if (linked) {
            file->m_pImage = image->Header();
            image->Header()->m_Owner = Platform::ToAddr32(file);
        }
    }
    ~ParticleFile()
    {
        file->m_pImage = nullptr;
        delete file;
    }
    static std::unique_ptr<ParticleFile> With(const ParticleSpec& spec, HashCode code = kDef)
    {
        GeoFileBuilder b;
        b.AddParticle(code, spec);
        return std::make_unique<ParticleFile>(b);
    }
};

// A system whose updates and draws are counted; it can end itself in its update.
struct CountingSys : KWParticleSys {
    static const KWClassRecord s_Record;
    const KWClassRecord* GetClass() const override { return &s_Record; }
    int updates = 0, draws = 0;
    bool endInUpdate = false;
    bool Update(KWPlacementItem* owner) override
    {
        ++updates;
        if (endInUpdate) {
            Finish();
            return false;
        }
        return KWParticleSys::Update(owner);
    }
    void Draw(int pass) override
    {
        ++draws;
        KWParticleSys::Draw(pass);
    }
    static void* Make()
    {
        void* mem = MemAlloc(sizeof(CountingSys));
        return mem ? new (mem) CountingSys : nullptr;
    }
};
const KWClassRecord CountingSys::s_Record = {&KWParticleSys::s_Class, "CountingSys",
                                             int32_t(sizeof(CountingSys)), &CountingSys::Make, nullptr};
const KWClassRecord& kCountingSys = CountingSys::s_Record;

// The particle generator's state one step before `after`: its linear congruential step
// undone (4276115653 is the inverse of the multiplier 1664525 modulo 2^32).
uint32_t StateBefore(uint32_t after) { return (after - 1013904223u) * 4276115653u; }

class Particles : public ::testing::Test {
protected:
    void SetUp() override
    {
        KWParticleRandom::SetState(1);
        SetCurrentView(&view);
        owner = new KWPlacementItem;
        owner->m_WorldMatrix = KWMatrix::Identity();
        owner->m_StateBits |= KWPlacementItem::STATE_COMPUTED;
    }
    void TearDown() override
    {
        list.Clear();
        if (KWParticleSysManager* m = view.GetParticleSysManager()) m->DeleteAll();
        SetCurrentView(nullptr);
        delete owner;
        g_Display = nullptr;
    }
    KWParticleSysManager& Manager() { return *view.GetParticleSysManager(); }
    // A system for the owner through the effects list.
    template <typename T = KWBaseParticleSys>
    T* Make(ParticleFile& f, HashCode code = kDef, const KWClassRecord* record = nullptr)
    {
        return static_cast<T*>(list.CreateParticleSys(owner, f.file, code, record));
    }
    // One manager update at time scale 1.
    void Frame() { Manager().UpdateAll(); }

    KWWnd view;
    KWEffectsList list;
    KWPlacementItem* owner = nullptr;
};

// ----- The generator -----

TEST(ParticleRandom, StepsFromOneAndItsTwoForms)
{
    KWParticleRandom::SetState(1);
    EXPECT_EQ(KWParticleRandom::Step(), 1015568748u);
    EXPECT_EQ(KWParticleRandom::Step(), 1015568748u * 1664525u + 1013904223u);
    struct Case {
        uint32_t before;
        float signedValue, percent;
    };
    // States whose next step lands on 0, 0xffffffff and 2^31: the ends of both forms.
    const Case cases[] = {{StateBefore(0u), -1.0f, 0.0f}, {StateBefore(0xffffffffu), 0x1.fffffep-1f, 100.0f},
                          {StateBefore(0x80000000u), 0.0f, 50.0f}};
    for (const Case& c : cases) {
        KWParticleRandom::SetState(c.before);
        EXPECT_EQ(KWParticleRandom::Signed(), c.signedValue);
        KWParticleRandom::SetState(c.before);
        EXPECT_FLOAT_EQ(KWParticleRandom::Percent(), c.percent);
    }
    KWParticleRandom::SetState(1);
}

// ----- Manager and lists -----

TEST_F(Particles, ASecondSystemForOneOwnerAndHashDetachesTheFirst)
{
    auto f = ParticleFile::With({});
    ASSERT_TRUE(f->linked);
    KWBaseParticleSys* first = Make(*f);
    KWBaseParticleSys* second = Make(*f);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(Manager().GetCount(), 2);
    EXPECT_EQ(Manager().GetEntry(0).owner, nullptr);
    EXPECT_EQ(Manager().GetEntry(1).owner, owner);
    EXPECT_EQ(Manager().FindByOwnerHash(owner, kDef), second);
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(Particles, ASystemEndingMidPassIsRemovedAndTheNextStillUpdates)
{
    auto f = ParticleFile::With({});
    auto* a = Make<CountingSys>(*f, kDef, &kCountingSys);
    KWPlacementItem* other = new KWPlacementItem;
    other->m_StateBits |= KWPlacementItem::STATE_COMPUTED;
    auto* b = static_cast<CountingSys*>(list.CreateParticleSys(other, f->file, kDef, &kCountingSys));
    ASSERT_TRUE(a && b);
    a->endInUpdate = true;
    Frame();
    ASSERT_EQ(Manager().GetCount(), 1);
    EXPECT_EQ(Manager().GetSystem(0), b);
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(list.Count(), 1);  // the ended system left its list
    Manager().DeleteAll();
    delete other;
}

TEST_F(Particles, OwnersHiddenPausedAndHiddenManagers)
{
    auto f = ParticleFile::With({});
    auto* s = Make<CountingSys>(*f, kDef, &kCountingSys);
    ASSERT_TRUE(s);
    // An owner that never computed its world matrix: hidden, not updated, not drawn.
    owner->m_StateBits = 0;
    Frame();
    Manager().RenderAll(0);
    EXPECT_EQ(s->updates, 0);
    EXPECT_EQ(s->m_Shown, 0);
    EXPECT_EQ(s->draws, 0);
    owner->m_StateBits = KWPlacementItem::STATE_COMPUTED;
    // Paused: drawn, not updated.
    Frame();
    Manager().SetPaused(true);
    Frame();
    Manager().RenderAll(0);
    EXPECT_EQ(s->updates, 1);
    EXPECT_EQ(s->draws, 1);
    // Hidden: updated, not drawn (neither by the manager nor by a sorted pass).
    Manager().SetPaused(false);
    Manager().m_Hidden = 1;
    Frame();
    Manager().RenderAll(0);
    Manager().DrawSorted(s);
    EXPECT_EQ(s->updates, 2);
    EXPECT_EQ(s->draws, 1);
    // A system left without an owner goes on: shown, updated and drawn.
    Manager().m_Hidden = 0;
    owner->m_StateBits = 0;
    ASSERT_TRUE(Manager().Detach(s));
    Frame();
    Manager().RenderAll(0);
    EXPECT_EQ(s->m_Shown, 1);
    EXPECT_EQ(s->updates, 3);
    EXPECT_EQ(s->draws, 2);
}

TEST_F(Particles, FactoriesDecideTheClass)
{
    auto f = ParticleFile::With({.factoryKey = 0x17000001u});
    KWParticleSysManager& m = Manager();
    // A null record for an unregistered key appends a row; creation falls back.
    m.RegisterFactory(0x17000001u, nullptr);
    ASSERT_EQ(m.m_Factories.GetCount(), 1);
    EXPECT_EQ(m.FindFactory(0x17000001u), nullptr);
    KWBaseParticleSys* plain = Make(*f);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetClass(), &KWParticleSys::s_Class);
    // Registered: the definition's key picks the class; null again removes the row.
    m.RegisterFactory(0x17000001u, &kCountingSys);
    EXPECT_EQ(Make(*f)->GetClass(), &kCountingSys);
    m.RegisterFactory(0x17000001u, nullptr);
    EXPECT_EQ(m.m_Factories.GetCount(), 0);
}

TEST_F(Particles, ARefusedBindLeavesNoEntry)
{
    GeoFileBuilder b;
    b.AddParticle(kDef, {.valid = 0});
    b.AddParticle(kDef2, {.meshParticles = 1, .entities = {kInstance}});  // no such entity
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    EXPECT_EQ(Make(f, kDef), nullptr);
    EXPECT_EQ(Make(f, kDef2), nullptr);
    EXPECT_EQ(Make(f, 0x11000009u), nullptr);  // no entry
    // A particle-table entry naming an object of another class (a mesh) binds nothing.
    GeoFileBuilder foreign;
    TestSupport::MeshSpec mesh;
    mesh.vertices = {{0, 0, 0, 0, 1, 0, 0, 0}};
    foreign.AddParticle(kDef, {});
    foreign.AddEntry(kGeoParticles, kDef2, foreign.AddMesh(0, mesh));
    ParticleFile h(foreign);
    ASSERT_TRUE(h.linked);
    EXPECT_NE(Make(h, kDef), nullptr);
    EXPECT_EQ(Make(h, kDef2), nullptr);
    // A file whose image is not loaded binds nothing.
    KWGeoFile unloaded;
    EXPECT_EQ(list.CreateParticleSys(owner, &unloaded, kDef, nullptr), nullptr);
    EXPECT_EQ(Manager().GetCount(), 1);
    Manager().DeleteAll();
    EXPECT_EQ(Manager().GetCount(), 0);
    EXPECT_TRUE(list.IsEmpty());
    // No current view: nothing is made.
    SetCurrentView(nullptr);
    auto g = ParticleFile::With({});
    EXPECT_EQ(Make(*g), nullptr);
}

TEST_F(Particles, ClassQueriesAndDestroyingByClass)
{
    auto f = ParticleFile::With({});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    EXPECT_EQ(list.FindByClass(&KWEffectsSys::s_Class), nullptr);  // particle records name no parent
    EXPECT_EQ(list.FindByClass(&KWBaseParticleSys::s_Class), s);
    // A member its manager no longer holds is unlinked all the same.
    KWBaseParticleSys* kept = Make(*f);
    ASSERT_NE(kept, s);
    Manager().Forget(kept);
    list.DestroyAllOfClass(&KWParticleSys::s_Class);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(Manager().GetSystem(0), nullptr);  // the forgotten entry waits for the update
    Frame();
    EXPECT_EQ(Manager().GetCount(), 0);
    delete kept;
}

TEST_F(Particles, ParametersTintAndLiveParticleCollection)
{
    auto f = ParticleFile::With({.life = 1000, .nearRate = 6, .nearLimit = 6, .keys = {{6, 0, 200, 0}}});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    KWRenderState params = KWRenderState::Default();
    params.colour[0] = 0.5f;
    params.flags = 0x40 | 0x2;
    list.SetParamsAll(params);
    EXPECT_EQ(s->m_Params.flags, 0x2);  // the texture override is dropped
    EXPECT_EQ(s->m_TintOn, 1);
    Frame();
    EXPECT_EQ(s->m_pPool[0].packedColour & 0xff, 100u);  // red 200 x 0.5
    // Fewer than are alive: round-robin from the cursor; the walk passes the pool once.
    s->m_pPool[1].lifeStep = 0.0f;
    s->m_LiveCount = 5;
    KWParticle* out[8];
    ASSERT_EQ(s->CollectLiveParticles(3, out), 3);
    EXPECT_EQ(out[0], &s->m_pPool[0]);
    EXPECT_EQ(out[1], &s->m_pPool[2]);
    ASSERT_EQ(s->CollectLiveParticles(3, out), 3);
    EXPECT_EQ(out[0], &s->m_pPool[4]);
    EXPECT_EQ(out[2], &s->m_pPool[0]);  // wrapped
    EXPECT_EQ(s->CollectLiveParticles(8, out), 5);
}

// ----- Emission -----

TEST_F(Particles, FractionalRatesCarryUntilAWholeParticleIsDue)
{
    auto f = ParticleFile::With({.life = 1000, .nearRate = 0.3f, .nearLimit = 20});
    StubDisplay display;
    g_Display = &display;
    for (float detail : {1.0f, 0.5f}) {
        display.m_ParticleDetail = detail;
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        std::vector<int> emitted;
        for (int frame = 1; frame <= 14; ++frame) {
            const int32_t before = s->m_SlotsUsed;
            s->m_TimeScale = 1.0f;
            ASSERT_TRUE(s->Update(owner));
            if (s->m_SlotsUsed != before) emitted.push_back(frame);
        }
        EXPECT_EQ(emitted, detail == 1.0f ? (std::vector<int>{4, 8, 12}) : (std::vector<int>{7, 14})) << detail;
        Manager().Destroy(s);
    }
}

// A pre-roll of 5 runs five updates before the first frame's: the system starts as a
// system without pre-roll stands after six frames, already flowing.
TEST_F(Particles, PreRollStartsTheSystemAlreadyFlowing)
{
    auto plain = ParticleFile::With({.life = 1000, .nearRate = 1, .nearLimit = 20});
    KWBaseParticleSys* reference = Make(*plain);
    ASSERT_TRUE(reference);
    for (int frame = 0; frame < 6; ++frame) Frame();
    const int32_t afterSix = reference->m_SlotsUsed;
    Manager().Destroy(reference);
    ASSERT_GE(afterSix, 5);

    auto rolled = ParticleFile::With({.preRoll = 5, .life = 1000, .nearRate = 1, .nearLimit = 20});
    KWBaseParticleSys* s = Make(*rolled);
    ASSERT_TRUE(s);
    Frame();
    EXPECT_EQ(s->m_SlotsUsed, afterSix);
    EXPECT_EQ(s->m_PreRollPending, 0);
    Frame();  // only once
    EXPECT_LE(s->m_SlotsUsed, afterSix + 1);
    Manager().Destroy(s);
}

TEST_F(Particles, AOneShotPoolEmitsOnceAndEnds)
{
    // Every render type: the own pool and the three updaters.
    for (int32_t renderType : {0, 1, 3, 5}) {
        auto f = ParticleFile::With({.renderType = renderType, .flags = KWGeoParticle::kOneShot, .life = 2,
                                     .nearRate = 100, .nearLimit = 10});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << renderType;
        EXPECT_EQ(s->m_PoolSize, 10);
        Frame();
        EXPECT_EQ(s->m_SlotsUsed, 10) << renderType;
        EXPECT_EQ(s->m_LiveCount, 10) << renderType;
        for (int i = 0; i < 4 && Manager().GetCount(); ++i) Frame();
        EXPECT_EQ(Manager().GetCount(), 0) << renderType;
        EXPECT_TRUE(list.IsEmpty()) << renderType;
        // One a frame, each living three frames: the slots that free up early are not
        // used again, so the tenth particle is the last and the system ends after it.
        auto slow = ParticleFile::With({.renderType = renderType, .flags = KWGeoParticle::kOneShot, .life = 3,
                                        .nearRate = 1, .nearLimit = 10});
        KWBaseParticleSys* t = Make(*slow);
        ASSERT_TRUE(t) << renderType;
        int frames = 0;
        for (; frames < 40 && Manager().GetCount(); ++frames) {
            EXPECT_LE(t->m_SlotsUsed, 10) << renderType;
            Frame();
        }
        EXPECT_EQ(Manager().GetCount(), 0) << renderType;
        EXPECT_LT(frames, 20) << renderType;
        Manager().DeleteAll();  // a system that did not end goes before its file
    }
}

// A looping system left without an owner emits no more, ages what it has and ends once
// nothing is alive. Life 4 frames: a quarter of life a frame.
TEST_F(Particles, ADetachedSystemAgesItsParticlesAndEndsWhenEmpty)
{
    // Every render type: the own pool and the three updaters.
    for (int32_t renderType : {0, 1, 3, 5}) {
        auto f = ParticleFile::With({.renderType = renderType, .life = 4, .nearRate = 1, .nearLimit = 10});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << renderType;
        Frame();
        Frame();
        ASSERT_EQ(s->m_SlotsUsed, 2) << renderType;
        EXPECT_EQ(s->m_LiveCount, 2) << renderType;
        ASSERT_TRUE(Manager().Detach(s));
        const int32_t live[] = {2, 1, 0};  // after frames 3, 4 and 5
        for (int32_t expected : live) {
            Frame();
            ASSERT_EQ(Manager().GetCount(), 1) << renderType;
            EXPECT_EQ(s->m_SlotsUsed, 2) << renderType;
            EXPECT_EQ(s->m_LiveCount, expected) << renderType;
        }
        Frame();
        EXPECT_EQ(Manager().GetCount(), 0) << renderType;
        EXPECT_TRUE(list.IsEmpty()) << renderType;
    }
}

TEST_F(Particles, AOneShotPoolSmallerThanItsLiveLimitStillEnds)
{
    // w = int(0.05 x 100) = 5 particles below the limit of 10: the pool holds 5.
    auto f = ParticleFile::With({.flags = KWGeoParticle::kOneShot, .life = 1, .nearRate = 0.05f, .nearLimit = 10});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_PoolSize, 5);
    for (int i = 0; i < 400 && Manager().GetCount(); ++i) Frame();
    EXPECT_EQ(Manager().GetCount(), 0);
}

TEST_F(Particles, PoolSizeRule)
{
    struct Case {
        float rate, life, jitter;
        int32_t limit, pool;
    } cases[] = {{0.3f, 1, 0, 50, 30}, {0.3f, 1, 1, 50, 15}, {10, 1, 0, 50, 50}, {0, 1, 0, 50, 50},
                 {-1, 1, 0, 50, 50},   {1e30f, 1e30f, 0, 7, 7}, {0.3f, 1, 0, 0, 0}};
    for (const Case& c : cases) {
        ParticleSpec spec{.life = c.life, .lifeJitter = c.jitter, .nearRate = c.rate, .nearLimit = c.limit};
        auto f = ParticleFile::With(spec);
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->m_PoolSize, c.pool) << c.rate << " " << c.life << " " << c.jitter;
        Manager().Destroy(s);
    }
    // A live limit no pool can hold fails the set-up.
    auto huge = ParticleFile::With({.nearRate = 1e9f, .nearLimit = 0x7fffffff});
    EXPECT_EQ(Make(*huge), nullptr);
    // So does one whose mesh caches (one a near-limit particle) no block can hold, though
    // its pool of int(0.01 x 100 x 100) = 100 records fits.
    GeoFileBuilder b;
    b.AddEntityEntry(kMesh, b.AddMesh(0, TestSupport::MeshSpec{}));
    b.AddParticle(kDef, {.life = 100, .nearRate = 0.01f, .nearLimit = 0x7fffffff, .meshParticles = 1,
                         .entities = {kMesh}});
    ParticleFile meshes(b);
    ASSERT_TRUE(meshes.linked);
    EXPECT_EQ(Make(meshes), nullptr);
    EXPECT_EQ(Manager().GetCount(), 0);
}

TEST_F(Particles, TimeScaleTwoDoublesClockAgesAndPositions)
{
    ParticleSpec spec{.frameTime = 0.5f, .damping = {1, 1, 1}, .dampingBase = {0.5f, 0, 1},
                      .speed = 2, .life = 10, .nearRate = 1, .nearLimit = 4};
    spec.pitch = 0;  // straight up
    auto f = ParticleFile::With(spec);
    KWBaseParticleSys* one = Make(*f);
    KWPlacementItem* other = new KWPlacementItem;
    KWBaseParticleSys* two = list.CreateParticleSys(other, f->file, kDef, nullptr);
    ASSERT_TRUE(one && two);
    for (KWBaseParticleSys* s : {one, two}) {
        s->m_TimeScale = s == one ? 1.0f : 2.0f;
        s->FollowOwner(owner);
        ASSERT_TRUE(s->Update(owner));
    }
    EXPECT_FLOAT_EQ(two->m_Clock - 10.0f, 2 * (one->m_Clock - 10.0f));  // both start at the life, 10
    EXPECT_FLOAT_EQ(two->m_pPool[0].age, 2 * one->m_pPool[0].age);
    EXPECT_FLOAT_EQ(two->m_pPool[0].position.y, 2 * one->m_pPool[0].position.y);
    EXPECT_FLOAT_EQ(two->m_Damping.x, std::pow(0.5f, 0.5f * 2.0f));
    EXPECT_EQ(two->m_Damping.y, 0.0f);  // a base of 0 gives 0
    EXPECT_EQ(one->m_Damping.x, 1.0f);  // time scale 1: the per-frame factors
    Manager().DeleteAll();
    delete other;
}

TEST_F(Particles, LevelOfDetailWithoutViewsTakesTheFarValues)
{
    auto f = ParticleFile::With({.nearRate = 5, .nearLimit = 20, .farRate = 1, .farLimit = 3, .lodOn = 1});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    s->UpdateLevelOfDetail();
    EXPECT_EQ(s->m_EmissionRate, 1.0f);
    EXPECT_EQ(s->m_LiveLimit, 3);
    EXPECT_EQ(s->m_PoolSize, 20);  // the pool keeps its size
}

// Near 10, far 30 (rate 5 to 1, limit 21 to 4): between them both run straight from the
// near to the far value, the limit truncated; a negative rate becomes 0.
TEST_F(Particles, LevelOfDetailFollowsTheNearestViewsDistance)
{
    TestSupport::TestItemEnv env;
    KWItemEnvView* view = env.CreateView(1);
    ASSERT_TRUE(view);
    struct Case {
        float nearDistance, farDistance, farRate;
        float d;
        float rate;
        int32_t limit;
    } cases[] = {
        {10, 30, 1, 5, 5, 21},   {10, 30, 1, 10, 5, 21},  {10, 30, 1, 20, 3, 12}, {10, 30, 1, 25, 2, 8},
        {10, 30, 1, 30, 1, 4},   {10, 30, 1, 80, 1, 4},   {10, 10, 1, 10, 5, 21}, {10, 30, -7, 20, 0, 12},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.life = 1000, .nearDistance = c.nearDistance, .nearRate = 5, .nearLimit = 21,
                                     .farDistance = c.farDistance, .farRate = c.farRate, .farLimit = 4, .lodOn = 1});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        s->m_EmitterPosition = {3, 4, 5, 1};
        view->m_CameraPosition = {3 + c.d, 4, 5, 1};
        s->UpdateLevelOfDetail();
        EXPECT_FLOAT_EQ(s->m_EmissionRate, c.rate) << c.nearDistance << " " << c.farDistance << " " << c.d;
        EXPECT_EQ(s->m_LiveLimit, c.limit) << c.nearDistance << " " << c.farDistance << " " << c.d;
        Manager().Destroy(s);
    }
    env.RemoveView(view);
}

uint32_t g_SourceAnswer = 0;
uint32_t g_SourceAsked = 0;
uint32_t PointSource(KWPlacementItem*, KWVector* buffer, uint32_t count)
{
    g_SourceAsked = count;
    const uint32_t n = std::min(count, g_SourceAnswer);
    for (uint32_t i = 0; i < n; ++i) buffer[i] = {float(i) * 10.0f, 0.0f, 0.0f, 1.0f};
    return g_SourceAnswer;  // may claim more than it was asked for
}

TEST_F(Particles, PointSourceAnswersBoundTheCursor)
{
    struct Case {
        uint32_t answer;
        int32_t emitted;
        std::vector<float> xs;  // positions of the particles in pool order
    } cases[] = {{3, 5, {0, 10, 20, 0, 10}}, {100, 5, {0, 20, 40, 10, 30}}, {0, 1, {7}}};
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.life = 1000, .nearRate = 5, .nearLimit = 20});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        s->m_pPointSource = &PointSource;
        owner->m_WorldMatrix.m[3][0] = 7.0f;
        g_SourceAnswer = c.answer;
        s->m_Clock = 50.0f;  // past the priming frames
        s->m_TimeScale = 1.0f;
        ASSERT_TRUE(s->Update(owner));
        EXPECT_EQ(g_SourceAsked, 5u);
        ASSERT_EQ(s->m_SlotsUsed, c.emitted) << c.answer;
        for (int i = 0; i < c.emitted; ++i) EXPECT_FLOAT_EQ(s->m_pPool[i].position.x, c.xs[size_t(i)]) << c.answer;
        Manager().Destroy(s);
        owner->m_WorldMatrix = KWMatrix::Identity();
    }
}

// A disabled system with an owner stays as it is: the update succeeds and emits nothing
// until the system is enabled again.
TEST_F(Particles, ADisabledSystemWithAnOwnerStaysAndWaits)
{
    auto f = ParticleFile::With({.life = 1000, .nearRate = 5, .nearLimit = 20});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    s->m_TimeScale = 1.0f;
    s->m_Enabled = 0;
    ASSERT_TRUE(s->Update(owner));  // a refused update finishes the system
    EXPECT_EQ(s->m_SlotsUsed, 0);
    s->m_Enabled = 1;
    EXPECT_TRUE(s->Update(owner));
    EXPECT_EQ(s->m_SlotsUsed, 5);
    // Stopped by the game: it keeps its particles and its owner, and emits no more,
    // though its pool has room.
    s->m_Stopped = 1;
    EXPECT_TRUE(s->Update(owner));
    EXPECT_EQ(s->m_SlotsUsed, 5);
    EXPECT_EQ(s->m_LiveCount, 5);
    Manager().Destroy(s);
}

TEST_F(Particles, SurfaceEmissionWithAndWithoutNormals)
{
    // Surface emission 0 asks the source for its first mode bit (triangles, which this
    // mesh does not offer): it must not be taken for the normals bit.
    for (auto [emission, normals] : {std::pair{1, uint16_t(0)}, std::pair{1, uint16_t(1)}, std::pair{0, uint16_t(0)}}) {
        SCOPED_TRACE(testing::Message() << "emission " << emission << " normals " << normals);
        GeoFileBuilder b;
        // A mesh of one vertex at (5, 5, 5) with the normal +y: every surface point is it.
        TestSupport::MeshSpec mesh;
        for (int k = 0; k < 3; ++k) mesh.boxMin[k] = 4, mesh.boxMax[k] = 6;
        mesh.vertices = {{5, 5, 5, 0, 1, 0, 0, 0}};
        b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
        b.AddParticle(kDef, {.emitterEntity = kMesh, .speed = 1, .life = 1000, .nearRate = 40, .nearLimit = 40,
                             .surfaceEmission = emission, .surfaceNormals = normals});
        ParticleFile f(b);
        ASSERT_TRUE(f.linked);
        KWBaseParticleSys* s = Make(f);
        ASSERT_TRUE(s);
        owner->m_WorldMatrix = KWMatrix::FromRotation({0, 0, 1.5707964f, 0}, KW_EULER_ZYX);
        owner->m_WorldMatrix.m[3][0] = 100.0f;
        Frame();
        // 40 particles from refills of 32 points: all at the vertex under the matrix.
        ASSERT_EQ(s->m_SlotsUsed, 40);
        const KWParticle& p = s->m_pPool[39];
        EXPECT_NEAR(p.previous.x, 100.0f - 5.0f, 1e-4f);
        EXPECT_NEAR(p.previous.y, 5.0f, 1e-4f);
        // Without normals it leaves along +y turned by the emitter (-x); with normals along
        // the surface normal (the matrix's y axis, -x), turned by the emitter once more (-y).
        EXPECT_NEAR(p.velocity.x, normals ? 0.0f : -1.0f, 1e-4f);
        EXPECT_NEAR(p.velocity.y, normals ? -1.0f : 0.0f, 1e-4f);
        Manager().DeleteAll();
        owner->m_WorldMatrix = KWMatrix::Identity();
    }
}

// A new particle starts at the box centre turned by the orientation and moved to the
// point (in local space at the centre itself), leaving along pitch and yaw (or the given
// direction) at speed x frame time, turned by the orientation; w carries that speed.
// A yaw, pitch or speed jitter adds r x its amplitude: the generator is set so that r,
// the fourth draw (after the three of the box), is -1.
// A pass keeps each particle's last place and moves it by its velocity times the time scale.
TEST_F(Particles, APassMovesEachParticleAlongItsVelocity)
{
    auto f = ParticleFile::With({.life = 10, .nearLimit = 4});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
    ASSERT_TRUE(p);
    p->position = {1, 2, 3, 1};
    p->velocity = {4, -1, 0.5f, 0};
    s->m_TimeScale = 2;
    EXPECT_EQ(s->UpdateParticles(s->ResolveDefinition()), 1);
    EXPECT_FLOAT_EQ(p->previous.x, 1);
    EXPECT_FLOAT_EQ(p->previous.y, 2);
    EXPECT_FLOAT_EQ(p->previous.z, 3);
    EXPECT_FLOAT_EQ(p->position.x, 9);
    EXPECT_FLOAT_EQ(p->position.y, 0);
    EXPECT_FLOAT_EQ(p->position.z, 4);
    Manager().Destroy(s);
}

TEST_F(Particles, SpawnsStartInTheBoxAndLeaveAtTheirSpeed)
{
    const float pi = 3.14159265f;
    const KWMatrix turn = KWMatrix::FromRotation({0, 0, pi / 2, 0}, KW_EULER_ZYX);  // x to y, y to -x
    struct Case {
        const char* name;
        uint8_t localSpace;
        bool along;  // SpawnAlong (0, 0, 1)
        float pitch, pitchJitter, yawJitter, speedJitter;
        KWVector position, velocity;
    } cases[] = {
        {"world space", 0, false, pi / 2, 0, 0, 0, {8, 21, 33, 0}, {0, 2, 0, 2}},
        {"local space", 1, false, pi / 2, 0, 0, 0, {1, 2, 3, 0}, {0, 2, 0, 2}},
        {"given direction", 0, true, pi / 2, 0, 0, 0, {8, 21, 33, 0}, {0, 0, 2, 2}},
        {"pitch jitter: straight up", 0, false, pi / 4, pi / 4, 0, 0, {8, 21, 33, 0}, {-2, 0, 0, 2}},
        {"yaw jitter: along -z", 0, false, pi / 2, 0, pi / 2, 0, {8, 21, 33, 0}, {0, 0, -2, 2}},
        {"speed jitter: 4 - 2", 0, false, pi / 2, 0, 0, 2, {8, 21, 33, 0}, {0, 1, 0, 1}},
        {"given direction, speed jitter", 0, true, pi / 2, 0, 0, 2, {8, 21, 33, 0}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.frameTime = 0.5f, .boxCentre = {1, 2, 3}, .pitch = c.pitch,
                                     .pitchJitter = c.pitchJitter, .yawJitter = c.yawJitter, .speed = 4, .speedJitter = c.speedJitter,
                                     .life = 10, .nearLimit = 4, .localSpace = c.localSpace});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << c.name;
        const KWVector point{10, 20, 30, 1};
        KWParticleRandom::SetState(StateBefore(StateBefore(StateBefore(StateBefore(0)))));
        KWParticle* p = c.along ? s->SpawnAlong(point, {0, 0, 1, 0}, turn) : s->SpawnAt(point, turn);
        ASSERT_TRUE(p) << c.name;
        EXPECT_NEAR(p->position.x, c.position.x, 1e-5f) << c.name;
        EXPECT_NEAR(p->position.y, c.position.y, 1e-5f) << c.name;
        EXPECT_NEAR(p->position.z, c.position.z, 1e-5f) << c.name;
        EXPECT_NEAR(p->velocity.x, c.velocity.x, 1e-5f) << c.name;
        EXPECT_NEAR(p->velocity.y, c.velocity.y, 1e-5f) << c.name;
        EXPECT_NEAR(p->velocity.z, c.velocity.z, 1e-5f) << c.name;
        EXPECT_NEAR(p->velocity.w, c.velocity.w, 1e-5f) << c.name;
        EXPECT_FLOAT_EQ(p->lifeStep, 5.0f) << c.name;  // 100 / 10 x 0.5
        Manager().Destroy(s);
    }
    KWParticleRandom::SetState(1);
}

// A start size takes one random value r for all three axes: with uniform size r times the
// x jitter is added to each axis, otherwise r times each axis's own jitter.
TEST_F(Particles, StartSizeJitterIsOneDrawForAllAxes)
{
    for (uint16_t flags : {uint16_t(0), uint16_t(KWGeoParticle::kUniformSize)}) {
        auto f = ParticleFile::With({.flags = flags, .startSize = {2, 3, 4}, .sizeJitter = {1, 2, 4}, .life = 10,
                                     .nearLimit = 4});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << flags;
        KWParticleRandom::SetState(12345);
        KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
        ASSERT_TRUE(p) << flags;
        const float r = p->size.x - 2.0f;
        ASSERT_NE(r, 0.0f);
        ASSERT_TRUE(r >= -1.0f && r < 1.0f) << r;
        const bool uniform = flags != 0;
        EXPECT_NEAR(p->size.y, 3.0f + r * (uniform ? 1.0f : 2.0f), 1e-5f) << flags;
        EXPECT_NEAR(p->size.z, 4.0f + r * (uniform ? 1.0f : 4.0f), 1e-5f) << flags;
        EXPECT_EQ(p->size.w, 0.0f) << flags;
        Manager().Destroy(s);
    }
    KWParticleRandom::SetState(1);
}

// ----- Keys -----

using Key = ParticleSpec::Key;

TEST_F(Particles, KeyListsOfTheOwnPool)
{
    struct Case {
        const char* name;
        ParticleSpec spec;
        float phase;
        KWVector colour, size;
    } cases[] = {
        {"empty list", {.startSize = {2, 3, 4}}, 0, {0, 0, 0, 0}, {2, 3, 4, 0}},
        {"equal times fire in order", {.keys = {{6, 0, 10, 0}, {6, 0, 20, 0}, {4, 0, 9, 0}}}, 0, {20, 0, 0, 0},
         {1, 9, 1, 0}},
        {"colour mode 1 skips red, green and blue keys",
         {.colourMode = 1, .keys = {{6, 0, 50, 1}, {9, 0, 77, 0}}}, 30, {80, 0, 0, 77}, {1, 1, 1, 0}},
        // Keys 3, 4 and 5 size x, y and z (no jitter amplitude: the values themselves).
        {"a size key of each axis", {.keys = {{5, 0, 7, 0}, {3, 0, 5, 0}, {4, 0, 6, 0}}}, 0, {0, 0, 0, 0}, {5, 6, 7, 0}},
        // The emitter keys (10, 11) set no channel of a particle here.
        {"emitter keys", {.keys = {{10, 0, 50, 0}, {11, 0, 60, 0}}}, 0, {0, 0, 0, 0}, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With(c.spec);
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << c.name;
        s->m_Phase = c.phase;
        KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
        ASSERT_TRUE(p) << c.name;
        EXPECT_EQ(p->colour.x, c.colour.x) << c.name;
        EXPECT_EQ(p->colour.w, c.colour.w) << c.name;
        EXPECT_EQ(p->size.x, c.size.x) << c.name;
        EXPECT_EQ(p->size.y, c.size.y) << c.name;
        EXPECT_EQ(p->size.z, c.size.z) << c.name;
        EXPECT_EQ(p->packedColour, PackParticleColour(c.colour)) << c.name;
        Manager().Destroy(s);
    }
}

// Key rates are per percent of life: a particle living 25 frames turns by 0.5 x 4 a frame.
TEST_F(Particles, KeyRatesBecomeRatesPerFrame)
{
    auto f = ParticleFile::With({.life = 25, .keys = {{2, 0, 0.3f, 0.5f}, {0, 0, 0.1f, 0.25f}, {4, 0, 2, 0.125f}}});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
    ASSERT_TRUE(p);
    ASSERT_NEAR(p->lifeStep, 4.0f * s->m_FrameTime, 1e-5f);
    ASSERT_NE(p->lifeStep, 1.0f);
    EXPECT_FLOAT_EQ(p->angleRate.z, 0.5f * p->lifeStep);
    EXPECT_FLOAT_EQ(p->angleRate.x, 0.25f * p->lifeStep);
    EXPECT_FLOAT_EQ(p->sizeRate.y, 0.125f * p->lifeStep);
    Manager().Destroy(s);

    // A key whose time the particle's age has just reached applies in that pass: ages 0,
    // 4 and 8 at the starts of the first three passes, the size key at 8 in the third.
    auto g = ParticleFile::With({.life = 25, .keys = {{4, 8, 5, 0}}});
    s = Make(*g);
    ASSERT_TRUE(s);
    p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
    ASSERT_TRUE(p);
    ASSERT_EQ(p->lifeStep, 4.0f);
    s->m_TimeScale = 1;
    for (int pass = 1; pass <= 3; ++pass) {
        s->UpdateParticles(s->ResolveDefinition());
        EXPECT_EQ(p->size.y, pass < 3 ? 1.0f : 5.0f) << "pass " << pass;
    }
    Manager().Destroy(s);
}

TEST_F(Particles, AReloadedShorterKeyListStopsTheCursors)
{
    for (int32_t renderType : {0, 1}) {
        auto longer = ParticleFile::With({.renderType = renderType, .life = 1000, .nearRate = 1, .nearLimit = 4,
                                          .keys = {{6, 0, 1, 0}, {6, 0, 2, 0}, {6, 0, 3, 0}, {6, 90, 4, 0}}});
        auto shorter = ParticleFile::With({.renderType = renderType, .life = 1000, .nearRate = 1, .nearLimit = 4});
        KWBaseParticleSys* s = Make(*longer);
        ASSERT_TRUE(s);
        Frame();
        // The file comes back with a definition of no keys: cursors past its end stay put.
        longer->file->m_pImage = shorter->image->Header();
        Frame();
        EXPECT_EQ(s->m_KeyCount, 0);
        EXPECT_EQ(s->m_SlotsUsed, 2);
        longer->file->m_pImage = longer->image->Header();
        Manager().DeleteAll();
    }
}

// A system keeps the index of its definition in the file's particle table and resolves it
// again every update: when the file comes back with a shorter table, the index names no
// definition, and the system emits no more (it stays while its owner does).
TEST_F(Particles, AReloadedTableWithoutTheIndexLeavesNoDefinition)
{
    GeoFileBuilder two;
    two.AddParticle(kDef, {.life = 1000, .nearRate = 1, .nearLimit = 8});
    two.AddParticle(kDef2, {.life = 1000, .nearRate = 1, .nearLimit = 8});
    ParticleFile f(two);
    KWBaseParticleSys* s = Make(f, kDef2);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->m_DefinitionIndex, 1);
    Frame();
    EXPECT_EQ(s->m_SlotsUsed, 1);
    // The same image with its table cut to the first definition (the second entry's
    // bytes still behind it, as a reload into the same block would leave them).
    KWHashCodeTable& table = f.image->Header()->m_Tables[KW_GEOTABLE_PARTICLE];
    table.m_Count = 1;
    EXPECT_EQ(s->ResolveDefinition(), nullptr);
    Frame();
    EXPECT_EQ(s->m_SlotsUsed, 1);
    table.m_Count = 2;
    Manager().DeleteAll();
}

// A size key that falls due adds a jitter of r x the axis's amplitude to its value, r the
// shared generator's next value in [-1, 1); with uniform size none. The generator is set
// so that the key's draw lands on either end.
TEST_F(Particles, SizeKeysAddTheirAxisJitter)
{
    struct Case {
        uint16_t flags;
        uint32_t draw;  // the generator's state after the key's step
        float sizeY;
    } cases[] = {{0, 0xffffffffu, 3 + 2 * 0x1.fffffep-1f}, {0, 0, 1}, {KWGeoParticle::kUniformSize, 0, 3}};
    for (const Case& c : cases) {
        auto f = ParticleFile::With(
            {.flags = c.flags, .sizeJitter = {0, 2, 0}, .life = 10, .nearLimit = 4, .keys = {{4, 45, 3, 0}}});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
        ASSERT_TRUE(p);
        ASSERT_EQ(p->keyCursor, 0);
        p->age = 50;
        KWParticleRandom::SetState(StateBefore(c.draw));
        s->UpdateParticles(s->ResolveDefinition());
        EXPECT_EQ(p->keyCursor, 1);
        EXPECT_FLOAT_EQ(p->size.y, c.sizeY) << c.flags << " " << c.draw;
        Manager().Destroy(s);
    }
    KWParticleRandom::SetState(1);
}

// Each channel is clamped to 0..255 and truncated into its byte: red lowest, alpha top.
TEST(ParticleColour, PackingClampsAndTruncatesEachChannel)
{
    struct Case {
        KWVector colour;
        uint32_t packed;
    } cases[] = {
        {{12.7f, 128, 0, 1000}, 0xFF00800Cu},
        {{300, -5, 255.9f, std::nanf("")}, 0x00FF00FFu},
        {{254.99f, 256, 511, 1}, 0x01FFFFFEu},
    };
    for (const Case& c : cases) EXPECT_EQ(PackParticleColour(c.colour), c.packed) << std::hex << c.packed;
}

// The first record of an updater system after `frames` updates.
template <typename Record>
const Record& FirstRecord(KWBaseParticleSys* s)
{
    return static_cast<const Record*>(s->m_pUpdater->m_pParticles)[0];
}

TEST_F(Particles, TextureChoicesWalkTheList)
{
    GeoFileBuilder b;
    for (HashCode t = 1; t <= 3; ++t) b.AddTexture(0x06000000u + t, {});
    for (int32_t choice : {0, 1, 2})
        b.AddParticle(kDef + HashCode(choice), {.life = 1000, .nearLimit = 40, .textureChoice = choice,
                                                .textures = {0, 1, 2}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    auto codes = [&](int32_t choice, int n) {
        KWBaseParticleSys* s = Make(f, kDef + HashCode(choice));
        std::vector<uint32_t> out;
        for (int i = 0; s && i < n; ++i)
            if (KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity())) out.push_back(p->code);
        if (s) Manager().Destroy(s);
        return out;
    };
    EXPECT_EQ(codes(0, 7), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0}));  // cycle
    EXPECT_EQ(codes(1, 7), (std::vector<uint32_t>{0, 1, 2, 1, 0, 1, 2}));  // ping-pong
    // Random: every entry of the list is reachable and the walk is not the cycle.
    const std::vector<uint32_t> random = codes(2, 30);
    ASSERT_EQ(random.size(), 30u);
    for (uint32_t code : {0u, 1u, 2u}) EXPECT_NE(std::find(random.begin(), random.end(), code), random.end()) << code;
    EXPECT_NE(std::vector<uint32_t>(random.begin(), random.begin() + 7), codes(0, 7));
}

TEST_F(Particles, PhaseModesPickTheGradientValue)
{
    // Colour mode 1 with a red gradient of slope 1: a new particle's red is the phase taken.
    // A second red key at 150, above every phase taken, never falls due; a speed key
    // (type 10, the system's, not a colour) changes nothing of the particle.
    struct Case {
        int32_t mode;
        float phase;
        int32_t direction;
        float red;             // -1: a random value in [0, 100]
        int32_t directionAfter;
        float phaseAfterFrame;  // after one frame with a clock step of 10
    } cases[] = {
        {0, 130, 1, 30, 1, 40},      // loop: above 100 loses 100
        {0, 40, -1, 40, 1, 50},      // loop walks forward
        {1, 130, 1, 70, -1, 60},     // ping-pong folds back at 100 and walks down
        {1, -20, -1, 20, 1, 30},     // and turns at 0
        {1, 50, -1, 50, -1, 40},     // inside the range it keeps its direction
        {2, 500, -1, -1, 1, 510},    // random
        {3, 60, 1, 0, 1, 70},        // other modes: 0
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.life = 10, .nearLimit = 4, .colourMode = 1, .phaseMode = c.mode,
                                     .keys = {{6, 0, 0, 1}, {6, 150, 999, 0}, {10, 0, 7, 0}}});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << c.mode;
        s->m_Phase = c.phase;
        s->m_PhaseDirection = c.direction;
        KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
        ASSERT_TRUE(p);
        if (c.red < 0) {
            EXPECT_GE(p->colour.x, 0.0f);
            EXPECT_LE(p->colour.x, 100.0f);
        } else {
            EXPECT_FLOAT_EQ(p->colour.x, c.red) << c.mode << " " << c.phase;
        }
        EXPECT_EQ(s->m_PhaseDirection, c.directionAfter) << c.mode << " " << c.phase;
        EXPECT_EQ(p->baseAngles.x, 0.0f) << c.mode << " " << c.phase;
        s->m_Stopped = 1;
        s->m_TimeScale = 1.0f;
        ASSERT_TRUE(s->Update(owner));
        EXPECT_FLOAT_EQ(s->m_Phase, c.phaseAfterFrame) << c.mode << " " << c.phase;
        Manager().Destroy(s);
    }
}

TEST_F(Particles, EmitterKeysSetTheStartAgeAndSpeedBoost)
{
    // At the emitter clock 50: start age from the last type-11 key below it (50 x 0.5 + 5);
    // the speed boost from the last type-10 key below it for the own pool, not above it
    // for the updaters. At the clock 60 the key at 60 is not yet below it (60 x 0.5 + 5).
    const std::vector<Key> keys = {{11, 10, 5, 0.5f}, {11, 60, 99, 0}, {10, 20, 1, 0.02f}, {10, 50, 3, 0}};
    struct Case {
        int32_t renderType;
        uint16_t flags;
        float age, boost;
        float clock = 50.0f;
    } cases[] = {
        {0, KWGeoParticle::kStartAgeKey | KWGeoParticle::kSpeedKey, 30, 2},
        {1, KWGeoParticle::kStartAgeKey | KWGeoParticle::kSpeedKey, 30, 3},
        {0, KWGeoParticle::kStartAgeKey, 30, 0},
        {3, KWGeoParticle::kSpeedKey, 0, 3},
        {0, 0, 0, 0},
        {0, KWGeoParticle::kStartAgeKey, 35, 0, 60.0f},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With(
            {.renderType = c.renderType, .flags = c.flags, .life = 1000, .nearLimit = 4, .keys = keys});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        s->m_Clock = c.clock;
        Frame();
        ASSERT_EQ(s->m_SlotsUsed, 1);
        const float age = s->m_pUpdater ? FirstRecord<KWParticleType1>(s).age : s->m_pPool[0].age;
        EXPECT_FLOAT_EQ(age, c.age + 0.1f) << c.renderType << " " << c.flags;  // one frame of 0.1
        EXPECT_FLOAT_EQ(s->m_SpeedBoost, c.boost) << c.renderType << " " << c.flags;
        Manager().DeleteAll();
    }
}

TEST_F(Particles, StartAnglesAndTheAccelerationTurn)
{
    const float pi = 3.14159265f;
    struct Case {
        uint16_t flags;
        float pitch, yaw;
        float angle;  // NAN: random in [-pi, pi) and not 0
    } cases[] = {
        {KWGeoParticle::kAngleFollowsDirection, 0, 0, 0},                // straight up
        {KWGeoParticle::kAngleFollowsDirection, pi / 2, 0, pi / 2},      // along +x
        {KWGeoParticle::kAngleFollowsDirection, pi / 4, pi, 1.75f * pi},  // up and along -x: wrapped into [0, 2 pi]
        {KWGeoParticle::kRandomAngles | KWGeoParticle::kAngleFollowsDirection, pi / 2, 0, NAN},
        {0, pi / 2, 0, 0},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.flags = c.flags, .pitch = c.pitch, .yaw = c.yaw, .speed = 1, .life = 10,
                                     .nearLimit = 4});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        KWParticle* p = s->SpawnAt({0, 0, 0, 1}, KWMatrix::Identity());
        ASSERT_TRUE(p);
        if (std::isnan(c.angle)) {
            EXPECT_GE(p->baseAngles.z, -pi);
            EXPECT_LT(p->baseAngles.z, pi);
            EXPECT_NE(p->baseAngles.z, 0.0f);
        } else {
            EXPECT_NEAR(p->baseAngles.z, c.angle, 1e-5f) << c.flags << " " << c.pitch << " " << c.yaw;
        }
        Manager().Destroy(s);
    }
    // The acceleration turns with the emitter under second-flags bit 0x04, always for updaters.
    owner->m_WorldMatrix = KWMatrix::FromRotation({0, 0, 1.5707964f, 0}, KW_EULER_ZYX);
    struct Turn {
        int32_t renderType;
        uint8_t flags2;
        float x, y;
    } turns[] = {{0, 0, 0, -2}, {0, KWGeoParticle::kTurnAcceleration, 2, 0}, {1, 0, 2, 0}};
    for (const Turn& t : turns) {
        auto f = ParticleFile::With({.renderType = t.renderType, .flags2 = t.flags2, .acceleration = {0, -2, 0},
                                     .life = 10, .nearLimit = 4});
        ASSERT_TRUE(Make(*f));
        Frame();
        const KWBaseParticleSys* s = Manager().FindByOwner(owner);
        ASSERT_TRUE(s);
        EXPECT_NEAR(s->m_Acceleration.x, t.x, 1e-5f) << t.renderType << " " << int(t.flags2);
        EXPECT_NEAR(s->m_Acceleration.y, t.y, 1e-5f) << t.renderType << " " << int(t.flags2);
        Manager().DeleteAll();
    }
    owner->m_WorldMatrix = KWMatrix::Identity();
}

TEST_F(Particles, UpdaterTypesAnimateTheirOwnChannels)
{
    // Type 3: colour keys only, the start size for the whole life.
    auto three = ParticleFile::With({.renderType = 3, .startSize = {2, 2, 2}, .life = 10, .nearRate = 1,
                                     .nearLimit = 4, .keys = {{6, 0, 100, 10}, {7, 50, 30, 0}}});
    KWBaseParticleSys* s = Make(*three);
    ASSERT_TRUE(s && s->m_pUpdater);
    for (int i = 0; i < 8; ++i) Frame();
    const auto& r3 = FirstRecord<KWParticleType3>(s);
    EXPECT_EQ(r3.size.x, 2.0f);
    EXPECT_EQ(r3.size.y, 2.0f);
    EXPECT_GT(r3.colour.x, 100.0f);
    EXPECT_EQ(r3.colour.y, 30.0f);
    Manager().DeleteAll();
    // Type 4: the colour of the last colour key that fired, without rates; none: 0.
    for (bool keyed : {false, true}) {
        ParticleSpec spec{.renderType = 5, .life = 10, .nearRate = 1, .nearLimit = 4};
        if (keyed) spec.keys = {{6, 0, 100, 50}, {9, 20, 200, 0}, {6, 30, 40, 0}};
        auto four = ParticleFile::With(spec);
        KWBaseParticleSys* t = Make(*four);
        ASSERT_TRUE(t);
        for (int i = 0; i < 6; ++i) Frame();
        const auto& r4 = FirstRecord<KWParticleType4>(t);
        EXPECT_EQ(r4.colour.x, keyed ? 40.0f : 0.0f);
        EXPECT_EQ(r4.packedColour, keyed ? 40u | 200u << 24 : 0u);
        if (keyed) {
            // The system's tint multiplies every channel of the packed colour.
            const float tint[4] = {0.5f, 1.0f, 1.0f, 0.5f};
            t->SetTint(tint);
            Frame();
            EXPECT_EQ(FirstRecord<KWParticleType4>(t).packedColour, 20u | 100u << 24);
        }
        Manager().DeleteAll();
    }
}

TEST_F(Particles, UpdaterEmissionIgnoresTheDetailFactorAndLiveSpace)
{
    StubDisplay display;
    g_Display = &display;
    display.m_ParticleDetail = 0.1f;
    // Type 3 at the near rate whatever the distance; type 1 by the level of detail.
    auto three = ParticleFile::With({.renderType = 3, .life = 1000, .nearRate = 2, .nearLimit = 50, .farRate = 1,
                                     .farLimit = 50, .lodOn = 1});
    auto one = ParticleFile::With({.renderType = 1, .boxCentre = {0, 0, 3}, .life = 1000, .nearRate = 2,
                                   .nearLimit = 50, .farRate = 1, .farLimit = 50, .lodOn = 1, .localSpace = 1},
                                  kDef2);
    KWBaseParticleSys* s3 = Make(*three);
    KWBaseParticleSys* s1 = Make(*one, kDef2);
    ASSERT_TRUE(s3 && s1);
    owner->m_WorldMatrix.m[3][0] = 50.0f;
    Frame();
    EXPECT_EQ(s3->m_SlotsUsed, 2);
    EXPECT_EQ(s1->m_SlotsUsed, 1);
    // A local-space type 1 lives in world space: the emitter point is added.
    const auto& r1 = FirstRecord<KWParticleType1>(s1);
    EXPECT_FLOAT_EQ(r1.position.x, 50.0f);
    EXPECT_FLOAT_EQ(r1.position.z, 3.0f);
}

TEST_F(Particles, UpdaterSurfaceEmissionFillsTheBufferUpToTheNearLimitLeft)
{
    GeoFileBuilder b;
    // One entity of one vertex: every surface point costs two draws of the shared
    // generator, one to share the points among the entities and one for the vertex.
    TestSupport::MeshSpec mesh;
    for (int k = 0; k < 3; ++k) mesh.boxMin[k] = 4, mesh.boxMax[k] = 6;
    mesh.vertices = {{5, 5, 5, 0, 1, 0, 0, 0}};
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    b.AddParticle(kDef, {.emitterEntity = kMesh, .renderType = 3, .life = 1000, .nearRate = 8, .nearLimit = 10});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s && s->m_pUpdater);
    const uint32_t saved = g_Random.GetState();
    // First frame: 8 due, 10 left under the near limit: one buffer of 8 points.
    g_Random.Seed(1);
    KWRandom expected(1);
    Frame();
    ASSERT_EQ(s->m_SlotsUsed, 8);
    for (int i = 0; i < 2 * 8; ++i) expected.Next();
    EXPECT_EQ(g_Random.GetState(), expected.GetState());
    // Second frame: 8 due, 2 left: buffers of 2 points; two spawns use the first, the
    // refill before the third spawn is the second, and that spawn finds the pool full.
    Frame();
    EXPECT_EQ(s->m_SlotsUsed, 10);
    for (int i = 0; i < 2 * 4; ++i) expected.Next();
    EXPECT_EQ(g_Random.GetState(), expected.GetState());
    g_Random.Seed(saved);
}

// A record spawned straight through the system's updater.
template <typename Record>
Record* UpdaterSpawn(KWBaseParticleSys* s, bool along, const KWVector& point, const KWMatrix& orientation)
{
    auto* u = static_cast<KWParticleUpdaterOf<Record>*>(s->m_pUpdater);
    const KWGeoParticle* d = s->ResolveDefinition();
    return along ? u->SpawnAlong(s, d, point, {0, 0, 1, 0}, orientation) : u->SpawnAt(s, d, point, orientation);
}

// Calls f with the system's updater (as the class of its record type) and the record type.
template <typename F>
void WithUpdater(int32_t renderType, F&& f)
{
    if (renderType == 1) f(static_cast<KWParticleType1*>(nullptr));
    if (renderType == 3) f(static_cast<KWParticleType3*>(nullptr));
    if (renderType == 5) f(static_cast<KWParticleType4*>(nullptr));
}

// An updater record starts at the box centre turned by the orientation plus the point,
// local space or not; speed = speed (+ r x jitter) + boost, x frame time 0.5; the size
// from the start size (2, 3, 4) and its jitter: uniform one draw scaled by the x
// amplitude, otherwise the third of three steps; life 10 (+ r x jitter, the life itself
// when that is not above 0). The generator is set so that the draw numbered `draw` is
// -1; the amplitudes of the draws before it are 0.
TEST_F(Particles, UpdaterSpawnsTakeTheirSizeSpeedAndLife)
{
    const float pi = 3.14159265f;
    const KWMatrix turn = KWMatrix::FromRotation({0, 0, pi / 2, 0}, KW_EULER_ZYX);  // x to y, y to -x
    struct Case {
        const char* name;
        int32_t renderType;
        uint16_t flags;
        uint8_t localSpace;
        bool along;  // SpawnAlong (0, 0, 1)
        float yawJitter, speedJitter, boost, lifeJitter;
        float sizeJitter[3];
        int draw;
        KWVector velocity, size;
        float lifeStep;
    } cases[] = {
        {"type 1 size: the third step", 1, 0, 0, false, 0, 0, 0, 0, {0.5f, 1, 2}, 6, {0, 2, 0, 2}, {1.5f, 2, 2, 0}, 5},
        {"type 3 uniform size, local space", 3, KWGeoParticle::kUniformSize, 1, false, 0, 0, 0, 0, {0.5f, 1, 2}, 4,
         {0, 2, 0, 2}, {1.5f, 2.5f, 3.5f, 0}, 5},
        {"type 4 given direction: speed jitter and boost", 5, 0, 0, true, 0, 2, 1, 0, {}, 4, {0, 0, 1.5f, 1.5f},
         {2, 3, 4, 0}, 5},
        {"type 1 yaw jitter and boost", 1, 0, 0, false, pi / 2, 0, 1, 0, {}, 4, {0, 0, -2.5f, 2.5f}, {2, 3, 4, 0}, 5},
        {"type 1 life jitter", 1, 0, 0, false, 0, 0, 0, 5, {}, 7, {0, 2, 0, 2}, {2, 3, 4, 0}, 10},
        {"type 3 life jitter past 0: the life", 3, 0, 0, false, 0, 0, 0, 20, {}, 7, {0, 2, 0, 2}, {2, 3, 4, 0}, 5},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.renderType = c.renderType, .flags = c.flags, .frameTime = 0.5f,
                                     .boxCentre = {1, 2, 3}, .startSize = {2, 3, 4},
                                     .sizeJitter = {c.sizeJitter[0], c.sizeJitter[1], c.sizeJitter[2]},
                                     .pitch = pi / 2, .yawJitter = c.yawJitter, .speed = 4,
                                     .speedJitter = c.speedJitter, .life = 10, .lifeJitter = c.lifeJitter,
                                     .nearLimit = 4, .localSpace = c.localSpace});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s && s->m_pUpdater) << c.name;
        s->m_SpeedBoost = c.boost;
        uint32_t state = 0;
        for (int i = 0; i < c.draw; ++i) state = StateBefore(state);
        KWParticleRandom::SetState(state);
        WithUpdater(c.renderType, [&](auto* tag) {
            using Record = std::remove_pointer_t<decltype(tag)>;
            const Record* p = UpdaterSpawn<Record>(s, c.along, {10, 20, 30, 1}, turn);
            ASSERT_TRUE(p) << c.name;
            EXPECT_NEAR(p->position.x, 8, 1e-5f) << c.name;
            EXPECT_NEAR(p->position.y, 21, 1e-5f) << c.name;
            EXPECT_NEAR(p->position.z, 33, 1e-5f) << c.name;
            EXPECT_NEAR(p->velocity.x, c.velocity.x, 1e-5f) << c.name;
            EXPECT_NEAR(p->velocity.y, c.velocity.y, 1e-5f) << c.name;
            EXPECT_NEAR(p->velocity.z, c.velocity.z, 1e-5f) << c.name;
            EXPECT_NEAR(p->velocity.w, c.velocity.w, 1e-5f) << c.name;
            EXPECT_FLOAT_EQ(p->size.x, c.size.x) << c.name;
            EXPECT_FLOAT_EQ(p->size.y, c.size.y) << c.name;
            EXPECT_FLOAT_EQ(p->size.z, c.size.z) << c.name;
            EXPECT_FLOAT_EQ(p->lifeStep, c.lifeStep) << c.name;
            EXPECT_EQ(p->age, 0.0f) << c.name;
            EXPECT_EQ(p->keyCursor, 0) << c.name;
        });
        EXPECT_EQ(s->m_SlotsUsed, 1) << c.name;
        Manager().Destroy(s);
    }
    KWParticleRandom::SetState(1);
}

// Each updater type applies the keys due at the record's age by its own rules (life step
// 10): type 1 size and colour with rates; type 3 colour with rates and sizes with a new
// jitter per axis (uniform: the last jitter of the pass, 1.0 before any); type 4 sizes
// with rates and the colour without, and only keys below the age. Colour mode 1 skips
// every colour key. The generator is set so that the draw numbered `draw` is -1.
TEST_F(Particles, UpdaterKeysFollowTheirType)
{
    const std::vector<Key> both = {{3, 45, 7, 0}, {4, 45, 3, 0}};
    const std::vector<Key> rated = {{4, 50, 3, 0.5f}, {6, 50, 100, 0.5f}};
    struct Case {
        const char* name;
        int32_t renderType;
        uint16_t flags;
        int32_t colourMode;
        float sizeJitter[3];
        std::vector<Key> keys;
        float age;
        int draw;
        int32_t cursor;
        float sizeX, sizeY, sizeRateY, red, redRate;  // the rates where the record has them
    } cases[] = {
        {"type 3: a jitter per axis", 3, 0, 0, {0, 2, 0}, both, 50, 2, 2, 7, 1, 0, 0, 0},
        {"type 3 uniform: the x jitter", 3, KWGeoParticle::kUniformSize, 0, {1, 2, 0}, both, 50, 1, 2, 6, 1, 0, 0, 0},
        {"type 3 uniform, no jitter yet: 1.0", 3, KWGeoParticle::kUniformSize, 0, {1, 2, 0}, {{4, 45, 3, 0}}, 50,
         1, 1, 1, 5, 0, 0, 0},
        {"type 3 colour", 3, 0, 0, {}, rated, 50, 1, 2, 1, 3, 0, 100, 5},
        {"type 1 at the key's time", 1, 0, 0, {1, 2, 0}, rated, 50, 1, 2, 1, 3, 5, 100, 5},
        {"type 1 colour mode 1", 1, 0, 1, {}, rated, 50, 1, 2, 1, 3, 5, 0, 0},
        {"type 4 at the key's time: not yet", 5, 0, 0, {}, rated, 50, 1, 0, 1, 1, 0, 0, 0},
        {"type 4 past it", 5, 0, 0, {1, 2, 0}, rated, 60, 1, 2, 1, 3, 5, 100, 0},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.renderType = c.renderType, .flags = c.flags,
                                     .sizeJitter = {c.sizeJitter[0], c.sizeJitter[1], c.sizeJitter[2]},
                                     .life = 10, .nearLimit = 4, .colourMode = c.colourMode, .keys = c.keys});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s && s->m_pUpdater) << c.name;
        WithUpdater(c.renderType, [&](auto* tag) {
            using Record = std::remove_pointer_t<decltype(tag)>;
            Record* p = UpdaterSpawn<Record>(s, false, {0, 0, 0, 1}, KWMatrix::Identity());
            ASSERT_TRUE(p) << c.name;
            ASSERT_EQ(p->keyCursor, 0) << c.name;
            ASSERT_FLOAT_EQ(p->lifeStep, 10.0f) << c.name;
            p->size = {1, 1, 1, 0};  // no start-size jitter in the way
            p->age = c.age;
            uint32_t state = 0;
            for (int i = 0; i < c.draw; ++i) state = StateBefore(state);
            KWParticleRandom::SetState(state);
            static_cast<KWParticleUpdaterOf<Record>*>(s->m_pUpdater)->RunKeys(p, s, s->ResolveDefinition());
            EXPECT_EQ(p->keyCursor, c.cursor) << c.name;
            EXPECT_FLOAT_EQ(p->size.x, c.sizeX) << c.name;
            EXPECT_FLOAT_EQ(p->size.y, c.sizeY) << c.name;
            EXPECT_FLOAT_EQ(p->colour.x, c.red) << c.name;
            if constexpr (requires { p->sizeRate; }) {
                EXPECT_FLOAT_EQ(p->sizeRate.y, c.sizeRateY) << c.name;
            }
            if constexpr (requires { p->colourRate; }) {
                EXPECT_FLOAT_EQ(p->colourRate.x, c.redRate) << c.name;
            }
        });
        Manager().Destroy(s);
    }
    KWParticleRandom::SetState(1);
    // Colour mode 1: a new record of each type takes the phase gradient at the phase (30,
    // loop mode) from the colour keys whose time is below it, and no colour key itself.
    for (int32_t renderType : {1, 3, 5}) {
        auto f = ParticleFile::With({.renderType = renderType, .life = 10, .nearLimit = 4, .colourMode = 1,
                                     .keys = {{6, 0, 50, 1}, {9, 0, 77, 0}, {8, 30, 9, 0}, {7, 40, 5, 1}}});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s && s->m_pUpdater) << renderType;
        s->m_Phase = 30;
        WithUpdater(renderType, [&](auto* tag) {
            using Record = std::remove_pointer_t<decltype(tag)>;
            const Record* p = UpdaterSpawn<Record>(s, false, {0, 0, 0, 1}, KWMatrix::Identity());
            ASSERT_TRUE(p) << renderType;
            EXPECT_EQ(p->colour.x, 80.0f) << renderType;
            EXPECT_EQ(p->colour.y, 0.0f) << renderType;
            EXPECT_EQ(p->colour.z, 0.0f) << renderType;
            EXPECT_EQ(p->colour.w, 77.0f) << renderType;
            EXPECT_EQ(p->packedColour, 80u | 77u << 24) << renderType;
        });
        Manager().Destroy(s);
    }
}

// ----- Definition checks -----

TEST(ParticleDefinitionLink, MalformedDefinitionsAreRejected)
{
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        ParticleSpec spec;
        bool linked;
        uint32_t optionalWord = 0;  // written over the word at 240 when not 0
    } cases[] = {
        {"well formed", {.textures = {0}, .optionalMask = 0x5, .optionalWords = {7, 9}}, true},
        {"key list without an end key", {.keys = {{6, 0, 1, 0}}, .endKey = false}, false},
        {"negative texture count", {.textureCountOverride = -2}, false},
        {"texture list past the part", {.textures = {0}, .textureCountOverride = 5000}, false},
        {"texture beyond the file's textures", {.textures = {1}}, false},
        {"mesh particles without an entity list", {.meshParticles = 1}, false},
        {"optional words past the part", {}, false, 0x7fff0001u},
        {"negative near limit", {.nearLimit = -1}, false},
        {"negative far limit", {.farLimit = -5}, false},
        {"pre-roll above 65535", {.preRoll = 65536}, false},
        {"negative pre-roll", {.preRoll = -1}, false},
        {"pre-roll not a number", {.preRoll = nan}, false},
    };
    for (const Case& c : cases) {
        GeoFileBuilder b;
        b.AddTexture(0x06000001u, {});
        const int blob = b.AddParticle(kDef, c.spec);
        if (c.optionalWord) b.Put32(blob, ParticleSpec::kOptionalWords, c.optionalWord);
        ParticleFile f(b);
        EXPECT_EQ(f.linked, c.linked) << c.name;
        if (c.linked) {
            const auto* d = f.image->Header()->FindParticle(kDef)->Target<KWGeoParticle>();
            EXPECT_EQ(d->OptionalWord(0), 7u);
            EXPECT_EQ(d->OptionalWord(1), 0u);
            EXPECT_EQ(d->OptionalWord(2), 9u);
        }
    }
}

// ----- Drawing -----

class ParticleDrawing : public Particles {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.Init());
        ASSERT_TRUE(display.m_pSpriteBatch);
        Particles::SetUp();
        recorded.Install();
        g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
    }
    void TearDown() override
    {
        Particles::TearDown();
        recorded.Uninstall();
    }
    PCDynamicBuffer& Batch() { return *display.m_pSpriteBatch; }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    int Records() { return Batch().m_Records.GetCount(); }
    const PCDrawRecord& Request(int i) { return Batch().m_Records[i]; }
    // Vertex v of a request: position and diffuse.
    KWVector Position(const PCDrawRecord& r, int v)
    {
        const auto& data = static_cast<PCRecorderBuffer*>(Batch().m_pVertexBuffer)->data;
        KWVector p{0, 0, 0, 0};
        std::memcpy(&p.x, &data[size_t(r.m_FirstVertex + v) * 36], 12);
        return p;
    }
    uint32_t Diffuse(const PCDrawRecord& r, int v)
    {
        const auto& data = static_cast<PCRecorderBuffer*>(Batch().m_pVertexBuffer)->data;
        uint32_t d;
        std::memcpy(&d, &data[size_t(r.m_FirstVertex + v) * 36 + 24], 4);
        return d;
    }

    TestSupport::RecordedDisplay<> recorded;
    PCDisplay& display = recorded.display;
};

TEST_F(ParticleDrawing, ASpriteRequestAsTheBatchTakesIt)
{
    auto f = ParticleFile::With({.flags = KWGeoParticle::kBlendAdditive | KWGeoParticle::kZoneLighting,
                                 .startSize = {2, 4, 1}, .life = 1000, .nearRate = 3, .nearLimit = 10,
                                 .keys = {{6, 0, 64, 0}, {9, 0, 128, 0}}});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    owner->m_WorldMatrix.m[3][1] = 5.0f;
    Frame();
    s->m_ZoneLit = 1;
    s->m_ZoneFog[0] = 1, s->m_ZoneFog[1] = 2, s->m_ZoneFog[2] = 3, s->m_ZoneFog[3] = 4;
    s->m_ZoneFogColour = 0x11223344u;
    g_Transforms.View.m[3][2] = 7.0f;
    s->Draw(0);  // sprites draw in the sorted pass only
    EXPECT_EQ(Records(), 0);
    s->Draw(1);
    ASSERT_EQ(Records(), 1);
    const PCDrawRecord& r = Request(0);
    EXPECT_EQ(r.m_Kind, 0);
    EXPECT_EQ(r.m_Primitive, 0);
    EXPECT_EQ(r.m_Blend, 8);
    EXPECT_EQ(r.m_VertexCount, 12);
    EXPECT_EQ(r.m_ShaderType, 5);
    EXPECT_EQ(r.m_Fog, 1);
    EXPECT_EQ(r.m_FogColour, 0x11223344u);
    EXPECT_EQ(r.m_FarAmount, 3.0f);
    EXPECT_EQ(r.m_NearAmount, 4.0f);
    EXPECT_EQ(r.m_FogStart, 1.0f);
    EXPECT_EQ(r.m_FogEnd, 2.0f);
    EXPECT_EQ(r.m_pTexture, nullptr);
    EXPECT_EQ(r.m_Transform.m[3][2], 7.0f);  // View x Projection
    EXPECT_EQ(r.m_World.m[3][2], 0.0f);
    // Corners in vertex order around the emitter point (the billboard undoes the view's
    // translation only), colour alpha 128, red 64 as A, R, G, B.
    const float corners[4][2] = {{-1, -2}, {-1, 2}, {1, -2}, {1, 2}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_FLOAT_EQ(Position(r, v).x, corners[v][0]) << v;
        EXPECT_FLOAT_EQ(Position(r, v).y, 5.0f + corners[v][1]) << v;
        EXPECT_EQ(Diffuse(r, v), 0x80400000u) << v;
    }

    // A freed slot below the used count draws nothing; a particle that lives one frame
    // (a life step of 1.0) still draws.
    s->m_pPool[0].lifeStep = 0.0f;
    s->m_pPool[0].position.x = 100.0f;
    s->m_pPool[1].lifeStep = 1.0f;
    s->m_pPool[1].position.x = 20.0f;
    s->m_pPool[2].position.x = 30.0f;
    s->Draw(1);
    ASSERT_EQ(Records(), 2);
    const PCDrawRecord& again = Request(1);
    ASSERT_EQ(again.m_VertexCount, 8);
    const float centres[2] = {20.0f, 30.0f};
    for (int v = 0; v < 8; ++v) EXPECT_FLOAT_EQ(Position(again, v).x, centres[v / 4] + corners[v % 4][0]) << v;
}

TEST_F(ParticleDrawing, OneRequestPerTextureInUse)
{
    GeoFileBuilder b;
    for (HashCode t = 1; t <= 3; ++t) b.AddTexture(0x06000000u + t, {});
    b.AddParticle(kDef, {.life = 1000, .nearRate = 1, .nearLimit = 10, .textures = {0, 1, 2}});
    b.AddParticle(kDef2, {.life = 1000, .nearRate = 2, .nearLimit = 10, .textures = {0, 2}});
    b.AddParticle(0x11000003u, {.life = 1000, .nearRate = 2, .nearLimit = 10, .textures = {1}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s);
    Frame();  // one particle: the first texture
    s->Draw(1);
    ASSERT_EQ(Records(), 1);
    EXPECT_EQ(Request(0).m_VertexCount, 4);
    EXPECT_EQ(Request(0).m_pTexture, f.image->Header()->GetTexture(0));
    EXPECT_EQ(Request(0).m_Blend, 32);
    Manager().DeleteAll();
    // Two textures, a particle of each: two requests of one quad, in list order.
    KWBaseParticleSys* two = Make(f, kDef2);
    ASSERT_TRUE(two);
    Frame();
    two->Draw(1);
    ASSERT_EQ(Records(), 3);
    EXPECT_EQ(Request(1).m_VertexCount, 4);
    EXPECT_EQ(Request(1).m_pTexture, f.image->Header()->GetTexture(0));
    EXPECT_EQ(Request(2).m_VertexCount, 4);
    EXPECT_EQ(Request(2).m_pTexture, f.image->Header()->GetTexture(2));
    Manager().DeleteAll();
    // One texture: one request with that texture for both particles.
    KWBaseParticleSys* one = Make(f, 0x11000003u);
    ASSERT_TRUE(one);
    Frame();
    one->Draw(1);
    ASSERT_EQ(Records(), 4);
    EXPECT_EQ(Request(3).m_VertexCount, 8);
    EXPECT_EQ(Request(3).m_pTexture, f.image->Header()->GetTexture(1));
}

TEST_F(ParticleDrawing, RotationFlagsTurnTheQuadAndLocalSpaceFollowsTheEmitter)
{
    for (uint16_t flags : {uint16_t(0), uint16_t(0x0400)}) {
        Batch().Reset();
        auto f = ParticleFile::With({.flags = flags, .life = 1000, .nearRate = 1, .nearLimit = 10,
                                     .keys = {{2, 0, 1.5707964f, 0}}});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        Frame();
        s->Draw(1);
        ASSERT_EQ(Records(), 1);
        // Vertex 0 is the corner (-0.5, -0.5); a quarter turn about Z moves it.
        const KWVector p = Position(Request(0), 0);
        EXPECT_NEAR(p.x, flags ? 0.5f : -0.5f, 1e-5f) << flags;
        EXPECT_NEAR(p.y, -0.5f, 1e-5f) << flags;
        Manager().DeleteAll();
    }
    for (uint8_t local : {uint8_t(0), uint8_t(1)}) {
        Batch().Reset();
        auto f = ParticleFile::With({.boxCentre = {1, 0, 0}, .startSize = {0, 0, 0}, .life = 1000, .nearRate = 1,
                                     .nearLimit = 1, .localSpace = local});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s);
        owner->m_WorldMatrix = KWMatrix::FromRotation({0, 0, 1.5707964f, 0}, KW_EULER_ZYX);
        owner->m_WorldMatrix.m[3][0] = 10.0f;
        Frame();  // emits at (10, 1, 0) in the world, (1, 0, 0) in emitter space
        owner->m_WorldMatrix.m[3][0] = 20.0f;
        Frame();
        s->Draw(1);
        ASSERT_EQ(Records(), 1);
        const KWVector p = Position(Request(0), 0);
        EXPECT_NEAR(p.x, local ? 20.0f : 10.0f, 1e-4f) << int(local);
        EXPECT_NEAR(p.y, 1.0f, 1e-4f) << int(local);
        Manager().DeleteAll();
        owner->m_WorldMatrix = KWMatrix::Identity();
    }
}

TEST_F(ParticleDrawing, ARefusedRequestDrawsNothing)
{
    auto f = ParticleFile::With({.life = 1000, .nearRate = 1, .nearLimit = 10});
    KWBaseParticleSys* s = Make(*f);
    ASSERT_TRUE(s);
    Frame();
    Device().m_FailCall = "LockVertexBuffer";
    s->Draw(1);
    EXPECT_EQ(Records(), 0);
    Device().m_FailCall.clear();
}

TEST_F(ParticleDrawing, SortedPassesDrawSpritesAndUpdatersOnceAFrame)
{
    KWViewWnd view3d;
    view3d.SetRectValues(0, 0, 100, 100);
    view3d.UpdateScreenRects();
    SetCurrentView(&view3d);
    KWEffectsList effects;
    struct Case {
        int32_t renderType;
        uint8_t sortedPass;
        int requests;
    } cases[] = {{0, 2, 1}, {0, 7, 0}, {1, 2, 1}, {1, 7, 1}, {3, 0, 1}};
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.renderType = c.renderType, .sortedPass = c.sortedPass, .life = 1000,
                                     .nearRate = 1, .nearLimit = 4});
        KWBaseParticleSys* s = effects.CreateParticleSys(owner, f->file, kDef, nullptr);
        ASSERT_TRUE(s);
        view3d.GetParticleSysManager()->UpdateAll();
        for (bool shaders : {true, false}) {
            display.m_UseShaders = shaders;
            const int before = Device().Count("LockVertexBuffer");
            view3d.BeginRender();
            view3d.Render();
            EXPECT_EQ(Device().Count("LockVertexBuffer") - before, c.requests)
                << c.renderType << " pass " << int(c.sortedPass) << (shaders ? " shaders" : " fixed");
        }
        effects.Clear();
        view3d.GetParticleSysManager()->DeleteAll();
    }
    SetCurrentView(&view);
}

TEST_F(ParticleDrawing, ZonesZoneLightingCullingAndFreezing)
{
    {
        TestSupport::NoItemEnvScope noEnv;
        // Culling, with no item environment: the bounds (a unit box) under the emitter
        // against the identity clip space. A culled system is not drawn; with the freeze
        // flag it is not updated either until it is drawn again.
        for (uint16_t freeze : {uint16_t(0), uint16_t(KWGeoParticle::kFreezeWhenCulled)}) {
            auto f = ParticleFile::With({.flags = uint16_t(KWGeoParticle::kCull | freeze), .life = 1000,
                                         .nearRate = 1, .nearLimit = 10});
            KWBaseParticleSys* s = Make(*f);
            ASSERT_TRUE(s);
            struct Step {
                float x;
                int draws;  // requests of this frame's render
                int32_t slots;  // after the frame's update
            };
            const std::vector<Step> steps =
                freeze ? std::vector<Step>{{0, 1, 1}, {50, 0, 2}, {50, 0, 2}, {0.5f, 1, 2}, {0.5f, 1, 3}}
                       : std::vector<Step>{{0, 1, 1}, {50, 0, 2}, {50, 0, 3}, {0.5f, 1, 4}};
            for (size_t k = 0; k < steps.size(); ++k) {
                owner->m_WorldMatrix.SetRow(3, {steps[k].x, 0, 0, 1});
                Frame();
                EXPECT_EQ(s->m_SlotsUsed, steps[k].slots) << freeze << " step " << k;
                const int before = Records();
                Manager().RenderAll(1);
                EXPECT_EQ(Records() - before, steps[k].draws) << freeze << " step " << k;
                EXPECT_EQ(s->m_Frozen, freeze && !steps[k].draws) << freeze << " step " << k;
            }
            // Without its definition (the file's table emptied by a reload) the system
            // counts as culled, at the same place where it was drawn before.
            KWHashCodeTable& table = f->image->Header()->m_Tables[KW_GEOTABLE_PARTICLE];
            table.m_Count = 0;
            EXPECT_FALSE(s->CullTest()) << freeze;
            Manager().RenderAll(1);
            EXPECT_EQ(s->m_Frozen, freeze != 0) << freeze;
            table.m_Count = 1;
            Manager().DeleteAll();
        }
    }
    TestSupport::TestItemEnv env;
    TestSupport::MapFileFixture maps({TestSupport::MapSpec::Row(2)});
    ASSERT_TRUE(maps.Linked());
    KWItemAnimator_Map* map = env.AddMap(maps.File(), TestSupport::MapFileFixture::Code(0), nullptr);
    ASSERT_TRUE(map);
    KWMapZoneState& zone = map->m_State.m_Zones[0];  // x 0 to 10, y 0 to 10
    zone.m_FogStart = 1, zone.m_FogEnd = 2, zone.m_FogFar = 3, zone.m_FogNear = 4;
    zone.m_FogColour = 0x11223344u;
    zone.m_FogOn = 1;
    struct Case {
        const char* name;
        uint16_t flags;
        float y;  // emitter height: 5 inside zone 0, 500 outside every zone
        int8_t visible;
        uint8_t shown, lit;
        bool pointSource = false;
    } cases[] = {
        {"visible zone, lit", KWGeoParticle::kZoneLighting, 5, 1, 1, 1},
        {"visible zone, not lit", 0, 5, 1, 1, 0},
        {"hidden zone", KWGeoParticle::kZoneLighting, 5, 0, 0, 0},
        {"hidden zone ignored", KWGeoParticle::kIgnoreZones, 5, 0, 1, 0},
        {"outside every zone", KWGeoParticle::kZoneLighting, 500, 0, 1, 0},
        // A point source places its own particles: no zone test, no zone lighting.
        {"point source in a hidden zone", KWGeoParticle::kZoneLighting, 5, 0, 1, 0, true},
    };
    for (const Case& c : cases) {
        auto f = ParticleFile::With({.flags = c.flags, .life = 1000, .nearLimit = 4});
        KWBaseParticleSys* s = Make(*f);
        ASSERT_TRUE(s) << c.name;
        zone.m_Visible = c.visible;
        if (c.pointSource) s->m_pPointSource = &PointSource;
        owner->m_WorldMatrix.SetRow(3, {5, c.y, 0, 1});
        Frame();
        EXPECT_EQ(s->m_Shown, c.shown) << c.name;
        EXPECT_EQ(s->m_SlotsUsed, 1) << c.name;  // updated either way
        EXPECT_EQ(s->m_ZoneLit, c.lit) << c.name;
        if (c.lit) {
            EXPECT_EQ(s->m_ZoneFog[0], 1.0f);
            EXPECT_EQ(s->m_ZoneFog[1], 2.0f);
            EXPECT_EQ(s->m_ZoneFog[2], 3.0f);
            EXPECT_EQ(s->m_ZoneFog[3], 4.0f);
            EXPECT_EQ(s->m_ZoneFogColour, 0x11223344u);
        }
        Manager().DeleteAll();
    }
}

TEST_F(ParticleDrawing, InstanceParticlesFillReservationsOfAtMost199)
{
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, {});
    b.AddEntityEntry(kInstance, b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad()));
    b.AddParticle(kDef, {.boxCentre = {0, 2, 0}, .life = 1000, .nearRate = 250, .nearLimit = 250,
                         .meshParticles = 1, .entities = {kInstance}, .keys = {{6, 0, 64, 0}}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_MeshKind, 1);
    owner->m_WorldMatrix.m[3][0] = 3.0f;
    Frame();
    ASSERT_EQ(s->m_LiveCount, 250);
    s->Draw(1);  // meshes draw in the manager's pass only
    KWQuadBatchList* batches = view.GetQuadBatchList();
    EXPECT_EQ(batches->GetInUse(), 0);
    s->Draw(0);
    ASSERT_EQ(batches->GetInUse(), 2);
    const uint32_t counts[2] = {199, 51};
    for (int i = 0; i < 2; ++i) {
        const KWQuadBatch& r = batches->GetBatch(i);
        EXPECT_EQ(r.m_pSource, s);
        EXPECT_EQ(r.m_EntityHash, kInstance);
        EXPECT_EQ(r.m_Owner, 0u);
        EXPECT_EQ(r.m_Records, counts[i]);
        EXPECT_TRUE(r.m_HasMatrix);
        EXPECT_EQ(r.m_Matrix.m[3][0], 0.0f);  // world space: no translation
        float record[16];
        std::memcpy(record, r.m_pMemory, sizeof record);
        EXPECT_EQ(record[0], 1.0f);                // size
        EXPECT_EQ(record[8], 3.0f);                // position x
        EXPECT_EQ(record[9], 2.0f);                // position y
        EXPECT_EQ(record[12], 0.5f);               // colour / 128
        EXPECT_EQ(r.m_pMemory[128], 1);            // scale flag
        EXPECT_EQ(r.m_pMemory[129], 0);            // own-matrix flag
    }
}

// In local space the particles are kept relative to the emitter, and the batch matrix
// carries the emitter's position.
TEST_F(ParticleDrawing, LocalSpaceInstanceParticlesAreDrawnAroundTheEmitter)
{
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, {});
    b.AddEntityEntry(kInstance, b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad()));
    b.AddParticle(kDef, {.boxCentre = {0, 2, 0}, .life = 1000, .nearRate = 3, .nearLimit = 3, .localSpace = 1,
                         .meshParticles = 1, .entities = {kInstance}, .keys = {{6, 0, 64, 0}}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s);
    owner->m_WorldMatrix.m[3][0] = 3.0f;
    Frame();
    ASSERT_GT(s->m_LiveCount, 0);
    s->Draw(0);
    KWQuadBatchList* batches = view.GetQuadBatchList();
    ASSERT_EQ(batches->GetInUse(), 1);
    const KWQuadBatch& r = batches->GetBatch(0);
    EXPECT_TRUE(r.m_HasMatrix);
    EXPECT_EQ(r.m_Matrix.m[3][0], 3.0f);
    float record[16];
    std::memcpy(record, r.m_pMemory, sizeof record);
    EXPECT_EQ(record[8], 0.0f);  // position x, relative to the emitter
    EXPECT_EQ(record[9], 2.0f);
}

TEST_F(ParticleDrawing, MeshParticlesDrawOnlyTheLiveOnesWhenThePoolHasRoomLeft)
{
    // Room for six, three emitted: three draws, the free slots and caches stay unused.
    GeoFileBuilder b;
    MeshSpec mesh;
    mesh.flags |= KWGeoEntity::kFlagNoCull;
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    b.AddParticle(kDef, {.startSize = {2, 2, 2}, .life = 1000, .nearRate = 3, .nearLimit = 6,
                         .meshParticles = 1, .entities = {kMesh}, .keys = {{6, 0, 64, 0}}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s);
    Frame();
    ASSERT_EQ(s->m_LiveCount, 3);
    KWViewWnd view;
    SetCurrentView(&view);
    SetCurrentGeoImage(f.image->Header());
    s->Draw(0);
    ASSERT_EQ(view.m_Buckets[0].GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view.m_Buckets[0][i].m_pInstance, s->m_pMeshCaches[i].m_pCaches) << i;
    SetCurrentView(nullptr);
    SetCurrentGeoImage(nullptr);
}

TEST_F(ParticleDrawing, MeshParticlesDrawOneEntityEachAndRestoreTheState)
{
    GeoFileBuilder b;
    MeshSpec mesh;
    mesh.flags |= KWGeoEntity::kFlagNoCull;
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    b.AddParticle(kDef, {.startSize = {2, 2, 2}, .life = 1000, .nearRate = 3, .nearLimit = 3,
                         .meshParticles = 1, .entities = {kMesh}, .keys = {{6, 0, 64, 0}}});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    KWBaseParticleSys* s = Make(f);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->m_MeshKind, 2);
    Frame();
    KWMatrix world = KWMatrix::Identity();
    world.m[3][1] = 9.0f;
    g_Transforms.World = world;
    KWViewWnd view;
    SetCurrentView(&view);
    SetCurrentGeoImage(f.image->Header());
    s->Draw(0);
    // One record a particle, each with its particle's own draw instance; the particle
    // colour's state (flags 0x6) blends, so they go to the sorted bucket of blend mode 0.
    ASSERT_EQ(view.m_Buckets[0].GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view.m_Buckets[0][i].m_pInstance, s->m_pMeshCaches[i].m_pCaches) << i;
        EXPECT_EQ(view.m_Buckets[0][i].m_pEntity, f.image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>());
    }
    SetCurrentView(nullptr);
    SetCurrentGeoImage(nullptr);
    EXPECT_EQ(g_Transforms.World.m[3][1], 9.0f);
    EXPECT_EQ(g_ParentRenderState.colour[0], 1.0f);
    EXPECT_EQ(g_ParentRenderState.flags & 0x6, 0);
}

// ----- Particle systems attached to skeletal animators -----

TEST_F(Particles, AnimatorSystemsEmitFromTheOwnersSurfaces)
{
    GeoFileBuilder b;
    TestSupport::MeshSpec mesh;
    for (int k = 0; k < 3; ++k) mesh.boxMin[k] = 4, mesh.boxMax[k] = 6;
    mesh.vertices = {{5, 5, 5, 0, 1, 0, 0, 0}};
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    b.AddParticle(kDef, {.speed = 1, .life = 1000, .nearRate = 5, .nearLimit = 20});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    // The point source spreads points over any animator's parts under its cached world
    // matrix; without an owner or parts it makes none.
    struct MeshOwner : KWItemAnimator {
        KWGeoBaseEntity* m_pMesh = nullptr;
        void GatherEntityInstances(const KWMatrix*, KWEntityInstanceList* list, uint32_t) override
        {
            list->m_Matrix = m_WorldMatrix;
            list->Add(m_pMesh, nullptr);
        }
    };
    auto* entity = new MeshOwner;
    KWGeoRef ref;
    ref.Set(f.file, kMesh);
    ASSERT_NE(ref.GetEntity(), nullptr);
    entity->m_pMesh = ref.GetEntity()->m_Entry.Target<KWGeoBaseEntity>();
    entity->m_WorldMatrix = KWMatrix::Identity();
    entity->m_WorldMatrix.m[3][0] = 100.0f;
    KWVector points[4];
    ASSERT_EQ(KWItemAnimator_Anim::EmitOnSurface(entity, points, 4), 4u);
    EXPECT_FLOAT_EQ(points[3].x, 105.0f);
    EXPECT_FLOAT_EQ(points[3].y, 5.0f);
    EXPECT_EQ(KWItemAnimator_Anim::EmitOnSurface(nullptr, points, 4), 0u);
    EXPECT_EQ(KWItemAnimator_Anim::EmitOnSurface(owner, points, 4), 0u);  // no animator
    delete entity;

    // A skeletal animator's system takes the source; without parts a frame emits one
    // particle at the animator.
    auto* anim = static_cast<KWItemAnimator_Anim*>(KWItemAnimator_Anim::Create());
    anim->m_WorldMatrix = KWMatrix::Identity();
    anim->m_WorldMatrix.m[3][1] = 3.0f;
    EXPECT_FALSE(anim->AttachParticleSys(f.file, 0x11000009u));
    ASSERT_TRUE(anim->AttachParticleSys(f.file, kDef));
    KWBaseParticleSys* s = anim->FindParticleSys();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_pPointSource, &KWItemAnimator_Anim::EmitOnSurface);
    anim->SetEffectsEnabled(0);
    EXPECT_EQ(static_cast<KWParticleSys*>(s)->m_Enabled, 0);
    anim->SetEffectsEnabled(1);
    s->m_Clock = 50.0f;  // past the priming frames
    s->m_TimeScale = 1.0f;
    ASSERT_TRUE(s->Update(anim));
    ASSERT_EQ(s->m_SlotsUsed, 1);
    EXPECT_FLOAT_EQ(s->m_pPool[0].previous.y, 3.0f);  // where it started
    // Detached, the system plays out on its own; the animator can go.
    anim->DetachParticleSystems();
    delete anim;
    EXPECT_EQ(Manager().GetCount(), 1);
}

// An entity animator's systems emit from the entity's surface, take slot 10's byte and
// the render state the entity draws with; DestroyParticleSystems ends them, and the
// animator's end lets them play out on their own.
TEST_F(Particles, EntityAnimatorSystemsEmitFromTheEntityAndDrawWithIt)
{
    constexpr HashCode kPlain = 0x02000002u;
    GeoFileBuilder b;
    TestSupport::MeshSpec mesh;
    for (int k = 0; k < 3; ++k) mesh.boxMin[k] = 4, mesh.boxMax[k] = 6;
    mesh.vertices = {{5, 5, 5, 0, 1, 0, 0, 0}};
    b.AddEntityEntry(kMesh, b.AddMesh(0, mesh));
    b.AddEntityEntry(kPlain, b.AddEntity(0));
    b.AddParticle(kDef, {.speed = 1, .life = 1000, .nearRate = 5, .nearLimit = 20});
    ParticleFile f(b);
    ASSERT_TRUE(f.linked);
    auto* e = static_cast<KWItemAnimator_Entity*>(KWItemAnimator_Entity::Create());
    e->m_GeoRef.Set(f.file, kMesh);
    e->m_WorldMatrix = KWMatrix::Identity();
    e->m_WorldMatrix.m[3][0] = 100.0f;
    EXPECT_EQ(e->FindParticleSys(), nullptr);
    EXPECT_FALSE(e->AttachParticleSys(f.file, 0x11000009u));
    ASSERT_TRUE(e->AttachParticleSys(f.file, kDef));
    KWBaseParticleSys* s = e->FindParticleSys();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Manager().FindByOwnerHash(e, kDef), s);
    ASSERT_NE(s->m_pPointSource, nullptr);
    KWVector points[2];
    ASSERT_EQ(s->m_pPointSource(e, points, 2), 2u);
    EXPECT_FLOAT_EQ(points[0].x, 105.0f);  // the mesh's vertex under the world matrix
    e->SetEffectsEnabled(0);
    EXPECT_EQ(s->m_Enabled, 0);
    e->SetEffectsEnabled(1);
    EXPECT_EQ(s->m_Enabled, 1);

    // Drawn (a plain entity, no view distance), the system takes the combined state.
    e->m_GeoRef.Set(f.file, kPlain);
    e->m_RenderState.colour[3] = 0.25f;
    e->m_RenderState.flags |= 0x2;  // its own colour counts
    const uint32_t savedPass = g_RenderPassFlags;
    g_RenderPassFlags = 2;
    {
        TestSupport::NoItemEnvScope noEnv;
        uint32_t matrixFlags = 0;
        const KWRenderState parent = KWRenderState::Default();
        EXPECT_EQ(e->Render(nullptr, &parent, &matrixFlags) & 1, 1);
    }
    g_RenderPassFlags = savedPass;
    g_CurrentRenderState = KWRenderState::Default();
    EXPECT_EQ(s->m_Tint[3], 0.25f);
    EXPECT_EQ(s->m_TintOn, 1);

    e->DestroyParticleSystems();
    EXPECT_EQ(e->FindParticleSys(), nullptr);
    EXPECT_EQ(Manager().GetCount(), 0);
    ASSERT_TRUE(e->AttachParticleSys(f.file, kDef));
    delete e;
    EXPECT_EQ(Manager().GetCount(), 1);  // detached: it plays out
    EXPECT_EQ(Manager().FindByOwnerHash(e, kDef), nullptr);
}

}  // namespace
