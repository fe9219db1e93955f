#pragma once
// The game view: the one full-screen drawing window through which a level or the front
// end is seen. It runs the full-screen fade, sets up the scene camera and the listener,
// draws the item environment, steers the shadow projector that follows the player from
// above, keeps the two screen effects and a render target other effects copy the view
// into, pauses particles, trails and texture animation, and offers the developer menu
// (level list, restart, viewer, reload, render debug modes, tool windows, heap meters).
#include "Kordwell/math/KWVector.h"
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/pc/PCProjector.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWMenu;
class KWTexture;
class XFadeWnd;
class XPeakMeterWnd;
class XScreenEffectWnd_ScreenHeatHaze;
class XScreenEffectWnd_ScreenRipple;

class XGameView : public KWViewWnd {
public:
    // Fade modes.
    enum : uint8_t {
        kFadeNone = 0,
        kFadeIn = 1,
        kFadeOut = 2,
        kFadeClear = 3,
        kFadeBlack = 4,
        kFadeBlackThenIn = 5,
        kFadeOutHoldIn = 6,
        kFadeHoldBlack = 7,
        kFadeIdle = 8,
        kFadeOutThenIn = 9,
        kFadeRestartIn = 10,
    };
    // Effect flag bits.
    enum : uint8_t {
        kEffectTargetArmed = 0x1,
        kEffectTargetCopied = 0x2,
        kEffectTargetRelease = 0x4,
        kEffectHeatHaze = 0x8,
        kEffectRipple = 0x10,
    };
    // Menu commands of the developer menu.
    enum : int32_t { kCommandViewer = 12, kCommandRestart = 13, kCommandReloadLevel = 14 };
    // The two z planes of the scene camera.
    static constexpr float kNearPlane = 0.01f;
    static constexpr float kFarPlane = 1000.0f;
    // The camera log bit of the view's camera and projector set-up lines.
    static constexpr uint32_t kCameraLogBit = 0x1;

    XGameView();
    ~XGameView() override;

    // The current game view (null when there is none).
    static XGameView* GetCurrent() { return s_pCurrent; }

    // ----- Window operations -----
    bool OnFirstUpdate() override;
    bool OnUpdate() override;
    void SetUpCamera() override { SetUpShadowProjector(); }
    bool OnDraw() override { return DrawScene(); }
    bool OnMenuCommand(int32_t command) override { return OnDeveloperMenuCommand(command); }
    // After-scene effects: the effect draw list under a default render state.
    virtual void DrawEffects();

    // ----- Fade -----
    // Starts a fade mode over the frames (30 when 0 or less); returns the frames. Mode 5
    // goes black at once.
    int32_t StartFade(uint8_t mode, int32_t frames, bool flag);
    // One logic step of the fade.
    void ApplyFade();

    // ----- Scene -----
    bool DrawScene();
    void SetUpShadowProjector();
    // The scene camera and the camera item of a newly built level.
    void SetUpMapView();
    // The listener matrix: the transposed view matrix with the camera position plus its
    // forward axis as translation.
    void BuildListenerMatrix(KWMatrix& out) const;
    void SetPaused(bool paused);

    // ----- Effects -----
    // Adds a world ripple at the position (making the ripple window on first use); the
    // word is the ripple's starting radius.
    void CreateEffectWindow(const KWVector& position, float a, float b, float c, uint32_t word);
    void CreateRenderTarget();
    void ClearEffectFlags(uint8_t mask);
    void UpdateRenderTarget();
    void UpdateEffectWindows();

    // ----- Developer menu -----
    void BuildDeveloperMenu();
    bool OnDeveloperMenuCommand(int32_t command);
    void RunLevelCommand(HashCode level);
    // Writes the section "InitialLevel": the level code and the position.
    static void SaveStartPosition(HashCode level, const KWVector& position);

    // ----- Members -----
    KWVector m_ProjectorPosition = {0, 0, 0, 0};
    KWVector m_ProjectorTargetOverride = {0, 0, 0, 0};
    PCProjector m_Projector;
    float m_FieldOfView = 0.78539819f;
    KWMenu* m_pLevelMenu = nullptr;
    uint8_t m_FadeMode = kFadeNone;
    uint8_t m_FadeHold = 0;
    int32_t m_FadeFrames = 30;
    uint8_t m_FadeFlag = 0;
    KWWnd* m_pPerfBars[2] = {};
    KWWnd* m_pMemBar = nullptr;
    uint8_t m_ShowPerfBars = 0;
    uint8_t m_ShowMemBar = 0;
    KWTexture* m_pRenderTarget = nullptr;
    float m_HeatHazeLevel = 0.0f;
    // The player ball's boost wobble, written every ball frame (nothing draws it yet).
    float m_Wobble = 0.0f;
    XScreenEffectWnd_ScreenHeatHaze* m_pHeatHazeWnd = nullptr;
    XScreenEffectWnd_ScreenRipple* m_pRippleWnd = nullptr;
    uint8_t m_ProjectorSnap = 0;
    uint8_t m_ProjectorOverride = 0;
    uint8_t m_Paused = 0;
    uint8_t m_Hidden = 0;
    uint8_t m_SkipScene = 0;
    // Written each frame by the item lighting of the followed item.
    KWVector m_LightPoint = {0, 0, 0, 0};
    float m_LightStrength = 0.0f;
    uint8_t m_LightValid = 0;
    int32_t m_MenuWords[2] = {0, 0};
    float m_FadeValue = 1.0f;
    PCCamera m_Camera;
    uint8_t m_EffectFlags = 0;
    XPeakMeterWnd* m_pHeapMeter[2] = {};

private:
    void ToggleHeapMeter(int which);
    static XGameView* s_pCurrent;
};
