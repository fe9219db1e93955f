// The shader pipeline on the recording device: creation and release, selection and
// its cache, stream binding, the constant uploads, and what the assembled texts
// compute (run by the interpreter over the uploaded constants).
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderInterpreter.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCShaderTexts.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWRenderState.h"
#include "tests/support/engine/RecordedDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace PCDev;

namespace {

class ShaderPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedFog = g_FogState;
        CreateShaders();
        g_ShaderPipeline.argbInterp = 0.0f;
        device->ResetCounts();
    }
    void TearDown() override
    {
        ReleaseShaders();
        g_FogState = savedFog;
        g_ProjectionDepthScale = 1.0f;
    }
    const float* C(int r) const { return device->m_Constants[r]; }
    void ExpectC(int r, float x, float y, float z, float w, float tolerance = 1e-5f) const
    {
        EXPECT_NEAR(C(r)[0], x, tolerance) << "c" << r;
        EXPECT_NEAR(C(r)[1], y, tolerance) << "c" << r;
        EXPECT_NEAR(C(r)[2], z, tolerance) << "c" << r;
        EXPECT_NEAR(C(r)[3], w, tolerance) << "c" << r;
    }
    void SetC(int r, float x, float y, float z, float w)
    {
        const float v[4] = {x, y, z, w};
        device->SetVertexShaderConstantF(uint32_t(r), v, 1);
    }
    PCDeviceVertexBuffer* Buffer()
    {
        PCDeviceVertexBuffer* b = nullptr;
        device->CreateVertexBuffer(256, 0, &b);
        buffers.push_back(b);
        return b;
    }
    TestSupport::RecordedDevice recorded{64, 64};
    PCDeviceRecorder* const device = recorded.device;
    KWFogState savedFog;
    std::vector<PCDeviceVertexBuffer*> buffers;
};

// The feature text n assembled, and a run of it over the device's constants.
struct Oracle {
    PCShader::Program program;
    float v[16][4] = {};
    explicit Oracle(uint32_t features)
    {
        static char text[32768];
        const size_t n = ExpandFeatureText(g_FeatureTemplate, features, text, sizeof text);
        EXPECT_TRUE(n && AssembleShaderText(text, n, g_ShaderMacros, kShaderMacroCount, &program, nullptr));
        // Inputs as Direct3D fills missing components: position and normal w = 1.
        Set(0, 0, 0, 0, 1);
        Set(1, 0, 0, 1, 1);
        Set(2, 1, 1, 1, 1);
        Set(14, 1, 1, 1, 1);
    }
    void Set(int r, float x, float y, float z, float w) { v[r][0] = x, v[r][1] = y, v[r][2] = z, v[r][3] = w; }
    PCShaderVertexOutput Run(const PCDeviceRecorder& d) const
    {
        PCShaderVertexOutput out;
        RunShaderProgram(program, d.m_Constants, v, &out);
        return out;
    }
};

}  // namespace

TEST_F(ShaderPipeline, CreationFillsEverySlotAndReleaseClearsThem)
{
    EXPECT_EQ(device->m_LiveShaders, 270);
    EXPECT_EQ(device->m_LiveDeclarations, 13);
    for (auto* f : g_ShaderPipeline.feature) ASSERT_NE(f, nullptr);
    for (auto* s : g_ShaderPipeline.special) ASSERT_NE(s, nullptr);
    ExpectC(8, 0.0f, 1.0f, 51.0f, 256.0f);
    ExpectC(25, 0.5f, 0.25f, 2.0f, 12.0f);
    // Declaration 6: base, colours, eight morph streams and the skin stream.
    auto* d6 = static_cast<PCRecorderDeclaration*>(g_ShaderPipeline.declarations[6]);
    ASSERT_EQ(d6->elements.size(), 15u);
    EXPECT_EQ(d6->elements[12].stream, 10);
    EXPECT_EQ(d6->elements[12].usageIndex, 8);
    EXPECT_EQ(d6->elements[14].offset, 4);
    // The special slots hold the texts of their table positions.
    EXPECT_EQ(static_cast<PCRecorderShader*>(g_ShaderPipeline.special[0])->program.screenSpace, 1);

    SelectShader(5);
    ReleaseShaders();
    EXPECT_EQ(device->m_LiveShaders, 0);
    EXPECT_EQ(device->m_LiveDeclarations, 0);
    EXPECT_EQ(device->m_Shader, nullptr);
    for (auto* f : g_ShaderPipeline.feature) ASSERT_EQ(f, nullptr);
    for (auto* s : g_ShaderPipeline.special) ASSERT_EQ(s, nullptr);
    for (auto* d : g_ShaderPipeline.declarations) ASSERT_EQ(d, nullptr);
    EXPECT_EQ(g_ShaderPipeline.currentDeclaration, -1);
    EXPECT_EQ(g_ShaderPipeline.currentType, -1);
    CreateShaders();
    EXPECT_EQ(device->m_LiveShaders, 270);
    ExpectC(8, 0.0f, 1.0f, 51.0f, 256.0f);
}

