#pragma once
// The platform-neutral display: the list of top-level windows ordered by layer, the
// per-frame update and draw walks, the safe-frame rectangle, the display's watch
// entries, and the global transform block with the frustum and screen projections.
#include "Kordwell/core/KWList.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

class KWWnd;
class KWTexturePool;
class KWTexture;
class KWMoviePlayer;
struct PCDeviceTexture;
struct PCDeviceVertexBuffer;
struct PCDrawRecord;
class PCVertexBufferPool;

struct KWVideoMode {
    uint16_t windowWidth, windowHeight, windowBits;
    uint16_t screenWidth, screenHeight, screenBits;
    uint16_t depthBits;
    uint16_t reserved;
    int32_t askDeviceSettings;
    int32_t verticalSync;  // low byte: the watch item "VSync"
};

// The transform block: row-vector matrices, translation in the fourth row.
struct KWTransforms {
    KWMatrix World, WorldParent, View, Projection, CullProjection, ScreenProjection;
    KWMatrix WorldViewCull, ViewScreen, WorldViewScreen;
    KWMatrix Camera[2];  // written and read by the camera and the projector only
    KWMatrix Unused[6];
    uint8_t WorldChanged, ViewChanged, ProjectionChanged, CullProjectionChanged;
    float FrustumFactor[3];  // written by the camera, read by TestSphereInFrustum
};
extern KWTransforms g_Transforms;
// World = object matrix x WorldParent; sets WorldChanged.
void SetWorldMatrix(const KWMatrix& object);

class KWDisplay : public KWObject {
public:
    KWDisplay();
    virtual ~KWDisplay();

    virtual bool Init() = 0;
    virtual bool CreateMainWindow(const KWVideoMode& mode) = 0;
    virtual bool ChangeMode(const KWVideoMode& mode) = 0;
    virtual bool ShutdownDevice() = 0;
    virtual void SetGamma(float gamma, float offset, float scale) { (void)gamma, (void)offset, (void)scale; }
    virtual void OnDeviceRestore() = 0;
    virtual void OnDeviceHook() = 0;
    virtual void UpdateMatrices() = 0;
    virtual bool BeginScene() = 0;
    virtual bool EndScene() = 0;
    virtual bool Present() = 0;
    virtual void ScreenCapture(KWString& name) = 0;
    virtual void ReleaseWindowCaches();
    virtual void ReleaseWindowResources();
    virtual void FlushCaches() = 0;
    virtual void RegisterWatchItems();
    virtual void* GetResolutionList() { return nullptr; }

    // Platform hooks of the application's main loop: bring a lost device back (true
    // when usable again), restore the gamma ramp found at start-up, pause or resume
    // movies while the program is inactive (the movie of every top-level view).
    virtual bool RecoverLostDevice() { return true; }
    virtual void RestoreGammaRamp() {}
    virtual void SetMoviesPaused(bool paused);
    // The platform's handle of the main window (null when there is none); the audio
    // library gets it at start-up.
    virtual void* GetMainWindow() { return nullptr; }

    static bool SetInstance(KWDisplay* display);
    static void DeleteInstance();

    // ----- The pointer (fed by the platform's pointer messages) -----
    // The mouse position record takes (x, y): back-buffer pixels relative to the
    // display origin.
    void OnPointerMove(int32_t x, int32_t y);
    // A button or wheel event (bits 1 left, 2 right, 32 wheel up, 64 wheel down) goes to
    // the captured window, else the innermost open popup menu window, else the window
    // under the pointer. No window is touched after its hook returns.
    void OnPointerButton(uint32_t buttons, bool down);
    // Sends the frame's summed pointer motion to the window holding a middle or side
    // button (UpdateWindows calls it first).
    void FlushPointerMotion();

