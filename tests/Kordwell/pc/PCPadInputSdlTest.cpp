// Controllers through SDL: virtual joysticks stand in for devices. A virtual game
// controller reports through SDL's standard mapping, any other joystick through its
// axes, hat and buttons in order; rumble reaches the device's motors; a pad unplugged
// and plugged in again while the program runs goes missing and comes back.
#include "Kordwell/pc/PCPadInput.h"
#include "tests/support/SettingsFileBuilder.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

namespace {

struct RumbleLog {
    std::vector<std::pair<Uint16, Uint16>> calls;
};

int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high)
{
    static_cast<RumbleLog*>(userdata)->calls.emplace_back(low, high);
    return 0;
}

class SdlPads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc pad{};
        pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        pad.naxes = SDL_CONTROLLER_AXIS_MAX;
        pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        pad.name = "Virtual Pad";
        pad.userdata = &m_Rumble;
        pad.Rumble = &RecordRumble;
        m_PadIndex = SDL_JoystickAttachVirtualEx(&pad);
        ASSERT_GE(m_PadIndex, 0) << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(m_PadIndex));
        m_StickIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 1);
        ASSERT_GE(m_StickIndex, 0) << SDL_GetError();
        m_PadHandle = SDL_JoystickOpen(m_PadIndex);
        m_StickHandle = SDL_JoystickOpen(m_StickIndex);
        ASSERT_TRUE(m_PadHandle && m_StickHandle);
    }
    void TearDown() override
    {
        if (m_PadHandle) SDL_JoystickClose(m_PadHandle);
        if (m_StickHandle) SDL_JoystickClose(m_StickHandle);
        SDL_JoystickDetachVirtual(m_StickIndex);
        SDL_JoystickDetachVirtual(m_PadIndex);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    TestSupport::ScopedSettingsFile m_Settings;
    RumbleLog m_Rumble;
    int m_PadIndex = -1;
    int m_StickIndex = -1;
    SDL_Joystick* m_PadHandle = nullptr;
    SDL_Joystick* m_StickHandle = nullptr;
};

}  // namespace

TEST_F(SdlPads, GameControllerAndPlainJoystickFeedTheProfiles)
{
    PCPadInput pads;
    ASSERT_TRUE(pads.Init());
    ASSERT_EQ(pads.m_Count, 2);
    const int pad = m_PadIndex < m_StickIndex ? 0 : 1;
    const int stick = 1 - pad;
    EXPECT_STREQ(pads.m_ProductName, stick == 1 ? SDL_JoystickName(m_StickHandle) : "Virtual Pad");
    EXPECT_STREQ(pads.m_PadProductName[pad], "Virtual Pad");
    EXPECT_STREQ(pads.m_PadProductName[stick], SDL_JoystickName(m_StickHandle));
    EXPECT_EQ(pads.m_Profile[pad], 1u);

    // Game controller: left stick right, right stick up, d-pad down, south button (2)
    // and the right trigger (5) pressed.
    SDL_JoystickSetVirtualAxis(m_PadHandle, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(m_PadHandle, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    SDL_JoystickSetVirtualAxis(m_PadHandle, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(m_PadHandle, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(m_PadHandle, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
    // Plain joystick: axis 2 (Z) left, hat right and up, button 9.
    SDL_JoystickSetVirtualAxis(m_StickHandle, 2, -32768);
    SDL_JoystickSetVirtualHat(m_StickHandle, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(m_StickHandle, 9, 1);
    pads.PollAll();

    // Profile 1: button 2 -> bit 16, button 5 -> bit 17; X right bit 7, Rz up bit 8.
    EXPECT_EQ(pads.m_Raw[pad], (1u << 1) | (1u << 7) | (1u << 8) | (1u << 16) | (1u << 17));
    EXPECT_FLOAT_EQ(pads.m_Analog[pad][0], 1.0f);
    EXPECT_FLOAT_EQ(pads.m_Analog[pad][3], -1.0f);
    // Button 9 -> bit 23, Z left bit 10, hat 4500 up and right.
    EXPECT_EQ(pads.m_Raw[stick], (1u << 0) | (1u << 3) | (1u << 10) | (1u << 23));
    EXPECT_FLOAT_EQ(pads.m_Analog[stick][2], -1.0f);

    // Rumble: motor strengths x 256 drive the low- and high-frequency motors.
    ASSERT_TRUE(pads.m_HasForceFeedback[pad]);
    EXPECT_FALSE(pads.m_HasForceFeedback[stick]);
    m_Rumble.calls.clear();
    pads.SetRumbleEnabled(1);
    pads.Rumble(pad, 128, 2);
    pads.PollAll();
    pads.PollAll();
    ASSERT_EQ(m_Rumble.calls.size(), 2u);
    EXPECT_EQ(m_Rumble.calls[0], (std::pair<Uint16, Uint16>{32768, 32768}));
    EXPECT_EQ(m_Rumble.calls[1], (std::pair<Uint16, Uint16>{0, 0}));
}

TEST(SdlPadHotPlug, AVirtualPadUnpluggedGoesMissingAndPluggedBackReturnsToItsPad)
{
    TestSupport::ScopedSettingsFile settings;
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Hot Plug Pad";
    // SDL's device index of the attached virtual pad (-1: none).
    const auto indexOfPad = [] {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickIsVirtual(i) && std::string(SDL_JoystickNameForIndex(i)) == "Hot Plug Pad") return i;
        return -1;
    };
    ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    {
        PCPadInput pads;
        ASSERT_TRUE(pads.Init());
        int pad = -1;
        for (int p = 0; p < pads.m_Count; ++p)
            if (std::string(pads.m_PadProductName[p]) == "Hot Plug Pad") pad = p;
        ASSERT_GE(pad, 0);
        const uint8_t count = pads.m_Count;
        pads.PollAll();
        ASSERT_TRUE(pads.IsConnected(pad));

        ASSERT_EQ(SDL_JoystickDetachVirtual(indexOfPad()), 0) << SDL_GetError();
        pads.PollAll();
        EXPECT_FALSE(pads.IsConnected(pad));

        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
        pads.PollAll();
        EXPECT_TRUE(pads.IsConnected(pad));
        EXPECT_EQ(pads.m_Count, count);
        // The new attachment is the one read: its south button is raw bit 16 (profile 1).
        SDL_Joystick* handle = SDL_JoystickOpen(indexOfPad());
        ASSERT_NE(handle, nullptr);
        SDL_JoystickSetVirtualButton(handle, SDL_CONTROLLER_BUTTON_A, 1);
        pads.PollAll();
        EXPECT_EQ(pads.m_Raw[pad], 1u << 16);
        SDL_JoystickClose(handle);
        SDL_JoystickDetachVirtual(indexOfPad());
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST(SdlPadScaling, AxesAndHats)
{
    EXPECT_EQ(Platform::ScaleAxis(32767), 1000);
    EXPECT_EQ(Platform::ScaleAxis(-32768), -1000);
    EXPECT_EQ(Platform::ScaleAxis(0), 0);
    EXPECT_EQ(Platform::ScaleAxis(16384), 500);
    EXPECT_EQ(Platform::HatToHundredths(SDL_HAT_CENTERED), Platform::kHatCentred);
    EXPECT_EQ(Platform::HatToHundredths(SDL_HAT_UP), 0u);
    EXPECT_EQ(Platform::HatToHundredths(SDL_HAT_LEFTDOWN), 22500u);
    EXPECT_EQ(Platform::HatToHundredths(SDL_HAT_LEFTUP), 31500u);
}
