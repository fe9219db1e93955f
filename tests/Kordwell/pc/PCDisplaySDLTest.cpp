// The SDL platform of the display: every device it creates places the main window in the
// display's windowed or full-screen state.
#include "Kordwell/pc/PCDisplay.h"
#include "tests/support/engine/OpenOffscreenGL.h"

#include <SDL.h>
#include <gtest/gtest.h>

TEST(PCDisplaySDL, EachDeviceCreationPlacesTheWindowInTheDisplaysState)
{
    TestSupport::OffscreenGL gl;
    if (!TestSupport::OpenOffscreenGL(gl)) return;
    PCDisplay* display = gl.Display();
    auto* window = static_cast<SDL_Window*>(display->GetMainWindow());
    ASSERT_NE(window, nullptr);
    auto fullScreen = [&] { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; };
    // A display starts full screen.
    EXPECT_TRUE(fullScreen());

    EXPECT_TRUE(display->GoWindowed());
    EXPECT_FALSE(fullScreen());

    // A mode change keeps the windowed state, and the window takes the new size.
    KWVideoMode mode = KWDisplay::DefaultMode();
    mode.screenWidth = 800;
    mode.screenHeight = 600;
    ASSERT_TRUE(display->ChangeMode(mode));
    EXPECT_FALSE(fullScreen());
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    EXPECT_TRUE(display->GoFullScreen());
    EXPECT_TRUE(fullScreen());
}
