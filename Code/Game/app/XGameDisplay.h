#pragma once
// The game's display: the PC display opened in one of the game's twelve video modes
// (three sizes, 16 or 32 bits, windowed or full screen), with a pending mode the frame
// update applies and the screen scale the game's layouts use (width / 640).
#include "Kordwell/pc/PCDisplay.h"

#include <cstdint>

class XGameDisplay : public PCDisplay {
public:
    // Current and pending mode come from the video-mode option (the option table is
    // built before the display).
    explicit XGameDisplay(PCDisplayPlatform* platform = nullptr, PCDeviceResourceOwners* owners = nullptr);

    // The display singleton as the game's display (null when there is none).
    static XGameDisplay* Get();

    // Opens the display in the current mode; keeps its refresh as the application's.
    bool Init() override;

    // The mode of a code: size by code modulo 3 (640 x 480, 800 x 600, 1024 x 768),
    // full screen for codes 6-11, refresh 60. Both colour depths open the same 32-bit
    // context: the mode asks for 32 bits whatever the code's depth.
    static void GetVideoModeParams(int32_t code, KWVideoMode& mode, int32_t& refresh, bool& fullScreen);
    // The code's own colour depth: 16 for codes 3-5 and 9-11, else 32.
    static int32_t GetVideoModeDepth(int32_t code);
    // The code of a size index, depth and full-screen flag; 0 for a depth other than 16 or 32.
    static int32_t GetVideoModeCode(int32_t resolutionIndex, int32_t depth, bool fullScreen);
    // Width / 640 for codes 1-11; 1.0 for any other code.
    static float GetScreenScale(int32_t code);
    static int32_t GetDefaultFrameRate() { return 60; }

    // Resets the display to the pending mode, which becomes current.
    bool ApplyPendingVideoMode();
    // Gives the game view and the application's extra windows the whole screen.
    void FitWindowsToScreen();

    int32_t m_CurrentMode = 0;
    int32_t m_PendingMode = 0;
    float m_ScreenScale = 1.0f;
};
