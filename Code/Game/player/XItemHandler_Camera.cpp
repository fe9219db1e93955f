/*
 * Runs the game camera: on each active frame the current mode picks goals for position and look-at
 * point, a shake step and an easing step follow, and BuildView writes the result to the render
 * camera and the camera's own item. Position, target, roll and field of view live in the shared
 * g_CameraState, while the handler keeps the modes, the presets and the state of a mode change.
 * Callers switch modes or place the camera through operations that do nothing when no current mode
 * exists. A faded mode change suspends both the mode and BuildView until the picture has gone
 * dark. PostUpdate then drops the cached view volume, so the next visibility test builds a new
 * one.
 */
#include "Code/Game/player/XItemHandler_Camera.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPath.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XCameraMode.h"
#include "Code/Game/player/XCameraMode_Follow.h"
#include "Code/Game/player/XCameraMode_Look.h"
#include "Code/Game/player/XCameraMode_LookAround.h"
#include "Code/Game/player/XCameraMode_Script.h"
#include "Code/Game/player/XCameraMode_Spline.h"
#include "Code/Game/player/XCameraMode_Track.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/render/KWCameraBase.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

// CreateCameraItem sets both globals together; DestroyCameraItem and the destructor clear them.
// Neither is valid before an item has been created.
XItemHandler_Camera* g_CameraHandler = nullptr;
KWItem* g_CameraItem = nullptr;

const KWClassRecord XItemHandler_Camera::s_Class = {&XItemHandler::s_Class, "XItemHandler_Camera",
                                                    int32_t(sizeof(XItemHandler_Camera)),
                                                    &XItemHandler_Camera::Create, nullptr};

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kRadians = kPi / 180.0f;
// Marks a field that a preset leaves unset. SetMode tests for it with less-than, so every real
// distance must stay below this value.
constexpr float N = XCameraPreset::kNotSet;
// The presets as f0-f7 (elevation, height, rate, distance, stick y, stick x, FOV, follow rate).
constexpr float kPresetTable[XItemHandler_Camera::kPresetCount][8] = {
    {N, N, 0.04f, N, N, N, 45, 0.02f},                    // 0 fixed
    {11, 1.3f, 0.1f, 6.4f, 30, 2, 45, 0.02f},             // 1 follow
    {N, 1.6f, 0.075f, N, 0.2f, 120, 45, 0.02f},           // 2 aiming view
    {N, 1.6f, 0.25f, N, 0.2f, 120, 45, 0.02f},            // 3 aiming view moving in
    {N, 1.3f, 0.1f, N, N, N, 45, 0.02f},                  // 4 look
    {11, 1.3f, 0.1f, 3, N, N, 45, 0.02f},                 // 5 spline
    {N, N, 0.1f, N, N, N, 45, 0.02f},                     // 6 script
    {31, 1.3f, 0.08f, 6.4f, 0, 2, 45, 0.02f},             // 7 glide
    {11, 1.3f, 0.05f, 6.4f, 30, 2, 45, 0.02f},            // 8 ledge grab
    {0.2f, 0.2f, 0.5f, 0.5f, N, N, 45, 0.01f},            // 9 slide
    {11, 1.3f, 0.08f, 6.4f, 30, 2, 45, 0.02f},            // 10 fan catch
    {20, 1.3f, 0.15f, 6.4f, 30, 2, 45, 0.02f},            // 11 rail riding
    {-20, 1.3f, 0.08f, 6.4f, 30, 2, 45, 0.02f},           // 12 hook grab
    {0, 0, 0.1f, 2, 15, 2, 40, 0.02f},                    // 13 watch-bot
    {11, 0.7f, 0.08f, 6.4f, 30, 2, 60, 0.02f},            // 14 ball
    {11, 0.7f, 0.08f, 6.4f, 30, 2, 60, 0.02f},            // 15 ball in an updraft
    {89, 1.3f, 0.08f, 0.2f, 0, 0, 60, 0.01f},             // 16 ball shrinking
    {11, 1.6f, 0.08f, 6.4f, 0, 0, 60, 0.02f},             // 17 ball race
    {11, 1.6f, 0.15f, 6.4f, 0, 0, 60, 0.02f},             // 18 ball race facing away
    {4, 1.6f, 0.08f, 4.6f, 0, 0, 60, 0.02f},              // 19 ball chase
    {5, 1.3f, 0.08f, 2.5f, 30, 2, 45, 1.0f},              // 20 scrambler throw
    {89, 1.3f, 0.05f, 0.2f, 0, 0, 45, 0.01f},             // 21 shrinking
    {11, 1.3f, 0.1f, 6.4f, 0, 0, 45, 0.02f},              // 22 watch-bot, no idle orbit
    {N, 0, 0.5f, N, 0.2f, 60, 45, 1.0f},                  // 23 look-around
    {11, 1.3f, 0.01f, 6.4f, 0, 0, 45, 0.02f},             // 24 death
    {11, 0.6f, 0.01f, 6.4f, 0, 0, 45, 0.02f},             // 25 death
    {11, 1.3f, 0.1f, 6.4f, 0, 0, 45, 0.02f},              // 26 drowning
    {11, 0.8f, 0.1f, 4, 30, 2, 45, 0.02f},                // 27 young player
    {20, 0.8f, 0.15f, 4, 30, 2, 45, 0.02f},               // 28 young player riding
    {11, 0.8f, 0.05f, 4, 30, 2, 45, 0.02f},               // 29 young player ledge
    {N, 1.1f, 0.075f, N, 0.2f, 120, 45, 0.02f},           // 30 aiming from a hook
    {N, 1.1f, 0.25f, N, 0.2f, 120, 45, 0.02f},            // 31 aiming from a hook moving in
};

