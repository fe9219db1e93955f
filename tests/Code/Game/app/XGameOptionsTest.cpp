// The option table: values that follow other options, stepping, texts, what applying a
// value changes, and the settings file (entries, GUID texts, bindings per device, values
// out of range).
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/pc/PCPadInput.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/RecordingSoundClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace {

// The text form of XGameApp::kKeyboardIdentity. Keyboard bindings are stored under this text plus
// the option's label, for example this GUID followed by "_Jump".
constexpr const char* kKeyboardGuid = "01234567-89ab-cdef-0102-030405060708";
// Differs from the keyboard's GUID, so the two devices' binding entries stay apart in one settings
// section. The sound driver test reuses it as the headset's identifier.
constexpr const char* kPadGuid = "44332211-6655-8877-99aa-bbccddeeff00";
// One of the bindings. Its default sits at index 3 of both default tables, and 0x58000019,
// labelled "Punch", at index 2.
constexpr HashCode kJump = 0x5800001a;

// The app under test is also its own test platform. AppTestPlatform is the first base, so it is
// constructed before XTovrelApp and destroyed after it.
class OptionsApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    // Attach runs in the constructor's body, when both bases and the members below already exist.
    OptionsApp() { Attach(*this); }
    void CreateInputDevice() override
    {
        // Counts the call, then still builds the real controls. The count runs on from
        // construction, so a test that measures it sets it to 0 first.
        ++controlsBuilt;
        XTovrelApp::CreateInputDevice();
    }
    int controlsBuilt = 0;
    // References to the live default tables, not copies, so the expectations follow the tables if
    // a default binding changes.
    const int32_t (&keyboard)[48] = g_KeyboardDefaultBindings.m_Bindings;
    const int32_t (&pad)[48] = g_PadDefaultBindings.m_Bindings;
};

// Gives each test a fresh app, display, pad input and option table. The continue point manager is
// a global that outlives the fixture, so it is cleared on both sides of a test.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A variable left by an earlier test would hide the registered defaults, since GetValue
        // falls back to them only when no variable is set.
        g_ContinuePointManager.Clear(false);
        app = std::make_unique<OptionsApp>();
        // The display has to be installed before the next line writes through g_Display;
        // DeleteInstance in TearDown removes it.
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        // The pad input keeps working on the app's own pad list, so the app must exist before it
        // and outlive it.
        auto* pads = new PCPadInput(&app->input.pads);
        SetPadInput(pads);
        // Fills the table that Find, GetOptionInfo and LoadOption look in; an option missing from
        // it has no default and no settings entry.
        app->m_Options.RegisterOptions();
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the pad input refers to app->input.pads
        // and must go before the app is reset.
        DestroyPadInput();
        KWDisplay::DeleteInstance();
        app.reset();
        g_ContinuePointManager.Clear(false);
    }
    // A connected pad 0 with a GUID of its own.
    void ConnectPad()
    {
        // The pad joins the platform's list before Init is called. An ASSERT that fails here
        // leaves only this helper, and the calling test goes on.
        app->input.pads.Add("Pad", Platform::kPadTypeGamepad);
        ASSERT_TRUE(g_PadInput->Init());
        auto* pads = static_cast<PCPadInput*>(g_PadInput);
        // Written after Init, so slot 0 ends up with this GUID whatever Init put there.
        ASSERT_TRUE(XGameOptions::ParseGuid(kPadGuid, pads->m_DeviceId[0]));
    }
    // A missing entry reads as "", the same as an empty one, so a test that expects "" shows only
    // that no text is there.
    std::string Stored(const char* key)
    {
        KWSettingsSection section("TovrelOptions");
        KWString value;
        section.GetString(value, key, "");
        return value.Text();
    }
    // Writes the entry behind the option table's back. The options don't see it until LoadOptions,
    // LoadOption or a change of control device reads the file.
    void Store(const char* key, const char* value)
    {
        KWSettingsSection section("TovrelOptions");
        section.SetString(key, value);
    }
    XGameOptions& options() { return app->m_Options; }

    // Declared before app, so the settings file is in place before the app is made and goes only
    // after it.
    TestSupport::ScopedSettingsFile settings;
    std::unique_ptr<OptionsApp> app;
};

// GetValue computes these answers on reading and leaves the stored variables alone, which is why
// rumble comes back below without being set again.
TEST_F(Options, ValuesThatFollowOtherOptions)
{
    auto set = [](HashCode key, uint32_t value) { g_ContinuePointManager.SetVariable(key, value); };
    // Video mode 7 (800 x 600, 32-bit, full screen) read with 16 bits, windowed.
    set(0x58000011, 7);
    set(0x58000015, 16);
    set(0x58000014, 0);
    // Mode codes repeat the resolutions in threes: 4 and 7 are both 800 x 600, and 4 is the 16-bit
    // windowed one.
    EXPECT_EQ(options().GetValue(0x58000011), 4);
    set(0x58000015, 24);  // no such depth
    EXPECT_EQ(options().GetValue(0x58000011), 0);
    // Rumble reads 0 with the keyboard as control device.
    set(0x58000009, 1);
    set(0x58000016, 0x10000);
    // The stored 1 is still there; only the reading is 0. Once the pad is the control device the
    // same variable reads 1.
    EXPECT_EQ(options().GetValue(0x58000009), 0);
    set(0x58000016, 0x20000);
    EXPECT_EQ(options().GetValue(0x58000009), 1);
    // Shadows read 0 on a display without shaders.
    EXPECT_EQ(options().GetValue(0x58000034), 1);
    // Nothing is stored for shadows, so the 1 above was the default. Without shaders even that
    // default is overruled.
    g_Display->m_UseShaders = 0;
    EXPECT_EQ(options().GetValue(0x58000034), 0);
    // Unset variables give the registered defaults.
    EXPECT_EQ(options().GetValue(0x5800000e), 70);
    EXPECT_EQ(options().GetValue(0x5800000d), 100);
    EXPECT_EQ(options().GetValue(0x58000012), 1);
}

