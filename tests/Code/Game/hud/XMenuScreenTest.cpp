// The menu screen base on an options script: volume rows stepped by held keys, the
// sliders at the volumes, the check boxes of on/off rows, row labels and dimming, the
// looping sample of the sound-volume row, row 0's change to the control screen, the
// shared scripts' text ids, and the control device rebuilt on a script change.
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HudMenuTest.h"

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kFile = 0x01000079;
constexpr uint32_t kSlider = 0x04000021;
constexpr int32_t kMusicSlider = 0x150000b7, kSoundSlider = 0x150000b8, kInvertXCheck = 0x150000ba;
// Row items of the options script, in key order: the fourteen option rows, then the two
// items of the option-row group that have no option (a screen keeps the first fourteen).
constexpr int32_t kRowlessItems[] = {0x46000062, 0x46000063};
// Rows whose binding the options script carries: the on/off rows (subtitles, the four
// inversions) and two rows that have no check box.
constexpr int kCheckRows[] = {6, 10, 11, 12, 13, 4, 9};
// The shadows row's name text and the music row's value text.
constexpr int32_t kShadowsName = 0x45000064, kMusicValue = 0x45000167;
// Items of the control scripts, in key order: the sixteen binding rows, the device row,
// the configure-all item, then two more binding-row events.
constexpr int32_t kControlItems[] = {0x4600003d, 0x4600003e, 0x4600003f, 0x46000040, 0x46000041, 0x46000042, 0x46000043,
                                     0x46000044, 0x46000045, 0x46000046, 0x46000051, 0x46000052, 0x46000053, 0x46000054,
                                     0x46000055, 0x46000056, 0x46000047, 0x4600005e, 0x46000057, 0x46000058};

std::unique_ptr<RegisteredGeoFile> MakeFile()
{
    GeoFileBuilder b(kFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // The options script: a key per row item (frames 10, 20, ..), the exit key after
    // them; the slider children and the check box bound over the whole script; the
    // shadows row's name, row 7's value, a text of the shared scripts and the device name.
    ScriptSpec options;
    // Channels: the two sliders, then a check-box binding for each of kCheckRows.
    options.channelStates = std::vector<uint16_t>(2 + std::size(kCheckRows), 0);
    options.curves.assign(2 + std::size(kCheckRows), ScriptSpec::Curve{});
    std::vector<int32_t> items;
    for (const XMenuScreen::OptionRow& row : XMenuScreen::kOptionRowTable) items.push_back(row.m_Event);
    items.insert(items.end(), std::begin(kRowlessItems), std::end(kRowlessItems));
    int16_t frame = 10;
    for (int32_t item : items) {
        options.events.push_back(ScriptSpec::MenuKey(frame, uint32_t(item)));
        frame = int16_t(frame + 10);
    }
    options.events.push_back(ScriptSpec::HudKey(frame, 0, XMenuScreen::kExitKey));
    const uint16_t length = uint16_t(frame + 10);
    options.events.push_back(ScriptSpec::HudBinding(4, 5, uint16_t(length - 5), 0, uint32_t(kMusicSlider), -1, kSlider));
    options.events.push_back(ScriptSpec::HudBinding(4, 5, uint16_t(length - 5), 1, uint32_t(kSoundSlider), -1, kSlider));
    for (size_t i = 0; i < std::size(kCheckRows); ++i)
        options.events.push_back(ScriptSpec::HudBinding(3, 0, length, uint8_t(2 + i),
                                                        uint32_t(XMenuScreen::kRowBindings[kCheckRows[i]]), -1, 0x02000001));
    options.events.push_back(ScriptSpec::HudText(0, length, uint32_t(XMenuScreen::kHelpText)));
    options.events.push_back(ScriptSpec::HudText(0, length, uint32_t(kShadowsName)));
    options.events.push_back(ScriptSpec::HudText(0, length, uint32_t(kMusicValue)));
    options.events.push_back(ScriptSpec::HudText(0, length, 0x45000003));
    options.events.push_back(ScriptSpec::HudText(0, length, uint32_t(XMenuScreen::kDeviceNameText)));
    options.events.push_back(ScriptSpec::Short(18, int16_t(length)));
    b.AddScript(XMenuScreen::kSoundOptionsScript, options);
    // A slider: one key over frames 10 to 110 (a volume's place at 10 + volume).
    ScriptSpec slider;
    slider.events = {ScriptSpec::HudKey(10), ScriptSpec::HudKeyEnd(110), ScriptSpec::Short(18, 120)};
    b.AddScript(kSlider, slider);
    for (uint32_t controls : {XMenuScreen::kFrontEndControlsScript, XMenuScreen::kLevelControlsScript}) {
        ScriptSpec s;
        // Twenty items (a screen keeps the first eighteen), the exit key after them; the
        // value texts of the last binding row and of the row after it, and of binding row 6
        // (the subtitles row's on the option screens).
        int16_t at = 10;
        for (int32_t item : kControlItems) {
            s.events.push_back(ScriptSpec::MenuKey(at, uint32_t(item)));
            at = int16_t(at + 10);
        }
        s.events.push_back(ScriptSpec::HudKey(at, 0, XMenuScreen::kExitKey));
        const uint16_t end = uint16_t(at + 10);
        s.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), uint32_t(XMenuScreen::kValueTexts[15])));
        s.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), uint32_t(XMenuScreen::kValueTexts[16])));
        s.events.push_back(ScriptSpec::HudText(0, uint16_t(end + 1), uint32_t(XMenuScreen::kValueTexts[6])));
        s.events.push_back(ScriptSpec::Short(18, int16_t(end)));
        b.AddScript(controls, s);
    }
    return std::make_unique<RegisteredGeoFile>(b);
}

