#pragma once
// The PC display: the main window, the device and its life cycle (creation, loss and
// recovery, mode switches, gamma), the ordered release and rebuild of every
// device-dependent resource, the capabilities that choose the rendering path, and the
// per-frame operations (begin, end, present, safe frame, screen capture, glyphs).
#include "Kordwell/pc/PCAdapters.h"
#include "Kordwell/pc/PCDevice.h"
#include "Kordwell/pc/PCDeviceObjectPair.h"
#include "Kordwell/pc/PCRenderTarget.h"
#include "Kordwell/pc/PCVertexBufferPool.h"
#include "Kordwell/pc/PCMovieSink.h"
#include "Kordwell/render/KWDisplay.h"

class PCStopwatch;
class PCDisplay;
class PCDynamicBuffer;

// Where the display gets its window, adapters and device from: SDL2 and OpenGL in the
// program, a recording device in unit tests.
class PCDisplayPlatform : public PCAdapterSource {
public:
    virtual bool OpenWindow(const char* title, uint32_t width, uint32_t height) = 0;
    // Places and sizes the window for the windowed or full-screen state.
    virtual void PlaceWindow(bool windowed, uint32_t width, uint32_t height) = 0;
    virtual void CloseWindow() = 0;
    virtual bool HasWindow() const = 0;
    // The platform's own handle of the window (null when there is none).
    virtual void* NativeWindow() const { return nullptr; }
    // Creates the device; null on failure, with *startupError set to the start-up
    // error code to show (0 no usable OpenGL 2.1 context, 1 too few colour bits) or -1.
    virtual PCDevice* CreateDevice(uint32_t adapter, const PCPresentParams& params, uint32_t behaviour,
                                   int* startupError) = 0;
    virtual void DestroyDevice(PCDevice* device) = 0;
};

// The resources that later rendering code owns, rebuilt and released in the display's
// fixed orders. The base builds and releases those of the display it serves (the
// device objects, the static-buffer pool, the batches, the reflection target and the
// screen effects) and runs the shader pipeline and the fixed-function path (their
// declarations, shaders and SelectShader); the mesh buffers' hook releases every mesh
// entity's device buffers.
class PCDeviceResourceOwners {
public:
    virtual ~PCDeviceResourceOwners() = default;
    virtual void InitStaticBuffers();
    virtual void ReleaseStaticBuffers();
    virtual void InitShaders();
    virtual void ReleaseShaders();
    virtual void InitFixedFunction();
    virtual void ReleaseFixedFunction();
    virtual void PrepareShadowTarget();
    virtual void ReleaseShadowTexture();
    virtual void ReleaseScreenEffects();
    virtual void ReleaseMeshBuffers();
    virtual void ReleaseSurfacePair();
    virtual void CreateBatches();
    virtual void ReleaseBatches();
    virtual void ReleaseDeviceObjects();
    // Chooses the vertex shader and declaration of a special type (the display's safe
    // frame 2 and glyphs 3, the batches' records).
    virtual void SelectShader(int type);

    // The display served (set by the display).
    PCDisplay* m_pDisplay = nullptr;
};

// Capabilities the rendering path reads, set once per device creation.
extern uint8_t g_UseShaders, g_NoShaders, g_PixelShader11, g_AllAlphaFuncs, g_MipBiasCaps, g_ColourWriteCaps,
    g_SharedStaticBuffers;
extern uint32_t g_MaxBlendIndex, g_StretchFilter;
// Scene-begin clear: bit 0 of the switch clears with the colour (bytes r, g, b, a).
extern uint32_t g_SceneClearSwitch;
extern uint8_t g_SceneClearColour[4];

struct PCRenderTargetSwitch {
    PCSurface* depth = nullptr;
    PCSurface* backBuffer = nullptr;
    PCSurface* current = nullptr;
    PCDeviceTexture* texture = nullptr;

    void RenderToTexture(PCDeviceTexture* target);
    bool RenderToScreen();
};

struct PCRect {
    int32_t x, y, width, height;
};

class PCDisplay : public KWDisplay, public PCMovieSink {
public:
    // The platform and owners are not owned; null platform means SDL2 and OpenGL.
    explicit PCDisplay(PCDisplayPlatform* platform = nullptr, PCDeviceResourceOwners* owners = nullptr);
    ~PCDisplay() override;
    void* GetMainWindow() override { return m_pPlatform ? m_pPlatform->NativeWindow() : nullptr; }

    bool Init() override;
    bool CreateMainWindow(const KWVideoMode& mode) override;
    bool ChangeMode(const KWVideoMode& mode) override;
    bool ShutdownDevice() override;
    void SetGamma(float gamma, float offset, float scale) override;
    void OnDeviceRestore() override {}
    void OnDeviceHook() override {}
    void UpdateMatrices() override;
    bool BeginScene() override;
    bool EndScene() override;
    bool Present() override;
    void ScreenCapture(KWString& name) override;
    void FlushCaches() override {}
    void* GetResolutionList() override;
    bool RecoverLostDevice() override;
    void RestoreGammaRamp() override;

    // Creates the device for the current settings; at start-up a failure always shows a
    // start-up error, later only the one the platform names.
    bool CreateDevice(bool startup = false);
    void ReleaseDeviceResources();
    void RestoreDeviceResources();
    void ReleaseDeviceObjects();
    bool GoWindowed();
    bool GoFullScreen();
    void SaveGammaRamp();
    void EvaluateCaps();
    void WriteHardwareReport();
    void FillPresentParameters(PCPresentParams* params) const;

