/*
 * Takes the display's device from window and creation through loss, reset and mode changes to
 * shutdown, and carries out the per-frame work on it. Start-up goes from CreateMainWindow to
 * CreateDevice, which reads the capabilities, chooses the shader or the fixed-function path and
 * then builds the resources. A Reset sits between ReleaseDeviceResources and
 * RestoreDeviceResources, and the surface pointers are fetched again after it. The back buffer
 * size comes from m_Settings, so a new mode must be written there before the device is made or
 * reset. g_Device is the shared pointer to the live device, and most frame methods give up early
 * when it is null.
 */
#include "Kordwell/pc/PCDisplay.h"

#include "Kordwell/app/KWProcessor.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCBmpWriter.h"
#include "Kordwell/pc/PCDebugFont.h"
#include "Kordwell/pc/PCDisplaySDL.h"
#include "Kordwell/pc/PCMoviePlayer.h"
#include "Kordwell/render/PCFixedFunction.h"
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/pc/PCStopwatch.h"
#include "Kordwell/render/KWDisplayWatch.h"
#include "Kordwell/render/KWWnd.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace PCDev;

// EvaluateCaps fills these for each new device. The starting values describe the fixed-function
// path, and g_NoShaders is kept as the opposite of g_UseShaders.
uint8_t g_UseShaders = 0, g_NoShaders = 1, g_PixelShader11 = 0, g_AllAlphaFuncs = 0, g_MipBiasCaps = 0,
        g_ColourWriteCaps = 0, g_SharedStaticBuffers = 0;
uint32_t g_MaxBlendIndex = 0, g_StretchFilter = 0;
// Bit 0 makes BeginScene clear the target, depth and stencil with the colour below.
uint32_t g_SceneClearSwitch = 0;
// Byte order is red, green, blue, alpha; BeginScene repacks it as ARGB.
uint8_t g_SceneClearColour[4] = {0, 0, 0, 0};

PCDisplay::PCDisplay(PCDisplayPlatform* platform, PCDeviceResourceOwners* owners)
    : m_pPlatform(platform), m_pOwners(owners ? owners : &m_OwnResources)
{
    // The owners' hooks work through this back pointer, so it must be set before a device is
    // created.
    m_pOwners->m_pDisplay = this;
    if (!m_pPlatform) {
        m_pPlatform = NewDisplaySDL();
        // Only a platform made here is deleted by the destructor; one passed in stays the
        // caller's.
        m_OwnsPlatform = true;
    }
}

PCDisplay::~PCDisplay()
{
    // The order matters: the device goes before its window, and the platform goes last because
    // both of those steps are calls on it.
    ShutdownDevice();
    m_Adapters.Clear();
    m_pPlatform->CloseWindow();
    if (m_OwnsPlatform) DeleteDisplaySDL(m_pPlatform);
}

bool PCDisplay::Init() { return CreateMainWindow(DefaultMode()); }

static void ShowStartupError(int code)
{
    if (PCApp* app = PCApp::Get()) app->ShowStartupError(code);
}

bool PCDisplay::CreateMainWindow(const KWVideoMode& mode)
{
    m_Mode = mode;
    // Enumerate and FillPresentParameters work from m_Settings, so the requested size goes into
    // whichever half of the settings is in force.
    if (m_Windowed) {
        m_Settings.windowedWidth = mode.windowWidth;
        m_Settings.windowedHeight = mode.windowHeight;
    } else {
        m_Settings.fullScreen.mode.width = mode.windowWidth;
        m_Settings.fullScreen.mode.height = mode.windowHeight;
    }
    m_HalfScreenWidth = mode.screenWidth * 0.5f;
    m_HalfScreenHeight = mode.screenHeight * 0.5f;

    // Every failure here shows a start-up error: the colour error where it applies,
    // otherwise the missing-graphics one.
    bool colourError = false;
    if (!m_Adapters.Enumerate(*m_pPlatform, mode.screenWidth, mode.screenHeight, &m_Settings, &colourError)) {
        PCApp::ReportStartupFailure("display modes", colourError ? "the desktop has 256 colours"
                                                                 : "no full-screen and windowed settings fit the desktop");
        ShowStartupError(colourError ? 1 : 0);
        return false;
    }
    m_Adapter = 0;
    // The device settings dialog is not offered: the game never asks for it.

    PCApp* app = PCApp::Get();
    if (!m_pPlatform->OpenWindow(app ? app->GetTitle() : "", mode.windowWidth, mode.windowHeight)) {
        ShowStartupError(0);
        return false;
    }
    // Passing true makes a failure show an error even when the platform gives no error code of its
    // own.
    if (!CreateDevice(true)) return false;
    // The stopwatch is built in MemAlloc memory, so it must be freed through FreeStopwatch and not
    // with delete.
    if (!m_pStopwatch) m_pStopwatch = new (MemAlloc(sizeof(PCStopwatch))) PCStopwatch();
    m_pStopwatch->Query(PCStopwatch::kStart);
    if (app) {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) app->SetDataRoot(cwd);
    }
    UpdateMatrices();
    return true;
}

