/*
 * Builds the vertex shaders and declarations for the device, then picks among them and fills the
 * constant registers for drawing. The choices are remembered in g_ShaderPipeline, so that most
 * selections reach the device only when something changes. Stream bindings are merely recorded by
 * SetStream and are sent when ApplyStreams or SelectFlatShader runs, which also derive the
 * declaration from them or from the requested kind. The upload functions write fixed registers,
 * and some share one: c4 holds either the UV scroll or the first directional light, whichever was
 * uploaded last.
 */
#include "Kordwell/pc/PCShaderPipeline.h"

#include "Kordwell/pc/PCShaderAssembler.h"
#include "Kordwell/pc/PCShaderTexts.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWRenderState.h"

#include <cmath>
#include <cstring>

using namespace PCDev;

PCShaderPipelineState g_ShaderPipeline;
float g_ProjectionDepthScale = 1.0f;
PCShader::Error g_LastShaderError;

namespace {

// Special types 1-14: slot and declaration (-1: the type selects nothing).
struct SpecialType {
    int8_t slot, declaration;
};
// Indexed directly by type, so entry 0 is filler. Types 6 to 8 are empty here because
// SelectFlatShader chooses their slots itself. Example: type 9 uses slot 4 with declaration 3.
const SpecialType kSpecialTypes[15] = {
    {-1, -1}, {1, 1}, {0, 0}, {13, 2}, {3, 11}, {2, 12}, {-1, -1}, {-1, -1},
    {-1, -1}, {4, 3}, {5, 5}, {6, 6},  {7, 3},  {9, 6},  {8, 5},
};
// The flat-colour shaders: (special type, slot, declaration).
constexpr int32_t kFlatSkinnedType = 6, kFlatMorphSkinnedType = 7, kFlatRigidType = 8;

void Upload(uint32_t reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(reg, v, 1));
}
void Upload(uint32_t reg, const KWVector& v) { Upload(reg, v.x, v.y, v.z, v.w); }

// v (x, y, z) times the 3 x 3 part of m, as a normal or direction is transformed.
KWVector Rotate(const KWVector& v, const KWMatrix& m)
{
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

// Sends without comparing; callers check currentDeclaration first. The number indexes the table
// unchecked and must be 0 to 12.
void SetDeclaration(int32_t number)
{
    g_ShaderPipeline.currentDeclaration = number;
    if (g_Device) CheckResult(g_Device->SetVertexDeclaration(g_ShaderPipeline.declarations[number]));
}

void SetSpecial(int32_t type, int32_t slot)
{
    g_ShaderPipeline.currentType = type;
    if (g_Device) CheckResult(g_Device->SetVertexShader(g_ShaderPipeline.special[slot]));
}

// ApplyStreams steps 1 and 2; returns (morph bound, stream 11 bound).
void BindStreams(bool* morph, bool* skin)
{
    PCShaderPipelineState& s = g_ShaderPipeline;
    int highest = -1;
    for (uint32_t i = 0; i < kStreamCount; ++i) {
        const KWStreamBinding& b = s.streams[i];
        if (!b.set) continue;
        if (g_Device) CheckResult(g_Device->SetStreamSource(i, b.buffer, b.offset, b.stride));
        if (i >= 3 && i <= 10) highest = int(i);
    }
    // Morph declarations name all of streams 3 to 10, so the highest one set is repeated up to
    // stream 10. With 3, 4 and 5 set, streams 6 to 10 also get the binding of 5. Gaps below the
    // highest are not filled.
    if (highest >= 0) {
        const KWStreamBinding& h = s.streams[highest];
        for (int i = highest; i <= 10; ++i)
            if (g_Device) CheckResult(g_Device->SetStreamSource(uint32_t(i), h.buffer, h.offset, h.stride));
    }
    *morph = highest >= 0;
    *skin = s.streams[11].set != 0;
}

}  // namespace