    bool SetViewport(const PCRect& rect);
    void SetStageTexture(PCDeviceTexture* texture) override;
    void UploadWorldViewProj() override;
    bool SetRenderTarget(PCSurface* colour, PCSurface* depth);
    bool CreateWhiteTexture();
    bool CreateGlyphTexture();
    void DrawGlyph(uint8_t code, const float position[4], uint32_t rgba) override;
    static void ClampRect(PCRect* out, const PCRect& rect, const PCRect& bound);
    void SetSuspended(bool suspended);
    // The movie player's side (PCMovieSink): the movie flag is m_Suspended; before a movie
    // the device is cleared and reset; pictures go straight to the screen while suspended.
    void SetMovieSuspended(bool suspended) override { SetSuspended(suspended); }
    void PrepareMovieDevice() override;
    bool ShowMovieFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords) override;

    // Drawing services of the windows and views.
    bool IsSuspended() const override { return m_Suspended != 0; }
    bool SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h) override { return SetViewport({x, y, w, h}); }
    PCDeviceTexture* GetDefaultTexture() override { return m_pWhiteTexture; }
    PCDeviceTexture* GetGlyphTexture() override { return m_pFontTexture; }
    void SelectShader(int type) override { m_pOwners->SelectShader(type); }
    void CountDrawCall() override { ++m_DrawCalls; }
    uint32_t GetDepthTest() const override { return m_Settings.depthMode ? m_Settings.depthMode : 1; }
    void ReapplyScreenMode() override;
    KWMoviePlayer* CreateMoviePlayer() override;
    // Through the reflection target, the screen effects and the batches.
    bool HasRenderTarget() override { return m_ShadowTarget.m_pTexture != nullptr; }
    PCVertexBufferPool* GetStaticVertexPool() override { return g_SharedStaticBuffers ? &m_VertexBufferPool : nullptr; }
    void GetReflectionProjector(float out[3]) override
    {
        for (int i = 0; i < 3; ++i) out[i] = m_ShadowTarget.m_Position[i];
    }
    bool BindReflectionTexture(uint32_t stage, const KWMatrix& world) override;
    void SetReflectionDrawMatrix(const KWMatrix& world) override;
    void FlattenForRenderTarget(KWMatrix* out, const KWMatrix& world, float height, const KWVector& point) override
    {
        m_ShadowTarget.BuildFlattenedMatrix(out, world, height, point);
    }
    PCDeviceTexture* GetScreenCopyTexture() override;
    KWVector GetCameraDirection() override { return m_EyeDirection; }
    PCDeviceVertexBuffer* UploadDynamicVertices(uint32_t slot, const void* vertices, uint32_t count,
                                                uint32_t* offset) override;
    void RenderTargetBegin() override { m_ShadowTarget.Begin(); }
    void RenderTargetEnd() override { m_ShadowTarget.End(); }
    void UnbindShadowStage() override;
    void RenderTargetComposite() override { m_ShadowTarget.Composite(); }
    void BeginGlowTarget() override;
    void EndGlowTarget() override;
    void DrawViewEffect(KWWnd* view, uint32_t effect) override;
    void CopyViewToTexture(KWWnd* view, KWTexture* texture) override;
    void FlushBatch(int32_t kind) override;
    void ResetBatch(int32_t kind) override;
    void* BeginBatchRecord(int32_t kind, const PCDrawRecord& record) override;
    void EndBatchRecord(int32_t kind, int32_t unwritten) override;

    // The camera's eye: offset from the target, its direction and the target.
    void SetEyeOffset(const KWVector& v) { m_EyeOffset = v; }
    void SetEyeDirection(const KWVector& v) { m_EyeDirection = v; }
    void SetEyeTarget(const KWVector& v) { m_EyeTarget = v; }
    KWVector m_EyeOffset{0, 0, 0, 0};
    KWVector m_EyeDirection{0, 0, 0, 0};
    KWVector m_EyeTarget{0, 0, 0, 0};

    PCDisplayPlatform* m_pPlatform;
    PCDeviceResourceOwners* m_pOwners;
    uint8_t m_Windowed = 0;
    PCDeviceTexture* m_pStageTexture = nullptr;
    PCDeviceTexture* m_pFontTexture = nullptr;
    PCDeviceTexture* m_pWhiteTexture = nullptr;
    float m_GlyphU[256] = {};
    float m_GlyphV[256] = {};
    PCStopwatch* m_pStopwatch = nullptr;
    PCDeviceCaps m_Caps;
    float m_Fps = 0.0f;
    uint8_t m_Suspended = 0;
    int32_t m_PresentSkip = 0;
    PCGammaRamp m_SavedRamp = {};
    PCDeviceSettings m_Settings = {};
    float m_HalfScreenWidth = 0, m_HalfScreenHeight = 0;
    PCAdapterList m_Adapters;
    int32_t m_Adapter = 0;
    PCRenderTargetSwitch m_DefaultTargets;
    int32_t m_DrawCalls = 0;

    // ---- Device objects, batches, reflection target, screen effects ----
    uint32_t m_BackBufferFormat = PCDev::kFmtA8R8G8B8;
    PCVertexBufferPool m_VertexBufferPool;
    PCDynamicBuffer* m_pSpriteBatch = nullptr;  // 36-byte vertices
    PCDynamicBuffer* m_pMeshBatch = nullptr;    // 32-byte vertices
    PCDeviceObjectPair m_SurfacePair;           // never filled
    PCRenderTarget m_ShadowTarget{this};
    // The view whose glow records the glow target holds (its glow effect composites
    // them); null when it holds none.
    const KWWnd* m_pGlowView = nullptr;
    // The hooks' owner when none is given.
    PCDeviceResourceOwners m_OwnResources;

private:
    bool m_OwnsPlatform = false;
    PCDevice* m_pDevice = nullptr;  // the device this display made (also g_Device)
    void DestroyDevice();
};
