#pragma once
// Render globals the map renderer sets around its draws and the mesh drawing reads:
// the distance-fade settings, the mirror flag of the mirrored pass and the reflection
// height (the game sets it; the mirrored pass reflects in the plane y = height).
#include <cstdint>

struct KWDistanceFade {
    uint8_t m_On = 0;
    uint32_t m_ExemptMask = 0;
    float m_Start = 0.0f;
    float m_End = 0.0f;
};
extern KWDistanceFade g_DistanceFade;
extern uint8_t g_MirrorFlag;
extern float g_ReflectionHeight;

// 1 while items are queued for the reflection image (set by the view around that
// render); the mesh drawing and the dynamic lights read it.
extern uint8_t g_ReflectionRender;
