// The attack's bone sweep on the AI arena: the sweep's hit test over a particle system
// with its clamped bone count, watched until the system goes.
#include "Code/Game/ai/AI_Attack.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "tests/support/engine/AIStateFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

constexpr HashCode kBeamTestAttack = 0x090000e8;

// An event record with its argument words (floats as their bits).
std::array<uint8_t, 64> BeamSweepEvent(HashCode id, std::initializer_list<uint32_t> args)
{
    std::array<uint8_t, 64> r = TestSupport::AIStateEvent(id);
    int i = 0;
    for (uint32_t a : args) std::memcpy(&r[size_t(20 + 4 * i++)], &a, 4);
    return r;
}

uint32_t BeamSweepBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

class AIBeamSweepTest : public TestSupport::AIStateFixture {
protected:
    void SetUp() override
    {
        AIStateFixture::SetUp();
        attack.Setup(c, kBeamTestAttack, 0.0f, 10.0f, 1.0f, 1, 0, 0.0f, 1000.0f);
    }

    AI_Attack attack;
};

}  // namespace

// The bone sweep: a new sequence number, the hit flags, the character as attacker, the
// particle system's bones with the radius, mode and the bone count clamped to 0..255
// (NaN 0), lifetime 600000, watched by the character until the system goes. Without a
// sweep particle system nothing starts.
TEST_F(AIBeamSweepTest, BoneSweepWatchesItsParticleSystem)
{
    auto* view = new XGameView();
    KWBaseParticleSys* system = view->GetParticleSysManager()->Create(0x11000001, nullptr, nullptr);
    ASSERT_NE(system, nullptr);
    struct Case {
        float count;
        int32_t bones;
    } cases[] = {{12.7f, 12}, {255.0f, 255}, {300.0f, 255}, {-3.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 255}};
    for (const Case& k : cases) {
        const auto e = BeamSweepEvent(AI_Attack::kEventBoneSweep,
                                      {7, BeamSweepBits(0.5f), BeamSweepBits(k.count), 2, 0x40});
        const uint16_t sequence = XAttackHitTest::s_Sequence;
        const int watched = c->m_SweepHitTests.GetCount();
        ASSERT_TRUE(attack.StartBoneSweep(XItemHandlerEvent(e.data()), system)) << k.count;
        ASSERT_EQ(c->m_SweepHitTests.GetCount(), watched + 1);
        EXPECT_EQ(c->m_WatchedParticles[watched], system);
        const XAttackHitTest* t = c->m_SweepHitTests[watched];
        EXPECT_EQ(t->m_Sequence, sequence);
        EXPECT_EQ(XAttackHitTest::s_Sequence, uint16_t(sequence + 1));
        EXPECT_EQ(t->m_BoneCount, k.bones) << k.count;
        EXPECT_EQ(t->m_pAttacker, item);
        EXPECT_NE(t->m_Flags & 0x40, 0u);
        EXPECT_FLOAT_EQ(t->m_Lifetime, AI_Attack::kSweepLifetime);
        if (k.bones > 0) {
            EXPECT_NE(t->m_pBoneSource, nullptr);
            EXPECT_FLOAT_EQ(t->m_BoneRadius, 0.5f);
            EXPECT_EQ(t->m_BoneMode, 2);
        }
    }
    // The arena's character has no anim-script controller with the sweep item: the event
    // starts nothing.
    const int watched = c->m_SweepHitTests.GetCount();
    const auto e = BeamSweepEvent(AI_Attack::kEventBoneSweep, {7, BeamSweepBits(0.5f), BeamSweepBits(4.0f), 2, 0});
    attack.OnEvent(e.data(), 0);
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), watched);
    EXPECT_FALSE(attack.StartBoneSweep(XItemHandlerEvent(e.data()), nullptr));
    // Watched each frame while the system is listed, dropped once it goes.
    c->UpdateActive();
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), watched);
    view->GetParticleSysManager()->Destroy(system);
    c->UpdateActive();
    EXPECT_EQ(c->m_SweepHitTests.GetCount(), 0);
    delete view;
}
