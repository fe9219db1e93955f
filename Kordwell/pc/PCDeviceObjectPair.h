/*
 * Hands both surfaces back to the global device when one exists, then clears the pointers so
 * repeating Release is harmless.
 */
#pragma once
// PCDeviceObjectPair: two device surfaces released together.
#include "Kordwell/pc/PCDevice.h"

struct PCDeviceObjectPair {
    PCSurface* m_pA = nullptr;
    PCSurface* m_pB = nullptr;

    void Release()
    {
        if (g_Device) {
            if (m_pA) g_Device->ReleaseSurface(m_pA);
            if (m_pB) g_Device->ReleaseSurface(m_pB);
        }
        m_pA = m_pB = nullptr;
    }
};