    KWWnd* AddWindow(KWWnd* window);
    KWWnd* CloseWindow(KWWnd* window);
    void BringToFront(KWWnd* window);
    bool IsWindowOpen(const KWWnd* window) const;
    KWWnd* FindWindowAt(int32_t x, int32_t y, KWWnd* after);
    void DrawWindows();
    void UpdateWindows();
    // Deletes the windows closed since the last call, newest first (UpdateWindows calls
    // it after the windows' updates).
    void DeletePendingWindows();
    void ComputeSafeFrame();
    // Blank render textures taken from the display's pool (none when the pool has no
    // free slot or the device texture cannot be made).
    KWTexture* CreateTexture(int32_t width, int32_t height, uint32_t format, uint32_t flags);
    void ReleaseTexture(KWTexture* texture);

    // Screen position of a world point ((0, 0) when w is 0).
    void WorldToScreen(const KWVector& point, float* x, float* y) const;
    // -1 wholly inside, 0 outside, 1 crossing (depth range -W..W).
    static int TestBoxInFrustum(const KWVector& boxMin, const KWVector& boxMax, const KWMatrix& m);
    // 0 outside, 1 crossing, -1 inside.
    static int TestSphereInFrustum(const KWVector& sphere, const KWMatrix& m);

    // The default mode of Init: 640 x 480 x 32, depth 24, reserved 1, vertical sync 1.
    static KWVideoMode DefaultMode();

