#pragma once
// Stand-in for the game camera's handler (the camera issue builds it): the timed shake
// of the current camera mode and the camera's update, noted in the stand-in record,
// what the game view sets on the camera item of a new level (render camera, target
// item, mode, placement), the item the camera follows and the script that drives it,
// and the mode presets and follow path the player's entry chooses (noted).
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCamera;
class KWItem;
class KWTrigger;
class XItemPhysics;
class XPath;

class XItemHandler_Camera {
public:
    // Shakes the current camera mode with the amplitude for the time in seconds.
    void StartTimedShake(const KWVector& amplitude, float seconds);
    // The camera item's per-frame update (noted in the stand-in record).
    void Update();

    // The camera item: made with its two handler words and added to the item
    // environment at the priority; it becomes g_CameraHandler.
    static XItemHandler_Camera* CreateCameraItem(uint32_t word0, uint32_t word1, uint8_t priority);
    static void DestroyCameraItem();

    // The script mode's subject: the script, the item that plays it, its camera entry
    // and the item whose handler took the camera (noted in the stand-in record).
    void SetScriptCamera(const void* script, KWItem* item, const void* entry, KWItem* owner);

    void SetRenderCamera(KWCamera* camera) { m_pRenderCamera = camera; }
    void SetTargetItem(KWItem* item) { m_pFocusItem = item; }
    void SetMode(int32_t mode, int32_t transition, int32_t flag) { m_Mode = mode, m_ModeArgs[0] = transition, m_ModeArgs[1] = flag; }
    // The current mode starts again from where the camera stands (noted as
    // "ActivateCurrentMode" (mode)).
    void ActivateCurrentMode();
    // The preset of a camera mode (noted as "SelectModePreset" (mode, preset)); kept
    // per mode for GetModePreset (-1: none chosen, or a mode outside the table).
    void SelectModePreset(int32_t mode, int32_t preset);
    int32_t GetModePreset(int32_t mode) const { return mode >= 0 && mode < kModes ? m_ModePresets[mode] : -1; }
    static constexpr int kModes = 16;
    int32_t m_ModePresets[kModes] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // The follow mode's start heading (-1.0: none), guide flags and path (noted as
    // "SetFollowPath" (heading's bits, path)).
    void SetFollowPath(float heading, bool guideA, bool guideB, bool guideC, HashCode path);
    void SetPosition(const KWVector& p, bool transient) { m_Position = p, m_Transient = transient; }
    void SetTarget(const KWVector& t, bool transient) { m_Target = t, m_Transient = transient; }

    KWVector m_ShakeAmplitude = {0, 0, 0, 0};
    float m_ShakeSeconds = 0.0f;
    uint32_t m_HandlerWords[2] = {};
    uint8_t m_Priority = 0;
    KWCamera* m_pRenderCamera = nullptr;
    int32_t m_Mode = -1;
    int32_t m_ModeArgs[2] = {};
    KWVector m_Position = {0, 0, 0, 0};
    KWVector m_Target = {0, 0, 0, 0};
    // The camera's yaw (radians); the watch-bot switch aims along it.
    float m_Yaw = 0.0f;
    bool m_Transient = false;
    // The item the camera looks at, or null.
    KWItem* m_pFocusItem = nullptr;
    // The camera's collision body (the camera issue makes it); null: none.
    XItemPhysics* m_pCollisionBody = nullptr;
    // The camera's collision probe item (an item with XItemPhysics that the camera
    // issue makes); platforms never take it as a rider. Null: none.
    KWItem* m_pProbeItem = nullptr;
    const void* m_pScript = nullptr;
    KWItem* m_pScriptItem = nullptr;
    const void* m_pScriptEntry = nullptr;
    KWItem* m_pScriptOwner = nullptr;

    // ----- Camera triggers' hold on the camera -----
    // The camera trigger (or its marker) in control, and how many camera triggers hold
    // the camera; the camera returns to the follow mode when the last one lets go.
    KWTrigger* m_pOwnerTrigger = nullptr;
    int32_t m_ControlCounter = 0;
    // The path last given to SetSplinePath (null: none).
    XPath* m_pSplinePath = nullptr;
    static constexpr HashCode kNoSplinePath = 0x0B000000;
    // The spline path's id, kNoSplinePath without one.
    HashCode GetSplinePathId() const;
    // Writes the distance into the current mode's preset when above 0 (noted as
    // "SetModeDistance" (the distance's bits)).
    void SetModeDistance(float distance);
    // Stores the spline mode's path (noted as "SetSplinePath" (path id, offset); the
    // switches are kept in m_SplineSwitches in argument order).
    void SetSplinePath(XPath* path, int32_t offset, bool chooseDirection, bool lookAhead, bool roll, bool keepOffset,
                       bool transient);
    // The trigger's modifiers (noted as "SetModifiers" (flags, distance percent's bits));
    // all four are kept.
    void SetModifiers(uint16_t flags, float distancePercent, float anglePercent, float fovPercent);
    int32_t m_SplineOffset = 0;
    bool m_SplineSwitches[5] = {};
    uint16_t m_ModifierFlags = 0;
    float m_ModifierPercents[3] = {};
    float m_ModeDistance = 0.0f;
    // The follow mode's start heading (-1.0: none) and guide path last given to
    // SetFollowPath.
    float m_FollowHeading = -1.0f;
    HashCode m_FollowPath = kNoSplinePath;
};

// The current camera's handler; null when there is none.
extern XItemHandler_Camera* g_CameraHandler;
// The camera item (its handler is g_CameraHandler); null outside a level.
extern KWItem* g_CameraItem;
