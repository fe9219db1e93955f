/*
 * Keeps one counter that skips 0 when it wraps.
 */
#include "Kordwell/anim/KWLocatorIdentity.h"

namespace {
uint32_t s_LastIdentity = 0;
}

uint32_t NextLocatorIdentity()
{
    s_LastIdentity = s_LastIdentity >= 0xFFFFFFu ? 1u : s_LastIdentity + 1u;
    return s_LastIdentity;
}
