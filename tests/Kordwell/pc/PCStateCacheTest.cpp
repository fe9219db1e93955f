// The device state cache, checked with the recording device.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/RecordedDevice.h"

#include <gtest/gtest.h>

using namespace PCDev;

namespace {

class StateCache : public ::testing::Test {
protected:
    TestSupport::RecordedDevice recorded{64, 32};
    PCDeviceRecorder* const device = recorded.device;
};

}  // namespace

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
    EXPECT_EQ(device->TotalCalls(), 4);
}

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
    EXPECT_EQ(device->Count("SetRenderState"), 97);
    EXPECT_EQ(device->Count("SetTextureStageState"), 8 * 18);
    // 16 samplers x 11 written states, then sampler 1's two address states again.
    EXPECT_EQ(device->Count("SetSamplerState"), 16 * 11 + 2);
    EXPECT_EQ(device->m_RenderStates[RS_FOGEND], 1u);  // the raw word 1, not 1.0f
    EXPECT_EQ(device->m_RenderStates[RS_LIGHTING], 1u);
    EXPECT_EQ(device->m_StageStates[0][TSS_COLOROP], TOP_MODULATE2X);
    EXPECT_EQ(device->m_StageStates[0][TSS_TEXTURETRANSFORMFLAGS], 2u);
    EXPECT_EQ(device->m_StageStates[1][TSS_TEXTURETRANSFORMFLAGS], 0x100u);
    EXPECT_EQ(device->m_StageStates[5][TSS_TEXCOORDINDEX], 5u);
    EXPECT_EQ(device->m_SamplerStates[1][SAMP_ADDRESSU], 4u);
    EXPECT_EQ(device->m_SamplerStates[2][SAMP_ADDRESSU], 3u);

    device->ResetCounts();
    SetRenderStateCached(RS_CULLMODE, 3);
    SetRenderStateCached(RS_TEXTUREFACTOR, 0x80808080u);
    SetTextureStageStateCached(2, TSS_COLOROP, TOP_DISABLE);
    SetSamplerStateCached(7, SAMP_MINFILTER, 2);
    EXPECT_EQ(device->TotalCalls(), 0);
}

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
    EXPECT_EQ(device->m_SamplerStates[0][SAMP_MIPMAPLODBIAS], 0xBF800000u);
    device->ResetCounts();
    PresetRenderStates(1, false, true);
    EXPECT_EQ(device->TotalCalls(), 0);
}
