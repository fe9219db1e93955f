// The fixed-function path on the recording device: declarations and material,
// colour, ambient, fog and texture states, and the engine's lights on device lights.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/render/KWRenderState.h"
#include "Platform/Address32.h"
#include "tests/support/engine/RecordedDevice.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

using namespace PCDev;

namespace {

// Gives each test a fresh 64 x 64 recording device. The module's state lives in the globals
// g_FixedFunction and g_FogState, so the fixture zeroes the first, saves and restores the second,
// and releases any declarations a test has made.
class FixedFunction : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFog = g_FogState;
        // TearDown releases the declarations even in tests that never create them, so the pointers
        // must start out null.
        std::memset(&g_FixedFunction, 0, sizeof g_FixedFunction);
    }
    void TearDown() override
    {
        // Runs while the recording device still exists, since fixture members are destroyed only
        // after TearDown.
        ReleaseFixedDeclarations();
        g_FogState = savedFog;
    }
    // Must stay declared before device, whose initialiser reads it.
    TestSupport::RecordedDevice recorded{64, 64};
    PCDeviceRecorder* const device = recorded.device;
    KWFogState savedFog;
};

// Builds a light from zeroed memory, with one value for both range arguments. The spot direction
// has length 2 on purpose: a device light holding 1 then shows that it was normalised.
KWLight Light(float x, float y, float z, float range, bool spot)
{
    KWLight l;
    std::memset(&l, 0, sizeof l);
    if (spot) l.InitSpot(0xFF4080C0u, {0, 0, 2, 0}, range, range);
    else l.InitPoint(0xFF4080C0u, range, range);
    l.m_Position = {x, y, z, 1};
    return l;
}

}  // namespace

TEST_F(FixedFunction, DeclarationsAndTheZeroMaterial)
{
    // A power other than 0 beforehand, so the 0 checked below must come from creation setting the
    // material.
    device->m_Material.power = 5.0f;
    ASSERT_TRUE(CreateFixedDeclarations());
    // Seven are the six in the table below plus meshCopy.
    EXPECT_EQ(device->m_LiveDeclarations, 7);
    EXPECT_EQ(device->m_Material.power, 0.0f);
    EXPECT_EQ(device->Count("SetMaterial"), 1);
    // Each declaration's elements as {stream, offset, usage, usage index}.
    using Element = std::tuple<uint16_t, uint16_t, uint8_t, uint8_t>;
    using Layout = std::vector<Element>;
    using namespace PCShader;
    // The colour follows a 16-byte screen position, x, y, z and w as floats. World positions take
    // 12 bytes, so their colour sits at offset 12.
    const Element colour0{0, 16, kColor, 0};
    struct Case {
        void (*set)();
        // A pointer to member, so the table can name the field while the declaration itself is
        // looked up only when the case runs.
        PCVertexDeclaration* PCFixedFunctionState::*member;
        Layout elements;
    };
    const Case cases[] = {
        {SetMeshDeclaration, &PCFixedFunctionState::mesh,
         {{0, 0, kPosition, 0}, {0, 12, kNormal, 0}, {0, 24, kTexCoord, 0}, {1, 0, kColor, 0}}},  // colour from stream 1
        {SetScreenLineDeclaration, &PCFixedFunctionState::screenLines, {{0, 0, kPositionT, 0}, colour0}},
        {SetWorldLineDeclaration, &PCFixedFunctionState::worldLines, {{0, 0, kPosition, 0}, {0, 12, kColor, 0}}},
        {SetScreenSpriteDeclaration, &PCFixedFunctionState::screenSprites,
         {{0, 0, kPositionT, 0}, colour0, {0, 20, kTexCoord, 0}}},
        {SetScreenQuadDeclaration, &PCFixedFunctionState::screenQuads,
         {{0, 0, kPositionT, 0}, colour0, {0, 20, kTexCoord, 0}, {0, 28, kTexCoord, 1}, {0, 36, kTexCoord, 2}}},
        {SetColouredMeshDeclaration, &PCFixedFunctionState::colouredMesh,
         {{0, 0, kPosition, 0}, {0, 12, kNormal, 0}, {0, 24, kColor, 0}, {0, 28, kTexCoord, 0}}},
    };
    for (const Case& c : cases) {
        c.set();
        auto* d = static_cast<PCRecorderDeclaration*>(g_FixedFunction.*c.member);
        ASSERT_EQ(device->m_Declaration, d);
        Layout layout;
        for (const PCVertexElement& e : d->elements) layout.emplace_back(e.stream, e.offset, e.usage, e.usageIndex);
        EXPECT_EQ(layout, c.elements);
    }
    // The copy is made but never set.
    EXPECT_NE(g_FixedFunction.meshCopy, nullptr);
    // TearDown will release once more, so a release with nothing left to free has to be harmless.
    // The null check below covers what that relies on.
    ReleaseFixedDeclarations();
    EXPECT_EQ(device->m_LiveDeclarations, 0);
    EXPECT_EQ(g_FixedFunction.screenQuads, nullptr);
}

