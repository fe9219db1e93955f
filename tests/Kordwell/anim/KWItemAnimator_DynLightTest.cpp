/*
 * Renders a light animator directly, with hand-made parent matrices and render states, and reads
 * the results from the fields of the light it drives. The fixture takes a spot light from its own
 * manager and gives it to the animator, so a test only edits m_Parent or a state, calls Render()
 * and checks the light. The render pass and reflection globals steer these renders and are put
 * back after each test. The last two tests need no fixture: one goes through the pooled factory,
 * the other calls SetRange on a bare light.
 */
#include "Kordwell/anim/KWItemAnimator_DynLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/render/KWDistanceFade.h"
#include "Kordwell/render/KWLightManager.h"
#include "Kordwell/world/KWPlacementItem.h"

namespace {

struct DynLight : ::testing::Test {
    void SetUp() override
    {
        m_SavedPass = g_RenderPassFlags;
        // Bit 1 must be set for the animator to count as drawn: with 3 Render() gives 1, with 1 it
        // gives 0.
        g_RenderPassFlags = 3;
        m_Light = m_Lights.AllocLight();
        m_Light->InitSpot(0xFF0000FFu, {0, 0, 1, 0}, 1.0f, 5.0f);
        m_Animator = static_cast<KWItemAnimator_DynLight*>(KWItemAnimator_DynLight::Create());
        m_Animator->SetLight(m_Light);
        m_Parent = KWMatrix::Identity();
    }
    void TearDown() override
    {
        // Runs while m_Lights still exists, because the animator releases its light as it dies. A
        // test that has already deleted the animator sets the pointer to null, which makes this a
        // no-op.
        delete m_Animator;
        g_RenderPassFlags = m_SavedPass;
        g_ReflectionRender = 0;
    }
    int Render(const KWRenderState& state = KWRenderState::Default())
    {
        uint32_t flags = KWPlacementItem::WORD_RECOMPUTED;
        return m_Animator->Render(&m_Parent, &state, &flags);
    }

    KWLightManager m_Lights;
    KWLight* m_Light = nullptr;
    KWItemAnimator_DynLight* m_Animator = nullptr;
    KWMatrix m_Parent;
    uint32_t m_SavedPass = 0;
};

}  // namespace

TEST_F(DynLight, PlacesAndTurnsTheLightWithItsWorldMatrix)
{
    // A quarter turn about y: the z axis becomes x; the translation moves the light only.
    m_Parent.m[0][0] = 0, m_Parent.m[0][2] = -1;
    m_Parent.m[2][0] = 1, m_Parent.m[2][2] = 0;
    m_Parent.m[3][0] = 5, m_Parent.m[3][1] = 6, m_Parent.m[3][2] = 7;
    // Cleared first, so that the 1 read after the render comes from the move itself.
    m_Light->m_Dirty = 0;
    EXPECT_EQ(Render(), 1);
    EXPECT_EQ(m_Light->m_Position.x, 5.0f);
    EXPECT_EQ(m_Light->m_Position.y, 6.0f);
    EXPECT_EQ(m_Light->m_Position.z, 7.0f);
    EXPECT_EQ(m_Light->m_Position.w, 1.0f);
    // The direction (0, 0, 1) has w 0, so it picks out row 2 of the matrix, (1, 0, 0), and row 3
    // adds nothing.
    EXPECT_EQ(m_Light->m_Direction.x, 1.0f);
    EXPECT_EQ(m_Light->m_Direction.y, 0.0f);
    EXPECT_EQ(m_Light->m_Direction.z, 0.0f);
    EXPECT_EQ(m_Light->m_Dirty, 1);
    // A move below 0.001 leaves the light's sets alone.
    m_Light->m_Dirty = 0;
    m_Parent.m[3][0] = 5.0005f;
    Render();
    EXPECT_EQ(m_Light->m_Dirty, 0);
    // The position is not written either: 5.0005 is only 0.0005 from the stored 5, so the old
    // value stays.
    EXPECT_EQ(m_Light->m_Position.x, 5.0f);
}

