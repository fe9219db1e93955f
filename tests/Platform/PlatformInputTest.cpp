// The SDL input sources read straight, without the engine's pad rules on top: virtual
// joysticks stand in for controllers, pushed key events for the keyboard.
#include "Platform/PlatformInput.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Platform::InputResult;
using Platform::PadDeviceInfo;
using Platform::PadState;

struct Found {
    std::string name;
    uint32_t typeWord;
    int32_t index;
    int32_t instance;
    std::vector<uint8_t> guid;
};

void Collect(const PadDeviceInfo& info, void* context)
{
    static_cast<std::vector<Found>*>(context)->push_back(
        {info.name, info.typeWord, info.index, info.instance, std::vector<uint8_t>(info.guid, info.guid + 16)});
}

struct RumbleLog {
    std::vector<std::pair<Uint16, Uint16>> calls;
};

int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high)
{
    static_cast<RumbleLog*>(userdata)->calls.emplace_back(low, high);
    return 0;
}

// Virtual devices attached for one test and detached after it; the pad source is
// released after each test so the next starts from nothing.
class SdlPadSource : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError(); }
    void TearDown() override
    {
        m_Devices.clear();
        for (const std::string& name : m_Attached)
            if (const int i = IndexOf(name); i >= 0) SDL_JoystickDetachVirtual(i);
        Platform::GetPadSource().Release();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // A virtual game controller with the standard axes and buttons and rumble motors.
    void AttachController(const char* name)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = name;
        desc.userdata = &m_Rumble;
        desc.Rumble = &RecordRumble;
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
        m_Attached.push_back(name);
    }
    void AttachJoystick(const char* name, SDL_JoystickType type, int axes, int buttons, int hats)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
        m_Attached.push_back(name);
    }
    void Detach(const std::string& name) { ASSERT_EQ(SDL_JoystickDetachVirtual(IndexOf(name)), 0); }
    static int IndexOf(const std::string& name)
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickIsVirtual(i) && SDL_JoystickNameForIndex(i) && name == SDL_JoystickNameForIndex(i))
                return i;
        return -1;
    }
    std::vector<Found> Enumerate()
    {
        std::vector<Found> found;
        EXPECT_TRUE(Platform::GetPadSource().Enumerate(&Collect, &found));
        return found;
    }
    // Opens the named device through the source; its SDL handle drives the virtual inputs.
    Platform::PadDevice* Open(const std::string& name, SDL_Joystick** handle)
    {
        const int index = IndexOf(name);
        m_Devices.emplace_back(Platform::GetPadSource().Open(index));
        *handle = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        return m_Devices.back().get();
    }
    static PadState Read(Platform::PadDevice& device)
    {
        PadState state;
        std::memset(&state, 0x5A, sizeof state);
        EXPECT_EQ(device.Poll(), InputResult::Ok);
        EXPECT_TRUE(device.GetState(state));
        return state;
    }

    RumbleLog m_Rumble;
    std::vector<std::string> m_Attached;
    std::vector<std::unique_ptr<Platform::PadDevice>> m_Devices;
};

}  // namespace

