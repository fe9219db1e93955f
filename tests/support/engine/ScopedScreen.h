#pragma once
// A test's display set to a plain 640 x 480 mode and installed as the engine's display
// (g_Display), and, when given, a mouse record of the test's own in place of the
// engine's (g_MousePos), for the lifetime of the scope; the display and mouse record
// the engine had before come back when it goes. Declare it as the fixture's last
// member: it then installs just before SetUp and restores just after TearDown, and the
// display and mouse record it names outlive it.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/render/KWDisplay.h"

namespace TestSupport {

class ScopedScreen {
public:
    explicit ScopedScreen(KWDisplay& display, KWMousePos* mouse = nullptr) : m_pMouse(mouse)
    {
        display.m_Mode.screenWidth = 640;
        display.m_Mode.screenHeight = 480;
        m_pSavedDisplay = g_Display;
        g_Display = &display;
        if (m_pMouse) {
            m_pSavedMouse = g_MousePos;
            g_MousePos = m_pMouse;
        }
    }
    ~ScopedScreen()
    {
        if (m_pMouse) g_MousePos = m_pSavedMouse;
        g_Display = m_pSavedDisplay;
    }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

private:
    KWMousePos* m_pMouse;
    KWMousePos* m_pSavedMouse = nullptr;
    KWDisplay* m_pSavedDisplay = nullptr;
};

}  // namespace TestSupport