void PCDisplay::FillPresentParameters(PCPresentParams* p) const
{
    // m_Windowed selects the source of almost every field, which is why GoWindowed and
    // GoFullScreen set it before calling this.
    const PCDeviceSettingsOne& s = m_Windowed ? m_Settings.windowed : m_Settings.fullScreen;
    *p = {};
    p->BackBufferWidth = m_Windowed ? m_Settings.windowedWidth : m_Settings.fullScreen.mode.width;
    p->BackBufferHeight = m_Windowed ? m_Settings.windowedHeight : m_Settings.fullScreen.mode.height;
    // With no adapters enumerated, or no combo table, the format falls back to A8R8G8B8 and the
    // adapter table is not indexed.
    const PCAdapterInfo* a = m_Adapters.m_AdapterCount ? &m_Adapters.m_pAdapters[s.adapter] : nullptr;
    p->BackBufferFormat = a && a->combos ? a->combos[s.combo].backBufferFormat : kFmtA8R8G8B8;
    p->BackBufferCount = 2;
    p->MultiSampleType = s.multisampleType;
    p->MultiSampleQuality = 0;
    p->Windowed = m_Windowed;
    p->AutoDepthStencil = 1;
    p->DepthStencilFormat = s.depthStencilFormat;
    // Direct3D requires a refresh rate of 0 for a windowed swap chain.
    p->FullScreenRefresh = m_Windowed ? 0 : m_Settings.fullScreen.mode.refresh;
    p->PresentationInterval = PRESENT_INTERVAL_ONE;
}

void PCDisplay::DestroyDevice()
{
    if (!m_pDevice) return;
    // The shared pointer is cleared before the device is destroyed, so code that tests g_Device
    // does not see a dead one. It is left alone if it points at some other device.
    if (g_Device == m_pDevice) g_Device = nullptr;
    m_pPlatform->DestroyDevice(m_pDevice);
    m_pDevice = nullptr;
}

bool PCDisplay::CreateDevice(bool startup)
{
    // Any earlier device goes first, so this also serves to replace one. Its resources must
    // already have been released.
    DestroyDevice();
    PCPresentParams params;
    FillPresentParameters(&params);
    const PCDeviceSettingsOne& s = m_Windowed ? m_Settings.windowed : m_Settings.fullScreen;
    static const uint32_t behaviours[] = {CREATE_SOFTWARE_VP, CREATE_MIXED_VP, CREATE_HARDWARE_VP,
                                          CREATE_HARDWARE_VP | CREATE_PUREDEVICE};
    // The mask keeps the index inside the four-entry table; a vertexProcessing of 2, for example,
    // gives CREATE_HARDWARE_VP. The FPU flag stops Direct3D from lowering the calling thread's
    // floating-point precision.
    const uint32_t behaviour = behaviours[s.vertexProcessing & 3] | CREATE_FPU_PRESERVE;
    // -1 means that the platform reported no particular error; 0 and above are codes for
    // ShowStartupError.
    int startupError = -1;
    m_pDevice = m_pPlatform->CreateDevice(uint32_t(m_Adapter), params, behaviour, &startupError);
    if (!m_pDevice) {
        // At start-up a device that cannot be made always shows an error.
        if (startupError >= 0 || startup) ShowStartupError(startupError >= 0 ? startupError : 0);
        return false;
    }
    g_Device = m_pDevice;
    m_BackBufferFormat = params.BackBufferFormat;
    m_DefaultTargets.backBuffer = g_Device->GetBackBuffer();
    m_DefaultTargets.depth = g_Device->GetDepthStencilSurface();
    // The ramp is read straight after creation, before SetGamma can change this device's ramp, so
    // that RestoreGammaRamp has the original to put back.
    SaveGammaRamp();
    m_Caps = g_Device->GetCaps();
    WriteHardwareReport();
    // This must follow the copy of the caps and come before RestoreDeviceResources, which branches
    // on g_UseShaders.
    EvaluateCaps();

    // The mode now records the size really asked of the device. Both the window and screen sizes
    // take it, narrowed to 16 bits.
    m_Mode.windowWidth = m_Mode.screenWidth = uint16_t(params.BackBufferWidth);
    m_Mode.windowHeight = m_Mode.screenHeight = uint16_t(params.BackBufferHeight);
    if (PCApp* app = PCApp::Get()) app->m_DeviceLost = 0;

    CheckResult(g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0));
    const PCViewport vp = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    if (g_Device->SetViewport(vp) != kOk) return false;
    RestoreDeviceResources();
    return true;
}

