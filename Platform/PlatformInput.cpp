/*
 * Turns SDL's keyboard, joystick and game-controller state into the engine's own key bytes, axis
 * ranges, hat angles and button slots. Key state is read on demand, while an event watch latches
 * presses between reads. Pads go through a source that must enumerate before it can open a device;
 * each device is then acquired, polled and read, in that order. Losing input focus stops keyboard
 * reads and drops a pad's acquisition at its next poll. Accessors at the end hand out the SDL
 * sources unless others were installed.
 */
#include "Platform/PlatformInput.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Platform {

// The first variable that is set and not empty wins, and its text is returned unchanged. With
// LC_ALL empty and LANG=de_DE.UTF-8, the result is "de_DE.UTF-8", encoding suffix included.
std::string LocaleFromEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return {};
}

bool ProgramHasInputFocus()
{
    // Without the video subsystem there is no window that could lack focus.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return true;
    // SDL returns null here when none of this program's windows has the keyboard.
    return SDL_GetKeyboardFocus() != nullptr;
}

namespace {

// ---- Keyboard ---------------------------------------------------------------

// Upper case of a letter the layout types (Latin-1 letters); 0 when there is none.
char16_t UpperLetter(char16_t c)
{
    if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
    // 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter; 0xDF and 0xFF have no capital
    // within Latin-1 and fall through to 0.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
    return 0;
}

class SdlKeyboardSource final : public KeyboardSource {
public:
    bool Open() override
    {
        // The flag keeps a second Open from registering the watch twice, which would leave one
        // registration behind after Close.
        if (!m_Watching) {
            SDL_AddEventWatch(&SdlKeyboardSource::Watch, this);
            m_Watching = true;
        }
        return true;
    }

    void Close() override
    {
        if (m_Watching) SDL_DelEventWatch(&SdlKeyboardSource::Watch, this);
        m_Watching = false;
        // Latches are cleared so that a press from before Close is not reported after the next
        // Open.
        m_PausePressed = false;
        m_PrintPressed = false;
        for (std::atomic<bool>& tapped : m_Tapped) tapped = false;
    }

    bool Acquire() override { return ProgramHasInputFocus(); }

    InputResult ReadState(uint8_t state[256]) override
    {
        // Without focus the caller's buffer is left unwritten, so it holds valid keys only after
        // Ok.
        if (!ProgramHasInputFocus()) return InputResult::NotAcquired;
        int count = 0;
        const Uint8* keys = SDL_GetKeyboardState(&count);
        // A key pressed since the last read reads held even when it was let go before
        // this read: a tap shorter than a frame is seen once, not lost.
        for (int i = 0; i < 256; ++i)
            state[i] = ((keys && i < count && keys[i]) || m_Tapped[i].exchange(false)) ? 0x80 : 0;
        return InputResult::Ok;
    }

    // Reports a latched Pause or Print Screen press and clears it in the same atomic step. Several
    // presses between two calls count as one; other scan codes return false.
    bool TakeLatchedPress(int scanCode) override
    {
        if (scanCode == kScanPause) return m_PausePressed.exchange(false);
        if (scanCode == kScanPrintScreen) return m_PrintPressed.exchange(false);
        return false;
    }

    bool Translate(int scanCode, bool shift, char16_t& out) override
    {
        // The layout's key map exists once the video subsystem runs.
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
        if (scanCode <= 0 || scanCode >= SDL_NUM_SCANCODES) return false;
        const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scanCode));
        // Keys without a character, such as arrows and function keys, carry SDLK_SCANCODE_MASK.
        // Anything above 0xFFFF would not fit the single char16_t of the result.
        if (key <= 0 || (key & SDLK_SCANCODE_MASK) || key > 0xFFFF) return false;
        if (key < 0x20 || key == 0x7F) return false;  // control characters
        const char16_t c = char16_t(key);
        if (!shift) {
            out = c;
            return true;
        }
        // SDL reports the unshifted character only; the shifted one is known for letters.
        const char16_t upper = UpperLetter(c);
        // Shift with "1" ends here: the shifted character depends on the layout, so out stays
        // unwritten and the caller gets false.
        if (!upper) return false;
        out = upper;
        return true;
    }

    std::string LocaleName() override { return LocaleFromEnvironment(); }