// Returns the element count, or 0 with out untouched when the number is unknown or capacity is too
// small. The largest layout, number 6, has 3 + 2 + 8 + 2 = 15 elements, within the local array of
// 24.
uint32_t ShaderDeclarationElements(uint32_t number, PCVertexElement* out, uint32_t capacity)
{
    using namespace PCShader;
    PCVertexElement e[24];
    uint32_t n = 0;
    auto add = [&](uint16_t stream, uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
        e[n++] = {stream, offset, type, 0, usage, index};
    };
    auto base = [&] {
        add(0, 0, DECLTYPE_FLOAT3, kPosition, 0);
        add(0, 12, DECLTYPE_FLOAT3, kNormal, 0);
        add(0, 24, DECLTYPE_FLOAT2, kTexCoord, 0);
    };
    auto colours = [&] {
        add(1, 0, DECLTYPE_D3DCOLOR, kColor, 0);
        add(2, 0, DECLTYPE_D3DCOLOR, kColor, 1);
    };
    auto morph = [&] {
        // Each morph target has its own stream and a position index from 1 to 8, as index 0 is the
        // base position.
        for (uint8_t i = 0; i < 8; ++i) add(uint16_t(3 + i), 0, DECLTYPE_FLOAT4, kPosition, uint8_t(1 + i));
    };
    auto skin = [&] {
        add(11, 0, DECLTYPE_D3DCOLOR, kBlendIndices, 0);
        add(11, 4, DECLTYPE_FLOAT4, kBlendWeight, 0);
    };
    // Numbers 7 to 10 repeat 3 to 6 without the two colour streams, so the colour-less twin is the
    // number plus 4. SelectShader relies on this pairing.
    switch (number) {
    case 0: add(0, 0, DECLTYPE_FLOAT4, kPositionT, 0); add(0, 16, DECLTYPE_D3DCOLOR, kColor, 0); break;
    case 1: add(0, 0, DECLTYPE_FLOAT4, kPosition, 0); add(0, 16, DECLTYPE_D3DCOLOR, kColor, 0); break;
    case 2:
        add(0, 0, DECLTYPE_FLOAT4, kPositionT, 0);
        add(0, 16, DECLTYPE_D3DCOLOR, kColor, 0);
        add(0, 20, DECLTYPE_FLOAT2, kTexCoord, 0);
        break;
    case 3: base(); colours(); break;
    case 4: base(); colours(); morph(); break;
    case 5: base(); colours(); skin(); break;
    case 6: base(); colours(); morph(); skin(); break;
    case 7: base(); break;
    case 8: base(); morph(); break;
    case 9: base(); skin(); break;
    case 10: base(); morph(); skin(); break;
    case 11:
        add(0, 0, DECLTYPE_FLOAT4, kPositionT, 0);
        add(0, 16, DECLTYPE_D3DCOLOR, kColor, 0);
        add(0, 20, DECLTYPE_FLOAT2, kTexCoord, 0);
        add(0, 28, DECLTYPE_FLOAT2, kTexCoord, 1);
        add(0, 36, DECLTYPE_FLOAT2, kTexCoord, 2);
        break;
    case 12:
        add(0, 0, DECLTYPE_FLOAT3, kPosition, 0);
        add(0, 12, DECLTYPE_FLOAT3, kNormal, 0);
        add(0, 24, DECLTYPE_D3DCOLOR, kColor, 0);
        add(0, 28, DECLTYPE_FLOAT2, kTexCoord, 0);
        break;
    default: return 0;
    }
    if (n > capacity) return 0;
    std::memcpy(out, e, n * sizeof(PCVertexElement));
    return n;
}

void BuildBoneSlotIndex()
{
    // Slots lie three apart, so bone 13 has slot 39, the last entry of the inverse table. Entries
    // between the slots are not written.
    for (uint8_t i = 0; i < 14; ++i) g_ShaderPipeline.boneSlotInverse[g_ShaderPipeline.boneSlot[i]] = i;
}

// Forgets the shader and declaration pointers without releasing them, so ReleaseShaders has to
// come first if any exist.
void ResetShaderState()
{
    PCShaderPipelineState& s = g_ShaderPipeline;
    std::memset(s.feature, 0, sizeof s.feature);
    std::memset(s.special, 0, sizeof s.special);
    std::memset(s.declarations, 0, sizeof s.declarations);
    std::memset(s.streams, 0, sizeof s.streams);
    s.currentType = s.currentFeature = s.currentDeclaration = -1;
    s.pendingMask = 0;
    for (uint8_t i = 0; i < 14; ++i) s.boneSlot[i] = uint8_t(3 * i);
    BuildBoneSlotIndex();
}

