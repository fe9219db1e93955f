// The game's particle systems: the custom particle pass and its hooks, and the system
// that starts with its emitter inhibited.
#include "Code/Game/items/XItem.h"
#include "Code/Game/view/XParticleSys_CustomBase.h"
#include "Code/Game/view/XParticleSys_Inhibit.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records its hooks in order.
class HookedParticleSys : public XParticleSys_CustomBase {
public:
    // Notes only whether a view was passed, which is enough to tell if the current view reached
    // the hook.
    void OnSystemUpdate(KWWnd* view) override { hooks.push_back(view ? "system:view" : "system:none"); }
    // The age is cut to a whole number. It is the age after the step: a particle that starts at 0
    // and ages by 20 is noted as "particle:20".
    void OnParticle(KWParticle* p) override { hooks.push_back("particle:" + std::to_string(int(p->age))); }
    void OnBeginParticles() override { hooks.push_back("begin"); }
    void OnEndParticles(int32_t live) override { hooks.push_back("end:" + std::to_string(live)); }
    std::vector<std::string> hooks;
};

// A system set up by hand, without Bind: a zeroed definition, fixed rates and a pool of three
// zeroed slots. A slot with lifeStep 0 is free, so a test brings a particle to life by setting
// that field.
struct CustomParticleFixture {
    CustomParticleFixture()
    {
        std::memset(definitionBytes, 0, sizeof definitionBytes);
        // Ends the key list at its first entry, so no key changes the values a test works out.
        definition()->m_Keys[0].type = KWParticleKey::kEnd;
        definition()->m_DampingBase[0] = definition()->m_DampingBase[1] = definition()->m_DampingBase[2] = 0.5f;
        system = new HookedParticleSys;
        system->m_pDefinitionObject = definition();
        system->m_FrameTime = 1.0f;
        system->m_TimeScale = 2.0f;
        // With the time scale of 2 the clock moves 60 in one update, from 90 to 150, which is past
        // 100.
        system->m_ClockStep = 30.0f;
        system->m_Clock = 90.0f;
        system->m_Acceleration = {0.0f, -1.0f, 0.0f, 0.0f};
        system->m_pPool = static_cast<KWParticle*>(MemAlloc(3 * sizeof(KWParticle)));
        std::memset(system->m_pPool, 0, 3 * sizeof(KWParticle));
        system->m_PoolSize = 3;
    }
    ~CustomParticleFixture() { delete system; }
    KWGeoParticle* definition() { return reinterpret_cast<KWGeoParticle*>(definitionBytes); }

    // Raw storage viewed as a KWGeoParticle. No constructor runs, so the memset above is what
    // gives every field its value.
    alignas(16) uint8_t definitionBytes[sizeof(KWGeoParticle) + 64];
    HookedParticleSys* system = nullptr;
};

TEST(CustomParticles, StepOrderAgeingAndDeath)
{
    CustomParticleFixture f;
    KWParticle* pool = f.system->m_pPool;
    KWParticle& a = pool[0];
    a.lifeStep = 10.0f;
    a.position = {0, 0, 0, 1};
    a.velocity = {1, 2, 3, 0};
    // 300 and -5 lie outside a byte on purpose, to show the clamping when the colour is packed.
    a.colour = {100, 300, -5, 0};
    a.colourRate = {10, 0, 0, 64};
    a.size = {1, 1, 1, 0};
    a.sizeRate = {0.5f, 0, 0, 0};
    a.angles = {0, 1, 0, 0};
    a.angleRate = {0, 0.25f, 0, -1};
    KWParticle& b = pool[1];
    b.lifeStep = 30.0f;
    b.age = 50.0f;
    // Starts at 0 so that the -1 expected after its death must have been written by the update.
    b.keyCursor = 0;

    // The result counts the particles still alive afterwards: a lives, b dies in this step and the
    // third slot was free.
    EXPECT_EQ(f.system->UpdateParticles(f.definition()), 1);
    // Position by the velocity x the time scale, then drag (0.5 ^ 2) and gravity.
    EXPECT_EQ(a.previous.x, 0.0f);
    EXPECT_EQ(a.position.x, 2.0f);
    EXPECT_EQ(a.position.z, 6.0f);
    EXPECT_FLOAT_EQ(a.velocity.x, 0.25f);
    // Fixes the order: 2 x 0.25 = 0.5, then -1 gives -0.5. Gravity before drag would give 0.25,
    // and gravity times the time scale would give -1.5.
    EXPECT_FLOAT_EQ(a.velocity.y, -0.5f);
    EXPECT_EQ(a.colour.x, 120.0f);
    EXPECT_EQ(a.size.x, 2.0f);
    EXPECT_EQ(a.angles.y, 1.5f);
    EXPECT_EQ(a.angles.w, -2.0f);
    // Red is in the lowest byte: 100 + 10 x 2 = 120, 300 is held to 255, -5 to 0, and alpha is 0 +
    // 64 x 2 = 128.
    EXPECT_EQ(a.packedColour, 120u | 255u << 8 | 0u << 16 | 128u << 24);
    EXPECT_EQ(a.age, 20.0f);
    // 50 + 2 x 30 reaches 100: dead, its key cursor all ones.
    EXPECT_EQ(b.lifeStep, 0.0f);
    EXPECT_EQ(b.keyCursor, -1);
    EXPECT_EQ(pool[2].position.x, 0.0f);  // a free slot is not touched
    EXPECT_TRUE(f.system->m_Flags & KWGeoParticle::kIgnoreZones);
    // The hooks: begin, each particle it visited, the live count.
    EXPECT_EQ(f.system->hooks, (std::vector<std::string>{"begin", "particle:20", "particle:110", "end:1"}));
}