// Each device is listed with its name, its SDL index and instance, its product
// identifier, and the type byte its kind calls for, marked as a HID device.
TEST_F(SdlPadSource, EnumerationNamesEachDeviceWithItsTypeWord)
{
    AttachController("Enum Gamepad");
    struct Row {
        const char* name;
        SDL_JoystickType type;
        uint32_t typeByte;
    };
    const Row rows[] = {{"Enum Stick", SDL_JOYSTICK_TYPE_UNKNOWN, Platform::kPadTypeJoystick},
                        {"Enum Wheel", SDL_JOYSTICK_TYPE_WHEEL, Platform::kPadTypeDriving},
                        {"Enum Flight", SDL_JOYSTICK_TYPE_FLIGHT_STICK, Platform::kPadTypeFlight},
                        {"Enum Throttle", SDL_JOYSTICK_TYPE_THROTTLE, Platform::kPadTypeFlight},
                        {"Enum Guitar", SDL_JOYSTICK_TYPE_GUITAR, Platform::kPadTypeSupplemental},
                        {"Enum Drums", SDL_JOYSTICK_TYPE_DRUM_KIT, Platform::kPadTypeSupplemental},
                        {"Enum Dance", SDL_JOYSTICK_TYPE_DANCE_PAD, Platform::kPadTypeSupplemental}};
    for (const Row& row : rows) AttachJoystick(row.name, row.type, 2, 4, 0);
    const auto found = Enumerate();
    ASSERT_EQ(found.size(), size_t(SDL_NumJoysticks()));
    auto find = [&](const std::string& name) -> const Found* {
        for (const Found& f : found)
            if (f.name == name) return &f;
        return nullptr;
    };
    const Found* pad = find("Enum Gamepad");
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(pad->typeWord, Platform::kPadTypeGamepad | Platform::kPadTypeHid);
    for (const Row& row : rows) {
        const Found* f = find(row.name);
        ASSERT_NE(f, nullptr) << row.name;
        EXPECT_EQ(f->typeWord, row.typeByte | Platform::kPadTypeHid) << row.name;
    }
    for (const Found& f : found) {
        EXPECT_EQ(f.index, IndexOf(f.name)) << f.name;
        EXPECT_EQ(f.instance, SDL_JoystickGetDeviceInstanceID(f.index)) << f.name;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(f.index);
        EXPECT_EQ(f.guid, std::vector<uint8_t>(guid.data, guid.data + 16)) << f.name;
    }
}

// A game controller through the standard mapping: left stick X/Y, right stick Z/Rz,
// the d-pad as the hat, the twelve buttons in their order, each trigger a button
// from half its travel.
TEST_F(SdlPadSource, GameControllerReportsItsStandardMapping)
{
    AttachController("Mapped Pad");
    Enumerate();
    SDL_Joystick* handle = nullptr;
    Platform::PadDevice* device = Open("Mapped Pad", &handle);
    ASSERT_NE(device, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(device->IsAttached());
    EXPECT_TRUE(device->HasRumble());
    ASSERT_TRUE(device->Acquire());

    // At rest: centred sticks and hat, nothing held.
    PadState state = Read(*device);
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(state.rz, 0);
    EXPECT_EQ(state.hat, Platform::kHatCentred);
    EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons),
              std::vector<uint8_t>(Platform::kPadStateButtons, 0));

    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_LEFTY, 16384);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(handle, SDL_CONTROLLER_AXIS_RIGHTY, -16384);
    state = Read(*device);
    EXPECT_EQ(state.x, -1000);
    EXPECT_EQ(state.y, 500);
    EXPECT_EQ(state.z, 1000);
    EXPECT_EQ(state.rz, -500);

    // Each button alone, at its place in the order.
    const SDL_GameControllerButton order[12] = {
        SDL_CONTROLLER_BUTTON_Y,            SDL_CONTROLLER_BUTTON_B,           SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_X,            SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,        SDL_CONTROLLER_BUTTON_LEFTSTICK,   SDL_CONTROLLER_BUTTON_RIGHTSTICK};
    for (int b = 0; b < 12; ++b) {
        if (order[b] == SDL_CONTROLLER_BUTTON_INVALID) continue;
        SDL_JoystickSetVirtualButton(handle, order[b], 1);
        state = Read(*device);
        std::vector<uint8_t> expected(Platform::kPadStateButtons, 0);
        expected[b] = 0x80;
        EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons), expected)
            << Platform::kControllerButtonOrder[b];
        EXPECT_EQ(state.hat, Platform::kHatCentred) << Platform::kControllerButtonOrder[b];
        SDL_JoystickSetVirtualButton(handle, order[b], 0);
    }

    // Triggers: just under half their travel is released, half is pressed. SDL maps a
    // trigger's raw -32768..32767 onto 0..32767: raw 0 reads 16383, raw 1 reads 16384.
    SDL_GameController* controller = SDL_GameControllerFromInstanceID(SDL_JoystickInstanceID(handle));
    ASSERT_NE(controller, nullptr);
    struct Trigger {
        SDL_GameControllerAxis axis;
        int button;
    };
    for (Trigger t : {Trigger{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 4}, Trigger{SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 5}})
        for (auto [raw, value, held] : {std::tuple{0, 16383, 0}, {1, 16384, 0x80}, {32767, 32767, 0x80},
                                        {-32768, 0, 0}}) {
            SDL_JoystickSetVirtualAxis(handle, t.axis, Sint16(raw));
            state = Read(*device);
            ASSERT_EQ(SDL_GameControllerGetAxis(controller, t.axis), value);
            std::vector<uint8_t> expected(Platform::kPadStateButtons, 0);
            expected[t.button] = uint8_t(held);
            EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons), expected)
                << Platform::kControllerButtonOrder[t.button] << " at " << value;
        }

    // The d-pad as a hat, diagonals included.
    struct Dpad {
        std::vector<SDL_GameControllerButton> held;
        uint32_t hundredths;
    };
    const Dpad dpads[] = {{{SDL_CONTROLLER_BUTTON_DPAD_UP}, 0},
                          {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 4500},
                          {{SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 9000},
                          {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT}, 13500},
                          {{SDL_CONTROLLER_BUTTON_DPAD_DOWN}, 18000},
                          {{SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 22500},
                          {{SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 27000},
                          {{SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT}, 31500}};
    for (const Dpad& d : dpads) {
        for (SDL_GameControllerButton b : d.held) SDL_JoystickSetVirtualButton(handle, b, 1);
        state = Read(*device);
        EXPECT_EQ(state.hat, d.hundredths);
        EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons),
                  std::vector<uint8_t>(Platform::kPadStateButtons, 0))
            << d.hundredths;
        for (SDL_GameControllerButton b : d.held) SDL_JoystickSetVirtualButton(handle, b, 0);
    }
}