TEST_F(FixedFunction, ColourAmbientFogAndTextureTransform)
{
    struct Ambient {
        float r, g, b, a;
        uint32_t expected;
    };
    // Channels are on a 0 to 255 scale, packed as alpha, red, green, blue. Fractions are cut off
    // and the range is clamped: 0.9 gives 00, 300 gives FF, -4 gives 00 and an alpha of 17.7 gives
    // 17, or 0x11.
    for (const Ambient& c : {Ambient{1, 1, 1, 1, 0x01010101u}, Ambient{255, 128, 0, 255, 0xFFFF8000u},
                             Ambient{0.9f, 300, -4, 17.7f, 0x1100FF00u}}) {
        SetFixedAmbient(c.r, c.g, c.b, c.a);
        EXPECT_EQ(CachedRenderState(RS_AMBIENT), c.expected);
    }
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);  // as an untextured draw leaves it
    SetFixedColour(1.0f, 0.5f, 0.0f, 0.25f);
    // Unlike the ambient, this colour runs from 0 to 1 and is scaled by 255 and cut off: alpha
    // 0.25 gives 63.75, so 0x3F, and green 0.5 gives 127.5, so 0x7F.
    EXPECT_EQ(CachedRenderState(RS_TEXTUREFACTOR), 0x3FFF7F00u);
    EXPECT_EQ(CachedTextureStageState(1, TSS_COLOROP), TOP_MODULATE);  // the colour tints stage 1
    // Stage 0 multiplies the vertex colour by the texture and doubles the result, so a half-bright
    // vertex colour leaves the texture about unchanged. Alpha is multiplied without the doubling.
    EXPECT_EQ(CachedTextureStageState(0, TSS_COLOROP), TOP_MODULATE2X);
    EXPECT_EQ(CachedTextureStageState(0, TSS_ALPHAOP), TOP_MODULATE);
    EXPECT_EQ(CachedTextureStageState(0, TSS_COLORARG1), TA_DIFFUSE);
    EXPECT_EQ(CachedTextureStageState(0, TSS_ALPHAARG2), TA_TEXTURE);
    EXPECT_EQ(CachedTextureStageState(1, TSS_COLORARG1), TA_CURRENT);
    EXPECT_EQ(CachedTextureStageState(1, TSS_COLORARG2), TA_TFACTOR);
    EXPECT_EQ(CachedTextureStageState(1, TSS_ALPHAOP), TOP_MODULATE);

    g_FogState = {0x80C04020u, 10.0f, 250.0f, 0, 0, 1};
    SetFixedFog(true);
    EXPECT_EQ(CachedRenderState(RS_FOGENABLE), 1u);
    // Red and blue change places between the fog state and the device colour: C0 40 20 becomes 20
    // 40 C0, while the alpha 80 stays.
    EXPECT_EQ(CachedRenderState(RS_FOGCOLOR), 0x802040C0u);
    EXPECT_EQ(CachedRenderState(RS_FOGVERTEXMODE), 3u);
    float start, end;
    // Render states are 32-bit integers, so the distances travel as the bit patterns of floats.
    // They are copied back bytewise, since a numeric conversion would give other values.
    const uint32_t s = CachedRenderState(RS_FOGSTART), e = CachedRenderState(RS_FOGEND);
    std::memcpy(&start, &s, 4);
    std::memcpy(&end, &e, 4);
    EXPECT_EQ(start, 10.0f);
    EXPECT_EQ(end, 250.0f);
    SetFixedFog(false);
    EXPECT_EQ(CachedRenderState(RS_FOGENABLE), 0u);

    KWMatrix t = KWMatrix::Identity();
    // One element off the diagonal also shows the orientation: a transposed matrix would hold 0.5
    // at [0][2] and 0 here.
    t.m[2][0] = 0.5f;
    SetTextureTransform(t);
    EXPECT_EQ(device->m_Transforms[TS_TEXTURE0].m[2][0], 0.5f);
}

// The lighting block a render state designates lives where a 32-bit address reaches.
KWDrawLighting s_Block;

