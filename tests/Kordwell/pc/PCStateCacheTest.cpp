// The device state cache, checked with the recording device.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/RecordedDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace PCDev;

namespace {

using StateValueList = std::vector<std::pair<uint32_t, uint32_t>>;

// Gives each test a new recording device. The cache functions take no device argument: they work
// on a shadow outside this class, and the tests compare that shadow with what the recorder
// received.
class StateCache : public ::testing::Test {
protected:
    TestSupport::RecordedDevice recorded{64, 32};
    // Initialised from recorded, so it must stay declared after it.
    PCDeviceRecorder* const device = recorded.device;
};

}  // namespace

// Each set is made twice with the same value; the second finds it in the shadow and stops there.
// This holds separately for render, stage and sampler states.
TEST_F(StateCache, RedundantSetsNeverReachTheDevice)
{
    SetRenderStateCached(RS_ZFUNC, 4);
    SetRenderStateCached(RS_ZFUNC, 4);
    SetTextureStageStateCached(3, TSS_COLOROP, 2);
    SetTextureStageStateCached(3, TSS_COLOROP, 2);
    SetSamplerStateCached(15, SAMP_MAXANISOTROPY, 4);
    SetSamplerStateCached(15, SAMP_MAXANISOTROPY, 4);
    EXPECT_EQ(device->Count("SetRenderState"), 1);
    EXPECT_EQ(device->Count("SetTextureStageState"), 1);
    EXPECT_EQ(device->Count("SetSamplerState"), 1);
    EXPECT_EQ(device->m_RenderStates[RS_ZFUNC], 4u);
    SetRenderStateCached(RS_ZFUNC, 0);  // back to the shadow's start value: a change
    EXPECT_EQ(device->Count("SetRenderState"), 2);
    // Out-of-range numbers are ignored.
    SetRenderStateCached(kRenderStateCount, 1);
    SetTextureStageStateCached(kStageCount, 1, 1);
    SetSamplerStateCached(0, kSamplerStateCount, 1);
    // Two render state calls, one stage call and one sampler call. The three sets above use the
    // first number past each range and add nothing.
    EXPECT_EQ(device->TotalCalls(), 4);
}

// The shadow takes the value whether or not the device accepted it. The second, equal set is
// therefore filtered out, and a failed state is not tried again until a different value is asked
// for.
TEST_F(StateCache, AFailedSetStillUpdatesTheShadow)
{
    device->m_FailCall = "SetRenderState";
    SetRenderStateCached(RS_FOGENABLE, 1);
    SetRenderStateCached(RS_FOGENABLE, 1);
    EXPECT_EQ(device->Count("SetRenderState"), 1);
    EXPECT_EQ(CachedRenderState(RS_FOGENABLE), 1u);
}

TEST_F(StateCache, ResetWritesTheDefaultsAndLaterDefaultSetsCostNothing)
{
    ResetRenderStateCache(1, false, true);
    // A reset writes its defaults without comparing them with the shadow, so the number of calls
    // is fixed and does not depend on what was set before.
    EXPECT_EQ(device->Count("SetRenderState"), 97);
    EXPECT_EQ(device->Count("SetTextureStageState"), 8 * 18);
    // 16 samplers x 11 written states, then sampler 1's two address states again.
    EXPECT_EQ(device->Count("SetSamplerState"), 16 * 11 + 2);
    EXPECT_EQ(device->m_RenderStates[RS_FOGEND], 1u);  // the raw word 1, not 1.0f
    EXPECT_EQ(device->m_RenderStates[RS_LIGHTING], 1u);
    EXPECT_EQ(device->m_StageStates[0][TSS_COLOROP], TOP_MODULATE2X);
    // Stage 0 gets 2 only when shaders are off, while the later stages get 0x100 either way.
    EXPECT_EQ(device->m_StageStates[0][TSS_TEXTURETRANSFORMFLAGS], 2u);
    EXPECT_EQ(device->m_StageStates[1][TSS_TEXTURETRANSFORMFLAGS], 0x100u);
    EXPECT_EQ(device->m_StageStates[5][TSS_TEXCOORDINDEX], 5u);
    EXPECT_EQ(device->m_SamplerStates[1][SAMP_ADDRESSU], 4u);
    EXPECT_EQ(device->m_SamplerStates[2][SAMP_ADDRESSU], 3u);

    // Clears the call counts but not the shadow, so the sets below are measured against the
    // defaults just written. Each repeats its default and must cost no call.
    device->ResetCounts();
    SetRenderStateCached(RS_CULLMODE, 3);
    SetRenderStateCached(RS_TEXTUREFACTOR, 0x80808080u);
    SetTextureStageStateCached(2, TSS_COLOROP, TOP_DISABLE);
    SetSamplerStateCached(7, SAMP_MINFILTER, 2);
    EXPECT_EQ(device->TotalCalls(), 0);
}

