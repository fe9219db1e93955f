// The PC display on the recording device: creation, loss and recovery, mode changes,
// capabilities, the hardware report and the frame operations.
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Kordwell/pc/PCStateCache.h"
#include "tests/support/engine/RecordedDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace PCDev;
using displaytest::FakePlatform;
using displaytest::RecordingOwners;
using Log = std::vector<std::string>;

namespace {

// The order in which the owners rebuild when a device is made with shaders. Tests compare whole
// logs for equality, so a reordered, extra or dropped step fails them. Without shaders
// InitFixedFunction takes the place of InitShaders.
const Log kRestore = {"InitStaticBuffers", "InitShaders", "PrepareShadowTarget", "CreateBatches"};
// The matching release order. It names both ReleaseShaders and ReleaseFixedFunction, because the
// release sequence doesn't depend on which path was in use.
const Log kRelease = {"ReleaseShaders",       "ReleaseSurfacePair",  "ReleaseFixedFunction",
                      "ReleaseMeshBuffers",   "ReleaseStaticBuffers", "ReleaseScreenEffects",
                      "ReleaseShadowTexture", "ReleaseBatches",       "ReleaseDeviceObjects"};

// Flattens several step lists into one, so that a release followed by a restore can be compared
// with a single recorded log.
Log ConcatDisplaySteps(std::initializer_list<Log> parts)
{
    Log out;
    for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The references bind to parts of recorded, so recorded has to stay the first member: members are
// initialised in declaration order. Device() is a function and not a stored reference because
// there is no device before Init, and a mode change destroys the device and makes another.
class PCDisplayFixture : public ::testing::Test {
protected:
    TestSupport::RecordedDisplay<> recorded{TestSupport::kRecordingOwners};
    const TestSupport::ScopedSettingsFile& settings = recorded.settings;
    apptest::TestApp& app = recorded.app;
    FakePlatform& platform = recorded.platform;
    RecordingOwners& owners = recorded.owners;
    PCDisplay& display = recorded.display;
    PCDeviceRecorder& Device() { return recorded.Device(); }
};

}  // namespace

// Follows one device from Init to ShutdownDevice on the default settings, including the globals
// and members that creation has to fill and shutdown has to empty again.
TEST_F(PCDisplayFixture, CreationRebuildsResourcesAndClearsTheBackBufferOnce)
{
    ASSERT_TRUE(display.Init());
    EXPECT_EQ(owners.log, kRestore);
    ASSERT_NE(platform.device, nullptr);
    EXPECT_EQ(g_Device, platform.device);
    // at(0) is the first set of parameters handed to the platform, so the values below are the
    // defaults before a test has changed a setting.
    const PCPresentParams& p = platform.created.at(0);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferFormat, kFmtA8R8G8B8);
    EXPECT_EQ(p.DepthStencilFormat, kFmtD24S8);
    EXPECT_EQ(p.BackBufferCount, 2u);
    EXPECT_EQ(p.PresentationInterval, PRESENT_INTERVAL_ONE);
    EXPECT_EQ(p.Windowed, 0);
    EXPECT_EQ(platform.lastBehaviour, CREATE_HARDWARE_VP | CREATE_FPU_PRESERVE);
    // The one clear belongs to creation. The count is taken again after three frames and must
    // still be 1.
    EXPECT_EQ(Device().Count("Clear"), 1);
    EXPECT_EQ(Device().m_LiveTextures, 2);  // glyph and white textures
    EXPECT_EQ(Device().m_RenderStates[RS_ZENABLE], 1u);
    EXPECT_EQ(display.m_Mode.screenWidth, 640);
    // The safe rectangle's width is the screen's less 16 pixels on each side: 640 - 32 = 608.
    EXPECT_EQ(display.m_SafeRect[2], 608);
    EXPECT_TRUE(g_UseShaders);
    EXPECT_TRUE(display.m_UseShaders);
    EXPECT_NE(display.m_pStopwatch, nullptr);

    // Frames begin without a clear.
    for (int i = 0; i < 3; ++i) {
        // Present comes first in each pass, so the first one shows the back buffer that creation
        // cleared, before a scene has been drawn.
        EXPECT_TRUE(display.Present());
        EXPECT_TRUE(display.BeginScene());
        display.DrawWindows();
        EXPECT_TRUE(display.EndScene());
    }
    EXPECT_EQ(Device().Count("Clear"), 1);
    EXPECT_EQ(Device().Count("Present"), 3);
    EXPECT_EQ(Device().Count("BeginScene"), 3);

    EXPECT_TRUE(display.ShutdownDevice());
    EXPECT_EQ(g_Device, nullptr);
    EXPECT_EQ(display.m_pStopwatch, nullptr);
}

// The shader path needs at least 15 vertex streams. The capabilities must be changed before Init,
// because the choice of path is made while the device is being created.
TEST_F(PCDisplayFixture, FewerThanFifteenStreamsRunsTheFixedFunctionPath)
{
    platform.deviceCaps.MaxStreams = 8;
    platform.deviceCaps.TextureAddressCaps = 0x07;  // no border addressing
    ASSERT_TRUE(display.Init());
    EXPECT_FALSE(g_UseShaders);
    EXPECT_TRUE(g_NoShaders);
    // Only the second step differs from kRestore, so the shadow target and the batches are
    // prepared on either path.
    EXPECT_EQ(owners.log, (Log{"InitStaticBuffers", "InitFixedFunction", "PrepareShadowTarget", "CreateBatches"}));
    EXPECT_EQ(Device().m_RenderStates[RS_LIGHTING], 1u);
    // With border addressing missing from the capabilities, sampler 1 has to end up on address
    // mode 3 instead.
    EXPECT_EQ(Device().m_SamplerStates[1][SAMP_ADDRESSU], 3u);
}

