// The display's services of the views' passes on the recording device: the shadow pass
// through the reflection target, the glow pass through the screen target, the effects
// through the screen-quad services, captures, and the dynamic batches.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCDynamicBuffer.h"
#include "Kordwell/pc/PCScreenEffects.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCTexture.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/world/KWGeoEntity.h"

using namespace PCDev;

namespace {

class ViewServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorded.Open());
        ASSERT_TRUE(g_UseShaders);
        display.m_ShadowsOn = 1;
        view.SetRectValues(0, 0, 640, 480);
        view.UpdateScreenRects();
        SetCurrentView(&view);
        view.BeginRender();
        std::memset(static_cast<void*>(&entity), 0, sizeof entity);
        for (KWDrawRecord& r : records) {
            r.Init();
            r.m_pEntity = &entity;
            r.m_pInstance = &instance;
            r.m_KeyMatrix = KWMatrix::Identity();
            r.m_WorldViewProj = KWMatrix::Identity();
        }
    }
    void TearDown() override
    {
        SetCurrentView(nullptr);
        display.ShutdownDevice();
        recorded.Uninstall();
    }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    // Whether a recorded draw sampled the texture on stage 0.
    bool DrewWith(const PCDeviceTexture* t) const
    {
        for (const auto& d : platform.device->m_Draws)
            if (t && d.texture0 == t) return true;
        return false;
    }
    static PCDrawRecord Batched(int32_t quads)
    {
        PCDrawRecord r{};
        r.Init();
        r.m_VertexCount = quads * 4;
        r.m_Transform = r.m_World = KWMatrix::Identity();
        return r;
    }

    TestSupport::RecordedDisplay<> recorded;
    PCDisplay& display = recorded.display;
    displaytest::FakePlatform& platform = recorded.platform;
    KWViewWnd view;
    KWGeoEntity entity;
    PCEntityCache instance;
    KWDrawRecord records[2];
};

}  // namespace

TEST_F(ViewServices, ShadowPassDrawsIntoTheTargetAndTheOverlayCompositesIt)
{
    PCRenderTarget& target = display.m_ShadowTarget;
    ASSERT_NE(target.m_pSurface, nullptr);
    auto* surface = static_cast<PCRecorderSurface*>(target.m_pSurface);
    surface->pixels.assign(surface->pixels.size(), 0);
    view.m_Flags |= KWWnd::kShadowOverlay;
    view.m_Buckets[13].Append(&records[0], 1);
    Device().m_Draws.clear();
    view.Render();
    EXPECT_EQ(view.m_ShadowedThisFrame, 1);
    // Begin cleared the target to white; End gave the frame its target back; the
    // receivers' stage 1 is empty again; the overlay drew the target's texture.
    EXPECT_EQ(surface->pixels[5], 0xFFFFFFFFu);
    EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
    EXPECT_EQ(Device().m_Textures[1], nullptr);
    EXPECT_TRUE(DrewWith(static_cast<PCTexture*>(target.m_pTexture)->m_pDeviceTexture));
    EXPECT_EQ(Device().m_Viewport.Width, 640u);
}

TEST_F(ViewServices, GlowScreenCopyAndCaptureReachTheirTextures)
{
    KWTexture* capture = display.CreateTexture(64, 64, 32, 0);
    ASSERT_NE(capture, nullptr);
    view.CaptureToTexture(capture);
    view.m_Effects = 0x1 | 0x2;
    // Without glow records the glow effect has nothing to composite.
    Device().m_Draws.clear();
    Device().ResetCounts();
    view.Render();
    EXPECT_EQ(g_ScreenEffects.m_pScreenTarget, nullptr);
    EXPECT_TRUE(DrewWith(g_ScreenEffects.m_pScreenCopy));
    // The screen copy, the second copy taken after it is drawn, and the capture.
    EXPECT_EQ(Device().Count("StretchRect"), 3);
    EXPECT_EQ(view.m_CaptureRequested, 0);

    view.BeginRender();
    view.m_Buckets[4].Append(&records[1], 1);
    Device().m_Draws.clear();
    view.Render();
    ASSERT_NE(g_ScreenEffects.m_pScreenTarget, nullptr);
    EXPECT_TRUE(DrewWith(g_ScreenEffects.m_pGlow));
    EXPECT_EQ(Device().m_Target, Device().GetBackBuffer());
    display.ReleaseTexture(capture);
}

TEST_F(ViewServices, TheFirstBatchIsDroppedAndTheSecondDrawn)
{
    ASSERT_NE(display.m_pMeshBatch->BeginRecord(Batched(1)), nullptr);
    display.m_pMeshBatch->EndRecord(0);
    ASSERT_NE(display.m_pSpriteBatch->BeginRecord(Batched(2)), nullptr);
    display.m_pSpriteBatch->EndRecord(0);
    Device().m_BufferDraws.clear();
    view.Render();
    EXPECT_EQ(display.m_pMeshBatch->m_Records.GetCount(), 0);
    ASSERT_EQ(Device().m_BufferDraws.size(), 1u);
    EXPECT_EQ(Device().m_BufferDraws[0].stride, 36u);
    EXPECT_EQ(Device().m_BufferDraws[0].count, 4u);  // two quads, four triangles
}
