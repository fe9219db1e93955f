// The shader pipeline on the recording device: creation and release, selection and
// its cache, stream binding, and the constant uploads.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCShaderPipeline.h"
#include "Kordwell/pc/PCStateCache.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace PCDev;

namespace {

class ShaderPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        PCPresentParams params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        PCDeviceCaps caps;
        device = new PCDeviceRecorder(params, caps);
        g_Device = device;
        ClearRenderStateCache();
        CreateShaders();
        device->ResetCounts();
    }
    void TearDown() override
    {
        ReleaseShaders();
        g_Device = nullptr;
        delete device;
        ClearRenderStateCache();
    }
    PCDeviceRecorder* device = nullptr;
};

}  // namespace

TEST_F(ShaderPipeline, CreationFillsEverySlot)
{
    const auto t0 = std::chrono::steady_clock::now();
    ReleaseShaders();
    CreateShaders();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("create %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
    EXPECT_EQ(device->m_LiveShaders, 270);
    EXPECT_EQ(device->m_LiveDeclarations, 13);
}
