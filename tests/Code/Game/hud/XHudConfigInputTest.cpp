// Binding capture on the front end's control screen: single captures that swap with a
// binding of a sharing group, the cancel key, conflicts in a configure-all pass, the
// keyboard's reset, a cancelled pass restoring the device, a popup that does not
// load, and the device row moving to a new pad whose pass takes pad buttons.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/hud/XHudConfigInput.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Kordwell/pc/PCPadInput.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HudMenuTest.h"

#include <memory>
#include <string>

using namespace TestSupport;

namespace {

// Keys of the keyboard's default bindings.
constexpr int kKeyF = 0x09, kKeyA = 0x04, kKeyW = 0x1a, kKeyS = 0x16, kKeyTab = 0x2b, kKeySpace = 0x2c,
              kKeyQ = 0x14, kKeyG = 0x0a;
constexpr int kJump = 2, kPunch = 1, kMoveLeft = 6, kSlide = 9, kInventory = 10, kCameraAlign = 15;

std::unique_ptr<RegisteredGeoFile> MakeCaptureFile()
{
    GeoFileBuilder b(XHudConfigInput::kFrontEndFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // The control screen: a key per binding row, the device row and the configure-all
    // item, then the exit key.
    ScriptSpec controls;
    int16_t frame = 10;
    auto add = [&](int32_t event) {
        controls.events.push_back(ScriptSpec::MenuKey(frame, uint32_t(event)));
        frame = int16_t(frame + 10);
    };
    for (int row = 0; row < 10; ++row) add(0x4600003d + row);
    for (int row = 10; row < 16; ++row) add(0x46000051 + row - 10);
    add(XMenuScreen::kDeviceRow);
    add(XMenuScreen::kConfigureAllItem);
    controls.events.push_back(ScriptSpec::HudKey(frame, 0, XMenuScreen::kExitKey));
    controls.events.push_back(ScriptSpec::HudText(0, uint16_t(frame + 10), uint32_t(XMenuScreen::kValueTexts[kJump])));
    controls.events.push_back(ScriptSpec::HudText(0, uint16_t(frame + 10), uint32_t(XMenuScreen::kDeviceNameText)));
    controls.events.push_back(ScriptSpec::Short(18, int16_t(frame + 10)));
    b.AddScript(XMenuScreen::kFrontEndControlsScript, controls);
    // The popup: one key, the prompt and the conflict line.
    ScriptSpec popup;
    popup.events = {ScriptSpec::HudKey(10), ScriptSpec::HudText(0, 20, uint32_t(XHudConfigInput::kPromptText)),
                    ScriptSpec::HudText(0, 20, uint32_t(XHudConfigInput::kConflictText)), ScriptSpec::Short(18, 20)};
    b.AddScript(XHudConfigInput::kScript, popup);
    return std::make_unique<RegisteredGeoFile>(b);
}

// The popup's prompt and conflict texts, keyboard and pad variants, in a text table the
// application reads while it lives.
class ConfigInputTexts {
public:
    static constexpr HashCode kTextFile = 0x01000026, kTexts = 0x14000007;
    explicit ConfigInputTexts(XGameApp& app) : m_App(app)
    {
        GeoFileBuilder b(kTextFile);
        b.AddTextTable(0, 0x23000001,
                       {{0x49000060, u"Press a button", true, {}},
                        {0x49000061, u"Press a key", true, {}},
                        {0x490000c2, u"Button taken", true, {}},
                        {0x490000c3, u"Key taken", true, {}}});
        b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
        m_Set.Mount({{kTextFile, GeoFileSet::Bytes(b)}});
        m_Open = m_Handle.Open(kTextFile, kTexts, true);
        m_App.m_pTextHandle49 = &m_Handle;
    }
    ~ConfigInputTexts()
    {
        m_App.m_pTextHandle49 = nullptr;
        m_Handle.Release();
    }
    bool m_Open = false;

private:
    XGameApp& m_App;
    GeoFileSet m_Set;
    XGeoFileHandle m_Handle;
};

std::u16string ShownText(XHudScriptWnd& popup, int32_t id)
{
    XHudTextChannel* text = popup.FindText(id);
    return text ? std::u16string(text->m_Text.Data()) : u"(none)";
}

class ConfigInput : public HudMenuTest {
protected:
    void SetUp() override
    {
        HudMenuTest::SetUp();
        file = MakeCaptureFile();
        ASSERT_TRUE(file->linked);
        Options().SetValue(XGameOptions::kControlDevice, 0x10000, true, true);
        Options().ResetBindings();
        screen = new XMenuScreen(reinterpret_cast<XHudScriptWnd**>(&screen));
        ASSERT_TRUE(screen->LoadScript(XMenuScreen::kFrontEndControlsScript, XHudConfigInput::kFrontEndFile, -1,
                                       XHudScriptWnd::kDefaultStart));
        ASSERT_TRUE(FramesUntil([&] { return screen->m_Ready && screen->m_MenuState == 0; }));
    }
    // The screen ticks, then the popup (when there is one).
    void TickElements() override
    {
        if (screen) screen->Tick(false);
        if (XHudConfigInput::s_pCurrent) XHudConfigInput::s_pCurrent->Tick(false);
    }
    XGameOptions& Options() { return app->m_Options; }
    int32_t Binding(int row) { return Options().GetValue(g_ControlBindingTable[row].m_OptionKey); }
    // Selects an item and presses Return on it.
    void Confirm(int32_t event)
    {
        ASSERT_TRUE(screen->SelectItemByKeyId(event, true));
        ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
        Frame({MenuKeyboard::kReturn});
        ASSERT_NE(screen->m_pBusyItem, nullptr);
        ASSERT_NE(XHudConfigInput::s_pCurrent, nullptr);
    }
    static int32_t RowEvent(int row) { return row < 10 ? 0x4600003d + row : 0x46000051 + row - 10; }

    XMenuScreen* screen = nullptr;
};

}  // namespace

TEST_F(ConfigInput, SingleCaptureSwapsWithASharingGroup)
{
    struct Case {
        int row;
        int key;
        int other;  // the row that held the key, -1 none
        const char* what;
    };
    const Case cases[] = {
        {kJump, kKeyF, kPunch, "Jump given Punch's key (mask 1 and 1)"},
        {kJump, kKeyA, kMoveLeft, "Jump given MoveLeft's key (masks 1 and 5)"},
        {kCameraAlign, kKeyTab, kInventory, "CameraAlign given Inventory's key (masks 7 and 3)"},
        {kSlide, kKeyG, -1, "Slide, the last row of the first event range, a free key"},
        {kJump, kKeyG, -1, "a free key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options().ResetBindings();
        const int32_t old = Binding(c.row);
        Confirm(RowEvent(c.row));
        Frame();  // the Return that opened the popup is not taken
        EXPECT_EQ(Binding(c.row), old);
        Frame({c.key});
        ASSERT_TRUE(FramesUntil([&] { return screen->m_pBusyItem == nullptr; }));
        EXPECT_EQ(Binding(c.row), c.key);
        if (c.other >= 0) {
            EXPECT_EQ(Binding(c.other), old);
        }
        ASSERT_TRUE(FramesUntil([&] { return XHudConfigInput::s_pCurrent == nullptr; }));  // it faded out
    }
    EXPECT_EQ(Binding(kJump), kKeyG);
}

TEST_F(ConfigInput, TheCancelKeyKeepsTheBinding)
{
    Confirm(RowEvent(kJump));
    Frame();
    Frame({MenuKeyboard::kEscape});
    ASSERT_TRUE(FramesUntil([&] { return screen->m_pBusyItem == nullptr; }));
    EXPECT_EQ(Binding(kJump), kKeySpace);
}

// A row outside the sixteen binding rows is done at once: no popup, no binding changed.
TEST_F(ConfigInput, ARowOutsideTheBindingRowsIsDoneAtOnce)
{
    for (int row : {-1, -2, kControlBindingRows}) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(screen->ConfigureBinding(row));
        EXPECT_EQ(XHudConfigInput::s_pCurrent, nullptr);
    }
    for (int row = 0; row < kControlBindingRows; ++row)
        EXPECT_EQ(Binding(row), g_KeyboardDefaultBindings.m_Bindings[g_ControlBindingTable[row].m_Action]) << row;
}

TEST_F(ConfigInput, AConflictInAPassShowsTheLineAndWaits)
{
    ConfigInputTexts texts(*app);
    ASSERT_TRUE(texts.m_Open);
    int32_t buffer[XGameControls::kActions] = {};
    buffer[18] = kKeyW;  // MoveFoward, captured in the pass (row 4)
    int32_t code = -1;
    EXPECT_FALSE(XHudConfigInput::ShowConfigInput(0x10000, 19, code, buffer, 5));
    XHudConfigInput* popup = XHudConfigInput::s_pCurrent;
    ASSERT_NE(popup, nullptr);
    Frame();
    Frame({kKeyW});
    EXPECT_FALSE(XHudConfigInput::ShowConfigInput(0x10000, 19, code, buffer, 5));
    EXPECT_EQ(popup->m_ConflictRow, 4);
    EXPECT_EQ(popup->m_ConflictCode, kKeyW);
    XHudTextChannel* line = popup->FindText(XHudConfigInput::kConflictText);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->m_Flags & XHudTextChannel::kShown);
    EXPECT_EQ(ShownText(*popup, XHudConfigInput::kConflictText), u"Key taken");
    Frame({kKeyS});
    EXPECT_TRUE(XHudConfigInput::ShowConfigInput(0x10000, 19, code, buffer, 5));
    EXPECT_EQ(code, kKeyS);
    // Between the pass's actions the popup fades out, then back in without the conflict
    // line, and takes the next action's key.
    buffer[19] = kKeyS;
    XHudConfigInput::ResetConfigInput();
    EXPECT_EQ(popup->m_FadeState, XHudConfigInput::kFadingOut);
    ASSERT_TRUE(FramesUntil([&] { return popup->m_FadeState == XHudConfigInput::kFadingIn; }));
    ASSERT_TRUE(FramesUntil([&] { return popup->m_FadeState == XHudConfigInput::kShown; }));
    EXPECT_EQ(popup->m_ConflictRow, -1);
    EXPECT_FALSE(line->m_Flags & XHudTextChannel::kShown);
    EXPECT_EQ(ShownText(*popup, XHudConfigInput::kPromptText), u"Press a key");
    Frame({kKeyG});
    EXPECT_TRUE(XHudConfigInput::ShowConfigInput(0x10000, 20, code, buffer, 6));
    EXPECT_EQ(code, kKeyG);
    // Only a sharing group conflicts, and only among the rows done.
    EXPECT_EQ(XHudConfigInput::FindConflict(buffer, 4, 19, kKeyW), -1);
    EXPECT_EQ(XHudConfigInput::FindConflict(buffer, 5, 7, kKeyW), 4);   // Inventory (3) and 5 share bit 0
    buffer[8] = kKeyQ;
    EXPECT_EQ(XHudConfigInput::FindConflict(buffer, 16, 19, kKeyQ), 15);  // CameraAlign (7) with any
    XHudConfigInput::CloseConfigInputWindow();
}

