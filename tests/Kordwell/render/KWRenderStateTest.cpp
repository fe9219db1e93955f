// The render-state record: combining with the parent, the current state's alpha and
// fog adjustments, the fog override and the debug mode.
#include "Kordwell/render/KWRenderState.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace {

KWRenderState State(uint16_t flags, float r, float g, float b, float a, int16_t alpha = 0x7fff)
{
    KWRenderState s = KWRenderState::Default();
    s.flags = flags;
    s.colour[0] = r, s.colour[1] = g, s.colour[2] = b, s.colour[3] = a;
    s.alpha = alpha;
    return s;
}

class RenderState : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ParentRenderState = KWRenderState::Default();
        KWRenderDefaults::SetStartValues();
        g_RenderDebugMode = 0;
        g_AppliedRenderDebugMode = -1;
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(RenderState, CombineColourRules)
{
    struct Case {
        uint16_t parentFlags, ownFlags;
        float expectedR;
        uint16_t expectedFlags;
    } cases[] = {
        {0x0000, 0x0000, 0.5f, 0x0000},   // own without colour bits: parent's colour
        {0x0008, 0x0002, 0.5f, 0x0008},   // parent 0x0008 wins and its colour bits are taken over
        {0x000C, 0x0002, 0.5f, 0x000C},
        // Only the colour bits are taken over: the debug flag and the bits drawing reads pass.
        {0x0009, 0x0012, 0.5f, 0x0019},
        {0x0008, 0x0003, 0.5f, 0x0009},
        {0x0004, 0x0002, 0.125f, 0x0006}, // both coloured: multiplied
        {0x0000, 0x0004, 0.25f, 0x0004},  // parent uncoloured: own colour stays
    };
    for (const Case& c : cases) {
        const KWRenderState parent = State(c.parentFlags, 0.5f, 1, 1, 1);
        const KWRenderState own = State(c.ownFlags, 0.25f, 1, 1, 1);
        KWRenderState out;
        KWRenderState::Combine(&out, &parent, &own);
        EXPECT_FLOAT_EQ(out.colour[0], c.expectedR) << c.parentFlags << "/" << c.ownFlags;
        EXPECT_EQ(out.flags, c.expectedFlags) << c.parentFlags << "/" << c.ownFlags;
    }
}

TEST_F(RenderState, CombineTakesParentOverridesAndTheLargerMode)
{
    KWRenderState parent = State(0x1000 | 0x0040 | 0x8000, 1, 1, 1, 1);
    parent.keyB[0] = 3, parent.keyB[1] = 4, parent.blendB = 99;
    parent.texture = 0x1234;
    parent.mode2 = 7;
    parent.mode = 2;
    KWRenderState own = State(0x0800, 1, 1, 1, 1);
    own.keyA[0] = 1, own.keyA[1] = 2, own.blendA = 5;
    own.mode = 1;
    own.value = 77;
    KWRenderState out;
    KWRenderState::Combine(&out, &parent, &own);
    EXPECT_EQ(out.mode, 2);
    EXPECT_EQ(out.keyA[1], 2);
    EXPECT_EQ(out.keyB[0], 3);
    EXPECT_EQ(out.blendB, 99);
    EXPECT_EQ(out.texture, 0x1234u);
    EXPECT_EQ(out.value, 77u);
    EXPECT_EQ(out.mode2, 7);
    EXPECT_EQ(out.flags, 0x0800 | 0x1000 | 0x0040 | 0x8000);

    // A parent with 0x0800 and 0x0080 hands down its texture frames (pair A) and value.
    KWRenderState frames = State(0x0800 | 0x0080, 1, 1, 1, 1);
    frames.keyA[0] = 6, frames.keyA[1] = 7, frames.blendA = 200;
    frames.value = 55;
    KWRenderState::Combine(&out, &frames, &own);
    EXPECT_EQ(out.keyA[0], 6);
    EXPECT_EQ(out.keyA[1], 7);
    EXPECT_EQ(out.blendA, 200);
    EXPECT_EQ(out.value, 55u);
    EXPECT_EQ(out.flags, 0x0800 | 0x0080);
}

TEST_F(RenderState, AlphaMultiplyIsTruncatedAndClamped)
{
    struct Case {
        int16_t parent, own;
        uint16_t ownFlags;
        int16_t expected;
    } cases[] = {{0x7fff, 0x4000, 0x0200, 0x4000}, {0, 0x4000, 0x0200, 0}, {0x7fff, 0x7fff, 0x0200, 0x7fff},
                 {0x3000, 0x7fff, 0x0200, 0x3000}, {0x1234, 0x10, 0x0000, 0x1234}, {0x7fff, -5, 0x0200, 0}};
    for (const Case& c : cases) {
        const KWRenderState parent = State(0, 1, 1, 1, 1, c.parent);
        const KWRenderState own = State(c.ownFlags, 1, 1, 1, 1, c.own);
        KWRenderState out;
        KWRenderState::Combine(&out, &parent, &own);
        EXPECT_EQ(out.alpha, c.expected) << c.parent << " " << c.own;
    }
}