private:
    // SDL calls this as an event is added to its queue, possibly from another thread, which is why
    // the latches are atomic. SDL ignores the return value of a watch.
    static int SDLCALL Watch(void* self, SDL_Event* e)
    {
        if (e->type != SDL_KEYDOWN) return 0;
        auto* source = static_cast<SdlKeyboardSource*>(self);
        const int scanCode = e->key.keysym.scancode;
        // The bound matches m_Tapped's 256 entries, as SDL scan codes can be larger. Auto-repeat
        // is skipped because it is not a new press.
        if (scanCode >= 0 && scanCode < 256 && !e->key.repeat) source->m_Tapped[scanCode] = true;
        if (e->key.keysym.scancode == SDL_SCANCODE_PAUSE) source->m_PausePressed = true;
        if (e->key.keysym.scancode == SDL_SCANCODE_PRINTSCREEN) source->m_PrintPressed = true;
        return 0;
    }

    bool m_Watching = false;
    std::atomic<bool> m_PausePressed{false};
    std::atomic<bool> m_PrintPressed{false};
    // Keys pressed since the last read, by scan code.
    std::atomic<bool> m_Tapped[256] = {};
};

// ---- Game controllers ---------------------------------------------------------

constexpr SDL_GameControllerButton kControllerButtons[12] = {
    SDL_CONTROLLER_BUTTON_Y,           SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_A,           SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,  // triggers
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,        SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,   SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};
// Indexed by button slot minus 4, as slots 4 and 5 are the two INVALID entries in
// kControllerButtons.
constexpr SDL_GameControllerAxis kTriggerAxes[2] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                                                    SDL_CONTROLLER_AXIS_TRIGGERRIGHT};
// A trigger counts as a pressed button from half its travel.
constexpr Sint16 kTriggerPressed = 16384;
// A rumble runs until the next call; SDL ends a rumble after its duration, so a
// running one is sent again before that.
constexpr Uint32 kRumbleDurationMs = 60000;
// Half the duration, which leaves 30 seconds of slack for a late Poll before the motors would
// stop.
constexpr Uint32 kRumbleRenewMs = 30000;

uint8_t TypeByte(int index)
{
    // This test comes first, so a device with an SDL controller mapping is a gamepad whatever its
    // joystick type says.
    if (SDL_IsGameController(index)) return kPadTypeGamepad;
    switch (SDL_JoystickGetDeviceType(index)) {
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
    case SDL_JOYSTICK_TYPE_ARCADE_PAD:
        return kPadTypeGamepad;
    case SDL_JOYSTICK_TYPE_WHEEL:
        return kPadTypeDriving;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK:
    case SDL_JOYSTICK_TYPE_THROTTLE:
        return kPadTypeFlight;
    case SDL_JOYSTICK_TYPE_DANCE_PAD:
    case SDL_JOYSTICK_TYPE_GUITAR:
    case SDL_JOYSTICK_TYPE_DRUM_KIT:
        return kPadTypeSupplemental;
    default:
        return kPadTypeJoystick;
    }
}

// An opened pad, with or without an SDL controller mapping. m_Joystick is set in both cases and
// serves attachment, rumble and updates; m_Controller is null for a plain joystick, and GetState
// chooses its layout by that.
class SdlPadDevice final : public PadDevice {
public:
    SdlPadDevice(SDL_Joystick* joystick, SDL_GameController* controller)
        : m_Joystick(joystick), m_Controller(controller)
    {
    }
    ~SdlPadDevice() override
    {
        // Closing a controller also closes the joystick beneath it, so just one of the two handles
        // is closed.
        if (m_Controller) SDL_GameControllerClose(m_Controller);
        else if (m_Joystick) SDL_JoystickClose(m_Joystick);
    }

    bool HasRumble() override { return SDL_JoystickHasRumble(m_Joystick) == SDL_TRUE; }
    bool IsAttached() override { return SDL_JoystickGetAttached(m_Joystick) == SDL_TRUE; }

    bool Acquire() override
    {
        m_Acquired = SDL_JoystickGetAttached(m_Joystick) && ProgramHasInputFocus();
        return m_Acquired;
    }