    // ----- Drawing services the windows and views call (the device display fills them in) -----
    // True while a movie holds the device (nothing is drawn).
    virtual bool IsSuspended() const { return false; }
    // The device viewport {x, y, w, h, depth 0..1}; true when the device accepted it.
    virtual bool SetViewportRect(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        (void)x, (void)y, (void)w, (void)h;
        return true;
    }
    // Stage 0's texture, set only when it changes.
    virtual void SetStageTexture(PCDeviceTexture* texture) { (void)texture; }
    // The white texture (the default texture of untextured drawing) and the glyph texture.
    virtual PCDeviceTexture* GetDefaultTexture() { return nullptr; }
    virtual PCDeviceTexture* GetGlyphTexture() { return nullptr; }
    // One 12 x 12 glyph at {x, y, z, rhw} in an engine colour (bytes A, B, G, R).
    virtual void DrawGlyph(uint8_t code, const float position[4], uint32_t colour)
    {
        (void)code, (void)position, (void)colour;
    }
    virtual void UploadWorldViewProj() {}
    // Chooses the vertex shader of a special type (2 screen-space lines, 3 2D, 5 polygons).
    virtual void SelectShader(int type) { (void)type; }
    virtual void CountDrawCall() {}
    // The depth-test value views restore (1 z-buffer, 2 W-buffer).
    virtual uint32_t GetDepthTest() const { return 1; }
    // Applies the current screen mode again (after a movie ends).
    virtual void ReapplyScreenMode() {}
    // A movie player for a view; null when the platform has none.
    virtual KWMoviePlayer* CreateMoviePlayer() { return nullptr; }
    // The render target of reflections and shadows (the device display's 1024 x 1024
    // target): whether it exists, begin drawing into it, end (receivers then sample it on
    // stage 1), unbind stage 1 after the receivers, and composite it over the current view.
    virtual bool HasRenderTarget() { return false; }
    virtual void RenderTargetBegin() {}
    virtual void RenderTargetEnd() {}
    virtual void UnbindShadowStage() {}
    virtual void RenderTargetComposite() {}
    // The glow pass renders its records into the display's off-screen glow target
    // between these two.
    virtual void BeginGlowTarget() {}
    virtual void EndGlowTarget() {}
    // One full-screen effect of a view (0x1 glow result, 0x2 screen copy, 0x8 noise,
    // 0x100 blur), drawn over its clip rectangle.
    virtual void DrawViewEffect(KWWnd* view, uint32_t effect) { (void)view, (void)effect; }
    // Copies the view's image into the texture.
    virtual void CopyViewToTexture(KWWnd* view, KWTexture* texture) { (void)view, (void)texture; }
    // The display's dynamic batches (kind 0: 32-byte vertices, 1: the 36-byte vertices of
    // particles and trails): draw what is pending, or drop it.
    virtual void FlushBatch(int32_t kind) { (void)kind; }
    virtual void ResetBatch(int32_t kind) { (void)kind; }
    // One record of a dynamic batch: where its vertices go (null when the batch cannot
    // take it), and its end (unwritten vertices are dropped from the record).
    virtual void* BeginBatchRecord(int32_t kind, const PCDrawRecord& record)
    {
        (void)kind, (void)record;
        return nullptr;
    }
    virtual void EndBatchRecord(int32_t kind, int32_t unwritten) { (void)kind, (void)unwritten; }
    // Mesh drawing: the shared static vertex pool when the display puts every mesh's
    // vertices into it (pooled mode); null in per-entity mode.
    virtual PCVertexBufferPool* GetStaticVertexPool() { return nullptr; }
    // The position of the reflection target's projector (zeros without one).
    virtual void GetReflectionProjector(float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
    // ----- Mesh record executors -----
    // Binds the reflection target's texture to `stage` with its projective mapping for
    // the world matrix (shader constants or the stage's texture transform); false
    // without a target texture.
    virtual bool BindReflectionTexture(uint32_t stage, const KWMatrix& world)
    {
        (void)stage, (void)world;
        return false;
    }
    // Marks the reflection target used this frame and sets its drawing projection for
    // the world matrix.
    virtual void SetReflectionDrawMatrix(const KWMatrix& world) { (void)world; }
    // The world matrix of a projected-reflection record flattened towards the point for
    // the render target (raised by height); the world matrix itself without a target.
    virtual void FlattenForRenderTarget(KWMatrix* out, const KWMatrix& world, float height, const KWVector& point)
    {
        (void)height, (void)point;
        *out = world;
    }
    // The 256 x 256 copy of the screen the distortion effect samples (null: none).
    virtual PCDeviceTexture* GetScreenCopyTexture() { return nullptr; }
    // The camera's viewing direction in world space.
    virtual KWVector GetCameraDirection() { return KWVector{0, 0, 1, 0}; }
    // Copies `count` 32-byte vertices into buffer `slot` (0-15) of the display's ring of
    // dynamic buffers; the buffer (null when none could be filled) and the byte offset
    // of the first vertex in it.
    virtual PCDeviceVertexBuffer* UploadDynamicVertices(uint32_t slot, const void* vertices, uint32_t count,
                                                        uint32_t* offset)
    {
        (void)slot, (void)vertices, (void)count;
        *offset = 0;
        return nullptr;
    }

    KWVideoMode m_Mode;
    KWList m_Windows;
    KWWnd* m_pActiveWnd = nullptr;
    // The innermost open popup menu window (pointer clicks go to it first).
    KWWnd* m_pPopupWnd = nullptr;
    KWWnd* m_pCaptureWnd = nullptr;
    // Middle and side buttons (4, 8, 16): the window that got the press gets the release
    // and, once a frame before the window update, the pointer's summed motion.
    KWWnd* m_pHeldWnd = nullptr;
    uint32_t m_HeldButtons = 0;
    int32_t m_PointerDelta[2] = {0, 0};
    KWString m_Name;
    uint8_t m_CaptureRequested = 0;
    uint8_t m_CaptureContinuous = 0;
    uint8_t m_SafeFrameOn = 0;
    uint8_t m_SafeFrameMask = 0;
    int32_t m_SafeRect[4] = {};
    KWTexturePool* m_pTexturePool = nullptr;
    int32_t m_TextureCount = 0;
    uint8_t m_ShadowsOn = 1;
    uint8_t m_ReflectionsOn = 1;
    uint8_t m_UseShaders = 1;
    float m_ParticleDetail = 1.0f;
    // Origin of the display in screen coordinates (the window system moves it).
    int32_t m_OriginX = 0, m_OriginY = 0;
    // Depth of the immediate 2D primitives' vertices.
    float m_Depth2D = 0.0f;

private:
    void PlaceWindow(KWWnd* window, KWListNode* last);
};

extern KWDisplay* g_Display;
// The wide-screen option: the camera scales x by 0.75 while it is set.
extern uint8_t g_WideScreen;