TEST_F(ConfigInput, ConfigureAllPasses)
{
    // The keyboard's pass resets its bindings.
    Options().SetValue(g_ControlBindingTable[kJump].m_OptionKey, kKeyF);
    ASSERT_TRUE(screen->SelectItemByKeyId(XMenuScreen::kConfigureAllItem, true));
    ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
    Frame({MenuKeyboard::kReturn});
    EXPECT_EQ(Binding(kJump), kKeySpace);
    EXPECT_EQ(screen->m_pBusyItem, nullptr);
    EXPECT_FALSE(screen->m_InputLocked);

    // A pad's pass that a device change started and the cancel key ended: the old device
    // comes back.
    Frame();
    Options().SetValue(XGameOptions::kControlDevice, 0x20000, true, true);
    screen->m_SavedScheme = 0x10000;
    Frame({MenuKeyboard::kReturn});
    EXPECT_NE(screen->m_pBusyItem, nullptr);
    EXPECT_TRUE(screen->m_InputLocked);
    ASSERT_TRUE(FramesUntil([&] { return XHudConfigInput::s_pCurrent != nullptr; }));
    Frame();
    Frame({MenuKeyboard::kEscape});
    ASSERT_TRUE(FramesUntil([&] { return screen->m_pBusyItem == nullptr; }));
    EXPECT_EQ(Options().GetValue(XGameOptions::kControlDevice), 0x10000);
    EXPECT_EQ(screen->m_SavedScheme, -1);
    EXPECT_FALSE(screen->m_InputLocked);
}