    // Detachment is tested before focus so that the caller can tell InputLost from NotAcquired.
    // Regaining focus does not restore m_Acquired; Acquire must be called again.
    InputResult Poll() override
    {
        if (!SDL_JoystickGetAttached(m_Joystick)) {
            m_Acquired = false;
            return InputResult::InputLost;
        }
        if (!ProgramHasInputFocus()) m_Acquired = false;
        if (!m_Acquired) return InputResult::NotAcquired;
        // Refreshes the values GetState reads; GetState itself does not update the joystick.
        SDL_JoystickUpdate();
        // Unsigned subtraction stays correct when the tick counter wraps. A rumble sent at 10000
        // is renewed by the first successful Poll at 40000 or later; with both motors at 0 nothing
        // is resent.
        if ((m_Low || m_High) && SDL_GetTicks() - m_RumbleSent >= kRumbleRenewMs) SendRumble();
        return InputResult::Ok;
    }

    bool GetState(PadState& out) override
    {
        if (!SDL_JoystickGetAttached(m_Joystick)) return false;
        std::memset(&out, 0, sizeof out);
        // The zero left by memset would mean "up" for the hat, so the centred value has to be set
        // explicitly.
        out.hat = kHatCentred;
        if (m_Controller) {
            out.x = ScaleAxis(SDL_GameControllerGetAxis(m_Controller, SDL_CONTROLLER_AXIS_LEFTX));
            out.y = ScaleAxis(SDL_GameControllerGetAxis(m_Controller, SDL_CONTROLLER_AXIS_LEFTY));
            out.z = ScaleAxis(SDL_GameControllerGetAxis(m_Controller, SDL_CONTROLLER_AXIS_RIGHTX));
            out.rz = ScaleAxis(SDL_GameControllerGetAxis(m_Controller, SDL_CONTROLLER_AXIS_RIGHTY));
            // The four direction buttons are gathered into an SDL hat mask so that both kinds of
            // pad share one conversion: up and right together give 4500.
            uint8_t hat = 0;
            if (Button(SDL_CONTROLLER_BUTTON_DPAD_UP)) hat |= SDL_HAT_UP;
            if (Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) hat |= SDL_HAT_RIGHT;
            if (Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN)) hat |= SDL_HAT_DOWN;
            if (Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) hat |= SDL_HAT_LEFT;
            out.hat = HatToHundredths(hat);
            for (int i = 0; i < 12; ++i) {
                bool held;
                if (kControllerButtons[i] != SDL_CONTROLLER_BUTTON_INVALID)
                    held = Button(kControllerButtons[i]);
                else
                    held = SDL_GameControllerGetAxis(m_Controller, kTriggerAxes[i - 4]) >= kTriggerPressed;
                out.buttons[i] = held ? 0x80 : 0;
            }
            return true;
        }
        // A plain joystick has no mapping, so axes and buttons are taken in the device's own
        // order. Axes it lacks stay 0 and buttons it lacks stay released.
        const int axes = SDL_JoystickNumAxes(m_Joystick);
        int32_t* const targets[4] = {&out.x, &out.y, &out.z, &out.rz};
        for (int i = 0; i < 4 && i < axes; ++i) *targets[i] = ScaleAxis(SDL_JoystickGetAxis(m_Joystick, i));
        if (SDL_JoystickNumHats(m_Joystick) > 0) out.hat = HatToHundredths(SDL_JoystickGetHat(m_Joystick, 0));
        const int buttons = SDL_JoystickNumButtons(m_Joystick);
        for (int i = 0; i < 12 && i < buttons; ++i) out.buttons[i] = SDL_JoystickGetButton(m_Joystick, i) ? 0x80 : 0;
        return true;
    }

    void Rumble(uint16_t low, uint16_t high) override
    {
        // The strengths are kept so that Poll can resend them; a call with 0 for both stops the
        // rumble.
        m_Low = low;
        m_High = high;
        SendRumble();
    }

private:
    bool Button(SDL_GameControllerButton b) { return SDL_GameControllerGetButton(m_Controller, b) != 0; }

    void SendRumble()
    {
        SDL_JoystickRumble(m_Joystick, m_Low, m_High, kRumbleDurationMs);
        m_RumbleSent = SDL_GetTicks();
    }

    SDL_Joystick* m_Joystick;
    SDL_GameController* m_Controller;
    bool m_Acquired = false;
    uint16_t m_Low = 0;
    uint16_t m_High = 0;
    Uint32 m_RumbleSent = 0;
};