// The proxy: a sphere that sweeps long moves, weightless, in the physics list.
constexpr uint32_t kProxyListMask = 1u << XGameItemEnv::kPhysicsList;
constexpr uint8_t kProxyPriority = 20;
constexpr float kProxyStepLimit = 0.99f;
constexpr uint32_t kCameraListMask = 1;
// The follow view's position trails the camera position by at most this much.
constexpr float kFollowTrail = 0.05f;
// A squared distance, so it is compared without a square root; it corresponds to about 0.63 units.
constexpr float kSubjectShowDistanceSq = 0.4f;
// EndTransition treats a fade value below this as full darkness, because a fade need not land
// exactly on zero.
constexpr float kFadedOut = 0.001f;
constexpr uint8_t kFadeOut = 2, kFadeIn = 1;
// The camera trigger kinds a new subject runs: the values triggers, then the markers.
constexpr int32_t kCameraValuesType = 3, kCameraMarkerType = 2;

// A location code holds the map index in its high byte and the zone index in its low byte: 0x0305
// is zone 5 of map 3. A negative code has no zone, and a missing environment, map or geometry also
// gives null, so callers test only the result.
const KWGeoMapZoneInfo* ZoneInfo(int16_t code)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env || code < 0) return nullptr;
    KWItemAnimator_Map* map = env->GetMap(int8_t(code >> 8));
    KWGeoMap* geo = map ? map->GetGeoMap() : nullptr;
    return geo ? geo->GetZoneInfo(code & 0xFF) : nullptr;
}

void SetCrossHair(uint8_t on)
{
    if (g_Hud) g_Hud->m_CrossHairOn = on;
}

// The item leaves the environment before it is deleted, so no list keeps a pointer to freed
// memory. An item the environment does not list is just deleted, and null is ignored.
void DeleteListedItem(KWItem* item)
{
    if (!item) return;
    if (g_GameItemEnv.ValidateItem(item)) g_GameItemEnv.RemoveItem(item);
    delete item;
}