bool AssembleVertexShader(const char* text, PCVertexShader** out)
{
    *out = nullptr;
    // Large and reused: kept out of the stack, as the device keeps one program at a time.
    static PCShader::Program program;
    if (!AssembleShaderText(text, std::strlen(text), g_ShaderMacros, kShaderMacroCount, &program,
                            &g_LastShaderError))
        return false;
    // Without a device the text has still been assembled, so its errors are recorded, but the
    // result is false.
    if (!g_Device) return false;
    return g_Device->CreateVertexShader(program, out) == kOk && *out;
}

void CreateShaders()
{
    ResetShaderState();
    PCShaderPipelineState& s = g_ShaderPipeline;
    if (g_Device) {
        for (uint32_t d = 0; d < kShaderDeclarationCount; ++d) {
            PCVertexElement e[24];
            const uint32_t n = ShaderDeclarationElements(d, e, 24);
            CheckResult(g_Device->CreateVertexDeclaration(e, n, &s.declarations[d]));
        }
    }
    // Results are not checked: a text that fails leaves its slot null, and the others still load.
    for (uint32_t i = 0; i < kSpecialShaderCount; ++i)
        AssembleVertexShader(g_SpecialShaderTexts[i], &s.special[g_SpecialShaderSlots[i]]);
    static char text[32768];
    for (uint32_t n = 0; n < kFeatureShaderCount; ++n)
        if (ExpandFeatureText(g_FeatureTemplate, n, text, sizeof text)) AssembleVertexShader(text, &s.feature[n]);
    Upload(8, 0.0f, 1.0f, 51.0f, 256.0f);
    Upload(25, 0.5f, 0.25f, 2.0f, 12.0f);
}

// Setting the cached numbers to -1 makes the next selection send its shader and declaration again,
// even if they equal the previous ones.
void ClearVertexShader()
{
    if (g_Device) CheckResult(g_Device->SetVertexShader(nullptr));
    g_ShaderPipeline.currentDeclaration = g_ShaderPipeline.currentType = g_ShaderPipeline.currentFeature = -1;
    g_ShaderPipeline.pendingMask = 0;
}

void ReleaseShaders()
{
    // Unbinds the shader before the objects it may refer to are released.
    ClearVertexShader();
    PCShaderPipelineState& s = g_ShaderPipeline;
    for (auto*& d : s.declarations) {
        if (d && g_Device) g_Device->ReleaseVertexDeclaration(d);
        d = nullptr;
    }
    for (auto*& f : s.feature) {
        if (f && g_Device) g_Device->ReleaseVertexShader(f);
        f = nullptr;
    }
    for (auto*& p : s.special) {
        if (p && g_Device) g_Device->ReleaseVertexShader(p);
        p = nullptr;
    }
}

void SetFeatureShader(int32_t index)
{
    PCShaderPipelineState& s = g_ShaderPipeline;
    if (index == -1) {
        if (g_Device) CheckResult(g_Device->SetVertexShader(nullptr));
    } else {
        // Only the low eight bits choose the shader, so index 256 picks entry 0, while
        // currentFeature keeps the full value.
        if (g_Device) CheckResult(g_Device->SetVertexShader(s.feature[uint32_t(index) & 0xFF]));
        s.currentFeature = index;
    }
    // The device no longer holds a special shader, so SelectShader must not skip its next set,
    // even for the same type.
    s.currentType = -1;
}

void SelectShader(int32_t type)
{
    PCShaderPipelineState& s = g_ShaderPipeline;
    s.currentFeature = -1;
    s.pendingMask = 0;
    // A type that selects nothing still clears the current feature and the pending mask, but
    // leaves the device's shader and declaration alone.
    if (type < 1 || type > 14 || kSpecialTypes[type].slot < 0) return;
    const SpecialType& t = kSpecialTypes[type];
    if (s.currentType != type) SetSpecial(type, t.slot);
    int32_t declaration = t.declaration;
    if (type >= 12) {
        // The facing-ramp shaders keep their colour-less twin declarations.
        const int32_t twin = type == 12 ? 7 : type == 13 ? 10 : 9;
        // Example: type 13 wants declaration 6, but if 10 is already current it stays.
        if (s.currentDeclaration == twin) return;
    }
    if (s.currentDeclaration != declaration) SetDeclaration(declaration);
}