void PCDisplay::RestoreDeviceResources()
{
    OnDeviceRestore();
    CreateGlyphTexture();
    CreateWhiteTexture();
    ComputeSafeFrame();
    // A depthMode of 0 is passed on as 1. The reset comes before the owners' hooks, so whatever
    // states they set go through a cache that already matches the new device.
    ResetRenderStateCache(m_Settings.depthMode ? m_Settings.depthMode : 1, g_UseShaders != 0,
                          (m_Caps.TextureAddressCaps & 0x08) != 0);
    m_pOwners->InitStaticBuffers();
    // Only the path chosen by EvaluateCaps is built, whereas ReleaseDeviceResources calls the
    // release hooks of both paths.
    if (g_UseShaders)
        m_pOwners->InitShaders();
    else
        m_pOwners->InitFixedFunction();
    m_pOwners->PrepareShadowTarget();
    m_pOwners->CreateBatches();
}

// Must run while the device still exists, before a Reset or DestroyDevice. The hooks for both
// paths are called whichever is in use, so each has to accept having nothing to release.
void PCDisplay::ReleaseDeviceResources()
{
    m_pOwners->ReleaseShaders();
    m_pOwners->ReleaseSurfacePair();
    m_pOwners->ReleaseFixedFunction();
    m_pOwners->ReleaseMeshBuffers();
    m_pOwners->ReleaseStaticBuffers();
    m_pOwners->ReleaseScreenEffects();
    m_pOwners->ReleaseShadowTexture();
    m_pOwners->ReleaseBatches();
    ReleaseDeviceObjects();
}

void PCDisplay::ReleaseDeviceObjects()
{
    if (g_Device) {
        // Textures are unbound before they are released, so that the device holds no reference to
        // one that is going away.
        for (uint32_t stage = 0; stage < 8; ++stage) CheckResult(g_Device->SetTexture(stage, nullptr));
        CheckResult(g_Device->UnbindStream(0));
    }
    // The remembered binding has to be forgotten too. A new texture could get the address of an
    // old one, and SetStageTexture would then skip the bind.
    m_pStageTexture = nullptr;
    if (m_pWhiteTexture && g_Device) g_Device->ReleaseTexture(m_pWhiteTexture);
    m_pWhiteTexture = nullptr;
    if (m_pFontTexture && g_Device) g_Device->ReleaseTexture(m_pFontTexture);
    m_pFontTexture = nullptr;
    m_pOwners->ReleaseDeviceObjects();
    if (g_Device) CheckResult(g_Device->EvictManagedResources());
}

static void FreeStopwatch(PCStopwatch*& s)
{
    if (!s) return;
    // Undoes the placement new in CreateMainWindow: destructor by hand, then MemFree. Nulling the
    // caller's pointer makes a second call harmless.
    s->~PCStopwatch();
    MemFree(s);
    s = nullptr;
}

bool PCDisplay::ShutdownDevice()
{
    // This already releases everything that the calls below release again. The repeats rely on the
    // hooks and ReleaseDeviceObjects clearing their pointers, and DestroyDevice comes last because
    // the releases need the device.
    ReleaseDeviceResources();
    FreeStopwatch(m_pStopwatch);
    m_pOwners->ReleaseScreenEffects();
    if (g_UseShaders) {
        m_pOwners->ReleaseShaders();
        m_pOwners->ReleaseSurfacePair();
    } else {
        m_pOwners->ReleaseFixedFunction();
    }
    m_pOwners->ReleaseStaticBuffers();
    m_pOwners->ReleaseShadowTexture();
    m_pOwners->ReleaseScreenEffects();
    m_pOwners->ReleaseBatches();
    ReleaseDeviceObjects();
    if (g_Device) CheckResult(g_Device->EvictManagedResources());
    DestroyDevice();
    return true;
}

bool PCDisplay::RecoverLostDevice()
{
    if (!g_Device) return false;
    int32_t r = g_Device->TestCooperativeLevel();
    int sleeps = 0;
    // The first test is immediate and each later one follows a 100 ms sleep, so the wait ends
    // after nine sleeps, about 0.9 seconds. An answer other than kDeviceLost ends the loop and
    // leads on to the Reset.
    while (r == kDeviceLost) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r = g_Device->TestCooperativeLevel();
        if (++sleeps == 9) return false;
    }
    // Direct3D refuses a Reset while resources in the default pool are alive, so everything is
    // released first and rebuilt only once the Reset has succeeded.
    ReleaseDeviceResources();
    FreeStopwatch(m_pStopwatch);
    PCPresentParams params;
    FillPresentParameters(&params);
    if (g_Device->Reset(params) != kOk) return false;
    // The surfaces from before the Reset are no longer valid, so both pointers are fetched again.
    m_DefaultTargets.backBuffer = g_Device->GetBackBuffer();
    m_DefaultTargets.depth = g_Device->GetDepthStencilSurface();
    RestoreDeviceResources();
    return true;
}