// A screen that records the sounds it plays.
class Screen : public XMenuScreen {
public:
    using XMenuScreen::XMenuScreen;
    void PlayMenuSound(HashCode id) override
    {
        sounds.push_back(id);
        XMenuScreen::PlayMenuSound(id);
    }
    std::vector<HashCode> sounds;
};

class MenuScreen : public HudMenuTest {
protected:
    void SetUp() override
    {
        HudMenuTest::SetUp();
        file = MakeFile();
        ASSERT_TRUE(file->linked);
        Options().SetValue(XGameOptions::kMusicVolume, 40, true);
        Options().SetValue(XGameOptions::kSoundVolume, 70, true);
        screen = new Screen(reinterpret_cast<XHudScriptWnd**>(&screen));
    }
    void TickElements() override
    {
        if (screen) screen->Tick(false);
    }
    XGameOptions& Options() { return app->m_Options; }
    // Opens the options and selects the item of a row.
    void OpenAt(int row)
    {
        ASSERT_TRUE(screen->LoadScript(XMenuScreen::kSoundOptionsScript, kFile, -1, XHudScriptWnd::kDefaultStart));
        ASSERT_TRUE(screen->SelectItemByKeyId(XMenuScreen::kOptionRowTable[row].m_Event, true));
        ASSERT_TRUE(FramesUntil([&] { return screen->m_Ready && screen->m_MenuState == 0; }));
        Frame();
        screen->sounds.clear();
    }
    Screen* screen = nullptr;
};

}  // namespace

TEST_F(MenuScreen, VolumeRowsStepAtThePressThenRepeatWhileHeld)
{
    OpenAt(XMenuScreen::kMusicRow);
    // Opening attached the slider rows as children.
    EXPECT_NE(screen->FindChildLink(kMusicSlider), nullptr);
    EXPECT_NE(screen->FindChildLink(kSoundSlider), nullptr);
    std::vector<int32_t> volumes;
    for (int tick = 0; tick < 32; ++tick) {
        Frame({MenuKeyboard::kRight});
        volumes.push_back(Options().GetValue(XGameOptions::kMusicVolume));
    }
    // One step at the press, none until the key was held half a second (30 ticks), then
    // one every tick.
    EXPECT_EQ(volumes.front(), 41);
    EXPECT_EQ(volumes[28], 41);
    EXPECT_EQ(volumes[29], 42);
    EXPECT_EQ(volumes[31], 44);
    EXPECT_EQ(screen->sounds, std::vector<HashCode>(4, XMenuScreen::kVolumeSound));
    // Left steps down.
    Frame({MenuKeyboard::kLeft});
    EXPECT_EQ(Options().GetValue(XGameOptions::kMusicVolume), 43);
    // The slider shows the volume: the row's value text stays hidden through the steps.
    XHudTextChannel* musicValue = screen->FindText(kMusicValue);
    ASSERT_NE(musicValue, nullptr);
    EXPECT_FALSE(musicValue->m_Flags & XHudTextChannel::kShown);
}

// Loading an options script keeps its first fourteen items, one per option row: the last
// row stays selectable and the items after it are gone.
TEST_F(MenuScreen, OptionsScriptKeepsItsFourteenRows)
{
    OpenAt(XMenuScreen::kOptionRows - 1);
    EXPECT_EQ(screen->m_Items.GetCount(), XMenuScreen::kOptionRows);
    for (int32_t item : kRowlessItems) EXPECT_EQ(screen->FindItemByKeyId(item), -1);
}