TEST_F(DynLight, ColoursTheLightFromTheCombinedStateClamped)
{
    m_Animator->m_RenderState = KWRenderState::Default();
    m_Animator->m_RenderState.flags = 0x4;
    const float colour[4] = {300.0f, 128.0f, -5.0f, 255.0f};
    std::copy(colour, colour + 4, m_Animator->m_RenderState.colour);
    Render();
    EXPECT_EQ(m_Light->m_PackedColour, 0xFF0080FFu);  // bytes 255, 128, 0, 255
    EXPECT_FLOAT_EQ(m_Light->m_Colour[0], 1.0f);
    // 128 / 255 is about 0.502: the float colour is the clamped byte value scaled to 0..1.
    EXPECT_NEAR(m_Light->m_Colour[1], 0.502f, 0.001f);
    EXPECT_FLOAT_EQ(m_Light->m_Colour[2], 0.0f);
    EXPECT_FLOAT_EQ(m_Light->m_Colour[3], 1.0f);
    // A parent's colour multiplier reaches the lamp: red halved.
    const float lamp[4] = {200.0f, 100.0f, 50.0f, 255.0f};
    std::copy(lamp, lamp + 4, m_Animator->m_RenderState.colour);
    KWRenderState fade = KWRenderState::Default();
    fade.flags = 0x4;
    const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    std::copy(half, half + 4, fade.colour);
    Render(fade);
    // Red is 200 * 0.5 = 100 (0x64) and lies in the lowest byte; green 100, blue 50 (0x32) and
    // alpha 255 are multiplied by 1.
    EXPECT_EQ(m_Light->m_PackedColour, 0xFF326464u);  // bytes 100, 100, 50, 255
    // Without the colour-multiply flag the colour stays.
    m_Animator->m_RenderState.flags = 0;
    m_Light->m_PackedColour = 0x01020304u;
    Render();
    EXPECT_EQ(m_Light->m_PackedColour, 0x01020304u);
}

TEST_F(DynLight, ReflectionRenderTouchesNeitherLightNorChildren)
{
    auto* child = static_cast<KWItemAnimator_DynLight*>(KWItemAnimator_DynLight::Create());
    KWLight* second = m_Lights.AllocLight();
    second->InitPoint(0xFFFFFFFFu, 1.0f, 2.0f);
    child->SetLight(second);
    m_Animator->AddChild(child);
    m_Parent.m[3][0] = 9;
    g_ReflectionRender = 1;
    EXPECT_EQ(Render(), 0);
    EXPECT_EQ(m_Light->m_Position.x, 0.0f);
    EXPECT_EQ(second->m_Position.x, 0.0f);
    g_ReflectionRender = 0;
    EXPECT_EQ(Render(), 1);
    // The child has no offset of its own, so its light lands at the parent's x.
    EXPECT_EQ(second->m_Position.x, 9.0f);
    // Without drawing (pass bit 1 clear) only the children's results count.
    g_RenderPassFlags = 1;
    EXPECT_EQ(Render(), 0);
}

TEST_F(DynLight, ReleasesItsLightWhenReplacedOrDestroyed)
{
    KWLight* second = m_Lights.AllocLight();
    second->InitPoint(0xFFFFFFFFu, 1.0f, 2.0f);
    m_Light->m_Dirty = 0;
    m_Animator->SetLight(second);
    EXPECT_EQ(m_Light->m_InUse, 0);
    EXPECT_EQ(m_Light->m_Dirty, 1);
    second->m_Dirty = 0;
    delete m_Animator;
    m_Animator = nullptr;
    EXPECT_EQ(second->m_InUse, 0);
    // Both lights are free now, and the next allocation gives back the one released last.
    EXPECT_EQ(second->m_Dirty, 1);
    // Released lights are handed out again.
    EXPECT_EQ(m_Lights.AllocLight(), second);
}

TEST_F(DynLight, TheFactoryMakesItForType19)
{
    // The top byte of the code is the type: 0x13 is 19.
    KWItemAnimator* pooled = CreatePooledItemAnimator(0x13000000u, nullptr);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled->GetClass(), &KWItemAnimator_DynLight::s_Class);
    EXPECT_STREQ(pooled->GetName(), "KWItemAnimator_DynLight");
    EXPECT_EQ(pooled->GetSize(), int(sizeof(KWItemAnimator_DynLight)));
    // This kind binds without a file.
    EXPECT_TRUE(pooled->Bind(nullptr, 0x13000000u));
    DeleteItemAnimator(pooled);
    EXPECT_EQ(g_ItemAnimatorKinds[ItemAnimatorKindForType(19)].m_Class, &KWItemAnimator_DynLight::s_Class);
}

TEST(Light, SetRangeMarksDirtyOnlyWhenItChanges)
{
    // NaN is unequal even to itself, so storing NaN over NaN still counts as a change.
    const float nan = std::nanf("");
    struct Case {
        float stored, given;
        bool dirty;
    } cases[] = {{4.0f, 4.0f, false}, {4.0f, 5.0f, true}, {4.0f, 0.0f, true}, {4.0f, nan, true}, {nan, nan, true},
                 {nan, 4.0f, true}};
    for (const Case& c : cases) {
        KWLight light{};
        light.m_Range = c.stored;
        light.SetRange(c.given);
        EXPECT_EQ(light.m_Dirty, c.dirty ? 1 : 0) << c.stored << " -> " << c.given;
        // An equality check on a stored NaN would fail even when the value was taken over.
        if (!std::isnan(c.given)) {
            EXPECT_EQ(light.m_Range, c.given);
        }
    }
}