bool PCDisplay::ChangeMode(const KWVideoMode& mode)
{
    m_Mode = mode;
    // The settings take the screen size here, where CreateMainWindow takes the window size. They
    // must be written before the switch below, which builds its present parameters from them.
    if (m_Windowed) {
        m_Settings.windowedWidth = mode.screenWidth;
        m_Settings.windowedHeight = mode.screenHeight;
    } else {
        m_Settings.fullScreen.mode.width = mode.screenWidth;
        m_Settings.fullScreen.mode.height = mode.screenHeight;
    }
    m_HalfScreenWidth = mode.screenWidth * 0.5f;
    m_HalfScreenHeight = mode.screenHeight * 0.5f;
    // This leaves g_Device null, so GoWindowed or GoFullScreen skips its release and Reset steps
    // and goes on to place the window and create a new device.
    ShutdownDevice();
    if (m_Windowed)
        GoWindowed();
    else
        GoFullScreen();
    return true;
}

bool PCDisplay::GoWindowed()
{
    // Set first, because FillPresentParameters and CreateDevice both choose their settings by it.
    m_Windowed = 1;
    if (g_Device) ReleaseDeviceResources();
    FreeStopwatch(m_pStopwatch);
    PCPresentParams params;
    FillPresentParameters(&params);
    // This applies when the method is called with a live device: it is reset to the new parameters
    // before the window is moved, and CreateDevice then replaces it.
    if (g_Device) CheckResult(g_Device->Reset(params));
    m_pPlatform->PlaceWindow(true, params.BackBufferWidth, params.BackBufferHeight);
    CreateDevice();
    return true;
}

bool PCDisplay::GoFullScreen()
{
    // The same sequence as GoWindowed, but drawing on the full-screen settings.
    m_Windowed = 0;
    if (g_Device) ReleaseDeviceResources();
    FreeStopwatch(m_pStopwatch);
    PCPresentParams params;
    FillPresentParameters(&params);
    if (g_Device) CheckResult(g_Device->Reset(params));
    m_pPlatform->PlaceWindow(false, params.BackBufferWidth, params.BackBufferHeight);
    CreateDevice();
    return true;
}

void PCDisplay::SetGamma(float gamma, float offset, float scale)
{
    if (gamma > 1.0f) gamma = 1.0f;
    // A gamma of 0 gives exponent 1, a straight ramp, and larger values brighten the middle tones.
    // At gamma 1 the exponent is 0 and every entry becomes full white.
    const float exponent = 1.0f - gamma;
    if (offset > 0.9f) offset = 0.9f;
    if (scale > 1.0f) scale = 1.0f;
    PCGammaRamp ramp;
    for (int i = 0; i < 256; ++i) {
        // With gamma 0.5, scale 1 and offset 0, entry 64 is 0.25 to the power 0.5, which is 0.5
        // and is stored as 32768. The index is divided by 256 and not 255, so a straight ramp ends
        // at 65279, a little below full.
        float v = std::pow(float(i) * (1.0f / 256.0f) * scale + offset, exponent);
        v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t(v * 65535.0f + 0.5f);
    }
    if (g_Device) g_Device->SetGammaRamp(ramp, false);
}

// The swap chain's ramp stands for the desktop's in both states: SDL sets the ramp of
// the window's display either way.
void PCDisplay::SaveGammaRamp()
{
    if (g_Device) g_Device->GetGammaRamp(&m_SavedRamp);
}

void PCDisplay::RestoreGammaRamp()
{
    if (g_Device) g_Device->SetGammaRamp(m_SavedRamp, true);
}

void PCDisplay::EvaluateCaps()
{
    // All eight comparison bits must be present; a device with only some of them counts as not
    // having the feature.
    g_AllAlphaFuncs = (m_Caps.AlphaCmpCaps & 0xFF) == 0xFF;
    g_SharedStaticBuffers = 0;
    g_MaxBlendIndex = m_Caps.MaxVertexBlendMatrixIndex;
    // Shaders need both the vertex shader version and at least 15 vertex streams. A device with
    // the version but fewer streams takes the fixed-function path.
    g_UseShaders = m_Caps.VertexShaderVersion >= 0xFFFE0101u && m_Caps.MaxStreams >= 15;
    m_UseShaders = g_UseShaders;
    g_MipBiasCaps = (m_Caps.RasterCaps & 0x2000) != 0;
    g_PixelShader11 = m_Caps.PixelShaderVersion >= 0xFFFF0101u;
    g_NoShaders = !g_UseShaders;
    // Both filter bits are required for filter 2; with either one missing the value is 0.
    g_StretchFilter = ((m_Caps.StretchRectFilterCaps & 0x200) && (m_Caps.StretchRectFilterCaps & 0x2000000)) ? 2 : 0;
    g_ColourWriteCaps = (m_Caps.PrimitiveMiscCaps & 0x80) != 0;
}

