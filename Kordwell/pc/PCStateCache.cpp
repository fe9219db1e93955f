/*
 * Three static tables shadow the device's render, texture-stage and sampler states. The cached
 * setters check the index, compare with the table and pass a changed value to the Force helpers,
 * which store it and then write it to the device. ResetRenderStateCache calls the helpers
 * directly, so it also writes values the tables already hold. The setters rely on the tables
 * matching the device, so a rebuilt device needs that reset before cached calls can skip anything.
 */
#include "Kordwell/pc/PCStateCache.h"

#include "Kordwell/pc/PCDevice.h"

using namespace PCDev;

namespace {
// All words start at 0, so before the first reset a cached call with 0 counts as already set and
// does not reach the device.
uint32_t s_RenderStates[kRenderStateCount];
uint32_t s_StageStates[kStageCount][kStageStateCount];
uint32_t s_SamplerStates[kSamplerCount][kSamplerStateCount];

// Does no range check: the cached setter tests the state first, and the reset passes named
// constants. The word is stored even when there is no device, so the readers see it and a repeat
// of the value is skipped.
void ForceRenderState(uint32_t state, uint32_t value)
{
    s_RenderStates[state] = value;
    if (g_Device) CheckResult(g_Device->SetRenderState(state, value));
}

void ForceStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    s_StageStates[stage][type] = value;
    if (g_Device) CheckResult(g_Device->SetTextureStageState(stage, type, value));
}

// With write false only the shadow changes, and the device keeps the value it had.
void ForceSamplerState(uint32_t sampler, uint32_t type, uint32_t value, bool write = true)
{
    s_SamplerStates[sampler][type] = value;
    if (write && g_Device) CheckResult(g_Device->SetSamplerState(sampler, type, value));
}
}  // namespace

void SetRenderStateCached(uint32_t state, uint32_t value)
{
    // The range test comes first because the comparison reads the table. Starting from 0, setting
    // a state to 1 twice writes to the device once; an index past the end is ignored without an
    // error.
    if (state >= kRenderStateCount || s_RenderStates[state] == value) return;
    ForceRenderState(state, value);
}

void SetTextureStageStateCached(uint32_t stage, uint32_t type, uint32_t value)
{
    if (stage >= kStageCount || type >= kStageStateCount || s_StageStates[stage][type] == value) return;
    ForceStageState(stage, type, value);
}

void SetSamplerStateCached(uint32_t sampler, uint32_t type, uint32_t value)
{
    if (sampler >= kSamplerCount || type >= kSamplerStateCount || s_SamplerStates[sampler][type] == value) return;
    ForceSamplerState(sampler, type, value);
}

// An index out of range reads as 0, which looks the same as a state that is really 0.
uint32_t CachedRenderState(uint32_t state) { return state < kRenderStateCount ? s_RenderStates[state] : 0; }
uint32_t CachedTextureStageState(uint32_t stage, uint32_t type)
{
    return stage < kStageCount && type < kStageStateCount ? s_StageStates[stage][type] : 0;
}
uint32_t CachedSamplerState(uint32_t sampler, uint32_t type)
{
    return sampler < kSamplerCount && type < kSamplerStateCount ? s_SamplerStates[sampler][type] : 0;
}

// Touches the tables only. The device keeps its values, so a cached call with 0 right after this
// is skipped.
void ClearRenderStateCache()
{
    for (auto& v : s_RenderStates) v = 0;
    for (auto& s : s_StageStates)
        for (auto& v : s) v = 0;
    for (auto& s : s_SamplerStates)
        for (auto& v : s) v = 0;
}

