/*
 * Hands out slots 0 to 15 in turn, then 0 again.
 */
#include "Kordwell/render/KWDynamicBufferRing.h"

uint32_t KWDynamicBufferRing::s_Slot = 0;

uint32_t KWDynamicBufferRing::Next()
{
    const uint32_t slot = s_Slot;
    s_Slot = (s_Slot + 1) % kSlots;
    return slot;
}
