#include "Platform/PlatformEvents.h"

#include <SDL.h>

#include <atomic>
#include <csignal>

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

// Translates one SDL event; false when the event means nothing to the application.
static bool Translate(const SDL_Event& e, AppEvent& out)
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
    default:
        return false;
    }
}

bool SdlEventSource::Poll(AppEvent& out)
{
    if (QuitSignalled()) {
        out = {AppEvent::Quit, 0};
        return true;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (Translate(e, out)) return true;
    return false;
}

void SdlEventSource::Wait()
{
    // Wakes now and then to notice a quit signal, which posts no SDL event.
    while (!QuitSignalled() && !SDL_WaitEventTimeout(nullptr, 100)) {
    }
}

void SdlEventSource::PostQuit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

}  // namespace Platform