void SelectFlatShader(int32_t kind)
{
    bool morph = false, skin = false;
    // Has to run first, because kind 7 needs to know whether morph streams are bound: with them it
    // takes slot 12 and declaration 10, without them it falls back to the skinned pair of kind 6.
    BindStreams(&morph, &skin);
    int32_t type, slot, declaration;
    if (kind == 6 || (kind == 7 && !morph)) {
        type = kFlatSkinnedType, slot = 11, declaration = 9;
    } else if (kind == 7) {
        type = kFlatMorphSkinnedType, slot = 12, declaration = 10;
    } else {
        type = kFlatRigidType, slot = 10, declaration = 7;
    }
    if (g_ShaderPipeline.currentType != type) SetSpecial(type, slot);
    if (g_ShaderPipeline.currentDeclaration != declaration) SetDeclaration(declaration);
}

// Only records the binding, and an out-of-range stream is ignored. The buffer pointer is kept and
// sent again on each apply, so the buffer must outlive the record or be cleared from it.
void SetStream(uint32_t stream, PCDeviceVertexBuffer* buffer, uint32_t stride, uint32_t offset)
{
    if (stream >= kStreamCount) return;
    g_ShaderPipeline.streams[stream] = {buffer, stride, stream, offset, 1};
}

// Unlike SetStream, this reaches the device at once.
void ClearStreams()
{
    std::memset(g_ShaderPipeline.streams, 0, sizeof g_ShaderPipeline.streams);
    if (g_Device)
        for (uint32_t i = 0; i < kStreamCount; ++i) CheckResult(g_Device->SetStreamSource(i, nullptr, 0, 0));
}

void ClearStream(uint32_t stream)
{
    if (stream >= kStreamCount) return;
    g_ShaderPipeline.streams[stream] = {};
    if (g_Device) CheckResult(g_Device->SetStreamSource(stream, nullptr, 0, 0));
}

void ApplyStreams(bool keepDeclaration)
{
    bool morph = false, skin = false;
    BindStreams(&morph, &skin);
    if (keepDeclaration) return;
    // Picks among the layouts with colours: morph streams alone give 4, skin alone 5, both 6,
    // neither 3.
    const int32_t declaration = morph && skin ? 6 : morph ? 4 : skin ? 5 : 3;
    if (g_ShaderPipeline.currentDeclaration != declaration) SetDeclaration(declaration);
}

// The mask is eight bits wide, so higher bits are dropped. SelectShader and ClearVertexShader
// empty it.
void AddShaderFeatures(uint32_t bits) { g_ShaderPipeline.pendingMask |= uint8_t(bits); }

void SetGlobalDiffuse(const float rgba[4]) { Upload(12, rgba[0], rgba[1], rgba[2], rgba[3]); }
void SetGlobalAmbient(const float rgba[4]) { Upload(13, rgba[0], rgba[1], rgba[2], rgba[3]); }
void SetScrollUV(const KWVector& scroll) { Upload(4, scroll); }

void SetEnvMatrix(const KWMatrix& m)
{
    // Three registers, c9 to c11, take the first three rows; a fourth would overwrite the diffuse
    // colour in c12.
    if (g_Device) CheckResult(g_Device->SetVertexShaderConstantF(9, &m.m[0][0], 3));
    Upload(25, 0.5f, 0.25f, 2.0f, 12.0f);
}

void SetFogConstants(bool fogOn)
{
    const KWFogState& f = g_FogState;
    float x = 0.0f, y = 0.0f;
    if (fogOn && f.on) {
        SetRenderStateCached(RS_FOGENABLE, 1);
        const uint32_t c = f.colour;
        // Swaps the lowest and third bytes and keeps the other two: 0xFF112233 becomes 0xFF332211.
        SetRenderStateCached(RS_FOGCOLOR, (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF));
        auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
        const float d = f.start, e = f.end;
        const float B = 1.0f - clamp01(f.farAmount), C = 1.0f - clamp01(f.nearAmount);
        const float k = g_ProjectionDepthScale;
        // Chosen so that x / (k * z) + y equals C at depth d and B at depth e. With d = 10, e =
        // 100, C = 1, B = 0 and k = 1, x is 11.11 and y is -0.11, giving 1 at depth 10 and 0 at
        // depth 100. Equal d and e divide by zero.
        x = (C - B) * e * d * k / (e - d);
        y = 0.5f * ((e + d) * (B - C) / (e - d) + B + C);
    } else {
        SetRenderStateCached(RS_FOGENABLE, 0);
    }
    // Sent with fog off too, because z carries argbInterp; a change to that field takes effect
    // only through this call.
    Upload(14, x, y, g_ShaderPipeline.argbInterp, 0.0f);
}