// A pad's pass that reaches the end of its sixteenth row stores every captured button in
// its row's binding, the first fifteen as much as the last.
TEST_F(ConfigInput, ACompletedPassStoresEveryCapturedButton)
{
    Options().SetValue(XGameOptions::kControlDevice, 0x20000, true, true);
    bool cancelled = true;
    ASSERT_FALSE(screen->ConfigureAllStep(cancelled));  // the pass starts at row 0
    ASSERT_EQ(screen->m_ConfigRow, 0);
    // Rows 0 to 14 as captured: pad buttons 0x1000 << row; the last row's button comes
    // from the popup.
    const auto codeOf = [](int row) { return int32_t(0x1000u << row); };
    for (int row = 0; row < kControlBindingRows - 1; ++row)
        screen->m_CapturedCodes[g_ControlBindingTable[row].m_Action] = codeOf(row);
    screen->m_ConfigRow = kControlBindingRows - 1;
    int32_t code = -1;
    ASSERT_FALSE(XHudConfigInput::ShowConfigInput(0x20000, int32_t(g_ControlBindingTable[kControlBindingRows - 1].m_Action),
                                                  code, screen->m_CapturedCodes, kControlBindingRows - 1));
    ASSERT_NE(XHudConfigInput::s_pCurrent, nullptr);
    XHudConfigInput::s_pCurrent->m_Result = codeOf(kControlBindingRows - 1);
    XHudConfigInput::s_pCurrent->m_Done = true;
    ASSERT_TRUE(screen->ConfigureAllStep(cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(screen->m_ConfigRow, -1);
    for (int row = 0; row < kControlBindingRows; ++row) EXPECT_EQ(Binding(row), codeOf(row)) << row;
    ASSERT_TRUE(FramesUntil([&] { return XHudConfigInput::s_pCurrent == nullptr; }));
}

// A pad's popup that fades back in between the actions of a pass shows the pad's prompt.
TEST_F(ConfigInput, APadsPopupRefreshesToThePadsPrompt)
{
    ConfigInputTexts texts(*app);
    ASSERT_TRUE(texts.m_Open);
    int32_t buffer[XGameControls::kActions] = {};
    int32_t code = -1;
    EXPECT_FALSE(XHudConfigInput::ShowConfigInput(0x20000, 1, code, buffer, 0));
    XHudConfigInput* popup = XHudConfigInput::s_pCurrent;
    ASSERT_NE(popup, nullptr);
    Frame();
    XHudConfigInput::ResetConfigInput();
    ASSERT_TRUE(FramesUntil([&] { return popup->m_FadeState == XHudConfigInput::kShown; }));
    EXPECT_EQ(ShownText(*popup, XHudConfigInput::kPromptText), u"Press a button");
    XHudConfigInput::CloseConfigInputWindow();
}

TEST_F(ConfigInput, APopupThatDoesNotLoadCountsAsCancelled)
{
    app->m_CurrentState = XGameApp::kStateLevel;  // its file is not there
    int32_t code = -1;
    EXPECT_TRUE(XHudConfigInput::ShowConfigInput(0x10000, 3, code, nullptr, -1));
    EXPECT_EQ(code, 0);
    ASSERT_NE(XHudConfigInput::s_pCurrent, nullptr);
    EXPECT_TRUE(XHudConfigInput::s_pCurrent->IsClosing());
    Frame();
    EXPECT_EQ(XHudConfigInput::s_pCurrent, nullptr);
    // Closed from outside before its tick, such a popup goes at once and says so.
    EXPECT_TRUE(XHudConfigInput::ShowConfigInput(0x10000, 3, code, nullptr, -1));
    ASSERT_NE(XHudConfigInput::s_pCurrent, nullptr);
    EXPECT_TRUE(XHudConfigInput::CloseConfigInputWindow());
    EXPECT_EQ(XHudConfigInput::s_pCurrent, nullptr);
}

// The device name text names the pad the control device option points at (its low
// word the pad's index).
TEST_F(ConfigInput, DeviceNameNamesThePadInUse)
{
    SetPadInput(new PCPadInput(&app->input.pads));
    struct PadScope {
        ~PadScope() { DestroyPadInput(); }
    } padScope;
    app->input.pads.Add("Pad A", Platform::kPadTypeGamepad);
    app->input.pads.Add("Pad B", Platform::kPadTypeGamepad);
    ASSERT_TRUE(g_PadInput->Init());
    XHudTextChannel* name = screen->FindText(XMenuScreen::kDeviceNameText);
    ASSERT_NE(name, nullptr);
    const std::pair<int32_t, std::u16string> devices[] = {{0x20001, u"Pad B"}, {0x20000, u"Pad A"}, {0x20005, u"???"}};
    for (const auto& [device, shown] : devices) {
        Options().SetValue(XGameOptions::kControlDevice, device, true, true);
        screen->RefreshDeviceTexts();
        EXPECT_EQ(std::u16string(name->m_Text.Data()), shown) << std::hex << device;
    }
    Options().SetValue(XGameOptions::kControlDevice, 0x10000, true, true);
}

// The device row end to end: Right on it moves the controls to a connected pad that has
// no bindings stored, which starts the configure-all pass at once; the pass takes the
// pad's lowest pressed button, and the cancel key ends it with the keyboard back.
TEST_F(ConfigInput, DeviceRowToANewPadStartsAPassThatTakesPadButtons)
{
    SetPadInput(new PCPadInput(&app->input.pads));
    struct PadScope {
        ~PadScope() { DestroyPadInput(); }
    } padScope;
    app->input.pads.Add("Pad", Platform::kPadTypeGamepad);
    ASSERT_TRUE(g_PadInput->Init());
    ASSERT_TRUE(screen->SelectItemByKeyId(XMenuScreen::kDeviceRow, true));
    ASSERT_TRUE(FramesUntil([&] { return screen->m_MenuState == 0; }));
    Frame({MenuKeyboard::kRight});
    EXPECT_EQ(Options().GetValue(XGameOptions::kControlDevice), 0x20000);
    EXPECT_EQ(screen->m_SavedScheme, 0x10000);
    ASSERT_NE(screen->m_pBusyItem, nullptr);
    EXPECT_EQ(screen->m_pBusyItem->id, XMenuScreen::kConfigureAllItem);
    ASSERT_TRUE(FramesUntil([&] { return XHudConfigInput::s_pCurrent != nullptr; }));
    Frame();
    // Two buttons at once: the lower bit of the pad's raw word is taken for row 0.
    TestSupport::FakePad* pad = app->input.pads.opened[0];
    ASSERT_NE(pad, nullptr);
    pad->state.buttons[0] = pad->state.buttons[3] = 0x80;
    g_PadInput->Poll();
    const uint32_t raw = g_PadInput->m_RawPressed[0];
    ASSERT_NE(raw & (raw - 1), 0u);  // two bits
    Frame();  // the popup takes the button
    Frame();  // the pass stores it and goes on
    EXPECT_EQ(screen->m_ConfigRow, 1);
    EXPECT_EQ(uint32_t(screen->m_CapturedCodes[g_ControlBindingTable[0].m_Action]), raw & (~raw + 1));
    pad->state.buttons[0] = pad->state.buttons[3] = 0;
    g_PadInput->Poll();
    Frame();
    Frame({MenuKeyboard::kEscape});
    ASSERT_TRUE(FramesUntil([&] { return screen->m_pBusyItem == nullptr; }));
    EXPECT_EQ(Options().GetValue(XGameOptions::kControlDevice), 0x10000);
}

// The popup's own answers: its tags (each a name or no value), the keyboard's variants of
// its two texts, the conflict line entered only with a conflict, and its fade of 0.1 a
// tick out and back in between the actions of a pass and when it closes.
TEST_F(ConfigInput, PopupTagsTextsAndFade)
{
    ConfigInputTexts texts(*app);
    ASSERT_TRUE(texts.m_Open);
    int32_t code = -1;
    EXPECT_FALSE(XHudConfigInput::ShowConfigInput(0x10000, 19, code, nullptr, -1));  // MoveBackward
    XHudConfigInput* popup = XHudConfigInput::s_pCurrent;
    ASSERT_NE(popup, nullptr);
    XHudTextChannel* prompt = popup->FindText(XHudConfigInput::kPromptText);
    XHudTextChannel* conflict = popup->FindText(XHudConfigInput::kConflictText);
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(conflict, nullptr);

    const struct {
        const char16_t* tag;
        int32_t conflictRow, conflictCode;
        const char16_t* value;  // null: no value, the tag stays
    } tags[] = {
        {u"(ACTION)", -1, -1, u"MoveBackward"},
        {u"(CONFACTION)", -1, -1, nullptr},
        {u"(CONFACTION)", 0, -1, u"Ranged"},
        {u"(CONFACTION)", 15, -1, u"CameraAlign"},
        {u"(CONFBUTTON)", 0, -1, nullptr},
        {u"(CONFBUTTON)", 0, kKeySpace, u"!!Space"},
        {u"(SOMETHING)", 0, kKeySpace, nullptr},
    };
    for (const auto& t : tags) {
        popup->m_ConflictRow = t.conflictRow;
        popup->m_ConflictCode = t.conflictCode;
        KWWideString tag(t.tag);
        const std::u16string name(t.tag);
        SCOPED_TRACE(std::string(name.begin(), name.end()) + " row " + std::to_string(t.conflictRow));
        EXPECT_EQ(popup->ResolveTag(*prompt, tag), t.value != nullptr);
        EXPECT_EQ(std::u16string(tag.Data()), t.value ? t.value : t.tag);
    }
    KWWideString source(u"(INPUTSOURCE)");
    EXPECT_TRUE(popup->ResolveTag(*prompt, source));
    EXPECT_NE(std::u16string(source.Data()), u"(INPUTSOURCE)");

    // The keyboard's variants of the prompt and the conflict line; a pad keeps the ids.
    const struct {
        int32_t device, id, shown;
    } ids[] = {
        {XHudConfigInput::kKeyboard, XHudConfigInput::kPromptText, XHudConfigInput::kKeyboardPromptText},
        {XHudConfigInput::kKeyboard, XHudConfigInput::kConflictText, XHudConfigInput::kKeyboardConflictText},
        {XHudConfigInput::kKeyboard, 0x49000001, 0x49000001},
        {XHudConfigInput::kPad, XHudConfigInput::kPromptText, XHudConfigInput::kPromptText},
        {XHudConfigInput::kPad, XHudConfigInput::kConflictText, XHudConfigInput::kConflictText},
    };
    for (const auto& c : ids) {
        popup->m_DeviceKind = c.device;
        int32_t id = c.id;
        EXPECT_TRUE(popup->FilterTextId(*prompt, id));
        EXPECT_EQ(id, c.shown) << c.device << " " << std::hex << c.id;
    }
    popup->m_DeviceKind = XHudConfigInput::kKeyboard;

    // The prompt is always entered, the conflict line only while there is a conflict.
    popup->m_ConflictRow = -1;
    EXPECT_TRUE(popup->OnTextEnter(*prompt));
    EXPECT_FALSE(popup->OnTextEnter(*conflict));
    popup->m_ConflictRow = 0;
    EXPECT_TRUE(popup->OnTextEnter(*prompt));
    EXPECT_TRUE(popup->OnTextEnter(*conflict));
    popup->m_ConflictRow = -1;
    popup->m_ConflictCode = -1;

    // Between actions: out by 0.1 a tick to 0, where it turns to fade in (a refresh is
    // pending), then back in by 0.1 a tick to 1.
    XHudConfigInput::ResetConfigInput();
    popup->Update();
    EXPECT_NEAR(popup->m_Fade, 0.9f, 1e-5);
    int ticks = 1;
    while (popup->m_FadeState == XHudConfigInput::kFadingOut && ticks < 30) {
        popup->Update();
        ++ticks;
    }
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 11);
    EXPECT_EQ(popup->m_Fade, 0.0f);
    EXPECT_EQ(popup->m_FadeState, XHudConfigInput::kFadingIn);
    ticks = 0;
    while (popup->m_FadeState != XHudConfigInput::kShown && ticks < 30) {
        popup->Update();
        ++ticks;
        EXPECT_LE(popup->m_Fade, 1.0f);
    }
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 11);
    EXPECT_EQ(popup->m_Fade, 1.0f);

    // Closing: the element's alpha follows the fade out, and it may go once hidden.
    EXPECT_FALSE(popup->CanClose());
    EXPECT_EQ(popup->m_Alpha, 1.0f);
    EXPECT_FALSE(popup->CanClose());
    EXPECT_NEAR(popup->m_Alpha, 0.9f, 1e-5);
    int calls = 2;
    while (!popup->CanClose() && calls < 30) ++calls;
    EXPECT_GE(calls, 10);
    EXPECT_LE(calls, 12);
    EXPECT_EQ(popup->m_Alpha, 0.0f);
    XHudConfigInput::CloseConfigInputWindow();
}