// Checks that capabilities reported by the platform reach the global switches through Init. The
// next test drives EvaluateCaps directly and probes each limit.
TEST_F(PCDisplayFixture, CapabilitiesMapToTheRenderingSwitches)
{
    platform.deviceCaps.AlphaCmpCaps = 0xFF;
    platform.deviceCaps.StretchRectFilterCaps = 0x2000200;
    platform.deviceCaps.PrimitiveMiscCaps = 0x80;
    platform.deviceCaps.PixelShaderVersion = 0xFFFF0101u;
    platform.deviceCaps.MaxVertexBlendMatrixIndex = 7;
    ASSERT_TRUE(display.Init());
    EXPECT_TRUE(g_AllAlphaFuncs);
    // Both linear filter bits are present in 0x2000200, which selects filter 2. With either bit
    // missing the filter stays 0.
    EXPECT_EQ(g_StretchFilter, 2u);
    EXPECT_TRUE(g_ColourWriteCaps);
    EXPECT_TRUE(g_PixelShader11);
    EXPECT_TRUE(g_MipBiasCaps);
    EXPECT_EQ(g_MaxBlendIndex, 7u);
    EXPECT_EQ(g_SharedStaticBuffers, 0);
}

// Each switch at and just past its threshold: all eight alpha functions, linear stretching
// both ways, pixel and vertex shaders 1.1 (vertex shaders with 15 streams), the mip bias
// and colour-write masking.
TEST_F(PCDisplayFixture, CapabilitiesAtTheirThresholds)
{
    // The seven numbers are the inputs copied into m_Caps, in this order, and the fields after
    // them are the switches expected from EvaluateCaps. The rows are positional, so a new field
    // must be added at the same place in each row.
    struct Case {
        const char* what;
        uint32_t alpha, stretch, misc, ps, vs, streams, raster;
        bool allAlpha;
        uint32_t filter;
        bool colourWrite, ps11, shaders, mipBias;
    };
    // Near misses show that bits are tested and not sizes: 0xFE is larger than 0x7F, yet both lack
    // one of the eight alpha bits and fail. In the shader versions the low 16 bits count, major
    // then minor: 0xFFFF0101 is 1.1 and passes, while 0xFFFF0100 is 1.0 and doesn't.
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"seven alpha functions", 0x7F, 0, 0, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"alpha without never", 0xFE, 0, 0, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"all alpha functions", 0xFF, 0, 0, 0, 0, 0, 0, true, 0, false, false, false, false},
        {"minification only", 0, 0x200, 0, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"magnification only", 0, 0x2000000, 0, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"linear both ways", 0, 0x2000200, 0, 0, 0, 0, 0, false, 2, false, false, false, false},
        {"colour writes", 0, 0, 0x80, 0, 0, 0, 0, false, 0, true, false, false, false},
        {"other misc caps", 0, 0, 0x7F, 0, 0, 0, 0, false, 0, false, false, false, false},
        {"pixel shader 1.0", 0, 0, 0, 0xFFFF0100u, 0, 0, 0, false, 0, false, false, false, false},
        {"pixel shader 1.1", 0, 0, 0, 0xFFFF0101u, 0, 0, 0, false, 0, false, true, false, false},
        {"pixel shader 2.0", 0, 0, 0, 0xFFFF0200u, 0, 0, 0, false, 0, false, true, false, false},
        {"vertex shader 1.0", 0, 0, 0, 0, 0xFFFE0100u, 16, 0, false, 0, false, false, false, false},
        {"vertex shader 1.1", 0, 0, 0, 0, 0xFFFE0101u, 15, 0, false, 0, false, false, true, false},
        {"fourteen streams", 0, 0, 0, 0, 0xFFFE0101u, 14, 0, false, 0, false, false, false, false},
        {"vertex shader 2.0", 0, 0, 0, 0, 0xFFFE0200u, 15, 0, false, 0, false, false, true, false},
        {"mip bias", 0, 0, 0, 0, 0, 0, 0x2000, false, 0, false, false, false, true},
        {"other raster caps", 0, 0, 0, 0, 0, 0, 0x1FFF, false, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from fresh capabilities keeps one row's values out of the next. Init isn't
        // needed, because EvaluateCaps works from m_Caps alone and no device call is involved.
        display.m_Caps = PCDeviceCaps();
        display.m_Caps.AlphaCmpCaps = c.alpha;
        display.m_Caps.StretchRectFilterCaps = c.stretch;
        display.m_Caps.PrimitiveMiscCaps = c.misc;
        display.m_Caps.PixelShaderVersion = c.ps;
        display.m_Caps.VertexShaderVersion = c.vs;
        display.m_Caps.MaxStreams = c.streams;
        display.m_Caps.RasterCaps = c.raster;
        // The blend index has no threshold. The value goes straight through to g_MaxBlendIndex,
        // here 3 in each row.
        display.m_Caps.MaxVertexBlendMatrixIndex = 3;
        display.EvaluateCaps();
        EXPECT_EQ(g_AllAlphaFuncs != 0, c.allAlpha);
        EXPECT_EQ(g_StretchFilter, c.filter);
        EXPECT_EQ(g_ColourWriteCaps != 0, c.colourWrite);
        EXPECT_EQ(g_PixelShader11 != 0, c.ps11);
        EXPECT_EQ(g_UseShaders != 0, c.shaders);
        EXPECT_EQ(display.m_UseShaders != 0, c.shaders);
        // g_NoShaders must be the exact opposite of g_UseShaders, and the display's own copy must
        // agree with the global, whichever way the row goes.
        EXPECT_EQ(g_NoShaders != 0, !c.shaders);
        EXPECT_EQ(g_MipBiasCaps != 0, c.mipBias);
        EXPECT_EQ(g_MaxBlendIndex, 3u);
        EXPECT_EQ(g_SharedStaticBuffers, 0);
    }
}

