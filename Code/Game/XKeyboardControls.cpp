/*
 * Binds actions to key codes and looks them up in the keyboard's pressed flags. Only device index
 * 0 can be started.
 */
#include "Code/Game/XKeyboardControls.h"

#include "Kordwell/pc/PCKeyboard.h"

XKeyboardControls::XKeyboardControls()
{
    m_Bindings[16] = 0x29;
    m_Bindings[36] = 0x28;
}

bool XKeyboardControls::Start(int32_t index) { return index == 0; }

bool XKeyboardControls::JustPressed(int action)
{
    if (action < 0 || action >= kActions || !g_Keyboard) return false;
    const int32_t key = m_Bindings[action];
    // Actions without a binding hold 0 and so never count as pressed.
    if (key <= 0 || key > 255) return false;
    return static_cast<PCKeyboard*>(g_Keyboard)->m_Pressed[key] != 0;
}