// The first argument goes unchanged into RS_ZENABLE. Shaders turn lighting and the transform of
// stage 0 off, and without border support sampler 1 falls back to 3, the address mode of the other
// samplers.
TEST_F(StateCache, ShadersAndBorderAddressingChangeTheDefaults)
{
    ResetRenderStateCache(2, true, false);
    EXPECT_EQ(CachedRenderState(RS_ZENABLE), 2u);
    EXPECT_EQ(CachedRenderState(RS_LIGHTING), 0u);
    EXPECT_EQ(CachedTextureStageState(0, TSS_TEXTURETRANSFORMFLAGS), 0u);
    EXPECT_EQ(CachedSamplerState(1, SAMP_ADDRESSU), 3u);  // no border: clamp
    EXPECT_EQ(CachedSamplerState(1, SAMP_ADDRESSV), 3u);
}

TEST_F(StateCache, PresetAfterResetSendsOnlyTheDifferences)
{
    ResetRenderStateCache(1, false, false);
    device->ResetCounts();
    device->m_LogCalls = true;
    PresetRenderStates(1, false, true);
    // A render state entry shows state and value, but a stage or sampler entry shows only the
    // index and the state. Of the 32 values the last test lists for a preset, 20 equal the reset
    // defaults and are missing here; the other 12 are sent in this order.
    EXPECT_EQ(device->m_Log, (std::vector<std::string>{
                                 "SetRenderState 25 7",            // ALPHAFUNC greater or equal
                                 "SetRenderState 24 150",          // ALPHAREF
                                 "SetSamplerState 0 1",            // ADDRESSU wrap
                                 "SetSamplerState 0 2",            // ADDRESSV wrap
                                 "SetTextureStageState 1 1",       // stage 1 colour off
                                 "SetTextureStageState 1 2",       // COLORARG1 current
                                 "SetTextureStageState 1 3",       // COLORARG2 texture factor
                                 "SetTextureStageState 1 4",       // stage 1 alpha off
                                 "SetTextureStageState 1 5",       // ALPHAARG1 current
                                 "SetTextureStageState 1 6",       // ALPHAARG2 texture factor
                                 "SetRenderState 137 0",           // LIGHTING
                                 "SetSamplerState 0 8",            // level-of-detail bias
                             }));
    // The log does not carry sampler values, so the bias is read from the device. The word is the
    // bit pattern of -1.0f.
    EXPECT_EQ(device->m_SamplerStates[0][SAMP_MIPMAPLODBIAS], 0xBF800000u);
    device->ResetCounts();
    // After the first preset the shadow holds all its values, so repeating it sends nothing.
    PresetRenderStates(1, false, true);
    EXPECT_EQ(device->TotalCalls(), 0);
}

namespace {

// The calls of the log by name: the (first, second) numbers of each.
std::vector<std::pair<uint32_t, uint32_t>> Logged(const std::vector<std::string>& log, const std::string& name)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const std::string& call : log) {
        // The space belongs to the prefix, so a call whose name merely begins with this one is not
        // taken.
        if (call.rfind(name + " ", 0) != 0) continue;
        // For "SetRenderState 25 7" the name has 14 characters, so a is 15 and b is 17, giving the
        // pair (25, 7). An entry of this name must hold two numbers, or std::stoul throws.
        const size_t a = name.size() + 1, b = call.find(' ', a);
        out.emplace_back(uint32_t(std::stoul(call.substr(a, b - a))), uint32_t(std::stoul(call.substr(b + 1))));
    }
    return out;
}

}  // namespace