// Works through the render states, then the stages, then the samplers, and last rewrites two
// address words of sampler 1 that the sampler loop has already set.
void ResetRenderStateCache(uint32_t depthMode, bool useShaders, bool borderAddressing)
{
    struct Entry {
        uint32_t state, value;
    };
    // Float-valued states are written as raw words (FOGEND and FOGDENSITY are the
    // integer 1, not the float 1.0).
    const Entry table[] = {
        {RS_ZENABLE, depthMode}, {RS_FILLMODE, 3}, {RS_SHADEMODE, 2}, {RS_ZWRITEENABLE, 1},
        {RS_ALPHATESTENABLE, 1}, {RS_LASTPIXEL, 1}, {RS_SRCBLEND, 5}, {RS_DESTBLEND, 6},
        {RS_CULLMODE, 3}, {RS_ZFUNC, 4}, {RS_ALPHAREF, 1}, {RS_ALPHAFUNC, 5},
        {RS_DITHERENABLE, 0}, {RS_ALPHABLENDENABLE, 1}, {RS_FOGENABLE, 0}, {RS_SPECULARENABLE, 0},
        {RS_FOGCOLOR, 0}, {RS_FOGTABLEMODE, 0}, {RS_FOGSTART, 0}, {RS_FOGEND, 1},
        {RS_FOGDENSITY, 1}, {RS_RANGEFOGENABLE, 0}, {RS_STENCILENABLE, 0}, {RS_STENCILFAIL, 1},
        {RS_STENCILZFAIL, 1}, {RS_STENCILPASS, 1}, {RS_STENCILFUNC, 8}, {RS_STENCILREF, 0},
        {RS_STENCILMASK, 0xFFFFFFFFu}, {RS_STENCILWRITEMASK, 0xFFFFFFFFu}, {RS_TEXTUREFACTOR, 0x80808080u},
        {RS_WRAP0 + 0, 0}, {RS_WRAP0 + 1, 0}, {RS_WRAP0 + 2, 0}, {RS_WRAP0 + 3, 0},
        {RS_WRAP0 + 4, 0}, {RS_WRAP0 + 5, 0}, {RS_WRAP0 + 6, 0}, {RS_WRAP0 + 7, 0},
        {RS_CLIPPING, 1}, {RS_LIGHTING, useShaders ? 0u : 1u}, {RS_AMBIENT, 0}, {RS_FOGVERTEXMODE, 0},
        {RS_COLORVERTEX, 1}, {RS_LOCALVIEWER, 1}, {RS_NORMALIZENORMALS, 0},
        {RS_DIFFUSEMATERIALSOURCE, 1}, {RS_SPECULARMATERIALSOURCE, 1}, {RS_AMBIENTMATERIALSOURCE, 1},
        {RS_EMISSIVEMATERIALSOURCE, 1}, {RS_VERTEXBLEND, 0}, {RS_CLIPPLANEENABLE, 0},
        {RS_POINTSIZE, 1}, {RS_POINTSIZE_MIN, 1}, {RS_POINTSPRITEENABLE, 0}, {RS_POINTSCALEENABLE, 0},
        {RS_POINTSCALE_A, 1}, {RS_POINTSCALE_B, 1}, {RS_POINTSCALE_C, 1}, {RS_MULTISAMPLEANTIALIAS, 1},
        {RS_MULTISAMPLEMASK, 0xFFFFFFFFu}, {RS_PATCHEDGESTYLE, 0}, {RS_DEBUGMONITORTOKEN, 0},
        {RS_POINTSIZE_MAX, 64}, {RS_INDEXEDVERTEXBLENDENABLE, 0}, {RS_COLORWRITEENABLE, 15},
        {RS_TWEENFACTOR, 0}, {RS_BLENDOP, 1}, {RS_POSITIONDEGREE, 3}, {RS_NORMALDEGREE, 1},
        {RS_SCISSORTESTENABLE, 0}, {RS_SLOPESCALEDEPTHBIAS, 0}, {RS_ANTIALIASEDLINEENABLE, 1},
        {RS_ENABLEADAPTIVETESSELLATION, 0}, {RS_TWOSIDEDSTENCILMODE, 0}, {RS_CCW_STENCILFAIL, 1},
        {RS_CCW_STENCILZFAIL, 1}, {RS_CCW_STENCILPASS, 1}, {RS_CCW_STENCILFUNC, 8},
        {RS_COLORWRITEENABLE1, 15}, {RS_COLORWRITEENABLE2, 15}, {RS_COLORWRITEENABLE3, 15},
        {RS_BLENDFACTOR, 0xFFFFFFFFu}, {RS_SRGBWRITEENABLE, 0}, {RS_DEPTHBIAS, 0},
        {RS_WRAP8 + 0, 0}, {RS_WRAP8 + 1, 0}, {RS_WRAP8 + 2, 0}, {RS_WRAP8 + 3, 0},
        {RS_WRAP8 + 4, 0}, {RS_WRAP8 + 5, 0}, {RS_WRAP8 + 6, 0}, {RS_WRAP8 + 7, 0},
        {RS_SEPARATEALPHABLENDENABLE, 0}, {RS_SRCBLENDALPHA, 2}, {RS_DESTBLENDALPHA, 1}, {RS_BLENDOPALPHA, 1},
    };
    for (const Entry& e : table) ForceRenderState(e.state, e.value);

    for (uint32_t stage = 0; stage < kStageCount; ++stage) {
        // Stage 0 combines its texture with the vertex diffuse colour, later stages with the
        // result of the stage before.
        const uint32_t arg2 = stage == 0 ? TA_DIFFUSE : TA_CURRENT;
        // Stage 0 doubles its product, stage 1 multiplies plainly, and stages from 2 on are
        // disabled, which ends the blending chain there.
        const uint32_t colourOp = stage == 0 ? TOP_MODULATE2X : stage == 1 ? TOP_MODULATE : TOP_DISABLE;
        const uint32_t alphaOp = stage <= 1 ? TOP_MODULATE : TOP_DISABLE;
        const uint32_t transformFlags = stage == 0 ? (useShaders ? 0u : 2u) : 0x100u;
        ForceStageState(stage, TSS_COLOROP, colourOp);
        ForceStageState(stage, TSS_COLORARG1, TA_TEXTURE);
        ForceStageState(stage, TSS_COLORARG2, arg2);
        ForceStageState(stage, TSS_ALPHAOP, alphaOp);
        ForceStageState(stage, TSS_ALPHAARG1, TA_TEXTURE);
        ForceStageState(stage, TSS_ALPHAARG2, arg2);
        // Counts on the bump matrix states having consecutive numbers.
        for (uint32_t t = TSS_BUMPENVMAT00; t <= TSS_BUMPENVMAT11; ++t) ForceStageState(stage, t, 0);
        // Each stage reads the texture coordinate set of its own number, so stage 2 reads set 2.
        ForceStageState(stage, TSS_TEXCOORDINDEX, stage);
        ForceStageState(stage, TSS_BUMPENVLSCALE, 0);
        ForceStageState(stage, TSS_BUMPENVLOFFSET, 0);
        ForceStageState(stage, TSS_TEXTURETRANSFORMFLAGS, transformFlags);
        ForceStageState(stage, TSS_COLORARG0, TA_CURRENT);
        ForceStageState(stage, TSS_ALPHAARG0, TA_CURRENT);
        ForceStageState(stage, TSS_RESULTARG, TA_CURRENT);
        ForceStageState(stage, TSS_CONSTANT, 1);
    }

    for (uint32_t s = 0; s < kSamplerCount; ++s) {
        ForceSamplerState(s, SAMP_ADDRESSU, 3);
        ForceSamplerState(s, SAMP_ADDRESSV, 3);
        ForceSamplerState(s, SAMP_ADDRESSW, 3);
        ForceSamplerState(s, SAMP_BORDERCOLOR, 0xFFFFFFFFu);
        ForceSamplerState(s, SAMP_MAGFILTER, 2);
        ForceSamplerState(s, SAMP_MINFILTER, 2);
        ForceSamplerState(s, SAMP_MIPFILTER, 2);
        // For this word and the next only the shadow is set. A later cached call with 0 is
        // therefore skipped, while one with another value goes to the device.
        ForceSamplerState(s, SAMP_MIPMAPLODBIAS, 0, false);
        ForceSamplerState(s, SAMP_MAXMIPLEVEL, 0, false);
        ForceSamplerState(s, SAMP_MAXANISOTROPY, 1);
        ForceSamplerState(s, SAMP_SRGBTEXTURE, 0);
        ForceSamplerState(s, SAMP_ELEMENTINDEX, 0);
        ForceSamplerState(s, SAMP_DMAPOFFSET, 0);
    }
    // Has to follow the loop, which sets 3 for each sampler and would overwrite a 4 written
    // earlier. The W address of sampler 1 stays at 3.
    const uint32_t address = borderAddressing ? 4u : 3u;
    ForceSamplerState(1, SAMP_ADDRESSU, address);
    ForceSamplerState(1, SAMP_ADDRESSV, address);
}

