#pragma once
// XItemHandler_Camera: the handler of the game camera's item. It owns the seven camera
// mode objects and the 32 parameter presets; each frame the current mode sets the
// camera's goals, the handler shakes and eases the camera toward them and writes
// position, look-at point, world up and field of view into the engine camera it renders
// with. The zone the camera and the player are in set the frame pacer and the camera's
// modifiers; camera triggers, the player, scripts and cut-scenes drive it through the
// operations below. There is one camera item (g_CameraItem, whose handler is
// g_CameraHandler); its position and look-at point live in g_CameraState.
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/player/XCameraPreset.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCameraBase;
class KWItem;
class KWItemAnimator;
class KWTrigger;
class XCameraMode;
class XPath;

class XItemHandler_Camera : public XItemHandler {
public:
    enum : int32_t {
        MODE_FIXED = 0,
        MODE_FOLLOW = 1,
        MODE_TRACK = 2,
        MODE_LOOK = 3,
        MODE_SPLINE = 4,
        MODE_SCRIPT = 5,
        MODE_LOOK_AROUND = 6,
    };
    static constexpr int kModeCount = 7, kPresetCount = 32;
    // Each mode's preset at construction.
    static constexpr int32_t kDefaultPresets[kModeCount] = {0, 1, 2, 4, 5, 6, 23};
    // The zone flag that runs the game at 30 frames a second.
    static constexpr uint16_t kZoneThirtyFrames = 0x04;
    // The fade of a mode change with transition 1 (frames each way).
    static constexpr int32_t kTransitionFrames = 30;
    // Trace bits of the render camera's command log.
    static constexpr uint32_t kLogPosition = 0x01, kLogTarget = 0x02, kLogWorldUp = 0x04;

    XItemHandler_Camera();
    // Stops the current mode's shake, deletes the modes, clears g_CameraItem and
    // g_CameraHandler when they are this camera, and forgets the proxy item and the
    // subject.
    ~XItemHandler_Camera() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Item flag 0x04, the proxy item (first time), mode 0 placed at (0, 1, 0) looking
    // along z.
    bool SetUp() override;
    // Clears the view volume and places the player's carried item (aiming views).
    bool PostUpdate() override;
    // Zone settings, the subject after aiming, then the mode's frame and the view.
    bool UpdateActive() override;

    // The camera item: an item of this class with handler words word0 and word1, added
    // to the item environment's list 1 at the priority. It becomes g_CameraItem and its
    // handler g_CameraHandler (null when it cannot be made).
    static XItemHandler_Camera* CreateCameraItem(uint32_t word0, uint32_t word1, uint8_t priority);
    // Removes and deletes the camera item and its proxy item.
    static void DestroyCameraItem();

    // Switches to mode 0-6 (false for another index or a missing mode object).
    bool SetMode(int32_t index, bool transient, int32_t transition);
    bool RestorePreviousMode(bool transient, int32_t transition);
    // The mode's preset; nothing for a missing mode or a preset outside the table.
    void SelectModePreset(int32_t mode, int32_t preset);
    // 0 for a missing mode.
    int32_t GetModePreset(int32_t mode) const;
    void SetPosition(const KWVector& position, bool transient);
    void SetTarget(const KWVector& target, bool transient);
    void SetTargetItem(KWItem* item, bool transient = false);
    void ActivateCurrentMode(bool transient = false);
    // The spline mode's path (noted as "SetSplinePath" (path id, offset)); in mode 4 the
    // spline mode takes it with the offset and switches.
    void SetSplinePath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll, bool startTangent,
                       bool transient);
    // The spline path's id, kNoSplinePath without one.
    HashCode GetSplinePathId() const;
    static constexpr HashCode kNoSplinePath = 0x0B000000;
    // The follow mode's start heading (negative: none), guide flags and guide path.
    void SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, HashCode path);
    // The script mode's camera animator and scripted item.
    void SetScriptCamera(const void* script, KWItem* item, KWItemAnimator* camera, KWItem* scripted);
    // A camera trigger's modifiers, which hold for this frame against the zone's (noted as
    // "SetModifiers" (flags, distance percent's bits)).
    void SetModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent);
    // Writes the distance into f3 of the current mode's preset when above 0 (noted as
    // "SetModeDistance" (the distance's bits)).
    void SetModeDistance(float distance);
    // A shake of the current mode: duration in seconds (below 0.01 stops it), side,
    // vertical and roll (degrees) amplitudes.
    void StartShake(float duration, const KWVector& amplitudes);
    bool IsShaking() const;
    // True while a mode change waits behind its fade.
    bool IsModeBlending() const { return m_Transition != 0; }
    bool IsCameraSettled(float distance) const;
    bool IsFreeFollowing() const;
    // 0 outside, 1 crossing, -1 inside; the clip matrix is built once a frame.
    int IsSphereInView(const KWVector& sphere);
    void SetRenderCamera(KWCameraBase* camera) { m_pRenderCamera = camera; }
    void BuildView();

    // Zone settings of the camera's and the player's zones.
    void ApplyZoneSettings();
    XCameraMode* GetMode(int32_t index) const { return index >= 0 && index < kModeCount ? m_pModes[index] : nullptr; }
    XCameraMode* GetCurrentMode() const { return GetMode(m_Mode); }
    XCameraPreset* GetPreset(int32_t index) { return index >= 0 && index < kPresetCount ? &m_Presets[index] : nullptr; }

    XCameraMode* m_pModes[kModeCount] = {};
    XCameraPreset m_Presets[kPresetCount];
    // The current mode index (0-6).
    int32_t m_Mode = 0;
    int32_t m_PreviousMode = 0;
    int32_t m_Transition = 0;
    uint8_t m_Suspended = 0;
    uint16_t m_ModifierFlags = 0;
    uint8_t m_ModifiersSetThisFrame = 0;
    // The path last given to SetSplinePath (null: none).
    XPath* m_pSplinePath = nullptr;
    KWCameraBase* m_pRenderCamera = nullptr;
    // The camera trigger (or its marker) in control, and how many camera triggers hold
    // the camera; the camera returns to the follow mode when the last one lets go.
    KWTrigger* m_pOwnerTrigger = nullptr;
    int32_t m_ControlCounter = 0;
    // The angles of the last built view (radians): pitch 0 is level, yaw = atan2(dx, dz)
    // of the view direction; the player adds this yaw to its stick heading.
    float m_Pitch = 0.0f, m_Yaw = 0.0f, m_Roll = 0.0f, m_AngleW = 0.0f;
    uint8_t m_ViewVolumeValid = 0;
    KWMatrix m_ClipMatrix = KWMatrix::Identity();

private:
    void EndTransition();
    void RestoreSubjectAfterAiming();
    static void BuildPresets(XCameraPreset (&presets)[kPresetCount]);
};

// The current camera's handler; null when there is none.
extern XItemHandler_Camera* g_CameraHandler;
// The camera item (its handler is g_CameraHandler); null outside a level.
extern KWItem* g_CameraItem;
inline XItemHandler_Camera* GetCameraHandler() { return g_CameraHandler; }
// The camera's current position (CopyCameraPosition is the same).
void GetCameraPosition(KWVector* out);
void CopyCameraPosition(KWVector* out);