TEST_F(ShaderPipeline, AFailedSlotStaysEmptyAndSelectingItSetsNoShader)
{
    ReleaseShaders();
    device->m_FailCall = "CreateVertexShader";
    CreateShaders();
    EXPECT_EQ(g_ShaderPipeline.special[13], nullptr);
    EXPECT_EQ(g_ShaderPipeline.feature[0], nullptr);
    device->m_FailCall.clear();
    SelectShader(3);
    EXPECT_EQ(device->m_Shader, nullptr);
    EXPECT_EQ(device->m_Declaration, g_ShaderPipeline.declarations[2]);
    // A text that does not assemble leaves its handle empty and says where.
    PCVertexShader* s = reinterpret_cast<PCVertexShader*>(&s);
    EXPECT_FALSE(AssembleVertexShader("vs.1.1\nmov oPos, v0\n", &s));
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(g_LastShaderError.line, 2);
}

TEST_F(ShaderPipeline, SelectionKeepsTheCacheRules)
{
    // Ten selections of one type: one shader and one declaration call.
    for (int i = 0; i < 10; ++i) SelectShader(5);
    EXPECT_EQ(device->Count("SetVertexShader"), 1);
    EXPECT_EQ(device->Count("SetVertexDeclaration"), 1);
    EXPECT_EQ(device->m_Shader, g_ShaderPipeline.special[2]);
    EXPECT_EQ(device->m_Declaration, g_ShaderPipeline.declarations[12]);

    // Types 6-8 and values outside 1-14 only forget the feature index and the mask.
    SetFeatureShader(7);
    AddShaderFeatures(0x81);
    device->ResetCounts();
    for (int type : {6, 7, 8, 0, 15, -3}) {
        SelectShader(type);
        EXPECT_EQ(g_ShaderPipeline.currentFeature, -1);
        EXPECT_EQ(g_ShaderPipeline.pendingMask, 0);
    }
    EXPECT_EQ(device->TotalCalls(), 0);

    // SetFeatureShader(-1): no shader, the remembered index stays; the special type goes.
    SetFeatureShader(42);
    SetFeatureShader(-1);
    EXPECT_EQ(g_ShaderPipeline.currentFeature, 42);
    EXPECT_EQ(g_ShaderPipeline.currentType, -1);
    EXPECT_EQ(device->m_Shader, nullptr);

    // Type 12 keeps declaration 7 when it is current; otherwise it sets 3.
    struct Case {
        int before, type, after;
    };
    const Case cases[] = {{7, 12, 7}, {5, 12, 3}, {3, 12, 3}, {10, 13, 10}, {9, 13, 6}, {9, 14, 9}, {7, 14, 5}};
    for (const Case& c : cases) {
        g_ShaderPipeline.currentDeclaration = c.before;
        g_ShaderPipeline.currentType = -1;
        device->ResetCounts();
        SelectShader(c.type);
        EXPECT_EQ(g_ShaderPipeline.currentDeclaration, c.after) << c.before << " " << c.type;
        EXPECT_EQ(device->Count("SetVertexDeclaration"), c.before == c.after ? 0 : 1) << c.before << " " << c.type;
        EXPECT_EQ(device->Count("SetVertexShader"), 1);
    }
}

TEST_F(ShaderPipeline, StreamsChooseTheDeclaration)
{
    PCDeviceVertexBuffer* a = Buffer();
    PCDeviceVertexBuffer* morph3 = Buffer();
    PCDeviceVertexBuffer* morph4 = Buffer();
    PCDeviceVertexBuffer* skin = Buffer();
    struct Case {
        bool m3, m4, s11, keep;
        int declaration;
    };
    const Case cases[] = {
        {false, false, false, false, 3}, {true, true, false, false, 4}, {false, false, true, false, 5},
        {false, true, true, false, 6},   {true, false, true, true, -1},
    };
    for (const Case& c : cases) {
        ClearStreams();
        g_ShaderPipeline.currentDeclaration = -1;
        SetStream(0, a, 32, 0);
        if (c.m3) SetStream(3, morph3, 16, 0);
        if (c.m4) SetStream(4, morph4, 16, 64);
        if (c.s11) SetStream(11, skin, 20, 0);
        device->ResetCounts();
        ApplyStreams(c.keep);
        EXPECT_EQ(g_ShaderPipeline.currentDeclaration, c.declaration);
        EXPECT_EQ(device->Count("SetVertexDeclaration"), c.keep ? 0 : 1);
        EXPECT_EQ(device->m_Streams[0].buffer, a);
        EXPECT_EQ(device->m_Streams[11].buffer, c.s11 ? skin : nullptr);
        // The highest morph stream feeds every morph input above it.
        PCDeviceVertexBuffer* high = c.m4 ? morph4 : c.m3 ? morph3 : nullptr;
        for (int s = 5; s <= 10; ++s) EXPECT_EQ(device->m_Streams[s].buffer, high) << s;
        if (c.m4) {
            EXPECT_EQ(device->m_Streams[10].offset, 64u);
        }
    }
    // Applying again with nothing changed sets no declaration.
    ApplyStreams(false);
    device->ResetCounts();
    ApplyStreams(false);
    EXPECT_EQ(device->Count("SetVertexDeclaration"), 0);
    ClearStream(0);
    EXPECT_EQ(device->m_Streams[0].buffer, nullptr);
    EXPECT_EQ(g_ShaderPipeline.streams[0].set, 0);
    for (auto* b : buffers) device->ReleaseVertexBuffer(b);
}

