// The particle animator: made by the factory for particle codes, it binds a particle
// system of the current view's manager, feeds it the render state and lets it go.
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <gtest/gtest.h>

#include <memory>

using namespace TestSupport;

namespace {

constexpr HashCode kDef = 0x11000001u;
constexpr HashCode kDef2 = 0x11000002u;
constexpr HashCode kFactoryKey = 0x17000001u;

// A system that counts its updates.
struct CountedSys : KWParticleSys {
    static const KWClassRecord s_Record;
    const KWClassRecord* GetClass() const override { return &s_Record; }
    bool Update(KWPlacementItem* owner) override
    {
        ++s_Updates;
        return KWParticleSys::Update(owner);
    }
    static void* Make()
    {
        void* mem = MemAlloc(sizeof(CountedSys));
        return mem ? new (mem) CountedSys : nullptr;
    }
    static inline int s_Updates = 0;
};
const KWClassRecord CountedSys::s_Record = {&KWParticleSys::s_Class, "CountedSys", int32_t(sizeof(CountedSys)),
                                            &CountedSys::Make, nullptr};

// A child that reports whether it was drawn.
struct DrawnChild : KWPlacementItem {
    int Render(const KWMatrix*, const KWRenderState*, uint32_t*) override
    {
        ++renders;
        return 0;
    }
    int renders = 0;
};

class ParticleAnimator : public ::testing::Test {
protected:
    void SetUp() override
    {
        GeoFileBuilder b;
        b.AddParticle(kDef, {.factoryKey = kFactoryKey});
        b.AddParticle(kDef2, {.factoryKey = kFactoryKey});
        image = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(image->Link("particles.geo"));
        file = new KWGeoFile;
        file->m_pImage = image->Header();
        image->Header()->m_Owner = Platform::ToAddr32(file);
        SetCurrentView(&view);
        Manager().RegisterFactory(kFactoryKey, &CountedSys::s_Record);
        CountedSys::s_Updates = 0;
    }
    void TearDown() override
    {
        Manager().DeleteAll();
        Manager().RegisterFactory(kFactoryKey, nullptr);
        SetCurrentView(nullptr);
        file->m_pImage = nullptr;
        delete file;
    }
    KWParticleSysManager& Manager() { return *view.GetParticleSysManager(); }

    KWWnd view;
    std::unique_ptr<GeoImageFixture> image;
    KWGeoFile* file = nullptr;
};

TEST_F(ParticleAnimator, FactoryMakesItAndItsSystemIsUpdatedRetargetedAndReleased)
{
    KWItemAnimator* made = CreateItemAnimator(file, kDef);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->GetClass(), &KWItemAnimator_Particle::s_Class);
    EXPECT_STREQ(made->GetName(), "KWItemAnimator_Particle");
    auto* a = static_cast<KWItemAnimator_Particle*>(made);
    KWBaseParticleSys* first = a->FindParticleSys();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetClass(), &CountedSys::s_Record);
    EXPECT_EQ(first->GetHashCode(), kDef);
    ASSERT_EQ(Manager().GetCount(), 1);
    EXPECT_EQ(Manager().GetEntry(0).owner, a);

    // Once its world matrix is computed the manager updates the system for it.
    a->m_StateBits |= KWPlacementItem::STATE_COMPUTED;
    Manager().UpdateAll();
    EXPECT_EQ(CountedSys::s_Updates, 1);

    // The same code keeps the system; another detaches it and binds a new one.
    EXPECT_TRUE(a->Bind(file, kDef));
    EXPECT_EQ(a->FindParticleSys(), first);
    EXPECT_EQ(Manager().GetCount(), 1);
    EXPECT_TRUE(a->Bind(file, kDef2));
    KWBaseParticleSys* second = a->FindParticleSys();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetHashCode(), kDef2);
    EXPECT_EQ(a->m_Effects.Count(), 1);
    EXPECT_EQ(Manager().FindByOwner(a), second);
    EXPECT_EQ(Manager().FindByOwnerHash(a, kDef), nullptr);

    // Slot 10 reaches the system's enable byte.
    a->SetEffectsEnabled(0);
    EXPECT_EQ(second->m_Enabled, 0);
    a->SetEffectsEnabled(1);
    EXPECT_EQ(second->m_Enabled, 1);

    // Deleting the animator lets every system go: no entry names it any more.
    DeleteItemAnimator(a);
    for (int i = 0; i < Manager().GetCount(); ++i) EXPECT_EQ(Manager().GetEntry(i).owner, nullptr);

    // The pooled path makes the same class.
    KWItemAnimator* pooled = CreatePooledItemAnimator(kDef, nullptr);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetClass(), &KWItemAnimator_Particle::s_Class);
    EXPECT_TRUE(pooled->Bind(file, kDef));
    static_cast<KWItemAnimator_Particle*>(pooled)->DestroyParticleSystems();
    EXPECT_EQ(static_cast<KWItemAnimator_Particle*>(pooled)->FindParticleSys(), nullptr);
    DeleteItemAnimator(pooled);
}

TEST_F(ParticleAnimator, AHashWithoutADefinitionOrNoViewFailsTheBind)
{
    EXPECT_EQ(CreateItemAnimator(file, 0x11000009u), nullptr);
    EXPECT_EQ(Manager().GetCount(), 0);
    SetCurrentView(nullptr);
    EXPECT_EQ(CreateItemAnimator(file, kDef), nullptr);
    SetCurrentView(&view);
    EXPECT_EQ(Manager().GetCount(), 0);
}

TEST_F(ParticleAnimator, RenderHandsTheStateOnExceptInTheSortedBucketPass)
{
    KWItemAnimator* made = CreateItemAnimator(file, kDef);
    ASSERT_NE(made, nullptr);
    auto* a = static_cast<KWItemAnimator_Particle*>(made);
    auto* child = new DrawnChild;
    a->AddChild(child);
    const uint32_t saved = g_RenderPassFlags;
    KWRenderState state{};
    uint32_t matrixFlags = 0;
    const KWMatrix identity = KWMatrix::Identity();

    g_RenderPassFlags = 2 | 4;  // drawing the sorted buckets: neither it nor its children
    EXPECT_EQ(a->Render(&identity, &state, &matrixFlags), 0);
    EXPECT_EQ(a->m_Drawn, 0);
    EXPECT_EQ(child->renders, 0);

    g_RenderPassFlags = 2;
    EXPECT_EQ(a->Render(&identity, &state, &matrixFlags), 1);
    EXPECT_EQ(a->m_Drawn, 1);
    EXPECT_EQ(child->renders, 1);

    // A rebind clears the drawn byte.
    EXPECT_TRUE(a->Bind(file, kDef2));
    EXPECT_EQ(a->m_Drawn, 0);
    g_RenderPassFlags = saved;
    DeleteItemAnimator(a);
}

}  // namespace
