/*
 * Each logic update enters through OnUpdate, which steps the fade, destroys closed children and
 * then brings the capture texture and the two effect windows in line with m_EffectFlags. Drawing
 * has two entries: SetUpCamera leads to SetUpShadowProjector, and OnDraw leads to DrawScene, which
 * gives up early while the application's m_ViewDrawn is clear. StartFade, CreateEffectWindow and
 * CreateRenderTarget mostly record a request in the fade fields or flag bits, and the following
 * updates carry it out. Menu commands arrive in OnDeveloperMenuCommand, where level codes go on to
 * RunLevelCommand.
 */
#include "Code/Game/view/XGameView.h"

#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/view/XEffectDrawList.h"
#include "Code/Game/view/XFadeWnd.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMarkerOverlay.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/view/XPeakMeterWnd.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenHeatHaze.h"
#include "Code/Game/view/XScreenEffectWnd_ScreenRipple.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/pc/PCToolWindows.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/tools/KWDebugWndList.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

XGameView* XGameView::s_pCurrent = nullptr;

namespace {

// Engine allocations throw when the heap is exhausted: then the window is missing.
template <typename T, typename... Args>
T* TryNew(Args... args)
{
    try {
        // A bad_alloc thrown inside T's constructor is caught too, and the language then frees the
        // storage of the half-built object. Callers must test the result for null.
        return new T(args...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Formats one camera trace line. The numbers travel as doubles, so integer arguments such as 640
// need a %.0f in the format; a format with fewer than four placeholders simply ignores the rest.
void LogCamera(KWCameraBase& camera, const char* format, double a, double b, double c = 0, double d = 0)
{
    // Tested before formatting, so an untraced camera costs only this check.
    if (!(camera.m_TraceFlags & XGameView::kCameraLogBit)) return;
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    camera.LogCommand(XGameView::kCameraLogBit, line);
}

}  // namespace

XGameView::XGameView()
{
    // The view built last becomes the current one.
    s_pCurrent = this;
    if (XGameApp* app = XGameApp::Get()) app->m_WindowOrder.SetWindowDepth(this, 0);
}

XGameView::~XGameView()
{
    // Another view may have taken over s_pCurrent since, so it is cleared only while it still
    // names this one.
    if (s_pCurrent == this) s_pCurrent = nullptr;
    if (g_DebugWndList && g_DebugWndList->m_pOwner == this) g_DebugWndList->SetOwner(nullptr, 0);
    // Uses the normal release path of UpdateRenderTarget, which also clears the armed bit, so no
    // further capture is made into the texture.
    m_EffectFlags |= kEffectTargetRelease;
    UpdateRenderTarget();
    m_EffectFlags &= uint8_t(~(kEffectHeatHaze | kEffectRipple));
    // The effect windows go with the children below.
    m_HeatHazeLevel = -1.0f;
    if (m_pMenu) {
        KWMenu* menu = m_pMenu;
        menu->Close();
        m_pMenu = nullptr;
        delete menu;
    }
    // This pointer came from the menu's AddSubMenu, so it is dropped together with the menu and
    // not deleted separately.
    m_pLevelMenu = nullptr;
    m_pHeapMeter[0] = m_pHeapMeter[1] = nullptr;
    while (KWListNode* n = m_Children.m_pFirst) DestroyChild(KWWnd::FromListNode(n));
    m_pHeatHazeWnd = nullptr;
    m_pRippleWnd = nullptr;
    m_pPerfBars[0] = m_pPerfBars[1] = m_pMemBar = nullptr;
    // An open fade window goes with the display's next window update.
    if (XFadeWnd* fade = XFadeWnd::GetCurrent(); fade && !(fade->m_Flags & kDeletePending)) {
        if (g_Display && g_Display->IsWindowOpen(fade))
            g_Display->CloseWindow(fade);
        else
            delete fade;
    }
}

// ---- Window operations -------------------------------------------------------------

bool XGameView::OnFirstUpdate()
{
    // The watcher receives the addresses of the two switches, so a change made there takes effect
    // at the show and hide step of the next OnUpdate.
    if (g_Watcher) {
        const uint32_t display = g_Watcher->FindNode("Display", 0);
        const uint32_t bars = g_Watcher->AddItem("PerfBars", display, KWWatcher::kBool, &m_ShowPerfBars);
        g_Watcher->SetItemPersistent(bars, true);
        const uint32_t mem = g_Watcher->AddItem("MemBar", display, KWWatcher::kBool, &m_ShowMemBar);
        g_Watcher->SetItemPersistent(mem, true);
    }
    CreateEnvView(1);
    return true;
}

bool XGameView::OnUpdate()
{
    XGameApp* app = XGameApp::Get();
    // With an application present the fade stands still while m_RunLogic is clear; without one it
    // runs on every update.
    if (!app || app->m_RunLogic) ApplyFade();
    for (KWListNode* n = m_Children.m_pFirst; n;) {
        // The successor is read first because DestroyChild may take the node n with it.
        KWListNode* next = n->m_pNext;
        KWWnd* child = KWWnd::FromListNode(n);
        if (child->m_Flags & kDeletePending) {
            // Both effect pointers must be cleared before the child goes, since
            // UpdateEffectWindows runs later in this same update and would otherwise use a
            // destroyed window.
            if (child == m_pHeatHazeWnd) m_pHeatHazeWnd = nullptr;
            if (child == m_pRippleWnd) m_pRippleWnd = nullptr;
            DestroyChild(child);
        }
        n = next;
    }
    // While loading, the bars and the pause effect are left as they are; the effect windows and
    // the capture texture still keep up with their flags.
    if (app && app->m_Loading) {
        UpdateEffectWindows();
        UpdateRenderTarget();
        return true;
    }
    for (KWWnd* bar : m_pPerfBars)
        if (bar) bar->m_Flags = m_ShowPerfBars ? bar->m_Flags & ~kHidden : bar->m_Flags | kHidden;
    if (m_pMemBar) m_pMemBar->m_Flags = m_ShowMemBar ? m_pMemBar->m_Flags & ~kHidden : m_pMemBar->m_Flags | kHidden;
    if (app) {
        // Rebuilt from zero on each update, so the effect ends by itself once the pause screen or
        // the front end is left. Both cases use the same bit and differ only in strength2: 0 in a
        // level, 1 in the front end.
        uint32_t effect = 0;
        XHud* hud = app->GetHud();
        if (app->m_CurrentState == XGameApp::kStateLevel &&
            (app->IsPauseScreenOpen() || (hud && (hud->m_ExistingMask & 0x4)))) {
            effect = 0x4;
            m_EffectParams.strength2 = 0.0f;
        } else if (app->m_CurrentState == XGameApp::kStateFrontEnd) {
            effect = 0x4;
            m_EffectParams.strength2 = 1.0f;
        }
        m_Effects = effect;
    }
    UpdateRenderTarget();
    UpdateEffectWindows();
    return true;
}

void XGameView::DrawEffects()
{
    if (XEffectDrawList::IsEmpty()) return;
    KWRenderState state = KWRenderState::Default();
    KWRenderState::SetCurrent(&state);
    SetPolyDepthB(true, true);
    DrawEffectDrawList(this);
}

// ---- Fade ----------------------------------------------------------------------------

int32_t XGameView::StartFade(uint8_t mode, int32_t frames, bool flag)
{
    // The brightness is not reset here, so a new fade continues from the current value. A fade in
    // over 30 frames that starts at 0.4 covers the remaining 0.6 in about 18 steps at a frame
    // factor of 1.
    m_FadeMode = mode;
    m_FadeFrames = frames > 0 ? frames : 30;
    // The hold and restart modes force the flag on, whatever the caller passed.
    m_FadeFlag = flag || mode == kFadeOutHoldIn || mode == kFadeHoldBlack || mode == kFadeOutThenIn ||
                 mode == kFadeRestartIn;
    if (mode == kFadeBlackThenIn) {
        m_FadeValue = 0.0f;
        m_FadeHold = 0;
        // Applied at once rather than at the next update, so the black window is requested even
        // while logic is stopped. The result is 0, not the frame count, because there is no fade
        // out to wait for.
        ApplyFade();
        return 0;
    }
    return m_FadeFrames;
}

void XGameView::ApplyFade()
{
    // The share of the full range covered by one step: 30 frames at a frame factor of 1 give 1/30.
    // Scaling by the frame factor keeps the duration steady when the frame rate changes.
    const float step = m_FadeFrames > 0 ? g_FrameRate.frameFactor / float(m_FadeFrames) : 0.0f;
    XFadeWnd* fade = XFadeWnd::GetCurrent();
    if (fade && (fade->m_Flags & kDeletePending)) fade = nullptr;  // closed, not yet deleted
    if (m_FadeMode != kFadeNone) {
        m_FadeValue = std::clamp(m_FadeValue, 0.0f, 1.0f);
        // The window is made on the first step of a fade. If the allocation fails, the next step
        // tries again.
        if (!fade && (fade = TryNew<XFadeWnd>()) != nullptr) {
            if (g_Display) g_Display->AddWindow(fade);
            if (XGameApp* app = XGameApp::Get()) {
                const XItemHandler_Player* player = g_PlayerHandler;
                const bool drivingBot = player && player->IsDrivingWatchBot();
                app->m_WindowOrder.SetWindowDepth(fade, drivingBot ? 7 : 11);
            }
        }
    } else {
        // With no fade running the value rests at fully bright, so a later fade out starts from 1.
        m_FadeValue = 1.0f;
        if (fade) {
            // A window the display has open must be closed through it; one that never got there is
            // deleted directly.
            if (g_Display && g_Display->IsWindowOpen(fade))
                g_Display->CloseWindow(fade);
            else
                delete fade;
            fade = nullptr;
        }
    }
    // The gradual modes advance only when a window exists to show them. Without one they wait in
    // their mode, while the modes that set a fixed value go on regardless.
    const bool moves = fade != nullptr;
    switch (m_FadeMode) {
    case kFadeNone:
        // Set again on every step without a fade, since DrawScene draws nothing while this flag is
        // clear.
        if (XGameApp* app = XGameApp::Get()) app->m_ViewDrawn = 1;
        break;
    case kFadeIn:
        if (!moves) break;
        m_FadeValue += step;
        // Repeated float additions may end just short of 1, so the last thousandth is snapped. The
        // mode turns to kFadeNone here, and the next step closes the window.
        if (m_FadeValue > 0.999f) {
            m_FadeValue = 1.0f;
            m_FadeMode = kFadeNone;
        }
        break;
    case kFadeOut:
        if (!moves) break;
        m_FadeValue -= step;
        // The mode stays kFadeOut after reaching 0, so the view remains black until another fade
        // is started.
        if (m_FadeValue < 0.001f) m_FadeValue = 0.0f;
        break;
    case kFadeClear:
        m_FadeValue = 1.0f;
        m_FadeMode = kFadeNone;
        break;
    case kFadeBlack: m_FadeValue = 0.0f; break;
    case kFadeBlackThenIn:
        // The hold counts calls and is not scaled by the frame factor. StartFade makes the first
        // call with the count at 0, so the 21st call finds 20 and switches to kFadeIn, which
        // starts to brighten on the call after that.
        if (m_FadeHold >= 20) m_FadeMode = kFadeIn;
        ++m_FadeHold;
        break;
    case kFadeOutHoldIn:
    case kFadeOutThenIn:
        if (!moves) break;
        m_FadeValue -= step;
        if (m_FadeValue < 0.001f) {
            m_FadeValue = 0.0f;
            // Mode 6 passes through 7, 1 and 0; mode 9 passes through 10, 1 and 0. The second path
            // has no counted hold.
            m_FadeMode = m_FadeMode == kFadeOutHoldIn ? kFadeHoldBlack : kFadeRestartIn;
        }
        break;
    case kFadeHoldBlack:
        m_FadeValue = 0.0f;
        if (m_FadeHold >= 20) {
            m_FadeHold = 0;
            m_FadeMode = kFadeIn;
        } else {
            ++m_FadeHold;
        }
        break;
    case kFadeRestartIn:
        // Spends exactly one step at full black before the fade in starts.
        m_FadeValue = 0.0f;
        m_FadeMode = kFadeIn;
        break;
    default: break;
    }
}

// ---- Scene ---------------------------------------------------------------------------

void XGameView::BuildListenerMatrix(KWMatrix& out) const
{
    // For a pure rotation the transpose is the inverse, so row 2 of the result is column 2 of the
    // view matrix: the camera's forward axis in world space. The input is the global view
    // transform, so whatever was last stored there counts.
    const KWMatrix& view = g_Transforms.View;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = view.m[c][r];
    KWVector axis = {out.m[2][0], out.m[2][1], out.m[2][2], 0.0f};
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // A degenerate axis keeps its tiny length instead of being divided by nearly zero.
    if (length > 1e-7f) axis = {axis.x / length, axis.y / length, axis.z / length, 0.0f};
    // The whole bottom row is overwritten, because the transposed values there are no translation.
    out.m[3][0] = m_Camera.m_Position.x + axis.x;
    out.m[3][1] = m_Camera.m_Position.y + axis.y;
    out.m[3][2] = m_Camera.m_Position.z + axis.z;
    out.m[3][3] = 1.0f;
}

bool XGameView::DrawScene()
{
    XGameApp* app = XGameApp::Get();
    // With an application present, nothing is drawn under a movie, while the view is fully black,
    // or during loading unless a step is busy. The result is true in these cases as well, so
    // skipping is not reported as a failure.
    if (app && (app->IsMovieOnTop() || !app->m_ViewDrawn || (app->m_Loading && !app->m_StepBusy))) return true;
    if (m_Hidden) return true;
    m_Camera.SetOrigin(m_Origin[0], m_Origin[1]);
    m_Camera.SetClipSize(640, 640, 0);
    LogCamera(m_Camera, "SetClipSize(%.0f,%.0f)", 640, 640);
    m_Camera.UpdateDisplay(0);
    m_Camera.m_NearZ = kNearPlane;
    m_Camera.m_FarZ = kFarPlane;
    LogCamera(m_Camera, "SetZRange(%f,%f)", kNearPlane, kFarPlane);
    KWMatrix listener;
    BuildListenerMatrix(listener);
    // Unlike m_Hidden, this switch leaves the camera set up and skips only the drawing.
    if (m_SkipScene) return true;
    DrawEnvView(&m_Camera, listener);
    if (!XEffectDrawList::IsEmpty()) DrawEffects();
    if (XHud* hud = app ? app->GetHud() : nullptr) {
        if (XHudMarkerOverlay* markers = hud->GetMarkerOverlay(); markers && markers->HasMarkers())
            markers->ProjectMarkers();
        if (hud->m_CrossHairOn) hud->DrawCrossHair(this);
    }
    return true;
}

// Places the projector on the line from the light through the target, on the light's side, and
// eases it there over successive calls. m_ProjectorPosition and the projector's own target carry
// the state from one call to the next.
void XGameView::SetUpShadowProjector()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    XGameApp* app = XGameApp::Get();
    const XItem* item = player->GetItem();
    const XItem* bot = g_GameItemEnv.ValidateItem(player->m_pWatchBotItem);
    // Later choices win: the player's item, then the watch bot while the health bar style is 1,
    // then the override.
    KWVector target = item ? item->m_Position : KWVector{0, 0, 0, 0};
    if (app && app->m_HealthBarStyle == 1 && bot) target = bot->m_Position;
    if (m_ProjectorOverride) target = m_ProjectorTargetOverride;
    // The override lasts for one call, so a caller that wants to hold it must set it again each
    // time.
    m_ProjectorOverride = 0;

    float rate = 0.1f;
    if (!m_ProjectorSnap) {
        const KWVector& previous = m_Projector.m_Target;
        // Moves 30 percent of the way on each call: from x = 0 towards x = 10 gives 3, then 5.1. A
        // snap skips this and takes the target as it is.
        target = {previous.x + (target.x - previous.x) * 0.3f, previous.y + (target.y - previous.y) * 0.3f,
                  previous.z + (target.z - previous.z) * 0.3f, previous.w + (target.w - previous.w) * 0.3f};
    }
    KWVector d = {target.x - m_LightPoint.x, target.y - m_LightPoint.y, target.z - m_LightPoint.z, 0.0f};
    if (!m_LightValid) {
        // Without a valid light the projector uses a fixed, almost vertical direction and drifts
        // to it at half the usual rate.
        d = {1.0f, -10.0f, 0.0f, 0.0f};
        rate = 0.05f;
    }
    // Must come after the light test, so that a snap also overrides the slower rate; a rate of 1
    // lands exactly on the wanted position.
    if (m_ProjectorSnap) {
        m_ProjectorSnap = 0;
        rate = 1.0f;
    }
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A light at the target gives no direction: the projector looks straight down.
    if (length > 0.00001f)
        d = {d.x / length, d.y / length, d.z / length, 0.0f};
    else
        d = {0.0f, -1.0f, 0.0f, 0.0f};
    // At least 60 degrees below the horizon, also for a direction that points up.
    const float h = std::sqrt(d.x * d.x + d.z * d.z);
    // Only y is lowered and d is not normalised again, so the distance changes too. For d = (0.8,
    // -0.6, 0), h is 0.8 and the limit about -1.386; y becomes -1.386, the length 1.6, and the
    // projector is wanted 24 units from the target instead of 15.
    const float steepest = -h * 1.7320508f;  // tan(60 degrees)
    if (h == 0.0f && d.y >= 0.0f)
        d = {0.0f, -1.0f, 0.0f, 0.0f};
    else if (d.y > steepest)
        d.y = steepest;
    const KWVector wanted = {target.x - d.x * 15.0f, target.y - d.y * 15.0f, target.z - d.z * 15.0f, target.w};
    KWVector& p = m_ProjectorPosition;
    // A negative product means that the old and the wanted position lie on opposite sides of the
    // target's height. Easing would carry the projector through that height, so it jumps instead.
    // With the target at y = 5, the projector at 0 and the wanted height 20, the product is -5 *
    // 15.
    if ((p.y - target.y) * (wanted.y - target.y) < 0.0f) {
        p = {wanted.x, wanted.y, wanted.z, 0.0f};
    } else {
        p.x += rate * (wanted.x - p.x);
        p.y += rate * (wanted.y - p.y);
        p.z += rate * (wanted.z - p.z);
        p.w += rate * (0.0f - p.w);
    }
    m_Projector.m_Position = p;
    LogCamera(m_Projector, "SetPosition(%f,%f,%f,%f)", p.x, p.y, p.z, p.w);
    m_Projector.m_Target = target;
    LogCamera(m_Projector, "SetTarget(%f,%f,%f,%f)", target.x, target.y, target.z, target.w);
    const float n = Length4(KWVector{p.x - target.x, p.y - target.y, p.z - target.z, p.w - target.w});
    // The planes enclose a slab of 7 units around the target: at a distance of 15 they lie at 11
    // and 18.
    m_Projector.m_NearZ = n - 4.0f;
    m_Projector.m_FarZ = n + 3.0f;
    LogCamera(m_Projector, "SetZRange(%f,%f)", n - 4.0f, n + 3.0f);
    m_Projector.UpdateDisplay(0);

    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    // A light strength of 1.2 gives a goal of 0.3; strengths up to 1 give 0.25 and those from 1.6
    // give 0.4.
    const float goal = m_LightValid ? std::clamp(m_LightStrength * 0.25f, 0.25f, 0.4f) : 0.25f;
    const float s = float(env->m_ShadowStrength) / 32767.0f;
    // The stored strength is fixed point with 32767 as 1.0. It covers 5 percent of the gap per
    // call, so shadows do not pop when the light changes.
    env->m_ShadowStrength = uint16_t(int32_t((s + (goal - s) * 0.05f) * 32767.0f));
    env->m_RenderFlags |= 0x2;
    env->RenderVisibleItems();
}

void XGameView::SetUpMapView()
{
    m_Camera.SetOrigin(m_Origin[0], m_Origin[1]);
    LogCamera(m_Camera, "SetOrigin(%f,%f)", m_Origin[0], m_Origin[1]);
    m_Camera.SetClipSize(640, 640, 0);
    LogCamera(m_Camera, "SetClipSize(%.0f,%.0f)", 640, 640);
    m_Camera.SetVFOVFromIntRect(m_Rect, m_FieldOfView);
    m_Camera.UpdateDisplay(0);
    // The camera item is created only when no handler exists yet. The global is read again below,
    // because creation may not have provided one.
    if (!g_CameraHandler) XItemHandler_Camera::CreateCameraItem(3, 1, 100);
    if (XItemHandler_Camera* camera = g_CameraHandler) {
        const float* r = g_TriggerManager.m_ReferencePosition;
        camera->SetRenderCamera(&m_Camera);
        camera->SetTargetItem(nullptr);
        camera->SetMode(0, 0, 0);
        // The camera starts one unit above the reference position, and its target lies one unit
        // further along z at the same height, so the first look is level.
        camera->SetPosition({r[0], r[1] + 1.0f, r[2], r[3]}, false);
        camera->SetTarget({r[0], r[1] + 1.0f, r[2] + 1.0f, r[3]}, false);
    }
    KWMatrix listener;
    BuildListenerMatrix(listener);
    UpdateEnvView(&m_Camera, listener);
}

void XGameView::SetPaused(bool paused)
{
    // Only a real change goes on, so the walk over the loaded files is not repeated for the same
    // state.
    if (m_Paused == uint8_t(paused)) return;
    m_Paused = paused ? 1 : 0;
    if (XGameView* view = GetCurrent()) {
        view->PauseParticles(paused);
        view->PauseSwooshes(paused);
    }
    GrowableArray<HashCode> files{0, 16};
    CollectLoadedGeoFiles(files);
    // Texture animation lives in the loaded geometry files, not in the view, so each file is
    // visited. The texture animation state is stopped through its speed, and the textures of the
    // pool through their paused flag.
    for (int i = 0; i < files.GetCount(); ++i) {
        KWGeoFile* file = GetGeoFile(files[i]);
        KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
        if (!image) continue;
        if (image->m_TextureAnim)
            Platform::FromAddr32<KWGeoTextureAnimState>(image->m_TextureAnim)->m_Speed = paused ? 0.0f : 1.0f;
        if (!image->m_TexturePool) continue;
        auto* pool = Platform::FromAddr32<KWTexturePool>(image->m_TexturePool);
        for (uint32_t t = 0; t < pool->Count(); ++t)
            if (KWTexture* texture = pool->Get(t)) {
                if (paused)
                    texture->PauseAnimation();
                else
                    texture->m_Flags &= uint8_t(~KWTexture::kPaused);
            }
    }
}

// ---- Effects ---------------------------------------------------------------------------

void XGameView::CreateEffectWindow(const KWVector& position, float a, float b, float c, uint32_t word)
{
    if (!m_pRippleWnd) {
        // The window is shared by all ripples until UpdateEffectWindows finds none active and
        // destroys it. If it cannot be allocated, the ripple is dropped.
        m_pRippleWnd = TryNew<XScreenEffectWnd_ScreenRipple>();
        if (!m_pRippleWnd) return;
        AddChild(m_pRippleWnd);
        m_EffectFlags |= kEffectRipple;
    }
    m_pRippleWnd->AddWorldRipple(position, a, b, c, float(word));
}

void XGameView::CreateRenderTarget()
{
    // An existing texture is kept and a release still pending is cancelled. The copied bit stays
    // as it is, since the last capture is still in the texture.
    if (m_pRenderTarget) {
        m_EffectFlags = uint8_t((m_EffectFlags & ~kEffectTargetRelease) | kEffectTargetArmed);
        return;
    }
    if (g_Display) m_pRenderTarget = g_Display->CreateTexture(512, 512, g_Display->m_Mode.screenBits, 0);
    // The copied bit is cleared because a new texture holds no view yet; UpdateRenderTarget sets
    // it after the first capture.
    m_EffectFlags = uint8_t((m_EffectFlags & ~(kEffectTargetCopied | kEffectTargetRelease)) | kEffectTargetArmed);
}

void XGameView::ClearEffectFlags(uint8_t mask)
{
    // The inner mask lets callers clear only the two window effects, so the render target bits
    // cannot be lost here. The ripple window goes at once, while the heat haze fades out over the
    // coming updates.
    m_EffectFlags &= uint8_t(~(mask & (kEffectHeatHaze | kEffectRipple)));
    UpdateEffectWindows();
}

void XGameView::UpdateRenderTarget()
{
    // Release comes before capture and clears the armed bit, so a texture that was just released
    // is not captured into.
    if (m_EffectFlags & kEffectTargetRelease) {
        if (m_pRenderTarget && g_Display) g_Display->ReleaseTexture(m_pRenderTarget);
        m_pRenderTarget = nullptr;
        m_EffectFlags &= uint8_t(~(kEffectTargetArmed | kEffectTargetCopied | kEffectTargetRelease));
    }
    if ((m_EffectFlags & kEffectTargetArmed) && m_pRenderTarget) {
        CaptureToTexture(m_pRenderTarget);
        m_EffectFlags |= kEffectTargetCopied;
    }
}

void XGameView::UpdateEffectWindows()
{
    // At a frame factor of 1 the heat haze needs 100 steps to rise from 0 to 1, and about as many
    // to fade away.
    const float step = 0.01f * g_FrameRate.frameFactor;
    if (m_EffectFlags & kEffectHeatHaze) {
        if (!m_pHeatHazeWnd && (m_pHeatHazeWnd = TryNew<XScreenEffectWnd_ScreenHeatHaze>()) != nullptr)
            AddChild(m_pHeatHazeWnd);
        if (m_HeatHazeLevel < 1.0f) m_HeatHazeLevel = std::min(m_HeatHazeLevel + step, 1.0f);
        if (m_pHeatHazeWnd) m_pHeatHazeWnd->m_Strength = m_HeatHazeLevel;
    } else if (m_pHeatHazeWnd) {
        // The window outlives its flag until the level drops below 0, which lets the haze fade out
        // instead of vanishing.
        m_HeatHazeLevel -= step;
        if (m_HeatHazeLevel < 0.0f) {
            DestroyChild(m_pHeatHazeWnd);
            m_pHeatHazeWnd = nullptr;
            m_HeatHazeLevel = 0.0f;
        } else {
            m_pHeatHazeWnd->m_Strength = m_HeatHazeLevel;
        }
    }
    if (m_pRippleWnd) {
        if (!m_pRippleWnd->HasActiveRipple()) m_EffectFlags &= uint8_t(~kEffectRipple);
        if (!(m_EffectFlags & kEffectRipple)) {
            DestroyChild(m_pRippleWnd);
            m_pRippleWnd = nullptr;
        }
    }
}

// ---- Developer menu ------------------------------------------------------------------

void XGameView::BuildDeveloperMenu()
{
    // The menu is built once; later calls keep the existing one.
    if (m_pMenu) return;
    auto* menu = TryNew<KWMenu>();
    if (!menu) return;
    m_pMenu = menu;
    menu->m_pOwner = this;
    m_MenuWords[0] = m_MenuWords[1] = -1;
    m_pLevelMenu = menu->AddSubMenu("Level", 0);
    menu->AddItem("-----------", 0);
    menu->AddItem("Restart", kCommandRestart);
    menu->AddItem("Viewer", kCommandViewer);
    menu->AddItem("Reload Level", kCommandReloadLevel);
    menu->m_IsBar = 0;
    if (!m_pLevelMenu || !g_LoadQueue || g_LoadQueue->m_Indexes.GetCount() == 0) return;
    // The mounted index stays in its hash order (other tables point into it): the level
    // entries are listed through a name-sorted list of pointers.
    KWPackedFileIndex* index = g_LoadQueue->m_Indexes[0];
    GrowableArray<const KWPackedFileEntry*> levels{0, 16};
    for (int i = 0; i < index->GetEntryCount(); ++i) {
        const KWPackedFileEntry& e = index->GetEntry(i);
        // Keeps named entries that have both bits set in the type word.
        if ((e.m_TypeWord & 0x80000000u) && (e.m_TypeWord & 0x4u) && e.m_pName) levels.Add(&e);
    }
    // The comparison uses the full stored name, while the menu shows just the part after the last
    // backslash. The visible labels may therefore look unsorted: a\zoo comes before b\ant.
    std::stable_sort(levels.begin(), levels.end(), [](const KWPackedFileEntry* a, const KWPackedFileEntry* b) {
        return std::strcmp(a->m_pName, b->m_pName) < 0;
    });
    for (int i = 0; i < levels.GetCount(); ++i) {
        const char* name = levels[i]->m_pName;
        const char* last = std::strrchr(name, '\\');
        // The hash code doubles as the command number, and OnDeveloperMenuCommand passes codes of
        // type 0x01 on to RunLevelCommand.
        m_pLevelMenu->AddItem(last ? last + 1 : name, int32_t(levels[i]->m_HashCode));
    }
}

void XGameView::SaveStartPosition(HashCode level, const KWVector& position)
{
    KWSettingsSection section("InitialLevel");
    section.SetUnsigned("PCLevel", level);
    section.SetFloat("PCPlayerX", position.x);
    section.SetFloat("PCPlayerY", position.y);
    section.SetFloat("PCPlayerZ", position.z);
}

void XGameView::RunLevelCommand(HashCode level)
{
    XGameApp* app = XGameApp::Get();
    if (!app) return;
    app->CompleteCurrentMission();
    g_ContinuePointManager.StartNewGame(false);
    KWVector position = {0, 0, 0, 0};
    const XItem* player = g_PlayerHandler ? g_PlayerHandler->GetItem() : nullptr;
    // The player's position is kept only when the same level is started again. For a different
    // level it would mean nothing, so zeros are stored.
    if (player && level == HashCode(app->m_CurrentLevel)) position = player->m_Position;
    SaveStartPosition(level, position);
    if (g_SaveGameManager) {
        g_SaveGameManager->m_LastUsedSlot = -1;
        if (g_SaveGameManager->m_pWorkImage) g_SaveGameManager->m_pWorkImage->NewImage(0);
    }
    g_ContinuePointManager.m_Files.ClearGrowableArray(false);
    g_ContinuePointManager.m_SubFiles.ClearGrowableArray(false);
    app->RequestLevelChange(XGameApp::kStateLevel, level, 0, true);
}

void XGameView::ToggleHeapMeter(int which)
{
    // A reference to the array slot, so the assignments below update the member itself.
    XPeakMeterWnd*& meter = m_pHeapMeter[which];
    // A meter that is no longer open in the display fails this test, and the toggle then opens a
    // new one instead of closing it.
    if (meter && g_Display && g_Display->IsWindowOpen(meter)) {
        g_Display->CloseWindow(meter);
        meter = nullptr;
        return;
    }
    meter = TryNew<XPeakMeterWnd>(which, which == 0 ? 0x32800080u : 0x32008000u);
    if (meter && g_Display) g_Display->AddWindow(meter);
}

bool XGameView::OnDeveloperMenuCommand(int32_t command)
{
    XGameApp* app = XGameApp::Get();
    if (command >= 1 && command <= 6) {
        static const uint8_t kModes[6][2] = {{0, 0}, {6, 1}, {1, 0}, {0, 1}, {2, 0}, {3, 1}};
        g_ParentRenderState.mode = kModes[command - 1][0];
        // Only bit 0 of the flags is replaced. Command 2, for example, takes row {6, 1}: mode 6
        // with bit 0 set.
        g_ParentRenderState.flags = uint16_t((g_ParentRenderState.flags & ~1u) | kModes[command - 1][1]);
        return true;
    }
    if (command >= 7 && command <= 9) {
        // The resource window opens over a fainter background than its own.
        static const PCToolWindows::Kind kKinds[3] = {PCToolWindows::kResource, PCToolWindows::kWatch,
                                                      PCToolWindows::kStatistics};
        PCToolWindows::Open(kKinds[command - 7], command == 7 ? 0x50 : -1);
        return true;
    }
    if (command == 10 || command == 11) {
        ToggleHeapMeter(command - 10);
        return true;
    }
    if (!app) return true;
    // Level codes (type byte 0x01) come before the debug windows' ids (900 and above).
    if (HashCodeType(HashCode(command)) == 0x01) {
        RunLevelCommand(HashCode(command));
        return true;
    }
    if (command >= 900) {
        if (g_DebugWndList) g_DebugWndList->OpenWindow(command);
        return true;
    }
    switch (command) {
    case kCommandViewer: {
        bool present = false;
        for (int i = 0; i < app->m_StartupWords.GetCount(); ++i)
            if (std::strcmp(app->m_StartupWords[i].Text(), "viewer") == 0) present = true;
        // Added only when absent, since the viewer's command back to the game removes just the
        // first match.
        if (!present) app->m_StartupWords.Add(KWString("viewer"));
        app->m_QuitRequest = 2;
        return true;
    }
    case kCommandRestart: app->m_QuitRequest = 2; return true;
    case kCommandReloadLevel: RunLevelCommand(HashCode(app->m_CurrentLevel)); return true;
    case 15: {
        const float origin[4] = {0, 0, 0, 0};
        const HashCode level = HashCode(app->m_CurrentLevel);
        g_TriggerManager.StoreLevelEntry(int32_t(g_ContinuePointManager.GetVariable(0x58000001, 0)), origin, level,
                                         0, 0);
        g_ContinuePointManager.StartGather(level);
        if (g_SaveGameManager) {
            uint8_t busy = 0;
            // The save counts as pending only when the manager reports that it is still busy.
            app->m_SavePending = g_SaveGameManager->RunSaveGame(busy, true) == XSaveGameManager::kBusy;
        }
        return true;
    }
    case 16: {
        const int32_t stored = int32_t(g_ContinuePointManager.GetVariable(0x58000006, 0xFFFFFFFFu));
        // The variable reads as -1 when it was never set, and the current level is used then.
        const int32_t level = stored == -1 ? app->m_CurrentLevel : stored;
        app->RequestLevelChangeInMode(HashCode(level), int32_t(g_ContinuePointManager.GetVariable(0x58000001, 0)),
                                      false);
        return true;
    }
    case 17:
        if (XTrigger* exit = g_TriggerManager.FindExitTrigger()) g_TriggerManager.SendMessage(exit, 0x100);
        return true;
    case 18:
        if (g_Display) g_Display->m_SafeFrameOn = !g_Display->m_SafeFrameOn;
        return true;
    default: break;
    }
    if (command >= 500 && command <= 600) {
        const HashCode level = HashCode(app->m_CurrentLevel);
        app->CompleteCurrentMission();
        g_ContinuePointManager.StartGather(level);
        app->RequestLevelChangeInMode(level, 0, false);
        const float origin[4] = {0, 0, 0, 0};
        g_TriggerManager.StoreLevelEntry(0, origin, level, 0, 0);
        return true;
    }
    // 19-99, 100-200 and 300-400 (the game registers no developer input sequences) and
    // any other command do nothing.
    return true;
}