// Any other joystick: axes 0-3 as X, Y, Z, Rz, its first hat, buttons 0-11 in order
// (a thirteenth is not read); a joystick with fewer axes, buttons and no hat reports
// the rest at rest.
TEST_F(SdlPadSource, PlainJoystickReportsAxesHatAndButtonsInOrder)
{
    AttachJoystick("Plain Stick", SDL_JOYSTICK_TYPE_UNKNOWN, 5, 13, 2);
    AttachJoystick("Small Stick", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 3, 0);
    Enumerate();
    SDL_Joystick* handle = nullptr;
    Platform::PadDevice* device = Open("Plain Stick", &handle);
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(device->HasRumble());
    ASSERT_TRUE(device->Acquire());
    const Sint16 axes[5] = {32767, -32768, 16384, -16384, 32767};
    for (int a = 0; a < 5; ++a) SDL_JoystickSetVirtualAxis(handle, a, axes[a]);
    SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_LEFTDOWN);
    SDL_JoystickSetVirtualHat(handle, 1, SDL_HAT_UP);
    for (int b : {0, 3, 11, 12}) SDL_JoystickSetVirtualButton(handle, b, 1);
    PadState state = Read(*device);
    EXPECT_EQ(state.x, 1000);
    EXPECT_EQ(state.y, -1000);
    EXPECT_EQ(state.z, 500);
    EXPECT_EQ(state.rz, -500);
    EXPECT_EQ(state.hat, 22500u);
    std::vector<uint8_t> expected(Platform::kPadStateButtons, 0);
    expected[0] = expected[3] = expected[11] = 0x80;
    EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons), expected);

    SDL_Joystick* small = nullptr;
    Platform::PadDevice* smallDevice = Open("Small Stick", &small);
    ASSERT_NE(smallDevice, nullptr);
    ASSERT_TRUE(smallDevice->Acquire());
    SDL_JoystickSetVirtualAxis(small, 0, -16384);
    SDL_JoystickSetVirtualAxis(small, 1, 32767);
    SDL_JoystickSetVirtualButton(small, 2, 1);
    state = Read(*smallDevice);
    EXPECT_EQ(state.x, -500);
    EXPECT_EQ(state.y, 1000);
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(state.rz, 0);
    EXPECT_EQ(state.hat, Platform::kHatCentred);
    expected.assign(Platform::kPadStateButtons, 0);
    expected[2] = 0x80;
    EXPECT_EQ(std::vector<uint8_t>(state.buttons, state.buttons + Platform::kPadStateButtons), expected);
}

