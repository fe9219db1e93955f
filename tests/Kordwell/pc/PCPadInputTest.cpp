// Game controllers: enumeration and profiles, the profile routines, polling with its
// retry and failure rules, the game's bindings, and rumble.
#include "Kordwell/pc/PCPadInput.h"
#include "tests/support/FakeInput.h"
#include "tests/support/SettingsFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Platform::InputResult;
using Platform::kPadTypeGamepad;
using Platform::kPadTypeHid;
using Platform::kPadTypeJoystick;
using Platform::kPadTypeKeyboard;
using TestSupport::FakePad;
using TestSupport::FakePadSource;
using TestSupport::PadLog;

namespace {

constexpr uint32_t Bit(int n) { return 1u << n; }

class Pads : public ::testing::Test {
protected:
    TestSupport::ScopedSettingsFile m_Settings;
    FakePadSource m_Source;

    // The lines of the settings file as written (CR LF line ends).
    std::vector<std::string> SettingsFileLines()
    {
        const std::string text = TestSupport::ReadFile(m_Settings.Path());
        std::vector<std::string> v;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            v.push_back(text.substr(start, end - start));
        return v;
    }
};

// One pad with the given profile, read from a fake device.
class OnePad : public Pads {
protected:
    PCPadInput* m_Pads = nullptr;
    FakePad* m_Pad = nullptr;

    void Make(const char* name, bool rumble = false)
    {
        m_Source.Add(name, kPadTypeGamepad | kPadTypeHid, rumble);
        m_Pads = new PCPadInput(&m_Source);
        ASSERT_TRUE(m_Pads->Init());
        ASSERT_EQ(m_Pads->m_Count, 1);
        m_Pad = m_Source.opened.at(0);
    }
    void TearDown() override { delete m_Pads; }

    Platform::PadState& S() { return m_Pad->state; }
    void Poll() { m_Pads->PollAll(); }
    uint32_t Raw() const { return m_Pads->m_Raw[0]; }
};

}  // namespace

TEST_F(Pads, EnumerationSkipsKeyboardsMiceAndOtherKindsAndChoosesProfiles)
{
    m_Source.Add("Keyboard Controller", kPadTypeGamepad | kPadTypeHid);
    m_Source.Add("USB  mouse", kPadTypeJoystick);  // second word only: not a mouse by name
    m_Source.Add("MOUSE\tpad", kPadTypeGamepad);
    m_Source.Add("Logitech Dual Action USB", kPadTypeGamepad | kPadTypeHid);
    m_Source.Add("Dual Shock Adaptor", kPadTypeGamepad);
    m_Source.Add("Some Wheel", Platform::kPadTypeDriving);
    m_Source.Add("Any Old Pad", kPadTypeJoystick);
    m_Source.Add("USB game device", kPadTypeKeyboard | kPadTypeHid);
    m_Source.Add("GIC pad", kPadTypeKeyboard | kPadTypeHid);
    m_Source.Add("USB game device", kPadTypeKeyboard);  // keyboard class without the HID bit
    m_Source.Add("USB keypad", kPadTypeKeyboard | kPadTypeHid);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    ASSERT_EQ(pads.m_Count, 6);
    EXPECT_EQ(std::vector<uint32_t>(pads.m_Profile, pads.m_Profile + 6),
              (std::vector<uint32_t>{1, 6, 3, 1, 2, 2}));
    // Each pad keeps its own product name; the engine's name is the last device's seen.
    EXPECT_EQ(std::vector<std::string>(pads.m_PadProductName, pads.m_PadProductName + 7),
              (std::vector<std::string>{"USB  mouse", "Logitech Dual Action USB", "Dual Shock Adaptor", "Any Old Pad",
                                        "USB game device", "GIC pad", ""}));
    EXPECT_STREQ(pads.m_ProductName, "USB keypad");
    // Pads are numbered in the order found; the device identifiers follow them.
    EXPECT_EQ(pads.m_DeviceId[0][0], 2);
    EXPECT_EQ(pads.m_DeviceId[1][0], 4);
    EXPECT_TRUE(pads.IsConnected(5));
    EXPECT_FALSE(pads.IsConnected(6));
    EXPECT_STREQ(pads.GetPadName(0), "1");
    // Every device not skipped by its name is written to the settings file (each line
    // directly after the section header).
    EXPECT_EQ(SettingsFileLines(),
              (std::vector<std::string>{"", "[Connected Device]", "Name USB keypad Dev 65555 ",
                                        "Name USB game device Dev 19 ", "Name GIC pad Dev 65555 ",
                                        "Name USB game device Dev 65555 ", "Name Any Old Pad Dev 20 ",
                                        "Name Some Wheel Dev 22 ", "Name Dual Shock Adaptor Dev 21 ",
                                        "Name Logitech Dual Action USB Dev 65557 ", "Name USB  mouse Dev 20 "}));
}

