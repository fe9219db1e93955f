/*
 * Holds the global keyboard, which SetKeyboard stores and DestroyKeyboard deletes.
 */
#include "Kordwell/core/KWKeyboard.h"

KWKeyboard* g_Keyboard = nullptr;
void* g_EngineKeyTable = nullptr;

void SetKeyboard(KWKeyboard* keyboard) { g_Keyboard = keyboard; }

void DestroyKeyboard()
{
    delete g_Keyboard;
    g_Keyboard = nullptr;
}