// Every default a reset writes, and only those: each render state of the defaults is
// written once with its raw word, the others stay 0 and unwritten; every stage and
// sampler state of the defaults is written, but the two sampler states kept in the
// shadow only.
TEST_F(StateCache, ResetWritesEveryDefaultOnce)
{
    struct Variant {
        uint32_t depthMode;
        bool shaders, border;
    };
    for (const Variant& v : {Variant{1, false, true}, Variant{2, true, false}}) {
        SCOPED_TRACE(v.shaders);
        // The checks below expect 0 in the shadow for states that have no default, so each variant
        // starts from a cleared one.
        ClearRenderStateCache();
        device->ResetCounts();
        // The log is emptied separately from the counts; entries of the first variant would
        // otherwise double the writes seen in the second.
        device->m_Log.clear();
        device->m_LogCalls = true;
        ResetRenderStateCache(v.depthMode, v.shaders, v.border);
        device->m_LogCalls = false;

        std::map<uint32_t, uint32_t> render = {
            {RS_ZENABLE, v.depthMode}, {RS_FILLMODE, 3}, {RS_SHADEMODE, 2}, {RS_ZWRITEENABLE, 1},
            {RS_ALPHATESTENABLE, 1}, {RS_LASTPIXEL, 1}, {RS_SRCBLEND, 5}, {RS_DESTBLEND, 6},
            {RS_CULLMODE, 3}, {RS_ZFUNC, 4}, {RS_ALPHAREF, 1}, {RS_ALPHAFUNC, 5},
            {RS_DITHERENABLE, 0}, {RS_ALPHABLENDENABLE, 1}, {RS_FOGENABLE, 0}, {RS_SPECULARENABLE, 0},
            {RS_FOGCOLOR, 0}, {RS_FOGTABLEMODE, 0}, {RS_FOGSTART, 0}, {RS_FOGEND, 1},
            {RS_FOGDENSITY, 1}, {RS_RANGEFOGENABLE, 0}, {RS_STENCILENABLE, 0}, {RS_STENCILFAIL, 1},
            {RS_STENCILZFAIL, 1}, {RS_STENCILPASS, 1}, {RS_STENCILFUNC, 8}, {RS_STENCILREF, 0},
            {RS_STENCILMASK, 0xFFFFFFFFu}, {RS_STENCILWRITEMASK, 0xFFFFFFFFu}, {RS_TEXTUREFACTOR, 0x80808080u},
            {RS_CLIPPING, 1}, {RS_LIGHTING, v.shaders ? 0u : 1u}, {RS_AMBIENT, 0}, {RS_FOGVERTEXMODE, 0},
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
            {RS_SEPARATEALPHABLENDENABLE, 0}, {RS_SRCBLENDALPHA, 2}, {RS_DESTBLENDALPHA, 1}, {RS_BLENDOPALPHA, 1},
        };
        // The table above has 81 states and these wrap states add 16, which makes the 97 calls
        // counted in the earlier reset test.
        for (uint32_t k = 0; k < 8; ++k) render[RS_WRAP0 + k] = render[RS_WRAP8 + k] = 0;
        std::map<uint32_t, int> renderWrites;
        for (const auto& [state, value] : Logged(device->m_Log, "SetRenderState")) {
            ++renderWrites[state];
            // A state missing from the table is compared with 0xDEAD, a value no default has, so
            // an unexpected write shows up with its state number.
            EXPECT_EQ(value, render.count(state) ? render[state] : 0xDEADu) << "state " << state;
        }
        // Goes through every state number, not only the listed ones, so a missing write, a double
        // write and an extra write all fail. Device and shadow must also agree on each value.
        for (uint32_t s = 0; s < kRenderStateCount; ++s) {
            const uint32_t expect = render.count(s) ? render[s] : 0u;
            EXPECT_EQ(renderWrites[s], render.count(s) ? 1 : 0) << "state " << s;
            EXPECT_EQ(device->m_RenderStates[s], expect) << "state " << s;
            EXPECT_EQ(CachedRenderState(s), expect) << "state " << s;
        }

        // Stages: 0 modulate 2x of texture and diffuse, 1 modulate of texture and current,
        // 2-7 off; coordinates projected from stage 1 on.
        std::map<std::pair<uint32_t, uint32_t>, int> stageWrites;
        // The pairs here are stage and type, as the log has no value for these calls. The values
        // are read from the device and the shadow instead.
        for (const auto& key : Logged(device->m_Log, "SetTextureStageState")) ++stageWrites[key];
        for (uint32_t stage = 0; stage < kStageCount; ++stage) {
            SCOPED_TRACE(stage);
            const uint32_t arg2 = stage == 0 ? TA_DIFFUSE : TA_CURRENT;
            // Indexed by stage, with 2 standing for every later stage. Colour and alpha differ
            // only at stage 0, where colour alone is doubled.
            const uint32_t colourOp[3] = {TOP_MODULATE2X, TOP_MODULATE, TOP_DISABLE};
            const uint32_t alphaOp[3] = {TOP_MODULATE, TOP_MODULATE, TOP_DISABLE};
            // Holds 18 entries for each stage. The transform flags are chosen by stage first, so
            // shaders matter only at stage 0.
            const StateValueList stageExpect = {
                {TSS_COLOROP, colourOp[stage < 2 ? stage : 2]}, {TSS_COLORARG1, TA_TEXTURE}, {TSS_COLORARG2, arg2},
                {TSS_ALPHAOP, alphaOp[stage < 2 ? stage : 2]},   {TSS_ALPHAARG1, TA_TEXTURE}, {TSS_ALPHAARG2, arg2},
                {TSS_BUMPENVMAT00, 0}, {TSS_BUMPENVMAT01, 0}, {TSS_BUMPENVMAT10, 0}, {TSS_BUMPENVMAT11, 0},
                {TSS_TEXCOORDINDEX, stage}, {TSS_BUMPENVLSCALE, 0}, {TSS_BUMPENVLOFFSET, 0},
                {TSS_TEXTURETRANSFORMFLAGS, stage > 0 ? 0x100u : v.shaders ? 0u : 2u},
                {TSS_COLORARG0, TA_CURRENT}, {TSS_ALPHAARG0, TA_CURRENT}, {TSS_RESULTARG, TA_CURRENT},
                {TSS_CONSTANT, 1}};
            for (const auto& [type, value] : stageExpect) {
                EXPECT_EQ(stageWrites[std::make_pair(stage, uint32_t(type))], 1) << "type " << type;
                EXPECT_EQ(device->m_StageStates[stage][type], value) << "type " << type;
                EXPECT_EQ(CachedTextureStageState(stage, type), value) << "type " << type;
            }
        }
        // Each of the 18 listed types was written once, so a total of 8 x 18 = 144 leaves no room
        // for a write to any other type.
        EXPECT_EQ(device->Count("SetTextureStageState"), int(kStageCount * 18));

        // Samplers: clamped, linear, white border; sampler 1 at the border where the device has it.
        std::map<std::pair<uint32_t, uint32_t>, int> samplerWrites;
        for (const auto& key : Logged(device->m_Log, "SetSamplerState")) ++samplerWrites[key];
        for (uint32_t s = 0; s < kSamplerCount; ++s) {
            SCOPED_TRACE(s);
            const uint32_t address = s == 1 && v.border ? 4u : 3u;
            const StateValueList samplerExpect = {
                {SAMP_ADDRESSU, address},   {SAMP_ADDRESSV, address},  {SAMP_ADDRESSW, 3},
                {SAMP_BORDERCOLOR, 0xFFFFFFFFu}, {SAMP_MAGFILTER, 2}, {SAMP_MINFILTER, 2},
                {SAMP_MIPFILTER, 2},        {SAMP_MAXANISOTROPY, 1},   {SAMP_SRGBTEXTURE, 0},
                {SAMP_ELEMENTINDEX, 0},     {SAMP_DMAPOFFSET, 0}};
            for (const auto& [type, value] : samplerExpect) {
                // At least once, not exactly once: with the border mode, sampler 1 gets its two
                // address states a second time. The value checks below see the final one.
                EXPECT_GE(samplerWrites[std::make_pair(s, uint32_t(type))], 1) << "type " << type;
                EXPECT_EQ(device->m_SamplerStates[s][type], value) << "type " << type;
                EXPECT_EQ(CachedSamplerState(s, type), value) << "type " << type;
            }
            // These two never reach the device in a reset, so only the shadow is checked, and it
            // must read 0.
            for (uint32_t type : {SAMP_MIPMAPLODBIAS, SAMP_MAXMIPLEVEL}) {
                EXPECT_EQ(samplerWrites[std::make_pair(s, uint32_t(type))], 0) << "type " << type;
                EXPECT_EQ(CachedSamplerState(s, type), 0u) << "type " << type;
            }
        }
    }
}