// The trace bit is tested first, so the text is formatted only when that command is being logged.
// The fourth component is logged as 0 whatever the vector holds.
void LogVector(KWCameraBase* camera, uint32_t bit, const char* op, const KWVector& v)
{
    if (!(camera->m_TraceFlags & bit)) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s(%f,%f,%f,%f)", op, double(v.x), double(v.y), double(v.z), 0.0);
    camera->LogCommand(bit, text);
}

}  // namespace

void* XItemHandler_Camera::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Camera));
    // Yields null when the allocation fails, without running the constructor.
    return mem ? new (mem) XItemHandler_Camera() : nullptr;
}

void XItemHandler_Camera::BuildPresets(XCameraPreset (&presets)[kPresetCount])
{
    for (int i = 0; i < kPresetCount; ++i) {
        const float* f = kPresetTable[i];
        // Set takes the distance before the rate, while the table stores the rate first, hence
        // f[3] ahead of f[2]. Preset 1 is passed as 11, 1.3, 6.4, 0.1, 30, 2, 45, 0.02. Keep the
        // two orders apart when adding a row.
        presets[i].Set(f[0], f[1], f[3], f[2], f[4], f[5], f[6], f[7]);
    }
}

XItemHandler_Camera::XItemHandler_Camera()
{
    // The presets are filled before any mode is built, since each mode receives this handler and
    // an index into that table.
    BuildPresets(m_Presets);
    // Each slot must hold the class its index stands for: SetSplinePath, SetFollowPath and
    // SetScriptCamera cast the slot's pointer without a check.
    m_pModes[MODE_FIXED] = new XCameraMode(this, kDefaultPresets[MODE_FIXED]);
    m_pModes[MODE_FOLLOW] = new XCameraMode_Follow(this, kDefaultPresets[MODE_FOLLOW]);
    m_pModes[MODE_TRACK] = new XCameraMode_Track(this, kDefaultPresets[MODE_TRACK]);
    m_pModes[MODE_LOOK] = new XCameraMode_Look(this, kDefaultPresets[MODE_LOOK]);
    m_pModes[MODE_SPLINE] = new XCameraMode_Spline(this, kDefaultPresets[MODE_SPLINE]);
    m_pModes[MODE_SCRIPT] = new XCameraMode_Script(this, kDefaultPresets[MODE_SCRIPT]);
    m_pModes[MODE_LOOK_AROUND] = new XCameraMode_LookAround(this, kDefaultPresets[MODE_LOOK_AROUND]);
    m_HandlerFlags |= FLAG_TRACK_LOCATION;
}

XItemHandler_Camera::~XItemHandler_Camera()
{
    // The shake is stopped while the mode still exists; the loop below deletes it.
    if (XCameraMode* mode = GetCurrentMode()) mode->StopShake();
    for (XCameraMode*& mode : m_pModes) {
        delete mode;
        mode = nullptr;
    }
    // The item is already being taken apart: compare its address only.
    if (g_CameraItem && g_CameraItem == m_pOwner) g_CameraItem = nullptr;
    if (g_CameraHandler == this) g_CameraHandler = nullptr;
    // The proxy and the subject are items of the level, which goes with the camera.
    g_CameraState.m_pProxyItem = nullptr;
    g_CameraSubject.Reset();
}

