/*
 * Turns the engine's vertex layouts, colours, fog and lights into fixed-function device state.
 * CreateFixedDeclarations fills g_FixedFunction once there is a device, the declaration setters
 * choose one of its entries before a draw, and ReleaseFixedDeclarations empties it again. Render
 * and texture-stage states go through the state cache, while declarations, the material, the
 * transform and the lights go straight to the device and are skipped when there is none.
 * SetFixedLights also writes the record's global diffuse and ambient, but does not send those two
 * to the device.
 */
#include "Kordwell/render/PCFixedFunction.h"

#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/render/KWRenderState.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace PCDev;
using namespace PCShader;

PCFixedFunctionState g_FixedFunction;

namespace {

PCVertexDeclaration* Create(std::initializer_list<PCVertexElement> elements)
{
    PCVertexDeclaration* d = nullptr;
    // Without a device the result stays null, which ReleaseFixedDeclarations passes over.
    if (g_Device) CheckResult(g_Device->CreateVertexDeclaration(elements.begin(), uint32_t(elements.size()), &d));
    return d;
}

void Set(PCVertexDeclaration* d)
{
    if (g_Device) CheckResult(g_Device->SetVertexDeclaration(d));
}

uint32_t FloatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

uint32_t Byte(float v)
{
    // Taken as it is: the float's whole part, kept to a byte.
    const int i = int(v);
    // The fraction is cut, not rounded: 0.5 * 255 = 127.5 gives 127. The clamp keeps a component
    // that is out of range from spilling into its neighbours when the bytes are packed into one
    // word.
    return uint32_t(i < 0 ? 0 : i > 255 ? 255 : i);
}

void EnableLight(uint32_t index, const PCLight& light)
{
    if (!g_Device) return;
    CheckResult(g_Device->SetLight(index, light));
    CheckResult(g_Device->LightEnable(index, true));
}

}  // namespace

bool CreateFixedDeclarations()
{
    PCFixedFunctionState& s = g_FixedFunction;
    const PCVertexElement mesh[] = {{0, 0, DECLTYPE_FLOAT3, 0, kPosition, 0},
                                    {0, 12, DECLTYPE_FLOAT3, 0, kNormal, 0},
                                    {0, 24, DECLTYPE_FLOAT2, 0, kTexCoord, 0},
                                    {1, 0, DECLTYPE_D3DCOLOR, 0, kColor, 0}};
    // Stream 0 carries 32 bytes of position, normal and texture coordinates; the colour comes from
    // stream 1, so a mesh draw needs both streams bound.
    s.mesh = Create({mesh[0], mesh[1], mesh[2], mesh[3]});
    s.meshCopy = Create({mesh[0], mesh[1], mesh[2], mesh[3]});
    // Positions of the kPositionT kind are already in screen space, so the device neither
    // transforms nor lights these vertices.
    s.screenLines = Create({{0, 0, DECLTYPE_FLOAT4, 0, kPositionT, 0}, {0, 16, DECLTYPE_D3DCOLOR, 0, kColor, 0}});
    s.worldLines = Create({{0, 0, DECLTYPE_FLOAT3, 0, kPosition, 0}, {0, 12, DECLTYPE_D3DCOLOR, 0, kColor, 0}});
    s.screenSprites = Create({{0, 0, DECLTYPE_FLOAT4, 0, kPositionT, 0},
                              {0, 16, DECLTYPE_D3DCOLOR, 0, kColor, 0},
                              {0, 20, DECLTYPE_FLOAT2, 0, kTexCoord, 0}});
    s.screenQuads = Create({{0, 0, DECLTYPE_FLOAT4, 0, kPositionT, 0},
                            {0, 16, DECLTYPE_D3DCOLOR, 0, kColor, 0},
                            {0, 20, DECLTYPE_FLOAT2, 0, kTexCoord, 0},
                            {0, 28, DECLTYPE_FLOAT2, 0, kTexCoord, 1},
                            {0, 36, DECLTYPE_FLOAT2, 0, kTexCoord, 2}});
    s.colouredMesh = Create({{0, 0, DECLTYPE_FLOAT3, 0, kPosition, 0},
                             {0, 12, DECLTYPE_FLOAT3, 0, kNormal, 0},
                             {0, 24, DECLTYPE_D3DCOLOR, 0, kColor, 0},
                             {0, 28, DECLTYPE_FLOAT2, 0, kTexCoord, 0}});
    const PCMaterial zero = {};
    if (g_Device) CheckResult(g_Device->SetMaterial(zero));
    return true;
}