TEST_F(MenuScreen, RowsShowTheirOptions)
{
    g_Display->m_UseShaders = 0;
    Options().SetValue(XGameOptions::kInvertCameraX, 0, true);
    OpenAt(10);
    // The shadows row's name is dimmed without shaders; the volume value is left to the slider.
    XHudTextChannel* shadows = screen->FindText(kShadowsName);
    ASSERT_NE(shadows, nullptr);
    EXPECT_FLOAT_EQ(float(shadows->m_Colour >> 24) / 128.0f, 0.5f);
    XHudTextChannel* musicValue = screen->FindText(kMusicValue);
    ASSERT_NE(musicValue, nullptr);
    EXPECT_FALSE(musicValue->m_Flags & XHudTextChannel::kShown);
    // The shared scripts' text ids become control texts; others stay.
    const std::pair<int32_t, int32_t> textMap[] = {
        {0x45000001, 0x49000001}, {0x45000002, 0x49000002}, {0x45000003, 0x4900002c}, {0x45000004, 0x49000035},
        {0x45000005, 0x49000021}, {0x45000006, 0x49000022}, {0x45000007, 0x49000023}, {0x4500000e, 0x49000024},
        {0x4500000f, 0x49000025}, {0x45000010, 0x49000042}, {0x4500001a, 0x49000026}, {0x45000020, 0x4900003e},
        {0x45000022, 0x49000043}, {0x45000024, 0x49000027}, {0x45000025, 0x49000028}, {0x4500002f, 0x49000029},
        {0x45000030, 0x4900002a}, {0x45000031, 0x4900002b}, {0x4500004e, 0x4900002f}, {0x4500004f, 0x49000031},
        {0x4500005b, 0x49000032}, {0x45000008, 0x45000008}};
    for (auto [id, filtered] : textMap) {
        int32_t textId = id;
        EXPECT_TRUE(screen->FilterTextId(*musicValue, textId));
        EXPECT_EQ(textId, filtered) << std::hex << id;
    }

    // An on/off row's check box follows its value.
    XHudModelBinding* check = screen->FindModelBinding(kInvertXCheck);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->requestedModel, XMenuScreen::kCheckOff);
    Frame({MenuKeyboard::kRight});
    EXPECT_EQ(Options().GetValue(XGameOptions::kInvertCameraX), 1);
    EXPECT_EQ(check->requestedModel, XMenuScreen::kCheckOn);
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kStepSound});
    g_Display->m_UseShaders = 1;
}

// Every on/off row (subtitles and the four inversions) shows its value in its check box;
// rows of other options keep their bindings' models.
TEST_F(MenuScreen, OnOffRowsSetTheirCheckBoxes)
{
    OpenAt(1);
    for (int row : kCheckRows) {
        const bool onOff = row == 6 || (row >= 10 && row <= 13);
        for (int32_t value : {1, 0, 1}) {
            XHudModelBinding* box = screen->FindModelBinding(XMenuScreen::kRowBindings[row]);
            ASSERT_NE(box, nullptr) << row;
            box->requestedModel = -1;
            screen->ShowOptionValue(XMenuScreen::kOptionRowTable[row].m_Option, value);
            box = screen->FindModelBinding(XMenuScreen::kRowBindings[row]);
            EXPECT_EQ(box->requestedModel, !onOff ? -1 : value ? 0x20000e2 : 0x20000e3) << "row " << row << " value " << value;
        }
    }
}

// The options' help line: text 0x4900002f on row 0 (the control screen's row), 0x4900006e
// on every other row.
TEST_F(MenuScreen, HelpLineFollowsTheSelectedRow)
{
    constexpr HashCode kTextFile = 0x01000026, kTexts = 0x14000007;
    GeoFileBuilder b(kTextFile);
    b.AddTextTable(0, 0x23000001, {{0x4900002f, u"Configure the controls", true, {}},
                                   {0x4900006e, u"Change the option", true, {}}});
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    GeoFileSet set;
    set.Mount({{kTextFile, GeoFileSet::Bytes(b)}});
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    app->m_pTextHandle49 = &texts;
    OpenAt(3);
    XHudTextChannel* help = screen->FindText(XMenuScreen::kHelpText);
    ASSERT_NE(help, nullptr);
    for (int row : {0, 3, 0, 13}) {
        ASSERT_TRUE(screen->SelectItemByKeyId(XMenuScreen::kOptionRowTable[row].m_Event, true));
        ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
        EXPECT_EQ(help->m_TextId, row == 0 ? 0x4900002f : 0x4900006e) << row;
        EXPECT_EQ(std::u16string(help->m_Text.Data()), row == 0 ? u"Configure the controls" : u"Change the option")
            << row;
    }
    app->m_pTextHandle49 = nullptr;
    texts.Release();
}