bool XItemHandler_Camera::SetUp()
{
    if (!XItemHandler::SetUp()) return false;
    XItem* item = GetItem();
    if (item) item->m_Flags |= KWPlacementItem::FLAG_POST_UPDATE;
    XCameraState& s = g_CameraState;
    if (!s.m_pProxyPhysics) {
        XItem* proxy = XGameItemEnv::CreateItem(nullptr, -1, &XItemHandler::s_Class);
        // Without a proxy item no physics is created, so one test of physics covers both failures.
        // If only the physics is missing, the else branch deletes the unused item; deleting null
        // there does nothing.
        auto* physics = proxy ? static_cast<XItemPhysics*>(XItemPhysics::s_Class.Create()) : nullptr;
        if (physics) {
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(proxy, kProxyListMask, kProxyPriority);
            physics->SetSphereShape(s.m_CollisionRadius);
            physics->m_GameFlags |= XItemPhysics::GAME_SHAPE_READY | XItemPhysics::GAME_SWEEP;
            physics->m_Flags |= XItemPhysics::PHYS_NO_GRAVITY;
            physics->m_Flags &= uint16_t(~(0x02 | 0x04 | 0x08));
            physics->m_StepLimit = kProxyStepLimit;
            proxy->SetPhysics(physics);
            s.m_pProxyItem = proxy;
            s.m_pProxyPhysics = physics;
        } else {
            delete proxy;
        }
    }
    // The mode must be set first, because SetPosition and SetTarget return early without a current
    // mode. The two points differ by (0, 0, 1), which gives yaw 0 and pitch 0.
    m_Mode = MODE_FIXED;
    SetPosition({0, 1, 0, 0}, false);
    if (GetMode(MODE_FIXED)) SetTarget({0, 1, 1, 0}, false);
    return true;
}

XItemHandler_Camera* XItemHandler_Camera::CreateCameraItem(uint32_t word0, uint32_t word1, uint8_t priority)
{
    XItem* item = XGameItemEnv::CreateItem(nullptr, -1, &s_Class);
    if (!item) return nullptr;
    // The class check is what makes the static cast to XItemHandler_Camera below valid; an item
    // with another handler is deleted and the globals stay as they were.
    if (!IsKindOf(item->m_pHandler, &s_Class)) {
        delete item;
        return nullptr;
    }
    item->m_HandlerWords[0] = int32_t(word0);
    item->m_HandlerWords[1] = int32_t(word1);
    // The handler words are stored before the item joins the environment. Without an environment
    // the item is in no list, yet it still becomes the global camera.
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, kCameraListMask, priority);
    g_CameraItem = item;
    g_CameraHandler = static_cast<XItemHandler_Camera*>(item->m_pHandler);
    return g_CameraHandler;
}

void XItemHandler_Camera::DestroyCameraItem()
{
    XItem* item = g_CameraHandler ? g_CameraHandler->GetItem() : nullptr;
    if (!item) return;
    // The proxy pointer is copied first because the handler's destructor sets m_pProxyItem to
    // null; read after the camera is deleted, it would be lost.
    KWItem* proxy = g_CameraState.m_pProxyItem;
    DeleteListedItem(item);
    g_CameraHandler = nullptr;
    g_CameraItem = nullptr;
    DeleteListedItem(proxy);
}

// ----- The frame -----

bool XItemHandler_Camera::UpdateActive()
{
    // Zone settings come before the mode's update, so the mode works with this frame's modifiers.
    // The zone lookup uses the item position written by the last BuildView.
    ApplyZoneSettings();
    RestoreSubjectAfterAiming();
    XCameraMode* mode = GetCurrentMode();
    if (!mode) return true;
    g_CameraSubject.Update();
    // This runs before the suspended test, so the frame that finds the picture dark already
    // updates the new mode and builds its view.
    if (m_Transition == 1) EndTransition();
    if (!m_Suspended) {
        // The order matters: Update chooses the goals, ShakeStep advances the shake, and Approach
        // moves the camera last, just before BuildView reads its position.
        mode->Update();
        mode->ShakeStep();
        mode->Approach();
    }
    BuildView();
    return true;
}

bool XItemHandler_Camera::PostUpdate()
{
    // Clearing the flag here makes the first IsSphereInView call afterwards rebuild the clip
    // matrix.
    m_ViewVolumeValid = 0;
    if (XCameraMode* mode = GetCurrentMode()) mode->PlaceCarriedItem();
    return true;
}

void XItemHandler_Camera::EndTransition()
{
    XGameView* view = XGameView::GetCurrent();
    // With no current view, or while the fade-out is still running, the mode change stays pending
    // and is tried again next frame.
    if (!view || view->m_FadeValue >= kFadedOut) return;
    m_Suspended = 0;
    view->StartFade(kFadeIn, kTransitionFrames, false);
    m_Transition = 0;
}

