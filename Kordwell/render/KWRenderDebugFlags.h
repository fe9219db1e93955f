#pragma once
// The renderer's debug switch word. Bit 8 switches skin level-of-detail switching off.
#include <cstdint>

constexpr uint32_t KW_RENDER_DEBUG_NO_SKIN_LOD = 0x100;
extern uint32_t g_RenderDebugFlags;