// The behaviour flags of each vertex-processing kind, always with FPU preservation, and
// the presentation parameters of the windowed and full-screen settings.
TEST_F(PCDisplayFixture, BehaviourFlagsAndPresentParameters)
{
    ASSERT_TRUE(display.Init());
    // Indexed by the vertexProcessing setting. The values don't rise with the index: kind 1 is
    // 0x80 and kind 2 is 0x40. Kind 3 adds 0x10 to kind 2, so with the FPU flag 0x02 the platform
    // should see 0x52.
    const uint32_t behaviour[4] = {0x20, 0x80, 0x40, 0x50};
    for (uint32_t kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        display.m_Settings.fullScreen.vertexProcessing = kind;
        display.ReleaseDeviceResources();  // as a mode change does before it makes the device again
        ASSERT_TRUE(display.CreateDevice());
        EXPECT_EQ(platform.lastBehaviour, behaviour[kind] | 0x02u);
    }
    // The windowed and full-screen settings are given different sizes, sample types and depth
    // formats, so a parameter taken from the wrong set shows up below.
    display.m_Settings.windowedWidth = 320;
    display.m_Settings.windowedHeight = 200;
    display.m_Settings.windowed.multisampleType = 4;
    display.m_Settings.windowed.depthStencilFormat = kFmtD16;
    display.m_Settings.fullScreen.multisampleType = 2;
    for (uint8_t windowed : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(int(windowed));
        display.m_Windowed = windowed;
        PCPresentParams p;
        // Filling the parameters only reads the settings and m_Windowed, so both states can be
        // checked without making a device for each.
        display.FillPresentParameters(&p);
        EXPECT_EQ(p.BackBufferWidth, windowed ? 320u : 640u);
        EXPECT_EQ(p.BackBufferHeight, windowed ? 200u : 480u);
        EXPECT_EQ(p.BackBufferCount, 2u);
        EXPECT_EQ(p.MultiSampleType, windowed ? 4u : 2u);
        EXPECT_EQ(p.MultiSampleQuality, 0u);
        EXPECT_EQ(p.Windowed, windowed);
        EXPECT_EQ(p.AutoDepthStencil, 1);
        EXPECT_EQ(p.DepthStencilFormat, windowed ? kFmtD16 : kFmtD24S8);
        // A refresh rate applies only to full screen. In a window the parameter must be 0,
        // whatever the full-screen setting holds.
        EXPECT_EQ(p.FullScreenRefresh, windowed ? 0u : 60u);
        EXPECT_EQ(p.PresentationInterval, PRESENT_INTERVAL_ONE);
    }
    // The device's back buffer gives the mode's window and screen sizes.
    display.m_Windowed = 1;
    // The old device's resources are released before CreateDevice, the same order as in the loop
    // above. m_Mode and the viewport are then expected to hold the windowed 320 x 200 and no
    // longer 640 x 480.
    display.ReleaseDeviceResources();
    ASSERT_TRUE(display.CreateDevice());
    EXPECT_EQ(display.m_Mode.screenWidth, 320);
    EXPECT_EQ(display.m_Mode.screenHeight, 200);
    EXPECT_EQ(display.m_Mode.windowWidth, 320);
    EXPECT_EQ(display.m_Mode.windowHeight, 200);
    EXPECT_EQ(Device().m_Viewport.Width, 320u);
    EXPECT_EQ(Device().m_Viewport.Height, 200u);
}