// From an empty shadow every preset state reaches the device with its value.
TEST_F(StateCache, PresetSetsEveryStateItNames)
{
    struct Variant {
        uint32_t depthMode;
        bool shaders, mipBias;
    };
    for (const Variant& v : {Variant{2, true, false}, Variant{1, false, true}}) {
        SCOPED_TRACE(v.shaders);
        // A shadow and a device holding other values everywhere.
        for (uint32_t s = 0; s < kRenderStateCount; ++s) SetRenderStateCached(s, 0x77u);
        // Only the two stages and the one sampler whose preset values are checked below need
        // filling.
        for (uint32_t stage : {0u, 1u})
            for (uint32_t t = 0; t < kStageStateCount; ++t) SetTextureStageStateCached(stage, t, 0x77u);
        for (uint32_t t = 0; t < kSamplerStateCount; ++t) SetSamplerStateCached(0, t, 0x77u);
        // With 0x77 in the shadow, even a preset value of 0 is a change and must be sent. From a
        // cleared shadow such a set would be filtered out, and the device would show 0 without any
        // call.
        PresetRenderStates(v.depthMode, v.shaders, v.mipBias);
        // Lighting follows the shaders flag directly here, 1 with shaders and 0 without, whereas a
        // reset writes the opposite.
        const StateValueList render = {
            {RS_ZENABLE, v.depthMode}, {RS_ZWRITEENABLE, 1}, {RS_ZFUNC, 4},         {RS_ALPHATESTENABLE, 1},
            {RS_ALPHAFUNC, 7},         {RS_ALPHAREF, 150},   {RS_ALPHABLENDENABLE, 1}, {RS_FOGENABLE, 0},
            {RS_TEXTUREFACTOR, 0x80808080u}, {RS_SRCBLEND, 5}, {RS_DESTBLEND, 6},    {RS_BLENDOP, 1},
            {RS_LIGHTING, v.shaders ? 1u : 0u}, {RS_COLORVERTEX, 1}};
        for (const auto& [state, value] : render) EXPECT_EQ(device->m_RenderStates[state], value) << state;
        // Without the bias the preset must still write 0, or the bias left by an earlier preset
        // would stay in force.
        const StateValueList sampler0 = {{SAMP_MINFILTER, 2}, {SAMP_MAGFILTER, 2}, {SAMP_MIPFILTER, 2},
                                         {SAMP_ADDRESSU, 1},  {SAMP_ADDRESSV, 1},
                                         {SAMP_MIPMAPLODBIAS, v.mipBias ? 0xBF800000u : 0u}};
        for (const auto& [type, value] : sampler0) EXPECT_EQ(device->m_SamplerStates[0][type], value) << type;
        const StateValueList stage0 = {{TSS_COLOROP, TOP_MODULATE2X}, {TSS_COLORARG1, TA_TEXTURE},
                                       {TSS_COLORARG2, TA_DIFFUSE},   {TSS_ALPHAOP, TOP_MODULATE},
                                       {TSS_ALPHAARG1, TA_TEXTURE},   {TSS_ALPHAARG2, TA_DIFFUSE}};
        for (const auto& [type, value] : stage0) EXPECT_EQ(device->m_StageStates[0][type], value) << type;
        // Stage 1 is switched off, yet its arguments are set too. They differ from the reset
        // defaults, which have the texture as first argument and the current colour as second.
        const StateValueList stage1 = {{TSS_COLOROP, TOP_DISABLE}, {TSS_COLORARG1, TA_CURRENT},
                                       {TSS_COLORARG2, TA_TFACTOR}, {TSS_ALPHAOP, TOP_DISABLE},
                                       {TSS_ALPHAARG1, TA_CURRENT}, {TSS_ALPHAARG2, TA_TFACTOR}};
        for (const auto& [type, value] : stage1) EXPECT_EQ(device->m_StageStates[1][type], value) << type;
    }
}