// Goes through the cached setters, so only differences from the shadow cost a device call. Right
// after a reset the alpha function changes from 5 to 7 and the reference from 1 to 150, while the
// Z write of 1 is skipped.
void PresetRenderStates(uint32_t depthMode, bool useShaders, bool mipBias)
{
    SetRenderStateCached(RS_ZENABLE, depthMode);
    SetRenderStateCached(RS_ZWRITEENABLE, 1);
    SetRenderStateCached(RS_ZFUNC, 4);
    SetRenderStateCached(RS_ALPHATESTENABLE, 1);
    SetRenderStateCached(RS_ALPHAFUNC, 7);
    SetRenderStateCached(RS_ALPHAREF, 150);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    SetRenderStateCached(RS_FOGENABLE, 0);
    SetSamplerStateCached(0, SAMP_MINFILTER, 2);
    SetSamplerStateCached(0, SAMP_MAGFILTER, 2);
    SetSamplerStateCached(0, SAMP_MIPFILTER, 2);
    SetTextureStageStateCached(0, TSS_COLOROP, TOP_MODULATE2X);
    SetTextureStageStateCached(0, TSS_COLORARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_COLORARG2, TA_DIFFUSE);
    SetTextureStageStateCached(0, TSS_ALPHAOP, TOP_MODULATE);
    SetTextureStageStateCached(0, TSS_ALPHAARG1, TA_TEXTURE);
    SetTextureStageStateCached(0, TSS_ALPHAARG2, TA_DIFFUSE);
    SetSamplerStateCached(0, SAMP_ADDRESSU, 1);
    SetSamplerStateCached(0, SAMP_ADDRESSV, 1);
    // A reset leaves stage 1 multiplying; disabling it here ends the chain after stage 0.
    SetTextureStageStateCached(1, TSS_COLOROP, TOP_DISABLE);
    SetTextureStageStateCached(1, TSS_COLORARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_COLORARG2, TA_TFACTOR);
    SetTextureStageStateCached(1, TSS_ALPHAOP, TOP_DISABLE);
    SetTextureStageStateCached(1, TSS_ALPHAARG1, TA_CURRENT);
    SetTextureStageStateCached(1, TSS_ALPHAARG2, TA_TFACTOR);
    SetRenderStateCached(RS_TEXTUREFACTOR, 0x80808080u);
    SetRenderStateCached(RS_SRCBLEND, 5);
    SetRenderStateCached(RS_DESTBLEND, 6);
    SetRenderStateCached(RS_BLENDOP, 1);
    SetRenderStateCached(RS_LIGHTING, useShaders ? 1u : 0u);
    // The state takes the bits of a float in an integer word: 0xBF800000 is -1.0, which moves
    // sampling one mip level towards the larger, sharper image.
    SetSamplerStateCached(0, SAMP_MIPMAPLODBIAS, mipBias ? 0xBF800000u : 0u);
    SetRenderStateCached(RS_COLORVERTEX, 1);
}
