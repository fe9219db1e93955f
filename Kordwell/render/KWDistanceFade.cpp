/*
 * Defines the shared render globals, all starting off or zero.
 */
#include "Kordwell/render/KWDistanceFade.h"

KWDistanceFade g_DistanceFade;
uint8_t g_MirrorFlag = 0;
uint8_t g_ReflectionRender = 0;
float g_ReflectionHeight = 0.0f;