// With bit 0 of the clear switch a scene begins by clearing to the clear colour, its
// r, g, b, a bytes in the device's a, r, g, b order, and answers whether that worked.
TEST_F(PCDisplayFixture, SceneClearColourInDeviceOrder)
{
    ASSERT_TRUE(display.Init());
    // The clear colour and the switch are globals shared with other tests, so their values are
    // kept here and put back at the end.
    const uint8_t saved[4] = {g_SceneClearColour[0], g_SceneClearColour[1], g_SceneClearColour[2],
                              g_SceneClearColour[3]};
    const uint32_t savedSwitch = g_SceneClearSwitch;
    const uint8_t colour[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(g_SceneClearColour, colour, 4);
    // The surface is read directly. A clear fills the whole target, so its first pixel is enough
    // to tell which colour was written last.
    const auto* frame = static_cast<PCRecorderSurface*>(Device().GetBackBuffer());
    struct Case {
        uint32_t clearSwitch;
        const char* failing;
        bool result;
        uint32_t pixel;
    };
    // Switches 1 and 3 clear and 2 doesn't, so only bit 0 counts. With switch 0 an injected Clear
    // failure changes nothing, because no clear is tried. With switch 1 the same failure makes
    // BeginScene answer false and leaves the old pixel.
    const Case cases[] = {{1, "", true, 0x44112233u},
                          {3, "", true, 0x44112233u},
                          {2, "", true, 0xFF0000FFu},
                          {0, "Clear", true, 0xFF0000FFu},
                          {1, "Clear", false, 0xFF0000FFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clearSwitch);
        // Fills the buffer with a colour unlike the scene's, so a skipped clear can be told from
        // one that ran. It must come before m_FailCall is set, or this clear would fail too.
        ASSERT_EQ(Device().Clear(CLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), kOk);
        g_SceneClearSwitch = c.clearSwitch;
        Device().m_FailCall = c.failing;
        EXPECT_EQ(display.BeginScene(), c.result);
        // The failure is lifted at once, so that the next row's own Clear works. EndScene is
        // expected to succeed even after a BeginScene that answered false.
        Device().m_FailCall.clear();
        EXPECT_EQ(frame->pixels[0], c.pixel);
        EXPECT_TRUE(display.EndScene());
    }
    g_SceneClearSwitch = savedSwitch;
    std::memcpy(g_SceneClearColour, saved, 4);
}

// The white and glyph textures: false when the texture cannot be made or locked, a
// texture whose lock failed released again, and nothing locked that was not made.
TEST_F(PCDisplayFixture, WhiteAndGlyphTexturesFailWhenNotMadeOrNotLocked)
{
    ASSERT_TRUE(display.Init());
    // Init has already made both textures. They form the baseline, and the counts below are
    // differences from it.
    const int live = Device().m_LiveTextures;
    struct Case {
        const char* failing;
        bool made;
        int locks;
    } const cases[] = {{"CreateTexture", false, 0}, {"LockRect", false, 1}, {"", true, 1}};
    for (const Case& c : cases)
        for (bool glyph : {false, true}) {
            SCOPED_TRACE(std::string(c.failing) + (glyph ? " glyph" : " white"));
            // A reference to the member itself, so the pointer that the create method stores is
            // visible here, and the original can be put back through the same name.
            PCDeviceTexture*& member = glyph ? display.m_pFontTexture : display.m_pWhiteTexture;
            PCDeviceTexture* const before = member;
            const int locks = Device().Count("LockRect");
            Device().m_FailCall = c.failing;
            const bool made = glyph ? display.CreateGlyphTexture() : display.CreateWhiteTexture();
            Device().m_FailCall.clear();
            EXPECT_EQ(made, c.made);
            // On failure the member must keep its old pointer. A caller then still holds the
            // texture it had and not one that has been released.
            EXPECT_EQ(member != before, c.made);
            // In the LockRect row the texture is made first and fails afterwards, so the live
            // count returns to the baseline only if the new texture was released again.
            EXPECT_EQ(Device().m_LiveTextures, live + (c.made ? 1 : 0));
            EXPECT_EQ(Device().Count("LockRect") - locks, c.locks);
            // A successful create replaces the pointer without releasing the old texture. The test
            // releases the new one and restores the old, so the next row starts from the same live
            // count.
            if (member != before) {
                Device().ReleaseTexture(member);
                member = before;
            }
        }
}

// Covers a loss that ends within one recovery call: Present reports it to the application, and
// RecoverLostDevice waits, releases, resets and rebuilds.
TEST_F(PCDisplayFixture, LostDeviceIsReportedAtPresentAndRecovered)
{
    ASSERT_TRUE(display.Init());
    // A marker value. Recovery drops the stopwatch and doesn't make another, and without it
    // EndScene has nothing to measure with, so the rate must still read 42 at the end.
    display.m_Fps = 42.0f;
    owners.log.clear();
    Device().InjectLoss(2);
    EXPECT_FALSE(display.Present());
    EXPECT_EQ(app.m_DeviceLost, 1);
    EXPECT_TRUE(display.RecoverLostDevice());
    // The order matters: the owners let go of their resources before the single Reset and rebuild
    // them after it.
    EXPECT_EQ(owners.log, ConcatDisplaySteps({kRelease, kRestore}));
    EXPECT_EQ(Device().Count("Reset"), 1);
    EXPECT_EQ(display.m_pStopwatch, nullptr);  // not made again
    EXPECT_EQ(display.m_Fps, 42.0f);
    EXPECT_EQ(Device().m_LiveTextures, 2);
    EXPECT_TRUE(display.EndScene());
    EXPECT_EQ(display.m_Fps, 42.0f);
}

// One test of the device, then nine waits each followed by another test, makes ten tests in a
// call. The loss is set to last exactly that long, so the first call runs out and the second finds
// the device ready.
TEST_F(PCDisplayFixture, RecoveryGivesUpAfterNineWaitsAndSucceedsOnTheNextCall)
{
    ASSERT_TRUE(display.Init());
    Device().InjectLoss(10);  // lost for the first call's ten tests
    display.Present();
    owners.log.clear();
    EXPECT_FALSE(display.RecoverLostDevice());
    EXPECT_EQ(Device().Count("TestCooperativeLevel"), 10);
    // Giving up must leave the owners alone. Nothing is released until the device can be reset, so
    // a later call starts from the same state.
    EXPECT_TRUE(owners.log.empty());
    EXPECT_TRUE(display.RecoverLostDevice());
    EXPECT_EQ(owners.log, ConcatDisplaySteps({kRelease, kRestore}));
}

// The platform writes into the owners' log here, so that destroying, placing the window, creating
// and rebuilding can be checked as one sequence.
TEST_F(PCDisplayFixture, ChangeModeRebuildsTheDeviceAtTheNewSizeWithoutAStopwatch)
{
    platform.log = &owners.log;
    ASSERT_TRUE(display.Init());
    display.m_Fps = 30.0f;
    // Drops the steps logged by Init, so the first entry seen below is the first step of the mode
    // change.
    owners.log.clear();
    KWVideoMode mode = KWDisplay::DefaultMode();
    mode.screenWidth = 800;
    mode.screenHeight = 600;
    EXPECT_TRUE(display.ChangeMode(mode));
    EXPECT_EQ(platform.created.back().BackBufferWidth, 800u);
    EXPECT_EQ(display.m_Mode.screenHeight, 600);
    EXPECT_EQ(display.m_pStopwatch, nullptr);
    EXPECT_EQ(display.m_Fps, 30.0f);
    EXPECT_EQ(display.m_SafeRect[2], 800 - 32);
    // Shutdown releases everything and the device, then the full-screen switch makes a new one.
    ASSERT_GE(owners.log.size(), 3u);
    EXPECT_EQ(owners.log[0], "ReleaseShaders");
    EXPECT_NE(std::find(owners.log.begin(), owners.log.end(), "DestroyDevice"), owners.log.end());
    // The last six entries are two platform steps and the four of kRestore. The window must be
    // placed before the device is created, and the owners rebuild only once the device exists.
    const Log tail(owners.log.end() - 6, owners.log.end());
    EXPECT_EQ(tail, ConcatDisplaySteps({{"PlaceFullScreen", "CreateDevice"}, kRestore}));
}

// Each switch makes a new device, so created.back() holds the parameters of the latest one. The
// refresh rate drops to 0 in a window and returns to 60 with full screen.
TEST_F(PCDisplayFixture, GoWindowedUsesTheWindowedSetting)
{
    ASSERT_TRUE(display.Init());
    EXPECT_TRUE(display.GoWindowed());
    EXPECT_EQ(platform.created.back().Windowed, 1);
    EXPECT_EQ(platform.created.back().FullScreenRefresh, 0u);
    EXPECT_TRUE(display.GoFullScreen());
    EXPECT_EQ(platform.created.back().Windowed, 0);
    EXPECT_EQ(platform.created.back().FullScreenRefresh, 60u);
}

// The platform names the startup error through createError when creation fails: 0 selects the
// DirectX message and 1 the colour-depth message. The text is compared whole, trailing space
// included.
TEST_F(PCDisplayFixture, FailedDeviceShowsTheStartupErrorItNames)
{
    platform.failCreate = true;
    platform.createError = 0;
    EXPECT_FALSE(display.Init());
    ASSERT_FALSE(app.log.empty());
    EXPECT_EQ(app.log.back(), "Message[]:Tovrel requires DirectX ");
}

// A palettised desktop is refused before the platform is asked for a device, so the device pointer
// stays null and the colour message is the one shown.
TEST_F(PCDisplayFixture, TwoHundredFiftySixColourDesktopShowsErrorOne)
{
    platform.desktop.format = kFmtP8;
    EXPECT_FALSE(display.Init());
    ASSERT_FALSE(app.log.empty());
    EXPECT_EQ(app.log.back(), "Message[]:Tovrel must be run in 16");
    EXPECT_EQ(platform.device, nullptr);
}

// Makes startup fail at each of several points and expects one message each time. The fixture's
// own display is left out; only its application log is used, since that is where the messages
// arrive.
TEST_F(PCDisplayFixture, EveryFailedStartupStepShowsOneStartupError)
{
    const std::string noGraphics = "Message[]:Tovrel requires DirectX ", colour = "Message[]:Tovrel must be run in 16";
    struct Case {
        const char* name;
        void (*setup)(FakePlatform&);
        const std::string& message;
    } cases[] = {
        {"no display mode at all",
         [](FakePlatform& p) {
             // Both the mode list and the desktop mode have to go. With a desktop still present,
             // as in the next row, its format decides the message.
             p.adapters[0].modes.clear();
             p.hasDesktop = false;
         },
         noGraphics},
        {"256-colour desktop listing no mode",
         [](FakePlatform& p) {
             p.adapters[0].modes.clear();
             p.desktop.format = kFmtP8;
         },
         colour},
        {"main window not opened", [](FakePlatform& p) { p.openWindowFails = true; }, noGraphics},
        {"device fails naming no error",
         [](FakePlatform& p) {
             p.failCreate = true;
             // -1 stands for a failure without an error number, and startup then falls back to the
             // DirectX message.
             p.createError = -1;
         },
         noGraphics},
        {"device with too few colour bits",
         [](FakePlatform& p) {
             p.failCreate = true;
             p.createError = 1;
         },
         colour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own platform and owners. They are declared before the display, which
        // holds pointers to them, so the display is destroyed first.
        FakePlatform failing;
        c.setup(failing);
        RecordingOwners failingOwners;
        PCDisplay failingDisplay{&failing, &failingOwners};
        app.log.clear();
        EXPECT_FALSE(failingDisplay.Init());
        // Comparing the whole log, and not just its last entry, catches a failure that is reported
        // twice on its way out of Init.
        EXPECT_EQ(app.log, apptest::Log{c.message});
    }
}

// The certification level is set before Init because the report is written during startup. Level 2
// has no line of its own and gets the same one as level 7 in the later test.
TEST_F(PCDisplayFixture, HardwareReportGoesToTheSettingsFile)
{
    platform.whql = 2;
    ASSERT_TRUE(display.Init());
    const std::string text = TestSupport::ReadFile(settings.Path());
    for (const char* line : {"[CPU Info]", "---------------------------------------------------",
                             "[Graphics Card Capabilities]", "Device Name Test adapter 0", "Version=1029",
                             "Arrrps it's definatly certified"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // The processor running the test decides which of the two lines is written, so either one
    // passes.
    EXPECT_TRUE(text.find("MMX Present") != std::string::npos || text.find("No MMX Present") != std::string::npos);
}

// The main window's mode gives the size of the setting in use: full screen or windowed.
TEST_F(PCDisplayFixture, MainWindowModeSizesTheDevice)
{
    KWVideoMode mode = KWDisplay::DefaultMode();
    // Window and screen sizes are set alike, so the result is the same whichever pair the setting
    // in use takes. The half sizes follow from it: 800 / 2 = 400 and 600 / 2 = 300.
    mode.windowWidth = mode.screenWidth = 800;
    mode.windowHeight = mode.screenHeight = 600;
    ASSERT_TRUE(display.CreateMainWindow(mode));
    EXPECT_EQ(platform.created.back().BackBufferWidth, 800u);
    EXPECT_EQ(platform.created.back().BackBufferHeight, 600u);
    EXPECT_EQ(display.m_HalfScreenWidth, 400.0f);
    EXPECT_EQ(display.m_HalfScreenHeight, 300.0f);
    EXPECT_EQ(display.m_Mode.screenWidth, 800);
}

// The driver's certification level, each with its own line.
TEST_F(PCDisplayFixture, HardwareReportNamesEachCertificationLevel)
{
    ASSERT_TRUE(display.Init());
    const struct {
        uint32_t level;
        const char* line;
    } cases[] = {{1, "Driver is Whql Certified"}, {0, "Driver is not Whql Certified"},
                 {7, "Arrrps it's definatly certified"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        platform.whql = c.level;
        // Writes the report again on the existing device. The level is asked of the platform each
        // time, so changing it between calls is enough.
        display.WriteHardwareReport();
        const std::string text = TestSupport::ReadFile(settings.Path());
        EXPECT_NE(text.find(c.line), std::string::npos);
    }
}

// UpdateMatrices is driven by the two change flags. Each part of the test raises one flag and
// checks which products are rebuilt, what is sent to the device and that the flag is cleared.
TEST_F(PCDisplayFixture, UpdateMatricesWithOnlyAProjectionChange)
{
    ASSERT_TRUE(display.Init());
    Device().ResetCounts();
    // Zero is a marker: the cull product doesn't depend on the screen projection, so it must still
    // be zero after the first update.
    g_Transforms.WorldViewCull = KWMatrix::Zero();
    g_Transforms.ScreenProjection = KWMatrix::Scaling(2, 2, 2);
    g_Transforms.ProjectionChanged = 1;
    display.UpdateMatrices();
    EXPECT_EQ(Device().Count("SetTransform"), 1);
    EXPECT_FLOAT_EQ(g_Transforms.ViewScreen.m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(g_Transforms.WorldViewScreen.m[1][1], 2.0f);
    EXPECT_FLOAT_EQ(g_Transforms.WorldViewCull.m[0][0], 0.0f);  // untouched
    EXPECT_EQ(g_Transforms.ProjectionChanged, 0);

    // The cull projection counts only once the view flag is raised. The product then becomes 3,
    // while the SetTransform count stays at 1, because a view change alone sends nothing to the
    // device.
    g_Transforms.CullProjection = KWMatrix::Scaling(3, 3, 3);
    g_Transforms.ViewChanged = 1;
    display.UpdateMatrices();
    EXPECT_FLOAT_EQ(g_Transforms.WorldViewCull.m[0][0], 3.0f);
    EXPECT_EQ(Device().Count("SetTransform"), 1);
    EXPECT_EQ(g_Transforms.ViewChanged, 0);

    // Suspended: the products follow the projection, the device is left alone.
    display.m_Suspended = 1;
    g_Transforms.ScreenProjection = KWMatrix::Scaling(5, 5, 5);
    g_Transforms.ProjectionChanged = 1;
    display.UpdateMatrices();
    display.m_Suspended = 0;
    EXPECT_EQ(Device().Count("SetTransform"), 1);
    EXPECT_FLOAT_EQ(g_Transforms.WorldViewScreen.m[1][1], 5.0f);
    // The flag is cleared even while suspended, so a projection changed in that time isn't sent
    // merely because the display resumes.
    EXPECT_EQ(g_Transforms.ProjectionChanged, 0);
}

// ---- Frame operations ----

TEST_F(PCDisplayFixture, SuspendedFramesDoNothingAndThreePresentsAreSkippedAfterwards)
{
    ASSERT_TRUE(display.Init());
    Device().ResetCounts();
    display.SetSuspended(true);
    // A value other than 0 and 3, so that the test can tell a Present that counts down while
    // suspended from one that leaves the counter alone, and can see resuming overwrite it.
    display.m_PresentSkip = 2;
    display.m_DrawCalls = 5;
    EXPECT_TRUE(display.BeginScene());
    EXPECT_TRUE(display.EndScene());
    EXPECT_TRUE(display.Present());
    EXPECT_EQ(display.m_PresentSkip, 2);
    EXPECT_EQ(display.m_DrawCalls, 0);
    EXPECT_EQ(Device().TotalCalls(), 0);
    // The movie player's own path still reaches the screen.
    const uint32_t picture[4] = {0xFF112233u, 0xFF112233u, 0xFF112233u, 0xFF112233u};
    EXPECT_TRUE(display.ShowMovieFrame(picture, 2, 2, 2));
    EXPECT_EQ(Device().Count("ShowFrame"), 1);

    display.SetSuspended(false);
    // Resuming sets the counter to 3 whatever it held before. Each Present then uses one up
    // without calling the device, and the fourth is the first to reach it.
    EXPECT_EQ(display.m_PresentSkip, 3);
    for (int i = 0; i < 3; ++i) display.Present();
    EXPECT_EQ(Device().Count("Present"), 0);
    display.Present();
    EXPECT_EQ(Device().Count("Present"), 1);
}

// The safe frame is drawn as part of an ordinary scene, so BeginScene and EndScene alone have to
// produce exactly one draw.
TEST_F(PCDisplayFixture, SafeFrameIsALineStripWithTheWhiteTexture)
{
    ASSERT_TRUE(display.Init());
    display.m_SafeFrameOn = 1;
    Device().ResetCounts();
    display.BeginScene();
    display.EndScene();
    ASSERT_EQ(Device().m_Draws.size(), 1u);
    const auto& d = Device().m_Draws[0];
    EXPECT_EQ(d.type, PT_LINESTRIP);
    // Four line segments need five vertices. The stride of 20 bytes is four floats and one 32-bit
    // colour, which is the layout of V below.
    EXPECT_EQ(d.count, 4u);
    EXPECT_EQ(d.stride, 20u);
    EXPECT_EQ(d.texture0, display.m_pWhiteTexture);
    EXPECT_EQ(owners.log.back(), "SelectShader 2");
    EXPECT_EQ(display.m_DrawCalls, 1);
    struct V {
        float x, y, z, w;
        uint32_t c;
    };
    const V* v = reinterpret_cast<const V*>(d.vertices.data());
    // The frame lies 16 pixels inside each edge: 640 - 16 = 624 and 480 - 16 = 464. The fifth
    // point repeats the first to close the strip.
    const float expect[5][2] = {{16, 16}, {624, 16}, {624, 464}, {16, 464}, {16, 16}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].x, expect[i][0]);
        EXPECT_EQ(v[i].y, expect[i][1]);
        EXPECT_EQ(v[i].c, 0xff7f7f7fu);
    }
    EXPECT_EQ(Device().m_Viewport.Width, 640u);
    display.Present();
    // Present starts the next frame's draw count from 0, so the value must be read before it.
    EXPECT_EQ(display.m_DrawCalls, 0);
}

namespace {

// Binary mode keeps newline bytes as they are. A file that can't be opened gives an empty vector,
// which the size check in the caller then reports.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes with the lowest first, as a bitmap header stores them. The caller must make
// sure that at + 3 lies inside the vector. The top byte is widened to unsigned before the shift,
// because shifting it as an int could reach the sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST_F(PCDisplayFixture, CapturesAreNumberedThroughTheSettingsAndHoldTheBackBuffer)
{
    ASSERT_TRUE(display.Init());
    const std::filesystem::path dir = settings.Dir() / "caps";
    std::filesystem::create_directories(dir);
    // The name is used as a plain prefix of the file name, so the slash has to be part of it.
    display.m_Name = (dir.string() + "/").c_str();
    {
        // The section lives in a block of its own, so it is gone before ScreenCapture works with
        // the same setting.
        KWSettingsSection s("ScreenCapture");
        s.SetUnsigned("FileNum", 9999);
    }
    Device().Clear(CLEAR_TARGET, 0xFF204080u, 1.0f, 0);
    KWString name;
    display.ScreenCapture(name);
    EXPECT_EQ(std::string(name.Text()), (dir / "SDump9999.bmp").string());
    {
        KWSettingsSection s("ScreenCapture");
        // The stored number is one past the last capture and may reach 10000. Only four digits fit
        // the name, so the next capture wraps to 0000 and stores 1.
        EXPECT_EQ(s.GetUnsigned("FileNum", 0), 10000u);
    }
    display.ScreenCapture(name);
    EXPECT_EQ(std::string(name.Text()), (dir / "SDump0000.bmp").string());
    {
        KWSettingsSection s("ScreenCapture");
        EXPECT_EQ(s.GetUnsigned("FileNum", 0), 1u);
    }
    const std::vector<uint8_t> bmp = ReadBytes(dir / "SDump0000.bmp");
    // A header of 54 bytes and 640 * 3 * 480 bytes of pixels make 921654. A row of 1920 bytes is
    // already a multiple of 4, so no padding is added.
    ASSERT_EQ(bmp.size(), 54u + 640 * 3 * 480);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(U32(bmp, 18), 640u);
    EXPECT_EQ(U32(bmp, 22), 480u);
    EXPECT_EQ(bmp[28], 24);
    // The buffer was cleared to 0xFF204080, so red is 0x20, green 0x40 and blue 0x80. The file
    // holds them in reverse and has no alpha.
    EXPECT_EQ(bmp[54], 0x80);  // blue, green, red
    EXPECT_EQ(bmp[55], 0x40);
    EXPECT_EQ(bmp[56], 0x20);

    // A folder prefix too long for the name is refused.
    display.m_Name = std::string(115, 'x').c_str();
    display.ScreenCapture(name);
    // The name still held the previous capture's path, so an empty string shows that the refusal
    // clears it.
    EXPECT_STREQ(name.Text(), "");
}

TEST_F(PCDisplayFixture, ContinuousCaptureWritesEveryPresentedFrame)
{
    ASSERT_TRUE(display.Init());
    const std::filesystem::path dir = settings.Dir() / "caps";
    std::filesystem::create_directories(dir);
    display.m_Name = (dir.string() + "/").c_str();
    // A single request is served by the next Present and then cleared, so the second Present must
    // not write a file.
    display.m_CaptureRequested = 1;
    display.Present();
    display.Present();
    EXPECT_EQ(display.m_CaptureRequested, 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "SDump0000.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "SDump0001.bmp"));
    display.m_CaptureContinuous = 1;
    display.m_CaptureRequested = 1;
    display.Present();
    display.Present();
    // After 0000 from the single request, two continuous frames take 0001 and 0002. The request
    // stays raised, which is what keeps the capture going.
    EXPECT_TRUE(std::filesystem::exists(dir / "SDump0002.bmp"));
    EXPECT_EQ(display.m_CaptureRequested, 1);
}

TEST_F(PCDisplayFixture, GlyphQuadTakesItsCellAndTheDeviceColourOrder)
{
    ASSERT_TRUE(display.Init());
    Device().ResetCounts();
    // A position off the pixel grid starts the glyph on the nearest whole pixel.
    const float pos[4] = {100.4f, 49.6f, 0.5f, 1};
    // The filters set up by Init are noted before the draw, because DrawGlyph changes them for its
    // own use and has to put them back.
    const uint32_t filters[2] = {Device().m_SamplerStates[0][SAMP_MAGFILTER], Device().m_SamplerStates[0][SAMP_MINFILTER]};
    struct V {
        float x, y, z, rhw;
        uint32_t c;
        float u, v;
    };
    display.DrawGlyph('A', pos, 0x80112233u);  // bytes r=0x33, g=0x22, b=0x11, a=0x80
    ASSERT_EQ(Device().m_Draws.size(), 1u);
    const auto& d = Device().m_Draws[0];
    EXPECT_EQ(d.type, PT_TRIANGLEFAN);
    // Two triangles in a fan share four corners. The stride of 28 bytes is seven 4-byte fields,
    // matching V above.
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.stride, 28u);
    const V* v = reinterpret_cast<const V*>(d.vertices.data());
    // Cells are counted from the space character, ten to a row. 'A' is 65, so i is 33, which is
    // column 3 of row 3. The integer division for the row is intended.
    const int i = 'A' - 32;
    EXPECT_FLOAT_EQ(v[0].u, float(i % 10) * 0.0941176488f);
    EXPECT_FLOAT_EQ(v[0].v, float(i / 10) * 0.0469667315f);
    // Its quad's edges lie half a pixel outside the 12 x 12 pixels (100..111, 50..61),
    // so pixel centres fall on texel centres.
    EXPECT_EQ(v[0].x, 99.5f);
    // 49.6 rounds to 50, and the half pixel takes the edge to 49.5. Twelve pixels further on lies
    // the far edge at 61.5. Vertex 2 is the corner opposite vertex 0.
    EXPECT_EQ(v[0].y, 49.5f);
    EXPECT_EQ(v[2].x, 111.5f);
    EXPECT_EQ(v[2].y, 61.5f);
    EXPECT_EQ(v[0].z, 0.5f);
    // The cell drawn is slightly narrower than the step between cells: 0.09375 is 12 / 128 against
    // a step of about 0.0941.
    EXPECT_FLOAT_EQ(v[2].u - v[0].u, 0.09375f);
    EXPECT_FLOAT_EQ(v[2].v - v[0].v, 0.046875f);
    // Red and blue change places while alpha and green stay: 0x80112233 becomes 0x80332211.
    EXPECT_EQ(v[0].c, 0x80332211u);
    EXPECT_EQ(Device().m_RenderStates[RS_ALPHABLENDENABLE], 0u);
    // Point sampled for the draw; the filters in use before come back after it.
    EXPECT_EQ(Device().m_SamplerStates[0][SAMP_MAGFILTER], filters[0]);
    EXPECT_EQ(Device().m_SamplerStates[0][SAMP_MINFILTER], filters[1]);
    EXPECT_EQ(owners.log.back(), "SelectShader 3");

    // Code 200 lies beyond the glyphs in the texture, so the first cell is used, whose corner is
    // at 0, 0.
    display.DrawGlyph(200, pos, 0);
    const V* w = reinterpret_cast<const V*>(Device().m_Draws[1].vertices.data());
    EXPECT_EQ(w[0].u, 0.0f);
    EXPECT_EQ(w[0].v, 0.0f);
}

// ClampRect is static, so no display is needed. Rectangles hold a position and a size. In the
// second case x moves from -10 to 0 and the width shrinks by the same 10 to 40, so the right edge
// stays where it was. In the last case the position lies outside and is kept, and the size becomes
// 0 instead of 640 - 700 = -60.
TEST(PCDisplayClampRect, ClampsIntoTheBoundAndNeverGoesNegative)
{
    struct Case {
        PCRect r, bound, expected;
    } cases[] = {
        {{10, 10, 50, 50}, {0, 0, 640, 480}, {10, 10, 50, 50}},
        {{-10, -5, 50, 50}, {0, 0, 640, 480}, {0, 0, 40, 45}},
        {{600, 400, 100, 100}, {0, 0, 640, 480}, {600, 400, 40, 80}},
        {{700, 500, 10, 10}, {0, 0, 640, 480}, {700, 500, 0, 0}},
    };
    for (const Case& c : cases) {
        PCRect out;
        PCDisplay::ClampRect(&out, c.r, c.bound);
        EXPECT_EQ(out.x, c.expected.x);
        EXPECT_EQ(out.y, c.expected.y);
        EXPECT_EQ(out.width, c.expected.width);
        EXPECT_EQ(out.height, c.expected.height);
    }
}

TEST_F(PCDisplayFixture, GammaRampFromTheCurveAndTheSavedRampRestored)
{
    ASSERT_TRUE(display.Init());
    // Copied by value before the ramp is changed, so it can be compared with the device's ramp
    // after the restore.
    const PCGammaRamp saved = Device().m_Ramp;
    // A device starts on the linear ramp: entry i is i / 255 of full scale.
    EXPECT_EQ(saved.red[1], 257);
    EXPECT_EQ(saved.green[128], 32896);
    EXPECT_EQ(saved.blue[255], 65535);
    display.SetGamma(0.5f, 0.0f, 2.0f);  // exponent 0.5, scale clamped to 1
    for (int i : {0, 1, 64, 255}) {
        // Entries step by 1 / 256, unlike the linear ramp's 1 / 255. Entry 64 gives sqrt(0.25) =
        // 0.5, and 0.5 * 65535 + 0.5 is 32768. Entry 255 stays just short of full scale.
        const float v = std::sqrt(float(i) / 256.0f);
        EXPECT_EQ(Device().m_Ramp.red[i], uint16_t(v * 65535.0f + 0.5f)) << i;
        EXPECT_EQ(Device().m_Ramp.blue[i], Device().m_Ramp.red[i]);
    }
    display.SetGamma(0.5f, 2.0f, 1.0f);  // offset clamped to 0.9: the dark end stays below white
    // Both entries stay below 1 before the root: 0.9 for entry 0 and about 0.978 for entry 20.
    // Entry 255 goes past 1 and is held at 65535, which the check after the loop covers.
    for (int i : {0, 20}) {
        const float v = std::sqrt(float(i) / 256.0f + 0.9f);
        EXPECT_EQ(Device().m_Ramp.red[i], uint16_t(v * 65535.0f + 0.5f)) << i;
    }
    EXPECT_EQ(Device().m_Ramp.red[255], 65535);
    // The gamma of 3 is limited to 1 before the exponent is worked out. Anything to the power 0 is
    // 1, so even the darkest entry becomes full scale.
    display.SetGamma(3.0f, 0.95f, 1.0f);  // gamma 1: exponent 0, every entry 1.0
    EXPECT_EQ(Device().m_Ramp.green[0], 65535);
    display.RestoreGammaRamp();
    EXPECT_EQ(std::memcmp(&Device().m_Ramp, &saved, sizeof saved), 0);
}

TEST_F(PCDisplayFixture, TransformsAndTargetsForViews)
{
    ASSERT_TRUE(display.Init());
    g_Transforms.World = KWMatrix::Scaling(2, 2, 2);
    g_Transforms.View = KWMatrix::Scaling(3, 3, 3);
    g_Transforms.Projection = KWMatrix::Scaling(5, 5, 5);
    display.UploadWorldViewProj();  // with shaders: c0-c3
    // The three matrices are multiplied into one for the shader: 2 * 3 * 5 = 30. Without shaders,
    // as checked next, world and view go to the device separately, unmultiplied.
    EXPECT_FLOAT_EQ(Device().m_Constants[0][0], 30.0f);
    g_UseShaders = 0;
    display.UploadWorldViewProj();
    EXPECT_FLOAT_EQ(Device().m_Transforms[TS_WORLD].m[0][0], 2.0f);
    EXPECT_FLOAT_EQ(Device().m_Transforms[TS_VIEW].m[0][0], 3.0f);

    PCDeviceTexture* t = nullptr;
    ASSERT_EQ(Device().CreateTexture(64, 32, 1, kFmtA8R8G8B8, &t), kOk);
    // A render target brings its own viewport, so the size must follow the 64 x 32 texture and not
    // the screen.
    EXPECT_TRUE(display.SetRenderTarget(Device().GetTextureSurface(t, 0), nullptr));
    EXPECT_EQ(Device().m_Viewport.Width, 64u);
    EXPECT_EQ(Device().m_Viewport.Height, 32u);
    display.m_DefaultTargets.RenderToTexture(t);
    // Counting starts after the first switch. The second names the same texture and must be
    // recognised as already in place, without a single device call.
    Device().ResetCounts();
    display.m_DefaultTargets.RenderToTexture(t);  // already the target
    EXPECT_EQ(Device().TotalCalls(), 0);
    // The screen becomes the target again before the texture is released, so the device isn't left
    // drawing into a released texture.
    EXPECT_TRUE(display.m_DefaultTargets.RenderToScreen());
    EXPECT_EQ(display.m_DefaultTargets.texture, nullptr);
    Device().ReleaseTexture(t);

    // The stage-0 texture is set only when it changes.
    Device().ResetCounts();
    display.SetStageTexture(display.m_pWhiteTexture);
    display.SetStageTexture(display.m_pWhiteTexture);
    EXPECT_EQ(Device().Count("SetTexture"), 1);
    // A set the device refused is not remembered: the next one reaches the device again.
    display.SetStageTexture(nullptr);
    // Stage 0 was emptied just before. Otherwise the white texture would already count as set, and
    // the call meant to fail would never reach the device.
    Device().m_FailCall = "SetTexture";
    display.SetStageTexture(display.m_pWhiteTexture);
    Device().m_FailCall.clear();
    Device().ResetCounts();
    display.SetStageTexture(display.m_pWhiteTexture);
    // If the refused texture had been remembered, this set would be skipped as unchanged and the
    // count would be 0.
    EXPECT_EQ(Device().Count("SetTexture"), 1);
}