TEST_F(ShaderPipeline, FlatShaderKinds)
{
    PCDeviceVertexBuffer* a = Buffer();
    struct Case {
        int kind;
        bool morph;
        int slot, declaration;
    };
    const Case cases[] = {{6, false, 11, 9}, {6, true, 11, 9}, {7, false, 11, 9},
                          {7, true, 12, 10}, {0, true, 10, 7}, {3, false, 10, 7}};
    for (const Case& c : cases) {
        ClearStreams();
        SetStream(0, a, 32, 0);
        if (c.morph) SetStream(3, a, 16, 0);
        SelectFlatShader(c.kind);
        EXPECT_EQ(device->m_Shader, g_ShaderPipeline.special[c.slot]) << c.kind;
        EXPECT_EQ(device->m_Declaration, g_ShaderPipeline.declarations[c.declaration]) << c.kind;
        EXPECT_EQ(device->m_Streams[0].buffer, a);
    }
    device->ResetCounts();
    SelectFlatShader(0);
    SelectFlatShader(0);
    EXPECT_EQ(device->Count("SetVertexShader"), 0);
    EXPECT_EQ(device->Count("SetVertexDeclaration"), 0);
    for (auto* b : buffers) device->ReleaseVertexBuffer(b);
}

TEST_F(ShaderPipeline, LightUploads)
{
    // A world turned 90 degrees about y and moved: its transpose turns back.
    KWMatrix world = KWMatrix::Identity();
    world.m[0][0] = 0, world.m[0][2] = -1, world.m[2][0] = 1, world.m[2][2] = 0;
    world.m[3][0] = 10, world.m[3][1] = 20, world.m[3][2] = 30;

    const KWVector dirs[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const KWVector cols[3] = {{0.5f, 0.25f, 0.125f, 0.0f}, {1, 1, 1, 0.3f}, {0, 0, 0, 0}};
    UploadDirectionalLights(dirs, cols, world);
    // Direction (1, 0, 0) through the transpose: (0, 0, 1); negated.
    ExpectC(4, 0, 0, -1, 1);
    ExpectC(5, 0, -1, 0, 1);
    ExpectC(30, 1, 0, 0, 1);
    ExpectC(6, 0.5f, 0.25f, 0.125f, 1.0f);
    ExpectC(7, 1, 1, 1, 1);

    // Point lights: one light zeroes light 1's registers; three zero light 3's.
    for (int r : {19, 20, 26, 27}) SetC(r, 9, 9, 9, 9);
    const KWVector pos[4] = {{11, 20, 30, 1}, {10, 22, 30, 1}, {10, 20, 33, 1}, {0, 0, 0, 1}};
    const KWVector pc[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    const float ranges[4] = {2, 4, 8, 16};
    UploadPointLights(1, pos, pc, ranges, world);
    ExpectC(15, 0, 0, 1, 0);  // (1, 0, 0) from the world's origin, turned back
    ExpectC(16, 1, 0, 0, 1);
    ExpectC(19, 0, 0, 0, 0);
    ExpectC(20, 0, 0, 0, 0);
    ExpectC(18, 0.5f, 0, 0, 0);
    ExpectC(26, 9, 9, 9, 9);
    UploadPointLights(3, pos, pc, ranges, world);
    ExpectC(19, 0, 2, 0, 0);
    ExpectC(22, -3, 0, 0, 0);
    ExpectC(26, 0, 0, 0, 0);
    ExpectC(27, 0, 0, 0, 0);
    ExpectC(18, 0.5f, 0.25f, 0.125f, 0);

    // Spot lights: the fixed cone and light 0's zeroing of light 1.
    for (int r : {46, 47, 48, 49}) SetC(r, 9, 9, 9, 9);
    const KWVector sd[2] = {{2, 0, 0, 0}, {0, 1, 0, 0}};
    UploadSpotLights(1, pos, pc, world, sd);
    const float inner = std::cos(15.0f * 3.14159265f / 180.0f), outer = std::cos(30.0f * 3.14159265f / 180.0f);
    ExpectC(40, inner, outer, inner, outer);
    ExpectC(42, 1.0f / (inner - outer), 1.0f / (inner - outer), 0, 0, 1e-3f);
    ExpectC(43, 0, 0, 1, 0);
    ExpectC(44, 0, 0, 2, 1);
    ExpectC(45, 1, 0, 0, 1);
    ExpectC(41, 0.5f, 0, 0, 0);
    for (int r : {46, 47, 48, 49}) ExpectC(r, 0, 0, 0, 0);
}

// The thirteen declarations, element by element: stream, offset, type, usage and index.
TEST_F(ShaderPipeline, DeclarationsHoldTheirElements)
{
    const std::string base = "0@0 FLOAT3 POSITION0, 0@12 FLOAT3 NORMAL0, 0@24 FLOAT2 TEXCOORD0";
    const std::string colours = "1@0 COLOR COLOR0, 2@0 COLOR COLOR1";
    const std::string morph = "3@0 FLOAT4 POSITION1, 4@0 FLOAT4 POSITION2, 5@0 FLOAT4 POSITION3, "
                              "6@0 FLOAT4 POSITION4, 7@0 FLOAT4 POSITION5, 8@0 FLOAT4 POSITION6, "
                              "9@0 FLOAT4 POSITION7, 10@0 FLOAT4 POSITION8";
    const std::string skin = "11@0 COLOR BLENDINDICES0, 11@4 FLOAT4 BLENDWEIGHT0";
    const std::string expect[13] = {
        "0@0 FLOAT4 POSITIONT0, 0@16 COLOR COLOR0",
        "0@0 FLOAT4 POSITION0, 0@16 COLOR COLOR0",
        "0@0 FLOAT4 POSITIONT0, 0@16 COLOR COLOR0, 0@20 FLOAT2 TEXCOORD0",
        base + ", " + colours,
        base + ", " + colours + ", " + morph,
        base + ", " + colours + ", " + skin,
        base + ", " + colours + ", " + morph + ", " + skin,
        base,
        base + ", " + morph,
        base + ", " + skin,
        base + ", " + morph + ", " + skin,
        "0@0 FLOAT4 POSITIONT0, 0@16 COLOR COLOR0, 0@20 FLOAT2 TEXCOORD0, 0@28 FLOAT2 TEXCOORD1, "
        "0@36 FLOAT2 TEXCOORD2",
        "0@0 FLOAT3 POSITION0, 0@12 FLOAT3 NORMAL0, 0@24 COLOR COLOR0, 0@28 FLOAT2 TEXCOORD0",
    };
    // Direct3D 9's numbers of the types and usages.
    auto typeName = [](uint8_t t) -> std::string {
        switch (t) {
        case 1: return "FLOAT2";
        case 2: return "FLOAT3";
        case 3: return "FLOAT4";
        case 4: return "COLOR";
        default: return "type" + std::to_string(t);
        }
    };
    auto usageName = [](uint8_t u) -> std::string {
        switch (u) {
        case 0: return "POSITION";
        case 1: return "BLENDWEIGHT";
        case 2: return "BLENDINDICES";
        case 3: return "NORMAL";
        case 5: return "TEXCOORD";
        case 9: return "POSITIONT";
        case 10: return "COLOR";
        default: return "usage" + std::to_string(u);
        }
    };
    for (uint32_t d = 0; d < 13; ++d) {
        PCVertexElement e[24];
        const uint32_t n = ShaderDeclarationElements(d, e, 24);
        std::string got;
        for (uint32_t i = 0; i < n; ++i) {
            if (i) got += ", ";
            got += std::to_string(e[i].stream) + "@" + std::to_string(e[i].offset) + " " + typeName(e[i].type) + " " +
                   usageName(e[i].usage) + std::to_string(e[i].usageIndex);
            EXPECT_EQ(e[i].method, 0) << d << " " << i;
        }
        EXPECT_EQ(got, expect[d]) << "declaration " << d;
        // The device's declaration was made from the same elements.
        auto* made = static_cast<PCRecorderDeclaration*>(g_ShaderPipeline.declarations[d]);
        ASSERT_NE(made, nullptr) << d;
        EXPECT_EQ(made->elements.size(), n) << d;
    }
    PCVertexElement small[14];
    EXPECT_EQ(ShaderDeclarationElements(6, small, 14), 0u);
    EXPECT_EQ(ShaderDeclarationElements(13, small, 14), 0u);
}

// Every special type selects its slot's shader and its declaration, and is remembered.
TEST_F(ShaderPipeline, SpecialTypesSelectTheirSlotAndDeclaration)
{
    struct Case {
        int type, slot, declaration;
    };
    const Case cases[] = {{1, 1, 1},  {2, 0, 0},  {3, 13, 2}, {4, 3, 11}, {5, 2, 12}, {9, 4, 3},
                          {10, 5, 5}, {11, 6, 6}, {12, 7, 3}, {13, 9, 6}, {14, 8, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetFeatureShader(c.type + 100);
        g_ShaderPipeline.currentDeclaration = -1;
        device->ResetCounts();
        SelectShader(c.type);
        EXPECT_EQ(device->m_Shader, g_ShaderPipeline.special[c.slot]);
        EXPECT_EQ(device->m_Declaration, g_ShaderPipeline.declarations[c.declaration]);
        EXPECT_EQ(g_ShaderPipeline.currentType, c.type);
        EXPECT_EQ(g_ShaderPipeline.currentDeclaration, c.declaration);
        EXPECT_EQ(g_ShaderPipeline.currentFeature, -1);
        EXPECT_EQ(device->Count("SetVertexShader"), 1);
    }
    // A feature index selects its own shader (the index taken modulo 256) and forgets the
    // special type, so the next selection of a type sets its shader again.
    SetFeatureShader(37);
    EXPECT_EQ(device->m_Shader, g_ShaderPipeline.feature[37]);
    EXPECT_EQ(g_ShaderPipeline.currentFeature, 37);
    SetFeatureShader(256 + 5);
    EXPECT_EQ(device->m_Shader, g_ShaderPipeline.feature[5]);
    device->ResetCounts();
    SelectShader(14);
    EXPECT_EQ(device->Count("SetVertexShader"), 1);
    EXPECT_EQ(device->m_Shader, g_ShaderPipeline.special[8]);
    // ClearVertexShader forgets everything and sets no shader.
    AddShaderFeatures(0x12);
    AddShaderFeatures(0x40);
    EXPECT_EQ(g_ShaderPipeline.pendingMask, 0x52);
    ClearVertexShader();
    EXPECT_EQ(device->m_Shader, nullptr);
    EXPECT_EQ(g_ShaderPipeline.currentType, -1);
    EXPECT_EQ(g_ShaderPipeline.currentDeclaration, -1);
    EXPECT_EQ(g_ShaderPipeline.currentFeature, -1);
    EXPECT_EQ(g_ShaderPipeline.pendingMask, 0);
}

// All four point lights and both spot lights: each light's registers and reciprocals.
TEST_F(ShaderPipeline, EveryPointAndSpotLightHasItsRegisters)
{
    const KWMatrix world = KWMatrix::Identity();
    const KWVector pos[4] = {{1, 0, 0, 1}, {0, 2, 0, 1}, {0, 0, 3, 1}, {4, 5, 6, 1}};
    const KWVector col[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}};
    const float ranges[4] = {2, 4, 8, 16};
    UploadPointLights(4, pos, col, ranges, world);
    ExpectC(15, 1, 0, 0, 0);
    ExpectC(16, 1, 0, 0, 1);
    ExpectC(19, 0, 2, 0, 0);
    ExpectC(20, 0, 1, 0, 1);
    ExpectC(22, 0, 0, 3, 0);
    ExpectC(23, 0, 0, 1, 1);
    ExpectC(26, 4, 5, 6, 0);
    ExpectC(27, 0.5f, 0.5f, 0.5f, 1);
    ExpectC(18, 0.5f, 0.25f, 0.125f, 0.0625f);
    // More than four: the first four only.
    SetC(18, 9, 9, 9, 9);
    UploadPointLights(6, pos, col, ranges, world);
    ExpectC(18, 0.5f, 0.25f, 0.125f, 0.0625f);
    // None: every reciprocal 0.
    UploadPointLights(0, pos, col, ranges, world);
    ExpectC(18, 0, 0, 0, 0);

    const KWVector dir[2] = {{0, 0, 4, 0}, {0, -0.5f, 0, 0}};
    for (int r = 40; r <= 49; ++r) SetC(r, 9, 9, 9, 9);
    UploadSpotLights(2, pos, col, world, dir);
    ExpectC(43, 1, 0, 0, 0);
    ExpectC(44, 0, 0, 4, 1);
    ExpectC(45, 1, 0, 0, 1);
    ExpectC(46, 0, 2, 0, 0);
    ExpectC(47, 0, -0.5f, 0, 1);
    ExpectC(48, 0, 1, 0, 1);
    ExpectC(41, 0.25f, 2.0f, 0, 0);
    ExpectC(49, 0, 0, 0, 0);
    // Translated world: positions are taken from the world's origin.
    KWMatrix moved = KWMatrix::Identity();
    moved.m[3][0] = 1, moved.m[3][1] = 2, moved.m[3][2] = 3;
    UploadSpotLights(1, pos, col, moved, dir);
    ExpectC(43, 0, -2, -3, 0);
    ExpectC(41, 0.25f, 0, 0, 0);
    UploadPointLights(1, pos, col, ranges, moved);
    ExpectC(15, 0, -2, -3, 0);
    // A world turned 90 degrees about x (model y is world z, model z is world -y): world
    // (0, 2, 0) is model (0, 0, -2); the world direction (0, 0, 1) is model (0, 1, 0).
    KWMatrix turned = KWMatrix::Identity();
    turned.m[1][1] = 0, turned.m[1][2] = 1, turned.m[2][1] = -1, turned.m[2][2] = 0;
    const KWVector up[1] = {{0, 2, 0, 1}};
    UploadPointLights(1, up, col, ranges, turned);
    ExpectC(15, 0, 0, -2, 0);
    const KWVector forward[3] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    UploadDirectionalLights(forward, col, turned);
    ExpectC(4, 0, -1, 0, 1);
    ExpectC(5, 0, 0, 1, 1);
    // Directional colours take alpha 1 whatever their own.
    const KWVector dirs[3] = {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}};
    const KWVector cols[3] = {{0.1f, 0.2f, 0.3f, 0.0f}, {0.4f, 0.5f, 0.6f, 0.5f}, {0.7f, 0.8f, 0.9f, 7.0f}};
    UploadDirectionalLights(dirs, cols, world);
    ExpectC(4, 0, 0, -1, 1);
    ExpectC(5, 0, -1, 0, 1);
    ExpectC(30, -1, 0, 0, 1);
    ExpectC(6, 0.1f, 0.2f, 0.3f, 1);
    ExpectC(7, 0.4f, 0.5f, 0.6f, 1);
    ExpectC(31, 0.7f, 0.8f, 0.9f, 1);
}

TEST_F(ShaderPipeline, FogConstantsAndStates)
{
    g_FogState = {0x80403020u, 100.0f, 500.0f, 0.8f, 0.1f, 1};
    g_ShaderPipeline.argbInterp = 0.25f;
    g_ProjectionDepthScale = 2.0f;
    SetFogConstants(true);
    const float B = 0.2f, C = 0.9f, d = 100.0f, e = 500.0f, k = 2.0f;
    ExpectC(14, (C - B) * e * d * k / (e - d), 0.5f * ((e + d) * (B - C) / (e - d) + B + C), 0.25f, 0.0f, 1e-3f);
    EXPECT_EQ(CachedRenderState(RS_FOGENABLE), 1u);
    EXPECT_EQ(CachedRenderState(RS_FOGCOLOR), 0x80203040u);  // red and blue exchanged
    SetFogConstants(false);
    ExpectC(14, 0, 0, 0.25f, 0);
    EXPECT_EQ(CachedRenderState(RS_FOGENABLE), 0u);
    g_FogState.on = 0;
    SetFogConstants(true);
    ExpectC(14, 0, 0, 0.25f, 0);
    // The scroll and the environment matrix.
    SetScrollUV({0.5f, 0.25f, 0, 0});
    ExpectC(4, 0.5f, 0.25f, 0, 0);
    SetC(25, 0, 0, 0, 0);
    KWMatrix env = KWMatrix::Identity();
    env.m[0][3] = 7;
    SetEnvMatrix(env);
    ExpectC(9, 1, 0, 0, 7);
    ExpectC(11, 0, 0, 1, 0);
    ExpectC(25, 0.5f, 0.25f, 2.0f, 12.0f);
}

// What the feature texts compute, run on the constants the uploads leave.
TEST_F(ShaderPipeline, InterpreterTable)
{
    // An orthographic view with clip w = k z.
    const float k = 16777215.0f / 1000.0f;
    g_ProjectionDepthScale = k;
    auto view = [&] {
        SetC(0, 1, 0, 0, 0);
        SetC(1, 0, 1, 0, 0);
        SetC(2, 0, 0, 0.001f, k);
        SetC(3, 0, 0, 0, 0);
        SetC(50, 1, 1, 1, 1);         // VertexScale
        SetC(33, 0, 0, 0, 0);
        SetC(33, 0, 0, -1.0f, 1.0f);  // no distance fade in front of the camera
        const float white[4] = {1, 1, 1, 1};
        SetGlobalDiffuse(white);
    };
    view();

    // Fog: C at the start distance, B at the end.
    g_FogState = {0, 100.0f, 400.0f, 0.75f, 0.25f, 1};
    SetFogConstants(true);
    {
        Oracle o(0);
        o.Set(0, 0, 0, 100, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOFog][0], 0.75f, 1e-4f);
        o.Set(0, 0, 0, 400, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOFog][0], 0.25f, 1e-4f);
        o.Set(0, 0, 0, 250, 1);
        const float f = o.Run(*device).o[PCShader::kOFog][0];
        EXPECT_GT(f, 0.25f);
        EXPECT_LT(f, 0.75f);
        // Behind the camera: no fog.
        o.Set(0, 0, 0, -50, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOFog][0], 1.0f, 1e-6f);
        // Fog off: the factor is 0 in front of the camera, and behind it too.
        SetFogConstants(false);
        ExpectC(14, 0, 0, 0, 0);
        o.Set(0, 0, 0, 250, 1);
        EXPECT_EQ(o.Run(*device).o[PCShader::kOFog][0], 0.0f);
        o.Set(0, 0, 0, -5, 1);
        EXPECT_EQ(o.Run(*device).o[PCShader::kOFog][0], 0.0f);
        // Start = end: the constants are infinite, held to the largest float.
        g_FogState.end = g_FogState.start;
        SetFogConstants(true);
        o.Set(0, 0, 0, 99, 1);
        const float near = o.Run(*device).o[PCShader::kOFog][0];
        o.Set(0, 0, 0, 101, 1);
        const float far = o.Run(*device).o[PCShader::kOFog][0];
        EXPECT_TRUE(near == 0.0f || near == 1.0f) << near;
        EXPECT_TRUE(far == 0.0f || far == 1.0f) << far;
        SetFogConstants(false);
    }

    // Skinning: weights (1, 0, 0, 0) follow the first bone only; slot byte s reads c(51 + s).
    {
        Oracle o(kFeatureAN);
        for (int r = 51; r < 93; ++r) SetC(r, 100, 100, 100, 100);
        // Bone at c54: translation (5, 6, 7) (transposed rows).
        SetC(54, 1, 0, 0, 5);
        SetC(55, 0, 1, 0, 6);
        SetC(56, 0, 0, 1, 7);
        // Memory bytes 3, 9, 12, 0 -> D3DCOLOR reads (r, g, b, a) = bytes (2, 1, 0, 3).
        o.Set(5, 12 / 255.0f, 9 / 255.0f, 3 / 255.0f, 0);
        o.Set(4, 1, 0, 0, 0);
        o.Set(0, 1, 2, 3, 1);
        const PCShaderVertexOutput out = o.Run(*device);
        EXPECT_NEAR(out.o[PCShader::kOPos][0], 6.0f, 1e-4f);
        EXPECT_NEAR(out.o[PCShader::kOPos][1], 8.0f, 1e-4f);
        // A byte of 255 still addresses its own register (c306 is outside: zero).
        o.Set(5, 0, 0, 255 / 255.0f, 0);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOPos][0], 0.0f, 1e-4f);
    }

    // Deformers under VertexScale 0: the weighted targets replace the base position.
    {
        Oracle o(kFeatureDE);
        SetC(50, 0, 0, 0, 0);
        SetC(32, 0.5f, 0.5f, 0, 0);
        SetC(36, 0, 0, 0, 0);
        o.Set(0, 100, 100, 100, 1);
        o.Set(6, 2, 4, 0, 0);
        o.Set(7, 4, 8, 0, 0);
        const PCShaderVertexOutput out = o.Run(*device);
        EXPECT_NEAR(out.o[PCShader::kOPos][0], 3.0f, 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOPos][1], 6.0f, 1e-5f);
        SetC(50, 1, 1, 1, 1);
    }

    // The point term: colour x (1/|L| - 1/range) x N.L, L unnormalised.
    {
        Oracle o(kFeaturePS);
        o.Set(2, 0, 0, 0, 1);  // black vertex: only the point light shows
        o.Set(14, 0, 0, 0, 1);
        const KWVector pos[2] = {{0, 0, 4, 1}, {0, 0, -100, 1}};
        const KWVector col[2] = {{1, 0.5f, 0.25f, 1}, {1, 1, 1, 1}};
        const float ranges[2] = {8, 1};
        UploadPointLights(2, pos, col, ranges, KWMatrix::Identity());
        o.Set(0, 0, 0, 0, 1);
        o.Set(1, 0, 0, 1, 1);
        const float att = (1.0f / 4.0f - 1.0f / 8.0f) * 4.0f;
        const PCShaderVertexOutput out = o.Run(*device);
        EXPECT_NEAR(out.o[PCShader::kOD0][0], 1.0f * att, 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOD0][1], 0.5f * att, 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOD0][2], 0.25f * att, 1e-5f);
    }

    // The spot ramp: full inside 15 degrees, none outside 30, linear in the cosine between.
    {
        Oracle o(kFeaturePD);
        o.Set(2, 0, 0, 0, 1);
        o.Set(14, 0, 0, 0, 1);
        const KWVector pos[1] = {{0, 0, 0, 1}};
        const KWVector col[1] = {{1, 1, 1, 1}};
        const KWVector dir[1] = {{0, 0, 1, 0}};
        UploadSpotLights(1, pos, col, KWMatrix::Identity(), dir);
        o.Set(1, 0, 0, -1, 1);  // facing the light
        const float inner = std::cos(15.0f * 3.14159265f / 180.0f), outer = std::cos(30.0f * 3.14159265f / 180.0f);
        for (float deg : {0.0f, 10.0f, 20.0f, 25.0f, 35.0f}) {
            const float a = deg * 3.14159265f / 180.0f;
            o.Set(0, 10 * std::sin(a), 0, 10 * std::cos(a), 1);
            const float c = std::cos(a);
            const float expect = c >= inner ? 1.0f : c >= outer ? (c - outer) / (inner - outer) : 0.0f;
            EXPECT_NEAR(o.Run(*device).o[PCShader::kOD0][0], expect, 1e-4f) << deg;
        }
    }

    // The directional term: sum of max(0, N . Dk) x colour k over the three lights, plus
    // the global ambient, times the vertex colour; alpha from the vertex colour.
    {
        Oracle o(kFeatureDR);
        SetC(14, 0, 0, 0, 0);
        SetC(4, 0, 0, 1, 0);           // light 0: straight on
        SetC(6, 0.2f, 0.3f, 0.4f, 1);
        SetC(5, 0, 0, -1, 0);          // light 1: from behind, no light
        SetC(7, 1, 1, 1, 1);
        SetC(30, 0, 0.6f, 0.8f, 0);    // light 2: N . D = 0.8
        SetC(31, 0.5f, 0.5f, 0.5f, 1);
        SetC(13, 0.1f, 0.1f, 0.1f, 0);
        o.Set(1, 0, 0, 1, 1);
        o.Set(2, 0.5f, 1, 1, 0.8f);
        const PCShaderVertexOutput out = o.Run(*device);
        EXPECT_NEAR(out.o[PCShader::kOD0][0], 0.5f * (0.2f + 0.4f + 0.1f), 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOD0][1], 0.3f + 0.4f + 0.1f, 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOD0][2], 0.4f + 0.4f + 0.1f, 1e-5f);
        EXPECT_NEAR(out.o[PCShader::kOD0][3], 0.8f, 1e-5f);
        SetC(13, 0, 0, 0, 0);
    }

    // Distance fade: alpha 1 at the fade start, 0 at its end.
    {
        Oracle o(0);
        const float start = 200 * k, end = 300 * k;
        SetC(33, 0, 0, end, 1.0f / (start - end));
        o.Set(0, 0, 0, 200, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOD0][3], 1.0f, 1e-4f);
        o.Set(0, 0, 0, 300, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOD0][3], 0.0f, 1e-4f);
        o.Set(0, 0, 0, 250, 1);
        EXPECT_NEAR(o.Run(*device).o[PCShader::kOD0][3], 0.5f, 1e-3f);
        SetC(33, 0, 0, -1.0f, 1.0f);
    }

    // Texture coordinates: EN from the normal, else the scroll offset; the rest (0, 0, 0, 1).
    {
        KWMatrix env = KWMatrix::Identity();
        env.m[0][0] = 0.5f, env.m[1][1] = 0.25f;
        SetEnvMatrix(env);
        Oracle en(kFeatureEN);
        en.Set(1, 0.4f, 0.8f, 0, 1);
        en.Set(3, 0.1f, 0.2f, 0, 0);
        const PCShaderVertexOutput a = en.Run(*device);
        EXPECT_NEAR(a.o[PCShader::kOT0][0], 0.1f + 0.2f, 1e-5f);
        EXPECT_NEAR(a.o[PCShader::kOT0][1], 0.2f + 0.2f, 1e-5f);
        EXPECT_EQ(a.o[PCShader::kOT0][3], 1.0f);
        KWMatrix scroll = KWMatrix::Zero();
        scroll.m[0][0] = 0.25f, scroll.m[0][1] = 0.5f;
        SetEnvMatrix(scroll);
        Oracle plain(0);
        plain.Set(3, 0.1f, 0.2f, 0, 0);
        const PCShaderVertexOutput b = plain.Run(*device);
        EXPECT_NEAR(b.o[PCShader::kOT0][0], 0.35f, 1e-5f);
        EXPECT_NEAR(b.o[PCShader::kOT0][1], 0.7f, 1e-5f);
        EXPECT_EQ(b.o[PCShader::kOT0][2], 0.0f);
    }
}