class SdlPadSource final : public PadSource {
public:
    bool Enumerate(FoundFn found, void* context) override
    {
        // The subsystem is started by the first Enumerate, not at construction. Until then Open
        // returns null and TakeDeviceChange returns false.
        if (!m_Initialised) {
            if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
            m_Initialised = true;
        }
        SDL_JoystickUpdate();
        const int count = SDL_NumJoysticks();
        if (count < 0) return false;
        // Records the baseline that TakeDeviceChange compares against, so devices listed here are
        // not reported as a change later.
        ListAttached(m_Attached);
        for (int i = 0; i < count; ++i) {
            PadDeviceInfo info{};
            const char* name = SDL_JoystickNameForIndex(i);
            info.name = name ? name : "";
            info.typeWord = TypeByte(i) | kPadTypeHid;
            // This is SDL's device index, the value Open expects. It can shift as devices come and
            // go, whereas the instance id below stays with one connection.
            info.index = i;
            const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
            static_assert(sizeof guid.data == sizeof info.guid);
            std::memcpy(info.guid, guid.data, sizeof info.guid);
            info.instance = SDL_JoystickGetDeviceInstanceID(i);
            found(info, context);
        }
        return true;
    }

    PadDevice* Open(int32_t index) override
    {
        if (!m_Initialised || index < 0 || index >= SDL_NumJoysticks()) return nullptr;
        if (SDL_IsGameController(index)) {
            SDL_GameController* controller = SDL_GameControllerOpen(index);
            if (!controller) return nullptr;
            return new SdlPadDevice(SDL_GameControllerGetJoystick(controller), controller);
        }
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (!joystick) return nullptr;
        return new SdlPadDevice(joystick, nullptr);
    }

    // SDL finds devices plugged in or out when its joysticks are updated; each attached
    // device has an instance id of its own, so a changed list of ids is a change, even
    // when a device went and came back between two calls. This reads SDL's list itself
    // rather than its device events, so it does not depend on who pumps the event queue.
    bool TakeDeviceChange() override
    {
        if (!m_Initialised) return false;
        SDL_JoystickUpdate();
        // Replugging the second of two pads may turn ids {0, 1} into {0, 2}: the count is equal
        // but the lists differ.
        ListAttached(m_Scratch);
        if (m_Scratch == m_Attached) return false;
        // The new list becomes the baseline, so one change is reported once; the old vector's
        // storage is reused on the next call.
        m_Attached.swap(m_Scratch);
        return true;
    }

    void Release() override
    {
        // Quit is called only after a successful init, since SDL counts the two against each
        // other. A later Enumerate starts the subsystem again.
        if (m_Initialised) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        m_Initialised = false;
        m_Attached.clear();
    }

private:
    static void ListAttached(std::vector<SDL_JoystickID>& out)
    {
        out.clear();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) out.push_back(SDL_JoystickGetDeviceInstanceID(i));
    }

    bool m_Initialised = false;
    std::vector<SDL_JoystickID> m_Attached;  // instance ids at the last look
    std::vector<SDL_JoystickID> m_Scratch;
};

SdlKeyboardSource s_SdlKeyboard;
SdlPadSource s_SdlPads;
// Null selects the SDL source. Installed sources are only pointed to, never deleted here, so they
// must outlive their use.
KeyboardSource* s_Keyboard = nullptr;
PadSource* s_Pads = nullptr;

}  // namespace

// Labels for the controller slots, in the same order as kControllerButtons and its trigger gap;
// change both together.
const char* const kControllerButtonOrder[12] = {
    "Y (north)",      "B (east)",        "A (south)", "X (west)",   "left trigger", "right trigger",
    "left shoulder",  "right shoulder",  "back",      "start",      "left stick",   "right stick",
};

int32_t ScaleAxis(int16_t value)
{
    // 32767 gives 1000 and 16384 gives 500; -32768 works out at about -1000.03 and rounds to
    // -1000.
    const long scaled = std::lround(double(value) * 1000.0 / 32767.0);
    return int32_t(scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled);
}

// Angles run clockwise from up in hundredths of a degree. No direction, or an opposing pair such
// as up with down, matches no case and counts as centred.
uint32_t HatToHundredths(uint8_t sdlHat)
{
    switch (sdlHat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kHatCentred;
    }
}

KeyboardSource& GetKeyboardSource() { return s_Keyboard ? *s_Keyboard : s_SdlKeyboard; }
void SetKeyboardSource(KeyboardSource* source) { s_Keyboard = source; }
PadSource& GetPadSource() { return s_Pads ? *s_Pads : s_SdlPads; }
void SetPadSource(PadSource* source) { s_Pads = source; }

}  // namespace Platform