void PCDisplay::WriteHardwareReport()
{
    static const char* kLine = "---------------------------------------------------";
    DisplaySettings::WriteInfoLine("CPU Info", kLine);
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuFeatures[0] ? "MMX Present" : "No MMX Present");
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuFeatures[1] ? "SSE Present" : "No SSE Present");
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuFeatures[2] ? "SSE2 Present" : "No SSE2 Present");
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuFeatures[3] ? "3DNow Present" : "No 3DNow Present");
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuVendor);
    DisplaySettings::WriteInfoLine("CPU Info", g_CpuName);
    DisplaySettings::WriteInfoLine("CPU Info", kLine);

    // The identifier is read again now that the device exists (OpenGL names its
    // renderer only once a context is current).
    PCAdapterIdentifier id = {};
    // Without adapters the zeroed identifier is reported: an empty name, version 0 and the text
    // for level 0.
    if (m_Adapters.m_AdapterCount) {
        m_pPlatform->GetIdentifier(uint32_t(m_Adapter), &m_Adapters.m_pAdapters[m_Adapter].identifier);
        id = m_Adapters.m_pAdapters[m_Adapter].identifier;
    }
    char line[600];
    std::snprintf(line, sizeof line, "Device Name %s", id.description);
    DisplaySettings::WriteInfoLine("Graphics Card Capabilities", line);
    // Only the low 16 bits of the driver version are written.
    DisplaySettings::WriteUnsigned("Graphics Card Capabilities", "Version", uint32_t(id.driverVersion & 0xFFFF));
    DisplaySettings::WriteInfoLine("Graphics Card Capabilities",
                                   id.whqlLevel == 0   ? "Driver is not Whql Certified"
                                   : id.whqlLevel == 1 ? "Driver is Whql Certified"
                                                       : "Arrrps it's definatly certified");
}

void* PCDisplay::GetResolutionList()
{
    if (!m_Adapters.m_AdapterCount) return nullptr;
    // Points into the adapter table, so the list belongs to m_Adapters and lasts no longer than
    // its entries.
    return &m_Adapters.m_pAdapters[m_Adapter].resolutions;
}

void PCDisplay::UpdateMatrices()
{
    KWTransforms& t = g_Transforms;
    bool derive = false;
    // Culling has its own product, World x View x CullProjection. If only the cull projection
    // changed, this block is all that is needed and the test below returns.
    if (t.WorldChanged || t.ViewChanged || t.CullProjectionChanged) {
        KWMatrix viewCull;
        MatrixMultiply(&viewCull, &t.View, &t.CullProjection);
        MatrixMultiply(&t.WorldViewCull, &t.World, &viewCull);
        t.CullProjectionChanged = 0;
        // The view flag is remembered here because it also decides whether the screen matrices are
        // rebuilt.
        derive = t.ViewChanged != 0;
    }
    if (!derive && !t.ProjectionChanged && !t.WorldChanged) {
        t.ProjectionChanged = t.ViewChanged = t.WorldChanged = 0;
        return;
    }
    t.WorldChanged = t.ViewChanged = 0;
    // The projection goes to the device from here and only when it has changed, which is why
    // UploadWorldViewProj sends just world and view on the fixed-function path.
    if (t.ProjectionChanged) {
        t.ProjectionChanged = 0;
        if (!m_Suspended && g_Device) CheckResult(g_Device->SetTransform(TS_PROJECTION, t.Projection));
    }
    // ViewScreen must be ready first, as WorldViewScreen is the world matrix multiplied by it.
    MatrixMultiply(&t.ViewScreen, &t.View, &t.ScreenProjection);
    MatrixMultiply(&t.WorldViewScreen, &t.World, &t.ViewScreen);
    t.WorldChanged = t.ViewChanged = t.ProjectionChanged = t.CullProjectionChanged = 0;
}

// ---- Frame operations ----

bool PCDisplay::BeginScene()
{
    // While suspended, scene calls report success without touching the device, so callers carry on
    // as usual.
    if (m_Suspended) return true;
    if (!g_Device) return false;
    CheckResult(g_Device->BeginScene());
    if (g_SceneClearSwitch & 1) {
        const uint8_t* c = g_SceneClearColour;
        // Bytes {16, 32, 48, 255} become 0xFF102030.
        const uint32_t argb = (uint32_t(c[3]) << 24) | (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
        return g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, argb, 1.0f, 0) == kOk;
    }
    return true;
}

