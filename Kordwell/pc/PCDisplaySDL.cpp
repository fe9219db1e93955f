#include "Kordwell/pc/PCDisplaySDL.h"

#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"
#include "Platform/QuitFromOutside.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <new>

using namespace PCDev;

namespace {

// The adapter format of a mode by its bits per pixel.
uint32_t FormatOfBits(uint32_t bits)
{
    if (bits >= 24) return kFmtX8R8G8B8;
    if (bits == 16) return kFmtR5G6B5;
    if (bits == 15) return kFmtX1R5G5B5;
    return kFmtP8;
}

class DisplaySDL final : public PCDisplayPlatform {
public:
    ~DisplaySDL() override { CloseWindow(); }

    uint32_t AdapterCount() override { return SDL_GetNumVideoDisplays() > 0 ? 1 : 0; }

    void GetIdentifier(uint32_t, PCAdapterIdentifier* out) override
    {
        std::memset(out, 0, sizeof *out);
        const char* renderer = GLRendererText();
        std::snprintf(out->description, sizeof out->description, "%s", *renderer ? renderer : "OpenGL");
        std::snprintf(out->driver, sizeof out->driver, "%s", GLVersionText());
        std::snprintf(out->deviceName, sizeof out->deviceName, "%s", SDL_GetCurrentVideoDriver());
        out->driverVersion = ParseGLVersion(GLVersionText()) & 0xFFFF;
        out->whqlLevel = 0;
    }

    // SDL's modes of display 0 with the desktop's own and the standard resolutions that
    // fit it (a desktop often lists one mode only, the offscreen driver none).
    int ListModes(PCDisplayModeDesc* out, int room)
    {
        PCDisplayModeDesc listed[256];
        int n = 0;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count && n < 256; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            listed[n++] = {uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                           FormatOfBits(SDL_BITSPERPIXEL(m.format))};
        }
        PCDisplayModeDesc desktop;
        const bool hasDesktop = GetDesktopMode(0, &desktop);
        return PCAdapterList::DesktopModes(listed, n, hasDesktop ? &desktop : nullptr, out, room);
    }

    uint32_t ModeCount(uint32_t, uint32_t format) override
    {
        PCDisplayModeDesc modes[256];
        const int n = ListModes(modes, 256);
        uint32_t c = 0;
        for (int i = 0; i < n; ++i) c += modes[i].format == format;
        return c;
    }

    bool GetMode(uint32_t, uint32_t format, uint32_t index, PCDisplayModeDesc* out) override
    {
        PCDisplayModeDesc modes[256];
        const int n = ListModes(modes, 256);
        for (int i = 0; i < n; ++i) {
            if (modes[i].format != format) continue;
            if (index-- == 0) {
                *out = modes[i];
                return true;
            }
        }
        return false;
    }

    bool GetDesktopMode(uint32_t, PCDisplayModeDesc* out) override
    {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
        uint32_t bits = SDL_BITSPERPIXEL(m.format);
        if (bits == 0) bits = 32;
        *out = {uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate), FormatOfBits(bits)};
        return true;
    }

    // The capabilities a context will have are known only once one exists; before
    // that the adapter reports what every OpenGL 2.1 implementation offers.
    bool GetCaps(uint32_t, PCDeviceCaps* out) override
    {
        *out = PCDeviceCaps();
        out->DevCaps = 0x10000 | 0x100000;
        out->PresentationIntervals = PRESENT_INTERVAL_IMMEDIATE | PRESENT_INTERVAL_ONE;
        return true;
    }

    bool CheckDeviceType(uint32_t, uint32_t adapterFormat, uint32_t backFormat, bool windowed) override
    {
        return PCAdapterList::DesktopDeviceType(adapterFormat, backFormat, windowed);
    }

    bool CheckDepthStencil(uint32_t, uint32_t, uint32_t, uint32_t depthFormat) override
    {
        return depthFormat == kFmtD24S8;
    }

    bool CheckMultisample(uint32_t, uint32_t, bool, uint32_t type, uint32_t* qualities) override
    {
        if (type != 0) return false;
        *qualities = 1;
        return true;
    }

    bool OpenWindow(const char* title, uint32_t width, uint32_t height) override
    {
        if (m_Window) return true;
        SetGLWindowAttributes();
        m_Window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width), int(height),
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!m_Window) PCApp::ReportStartupFailure("main window", SDL_GetError());
        Platform::WatchWindowSystem(m_Window);
        return m_Window != nullptr;
    }

    void PlaceWindow(bool windowed, uint32_t width, uint32_t height) override
    {
        if (!m_Window) return;
        if (windowed) {
            SDL_SetWindowFullscreen(m_Window, 0);
            SDL_SetWindowSize(m_Window, int(width), int(height));
            SDL_SetWindowPosition(m_Window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
            SDL_ShowWindow(m_Window);
            SDL_RaiseWindow(m_Window);
        } else {
            // Full screen is the desktop's own mode: a smaller back buffer is scaled to it
            // when it is presented, so no mode switch is ever needed.
            SDL_SetWindowSize(m_Window, int(width), int(height));
            SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
    }

    void CloseWindow() override
    {
        // Once the window is gone from outside, SDL would wait for ever for the server to
        // report it unmapped: the window is left to the process's end.
        if (m_Window && !Platform::WindowGone()) SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
    }

    bool HasWindow() const override { return m_Window != nullptr; }
    void* NativeWindow() const override { return m_Window; }

    PCDevice* CreateDevice(uint32_t, const PCPresentParams& params, uint32_t, int* startupError) override
    {
        PlaceWindow(params.Windowed != 0, params.BackBufferWidth, params.BackBufferHeight);
        SDL_ClearError();
        PCDevice* device = CreateDeviceGL(m_Window, params, startupError);
        if (!device) {
            // The context is gone by now: SDL's error text is what is left to tell why.
            const char* sdl = SDL_GetError();
            char reason[512];
            std::snprintf(reason, sizeof reason, "%s%s%s",
                          *startupError == 1 ? "fewer than 15 colour bits" : "no OpenGL 2.1 context",
                          *sdl ? "; SDL: " : "", sdl);
            PCApp::ReportStartupFailure("graphics device", reason);
        }
        return device;
    }

    void DestroyDevice(PCDevice* device) override { DestroyDeviceGL(device); }

    SDL_Window* m_Window = nullptr;
};

}  // namespace

PCDisplayPlatform* NewDisplaySDL() { return new DisplaySDL(); }

void DeleteDisplaySDL(PCDisplayPlatform* platform) { delete platform; }