TEST_F(RenderState, SetCurrentScalesAlphaByColourAlphaAndTintsTheFog)
{
    const KWRenderState own = State(0x0002, 1, 1, 1, 0.5f);
    KWRenderState::SetCurrent(&own);
    EXPECT_EQ(g_CurrentRenderState.alpha, 16383);
    // alpha (the parent's, as Combine takes it) x colour alpha, truncated and clamped to
    // 0..32767.
    const struct {
        int16_t alpha;
        float colourAlpha;
        int16_t expected;
    } scaled[] = {{1, 1.0f, 1},      {3, 0.5f, 1},          {1, 0.5f, 0},          {0x7fff, 1.0f, 0x7fff},
                  {0x7fff, 2.0f, 0x7fff}, {100, -1.0f, 0}, {100, 0.0f, 0}};
    for (const auto& c : scaled) {
        g_ParentRenderState = State(0, 1, 1, 1, 1, c.alpha);
        const KWRenderState scaledOwn = State(0x0002, 1, 1, 1, c.colourAlpha);
        KWRenderState::SetCurrent(&scaledOwn);
        EXPECT_EQ(g_CurrentRenderState.alpha, c.expected) << c.alpha << " x " << c.colourAlpha;
    }

    g_ParentRenderState = State(0x0004, 0.5f, 1.0f, 2.0f, 0.0f);
    g_FogState.colour = 0x80808080u;  // bytes r, g, b, a = 0x80 each
    const KWRenderState plain = KWRenderState::Default();
    KWRenderState::SetCurrent(&plain);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&g_FogState.colour);
    EXPECT_EQ(b[0], 0x40);
    EXPECT_EQ(b[1], 0x80);
    EXPECT_EQ(b[2], 0xFF);  // clamped
    EXPECT_EQ(b[3], 0x00);
    // A byte of 1 keeps its value under a factor of 1 and is lost under less.
    g_ParentRenderState = State(0x0004, 1.0f, 0.99f, 1.0f, 1.0f);
    g_FogState.colour = 0x01010101u;
    KWRenderState::SetCurrent(&plain);
    EXPECT_EQ(g_FogState.colour, 0x01010001u);
}

TEST_F(RenderState, FogStartValuesAndTheOverrideWhileSwitchedOn)
{
    EXPECT_EQ(g_FogState.colour, 0x80808080u);
    EXPECT_EQ(g_FogState.start, FLT_MIN);
    EXPECT_EQ(g_FogState.end, FLT_MAX);
    EXPECT_EQ(g_FogState.on, 0);
    const KWRenderState plain = KWRenderState::Default();
    KWRenderState::SetCurrent(&plain);
    EXPECT_EQ(g_FogState.start, FLT_MIN);  // switch off: untouched
    g_FogOverride.on = 1;
    KWRenderState::SetCurrent(&plain);
    EXPECT_EQ(g_FogState.colour, 0x7f404040u);
    EXPECT_EQ(g_FogState.start, 50.0f);
    EXPECT_EQ(g_FogState.end, 120.0f);
    EXPECT_FLOAT_EQ(g_FogState.farAmount, 0.8f);
    EXPECT_EQ(g_FogState.nearAmount, 0.0f);
}

TEST_F(RenderState, DebugModeTableAndRepeats)
{
    struct Case {
        int32_t mode;
        uint8_t parentMode;
        bool debug;
    } cases[] = {{0, 0, false}, {1, 6, true}, {2, 1, false}, {3, 0, true},
                 {4, 2, false}, {5, 3, true}, {6, 5, false}, {7, 7, false}};
    for (const Case& c : cases) {
        g_RenderDebugMode = c.mode;
        KWRenderState::ApplyDebugMode();
        EXPECT_EQ(g_ParentRenderState.mode, c.parentMode) << c.mode;
        EXPECT_EQ((g_ParentRenderState.flags & 1) != 0, c.debug) << c.mode;
    }
    // Repeating a mode changes nothing, even when the parent was changed meanwhile.
    g_ParentRenderState.mode = 9;
    KWRenderState::ApplyDebugMode();
    EXPECT_EQ(g_ParentRenderState.mode, 9);
    // Other modes leave the parent alone.
    g_RenderDebugMode = 12;
    KWRenderState::ApplyDebugMode();
    EXPECT_EQ(g_ParentRenderState.mode, 9);
}