void XItemHandler_Camera::RestoreSubjectAfterAiming()
{
    // Acts only when the mode before the current one was the aiming view, and hides the cross-hair
    // on each such frame.
    if (m_PreviousMode != MODE_TRACK) return;
    SetCrossHair(0);
    KWItem* subject = g_CameraSubject.m_pItem;
    if (!subject || (subject->m_Flags & KWPlacementItem::FLAG_VISIBLE)) return;
    const KWVector gap = g_CameraSubject.m_Position - g_CameraState.m_Position;
    // The subject stays hidden while the camera is still close to it. A gap of 0.6 squares to 0.36
    // and keeps it hidden; a gap of 0.7 squares to 0.49 and lets it show.
    if (Dot4(gap, gap) <= kSubjectShowDistanceSq) return;
    const XGameApp* app = XGameApp::Get();
    if (app && app->IsTopModeTwoOrThree()) return;
    subject->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    // Marks the stored world transform as stale, as BuildView does after moving the camera item.
    subject->m_WorldValid = 0;
}

void XItemHandler_Camera::ApplyZoneSettings()
{
    if (XItem* item = GetItem()) {
        item->UpdateLocation(item->m_Position);
        if (const KWGeoMapZoneInfo* info = ZoneInfo(item->m_LocationCode)) {
            const XGameApp* app = XGameApp::Get();
            bool changed = false;
            // A zone without the flag only raises the maximum rate, up to the application's logic
            // rate; it does not lower it.
            if (info->m_Flags32 & kZoneThirtyFrames) {
                g_FrameRate.maxRate = 30, g_FrameRate.minRate = 15, changed = true;
            } else if (app && app->m_LogicRate > 0 && uint32_t(app->m_LogicRate) > g_FrameRate.maxRate) {
                g_FrameRate.maxRate = uint32_t(app->m_LogicRate);
                g_FrameRate.minRate = g_FrameRate.maxRate / 2, changed = true;
            }
            // A minimum below 25 is replaced by the maximum. The 30-frame zone therefore ends at
            // 30 and 30 rather than 30 and 15, while a logic rate of 60 keeps 60 and 30.
            if (changed && g_FrameRate.minRate < 25) g_FrameRate.minRate = g_FrameRate.maxRate;
        }
    }
    // Modifiers given through SetModifiers win over those of the player's zone. A zone supplies no
    // field of view percentage, so that factor is passed as 1.
    if (!m_ModifiersSetThisFrame && g_PlayerItem) {
        g_PlayerItem->UpdateLocation(g_PlayerItem->m_Position);
        if (const KWGeoMapZoneInfo* info = ZoneInfo(g_PlayerItem->m_LocationCode)) {
            m_ModifierFlags = info->m_CameraModifiers;
            g_CameraState.ApplyModifiers(m_ModifierFlags, info->m_CameraDistancePercent, info->m_CameraAnglePercent,
                                         1.0f);
        }
    }
    // The override lasts for one call of this method. SetPosition and SetTargetItem call it too,
    // so either of them uses up the override just as the frame update does.
    m_ModifiersSetThisFrame = 0;
}

// ----- Modes and presets -----

