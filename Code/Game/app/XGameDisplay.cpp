/*
 * Turns one integer mode code into a size, a full-screen flag and a layout scale, and opens or
 * resets the display with them. The code packs three choices: the size index, plus 3 for 16-bit
 * depth, plus 6 for full screen. Init works from the current code. A later change goes through the
 * pending code, which becomes current only once the display has accepted the mode.
 */
#include "Code/Game/app/XGameDisplay.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/hud/XHudScriptView.h"

namespace {

struct Size {
    uint16_t width, height;
};
constexpr Size kSizes[3] = {{640, 480}, {800, 600}, {1024, 768}};

// Negative codes need their own case: in C++ -1 % 3 is -1, which would index before the table.
int32_t SizeIndex(int32_t code) { return code < 0 ? 0 : code % 3; }

}  // namespace

XGameDisplay::XGameDisplay(PCDisplayPlatform* platform, PCDeviceResourceOwners* owners)
    : PCDisplay(platform, owners)
{
    // With no application the code stays 0, which is 640 x 480 in a window.
    if (XGameApp* app = XGameApp::Get()) m_CurrentMode = int32_t(app->m_Options.GetValue(XGameOptions::kVideoMode));
    m_PendingMode = m_CurrentMode;
}

// Null when the display is another kind (a test display, for one).
XGameDisplay* XGameDisplay::Get() { return dynamic_cast<XGameDisplay*>(g_Display); }

void XGameDisplay::GetVideoModeParams(int32_t code, KWVideoMode& mode, int32_t& refresh, bool& fullScreen)
{
    const Size s = kSizes[SizeIndex(code)];
    mode = KWDisplay::DefaultMode();
    mode.windowWidth = mode.screenWidth = s.width;
    mode.windowHeight = mode.screenHeight = s.height;
    mode.windowBits = mode.screenBits = 32;
    refresh = 60;
    // Codes above 11 still get a size but open windowed: 13 gives 800 x 600, since 13 % 3 is 1.
    fullScreen = code >= 6 && code <= 11;
}

int32_t XGameDisplay::GetVideoModeDepth(int32_t code)
{
    return (code >= 3 && code <= 5) || (code >= 9 && code <= 11) ? 16 : 32;
}

int32_t XGameDisplay::GetVideoModeCode(int32_t resolutionIndex, int32_t depth, bool fullScreen)
{
    if (depth != 16 && depth != 32) return 0;
    // Size 2 at 16 bits in full screen gives 2 + 3 + 6 = 11, and 11 % 3 leads back to size 2. The
    // index must be 0 to 2, or it spills into the depth and full-screen steps.
    return resolutionIndex + (depth == 16 ? 3 : 0) + (fullScreen ? 6 : 0);
}

float XGameDisplay::GetScreenScale(int32_t code)
{
    if (code < 1 || code > 11) return 1.0f;
    // Code 4 is size 1, so 800 / 640 = 1.25; size 2 gives 1.6.
    return float(kSizes[SizeIndex(code)].width) / 640.0f;
}

bool XGameDisplay::Init()
{
    KWVideoMode mode;
    int32_t refresh = 60;
    bool fullScreen = false;
    GetVideoModeParams(m_CurrentMode, mode, refresh, fullScreen);
    m_Windowed = fullScreen ? 0 : 1;
    if (!CreateMainWindow(mode)) return false;
    if (XGameApp* app = XGameApp::Get()) app->m_RefreshRate = refresh;
    m_ScreenScale = GetScreenScale(m_CurrentMode);
    m_PendingMode = m_CurrentMode;
    return true;
}

bool XGameDisplay::ApplyPendingVideoMode()
{
    KWVideoMode mode;
    int32_t refresh = 60;
    bool fullScreen = false;
    GetVideoModeParams(m_PendingMode, mode, refresh, fullScreen);
    m_Windowed = fullScreen ? 0 : 1;
    // On failure the current code, the scale and the application's refresh rate keep their old
    // values, and the pending code stays as requested.
    if (!ChangeMode(mode)) return false;
    if (XGameApp* app = XGameApp::Get()) app->m_RefreshRate = refresh;
    m_CurrentMode = m_PendingMode;
    FitWindowsToScreen();
    m_ScreenScale = GetScreenScale(m_CurrentMode);
    return true;
}

void XGameDisplay::FitWindowsToScreen()
{
    // The size comes from the display's mode, not from a code, so this has to run after the mode
    // change.
    const int32_t width = m_Mode.screenWidth, height = m_Mode.screenHeight;
    XGameView* view = XGameView::GetCurrent();
    if (view) view->SetRectValues(0, 0, width, height);
    // The application's extra windows (HUD script views) cover the screen as well, and
    // their cameras and the game view's scene camera follow the new size.
    if (XGameApp* app = XGameApp::Get())
        for (int i = 0; i < app->m_ExtraWindows.GetCount(); ++i)
            if (XHudScriptView* hudView = app->m_ExtraWindows[i]) {
                hudView->FitToScreen();
                hudView->m_Camera.UpdateDisplay(0);
            }
    if (view) view->m_Camera.UpdateDisplay(0);
}