void UploadDirectionalLights(const KWVector directions[3], const KWVector colours[3], const KWMatrix& world)
{
    // The transpose stands for the inverse of the world matrix (exact for rotations).
    const KWMatrix t = world.Transpose();
    static const uint32_t kDir[3] = {4, 5, 30}, kColour[3] = {6, 7, 31};
    for (int i = 0; i < 3; ++i) {
        // Brings the direction into the object's space; the upload below then negates it. All
        // three entries are read, so unused lights need values as well.
        const KWVector d = Rotate(directions[i], t);
        Upload(kDir[i], -d.x, -d.y, -d.z, 1.0f);
        Upload(kColour[i], colours[i].x, colours[i].y, colours[i].z, 1.0f);
    }
}

void UploadPointLights(uint32_t count, const KWVector* positions, const KWVector* colours, const float* ranges,
                       const KWMatrix& world)
{
    const KWMatrix t = world.Transpose();
    const KWVector translation = world.GetRow(3);
    static const uint32_t kPos[4] = {15, 19, 22, 26};
    float reciprocal[4] = {0, 0, 0, 0};
    // The register table and the reciprocals have room for four lights.
    if (count > 4) count = 4;
    for (uint32_t i = 0; i < count; ++i) {
        reciprocal[i] = 1.0f / ranges[i];
        // Removing the translation before rotating back gives the object-space position: with an
        // unrotated world at (10, 0, 0), a light at (12, 0, 0) lands at (2, 0, 0).
        KWVector p = Rotate(positions[i] - translation, t);
        p.w = 0.0f;
        Upload(kPos[i], p);
        Upload(kPos[i] + 1, colours[i]);
        // Lights are handled in pairs: the first of a pair clears its partner, which the next pass
        // overwrites if it exists. A count of 3 thus leaves the fourth light black, while a count
        // of 1 leaves the second pair's registers as they were.
        if (i == 0 || i == 2) {
            Upload(kPos[i + 1], 0, 0, 0, 0);
            Upload(kPos[i + 1] + 1, 0, 0, 0, 0);
        }
    }
    Upload(18, reciprocal[0], reciprocal[1], reciprocal[2], reciprocal[3]);
}

void UploadSpotLights(uint32_t count, const KWVector* positions, const KWVector* colours, const KWMatrix& world,
                      const KWVector* directions)
{
    const KWMatrix t = world.Transpose();
    const KWVector translation = world.GetRow(3);
    const float inner = std::cos(15.0f * 3.14159265f / 180.0f), outer = std::cos(30.0f * 3.14159265f / 180.0f);
    Upload(40, inner, outer, inner, outer);
    // The cone is fixed at 15 and 30 degrees. This scale, about 10.01, maps a cosine minus the
    // outer one to 0 at the outer edge and 1 at the inner edge.
    Upload(42, 1.0f / (inner - outer), 1.0f / (inner - outer), 0.0f, 0.0f);
    float reciprocal[2] = {0, 0};
    for (uint32_t i = 0; i < count && i < 2; ++i) {
        const uint32_t base = i == 0 ? 43 : 46;
        KWVector p = Rotate(positions[i] - translation, t);
        KWVector d = Rotate(directions[i], t);
        p.w = 0.0f;
        d.w = 1.0f;
        Upload(base, p);
        Upload(base + 1, d);
        Upload(base + 2, colours[i]);
        // Rotation does not normalise the direction, so its reciprocal length goes along in c41. A
        // zero direction would divide by zero.
        reciprocal[i] = 1.0f / Length3(d);
        // Clears the second light's registers, c46 to c48, before a possible second pass fills
        // them.
        if (i == 0)
            for (uint32_t r = 46; r <= 48; ++r) Upload(r, 0, 0, 0, 0);
    }
    Upload(41, reciprocal[0], reciprocal[1], 0.0f, 0.0f);
    Upload(49, 0, 0, 0, 0);
}