TEST_F(Pads, ProductNameLosesControlCharactersBracketsAndEqualsInTheSettingsFile)
{
    m_Source.Add("[Evil]\r\nPad=1 [x]", kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    EXPECT_STREQ(pads.m_ProductName, "[Evil]\r\nPad=1 [x]");
    EXPECT_EQ(SettingsFileLines(), (std::vector<std::string>{"", "[Connected Device]", "Name Evil]Pad1 x] Dev 21 "}));
}

TEST_F(Pads, FailedEnumerationFailsAndUnopenedDevicesAreNeverPolled)
{
    m_Source.enumerates = false;
    PCPadInput failing(&m_Source);
    EXPECT_FALSE(failing.Init());

    m_Source.enumerates = true;
    m_Source.Add("Pad A", kPadTypeGamepad, false, false);
    m_Source.Add("Pad B", kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    EXPECT_EQ(pads.m_Count, 2);
    EXPECT_FALSE(pads.IsConnected(0));
    EXPECT_TRUE(pads.IsConnected(1));
    pads.PollAll();
    EXPECT_EQ(m_Source.opened.at(1)->polls, 1);
}

TEST_F(Pads, AtMostEightPadsAreTaken)
{
    for (int i = 0; i < 10; ++i) m_Source.Add("Pad " + std::to_string(i), kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    EXPECT_EQ(pads.m_Count, kPadCount);
    EXPECT_EQ(m_Source.opened.size(), size_t(kPadCount));
}

// Unplugging and plugging in while the program runs: an unplugged pad keeps its number,
// identifier and name without a device; its identifier brings a device back to it, and
// other devices take new pads.
TEST_F(Pads, UnpluggedPadsKeepTheirNumberUntilTheirDeviceComesBack)
{
    m_Source.Add("Pad A", kPadTypeGamepad | kPadTypeHid, true);
    m_Source.Add("Pad B", kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    pads.m_MapCount[0] = 1;
    pads.m_Maps[0][0] = {Bit(12), 0x4};
    m_Source.opened.at(0)->state.buttons[1] = 0x80;  // raw bit 12
    pads.PollAll();
    pads.UpdateButtons();
    ASSERT_EQ(pads.m_Buttons[0], 0x4u);
    const int bPolls = m_Source.opened.at(1)->polls;

    // Unplugged while held: closed, nothing reads held (mapped words included).
    m_Source.Unplug(0);
    m_Source.log.clear();
    pads.PollAll();
    pads.UpdateButtons();
    EXPECT_EQ(m_Source.log, (PadLog{"close 0"}));
    EXPECT_FALSE(pads.IsConnected(0));
    EXPECT_EQ(pads.m_Raw[0] | pads.m_RawPrevious[0] | pads.m_Buttons[0] | pads.m_ButtonsPrevious[0], 0u);
    EXPECT_FALSE(pads.m_HasForceFeedback[0]);
    EXPECT_EQ(pads.m_Count, 2);
    EXPECT_EQ(pads.m_DeviceId[0][0], 1);
    EXPECT_STREQ(pads.m_PadProductName[0], "Pad A");
    EXPECT_TRUE(pads.IsConnected(1));
    EXPECT_EQ(m_Source.opened.at(1)->polls, bPolls + 1);

    // Another product plugged in takes the next pad, not the missing one.
    m_Source.Add("Pad C", kPadTypeGamepad);
    pads.PollAll();
    EXPECT_EQ(pads.m_Count, 3);
    EXPECT_FALSE(pads.IsConnected(0));
    EXPECT_TRUE(pads.IsConnected(2));
    EXPECT_STREQ(pads.m_PadProductName[2], "Pad C");

    // The same product again takes its pad back, rumble prepared, and is read at once.
    m_Source.log.clear();
    m_Source.Plug(0);
    pads.PollAll();
    ASSERT_TRUE(pads.IsConnected(0));
    EXPECT_EQ(pads.m_Count, 3);
    EXPECT_TRUE(pads.m_HasForceFeedback[0]);
    EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 0 0"}));
    m_Source.opened.at(0)->state.buttons[1] = 0x80;
    pads.PollAll();
    EXPECT_EQ(pads.m_RawPressed[0], Bit(12));

    // Out and in again between two polls: the old device is closed, the new one opened
    // on the same pad.
    // (The new device may take the old one's address, so opens are counted.)
    const int opens = m_Source.opens;
    m_Source.Unplug(0);
    m_Source.Plug(0);
    m_Source.log.clear();
    pads.PollAll();
    EXPECT_EQ(m_Source.log, (PadLog{"close 0", "rumble 0 0 0"}));
    EXPECT_TRUE(pads.IsConnected(0));
    EXPECT_EQ(m_Source.opens, opens + 1);
    EXPECT_TRUE(m_Source.opened.at(0)->IsAttached());
}

TEST_F(Pads, WithEightPadsOnlyAReturningDeviceIsTaken)
{
    for (int i = 0; i < kPadCount; ++i) m_Source.Add("Pad " + std::to_string(i), kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    m_Source.Unplug(3);
    pads.PollAll();
    ASSERT_FALSE(pads.IsConnected(3));
    m_Source.Add("Pad 8", kPadTypeGamepad);
    pads.PollAll();
    EXPECT_EQ(pads.m_Count, kPadCount);
    EXPECT_FALSE(pads.IsConnected(3));
    EXPECT_EQ(m_Source.opened.count(8), 0u);
    // Two devices of one product: either brings the missing pad back.
    m_Source.devices[8].guid = 4;
    m_Source.Plug(8);
    pads.PollAll();
    EXPECT_TRUE(pads.IsConnected(3));
    EXPECT_EQ(m_Source.opened.count(8), 1u);
}

// A pad input with a word right behind it in memory: a scan running one pad past the
// eighth would read that word as a ninth pad's instance id.
namespace {
struct PadsFollowedByAWord : PCPadInput {
    using PCPadInput::PCPadInput;
    int32_t after = 0;
};
}  // namespace

// With all eight pads taken, the scan for devices already in use looks at those eight
// pads only: a returning device is taken back even when the memory past the pads holds
// its instance id beside a rumbling first pad.
TEST_F(Pads, WithEightPadsTheInUseScanStopsAtTheEighthPad)
{
    for (int i = 0; i < kPadCount; ++i) m_Source.Add("Pad " + std::to_string(i), kPadTypeGamepad, i == 0);
    PadsFollowedByAWord pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    pads.SetRumbleEnabled(1);
    pads.Rumble(0, 100, 50);
    m_Source.Unplug(3);
    pads.PollAll();
    ASSERT_FALSE(pads.IsConnected(3));
    m_Source.Plug(3);
    pads.after = m_Source.devices[3].instance;
    pads.PollAll();
    EXPECT_TRUE(pads.IsConnected(3));
    EXPECT_EQ(m_Source.opens, kPadCount + 1);
}

TEST(PadProfiles, ProductNamesChooseProfiles)
{
    const struct {
        const char* name;
        uint32_t profile;
    } cases[] = {
        {"PSX/USB Pad Adaptor (4-axis, 12-button, POV,effects)", 1},
        {"InterAct Pad", 1},
        {"firestorm dual power", 1},
        {"Thrustmaster HammerHead", 1},
        {"Dual HammerHead", 1},  // the HammerHead rule comes before the "Dual" one
        {"HammerHead Dual", 1},
        {"Dual Shock", 3},
        {"dual", 3},
        {"DualSense Wireless Controller", 1},
        {"4 axis 16 button joystick", 2},
        {"GIC USB", 2},
        {"2-axis, 4-button joystick", 4},
        {"Logitech Wingman RumblePad USB", 5},
        {"logitech dual action usb", 6},
        {"Logitech Dual Action", 1},
        {"PS Vibration Feedback Converter ", 7},
        {"PS Vibration Feedback Converter", 1},
        {"Xbox 360 Controller", 1},
        {"", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(PCPadInput::ProfileForName(c.name), c.profile) << c.name;
}

// The profile routines as a table: one state in, raw word and analog values out.
TEST(PadProfiles, ProfileRoutinesTable)
{
    struct Case {
        uint32_t profile;
        int32_t x, y, z, rz;
        uint32_t hat;
        int button;  // held button, -1 none
        uint32_t raw;
        float a0, a1, a2, a3;
    };
    constexpr uint32_t C = Platform::kHatCentred;
    const Case cases[] = {
        // Profile 1: axis 1000 gives 1.0 and the direction bit; 200 gives 0 and no bit.
        {1, 1000, 0, 0, 0, C, -1, Bit(7), 1.0f, 0, 0, 0},
        {1, 200, -200, 0, 0, C, -1, 0, 0, 0, 0, 0},
        {1, 0, -1000, 0, 0, C, -1, Bit(4), 0, -1.0f, 0, 0},
        {1, 0, 0, 600, -600, C, -1, Bit(11) | Bit(8), 0, 0, 0.5f, -0.5f},
        {1, 0, 0, 0, 0, 9000, -1, Bit(3), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 18000, -1, Bit(1), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 27000, -1, Bit(2), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 9001, -1, 0, 0, 0, 0, 0},  // between the eight directions: none
        {1, 0, 0, 0, 0, 13500, -1, Bit(1) | Bit(3), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 22500, -1, Bit(1) | Bit(2), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 31500, -1, Bit(0) | Bit(2), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, 0, 0, Bit(0) | Bit(14), 0, 0, 0, 0},
        {1, 0, 0, 0, 0, C, 9, Bit(23), 0, 0, 0, 0},
        // Profile 2: buttons 12-15 are the direction pad; radial dead zone 400.
        {2, 300, 0, 0, 0, 9000, 12, Bit(0), 0, 0, 0, 0},
        {2, 700, 0, 0, 0, C, 13, Bit(7) | Bit(3), 0.5f, 0, 0, 0},
        {2, 0, 0, 0, 1000, C, 14, Bit(9) | Bit(1), 0, 0, 0, 1.0f},
        {2, 0, 0, 0, 0, C, 15, Bit(2), 0, 0, 0, 0},
        {2, 0, 0, 0, 0, C, 1, Bit(15), 0, 0, 0, 0},
        // Profile 3: Z and Rz exchanged, for the bits and the analog values.
        {3, 0, 0, 1000, 0, C, -1, Bit(9), 0, 0, 0, 1.0f},
        {3, 0, 0, 0, -1000, C, 9, Bit(10) | Bit(18), 0, 0, -1.0f, 0},
        // Profile 5: a four-way hat, no stick bits, radial dead zone 64.
        {5, 0, 0, 0, 0, 13500, -1, 0, 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 0, -1, Bit(0), 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 9000, -1, Bit(3), 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 18000, -1, Bit(1), 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 31500, -1, 0, 0, 0, 0, 0},
        {5, 0, 0, 0, 0, 27000, 4, Bit(2) | Bit(12), 0, 0, 0, 0},
        {5, 1000, 0, 0, 0, C, 2, 0, 1.0f, 0, 0, 0},
        {5, 0, 500, 0, 0, C, -1, 0, 0, 436.0f / 936.0f, 0, 0},
        // Profile 6: no direction pad, left-stick bits only.
        {6, 0, 1000, 1000, 0, 0, 0, Bit(5) | Bit(14), 0, 1.0f, 1.0f, 0},
        // Profile 7: hat and sticks as profile 1, buttons as profile 2.
        {7, 0, 0, 0, 0, 4500, 1, Bit(0) | Bit(3) | Bit(15), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FakePadSource source;
        source.Add("pad", kPadTypeGamepad);
        TestSupport::ScopedSettingsFile settings;
        PCPadInput pads(&source);
        ASSERT_TRUE(pads.Init());
        pads.m_Profile[0] = c.profile;
        Platform::PadState s{};
        s.x = c.x;
        s.y = c.y;
        s.z = c.z;
        s.rz = c.rz;
        s.hat = c.hat;
        if (c.button >= 0) s.buttons[c.button] = 0x80;
        pads.ApplyProfile(0, s);
        const std::string what = "profile " + std::to_string(c.profile) + " x" + std::to_string(c.x) + " hat" +
                                 std::to_string(c.hat) + " button" + std::to_string(c.button);
        EXPECT_EQ(pads.m_Raw[0], c.raw) << what;
        EXPECT_FLOAT_EQ(pads.m_Analog[0][0], c.a0) << what;
        EXPECT_FLOAT_EQ(pads.m_Analog[0][1], c.a1) << what;
        EXPECT_FLOAT_EQ(pads.m_Analog[0][2], c.a2) << what;
        EXPECT_FLOAT_EQ(pads.m_Analog[0][3], c.a3) << what;
    }
}

TEST(PadProfiles, ButtonsMapToRawBitsPerProfile)
{
    const int expected[8][12] = {
        {},
        {14, 12, 16, 13, 15, 17, 20, 22, 21, 23, 18, 19},
        {12, 15, 13, 14, 21, 23, 20, 22, 19, 16, 17, 18},
        {12, 15, 13, 14, 21, 23, 20, 22, 19, 18, 16, 17},
        {},
        {13, 15, -1, 14, 12, -1, 20, 22, 18, -1, -1, -1},
        {14, 13, 15, 12, 22, 20, 23, 21, 18, 19, 16, 17},
        {12, 15, 13, 14, 21, 23, 20, 22, 19, 16, 17, 18},
    };
    FakePadSource source;
    source.Add("pad", kPadTypeGamepad);
    TestSupport::ScopedSettingsFile settings;
    PCPadInput pads(&source);
    ASSERT_TRUE(pads.Init());
    for (uint32_t profile : {1u, 2u, 3u, 5u, 6u, 7u}) {
        pads.m_Profile[0] = profile;
        for (int b = 0; b < 12; ++b) {
            Platform::PadState s{};
            s.hat = Platform::kHatCentred;
            s.buttons[b] = 0x80;
            pads.ApplyProfile(0, s);
            const int bit = expected[profile][b];
            EXPECT_EQ(pads.m_Raw[0], bit < 0 ? 0u : Bit(bit)) << "profile " << profile << " button " << b;
        }
    }
}

TEST_F(OnePad, ProfileFourOnlyMovesTheRawWordToPrevious)
{
    Make("2-axis, 4-button joystick");
    m_Pads->m_Raw[0] = 0x55;
    m_Pads->m_RawPressed[0] = 0x11;
    m_Pads->m_Analog[0][0] = 0.5f;
    S().x = 1000;
    S().buttons[0] = 0x80;
    Poll();
    EXPECT_EQ(m_Pads->m_RawPrevious[0], 0x55u);
    EXPECT_EQ(Raw(), 0x55u);
    EXPECT_EQ(m_Pads->m_RawPressed[0], 0x11u);
    EXPECT_FLOAT_EQ(m_Pads->m_Analog[0][0], 0.5f);
}

TEST_F(OnePad, PollingTracksPressedAndReleasedAndRetriesLostDevices)
{
    Make("Generic Pad");
    S().buttons[1] = 0x80;  // raw bit 12 in profile 1
    Poll();
    EXPECT_EQ(Raw(), Bit(12));
    EXPECT_EQ(m_Pads->m_RawPressed[0], Bit(12));
    Poll();
    EXPECT_EQ(m_Pads->m_RawPressed[0], 0u);
    EXPECT_EQ(m_Pads->m_RawPrevious[0], Bit(12));
    S().buttons[1] = 0;
    m_Pad->pollResult = InputResult::InputLost;  // acquired again, then read
    Poll();
    EXPECT_EQ(Raw(), 0u);
    EXPECT_EQ(m_Pads->m_RawReleased[0], Bit(12));

    // Nothing to poll counts as success; a state that cannot be read changes nothing.
    S().buttons[1] = 0x80;
    m_Pad->pollResult = InputResult::NothingToDo;
    Poll();
    EXPECT_EQ(Raw(), Bit(12));
    m_Pad->stateReads = false;
    S().buttons[1] = 0;
    Poll();
    EXPECT_EQ(Raw(), Bit(12));
    EXPECT_EQ(m_Pads->m_RawPressed[0], Bit(12));
}

TEST_F(OnePad, FailedPollOrFocusLossReadsAsReleased)
{
    Make("Generic Pad");
    for (int round = 0; round < 2; ++round) {
        m_Pad->pollResult = InputResult::Ok;
        m_Pad->focus = true;
        m_Pad->Acquire();
        S().buttons[1] = 0x80;
        S().x = 1000;
        Poll();
        Poll();
        ASSERT_EQ(Raw(), Bit(12) | Bit(7));
        if (round == 0) m_Pad->pollResult = InputResult::Failed;
        else m_Pad->focus = false;
        Poll();
        EXPECT_EQ(Raw(), 0u) << round;
        EXPECT_EQ(m_Pads->m_RawPrevious[0], 0u);
        EXPECT_EQ(m_Pads->m_RawPressed[0], 0u);
        EXPECT_EQ(m_Pads->m_RawReleased[0], 0u);
        EXPECT_FLOAT_EQ(m_Pads->m_Analog[0][0], 0.0f);
    }
}

TEST_F(Pads, UpdateButtonsMapsRawWordsThroughTheBindings)
{
    m_Source.Add("Pad", kPadTypeGamepad);
    PCPadInput pads(&m_Source);
    ASSERT_TRUE(pads.Init());
    pads.m_MapCount[0] = 3;
    pads.m_Maps[0][0] = {Bit(0) | Bit(4), 0x1};    // up on the pad or the stick
    pads.m_Maps[0][1] = {Bit(12), 0x2};
    pads.m_Maps[0][2] = {Bit(13), 0x2 | 0x8};

    pads.m_Raw[0] = Bit(4) | Bit(13);
    pads.UpdateButtons();
    EXPECT_EQ(pads.m_Buttons[0], 0xBu);
    EXPECT_EQ(pads.m_ButtonsPressed[0], 0xBu);
    pads.m_Raw[0] = Bit(12);
    pads.UpdateButtons();
    EXPECT_EQ(pads.m_Buttons[0], 0x2u);
    EXPECT_EQ(pads.m_ButtonsPrevious[0], 0xBu);
    EXPECT_EQ(pads.m_ButtonsPressed[0], 0u);
    EXPECT_EQ(pads.m_ButtonsReleased[0], 0x9u);

    // No bindings: all four mapped words are 0.
    pads.m_MapCount[0] = 0;
    pads.UpdateButtons();
    EXPECT_EQ(pads.m_Buttons[0] | pads.m_ButtonsPrevious[0] | pads.m_ButtonsPressed[0] |
                  pads.m_ButtonsReleased[0],
              0u);
    // Pads without a device are left alone.
    pads.m_MapCount[1] = 1;
    pads.m_Maps[1][0] = {~0u, 1};
    pads.m_Raw[1] = 1;
    pads.UpdateButtons();
    EXPECT_EQ(pads.m_Buttons[1], 0u);
}

TEST_F(OnePad, RumbleKeepsTheLongerCountdownAndCountsDownToZero)
{
    Make("Rumble Pad", true);
    // The effect is created and started (at zero) when the pad is opened.
    EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 0 0"}));
    m_Pads->SetRumbleEnabled(1);
    m_Source.log.clear();

    m_Pads->Rumble(0, 128, 30);
    m_Pads->Rumble(0, 64, 10);
    EXPECT_EQ(m_Pads->m_MotorFrames[0][0], 30u);
    EXPECT_EQ(m_Pads->m_MotorFrames[0][1], 30u);
    EXPECT_EQ(m_Pads->m_MotorStrength[0][0], 64);
    EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 32768 32768", "rumble 0 16384 16384"}));
    EXPECT_EQ(m_Pads->m_Effect[0].m_Magnitude, 23170u);  // isqrt(2 * 16384²)

    m_Source.log.clear();
    for (int i = 0; i < 29; ++i) Poll();
    EXPECT_TRUE(m_Source.log.empty());
    EXPECT_EQ(m_Pads->m_MotorStrength[0][1], 64);
    Poll();  // the 30th frame ends both motors
    EXPECT_EQ(m_Pads->m_MotorFrames[0][0], 0u);
    EXPECT_EQ(m_Pads->m_MotorStrength[0][0], 0);
    EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 0 0"}));

    // Full strength: x² + y² exceeds 32 bits.
    m_Pads->Rumble(0, 255, 5);
    EXPECT_EQ(m_Pads->m_Effect[0].m_DirectionX, 65280);
    EXPECT_EQ(m_Pads->m_Effect[0].m_Magnitude, 92319u);
    m_Pads->StopRumble(0);
    EXPECT_EQ(m_Pads->m_MotorFrames[0][1], 0u);
    EXPECT_EQ(m_Source.log.back(), "rumble 0 0 0");
}

TEST_F(Pads, DisablingRumbleStopsEveryPadAndDisabledOrPlainPadsSendNothing)
{
    m_Source.Add("Rumble A", kPadTypeGamepad, true);
    m_Source.Add("Plain", kPadTypeGamepad, false);
    m_Source.Add("Rumble B", kPadTypeGamepad, true);
    {
        PCPadInput pads(&m_Source);
        ASSERT_TRUE(pads.Init());
        m_Source.log.clear();
        pads.Rumble(0, 100, 50);  // rumble starts disabled
        EXPECT_TRUE(m_Source.log.empty());
        pads.SetRumbleEnabled(1);
        pads.Rumble(0, 100, 50);
        pads.Rumble(1, 100, 50);
        pads.Rumble(2, 10, 50);
        EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 25600 25600", "rumble 2 2560 2560"}));
        m_Source.log.clear();
        pads.SetRumbleEnabled(0);
        EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 0 0", "rumble 2 0 0"}));
        EXPECT_EQ(pads.m_MotorFrames[1][0], 0u);
        m_Source.log.clear();
        pads.Rumble(2, 10, 50);
        EXPECT_TRUE(m_Source.log.empty());

        pads.SetRumbleEnabled(1);
        pads.Rumble(2, 10, 50);
        m_Source.log.clear();
        pads.StopAllRumble();
        EXPECT_EQ(m_Source.log, (PadLog{"rumble 0 0 0", "rumble 2 0 0"}));
        m_Source.log.clear();
    }
    // Releasing the pads stops their effects and closes every device.
    EXPECT_EQ(m_Source.log,
              (PadLog{"rumble 0 0 0", "close 0", "close 1", "rumble 2 0 0", "close 2", "release"}));
}
