#pragma once
// Keyboard and game-controller input behind interfaces, so that tests inject key
// states, layouts, locales and controllers. The real sources read SDL2.
//
// A program without input focus reads every key up and every controller released:
// reading then fails (not acquired) and acquiring fails until focus returns.
#include <cstdint>
#include <string>

namespace Platform {

// Result of reading a device, in the order of the engine's retry rules.
enum class InputResult : uint8_t {
    Ok,           // the state was read
    NothingToDo,  // the device needs no poll (counts as success)
    InputLost,    // the device was lost; acquire again, then read again
    NotAcquired,  // the device is not acquired; acquire again, then read again
    Failed,       // any other failure
};

// ---- Keyboard -------------------------------------------------------------

// Scan codes are the USB HID keyboard usages (SDL scancodes are the same numbers).
constexpr int kScanPrintScreen = 70;
constexpr int kScanPause = 72;

class KeyboardSource {
public:
    virtual ~KeyboardSource() = default;
    // Starts reading (Pause and Print Screen are latched from here on); false when
    // the keyboard cannot be used at all.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // Takes the device for this program; false while the program has no focus.
    virtual bool Acquire() = 0;
    // 256 state bytes indexed by scan code; the high bit marks a held key, and a key
    // pressed since the last read (Open starts the watch) even when it is up again.
    virtual InputResult ReadState(uint8_t state[256]) = 0;
    // Whether the key was pressed since the last call for it (Pause, Print Screen:
    // keys whose press and release can come between two reads).
    virtual bool TakeLatchedPress(int scanCode) = 0;
    // The character the key types in the current keyboard layout, with or without
    // Shift; false when the layout gives none (unknown key, control character, or a
    // shifted character the layout does not report).
    virtual bool Translate(int scanCode, bool shift, char16_t& out) = 0;
    // The locale that names the user's language ("en_GB.UTF-8"; "" when unset).
    virtual std::string LocaleName() = 0;
};

// The first non-empty of LC_ALL, LC_MESSAGES and LANG ("" when none is set).
std::string LocaleFromEnvironment();

// ---- Game controllers -------------------------------------------------------

// Device type bytes, as the engine's enumeration rules name them.
constexpr uint8_t kPadTypeKeyboard = 0x13;
constexpr uint8_t kPadTypeJoystick = 0x14;
constexpr uint8_t kPadTypeGamepad = 0x15;
constexpr uint8_t kPadTypeDriving = 0x16;
constexpr uint8_t kPadTypeFlight = 0x17;
constexpr uint8_t kPadTypeSupplemental = 0x1A;
// Device type word: the type byte in bits 0-7; bit 16 marks a HID device.
constexpr uint32_t kPadTypeHid = 0x10000;

struct PadDeviceInfo {
    const char* name;     // product name (valid during the enumeration call)
    uint32_t typeWord;    // see kPadType*
    int32_t index;        // the source's own device number
    uint8_t guid[16];     // device identifier (the same for every device of one product)
    int32_t instance;     // the same while the device stays attached; new when it is attached again
};

// A hat's centred position (its low 16 bits all set).
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
constexpr int kPadStateButtons = 16;

// One read of a controller. Axes run from -1000 to 1000 (negative is up or left);
// the hat gives hundredths of degrees clockwise from up, or kHatCentred; buttons
// are 0x80 while held.
struct PadState {
    int32_t x, y, z, rz;
    uint32_t hat;
    uint8_t buttons[kPadStateButtons];
};

class PadDevice {
public:
    virtual ~PadDevice() = default;
    // Whether the device has rumble motors.
    virtual bool HasRumble() = 0;
    // False once the device was unplugged (it does not come back: a device attached
    // again is listed anew).
    virtual bool IsAttached() = 0;
    virtual bool Acquire() = 0;
    // Brings the device's state up to date.
    virtual InputResult Poll() = 0;
    // The state of the last poll; false when it cannot be read.
    virtual bool GetState(PadState& out) = 0;
    // Runs the low- and high-frequency motors (0 stops them) until the next call.
    virtual void Rumble(uint16_t low, uint16_t high) = 0;
};

class PadSource {
public:
    virtual ~PadSource() = default;
    // Calls found for every attached device; false when the devices cannot be listed.
    using FoundFn = void (*)(const PadDeviceInfo& info, void* context);
    virtual bool Enumerate(FoundFn found, void* context) = 0;
    // Opens a listed device by its index; null when that fails. Closed by deleting it.
    virtual PadDevice* Open(int32_t index) = 0;
    // Whether a device was attached or detached since the last call or the last
    // enumeration; false before the first enumeration.
    virtual bool TakeDeviceChange() = 0;
    // Ends the use of the source (after every device was closed).
    virtual void Release() = 0;
};

// SDL2 controllers. A device SDL knows as a game controller reports its standard
// mapping: left stick X/Y, right stick Z/Rz, the d-pad as the hat, buttons 0-11 in
// the order of kControllerButtonOrder (the two triggers count as buttons when
// pressed halfway). Any other joystick reports its axes 0-3 as X, Y, Z, Rz, its
// first hat and its buttons 0-11.
extern const char* const kControllerButtonOrder[12];

// Rescales an SDL axis (-32768..32767) to -1000..1000.
int32_t ScaleAxis(int16_t value);
// SDL hat bits to hundredths of degrees (kHatCentred when centred).
uint32_t HatToHundredths(uint8_t sdlHat);

// The sources the engine reads: the SDL ones unless a test installs others.
KeyboardSource& GetKeyboardSource();
void SetKeyboardSource(KeyboardSource* source);  // null restores SDL's
PadSource& GetPadSource();
void SetPadSource(PadSource* source);  // null restores SDL's

// Whether this program has input focus: no window of the program exists, or one of
// them has keyboard focus.
bool ProgramHasInputFocus();

}  // namespace Platform