bool PCDisplay::EndScene()
{
    if (m_Suspended) return true;
    if (!g_Device) return false;
    // A render target or a window may have left a smaller viewport, and the safe-frame lines below
    // are given in whole-screen coordinates.
    SetViewport({0, 0, m_Mode.screenWidth, m_Mode.screenHeight});
    if (m_SafeFrameOn) {
        SetStageTexture(m_pWhiteTexture);
        struct V {
            float x, y, z, w;
            uint32_t colour;
        };
        const float l = float(m_SafeRect[0]), t = float(m_SafeRect[1]);
        const float r = l + float(m_SafeRect[2]), b = t + float(m_SafeRect[3]);
        // The fifth vertex repeats the first, so the strip's four segments close the rectangle.
        const V v[5] = {{l, t, 0, 0, 0xff7f7f7f}, {r, t, 0, 0, 0xff7f7f7f}, {r, b, 0, 0, 0xff7f7f7f},
                        {l, b, 0, 0, 0xff7f7f7f}, {l, t, 0, 0, 0xff7f7f7f}};
        if (g_UseShaders)
            m_pOwners->SelectShader(2);
        else
            SetScreenLineDeclaration();
        ++m_DrawCalls;
        CheckResult(g_Device->DrawPrimitiveUP(PT_LINESTRIP, 4, v, sizeof(V)));
    }
    // Without a stopwatch m_Fps keeps its last value.
    if (m_pStopwatch) m_Fps = m_pStopwatch->TickFrame();
    CheckResult(g_Device->EndScene());
    return true;
}

namespace {

// Whether a window of the list or below it has the effect that draws the frame presented
// last (0x2). The frame's update has set the windows' effects before the present, so
// this is whether the draw that follows reads the presented frame's copy.
bool ReadsPresentedFrame(const KWList& windows)
{
    for (KWListNode* n = windows.m_pFirst; n; n = n->m_pNext) {
        const KWWnd* w = KWWnd::FromListNode(n);
        // A window is tested before its children, and the first match ends the whole search.
        if ((w->m_Effects & 0x2) || ReadsPresentedFrame(w->m_Children)) return true;
    }
    return false;
}

}  // namespace

bool PCDisplay::Present()
{
    // The capture reads the back buffer, so it must come before the device presents, after which
    // the contents may be gone. A single request is cleared once served; a continuous one stays
    // set.
    if (m_CaptureRequested) {
        KWString name;
        ScreenCapture(name);
        if (!m_CaptureContinuous) m_CaptureRequested = 0;
    }
    bool ok = true;
    if (!m_Suspended) {
        // SetSuspended(false) sets this to 3, so the next three unsuspended calls return true
        // without presenting.
        if (m_PresentSkip > 0) {
            --m_PresentSkip;
        } else if (g_Device) {
            // Copying the presented frame is a full-screen pass on a software
            // rasteriser: it is kept only for a draw that reads it.
            g_Device->m_KeepPresented = ReadsPresentedFrame(m_Windows) ? 1 : 0;
            const int32_t r = g_Device->Present();
            // A lost device is flagged on the application as well as returned as false; other
            // failures are only returned.
            if (r == kDeviceLost) {
                if (PCApp* app = PCApp::Get()) app->m_DeviceLost = 1;
            }
            ok = r == kOk;
        }
    }
    m_DrawCalls = 0;
    return ok;
}

void PCDisplay::ScreenCapture(KWString& name)
{
    const char* prefix = m_Name.Text() ? m_Name.Text() : "";
    // The name must fit the 128-character buffer it has always been formed in.
    if (std::strlen(prefix) > 114) {
        name = "";
        return;
    }
    // The number is used up even if no picture can be read afterwards, and the name is handed back
    // in that case too.
    const uint32_t number = DisplaySettings::TakeCaptureNumber();
    char text[128];
    std::snprintf(text, sizeof text, "%sSDump%04u.bmp", prefix, number);
    name = text;
    if (!g_Device) return;
    PCSurface* back = g_Device->GetBackBuffer();
    uint32_t w = 0, h = 0;
    g_Device->GetSurfaceSize(back, &w, &h);
    if (!w || !h) return;
    std::vector<uint32_t> pixels(size_t(w) * h);
    if (g_Device->ReadSurface(back, pixels.data()) != kOk) return;
    WriteBmpFile(text, pixels.data(), w, h);
}

bool PCDisplay::SetViewport(const PCRect& rect)
{
    if (!g_Device) return false;
    const PCViewport vp = {uint32_t(rect.x), uint32_t(rect.y), uint32_t(rect.width), uint32_t(rect.height), 0.0f, 1.0f};
    return g_Device->SetViewport(vp) == kOk;
}

void PCDisplay::SetStageTexture(PCDeviceTexture* texture)
{
    // Skips the device call when the texture is already bound. The new pointer is remembered only
    // if the bind succeeds, so a failed one is tried again next time.
    if (texture == m_pStageTexture || !g_Device) return;
    if (g_Device->SetTexture(0, texture) == kOk) m_pStageTexture = texture;
}

