#pragma once
// The main loop's message source: SDL events translated into the few messages the
// application handles, behind an interface so that tests can script them.
#include <cstdint>

union SDL_Event;

namespace Platform {

struct AppEvent {
    enum Kind : uint8_t {
        Quit,        // the loop ends (window closed, SIGINT or SIGTERM, the X server's
                     // connection lost, PostQuit)
        Activate,    // value: 1 the program gained focus, 0 it lost it
        KeyDown,     // value: virtual key code (0x1B Escape)
        MenuSelect,  // value: command id (0x8000-0x8007 choose the maximum frame rate)
        PointerMove, // x, y: the pointer in the window's units (areaWidth x areaHeight)
        PointerDown, // value: button bits (1 left, 2 right; 32 wheel up, 64 wheel down)
        PointerUp,   // value: button bits
    };
    Kind kind;
    int32_t value;
    int32_t x = 0, y = 0;
    // The window's size in the units of x and y; 0 when unknown (x and y are then
    // taken as back-buffer pixels).
    int32_t areaWidth = 0, areaHeight = 0;
};
// Button bits of the pointer messages.
constexpr int32_t kPointerLeft = 1, kPointerRight = 2, kPointerWheelUp = 32, kPointerWheelDown = 64;
constexpr int32_t kPointerMiddle = 4, kPointerSide1 = 8, kPointerSide2 = 16;

// Virtual key code of Escape.
constexpr int32_t kVkEscape = 0x1B;
// Command ids of the frame-rate choices; kFrameRateChoices[i] belongs to id 0x8000 + i.
constexpr int32_t kFrameRateMenuFirst = 0x8000;
constexpr int32_t kFrameRateMenuCount = 8;
constexpr uint32_t kFrameRateChoices[kFrameRateMenuCount] = {1, 5, 10, 20, 25, 30, 50, 60};

// Translates one SDL event of a window of the given size (in the event's own units)
// into a message; false when the event means nothing to the application. Pointer
// buttons become bits 1 left, 2 right, 4 middle, 8 and 16 the side buttons; the wheel
// becomes presses of 32 (up) and 64 (down).
bool TranslateEvent(const SDL_Event& e, int32_t windowWidth, int32_t windowHeight, AppEvent& out);

class EventSource {
public:
    virtual ~EventSource() = default;
    // Takes one waiting message; false when none waits.
    virtual bool Poll(AppEvent& out) = 0;
    // Blocks until a message waits (it is left for the next Poll).
    virtual void Wait() = 0;
    // Blocks until a message waits or the given nanoseconds have passed, whichever
    // comes first (the message is left for the next Poll).
    virtual void WaitFor(int64_t nanoseconds) = 0;
    // Queues a quit message (the main window was destroyed).
    virtual void PostQuit() = 0;
};

// SIGINT and SIGTERM become a quit message. Installed at program entry, so that a
// signal during start-up also ends the program through its normal shutdown.
void InstallQuitSignals();
bool QuitSignalled();

// SDL's event queue (SDL's own signal handlers are left off: see InstallQuitSignals). Ctrl+Alt+1 .. Ctrl+Alt+8 stand for the window menu's frame-rate
// entries, which Linux window managers do not offer.
class SdlEventSource final : public EventSource {
public:
    bool Poll(AppEvent& out) override;
    void Wait() override;
    void WaitFor(int64_t nanoseconds) override;
    void PostQuit() override;
};

}  // namespace Platform