bool XItemHandler_Camera::SetMode(int32_t index, bool transient, int32_t transition)
{
    // An index outside the table changes nothing, not even the previous mode.
    if (index < 0 || index >= kModeCount) return false;
    // Setting the mode that is already current makes it its own previous mode, after which
    // RestorePreviousMode stays in it.
    m_PreviousMode = m_Mode;
    m_Mode = index;
    m_Transition = transition;
    if (transition == 1) {
        // While suspended, BuildView returns at once, so the render camera keeps the old view
        // during the fade-out although the new mode is activated below.
        m_Suspended = 1;
        if (XGameView* view = XGameView::GetCurrent()) view->StartFade(kFadeOut, kTransitionFrames, false);
    }
    XCameraMode* mode = GetMode(index);
    if (!mode) return false;
    XCameraMode* previous = GetMode(m_PreviousMode);
    // The spline view takes over the framing of the mode it replaces, except the aiming view's.
    // With unmodified presets, coming from preset 1 gives it distance 6.4 instead of 3, while
    // coming from preset 4, whose distance is unset, leaves the 3. The values are written into the
    // spline mode's preset and remain there afterwards.
    if (index == MODE_SPLINE && m_PreviousMode != MODE_TRACK && previous && previous != mode) {
        const XCameraPreset& from = previous->Preset();
        XCameraPreset& to = mode->Preset();
        if (from[XCameraPreset::kDistance] < XCameraPreset::kNotSet)
            to[XCameraPreset::kDistance] = from[XCameraPreset::kDistance];
        to[XCameraPreset::kHeight] = from[XCameraPreset::kHeight];
        to[XCameraPreset::kRate] = from[XCameraPreset::kRate];
        to[XCameraPreset::kFOV] = from[XCameraPreset::kFOV];
    }
    if (index != MODE_TRACK) SetCrossHair(0);
    // Stopped before activation, so a shake left from the mode's earlier use does not carry on.
    mode->StopShake();
    ActivateCurrentMode(transient);
    BuildView();
    return true;
}

bool XItemHandler_Camera::RestorePreviousMode(bool transient, int32_t transition)
{
    // SetMode records the mode being left as the previous one, so two calls in a row return to the
    // starting mode.
    return SetMode(m_PreviousMode, transient, transition);
}

void XItemHandler_Camera::SelectModePreset(int32_t mode, int32_t preset)
{
    if (XCameraMode* m = GetMode(mode)) m->SelectPreset(preset);
}

int32_t XItemHandler_Camera::GetModePreset(int32_t mode) const
{
    const XCameraMode* m = GetMode(mode);
    return m ? m->m_PresetIndex : 0;
}

void XItemHandler_Camera::ActivateCurrentMode(bool transient)
{
    XCameraMode* mode = GetCurrentMode();
    if (!mode) return;
    mode->Activate(transient);
    // Moves the follow view's reference point onto the camera, so the next view starts with no
    // trail left from an earlier position.
    g_CameraState.m_ReferencePosition = g_CameraState.m_Position;
}

// ----- Placing -----

void XItemHandler_Camera::SetPosition(const KWVector& position, bool transient)
{
    ApplyZoneSettings();
    if (!GetCurrentMode()) return;
    g_CameraState.SetGoalPosition(position, transient);
    BuildView();
}

void XItemHandler_Camera::SetTarget(const KWVector& target, bool transient)
{
    // Does not rebuild the view; the new target reaches the render camera at the next BuildView.
    if (GetCurrentMode()) g_CameraState.SetGoalTarget(target, transient);
}

void XItemHandler_Camera::SetTargetItem(KWItem* item, bool transient)
{
    if (!GetCurrentMode()) return;
    g_CameraSubject.SetItem(item);
    // Null clears the subject and stops here, leaving the mode and the view as they are.
    if (!item) return;
    ApplyZoneSettings();
    // Zone settings and camera triggers run before the activation, so it sees their modifiers.
    // ActivateCurrentMode looks the mode up again, so if a trigger switches it, the new one is
    // activated.
    g_TriggerManager.ProcessTriggersOfType(kCameraValuesType);
    g_TriggerManager.ProcessTriggersOfType(kCameraMarkerType);
    ActivateCurrentMode(transient);
    BuildView();
}

void XItemHandler_Camera::SetSplinePath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll,
                                        bool startTangent, bool transient)
{
    // The path is remembered in every mode but handed over only in spline mode, so GetSplinePathId
    // can name a path the spline mode was not given. The handler does not own the path.
    m_pSplinePath = path;
    if (m_Mode != MODE_SPLINE) return;
    auto* spline = static_cast<XCameraMode_Spline*>(GetMode(MODE_SPLINE));
    if (!spline) return;
    spline->SetPath(path, offset, chooseDirection, lookAhead, roll, startTangent, transient);
    BuildView();
}