void ReleaseFixedDeclarations()
{
    PCFixedFunctionState& s = g_FixedFunction;
    for (PCVertexDeclaration** d : {&s.mesh, &s.meshCopy, &s.screenLines, &s.worldLines, &s.screenSprites,
                                    &s.screenQuads, &s.colouredMesh}) {
        // The entry becomes null even without a device, so a second release does nothing.
        if (*d && g_Device) g_Device->ReleaseVertexDeclaration(*d);
        *d = nullptr;
    }
}

void SetMeshDeclaration() { Set(g_FixedFunction.mesh); }
void SetScreenLineDeclaration() { Set(g_FixedFunction.screenLines); }
void SetWorldLineDeclaration() { Set(g_FixedFunction.worldLines); }
void SetScreenSpriteDeclaration() { Set(g_FixedFunction.screenSprites); }
void SetScreenQuadDeclaration() { Set(g_FixedFunction.screenQuads); }
void SetColouredMeshDeclaration() { Set(g_FixedFunction.colouredMesh); }

void SetFixedFog(bool on)
{
    SetRenderStateCached(RS_FOGENABLE, on ? 1 : 0);
    // Switching fog off leaves the colour and distances as they were last set.
    if (!on) return;
    const uint32_t c = g_FogState.colour;
    // Swaps the lowest byte with the third and keeps the other two, because the device wants red
    // above blue: 0x11223344 becomes 0x11443322.
    SetRenderStateCached(RS_FOGCOLOR, (c & 0xFF00FF00u) | ((c & 0xFF) << 16) | ((c >> 16) & 0xFF));
    SetRenderStateCached(RS_FOGVERTEXMODE, 3);
    // Render states are 32-bit words, so a float travels as its bit pattern, not as a converted
    // integer: 1.0f is sent as 0x3F800000.
    SetRenderStateCached(RS_FOGSTART, FloatWord(g_FogState.start));
    SetRenderStateCached(RS_FOGEND, FloatWord(g_FogState.end));
}

void SetFixedColour(float r, float g, float b, float a)
{
    // Packed as alpha, red, green, blue from the top byte down: (1, 0.5, 0, 1) gives 0xFFFF7F00.
    const uint32_t factor = (Byte(a * 255.0f) << 24) | (Byte(r * 255.0f) << 16) | (Byte(g * 255.0f) << 8) |
                            Byte(b * 255.0f);
    SetRenderStateCached(RS_TEXTUREFACTOR, factor);
    // Stage 0 multiplies the vertex or lit colour by the texture and doubles it, so a diffuse of
    // 0.5 shows the texture at full strength; alpha is not doubled. Stage 1 then multiplies that
    // result by the texture factor, which is how the global colour reaches the pixel.
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_TEXTURE);
    SetTextureStageStateCached(1, TSS_COLORARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_ALPHAARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_COLORARG2, TA_TFACTOR);
    SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_TFACTOR);
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_MODULATE);
    SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_MODULATE);
}

void SetFixedAmbient(float r, float g, float b, float a)
{
    // No scaling by 255 here, unlike SetFixedColour: a component of 1.0 gives byte 1, not 255.
    SetRenderStateCached(RS_AMBIENT, (Byte(a) << 24) | (Byte(r) << 16) | (Byte(g) << 8) | Byte(b));
}

void SetTextureTransform(const KWMatrix& matrix)
{
    if (g_Device) CheckResult(g_Device->SetTransform(TS_TEXTURE0, matrix));
}

void DisableFixedLights()
{
    // The lights are switched off one by one as well as through the lighting state, because a
    // blended SetFixedLights turns that state on again without touching the single lights.
    if (g_Device)
        for (uint32_t i = 0; i < kMaxLights; ++i) CheckResult(g_Device->LightEnable(i, false));
    SetRenderStateCached(RS_LIGHTING, 0);
}

