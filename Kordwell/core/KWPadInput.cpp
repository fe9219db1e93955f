/*
 * Holds the global pad object; DestroyPadInput deletes it and clears the pointer.
 */
#include "Kordwell/core/KWPadInput.h"

KWPadInput* g_PadInput = nullptr;

void SetPadInput(KWPadInput* pads) { g_PadInput = pads; }

void DestroyPadInput()
{
    delete g_PadInput;
    g_PadInput = nullptr;
}