TEST(CustomParticles, ClockWrapAndAccumulator)
{
    // Expected clock and accumulator after one update that adds 60 to the clock. From 90 it passes
    // 100 and restarts at 0, not at the 50 left over; with kOneShot it runs on to 150. The first
    // and last rows end with the same accumulator although only the first wraps.
    struct Case {
        uint16_t flags;
        float emission;
        float clock, accumulator;
        float start = 90.0f;
    } const cases[] = {
        {0, 0.5f, 0.0f, -2.0f},
        {KWGeoParticle::kOneShot, 3.0f, 150.0f, 2.0f},
        {0, 0.5f, 100.0f, -2.0f, 40.0f},  // reaching 100 is not passing it
    };
    for (const Case& c : cases) {
        // A new system for each row, so no clock or accumulator carries over.
        CustomParticleFixture f;
        f.system->m_Clock = c.start;
        f.definition()->m_Flags = c.flags;
        f.system->m_EmissionRate = c.emission;
        f.system->UpdateParticles(f.definition());
        EXPECT_EQ(f.system->m_Clock, c.clock) << c.flags;
        EXPECT_EQ(f.system->m_Accumulator, c.accumulator) << c.flags;
    }
}

TEST(CustomParticles, UpdateCallsTheSystemHookFirstAndInhibitStopsTheEmitter)
{
    CustomParticleFixture f;
    KWWnd view;
    SetCurrentView(&view);
    XItem* owner = static_cast<XItem*>(XItem::Create());
    // Update fails, yet the system hook has already run with the current view. The list below
    // holds that one entry, so the particle pass was not reached.
    EXPECT_FALSE(f.system->Update(owner));  // no bound definition
    EXPECT_EQ(f.system->hooks, (std::vector<std::string>{"system:view"}));
    // The view is a local, so the global pointer to it is cleared before it goes out of scope.
    SetCurrentView(nullptr);
    delete owner;

    // Created through the class record, not with new, so the record's create function is tested as
    // well.
    auto* inhibit = static_cast<XParticleSys_Inhibit*>(XParticleSys_Inhibit::s_Class.m_Create());
    ASSERT_NE(inhibit, nullptr);
    EXPECT_EQ(inhibit->GetClass(), &XParticleSys_Inhibit::s_Class);
    EXPECT_TRUE(inhibit->GetClass()->IsKindOf(&XParticleSys_CustomBase::s_Class));
    EXPECT_STREQ(XParticleSys_Inhibit::s_Class.m_Name, "XParticleSys_Inhibit");
    EXPECT_STREQ(XParticleSys_CustomBase::s_Class.m_Name, "XParticleSys_CustomBase");
    EXPECT_EQ(inhibit->m_Stopped, 0);
    // The system is not stopped when created; Bind is what stops it, even with a null first
    // argument.
    inhibit->Bind(nullptr, 0x11000001);
    EXPECT_EQ(inhibit->m_Stopped, 1);
    delete inhibit;
}

// A particle animator bound to a particle of the inhibit key gets the inhibit system, and
// the binding leaves it stopped: it emits nothing by itself.
TEST(CustomParticles, AParticleAnimatorKeepsTheInhibitSystemStopped)
{
    constexpr HashCode kFile = 0x01000038, kParticle = 0x11000001, kInhibitKey = 0x17000001;
    TestSupport::GeoFileBuilder b(kFile);
    TestSupport::ParticleSpec spec;
    // This key is the link between the particle and the class registered for it below.
    spec.factoryKey = kInhibitKey;
    b.AddParticle(kParticle, spec);
    TestSupport::GeoFileSet set;
    set.Mount({{kFile, TestSupport::GeoFileSet::Bytes(b)}});
    KWGeoFile* file = LoadGeoFile(kFile, false, 0);
    ASSERT_NE(file, nullptr);
    KWWnd view;
    SetCurrentView(&view);
    KWParticleSysManager* manager = view.GetParticleSysManager();
    // Must come before the animator is created: by the time the test looks the system up, its
    // class has already been chosen.
    manager->RegisterFactory(kInhibitKey, &XParticleSys_Inhibit::s_Class);
    KWItemAnimator* animator = CreateItemAnimator(file, kParticle);
    ASSERT_NE(animator, nullptr);
    ASSERT_EQ(animator->GetClass(), &KWItemAnimator_Particle::s_Class);
    KWBaseParticleSys* system = static_cast<KWItemAnimator_Particle*>(animator)->FindParticleSys();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetClass(), &XParticleSys_Inhibit::s_Class);
    EXPECT_EQ(system->m_Stopped, 1);
    // Taken down in reverse: the animator, the manager's systems, the factory entry, the current
    // view, and last the file the animator was made from.
    DeleteItemAnimator(animator);
    manager->DeleteAll();
    manager->RegisterFactory(kInhibitKey, nullptr);
    SetCurrentView(nullptr);
    ReleaseGeoFileByHash(kFile, true);
}

}  // namespace
