/*
 * Answers action queries by turning the action into a bound key and reading that key's byte in one
 * of the keyboard's three state tables. Each query passes through BoundKey first, whose -1 makes
 * the answer false.
 */
#include "Code/Game/app/XKeyboardControls.h"

#include "Kordwell/pc/PCKeyboard.h"

namespace {

// The key bound to an action, or -1 when it cannot index the keyboard's tables.
int BoundKey(const int32_t (&bindings)[XGameControls::kActions], int action)
{
    // The action is checked before it indexes the bindings; a missing keyboard also ends here, so
    // callers may dereference it after a valid key.
    if (action < 0 || action >= XGameControls::kActions || !g_Keyboard) return -1;
    const int32_t key = bindings[action];
    return key >= 0 && key < 256 ? key : -1;
}

PCKeyboard* Keyboard() { return static_cast<PCKeyboard*>(g_Keyboard); }

}  // namespace

bool XKeyboardControls::IsDown(int action)
{
    const int key = BoundKey(m_Bindings, action);
    return key >= 0 && Keyboard()->m_Down[key] != 0;
}

bool XKeyboardControls::JustPressed(int action)
{
    const int key = BoundKey(m_Bindings, action);
    return key >= 0 && Keyboard()->m_Pressed[key] != 0;
}

bool XKeyboardControls::JustReleased(int action)
{
    const int key = BoundKey(m_Bindings, action);
    return key >= 0 && Keyboard()->m_Released[key] != 0;
}
