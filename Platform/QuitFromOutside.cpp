#include "Platform/QuitFromOutside.h"

#include "Platform/PlatformEvents.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <dlfcn.h>
// Last: with the X11 video driver it brings in the X library's headers, whose macros
// (None, Status, Bool, ...) would reach into the headers above.
#include <SDL_syswm.h>

namespace Platform {

static std::atomic<bool> s_WindowGone{false};

#if defined(SDL_VIDEO_DRIVER_X11)
static void NoteWindowGone(const char* why)
{
    if (!s_WindowGone.exchange(true))
        std::fprintf(stderr, "** ENGINE : WARNING : %s: the program ends\n", why);
}

// The X library calls the first when a connection is lost, then the display's exit
// handler; the library's own ones print a message and end the process. Returning from
// both leaves the display marked dead instead.
static int OnConnectionLost(Display*)
{
    NoteWindowGone("The connection to the X server was lost");
    return 0;
}
static void OnConnectionLostExit(Display*, void*) { s_WindowGone.store(true); }

// The window, and the handler the X library called for protocol errors before this one
// (SDL's, which ends in the library's own: a message and the end of the process).
static std::atomic<unsigned long> s_Window{0};
static XErrorHandler s_PreviousErrorHandler = nullptr;

// Another client destroyed the window: the requests on it fail (BadWindow, BadDrawable,
// the GL's bad drawable), each naming the window. Once it is gone, the errors that
// follow from it while the program ends are let pass too.
static int OnXError(Display* display, XErrorEvent* error)
{
    if (error->resourceid == s_Window.load() || s_WindowGone.load()) {
        NoteWindowGone("The window was destroyed from outside");
        return 0;
    }
    return s_PreviousErrorHandler ? s_PreviousErrorHandler(display, error) : 0;
}
#endif

void WatchWindowSystem(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // SDL has loaded the X library already; its exit handler (from version 1.7 on) is
    // what lets a program live on past a lost connection.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!x11) return;
    using ExitHandler = void (*)(Display*, void*);
    using SetExitHandler = void (*)(Display*, ExitHandler, void*);
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    auto setExit = reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler"));
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    if (setExit && set) {
        set(&OnConnectionLost);
        setExit(info.info.x11.display, &OnConnectionLostExit, nullptr);
    }
    if (setError) {
        s_Window.store(info.info.x11.window);
        const XErrorHandler previous = setError(&OnXError);
        if (previous != &OnXError) s_PreviousErrorHandler = previous;
    }
    dlclose(x11);
#else
    (void)window;
#endif
}

bool WindowGone() { return s_WindowGone.load(); }

static int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool QuitWaiting()
{
    if (QuitSignalled() || WindowGone()) return true;
    // Only the game thread asks.
    static int64_t s_LastLookNs = 0;
    static bool s_Seen = false;
    const int64_t now = NowNs();
    if (s_LastLookNs != 0 && now - s_LastLookNs < 20 * int64_t(1000000)) return s_Seen;
    s_LastLookNs = now;
    s_Seen = false;
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
    SDL_PumpEvents();
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return s_Seen = true;
    const int n = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return s_Seen = true;
    return false;
}

}  // namespace Platform
