/*
 * Defines the renderer's debug switches, all off at start.
 */
#include "Kordwell/render/KWRenderDebugFlags.h"

uint32_t g_RenderDebugFlags = 0;