// Lights fill the device slots in the order spot, point, directional: one spot in slot 0, one
// point in slot 1 and three directionals in slots 2 to 4. Later calls reuse the records with other
// state flags, so the order of the steps matters.
TEST_F(FixedFunction, LightsOnTheDeviceLights)
{
    const KWLight spot = Light(1, 2, 3, 40, true);
    const KWLight point = Light(-1, 0, 5, 12, false);
    // The record's lighting block gives the directional lights (count 3 only).
    KWDrawRecord set;
    set.Init();
    // Length 5, so the device light should get (0, -0.6, 0.8).
    set.m_Lighting.m_Directions[0][0] = 0, set.m_Lighting.m_Directions[0][1] = -3, set.m_Lighting.m_Directions[0][2] = 4;
    set.m_Lighting.m_Colours[0][0] = 0.1f, set.m_Lighting.m_Colours[0][1] = 0.2f, set.m_Lighting.m_Colours[0][2] = 0.3f;
    // (0, 0, 0) lights along (1, 0, 0), as does a direction summing to 0.
    for (int i = 0; i < 3; ++i) set.m_Lighting.m_Directions[1][i] = 0.0f;
    // Not a zero vector, but 1 + -1 is 0. Plain normalising would give about (0.71, -0.71, 0)
    // instead of the (1, 0, 0) expected below.
    set.m_Lighting.m_Directions[2][0] = 1, set.m_Lighting.m_Directions[2][1] = -1;
    set.m_SpotCount = 1, set.m_Spots[0] = const_cast<KWLight*>(&spot);
    set.m_PointCount = 1, set.m_Points[0] = const_cast<KWLight*>(&point);
    set.m_Points[1] = const_cast<KWLight*>(&point);  // past the count: not lit
    set.m_DirectionalCount = 3;
    // The record's copy of its state's lighting block gives the global ambient.
    set.m_State.flags = 0x40;
    // The test never writes to s_Block. The 0.25 goes only into the record's own copy, so finding
    // it in the global ambient shows which of the two is read.
    set.m_State.texture = Platform::ToAddr32(&s_Block);
    set.m_Lighting.m_Ambient[0] = 0.25f;
    // Every slot starts enabled, so the unused ones can end up off only if the call disables them.
    for (uint32_t i = 0; i < kMaxLights; ++i) device->m_LightEnabled[i] = true;
    SetFixedLights(nullptr, nullptr, &set, false);

    const PCLight& s = device->m_Lights[0];
    EXPECT_EQ(s.type, LIGHT_SPOT);
    EXPECT_EQ(s.position[2], 3.0f);
    EXPECT_EQ(s.range, 40.0f);
    // Direct3D divides by attenuation0 + attenuation1 * distance + attenuation2 * distance
    // squared. With these factors the spot fades with distance, while the point light has a
    // constant term instead.
    EXPECT_EQ(s.attenuation1, 1.0f);
    EXPECT_EQ(s.attenuation0, 0.0f);
    EXPECT_FLOAT_EQ(s.direction[2], 1.0f);
    // Direct3D cone angles span the whole cone, so pi reaches 90 degrees to each side of the axis.
    // Equal inner and outer angles leave no soft edge.
    EXPECT_FLOAT_EQ(s.theta, 3.14159265f);
    EXPECT_FLOAT_EQ(s.phi, 3.14159265f);
    EXPECT_FLOAT_EQ(s.diffuse[0], spot.m_Colour[0]);
    const PCLight& p = device->m_Lights[1];
    EXPECT_EQ(p.type, LIGHT_POINT);
    EXPECT_EQ(p.attenuation0, 1.0f);
    EXPECT_EQ(p.attenuation1, 0.0f);
    EXPECT_EQ(p.range, 12.0f);
    EXPECT_EQ(p.position[0], -1.0f);
    EXPECT_EQ(p.position[1], 0.0f);
    EXPECT_EQ(p.position[2], 5.0f);
    EXPECT_FLOAT_EQ(p.diffuse[0], point.m_Colour[0]);
    const PCLight& d = device->m_Lights[2];
    EXPECT_EQ(d.type, LIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(d.direction[1], -0.6f);
    EXPECT_FLOAT_EQ(d.direction[2], 0.8f);
    EXPECT_FLOAT_EQ(d.diffuse[2], 0.3f);
    for (uint32_t k : {3u, 4u}) {
        const PCLight& zero = device->m_Lights[k];
        EXPECT_EQ(zero.direction[0], 1.0f) << k;
        EXPECT_EQ(zero.direction[1], 0.0f) << k;
    }
    for (uint32_t i = 0; i < kMaxLights; ++i) EXPECT_EQ(device->m_LightEnabled[i], i < 5) << i;
    EXPECT_EQ(CachedRenderState(RS_LIGHTING), 1u);
    EXPECT_FLOAT_EQ(set.m_GlobalAmbient[0], 0.25f);
    // Any channel of the block's ambient counts: 0.75 in one of channels 1-3 alone is taken too.
    KWDrawRecord green;
    green.Init();
    green.m_State.flags = 0x40;
    green.m_State.texture = Platform::ToAddr32(&s_Block);
    for (int k = 1; k < 4; ++k) {
        // The global ambient is reset to 1 each round, so the 0 in channel 0 shows that the whole
        // colour is replaced, not just the channel that is lit.
        for (int i = 0; i < 4; ++i) green.m_Lighting.m_Ambient[i] = i == k ? 0.75f : 0.0f, green.m_GlobalAmbient[i] = 1.0f;
        SetFixedLights(nullptr, nullptr, &green, false);
        EXPECT_FLOAT_EQ(green.m_GlobalAmbient[0], 0.0f) << k;
        EXPECT_FLOAT_EQ(green.m_GlobalAmbient[k], 0.75f) << k;
    }
    // 0x4 alone takes the state's colour but not its alpha.
    green.m_State.flags = 0x4;
    // The state's colour becomes 0, 0.25, 0.5, 0.75 over a diffuse of all ones. Channel 2 must
    // then read 0.5, while alpha keeps 1 instead of taking 0.75.
    for (int i = 0; i < 4; ++i) green.m_State.colour[i] = 0.25f * float(i), green.m_GlobalDiffuse[i] = 1.0f;
    SetFixedLights(nullptr, nullptr, &green, false);
    EXPECT_EQ(green.m_GlobalDiffuse[2], 0.5f);
    EXPECT_EQ(green.m_GlobalDiffuse[3], 1.0f);

    // State flag 0x2 blends and leaves the lights as they are; blended draws do the
    // same. 0x4 and 0x2 put the state's colour and alpha into the global diffuse.
    device->ResetCounts();
    set.m_State.flags = 0x2 | 0x4;
    set.m_State.colour[3] = 0.5f;
    set.m_State.colour[1] = 0.75f;
    // Blending is switched off first, so the 1 read afterwards comes from state flag 0x2.
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
    SetFixedLights(nullptr, nullptr, &set, false);
    EXPECT_EQ(device->Count("SetLight"), 0);
    EXPECT_EQ(device->Count("LightEnable"), 0);
    EXPECT_EQ(CachedRenderState(RS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(set.m_GlobalDiffuse[3], 0.5f);
    EXPECT_EQ(set.m_GlobalDiffuse[1], 0.75f);
    set.m_State.flags = 0;
    // No state flag is set now; the last argument alone marks the draw as blended. The counts
    // still run from the reset above, so the zero below covers both calls.
    SetFixedLights(nullptr, nullptr, &set, true);
    EXPECT_EQ(device->Count("SetLight"), 0);

    DisableFixedLights();
    for (uint32_t i = 0; i < kMaxLights; ++i) EXPECT_FALSE(device->m_LightEnabled[i]);
    EXPECT_EQ(CachedRenderState(RS_LIGHTING), 0u);
}

// Without shaders, the display's glyphs and safe frame use the fixed declarations.
TEST(FixedFunctionDisplay, GlyphsAndTheSafeFrameUseTheScreenDeclarations)
{
    {
        TestSupport::RecordedDisplay<> recorded;
        // Has to be set before Init, which chooses between shaders and the fixed-function path.
        recorded.platform.deviceCaps.MaxStreams = 8;  // too few: the fixed-function path
        PCDisplay& display = recorded.display;
        ASSERT_TRUE(display.Init());
        ASSERT_FALSE(g_UseShaders);
        PCDeviceRecorder& device = recorded.Device();
        EXPECT_EQ(device.m_LiveDeclarations, 7);
        const float pos[4] = {10, 10, 0.5f, 1};
        display.DrawGlyph('A', pos, 0xFFFFFFFFu);
        EXPECT_EQ(device.m_Declaration, g_FixedFunction.screenSprites);
        // 16 bytes of position, 4 of colour and 8 of texture coordinates make 28. The safe frame's
        // lines have no texture coordinates, hence 20.
        EXPECT_EQ(device.m_Draws.back().stride, 28u);
        display.m_SafeFrameOn = 1;
        // The safe frame is drawn as the scene ends, so its flag must be set before this call.
        display.EndScene();
        EXPECT_EQ(device.m_Declaration, g_FixedFunction.screenLines);
        EXPECT_EQ(device.m_Draws.back().stride, 20u);
    }
    // This test has no fixture to release the declarations; they must be gone once the display is
    // destroyed at the end of the block.
    EXPECT_EQ(g_FixedFunction.mesh, nullptr);
    // Keeps states cached for the destroyed display's device from carrying over into later tests.
    ClearRenderStateCache();
}
