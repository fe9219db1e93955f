#pragma once
// The fade window: one full-screen black rectangle whose alpha follows the game view's
// fade value. It exists while a fade runs and keeps the application's view-drawn flag
// (clear while the view is fully black).
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XFadeWnd : public KWViewWnd {
public:
    XFadeWnd();
    ~XFadeWnd() override;

    static XFadeWnd* GetCurrent() { return s_pCurrent; }

    bool OnUpdate() override;
    bool OnDraw() override;

    uint32_t m_Colour = 0xff000000u;

private:
    static XFadeWnd* s_pCurrent;
};
