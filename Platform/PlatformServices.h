#pragma once
// What the application's platform start-up and shutdown ask of the system, behind
// an interface so that tests can make any step fail and see what ran.
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct LocalDate {
    uint16_t year;
    uint8_t month, day, hour, minute, second;
};

class Services {
public:
    virtual ~Services() = default;
    // Starts the video and event subsystems; false when no display can be used.
    virtual bool InitVideo() = 0;
    virtual void QuitVideo() = 0;
    virtual bool IsScreenSaverEnabled() = 0;
    virtual void SetScreenSaverEnabled(bool enabled) = 0;
    // A message box with an information icon; on stderr when there is no display.
    // SIGINT and SIGTERM close an open box (see SignalClosableBox.h).
    virtual void ShowMessage(const char* caption, const char* text) = 0;
    // The per-user data folder (see PlatformUserData.h).
    virtual std::string UserDataRoot() = 0;
    // Starts the program again with the given arguments; false when it could not.
    virtual bool Relaunch(const std::vector<std::string>& argv) = 0;
    virtual LocalDate GetLocalDate() = 0;
    // The mouse cursor over the main window.
    virtual void SetCursorVisible(bool visible) = 0;
    // Ends the process with the exit code (tests record it instead).
    virtual void Exit(int code) = 0;
};

// The real system: SDL2 and POSIX.
class SystemServices final : public Services {
public:
    bool InitVideo() override;
    void QuitVideo() override;
    bool IsScreenSaverEnabled() override;
    void SetScreenSaverEnabled(bool enabled) override;
    void ShowMessage(const char* caption, const char* text) override;
    std::string UserDataRoot() override;
    bool Relaunch(const std::vector<std::string>& argv) override;
    LocalDate GetLocalDate() override;
    void SetCursorVisible(bool visible) override;
    [[noreturn]] void Exit(int code) override;
};

// Starts the running executable again with argv, through posix_spawn (never a shell).
bool RelaunchSelf(const std::vector<std::string>& argv);

}  // namespace Platform