HashCode XItemHandler_Camera::GetSplinePathId() const { return m_pSplinePath ? m_pSplinePath->GetId() : kNoSplinePath; }

void XItemHandler_Camera::SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, HashCode path)
{
    // Reaches the follow mode through its slot, so the path can be prepared while another mode is
    // current.
    if (auto* follow = static_cast<XCameraMode_Follow*>(GetMode(MODE_FOLLOW)))
        follow->SetFollowPath(heading, guideA, guideB, guideC, g_GameItemEnv.m_PathManager.FindPath(path));
}

void XItemHandler_Camera::SetScriptCamera(const void* script, KWItem* item, KWItemAnimator* camera, KWItem* scripted)
{
    (void)script, (void)item;
    auto* mode = static_cast<XCameraMode_Script*>(GetMode(MODE_SCRIPT));
    if (!mode) return;
    // An animator of any other class is passed on as null, because the cast is valid only for a
    // camera animator.
    mode->SetCamera(IsKindOf(camera, &KWItemAnimator_Camera::s_Class) ? static_cast<KWItemAnimator_Camera*>(camera)
                                                                      : nullptr,
                    scripted);
}

void XItemHandler_Camera::SetModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent)
{
    g_CameraState.ApplyModifiers(flags, distancePercent, anglePercent, fovPercent);
    m_ModifierFlags = flags;
    // Makes the next ApplyZoneSettings keep these values instead of the zone's.
    m_ModifiersSetThisFrame = 1;
}

void XItemHandler_Camera::SetModeDistance(float distance)
{
    XCameraMode* mode = GetCurrentMode();
    // Zero and negative distances are ignored. An accepted value stays in the preset and is not
    // restored when the mode changes.
    if (mode && distance > 0.0f) mode->Preset()[XCameraPreset::kDistance] = distance;
}

// ----- Shake and queries -----

void XItemHandler_Camera::StartShake(float duration, const KWVector& amplitudes)
{
    if (XCameraMode* mode = GetCurrentMode()) mode->StartShake(duration, amplitudes);
}

bool XItemHandler_Camera::IsShaking() const
{
    const XCameraMode* mode = GetCurrentMode();
    return mode && mode->IsShaking();
}

bool XItemHandler_Camera::IsCameraSettled(float distance) const
{
    const XCameraState& s = g_CameraState;
    const KWVector p = s.m_Position - s.m_GoalPosition, t = s.m_Target - s.m_GoalTarget;
    // Squared lengths are compared, so no root is needed. Both the position and the look-at point
    // must be within the distance, and exactly at it counts: for 0.5 the limit is 0.25, and a gap
    // of 0.3 gives 0.09 and passes.
    const float limit = distance * distance;
    return Dot4(p, p) <= limit && Dot4(t, t) <= limit;
}

bool XItemHandler_Camera::IsFreeFollowing() const
{
    return (m_Mode == MODE_FOLLOW || m_Mode == MODE_SPLINE) && !(m_ModifierFlags & XCameraState::MOD_FREE_FOLLOW_OFF);
}

int XItemHandler_Camera::IsSphereInView(const KWVector& sphere)
{
    // Without a render camera each sphere is reported as outside.
    if (!m_pRenderCamera) return 0;
    if (!m_ViewVolumeValid) {
        // UpdateDisplay comes before the multiplication so that the global transforms read next
        // belong to this camera. A view rebuilt later in the same frame does not refresh the
        // matrix, since only PostUpdate clears the flag.
        m_pRenderCamera->UpdateDisplay(0);
        MatrixMultiply(&m_ClipMatrix, &g_Transforms.View, &g_Transforms.CullProjection);
        m_ViewVolumeValid = 1;
    }
    return KWDisplay::TestSphereInFrustum(sphere, m_ClipMatrix);
}

// ----- The view -----