// Every option's registered default, text id and label (the settings file's key).
TEST_F(Options, RegisteredDefaultsTextsAndLabels)
{
    // A default of -1 for "Control" and "!!Sound Driver" means that no device is chosen; a text id
    // of -1 means that the option has no text.
    const struct {
        HashCode key;
        int32_t value;
        int32_t textId;
        const char* label;
    } rows[] = {
        {0x58000008, 0, 0x49000025, "!!Widescreen"},
        {0x58000009, 0, 0x45000010, "!!Rumble"},
        {0x5800000a, 0, -1, "!!Screen Adjust Y"},
        {0x5800000b, 0, -1, "!!Screen Adjust X"},
        {0x5800000c, 2, 0x49000026, "!!SoundMode"},
        {0x5800000d, 100, 0x49000033, "!!Sound Volume"},
        {0x5800000e, 70, 0x49000034, "!!Music Volume"},
        {0x5800000f, 0, 0x49000027, "!!Invert Camera X"},
        {0x58000010, 0, 0x49000028, "!!Invert Camera Y"},
        {0x58000011, 0, 0x49000032, "!!Video Mode"},
        {0x58000012, 1, 0x49000038, "!!Subtitles"},
        {0x58000013, 0, 0x49000039, "!!Gamma"},
        {0x58000014, 1, 0x4900003a, "!!FullScreen"},
        {0x58000015, 32, 0x4900003b, "!!Bit Mode"},
        {0x58000016, -1, 0x4900003c, "Control"},
        {0x58000017, -1, 0x4900003d, "!!Sound Driver"},
        {0x5800002a, 0, 0x4900006c, "!!Invert FP Camera X"},
        {0x5800002b, 0, 0x4900006d, "!!Invert FP Camera Y"},
        {0x58000033, 1, 0x490000ba, "!!effects"},
        {0x58000034, 1, 0x490000bb, "!!shadows"},
        {0x58000035, 2, 0x490000bc, "!!Particle detail"},
        {0x58000018, 0, 0x49000047, "Ranged"},
        {0x58000036, 0, 0x490000d7, "CameraAlign"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const XOptionNode* node = options().Find(row.key);
        // The next line reads through node, so a missing option has to end the test here and not
        // merely be counted as a failure.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->m_Default, row.value);
        // No row expects 0 or a null label, so a call that leaves its outputs alone fails.
        int32_t id = 0;
        const char* label = nullptr;
        options().GetOptionInfo(row.key, id, label);
        EXPECT_EQ(id, row.textId);
        EXPECT_STREQ(label, row.label);
    }
}

TEST_F(Options, StepAndDescribe)
{
    // With 32 bits and full screen the video mode steps inside 6..8: 8 plus 1 wraps to 6, and 6
    // minus 1 wraps to 8.
    g_ContinuePointManager.SetVariable(0x58000015, 32);
    g_ContinuePointManager.SetVariable(0x58000014, 1);
    g_ContinuePointManager.SetVariable(0x58000016, 0x20000);  // a pad controls the game
    // StepValue starts from the value passed in, not the stored one. Volumes, screen adjustment,
    // gamma and particle detail stop at their ends (95 + 10 gives 100), while sound mode wraps (2
    // + 1 gives 0). Stepping 0x7fffffff by 1 must give 100, so the sum may not overflow into a
    // negative number. Values outside the choices return to one of them: depth 24 goes to 16,
    // widescreen 5 to 0.
    struct Case {
        HashCode key;
        int32_t value, step, next;
    } cases[] = {
        {0x5800000e, 95, 10, 100}, {0x5800000e, 3, -5, 0},  {0x5800000d, 50, 5, 55},
        {0x58000015, 24, 1, 16},   {0x58000015, 16, 1, 32}, {0x5800000c, 1, 1, 2},
        {0x5800000c, 2, 1, 0},     {0x5800000c, 0, 1, 1},   {0x5800000c, 1, -1, 0},
        {0x58000011, 6, 1, 7},     {0x58000011, 8, 1, 6},   {0x58000011, 6, -1, 8},
        {0x5800000a, 9, 5, 10},    {0x5800000b, -9, -5, -10}, {0x58000035, 2, 1, 2},
        {0x58000008, 0, 1, 1},     {0x58000008, 5, 1, 0},   {0x58000013, 3, 1, 3},
        {0x5800000e, 0x7fffffff, 1, 100}, {0x58000009, 0, 1, 1}, {0x58000009, 1, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(options().StepValue(c.key, c.value, c.step), c.next) << std::hex << c.key << " " << c.value;

    struct Text {
        HashCode key;
        int32_t value;
        int32_t textId;
        const char* text;
    } texts[] = {
        {0x58000035, 0, 0x490000bd, "!!LOW!!"},  {0x58000035, 1, 0x490000be, "!!MEDIUM!!"},
        {0x58000035, 2, 0x490000bf, "!!HIGH!!"}, {0x58000035, 9, 0x490000bd, "!!LOW!!"},
        {0x58000008, 1, 0x49000003, "On"},       {0x58000034, 0, 0x49000004, "Off"},
        {0x5800000c, 2, 0x49000007, "SoundMode 2"}, {0x5800000c, 5, -1, "SoundMode 5"},
        {0x58000011, 4, -1, "800 x 600"},        {0x58000011, 12, -1, "???"},
        {0x5800000e, 42, -1, "42"},
    };
    for (const Text& t : texts) {
        int32_t id = 0;
        KWString text;
        KWWideString device;
        options().DescribeValue(t.key, t.value, id, text, device);
        EXPECT_EQ(id, t.textId) << std::hex << t.key << " " << t.value;
        EXPECT_STREQ(text.Text(), t.text);
    }
    // The control device: no text id and no text, its name in the wide string.
    const std::u16string padName = [] {
        // The expected name goes through the same widening as text in a KWWideString, so it can be
        // compared as UTF-16.
        KWWideString name;
        name.AppendText(g_PadInput->GetPadName(0));
        return std::u16string(name.Data());
    }();
    const struct {
        int32_t device;
        std::u16string name;
    } devices[] = {
        {0x10000, u"!KEYBOARD!"}, {0x20000, padName}, {0x20008, u"???"}, {0x30000, u"???"}, {-1, u"???"},
    };
    for (const auto& d : devices) {
        // Marker values: the id must be overwritten with -1, while the "x" must survive because
        // the device's name goes only into the wide string.
        int32_t id = 5;
        KWString text("x");
        KWWideString name;
        options().DescribeValue(0x58000016, d.device, id, text, name);
        EXPECT_EQ(id, -1) << std::hex << d.device;
        EXPECT_STREQ(text.Text(), "x");
        // Data() may be null when nothing was appended, and a std::u16string must not be built
        // from a null pointer.
        EXPECT_EQ(std::u16string(name.Data() ? name.Data() : u""), d.name) << std::hex << d.device;
    }
    int32_t id = 0;
    const char* label = nullptr;
    // An unregistered key still gets a label that can be shown, so callers have to tell it by the
    // id of -1.
    options().GetOptionInfo(0x58000099, id, label);
    EXPECT_EQ(id, -1);
    EXPECT_STREQ(label, "Invalid option type");
    options().GetOptionInfo(kJump, id, label);
    EXPECT_EQ(id, 0x49000049);
    EXPECT_STREQ(label, "Jump");
}

TEST_F(Options, ApplyIntoTheEngine)
{
    // Both flags start at 1, so a write that lands on the wrong one shows up in the checks that
    // follow.
    g_Display->m_ShadowsOn = g_Display->m_ReflectionsOn = 1;
    options().ApplyValue(0x58000033, 0);  // "!!effects" writes the shadows flag
    EXPECT_EQ(g_Display->m_ShadowsOn, 0);
    EXPECT_EQ(g_Display->m_ReflectionsOn, 1);
    options().ApplyValue(0x58000034, 0);  // "!!shadows" writes the reflections flag
    EXPECT_EQ(g_Display->m_ReflectionsOn, 0);
    options().ApplyValue(0x58000035, 1);
    // The detail is half the option's value: 1 gives 0.5 and 2 gives 1.0.
    EXPECT_FLOAT_EQ(g_Display->m_ParticleDetail, 0.5f);
    options().ApplyValue(0x58000035, 7);  // out of range: the default (2)
    EXPECT_FLOAT_EQ(g_Display->m_ParticleDetail, 1.0f);
    options().ApplyValue(0x5800000f, 1);
    options().ApplyValue(0x5800002b, 1);
    EXPECT_EQ(g_CameraSign[0], -1);
    EXPECT_FLOAT_EQ(g_FirstPersonCameraSign[1], -1.0f);
    // The signs are globals that SetUp does not reset, so they are turned back here before the
    // table below relies on all four being positive.
    options().ApplyValue(0x5800000f, 0);
    options().ApplyValue(0x5800002b, 0);
    EXPECT_EQ(g_CameraSign[0], 1);
    EXPECT_FLOAT_EQ(g_FirstPersonCameraSign[1], 1.0f);
    // Each inversion flips its own sign and no other.
    const struct
    {
        HashCode option;
        int cameraX, cameraY;
        float firstPersonX, firstPersonY;
    } inversions[] = {
        {0x5800000f, -1, 1, 1.0f, 1.0f},
        {0x58000010, 1, -1, 1.0f, 1.0f},
        {0x5800002a, 1, 1, -1.0f, 1.0f},
        {0x5800002b, 1, 1, 1.0f, -1.0f},
    };
    for (const auto& row : inversions) {
        options().ApplyValue(row.option, 1);
        EXPECT_EQ(g_CameraSign[0], row.cameraX) << std::hex << row.option;
        EXPECT_EQ(g_CameraSign[1], row.cameraY) << std::hex << row.option;
        EXPECT_FLOAT_EQ(g_FirstPersonCameraSign[0], row.firstPersonX) << std::hex << row.option;
        EXPECT_FLOAT_EQ(g_FirstPersonCameraSign[1], row.firstPersonY) << std::hex << row.option;
        // Undoes the row's inversion. Without it the second row would still find the first row's
        // -1 in g_CameraSign[0].
        options().ApplyValue(row.option, 0);
    }
    EXPECT_EQ(g_CameraSign[1], 1);
    options().ApplyValue(0x58000008, 1);
    EXPECT_EQ(g_WideScreen, 1);
    // g_WideScreen is a global too, and is left at 0 for the tests that follow.
    options().ApplyValue(0x58000008, 0);
    EXPECT_EQ(g_WideScreen, 0);
    // Set by hand so that the 0 read back must come from ApplyValue.
    g_PadInput->m_RumbleEnabled[0] = 1;
    options().ApplyValue(0x58000009, 0);
    EXPECT_EQ(g_PadInput->m_RumbleEnabled[0], 0);
}

// The video mode goes to the display as its pending mode; the colour depth and full-screen
// options recompute it from the stored resolution. Subtitles follow their option.
TEST_F(Options, ApplyTheVideoModeAndSubtitles)
{
    // The stub is deleted before an XGameDisplay takes its place; TearDown's DeleteInstance then
    // disposes of the new one.
    KWDisplay::DeleteInstance();
    auto* display = new XGameDisplay();
    KWDisplay::SetInstance(display);
    options().ApplyValue(0x58000011, 7);
    EXPECT_EQ(display->m_PendingMode, 7);
    options().ApplyValue(0x58000011, 12);  // out of range: the registered default
    EXPECT_EQ(display->m_PendingMode, 0);
    // Stored 1024 x 768 (code 2): 16 bits windowed is 5, 32 bits full screen 8.
    g_ContinuePointManager.SetVariable(0x58000011, 2);
    // ApplyValue stores nothing itself, so the variables it recomputes from are set beforehand.
    // Code 2 is the third resolution: 3 + 2 gives 5 for 16 bits windowed, and 6 + 2 gives 8 for 32
    // bits full screen.
    g_ContinuePointManager.SetVariable(0x58000015, 16);
    g_ContinuePointManager.SetVariable(0x58000014, 0);
    options().ApplyValue(0x58000015, 16);
    EXPECT_EQ(display->m_PendingMode, 5);
    g_ContinuePointManager.SetVariable(0x58000015, 32);
    g_ContinuePointManager.SetVariable(0x58000014, 1);
    // No mode has the code -1, so the 8 below can only come from the full-screen option's own
    // recomputation.
    display->m_PendingMode = -1;
    options().ApplyValue(0x58000014, 1);
    EXPECT_EQ(display->m_PendingMode, 8);

    // g_Subtitles is a global that the fixture does not reset; its value is put back at the end.
    // The checks between are EXPECTs, so a failure does not skip that.
    const uint8_t subtitles = g_Subtitles;
    options().ApplyValue(0x58000012, 0);
    EXPECT_EQ(g_Subtitles, 0);
    options().ApplyValue(0x58000012, 1);
    EXPECT_EQ(g_Subtitles, 1);
    g_Subtitles = subtitles;
}

// A new control device or binding rebuilds the controls: in a level by the deferred
// rebuild, at boot at once, in the front end at once only while a level is being entered.
TEST_F(Options, ApplyRebuildsTheControlsByState)
{
    // Picks the keyboard without saving. With no device chosen, the control option would read its
    // default of -1 in the loop below.
    options().SetValue(0x58000016, 0x10000, true, true);
    // built counts CreateInputDevice calls made during ApplyValue, pending is the flag for the
    // deferred rebuild. The gamma and sound driver rows show that other options cause neither,
    // even in states where a binding would.
    const struct {
        int32_t state;
        bool enteringLevel;
        HashCode key;
        int built;
        int pending;
    } cases[] = {
        {XGameApp::kStateLevel, false, 0x58000016, 0, 1},   {XGameApp::kStateBoot, false, 0x58000016, 1, 0},
        {XGameApp::kStateFrontEnd, true, 0x58000016, 1, 0}, {XGameApp::kStateFrontEnd, false, 0x58000016, 0, 0},
        {XGameApp::kStateNone, false, 0x58000016, 0, 0},    {XGameApp::kStateBoot, false, kJump, 1, 0},
        {XGameApp::kStateLevel, false, 0x58000036, 0, 1},   {XGameApp::kStateBoot, false, 0x58000013, 0, 0},
        {XGameApp::kStateLevel, false, 0x58000017, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.enteringLevel << " " << std::hex << c.key);
        app->m_CurrentState = c.state;
        // The mode is pushed and popped within one row; left in place, it would make the following
        // front-end row look like a level being entered.
        if (c.enteringLevel) app->PushMode(XGameApp::kModeEnterLevel);
        // Both results are cleared for each row, because the SetValue above and earlier rows may
        // have built controls or left a rebuild pending.
        app->controlsBuilt = 0;
        app->m_InputRebuildPending = 0;
        // Applies the value the option already has, so the rebuild depends on the key and the
        // state and not on a change of value.
        options().ApplyValue(c.key, options().GetValue(c.key));
        EXPECT_EQ(app->controlsBuilt, c.built);
        EXPECT_EQ(app->m_InputRebuildPending, c.pending);
        if (c.enteringLevel) app->PopMode(XGameApp::kModeEnterLevel, true);
    }
    // The last rows leave the app in the level state; TearDown should not run in it.
    app->m_CurrentState = XGameApp::kStateNone;
}

// Volumes and the sound mode go to the sound client; a value out of range applies the
// registered default, and sound mode -1 leaves the client's mode as it is.
TEST_F(Options, ApplyIntoTheSoundClient)
{
    // The three expected numbers are the client's whole state after one ApplyValue. Every row
    // starts from music 11, effects 22 and mode 0, so those numbers mean "not touched". Music 101
    // becomes the default 70 and sound mode 3 the default 2, while sound mode -1 leaves 0.
    struct Case {
        HashCode key;
        int32_t value;
        int32_t music, sfx, mode;
    } cases[] = {
        {XGameOptions::kMusicVolume, 40, 40, 22, 0},  {XGameOptions::kMusicVolume, 101, 70, 22, 0},
        {XGameOptions::kSoundVolume, 0, 11, 0, 0},    {XGameOptions::kSoundVolume, 100, 11, 100, 0},
        {XGameOptions::kSoundMode, 2, 11, 22, 2},     {XGameOptions::kSoundMode, -1, 11, 22, 0},
        {XGameOptions::kSoundMode, 3, 11, 22, 2},
    };
    // Allocated with new and given up through DestroySoundClient at the end, unlike the client on
    // the stack in the sound driver test.
    auto* sound = new TestSupport::RecordingSoundClient();
    ASSERT_TRUE(SetSoundClient(sound));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << std::dec << " " << c.value);
        sound->SetMusicVolume(11);
        sound->SetSfxVolume(22);
        sound->SetMode(0);
        options().ApplyValue(c.key, c.value);
        EXPECT_EQ(sound->GetMusicVolume(), c.music);
        EXPECT_EQ(sound->GetSfxVolume(), c.sfx);
        EXPECT_EQ(sound->GetMode(), c.mode);
        if (c.key == XGameOptions::kMusicVolume) {
            // The cache holds the volume that was applied, not the one asked for: after 101 it is
            // 70. Ducking scales from this number.
            EXPECT_EQ(options().m_CachedMusicVolume, c.music);
        }
    }
    // Ducking scales the last applied music volume by a percentage clamped to 0..100.
    options().ApplyValue(XGameOptions::kMusicVolume, 80);
    // Every percentage scales the applied 80 and not the last ducked volume: 50 gives 40, and 25
    // right after it gives 20, not 10. 150 counts as 100 and -5 as 0.
    for (const auto& [percent, music] : {std::pair{50, 40}, {25, 20}, {150, 80}, {100, 80}, {-5, 0}}) {
        // Moves the client off the expected volume, so that 150 and 100, which both give 80, each
        // have to write it.
        sound->SetMusicVolume(11);
        options().SetMusicVolumePercent(percent);
        EXPECT_EQ(sound->GetMusicVolume(), music) << percent;
    }
    DestroySoundClient();
}

TEST_F(Options, TrailingIntegerAndGuidTexts)
{
    // Text before the number is skipped and no digits at all reads as 0, successfully. The range
    // runs from INT32_MIN up to 4294967295, whose 32 bits come back as -1; one step beyond either
    // end fails.
    struct Case {
        const char* text;
        bool read;
        int32_t value;
    } cases[] = {
        {"12", true, 12},          {"-5", true, -5},           {"a12", true, 12},
        {"abc", true, 0},          {"x-7", true, -7},          {"4294967295", true, -1},
        {"-2147483648", true, INT32_MIN}, {"4294967296", false, 0}, {"-2147483649", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(XGameOptions::ParseTrailingInteger(c.text, value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // A GUID text is 36 characters and its terminating zero, so 40 is enough for FormatGuid.
    char text[40];
    XGameOptions::FormatGuid(XGameApp::kKeyboardIdentity, text);
    EXPECT_STREQ(text, kKeyboardGuid);
    uint8_t guid[16];
    // Upper-case hex digits are accepted, though FormatGuid writes lower case.
    ASSERT_TRUE(XGameOptions::ParseGuid("01234567-89AB-cdef-0102-030405060708", guid));
    EXPECT_EQ(std::memcmp(guid, XGameApp::kKeyboardIdentity, 16), 0);
    // In order: a digit short, a digit too long, a hyphen one place late with the length still
    // right, a letter that is not hex, and an empty text.
    for (const char* bad : {"01234567-89ab-cdef-0102-03040506070", "01234567-89ab-cdef-0102-0304050607080",
                            "01234567-89ab-cdef-01020-30405060708", "0123456g-89ab-cdef-0102-030405060708", ""})
        EXPECT_FALSE(XGameOptions::ParseGuid(bad, guid)) << bad;
}

// Loaded values replace the registered defaults in the option nodes and leave the variables unset.
// The control device is the exception: it is also set as a variable.
TEST_F(Options, LoadOptionsMakesStoredValuesDefaults)
{
    Store("!!Music Volume", "55");
    Store("!!Sound Volume", "150");   // out of range: not taken
    Store("!!Video Mode", "-3");      // would index the mode table
    Store("!!Gamma", "abc");
    Store("!!SoundMode", "");          // empty: not read
    // The device decides which binding entries are read, so the two entries below carry the
    // keyboard's GUID.
    Store("Control", kKeyboardGuid);
    Store((std::string(kKeyboardGuid) + "_Jump").c_str(), "300");  // not a key code
    Store((std::string(kKeyboardGuid) + "_Punch").c_str(), "11");
    options().LoadOptions();
    // 12345 is the fallback for an unset variable; getting it back proves that the 55 on the next
    // line comes from the node's default.
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x5800000e, 12345), 12345u);  // not set
    EXPECT_EQ(options().GetValue(0x5800000e), 55);
    EXPECT_EQ(options().GetValue(0x5800000d), 100);
    EXPECT_EQ(options().Find(0x58000011)->m_Default, 0);
    EXPECT_EQ(options().GetValue(0x58000013), 0);
    EXPECT_EQ(options().GetValue(0x5800000c), 2);
    EXPECT_EQ(options().GetValue(0x58000016), 0x10000);
    EXPECT_EQ(g_ContinuePointManager.GetVariable(0x58000016, 0), 0x10000u);
    // Key codes end at 255, so 300 is passed over and Jump keeps the table's binding, while the 11
    // stored for Punch is taken.
    EXPECT_EQ(options().GetValue(kJump), app->keyboard[3]);
    EXPECT_EQ(options().GetValue(0x58000019), 11);
    EXPECT_EQ(options().Find(0x58000019)->m_Default, 11);
    int32_t value = 0;
    EXPECT_FALSE(options().LoadOption(0x5800000c, value));
    // An option that is not registered has no entry to read.
    value = 5;
    EXPECT_FALSE(options().LoadOption(0x58000099, value));
    // A failed read leaves the caller's value as it was.
    EXPECT_EQ(value, 5);
}

TEST_F(Options, ControlDeviceFromTheFirstListedDevice)
{
    Store("Control", "ffffffff-ffff-ffff-ffff-ffffffffffff");  // no such device
    options().LoadOptions();
    // An unknown GUID does not leave the option at its default of -1: the keyboard takes over, so
    // the game still has a control device.
    EXPECT_EQ(options().GetValue(0x58000016), 0x10000);
}

TEST_F(Options, PersistentValuesAreWrittenAtOnce)
{
    // No SaveOption call is needed: setting a persistent option writes its entry within SetValue.
    options().SetValue(0x5800000e, 40);
    EXPECT_EQ(Stored("!!Music Volume"), "40");
    options().SetValue(0x5800000f, 1, true);  // noSave
    EXPECT_EQ(Stored("!!Invert Camera X"), "");
    options().SetValue(0x58000008, 1);  // kept, not persistent
    EXPECT_EQ(Stored("!!Widescreen"), "");
    // A binding without a control device has no settings key.
    options().SetValue(kJump, 7);
    // "_Jump" is the key that an empty GUID in front of the label would produce.
    EXPECT_EQ(Stored("_Jump"), "");
    // Only a change of control device saves the bindings first: other options write
    // their own entry alone.
    options().SetValue(0x58000016, 0x10000, true, true);
    const std::string jump = std::string(kKeyboardGuid) + "_Jump";
    options().SetValue(0x5800000e, 41);
    EXPECT_EQ(Stored("!!Music Volume"), "41");
    // Stored gives "" for an entry that was never written, so saving the volume has not written
    // the keyboard's bindings along with it.
    EXPECT_EQ(Stored(jump.c_str()), "");
    options().SetValue(0x5800000f, 1, false, false);
    EXPECT_EQ(Stored(jump.c_str()), "");
}

// The sound driver is a place in the sound client's device list, written and read as
// its device's GUID text; it is not persistent and has no value text of its own.
TEST_F(Options, SoundDriverTextIsTheListedDevicesGuid)
{
    // The client lives on this test's stack, so it has to be taken out with
    // SetSoundClient(nullptr) before the test returns.
    TestSupport::RecordingSoundClient client;
    SetSoundClient(&client);
    auto device = [](const char* guidText, const char* name) {
        KWSoundOutputDevice d{};
        // EXPECT and not ASSERT, because a fatal check can only stand in a function that returns
        // void and this lambda returns a device.
        EXPECT_TRUE(XGameOptions::ParseGuid(guidText, d.m_Id));
        std::snprintf(d.m_Name, sizeof d.m_Name, "%s", name);
        return d;
    };
    const KWSoundOutputDevice speakers = device("0a0b0c0d-0e0f-1011-1213-141516171819", "Speakers");
    const KWSoundOutputDevice headset = device(kPadGuid, "Headset");
    // A device's place is its index in this list: speakers 0, headset 1.
    client.outputDevices = {speakers, headset};
    constexpr HashCode kDriver = 0x58000017;

    EXPECT_EQ(options().GetValue(kDriver), -1);
    // Unlike the control device, the sound driver leaves even the id alone: both the 7 and the "x"
    // must come back unchanged.
    int32_t id = 7;
    KWString text("x");
    KWWideString name;
    options().DescribeValue(kDriver, 1, id, text, name);
    EXPECT_EQ(id, 7);
    EXPECT_STREQ(text.Text(), "x");
    options().SetValue(kDriver, 1);  // not persistent: nothing written
    EXPECT_EQ(Stored("!!Sound Driver"), "");

    // An explicit SaveOption writes even an option that is not persistent. Place 1 is turned into
    // the headset's GUID.
    options().SaveOption(kDriver);
    EXPECT_EQ(Stored("!!Sound Driver"), kPadGuid);
    int32_t value = -5;
    EXPECT_TRUE(options().LoadOption(kDriver, value));
    EXPECT_EQ(value, 1);
    // The GUID finds its device wherever the list now has it.
    client.outputDevices = {headset};
    // With the speakers gone the headset has moved from place 1 to place 0, and the same stored
    // text now reads as 0.
    EXPECT_TRUE(options().LoadOption(kDriver, value));
    EXPECT_EQ(value, 0);

    // Texts that name no listed device, and a list that cannot be had, read nothing.
    client.outputDevices = {speakers, headset};
    // The last two are a GUID one digit short and a bare "1", which is not accepted as a place in
    // the list.
    for (const char* bad : {"ffffffff-ffff-ffff-ffff-ffffffffffff", "00000000-0000-0000-0000-000000000000",
                            "44332211-6655-8877-99aa-bbccddeeff0", "1"}) {
        Store("!!Sound Driver", bad);
        value = -5;
        EXPECT_FALSE(options().LoadOption(kDriver, value)) << bad;
        EXPECT_EQ(value, -5);
    }
    // The stored text names a listed device again, so only the failing list can make this read
    // fail.
    Store("!!Sound Driver", kPadGuid);
    client.listFails = true;
    EXPECT_FALSE(options().LoadOption(kDriver, value));

    // No device (-1), a place past the list, a device without identifier, or no list:
    // nothing is written.
    client.listFails = false;
    // A third device with no identifier, at place 2. The list then has three entries, which makes
    // place 3 the first one past it.
    client.outputDevices.push_back(KWSoundOutputDevice{});
    for (int32_t place : {-1, 3, 2}) {
        // Empties the entry each time; otherwise the headset's GUID stored above would remain and
        // look as if SaveOption had written it.
        Store("!!Sound Driver", "");
        options().SetValue(kDriver, place);
        options().SaveOption(kDriver);
        EXPECT_EQ(Stored("!!Sound Driver"), "") << place;
    }
    // Place 0 is a good one, so the failing list alone prevents the write; once the list is back,
    // the same call stores the speakers' GUID.
    options().SetValue(kDriver, 0);
    client.listFails = true;
    options().SaveOption(kDriver);
    EXPECT_EQ(Stored("!!Sound Driver"), "");
    client.listFails = false;
    options().SaveOption(kDriver);
    EXPECT_EQ(Stored("!!Sound Driver"), "0a0b0c0d-0e0f-1011-1213-141516171819");
    // Detaches the client before it goes out of scope. With no client there is no list, so reading
    // fails although the stored GUID is well formed.
    SetSoundClient(nullptr);
    EXPECT_FALSE(options().LoadOption(kDriver, value));
}

TEST_F(Options, DeviceChangeSavesTheOldBindingsAndLoadsTheNew)
{
    ConnectPad();
    // Before any is stored the pad has none, and it exists.
    bool exists = false;
    // Two answers: the return value says that no binding is stored, and exists says whether the
    // device is there at all.
    EXPECT_TRUE(options().HasNoStoredBindings(0x20000, exists));
    EXPECT_TRUE(exists);
    Store((std::string(kPadGuid) + "_Jump").c_str(), "4096");
    options().SetValue(0x58000016, 0x10000, false, true);
    EXPECT_EQ(Stored("Control"), kKeyboardGuid);
    EXPECT_EQ(options().GetValue(kJump), app->keyboard[3]);
    options().SetValue(kJump, 44);
    EXPECT_EQ(Stored((std::string(kKeyboardGuid) + "_Jump").c_str()), "44");

    // The change first writes out all the keyboard's bindings, then reads the pad's, then records
    // the pad as the control device's entry.
    options().SetValue(0x58000016, 0x20000);
    EXPECT_EQ(Stored("Control"), kPadGuid);
    EXPECT_EQ(Stored((std::string(kKeyboardGuid) + "_Jump").c_str()), "44");
    // Punch was never changed, yet its default is now in the file: the old device's bindings are
    // saved whole, not just the edited ones.
    EXPECT_EQ(Stored((std::string(kKeyboardGuid) + "_Punch").c_str()), std::to_string(app->keyboard[2]));
    EXPECT_EQ(options().GetValue(kJump), 4096);
    // The pad had only a Jump entry stored, so Punch falls back to the pad's default table.
    EXPECT_EQ(options().GetValue(0x58000019), app->pad[2]);

    exists = false;
    EXPECT_FALSE(options().HasNoStoredBindings(0x20000, exists));
    EXPECT_TRUE(exists);
    // A missing pad has no stored bindings either, so this is true as well; callers must look at
    // exists to tell the cases apart. It is still true from the last call, so the false is really
    // written.
    EXPECT_TRUE(options().HasNoStoredBindings(0x20003, exists));  // no such pad
    EXPECT_FALSE(exists);
    // Stepping the device walks keyboard, pad 0, keyboard.
    EXPECT_EQ(options().StepValue(0x58000016, 0x10000, 1), 0x20000);
    EXPECT_EQ(options().StepValue(0x58000016, 0x20000, 1), 0x10000);
}

// The control screen's reset puts the device's default table back and saves it.
TEST_F(Options, ResetBindingsRestoresTheDeviceDefaults)
{
    options().SetValue(0x58000016, 0x10000, false, true);
    // Both edits are saved at once, so the reset has to correct the settings file as well as the
    // values in memory.
    options().SetValue(kJump, 0x1d);
    options().SetValue(0x58000019, 0x1e);
    options().ResetBindings();
    EXPECT_EQ(options().GetValue(kJump), app->keyboard[3]);
    EXPECT_EQ(options().GetValue(0x58000019), app->keyboard[2]);
    // The entry is overwritten with the default key code, not removed.
    EXPECT_EQ(Stored((std::string(kKeyboardGuid) + "_Jump").c_str()), std::to_string(app->keyboard[3]));
}

TEST_F(Options, OutOfRangeVariablesAreDropped)
{
    // A separate manager, as RejectOutOfRangeVariables works on the one it is given and not on the
    // global.
    XContinuePointManager saved;
    const struct {
        HashCode key;
        uint32_t value;
        bool kept;
    } cases[] = {
        {0x58000016, 0x10000, true}, {0x58000011, 11, true},    {0x58000011, 12, false},
        {0x5800000d, 101, false},    {0x5800000e, 0, true},     {0x5800000c, 0xFFFFFFFFu, true},
        {0x5800000c, 3, false},      {0x5800000a, uint32_t(-11), false}, {0x5800000b, 10, true},
        {0x58000035, 3, false},      {kJump, 255, true},        {0x58000019, 256, false},
        {0x58000001, 0xdeadbeef, true},
    };
    for (const auto& c : cases) {
        saved.Clear(false);
        // The control device decides how a binding is judged. With the keyboard, 255 is the last
        // key code and 256 is dropped.
        saved.SetVariable(0x58000016, 0x10000);
        saved.SetVariable(c.key, c.value);
        XGameOptions::RejectOutOfRangeVariables(saved);
        // No row stores 77, so reading 77 means that the variable was dropped. Sound mode
        // 0xFFFFFFFF is -1 and stays; 0x58000001 is not an option and is left alone whatever it
        // holds.
        EXPECT_EQ(saved.GetVariable(c.key, 77) != 77, c.kept) << std::hex << c.key << " " << c.value;
    }
    // A pad binding is a mask of the 24-bit button word.
    saved.Clear(false);
    saved.SetVariable(0x58000016, 0x20000);
    // 0x800000 is bit 23, the highest of the button word, and 0x1000000 is bit 24, just outside
    // it.
    saved.SetVariable(kJump, 0x800000);
    saved.SetVariable(0x58000019, 0x1000000);
    XGameOptions::RejectOutOfRangeVariables(saved);
    EXPECT_EQ(saved.GetVariable(kJump, 0), 0x800000u);
    EXPECT_EQ(saved.GetVariable(0x58000019, 77), 77u);
}

TEST_F(Options, IdLists)
{
    HashCode ids[XGameOptions::kMaxIds];
    const int kept = XGameOptions::ListKeptVariableIds(ids, XGameOptions::kMaxIds);
    // The loop below indexes expected, which has 36 entries, by this count, so a wrong count has
    // to stop the test here.
    ASSERT_EQ(kept, 4 + 15 + 17);
    // The four kept-only ids, the fifteen persistent options, then the control device
    // and the sixteen bindings.
    const HashCode expected[] = {0x58000008, 0x58000009, 0x5800000a, 0x5800000b, 0x58000011, 0x58000013,
                                 0x58000014, 0x58000015, 0x58000033, 0x58000034, 0x58000035, 0x5800000d,
                                 0x5800000e, 0x5800000c, 0x5800000f, 0x58000010, 0x5800002a, 0x5800002b,
                                 0x58000012, 0x58000016, 0x58000018, 0x58000019, 0x5800001a, 0x5800001b,
                                 0x5800001f, 0x58000020, 0x58000021, 0x58000022, 0x5800001c, 0x5800001d,
                                 0x5800001e, 0x58000023, 0x58000024, 0x58000025, 0x58000026, 0x58000036};
    for (int i = 0; i < kept; ++i) EXPECT_EQ(ids[i], expected[i]) << i;
    EXPECT_TRUE(XGameOptions::IsPersistent(0x58000014));  // full screen
    // The list stops at the room it is given and returns the number written, not the full 36.
    EXPECT_EQ(XGameOptions::ListKeptVariableIds(ids, 5), 5);
    EXPECT_TRUE(XGameOptions::IsPersistent(kJump));
    // Widescreen is kept as a variable but not written to the settings file: being kept does not
    // make an option persistent.
    EXPECT_FALSE(XGameOptions::IsPersistent(0x58000008));
    EXPECT_TRUE(XGameOptions::IsKeptVariable(0x58000008));
    EXPECT_FALSE(XGameOptions::IsKeptVariable(0x58000001));
}

}  // namespace
