#pragma once
// XTrigger_Camera (map trigger type 1): switches the game camera to a mode (word 0) and
// configures it while the camera's subject is inside its range (enter radius word 4,
// exit radius word 5, tenths of a unit). Entering sends the links' messages, forces the
// first linked camera-values trigger on and takes control of the camera; the camera's
// owner and control counter let chained camera triggers hand the camera over without
// returning to the follow mode in between, and the last one to let go releases it to the
// follow mode. Linked markers place the fixed and look modes and give the follow mode
// its start heading; mode 4 rides the spline path of word 1.
#include "Code/Game/items/XTrigger_CameraBase.h"

class XTrigger_Camera : public XTrigger_CameraBase {
public:
    // Flags (word 2).
    enum : uint32_t {
        FLAG_TRANSIENT = 0x01,
        FLAG_CHOOSE_DIRECTION = 0x02,
        FLAG_ROLL = 0x04,
        FLAG_SEGMENT = 0x08,
        FLAG_LOOK_AHEAD = 0x10,
        FLAG_RELEASE_TRANSIENT = 0x20,
        FLAG_START_TANGENT = 0x40,
        FLAG_KEEP_HEIGHT = 0x100,
        FLAG_KEEP_XZ = 0x200,
    };
    enum : int32_t { MODE_FIXED = 0, MODE_FOLLOW = 1, MODE_LOOK = 3, MODE_SPLINE = 4 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ProcessKind() override;
    void SetForced(bool on) override;
    float GetExitRadius() const override { return float(int32_t(m_Parameters[5])) * 0.1f; }
    float GetEnterRadius() const override { return float(int32_t(m_Parameters[4])) * 0.1f; }
    bool UsesSegment() const override { return (Flags() & FLAG_SEGMENT) != 0; }

    int32_t GetMode() const { return int32_t(m_Parameters[0]); }
    // This trigger (or its marker, for the fixed and look modes) owns the camera.
    bool IsInControl(const XItemHandler_Camera& camera) const;
    void Apply(XItemHandler_Camera& camera);
    void Release(XItemHandler_Camera& camera);
    // The game camera's current look-at point.
    static void GetFocusPoint(KWVector* out);

    static void* Create();
    static const KWClassRecord s_Class;

private:
    void TakeControl(XItemHandler_Camera& camera);
    void ForceValues(bool on) const;
    bool Transient() const { return (Flags() & FLAG_TRANSIENT) != 0; }
    int32_t Transition() const { return int32_t(m_Parameters[3]); }
};
