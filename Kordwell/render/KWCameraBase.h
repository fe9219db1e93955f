#pragma once
// The settings shared by cameras and projectors: viewport and field of view, position,
// target and up vector, depth range, screen origin and clip size. The PC classes turn
// them into the display's matrices (UpdateDisplay).
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCameraBase : public KWObject {
public:
    KWCameraBase() = default;
    virtual ~KWCameraBase();
    KWCameraBase(const KWCameraBase&) = delete;
    KWCameraBase& operator=(const KWCameraBase&) = delete;

    // Makes the display's view and projection current; the value is not used.
    virtual void UpdateDisplay(int32_t value) = 0;

    // Stores the viewport rectangle {x, y, w, h} and the vertical field of view (radians)
    // and recomputes the focal length.
    void SetVFOV(const float viewport[4], float fov);
    void SetVFOVFromIntRect(const int32_t viewport[4], float fov);
    void SetOrigin(float x, float y);
    // The height becomes 1152 when the flag is set.
    void SetClipSize(uint16_t width, uint16_t height, uint8_t flag);
    float GetFOV() const { return m_FOV; }
    float GetFocalLength() const { return m_FocalLength; }
    const float* GetViewport() const { return m_Viewport; }
    // Appends the text to the trace text when the trace flags hold the bit; prints nothing.
    void LogCommand(uint32_t bit, const char* text);

    float m_Viewport[4] = {};
    float m_FocalLength = 0.0f;
    float m_FOV = 0.0f;
    KWVector m_Position{0, 0, 0, 0};
    KWVector m_Target{0, 0, 0, 0};
    KWVector m_Up{0, 0, 0, 0};
    float m_NearZ = 0.0f, m_FarZ = 0.0f;
    float m_DepthMin = 0.0f, m_DepthMax = 0.0f;
    uint8_t m_Mode = 1;
    KWString* m_pTrace = nullptr;
    uint32_t m_TraceFlags = 0;
    float m_OriginX = 0.0f, m_OriginY = 0.0f;
    uint16_t m_ClipWidth = 0, m_ClipHeight = 0;
    uint8_t m_ClipFlag = 0;
    uint8_t m_AspectCorrection = 0;
};

// Integer power by repeated squaring; a negative exponent gives 1 / the power in integer
// division, and 0 for a base of 0.
int32_t IntPower(int32_t base, int32_t exponent);
