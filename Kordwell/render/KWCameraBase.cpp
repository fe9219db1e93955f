/*
 * Stores the view settings, derives the focal length from them, gathers trace text in a string
 * made on first use, and raises integers to a power.
 */
#include "Kordwell/render/KWCameraBase.h"


#include <cmath>

KWCameraBase::~KWCameraBase()
{
    if (m_pTrace) {
        // The string was built by placement new in a MemAlloc block, so it is destroyed by hand
        // before the block goes to MemFree.
        m_pTrace->~KWString();
        MemFree(m_pTrace);
        m_pTrace = nullptr;
    }
}

void KWCameraBase::SetVFOV(const float viewport[4], float fov)
{
    for (int i = 0; i < 4; ++i) m_Viewport[i] = viewport[i];
    m_FOV = fov;
    const float t = std::tan(fov * 0.5f);
    m_FocalLength = t != 0.0f ? m_Viewport[3] * 0.5f / t : 0.0f;
}

void KWCameraBase::SetVFOVFromIntRect(const int32_t viewport[4], float fov)
{
    const float v[4] = {float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
    SetVFOV(v, fov);
}

void KWCameraBase::SetOrigin(float x, float y)
{
    m_OriginX = x;
    m_OriginY = y;
}

void KWCameraBase::SetClipSize(uint16_t width, uint16_t height, uint8_t flag)
{
    m_ClipWidth = width;
    m_ClipFlag = flag;
    m_ClipHeight = flag ? 1152 : height;
}

void KWCameraBase::LogCommand(uint32_t bit, const char* text)
{
    if (!(m_TraceFlags & bit) || !text) return;
    if (!m_pTrace) {
        void* mem = MemAlloc(sizeof(KWString));
        if (!mem) return;
        m_pTrace = new (mem) KWString();
    }
    m_pTrace->AppendText(text);
}

int32_t IntPower(int32_t base, int32_t exponent)
{
    if (exponent < 0 && base == 0) return 0;
    const bool invert = exponent < 0;
    // Widening to 64 bits first lets an exponent of -2147483648 be negated without overflow.
    uint32_t e = invert ? uint32_t(-int64_t(exponent)) : uint32_t(exponent);
    int64_t result = 1, b = base;
    while (e) {
        if (e & 1) result = int32_t(result * b);
        b = int32_t(b * b);
        e >>= 1;
    }
    if (!invert) return int32_t(result);
    // Only 1 and -1 give a nonzero quotient: 2 to the power -1 is 1 / 2, hence 0.
    return result ? int32_t(1 / result) : 0;
}
