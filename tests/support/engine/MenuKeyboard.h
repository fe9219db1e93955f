#pragma once
// The keyboard of menu tests: a fake keyboard behind the game's keyboard device, and the
// application's input device built from the keyboard's default bindings, so that held
// keys reach menus as the real controls resolve them.
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XKeyboardDevice.h"
#include "tests/support/FakeInput.h"

#include <initializer_list>
#include <vector>

namespace TestSupport {

class MenuKeyboard {
public:
    // Key codes of the keyboard's default menu bindings.
    enum : int { kReturn = 0x28, kEscape = 0x29, kBackspace = 0x2a, kSpace = 0x2c, kRight = 0x4f, kLeft = 0x50,
                 kDown = 0x51, kUp = 0x52 };

    // The application must outlive this object; its device is made for the front end.
    explicit MenuKeyboard(XGameApp& app)
    {
        m_pDevice = new XKeyboardDevice(&m_Input.keyboard);
        SetKeyboard(m_pDevice);
        m_pDevice->Init();
        const int32_t state = app.m_CurrentState;
        app.m_CurrentState = XGameApp::kStateFrontEnd;
        app.CreateInputDevice();
        app.m_CurrentState = state;
    }
    ~MenuKeyboard() { DestroyKeyboard(); }
    MenuKeyboard(const MenuKeyboard&) = delete;
    MenuKeyboard& operator=(const MenuKeyboard&) = delete;

    // The keys held from now on (the others let go), read as one frame.
    void Read(std::initializer_list<int> held = {}) { Read(std::vector<int>(held)); }
    void Read(const std::vector<int>& held)
    {
        m_Input.keyboard.ReleaseAll();
        for (int key : held) m_Input.keyboard.Hold(key);
        m_pDevice->Read();
    }

private:
    ScopedFakeInput m_Input;
    XKeyboardDevice* m_pDevice = nullptr;
};

}  // namespace TestSupport