TEST_F(MenuScreen, SoundVolumeRowPlaysItsSampleWhileSelected)
{
    OpenAt(XMenuScreen::kMusicRow);
    Frame({MenuKeyboard::kDown});
    ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kSelectionSound});
    screen->sounds.clear();
    Frame();
    Frame({MenuKeyboard::kDown});
    ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
    EXPECT_EQ(screen->sounds, std::vector<HashCode>{});
    EXPECT_EQ(screen->m_Sound.FindVoice(XMenuScreen::kSelectionSound), nullptr);
}

TEST_F(MenuScreen, RowZeroOpensTheControlScreenOfTheRunningState)
{
    for (int32_t state : {XGameApp::kStateFrontEnd, XGameApp::kStateLevel}) {
        SCOPED_TRACE(state);
        app->m_CurrentState = state;
        OpenAt(0);
        Frame({MenuKeyboard::kReturn});
        EXPECT_EQ(screen->sounds, std::vector<HashCode>{XMenuScreen::kConfirmSound});
        EXPECT_EQ(screen->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
        const uint32_t expected = state == XGameApp::kStateFrontEnd ? XMenuScreen::kFrontEndControlsScript
                                                                    : XMenuScreen::kLevelControlsScript;
        ASSERT_TRUE(FramesUntil([&] { return uint32_t(screen->m_EntityId) == expected; }));
        EXPECT_EQ(screen->m_Timeline.m_Keys[screen->GetCurrentKey()].id, XMenuScreen::kExitKey);
        EXPECT_TRUE(screen->IsControlScreen());
    }
}

// The option rows' item events and options, and the control rows' events (sixteen
// binding rows: ten from 0x4600003d, six from 0x46000051).
TEST(MenuScreenRows, EventsAndOptionsNameTheirRows)
{
    const struct {
        int32_t event;
        uint32_t option;
    } rows[] = {{0x46000022, 0xaabbccdd}, {0x46000023, 0x58000011}, {0x46000024, 0x58000015}, {0x46000025, 0x58000033},
                {0x46000026, 0x58000034}, {0x46000027, 0x58000035}, {0x46000028, 0x58000012}, {0x46000029, 0x5800000e},
                {0x4600002a, 0x5800000d}, {0x46000039, 0x5800000c}, {0x4600003a, 0x5800000f}, {0x4600003b, 0x58000010},
                {0x46000050, 0x5800002a}, {0x46000061, 0x5800002b}};
    for (int row = 0; row < int(std::size(rows)); ++row) {
        EXPECT_EQ(XMenuScreen::OptionRowOfEvent(rows[row].event), row) << std::hex << rows[row].event;
        EXPECT_EQ(XMenuScreen::OptionRowOfOption(rows[row].option), row) << std::hex << rows[row].option;
    }
    for (int32_t other : {0x46000021, 0x46000062, 0x46000063, 0x4600003d})
        EXPECT_EQ(XMenuScreen::OptionRowOfEvent(other), -1) << std::hex << other;
    EXPECT_EQ(XMenuScreen::OptionRowOfOption(0x58000016), -1);

    const std::pair<int32_t, int> controls[] = {
        {0x4600003d, 0},  {0x4600003e, 1},  {0x46000042, 5},  {0x46000046, 9},  {0x46000051, 10},
        {0x46000053, 12}, {0x46000056, 15}, {0x4600003c, -1}, {0x46000047, -1}, {0x46000050, -1},
        {0x4600005e, -1}, {0x46000022, -1}};
    for (const auto& [event, row] : controls) EXPECT_EQ(XMenuScreen::ControlRowOfEvent(event), row) << std::hex << event;
}

// A control script keeps its first eighteen items: the sixteen binding rows, the device
// row and the configure-all item.
TEST_F(MenuScreen, ControlScriptKeepsItsEighteenItems)
{
    ASSERT_TRUE(screen->LoadScript(XMenuScreen::kLevelControlsScript, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(screen->m_Items.GetCount(), 18);
    for (size_t i = 0; i < std::size(kControlItems); ++i)
        EXPECT_EQ(screen->FindItemByKeyId(kControlItems[i]) >= 0, i < 18) << std::hex << kControlItems[i];
}

// SetOption sets an option at once and shows it (an on/off row's check box follows);
// the control screen's pseudo-option has no value.
TEST_F(MenuScreen, SetOptionSetsAndShowsTheValue)
{
    OpenAt(1);
    XHudModelBinding* check = screen->FindModelBinding(kInvertXCheck);
    ASSERT_NE(check, nullptr);
    for (int32_t value : {1, 0}) {
        screen->SetOption(XGameOptions::kInvertCameraX, value, false);
        EXPECT_EQ(Options().GetValue(XGameOptions::kInvertCameraX), value);
        EXPECT_EQ(check->requestedModel, value ? XMenuScreen::kCheckOn : XMenuScreen::kCheckOff);
    }
    screen->SetOption(XGameOptions::kMusicVolume, 55, false);
    EXPECT_EQ(Options().GetValue(XGameOptions::kMusicVolume), 55);
    screen->SetOption(0xaabbccdd, 3, false);
    EXPECT_EQ(Options().GetValue(0xaabbccdd), 0);
    // Off the option screens an option is set but shown nowhere: on a control screen the
    // binding row sharing the subtitles row's value text keeps its text.
    ASSERT_TRUE(screen->LoadScript(XMenuScreen::kLevelControlsScript, kFile, -1, XHudScriptWnd::kDefaultStart));
    Frame();
    XHudTextChannel* binding = screen->FindText(XMenuScreen::kValueTexts[6]);
    ASSERT_NE(binding, nullptr);
    binding->SetLiteralText("kept");
    for (int32_t value : {1, 0}) {
        screen->SetOption(XGameOptions::kSubtitles, value, false);
        EXPECT_EQ(Options().GetValue(XGameOptions::kSubtitles), value);
        EXPECT_EQ(std::u16string(binding->m_Text.Data()), u"kept") << value;
    }
}

// Binding and device texts belong to the control screens: on an options screen a refresh
// leaves the row's value text and the device name alone.
TEST_F(MenuScreen, OptionsScreenShowsNoBindingTexts)
{
    OpenAt(1);
    XHudTextChannel* musicValue = screen->FindText(kMusicValue);
    ASSERT_NE(musicValue, nullptr);
    musicValue->SetLiteralText("kept");
    screen->RefreshBindingText(7);
    screen->RefreshBindingTexts();
    EXPECT_EQ(std::u16string(musicValue->m_Text.Data()), u"kept");
    XHudTextChannel* device = screen->FindText(XMenuScreen::kDeviceNameText);
    ASSERT_NE(device, nullptr);
    device->SetLiteralText("kept");
    screen->RefreshDeviceTexts();
    EXPECT_EQ(std::u16string(device->m_Text.Data()), u"kept");
}

// The control screens list the 16 bindings: the rows after them show no value.
TEST_F(MenuScreen, ControlScreensShowValuesOfTheBindingRowsOnly)
{
    for (uint32_t controls : {XMenuScreen::kFrontEndControlsScript, XMenuScreen::kLevelControlsScript}) {
        SCOPED_TRACE(controls);
        ASSERT_TRUE(screen->LoadScript(controls, kFile, -1, XHudScriptWnd::kDefaultStart));
        Frame();
        XHudTextChannel* lastBinding = screen->FindText(XMenuScreen::kValueTexts[15]);
        XHudTextChannel* beyond = screen->FindText(XMenuScreen::kValueTexts[16]);
        ASSERT_NE(lastBinding, nullptr);
        ASSERT_NE(beyond, nullptr);
        EXPECT_TRUE(lastBinding->m_Flags & XHudTextChannel::kShown);
        EXPECT_FALSE(beyond->m_Flags & XHudTextChannel::kShown);
    }
}

TEST_F(MenuScreen, ScriptChangeInALevelRebuildsAPendingDevice)
{
    app->m_CurrentState = XGameApp::kStateLevel;
    OpenAt(1);
    // A binding changed on the device in use shows whether the device was made again.
    const int32_t jump = app->GetInputDevice()->m_Bindings[kActionJump];
    app->GetInputDevice()->m_Bindings[kActionJump] = 0x0a;
    app->m_InputRebuildPending = 1;
    ASSERT_TRUE(screen->LoadScript(XMenuScreen::kLevelControlsScript, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(app->GetInputDevice()->m_Bindings[kActionJump], jump);
    EXPECT_EQ(app->m_InputRebuildPending, 0);
    app->GetInputDevice()->m_Bindings[kActionJump] = 0x0a;
    ASSERT_TRUE(screen->LoadScript(XMenuScreen::kSoundOptionsScript, kFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(app->GetInputDevice()->m_Bindings[kActionJump], 0x0a);  // once
}