// A device reads only once acquired; unplugged, it reports the input lost, cannot be
// acquired or read, and stays unplugged.
TEST_F(SdlPadSource, PollNeedsAcquireAndAnUnpluggedDeviceIsLost)
{
    AttachController("Lost Pad");
    Enumerate();
    SDL_Joystick* handle = nullptr;
    Platform::PadDevice* device = Open("Lost Pad", &handle);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Poll(), InputResult::NotAcquired);
    ASSERT_TRUE(device->Acquire());
    EXPECT_EQ(device->Poll(), InputResult::Ok);
    Detach("Lost Pad");
    EXPECT_FALSE(device->IsAttached());
    EXPECT_EQ(device->Poll(), InputResult::InputLost);
    EXPECT_FALSE(device->Acquire());
    PadState state;
    EXPECT_FALSE(device->GetState(state));
    AttachController("Lost Pad");
    EXPECT_FALSE(device->IsAttached());
    EXPECT_EQ(device->Poll(), InputResult::InputLost);
}

// Rumble reaches the motors at once with the strengths given, and 0 stops them; a
// poll soon after does not send it again.
TEST_F(SdlPadSource, RumbleDrivesBothMotors)
{
    AttachController("Rumble Pad");
    Enumerate();
    SDL_Joystick* handle = nullptr;
    Platform::PadDevice* device = Open("Rumble Pad", &handle);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->Acquire());
    device->Rumble(1000, 40000);
    EXPECT_EQ(device->Poll(), InputResult::Ok);
    device->Rumble(0, 0);
    EXPECT_EQ(device->Poll(), InputResult::Ok);
    EXPECT_EQ(m_Rumble.calls, (std::vector<std::pair<Uint16, Uint16>>{{1000, 40000}, {0, 0}}));
}

