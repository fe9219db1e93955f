#include "Kordwell/pc/PCDisplaySDL.h"

#include "Kordwell/pc/PCDeviceGL.h"
#include "Kordwell/pc/PCDisplay.h"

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

    // SDL's modes of display 0. A driver that lists no mode with a size (the offscreen
    // driver) gets the desktop mode and 640 x 480 at the desktop's depth.
    int ListModes(PCDisplayModeDesc* out, int room)
    {
        int n = 0;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count && n < room; ++i) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) != 0 || m.w <= 0 || m.h <= 0) continue;
            out[n++] = {uint32_t(m.w), uint32_t(m.h), uint32_t(m.refresh_rate),
                        FormatOfBits(SDL_BITSPERPIXEL(m.format))};
        }
        if (n == 0) {
            PCDisplayModeDesc desktop;
            if (GetDesktopMode(0, &desktop)) {
                out[n++] = desktop;
                if (n < room && !(desktop.width == 640 && desktop.height == 480))
                    out[n++] = {640, 480, desktop.refresh, desktop.format};
            }
        }
        return n;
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

    // The back buffer is always 32-bit: full screen it needs a 32-bit mode, windowed
    // any desktop converts it.
    bool CheckDeviceType(uint32_t, uint32_t adapterFormat, uint32_t backFormat, bool windowed) override
    {
        if (backFormat != kFmtA8R8G8B8) return false;
        return adapterFormat == kFmtX8R8G8B8 || (windowed && adapterFormat != kFmtP8);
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
            SDL_DisplayMode mode = {};
            mode.w = int(width);
            mode.h = int(height);
            SDL_SetWindowDisplayMode(m_Window, &mode);
            SDL_SetWindowSize(m_Window, int(width), int(height));
            SDL_SetWindowFullscreen(m_Window, SDL_WINDOW_FULLSCREEN);
        }
    }

    void CloseWindow() override
    {
        if (m_Window) SDL_DestroyWindow(m_Window);
        m_Window = nullptr;
    }

    bool HasWindow() const override { return m_Window != nullptr; }
    void* NativeWindow() const override { return m_Window; }

    PCDevice* CreateDevice(uint32_t, const PCPresentParams& params, uint32_t, int* startupError) override
    {
        PlaceWindow(params.Windowed != 0, params.BackBufferWidth, params.BackBufferHeight);
        return CreateDeviceGL(m_Window, params, startupError);
    }

    void DestroyDevice(PCDevice* device) override { DestroyDeviceGL(device); }

    SDL_Window* m_Window = nullptr;
};

}  // namespace

PCDisplayPlatform* NewDisplaySDL() { return new DisplaySDL(); }

void DeleteDisplaySDL(PCDisplayPlatform* platform) { delete platform; }