void PCDisplay::UploadWorldViewProj()
{
    if (!g_Device) return;
    const KWTransforms& t = g_Transforms;
    if (g_UseShaders) {
        // The shader path takes one combined matrix in constants 0 to 3, while the fixed-function
        // path lets the device multiply.
        KWMatrix wvp = t.World * t.View * t.Projection;
        CheckResult(g_Device->SetVertexShaderConstantF(0, &wvp.m[0][0], 4));
    } else {
        CheckResult(g_Device->SetTransform(TS_WORLD, t.World));
        CheckResult(g_Device->SetTransform(TS_VIEW, t.View));
    }
}

bool PCDisplay::SetRenderTarget(PCSurface* colour, PCSurface* depth)
{
    if (!g_Device) return false;
    // The result reports only the colour target; a depth failure goes to CheckResult.
    const bool ok = g_Device->SetRenderTarget(0, colour) == kOk;
    CheckResult(g_Device->SetDepthStencilSurface(depth));
    uint32_t w = 0, h = 0;
    g_Device->GetSurfaceSize(colour, &w, &h);
    // The viewport is set to cover the whole of the new target, whose size can differ from the
    // screen's.
    SetViewport({0, 0, int32_t(w), int32_t(h)});
    return ok;
}

void PCRenderTargetSwitch::RenderToTexture(PCDeviceTexture* target)
{
    // Asking for the texture that is already the target changes nothing.
    if (!g_Device || target == texture) return;
    current = g_Device->GetTextureSurface(target, 0);
    CheckResult(g_Device->SetRenderTarget(0, current));
    // No depth surface is bound while drawing to a texture, so there is no depth testing until
    // RenderToScreen puts the screen's one back.
    CheckResult(g_Device->SetDepthStencilSurface(nullptr));
    texture = target;
}

bool PCRenderTargetSwitch::RenderToScreen()
{
    if (!g_Device) return false;
    current = nullptr;
    // Forgetting the texture lets a later RenderToTexture with the same one bind it again.
    texture = nullptr;
    const bool ok = g_Device->SetRenderTarget(0, backBuffer) == kOk;
    CheckResult(g_Device->SetDepthStencilSurface(depth));
    return ok;
}

bool PCDisplay::CreateWhiteTexture()
{
    if (!g_Device) return false;
    PCDeviceTexture* t = nullptr;
    if (g_Device->CreateTexture(8, 8, 1, kFmtA1R5G5B5, &t) != kOk || !t) return false;
    void* bits = nullptr;
    int32_t pitch = 0;
    if (g_Device->LockRect(t, 0, &bits, &pitch) != kOk) {
        g_Device->ReleaseTexture(t);
        return false;
    }
    // Every bit set is opaque white in A1R5G5B5. A row is 8 pixels of 2 bytes, 16 bytes, and rows
    // are stepped by the pitch because the device may pad them.
    for (int y = 0; y < 8; ++y) std::memset(static_cast<uint8_t*>(bits) + y * pitch, 0xFF, 16);
    g_Device->UnlockRect(t, 0);
    m_pWhiteTexture = t;
    return true;
}

bool PCDisplay::CreateGlyphTexture()
{
    if (!g_Device) return false;
    for (int code = 0; code < 256; ++code) {
        // Codes outside 32 to 182 have no cell of their own and point at the first one, which
        // belongs to the space.
        if (code < 32 || code > 182) {
            m_GlyphU[code] = m_GlyphV[code] = 0.0f;
            continue;
        }
        const int i = code - 32;
        // Cells lie ten to a row. 'A' is code 65, so i is 33, giving column 3 and row 3, or about
        // u 0.282 and v 0.141.
        m_GlyphU[code] = float(i % 10) * 0.0941176488f;
        m_GlyphV[code] = float(i / 10) * 0.0469667315f;
    }
    PCDeviceTexture* t = nullptr;
    if (g_Device->CreateTexture(128, 256, 1, kFmtA1R5G5B5, &t) != kOk || !t) return false;
    void* bits = nullptr;
    int32_t pitch = 0;
    if (g_Device->LockRect(t, 0, &bits, &pitch) != kOk) {
        g_Device->ReleaseTexture(t);
        return false;
    }
    const uint8_t* font = DebugFontBits();
    for (int y = 0; y < 256; ++y) {
        // The bitmap is stored bottom row first; texture rows run top first.
        const uint8_t* src = font + (255 - y) * 16;
        auto* dst = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(bits) + y * pitch);
        // Each font row is 16 bytes, one bit per pixel with the leftmost in the top bit: x = 10
        // tests 0x20 in byte 1. A set bit becomes 0xC210, opaque with each colour at 16 of 31; a
        // clear bit is fully transparent.
        for (int x = 0; x < 128; ++x) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 0xC210 : 0;
    }
    g_Device->UnlockRect(t, 0);
    m_pFontTexture = t;
    return true;
}

