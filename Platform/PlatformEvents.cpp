#include "Platform/PlatformEvents.h"

#include "Platform/QuitFromOutside.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>

namespace Platform {

static std::atomic<bool> s_QuitSignal{false};

static void OnQuitSignal(int) { s_QuitSignal.store(true); }

void InstallQuitSignals()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool QuitSignalled() { return s_QuitSignal.load(); }

// A quit signal, or the window gone from outside: neither posts an SDL event.
static bool QuitFromOutside() { return QuitSignalled() || WindowGone(); }

bool TranslateEvent(const SDL_Event& e, int32_t windowWidth, int32_t windowHeight, AppEvent& out)
{
    switch (e.type) {
    case SDL_QUIT:
        out = {AppEvent::Quit, 0};
        return true;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            out = {AppEvent::Activate, 1};
            return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            out = {AppEvent::Activate, 0};
            return true;
        }
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            out = {AppEvent::Quit, 0};
            return true;
        }
        return false;
    case SDL_KEYDOWN: {
        const SDL_Keysym& k = e.key.keysym;
        const bool chord = (k.mod & KMOD_CTRL) && (k.mod & KMOD_ALT);
        if (chord && k.sym >= SDLK_1 && k.sym < SDLK_1 + kFrameRateMenuCount) {
            out = {AppEvent::MenuSelect, kFrameRateMenuFirst + (k.sym - SDLK_1)};
            return true;
        }
        if (k.sym == SDLK_ESCAPE && !e.key.repeat) {
            out = {AppEvent::KeyDown, kVkEscape};
            return true;
        }
        return false;
    }
    case SDL_MOUSEMOTION:
        out = {AppEvent::PointerMove, 0, e.motion.x, e.motion.y, windowWidth, windowHeight};
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const int32_t bit = e.button.button == SDL_BUTTON_LEFT    ? kPointerLeft
                            : e.button.button == SDL_BUTTON_RIGHT ? kPointerRight
                            : e.button.button == SDL_BUTTON_MIDDLE ? kPointerMiddle
                            : e.button.button == SDL_BUTTON_X1     ? kPointerSide1
                            : e.button.button == SDL_BUTTON_X2     ? kPointerSide2
                                                                   : 0;
        if (!bit) return false;
        out = {e.type == SDL_MOUSEBUTTONDOWN ? AppEvent::PointerDown : AppEvent::PointerUp, bit, e.button.x,
               e.button.y, windowWidth, windowHeight};
        return true;
    }
    case SDL_MOUSEWHEEL:
        // The wheel is sent as presses.
        if (e.wheel.y == 0) return false;
        out = {AppEvent::PointerDown, e.wheel.y > 0 ? kPointerWheelUp : kPointerWheelDown, 0, 0};
        return true;
    default:
        return false;
    }
}

bool SdlEventSource::Poll(AppEvent& out)
{
    if (QuitFromOutside()) {
        out = {AppEvent::Quit, 0};
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Pointer positions are in the units of the window they belong to: its size
        // goes with them.
        uint32_t windowId = 0;
        if (e.type == SDL_MOUSEMOTION) windowId = e.motion.windowID;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) windowId = e.button.windowID;
        int w = 0, h = 0;
        if (SDL_Window* window = windowId ? SDL_GetWindowFromID(windowId) : nullptr) SDL_GetWindowSize(window, &w, &h);
        if (TranslateEvent(e, w, h, out)) return true;
    }
    return false;
}

void SdlEventSource::Wait()
{
    // Wakes now and then to notice a quit from outside.
    while (!QuitFromOutside() && !SDL_WaitEventTimeout(nullptr, 100)) {
    }
}

static int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SdlEventSource::WaitFor(int64_t nanoseconds)
{
    constexpr int64_t kMs = 1000000;
    const int64_t end = MonotonicNs() + nanoseconds;
    for (;;) {
        if (QuitFromOutside()) return;
        const int64_t left = end - MonotonicNs();
        if (left <= 0) return;
        if (left > 2 * kMs) {
            // Whole milliseconds, one short of the end, in SDL's wait: it returns as
            // soon as a message arrives (at once where the video driver waits on its
            // connection, as X11's does). At most 100 ms, to notice a quit from outside.
            if (SDL_WaitEventTimeout(nullptr, int(std::min<int64_t>(left / kMs - 1, 100)))) return;
            continue;
        }
        // The last stretch in sleeps of at most a quarter of a millisecond, looking for
        // messages between them.
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
        const int64_t nap = std::min<int64_t>(left, kMs / 4);
        const timespec ts{0, long(nap)};
        nanosleep(&ts, nullptr);
    }
}

void SdlEventSource::PostQuit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

}  // namespace Platform
