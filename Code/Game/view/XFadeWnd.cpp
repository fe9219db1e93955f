#include "Code/Game/view/XFadeWnd.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/render/KWDisplay.h"

XFadeWnd* XFadeWnd::s_pCurrent = nullptr;

namespace {

void SetViewDrawn(bool drawn)
{
    if (XGameApp* app = XGameApp::Get()) app->m_ViewDrawn = drawn ? 1 : 0;
}

float FadeValue()
{
    const XGameView* view = XGameView::GetCurrent();
    return view ? view->m_FadeValue : 1.0f;
}

}  // namespace

XFadeWnd::XFadeWnd()
{
    s_pCurrent = this;
    const int32_t w = g_Display ? g_Display->m_Mode.screenWidth : 640;
    const int32_t h = g_Display ? g_Display->m_Mode.screenHeight : 480;
    SetRectValues(0, 0, w, h);
    SetViewDrawn(FadeValue() != 0.0f);
}

XFadeWnd::~XFadeWnd()
{
    if (s_pCurrent == this) s_pCurrent = nullptr;
    SetViewDrawn(true);
}

bool XFadeWnd::OnUpdate()
{
    const float value = FadeValue();
    XGameApp* app = XGameApp::Get();
    // A movie on top shows through.
    const uint32_t alpha = app && app->IsMovieOnTop() ? 0u : 255u - uint32_t(int32_t(value * 255.0f));
    m_Colour = alpha << 24;
    SetViewDrawn(value != 0.0f);
    return true;
}

bool XFadeWnd::OnDraw()
{
    // The display's white texture, so that the sprite draws in its own colour and alpha
    // rather than through whatever texture the window drawn before left bound.
    AddDrawObject(nullptr, false, false);
    KWSpriteRect sprite{};
    sprite.colour = m_Colour;
    sprite.w = uint16_t(m_Rect[2]);
    sprite.h = uint16_t(m_Rect[3]);
    sprite.u1 = sprite.v1 = 1.0f;
    AddDrawSprite(sprite);
    return true;
}
