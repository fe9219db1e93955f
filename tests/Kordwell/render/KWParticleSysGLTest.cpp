// Particle quads on the OpenGL device offscreen: the batch modulates a quad's colour
// four times and its alpha twice, then blends it onto the frame additively or
// subtractively by the definition's flags.
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWPlacementItem.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace PCDev;
using namespace TestSupport;

// Draws a single untextured particle quad over a cleared grey frame through the real renderer,
// reads the frame back and compares its centre pixel with a blend worked out by hand. Both blend
// flags run with shaders on and off against the same expected values, so the two paths have to
// agree. Each pass builds its own geometry image, file and effects list, while the view and owner
// are shared by all.
TEST(ParticleGL, UntexturedQuadsBlendOverGrey)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    KWViewWnd view;
    view.SetRectValues(0, 0, 640, 480);
    view.UpdateScreenRects();
    KWPlacementItem* owner = new KWPlacementItem;
    owner->m_WorldMatrix = KWMatrix::Identity();
    owner->m_StateBits |= KWPlacementItem::STATE_COMPUTED;

    // Colour gives 4 x 32 = 128 and alpha 2 x 64 / 255 = 0.502, a product of about 64.3: additive
    // expects about 192.3, subtractive about 63.7, neither near a clamp.
    const float c = 32, a = 64, g = 128;  // colour and alpha of the quad, grey of the frame
    struct Case {
        uint16_t flags;
        float expected;
    } cases[] = {{KWGeoParticle::kBlendAdditive, g + std::min(255.0f, 4 * c) * std::min(1.0f, 2 * a / 255)},
                 {KWGeoParticle::kBlendSubtractive, g - std::min(255.0f, 4 * c) * std::min(1.0f, 2 * a / 255)}};
    for (bool shaders : {true, false}) {
        display->m_UseShaders = shaders;
        for (const Case& k : cases) {
            GeoFileBuilder b;
            // A limit of 1 keeps it to one quad, so nothing blends twice. The keys fire at time 0
            // with no rate, which holds colour and alpha constant.
            b.AddParticle(0x11000001u, {.flags = k.flags, .startSize = {8, 8, 8}, .life = 1000, .nearRate = 1,
                                        .nearLimit = 1, .keys = {{6, 0, c, 0}, {7, 0, c, 0}, {8, 0, c, 0},
                                                                 {9, 0, a, 0}}});
            GeoImageFixture image(b.Build());
            ASSERT_TRUE(image.Link());
            auto* file = new KWGeoFile;
            file->m_pImage = image.Header();
            image.Header()->m_Owner = Platform::ToAddr32(file);
            SetCurrentView(&view);
            KWEffectsList list;
            ASSERT_TRUE(list.CreateParticleSys(owner, file, 0x11000001u, nullptr));
            view.GetParticleSysManager()->UpdateAll();

            g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER, 0xFF808080u, 1.0f, 0);
            display->BeginScene();
            // With identity transforms the size 8 quad reaches 4 units each way from the origin,
            // well past the clip range of 1, so it covers the centre pixel.
            g_Transforms.View = g_Transforms.Projection = KWMatrix::Identity();
            view.DrawTree();
            std::vector<uint32_t> px(640 * 480);
            EXPECT_EQ(g_Device->ReadSurface(g_Device->GetBackBuffer(), px.data()), kOk);
            display->EndScene();
            const uint32_t centre = px[240 * 640 + 320];
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(float((centre >> shift) & 0xFF), k.expected, 3.0f)
                    << (shaders ? "shaders" : "fixed") << " flags " << k.flags;

            list.Clear();
            view.GetParticleSysManager()->DeleteAll();
            // The image belongs to the fixture, so the file lets go of it before being deleted.
            file->m_pImage = nullptr;
            delete file;
        }
    }
    SetCurrentView(nullptr);
    delete owner;
}