void SetFixedLights(const void*, const void*, KWDrawRecord* r, bool blended)
{
    // When skip is set, the device lights stay as an earlier call left them; the colour and
    // ambient steps below still run.
    bool skip = blended;
    const uint16_t flags = r->m_State.flags;
    if (flags & 0x4)
        for (int i = 0; i < 3; ++i) r->m_GlobalDiffuse[i] = r->m_State.colour[i];
    if (flags & 0x2) {
        // The state's alpha only shows with blending on, so the flag that brings it in also
        // enables blending.
        r->m_GlobalDiffuse[3] = r->m_State.colour[3];
        SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
        skip = true;
    }
    const float* ambient = r->m_Lighting.m_Ambient;
    // The sum test treats an ambient of nearly zero as none, and the record then keeps the global
    // ambient it had. The flag and a texture are needed too.
    if ((flags & 0x40) && r->m_State.texture && ambient[0] + ambient[1] + ambient[2] + ambient[3] > 0.00001f)
        std::memcpy(r->m_GlobalAmbient, ambient, sizeof r->m_GlobalAmbient);
    if (!skip) {
        uint32_t i = 0;
        // i counts device lights and n the record's entries, so a null entry uses up no device
        // light. Spots come first, then points, then directionals: four spots and four points fill
        // the eight device lights and leave no room for a directional one.
        for (int32_t n = 0; n < r->m_SpotCount && n < 4 && i < kMaxLights; ++n) {
            const KWLight* l = r->m_Spots[n];
            if (!l) continue;
            PCLight d;
            d.type = LIGHT_SPOT;
            std::memcpy(d.diffuse, l->m_Colour, 16);
            d.position[0] = l->m_Position.x, d.position[1] = l->m_Position.y, d.position[2] = l->m_Position.z;
            d.range = l->m_Range;
            // Only the linear term is set, so brightness falls as one over the distance: at
            // distance 4 the light gives a quarter.
            d.attenuation0 = 0.0f, d.attenuation1 = 1.0f, d.attenuation2 = 0.0f;
            const float len = Length3(l->m_Direction);
            // A zero direction stays zero instead of being divided by its length.
            const float inv = len > 0.0f ? 1.0f / len : 0.0f;
            d.direction[0] = l->m_Direction.x * inv, d.direction[1] = l->m_Direction.y * inv,
            d.direction[2] = l->m_Direction.z * inv;
            // Inner and outer cone are equal, so there is no soft edge between them.
            d.theta = d.phi = 3.14159265f;
            EnableLight(i++, d);
        }
        for (int32_t n = 0; n < r->m_PointCount && n < 4 && i < kMaxLights; ++n) {
            const KWLight* l = r->m_Points[n];
            if (!l) continue;
            PCLight d;
            d.type = LIGHT_POINT;
            std::memcpy(d.diffuse, l->m_Colour, 16);
            d.position[0] = l->m_Position.x, d.position[1] = l->m_Position.y, d.position[2] = l->m_Position.z;
            d.range = l->m_Range;
            d.attenuation0 = 1.0f;
            EnableLight(i++, d);
        }
        // The lighting block's direction k with its colour k.
        for (int32_t n = 0; r->m_DirectionalCount == 3 && n < 3 && i < kMaxLights; ++n) {
            // Directional lights come as a set of three: with a count other than 3 the loop does
            // not run at all.
            const float* dir = r->m_Lighting.m_Directions[n];
            PCLight d;
            d.type = LIGHT_DIRECTIONAL;
            float x = dir[0], y = dir[1], z = dir[2];
            const float len = std::sqrt(x * x + y * y + z * z);
            if (len > 0.0f) x /= len, y /= len, z /= len;
            if (len <= 0.0f || x + y + z == 0.0f) x = 1.0f, y = 0.0f, z = 0.0f;
            d.direction[0] = x, d.direction[1] = y, d.direction[2] = z;
            std::memcpy(d.diffuse, r->m_Lighting.m_Colours[n], 16);
            EnableLight(i++, d);
        }
        // A device light stays enabled until told otherwise, so those not used by this draw are
        // switched off: after two lights, indices 2 and up.
        if (g_Device)
            for (; i < kMaxLights; ++i) CheckResult(g_Device->LightEnable(i, false));
    }
    // Set even when the lights were skipped, since DisableFixedLights may have turned it off.
    SetRenderStateCached(RS_LIGHTING, 1);
}