void XItemHandler_Camera::BuildView()
{
    if (!m_pRenderCamera || m_Suspended) return;
    XCameraState& s = g_CameraState;
    KWVector view = s.m_Position;
    if (m_Mode == MODE_FOLLOW) {
        const KWVector gap = s.m_Position - s.m_ReferencePosition;
        const float length = Length4(gap);
        // The reference point moves just far enough to leave a gap of 0.05, so smaller camera
        // movements do not shift the picture. A gap of 0.25 moves it by 0.2 / 0.25, or 0.8 of the
        // way. The length test also rules out a division by zero.
        if (length > kFollowTrail) s.m_ReferencePosition = s.m_ReferencePosition + gap * ((length - kFollowTrail) / length);
        view = s.m_ReferencePosition;
    }
    // Measured from the point actually shown, which in follow mode is the trailing one, so the
    // angles match the picture.
    KWVector d = s.m_Target - view;
    m_Yaw = std::atan2(d.x, d.z);
    // The arc tangent gives the angle from straight up, and subtracting a quarter turn makes level
    // 0. Looking down is positive: a direction of (0, -1, 1) gives 135 - 90 = 45 degrees.
    m_Pitch = std::atan2(std::sqrt(d.x * d.x + d.z * d.z), d.y) - kPi / 2.0f;
    m_Roll = s.m_Roll * kRadians;

    // (0, 1, 0) turned by the roll about the view axis, then by the pitch about x and the
    // yaw about y.
    const float sr = std::sin(m_Roll), cr = std::cos(m_Roll);
    const float sp = std::sin(m_Pitch), cp = std::cos(m_Pitch);
    const float sy = std::sin(m_Yaw), cy = std::cos(m_Yaw);
    const float rx = -sr, ry = cr;
    // With that 45 degree pitch, yaw 0 and no roll, py and pz are both about 0.707. The up vector
    // is then (0, 0.707, 0.707), at right angles to the view direction.
    const float py = ry * cp, pz = ry * sp;
    const KWVector up{rx * cy + pz * sy, py, -rx * sy + pz * cy, 0.0f};

    KWCameraBase* camera = m_pRenderCamera;
    const KWVector position{view.x, view.y, view.z, 0.0f}, target{s.m_Target.x, s.m_Target.y, s.m_Target.z, 0.0f};
    LogVector(camera, kLogPosition, "SetPosition", position);
    LogVector(camera, kLogTarget, "SetTarget", target);
    LogVector(camera, kLogWorldUp, "SetWorldUp", up);
    camera->m_Position = position;
    camera->m_Target = target;
    camera->m_Up = up;
    // The state keeps the field of view in degrees and the camera takes radians. Without a current
    // game view the camera keeps its last field of view.
    if (XGameView* game = XGameView::GetCurrent()) camera->SetVFOVFromIntRect(game->m_Rect, s.m_FOV * kRadians);

    if (XItem* item = GetItem()) {
        // The fourth component is cleared because the normalisation measures all four. A direction
        // no longer than 0.00001 is not normalised, which avoids dividing by almost nothing.
        d.w = 0.0f;
        d = NormaliseIfLonger4(d, 0.00001f);
        KWMatrix basis = KWMatrix::Identity();
        basis.SetBasisFromDirection(d, up, up);
        const KWQuat q = KWQuat::FromMatrix(basis);
        // The rotation order must change together with the rotation, or the four quaternion
        // components would be read as angles.
        item->m_RotationOrder = KW_EULER_QUAT;
        item->m_Rotation = {q.x, q.y, q.z, q.w};
        // The item takes the shown point, and the next ApplyZoneSettings finds the camera's zone
        // from it.
        item->m_Position = position;
        item->m_WorldValid = 0;
    }
}

// ----- Read access -----

void GetCameraPosition(KWVector* out) { *out = g_CameraState.m_Position; }

// Returns the camera's own position, which in follow mode can be up to kFollowTrail away from the
// point the picture is rendered from.
void CopyCameraPosition(KWVector* out) { *out = g_CameraState.m_Position; }