void PCDisplay::DrawGlyph(uint8_t code, const float p[4], uint32_t rgba)
{
    if (!g_Device) return;
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // Swaps the lowest and third bytes, since red comes in lowest: 0xFF3366CC becomes 0xFFCC6633.
    const uint32_t argb = (rgba & 0xFF00FF00u) | ((rgba & 0xFF) << 16) | ((rgba >> 16) & 0xFF);
    const float u = m_GlyphU[code], v = m_GlyphV[code];
    // Glyph pixels map one to one onto screen pixels: the glyph starts on the nearest
    // whole pixel, its quad's edges lie half a pixel outside the 12 x 12 pixels it
    // covers (pixel centres sit at whole coordinates), so every pixel centre falls on a
    // texel centre, and the texels are point sampled. The cell origins step by a little
    // over 12 texels, which point sampling at those centres still reads as the cell's own.
    const float x = std::floor(p[0] + 0.5f) - 0.5f, y = std::floor(p[1] + 0.5f) - 0.5f;
    // For p[0] = 100.3 the left edge is 99.5 and the right 111.5, covering pixels 100 to 111. The
    // texture steps are 12/128 and 12/256.
    const V quad[4] = {{x, y, p[2], p[3], argb, u, v},
                       {x + 12, y, p[2], p[3], argb, u + 0.09375f, v},
                       {x + 12, y + 12, p[2], p[3], argb, u + 0.09375f, v + 0.046875f},
                       {x, y + 12, p[2], p[3], argb, u, v + 0.046875f}};
    SetRenderStateCached(RS_ALPHABLENDENABLE, 1);
    // The filters in force are saved so that they can be put back after the draw. Blending is not
    // saved; it is left switched off.
    const uint32_t magFilter = CachedSamplerState(0, SAMP_MAGFILTER), minFilter = CachedSamplerState(0, SAMP_MINFILTER);
    SetSamplerStateCached(0, SAMP_MAGFILTER, TEXF_POINT);
    SetSamplerStateCached(0, SAMP_MINFILTER, TEXF_POINT);
    if (g_UseShaders) {
        for (uint32_t s = 0; s < 16; ++s) CheckResult(g_Device->UnbindStream(s));
        m_pOwners->SelectShader(3);
    } else {
        SetScreenSpriteDeclaration();
    }
    ++m_DrawCalls;
    CheckResult(g_Device->DrawPrimitiveUP(PT_TRIANGLEFAN, 2, quad, sizeof(V)));
    SetSamplerStateCached(0, SAMP_MAGFILTER, magFilter);
    SetSamplerStateCached(0, SAMP_MINFILTER, minFilter);
    SetRenderStateCached(RS_ALPHABLENDENABLE, 0);
}

void PCDisplay::ClampRect(PCRect* out, const PCRect& r, const PCRect& b)
{
    auto mn = [](int32_t a, int32_t c) { return a < c ? a : c; };
    auto mx = [](int32_t a, int32_t c) { return a > c ? a : c; };
    const int32_t rr = r.x + r.width, rb = r.y + r.height;
    // Each edge is moved to the bounds and then held within r, so rectangles that do not meet give
    // zero width or height, never a negative one. For example {10, 10, 100, 50} within {0, 0, 64,
    // 480} gives {10, 10, 54, 50}.
    const int32_t left = mn(mx(r.x, b.x), rr);
    const int32_t top = mn(mx(r.y, b.y), rb);
    const int32_t right = mn(mx(b.x + b.width, r.x), rr);
    const int32_t bottom = mn(mx(b.y + b.height, r.y), rb);
    *out = {left, top, mx(right - left, 0), mx(bottom - top, 0)};
}

void PCDisplay::SetSuspended(bool suspended)
{
    m_Suspended = suspended ? 1 : 0;
    // Present counts this down, holding back the first three frames after resuming.
    if (!suspended) m_PresentSkip = 3;
}

void PCDisplay::PrepareMovieDevice()
{
    if (!g_Device) return;
    CheckResult(g_Device->Clear(CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 0));
    // The same release, Reset and restore cycle as RecoverLostDevice, without the wait. If the
    // Reset fails, the resources stay released.
    ReleaseDeviceResources();
    FreeStopwatch(m_pStopwatch);
    PCPresentParams params;
    FillPresentParameters(&params);
    if (g_Device->Reset(params) != kOk) return;
    m_DefaultTargets.backBuffer = g_Device->GetBackBuffer();
    m_DefaultTargets.depth = g_Device->GetDepthStencilSurface();
    RestoreDeviceResources();
}

bool PCDisplay::ShowMovieFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords)
{
    return g_Device && g_Device->ShowFrame(argb, width, height, pitchWords) == kOk;
}

// The argument refers to m_Mode itself, which CreateDevice later overwrites. ChangeMode has read
// all it needs from it before that point.
void PCDisplay::ReapplyScreenMode() { ChangeMode(m_Mode); }

KWMoviePlayer* PCDisplay::CreateMoviePlayer() { return new PCMoviePlayer(this); }
