/*
 * Carries out start-up and shutdown requests through SDL2 and POSIX. InitVideo and QuitVideo name
 * the same two subsystems, since SDL counts their uses and each start needs its matching stop.
 * ShowMessage prefers a box and falls back to stderr, while RelaunchSelf starts a second process
 * and leaves this one running.
 */
#include "Platform/PlatformServices.h"

#include "Platform/PlatformUserData.h"
#include "Platform/QuitFromOutside.h"
#include "Platform/SignalClosableBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace Platform {

bool SystemServices::InitVideo()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "** ENGINE : ERROR : SDL video failed to start: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void SystemServices::QuitVideo()
{
    // SDL's video shutdown removes the windows left, which waits for the X server: once
    // the window is gone from outside it is left undone.
    if (!WindowGone()) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SystemServices::IsScreenSaverEnabled() { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }

void SystemServices::SetScreenSaverEnabled(bool enabled)
{
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

void SystemServices::ShowMessage(const char* caption, const char* text)
{
    // Headless drivers have no window system to show a box on.
    const char* driver = SDL_GetCurrentVideoDriver();
    // A null driver name means video is not running; that does not count as headless, so the box
    // is still tried.
    const bool headless = driver && (std::strcmp(driver, "offscreen") == 0 ||
                                     std::strcmp(driver, "dummy") == 0);
    bool shown = false;
    // SIGINT and SIGTERM close the box; the program then goes on as after a dismissal.
    const bool signalled = !headless && ShowClosableBySignal([&] {
        shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption ? caption : "", text, nullptr) == 0;
    });
    // A box closed by a signal may also report failure; its text is not printed then, as signalled
    // is true.
    if (!shown && !signalled)
        std::fprintf(stderr, "%s%s%s\n", caption ? caption : "", caption && caption[0] ? ": " : "", text);
}

std::string SystemServices::UserDataRoot() { return Platform::UserDataRoot(); }

bool SystemServices::Relaunch(const std::vector<std::string>& argv) { return RelaunchSelf(argv); }

LocalDate SystemServices::GetLocalDate()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    return {static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint8_t>(t.tm_mon + 1),
            static_cast<uint8_t>(t.tm_mday), static_cast<uint8_t>(t.tm_hour),
            static_cast<uint8_t>(t.tm_min), static_cast<uint8_t>(t.tm_sec)};
}

void SystemServices::SetCursorVisible(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void SystemServices::Exit(int code) { std::exit(code); }

bool RelaunchSelf(const std::vector<std::string>& argv)
{
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    // readlink writes no terminator; the size passed above kept one byte free for it.
    exe[n] = '\0';
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the spawn call; the cast only meets
    // its signature, as it does not write to them.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // By convention the first argument names the program, so an empty list gets the executable's
    // path. The file that runs is exe in either case.
    if (args.empty()) args.push_back(exe);
    args.push_back(nullptr);
    pid_t pid;
    return ::posix_spawn(&pid, exe, nullptr, nullptr, args.data(), environ) == 0;
}

}  // namespace Platform