// Opening needs a listed index; a device plugged in or out since the last look is a
// change once, and none is reported before the first enumeration or after release.
TEST_F(SdlPadSource, OpenAndDeviceChanges)
{
    Platform::PadSource& source = Platform::GetPadSource();
    AttachController("Change Pad");
    EXPECT_EQ(source.Open(0), nullptr);  // not yet enumerated
    EXPECT_FALSE(source.TakeDeviceChange());
    Enumerate();
    EXPECT_FALSE(source.TakeDeviceChange());
    EXPECT_EQ(source.Open(-1), nullptr);
    EXPECT_EQ(source.Open(SDL_NumJoysticks()), nullptr);

    AttachJoystick("Change Stick", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    EXPECT_TRUE(source.TakeDeviceChange());
    EXPECT_FALSE(source.TakeDeviceChange());
    Detach("Change Pad");
    EXPECT_TRUE(source.TakeDeviceChange());
    EXPECT_FALSE(source.TakeDeviceChange());
    // Gone and back between two looks: a new instance, so a change.
    Detach("Change Stick");
    AttachJoystick("Change Stick", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    EXPECT_TRUE(source.TakeDeviceChange());
    // Enumeration takes the current list as seen.
    AttachController("Change Pad");
    Enumerate();
    EXPECT_FALSE(source.TakeDeviceChange());

    source.Release();
    AttachJoystick("Change Late", SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    EXPECT_FALSE(source.TakeDeviceChange());
    EXPECT_EQ(source.Open(0), nullptr);
}

// Axes from SDL's -32768..32767 to -1000..1000, rounded to the nearest; hat bits to
// hundredths of degrees clockwise from up.
TEST(PlatformInputScaling, AxesRoundAndHatsGiveHundredths)
{
    for (auto [in, out] : {std::pair<int16_t, int32_t>{0, 0}, {32767, 1000}, {-32768, -1000}, {-32767, -1000},
                           {16384, 500}, {-16384, -500}, {16, 0}, {17, 1}, {-17, -1}, {32751, 1000}, {32749, 999}})
        EXPECT_EQ(Platform::ScaleAxis(in), out) << in;
    for (auto [hat, hundredths] :
         {std::pair<uint8_t, uint32_t>{SDL_HAT_UP, 0}, {SDL_HAT_RIGHTUP, 4500}, {SDL_HAT_RIGHT, 9000},
          {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000},
          {SDL_HAT_LEFTUP, 31500}, {SDL_HAT_CENTERED, Platform::kHatCentred},
          {SDL_HAT_UP | SDL_HAT_DOWN, Platform::kHatCentred}})
        EXPECT_EQ(Platform::HatToHundredths(hat), hundredths) << int(hat);
}

// The keyboard's layout: keys outside SDL's scan codes type nothing, nor do Delete
// and a shifted key other than a letter.
TEST(SdlKeyboardSource, TranslatesOnlyScanCodesThatTypeACharacter)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Platform::KeyboardSource& source = Platform::GetKeyboardSource();
    // The offscreen driver's layout is the default US one; 0 in the table: types nothing.
    struct Row {
        int scanCode;
        bool shift;
        char16_t typed;
    };
    const Row rows[] = {{SDL_SCANCODE_Z, false, u'z'}, {SDL_SCANCODE_Z, true, u'Z'},
                        {SDL_SCANCODE_1, false, u'1'}, {SDL_SCANCODE_1, true, 0},
                        {SDL_SCANCODE_SLASH, false, u'/'}, {SDL_SCANCODE_SLASH, true, 0},
                        {SDL_SCANCODE_SPACE, false, u' '}, {SDL_SCANCODE_SPACE, true, 0},
                        {SDL_SCANCODE_DELETE, false, 0},  // 0x7F
                        {SDL_SCANCODE_ESCAPE, false, 0},  // 0x1B
                        {SDL_SCANCODE_F2, false, 0},     {SDL_SCANCODE_LEFT, false, 0},
                        {0, false, 0}, {-1, false, 0}, {SDL_NUM_SCANCODES, false, 0}, {1000, true, 0}};
    for (const Row& row : rows) {
        char16_t c = u'?';
        EXPECT_EQ(source.Translate(row.scanCode, row.shift, c), row.typed != 0)
            << row.scanCode << (row.shift ? " with Shift" : "");
        EXPECT_EQ(c, row.typed ? row.typed : u'?') << row.scanCode << (row.shift ? " with Shift" : "");
    }
    char16_t c = u'?';
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Without the video subsystem there is no layout.
    EXPECT_FALSE(source.Translate(SDL_SCANCODE_Z, false, c));
}

// Closing forgets taps and latched keys and stops watching; opening twice watches once.
TEST(SdlKeyboardSource, CloseForgetsTapsAndLatchedKeys)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    Platform::KeyboardSource& source = Platform::GetKeyboardSource();
    ASSERT_TRUE(source.Open());
    ASSERT_TRUE(source.Open());
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // A scan code past the 256 the state holds is no tap of any key.
    for (SDL_Scancode key : {SDL_SCANCODE_A, SDL_SCANCODE_PAUSE, SDL_SCANCODE_PRINTSCREEN,
                             static_cast<SDL_Scancode>(300)}) {
        e.key.keysym.scancode = key;
        SDL_PushEvent(&e);
    }
    EXPECT_FALSE(source.TakeLatchedPress(SDL_SCANCODE_A));  // only Pause and Print Screen latch
    source.Close();
    uint8_t state[256];
    ASSERT_EQ(source.ReadState(state), InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_A], 0);
    EXPECT_FALSE(source.TakeLatchedPress(Platform::kScanPause));
    EXPECT_FALSE(source.TakeLatchedPress(Platform::kScanPrintScreen));
    SDL_PushEvent(&e);  // Print Screen again, closed
    EXPECT_FALSE(source.TakeLatchedPress(Platform::kScanPrintScreen));

    // Opened again: a tap of A reads held once, and after one close none is watched.
    ASSERT_TRUE(source.Open());
    e.key.keysym.scancode = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    ASSERT_EQ(source.ReadState(state), InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_A], 0x80);
    EXPECT_EQ(state[SDL_SCANCODE_B], 0);
    source.Close();
    SDL_PushEvent(&e);
    ASSERT_EQ(source.ReadState(state), InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_A], 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
