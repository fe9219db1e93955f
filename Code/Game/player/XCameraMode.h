#pragma once
// XCameraMode: a way of placing the game camera, and mode 0 of the camera handler (the
// fixed camera: position and target stay where they were put). Every frame the current
// mode's Update writes the goals of g_CameraState; Approach eases the current values
// toward them at the preset's rate f2. A mode also keeps the camera's shake. The other
// modes derive from it.
#include "Code/Game/player/XCameraPreset.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XItemHandler_Camera;

class XCameraMode : public KWObject {
public:
    XCameraMode(XItemHandler_Camera* handler, int32_t preset);
    // Forgets the camera's proxy physics, so that the next camera set-up builds a new one.
    virtual ~XCameraMode();
    XCameraMode(const XCameraMode&) = delete;
    XCameraMode& operator=(const XCameraMode&) = delete;

    // Goal FOV := FOV factor x f6.
    virtual void Update();
    // Current target, position, FOV and roll toward their goals at f2.
    virtual void Approach();
    // Places the player's carried item after the frame (the aiming views); true.
    virtual bool PlaceCarriedItem() { return true; }
    // FOV := FOV factor x f6 (only the goal when transient).
    virtual void Activate(bool transient);

    // The preset of the handler's table (nothing for an index outside it).
    void SelectPreset(int32_t index);
    const XCameraPreset& Preset() const { return *m_pPreset; }
    XCameraPreset& Preset() { return *m_pPreset; }

    void StartShake(float duration, const KWVector& amplitudes);
    void StopShake() { m_ShakeDuration = m_ShakeTime = 0.0f; }
    bool IsShaking() const { return m_ShakeTime < m_ShakeDuration; }
    // One frame of the shake: random side, vertical and roll offsets that fall linearly
    // to 0 over the duration, added to the current position, target and roll.
    void ShakeStep();

    // The point at the yaw, pitch (radians) and distance around the point.
    static KWVector OrbitPoint(const KWVector& point, float yaw, float pitch, float distance);
    // The camera stick (x from actions 24/25, y from 22/23) scaled by the frame factor and
    // the invert signs (the first-person pair when asked); with both sticks the move
    // stick (20/21, 18/19) when it is pushed further. (0, 0) without a controls object.
    static void ReadStick(bool bothSticks, bool firstPerson, float* x, float* y);

    float m_ShakeDuration = 0.0f;
    float m_ShakeTime = 0.0f;
    // Side, vertical, roll (degrees), and a fourth value nothing reads.
    float m_ShakeAmplitude[4] = {};
    int32_t m_PresetIndex = 0;
    XCameraPreset* m_pPreset = nullptr;
    XItemHandler_Camera* m_pHandler = nullptr;
};
