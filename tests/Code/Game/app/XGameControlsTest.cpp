// The game's controls: pad stick directions and the keyboard's pause key, key and
// button names, the pressed-key scan, pad names, GUIDs and settling, key glyphs by
// language, idle times and input sequences.
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XGamePadInput.h"
#include "Code/Game/app/XKeyboardControls.h"
#include "Code/Game/app/XKeyboardDevice.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XPadControls.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/FakeInput.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

std::u16string Text(const KWWideString& w) { return w.Data() ? std::u16string(w.Data()) : std::u16string(); }

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        input.pads.Add("Pad", Platform::kPadTypeGamepad);
        keyboard = new XKeyboardDevice(&input.keyboard);
        SetKeyboard(keyboard);
        keyboard->Init();
        pads = new XGamePadInput(&input.pads);
        SetPadInput(pads);
        ASSERT_TRUE(pads->Init());
        XGameControls::ClearInputSequences();
    }
    void TearDown() override
    {
        XGameControls::ClearInputSequences();
        DestroyPadInput();
        DestroyKeyboard();
    }
    void Press(uint32_t key)
    {
        std::memset(keyboard->m_Pressed, 0, sizeof keyboard->m_Pressed);
        if (key) keyboard->m_Pressed[key] = 1;
    }

    TestSupport::ScopedFakeInput input;
    XKeyboardDevice* keyboard = nullptr;
    XGamePadInput* pads = nullptr;
};

}  // namespace

TEST_F(Controls, PadSticksButtonsAndThePauseKey)
{
    XPadControls c;
    // Before a pad is chosen there is no pause key: a key the key table does not know
    // (it reads as code 0) pauses nothing.
    Press(0);
    keyboard->m_Pressed[0] = 1;
    EXPECT_FALSE(c.JustPressed(kActionPause));
    Press(0);
    ASSERT_TRUE(c.SelectDevice(0));
    EXPECT_FALSE(c.SelectDevice(8));  // out of range: refused, pad 0 stays selected
    EXPECT_FALSE(c.SelectDevice(-1));
    EXPECT_EQ(c.GetIndex(), 0);
    EXPECT_FALSE(c.SelectDevice(1));  // no GUID: no pad there
    ASSERT_TRUE(c.SelectDevice(0));
    c.m_Bindings[5] = 0x20;     // stick 1 down
    c.m_Bindings[6] = 0x10;     // stick 1 up
    c.m_Bindings[7] = 0x800;    // stick 2 right
    c.m_Bindings[8] = 0x1000;   // first button
    struct Case {
        float y1, x2;
        uint32_t raw;
        float down, up, right, button;
    } cases[] = {
        {0.7f, 0.0f, 0, 0.7f, 0.0f, 0.0f, 0.0f},
        {-0.7f, 0.0f, 0, 0.0f, 0.7f, 0.0f, 0.0f},
        {0.0f, 0.25f, 0x1000, 0.0f, 0.0f, 0.25f, 1.0f},
        {0.0f, -0.25f, 0, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        pads->m_Analog[0][1] = k.y1;
        pads->m_Analog[0][2] = k.x2;
        pads->m_Raw[0] = k.raw;
        EXPECT_FLOAT_EQ(c.AnalogValue(5), k.down);
        EXPECT_FLOAT_EQ(c.AnalogValue(6), k.up);
        EXPECT_FLOAT_EQ(c.AnalogValue(7), k.right);
        EXPECT_FLOAT_EQ(c.AnalogValue(8), k.button);
        EXPECT_FLOAT_EQ(c.AxisValue(6, 5), k.down - k.up);
    }
    // The other directions: left is the negated negative x, right the positive x, of stick 1;
    // stick 2's up and down read its own y, and its left its own x.
    c.m_Bindings[9] = 0x40;    // stick 1 left (the pad's MoveLeft)
    c.m_Bindings[10] = 0x80;   // stick 1 right
    c.m_Bindings[11] = 0x100;  // stick 2 up
    c.m_Bindings[12] = 0x200;  // stick 2 down
    c.m_Bindings[13] = 0x400;  // stick 2 left
    struct SideCase {
        float x1, y1, x2, y2;
        float left1, right1, up2, down2, left2;
    } sides[] = {
        {-0.6f, 0.3f, 0.0f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f},
        {0.6f, -0.3f, 0.0f, 0.0f, 0.0f, 0.6f, 0.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, -0.4f, -0.9f, 0.0f, 0.0f, 0.9f, 0.0f, 0.4f},
        {0.2f, 0.0f, 0.4f, 0.9f, 0.0f, 0.2f, 0.0f, 0.9f, 0.0f},
    };
    for (const SideCase& k : sides) {
        pads->m_Analog[0][0] = k.x1;
        pads->m_Analog[0][1] = k.y1;
        pads->m_Analog[0][2] = k.x2;
        pads->m_Analog[0][3] = k.y2;
        EXPECT_FLOAT_EQ(c.AnalogValue(9), k.left1);
        EXPECT_FLOAT_EQ(c.AnalogValue(10), k.right1);
        EXPECT_FLOAT_EQ(c.AnalogValue(11), k.up2);
        EXPECT_FLOAT_EQ(c.AnalogValue(12), k.down2);
        EXPECT_FLOAT_EQ(c.AnalogValue(13), k.left2);
        EXPECT_FLOAT_EQ(c.AxisValue(9, 10), k.right1 - k.left1);
    }
    pads->m_Raw[0] = 0x1000;
    EXPECT_TRUE(c.IsDown(8));
    EXPECT_FALSE(c.IsUp(8));
    EXPECT_TRUE(c.IsUp(5));

    // Escape on the keyboard pauses a pad user, whatever the pad does.
    Press(0x29);
    EXPECT_TRUE(c.JustPressed(16));
    EXPECT_FALSE(c.JustPressed(8));
    Press(0);
    pads->m_RawPressed[0] = 0x1000;
    EXPECT_TRUE(c.JustPressed(8));
    EXPECT_FALSE(c.JustPressed(16));
    uint32_t mask = 0;
    pads->m_RawPressed[0] = 0x3000;
    ASSERT_TRUE(FindPressedPadButton(0, mask));
    EXPECT_EQ(mask, 0x1000u);

    // The pad device: GUIDs, names and the settling updates.
    uint8_t guid[16] = {};
    ASSERT_TRUE(pads->GetPadGuid(0, guid));
    EXPECT_EQ(pads->FindPadByGuid(guid), 0);
    const uint8_t none[16] = {};
    EXPECT_EQ(pads->FindPadByGuid(none), -1);
    KWWideString name;
    pads->GetPadName(0, name);
    EXPECT_EQ(Text(name), u"!GAMEPAD! 1");
    EXPECT_TRUE(pads->IsButtonDown(0, 0x1000));
    for (int i = 0; i < 79; ++i) pads->Poll();
    EXPECT_FALSE(c.IsSettled());
    pads->Poll();
    EXPECT_TRUE(c.IsSettled());

    // Rumble runs the selected pad's motors for the frames asked.
    c.Rumble(200, 30);
    for (int m = 0; m < 2; ++m) {
        EXPECT_EQ(pads->m_MotorFrames[0][m], 30u) << m;
        EXPECT_EQ(pads->m_MotorStrength[0][m], 200) << m;
    }

    // A disconnected pad reads nothing and does not rumble.
    c.m_Pad = 3;
    EXPECT_TRUE(c.IsDisconnected());
    EXPECT_EQ(c.AnalogValue(8), 0.0f);
    c.Rumble(200, 30);
    EXPECT_EQ(pads->m_MotorFrames[3][0], 0u);

    // Without a pad device nothing is down, pressed or released, and nothing fails.
    ASSERT_TRUE(c.SelectDevice(0));
    DestroyPadInput();
    pads = nullptr;
    EXPECT_TRUE(c.IsDisconnected());
    EXPECT_FALSE(c.IsDown(8));
    EXPECT_FALSE(c.IsUp(8));
    EXPECT_FALSE(c.JustPressed(8));
    EXPECT_FALSE(c.JustReleased(8));
    EXPECT_EQ(c.AnalogValue(5), 0.0f);
    c.Rumble(200, 30);
}

TEST_F(Controls, KeyboardControlsAndIdleTimes)
{
    XKeyboardControls c;
    c.m_Bindings[1] = 0x04;
    c.m_Bindings[2] = 300;  // beyond the key tables: never read
    c.m_Bindings[3] = -5;
    keyboard->m_Down[0x04] = 1;
    EXPECT_TRUE(c.IsDown(1));
    EXPECT_EQ(c.AnalogValue(1), 1.0f);
    EXPECT_EQ(c.AxisValue(0, 1), 1.0f);
    EXPECT_FALSE(c.IsDown(2));
    EXPECT_FALSE(c.JustPressed(2));
    EXPECT_FALSE(c.JustReleased(3));
    EXPECT_FALSE(c.IsDown(99));

    g_FrameRate.frameFactor = 2.0f;
    c.Update();
    EXPECT_EQ(c.m_IdleTimes[1], 0.0f);
    EXPECT_EQ(c.m_IdleTimes[2], 2.0f);
    c.m_IdleTimes[2] = 9999.0f;
    c.m_IdleTimes[1] = 500.0f;  // an active action's idle time starts over
    c.Update();
    EXPECT_EQ(c.m_IdleTimes[2], 10000.0f);
    EXPECT_EQ(c.m_IdleTimes[1], 0.0f);
    g_FrameRate.frameFactor = 1.0f;
}

TEST_F(Controls, NamesAndThePressedKeyScan)
{
    KWWideString text;
    EXPECT_TRUE(GetKeyName(0x2c, text));
    EXPECT_EQ(Text(text), u"!!Space");
    EXPECT_FALSE(GetKeyName(300, text));
    text = KWWideString();
    EXPECT_TRUE(GetButtonName(0x4000, 2, text));
    EXPECT_EQ(Text(text), u"\uFF43");
    text = KWWideString();
    EXPECT_TRUE(GetButtonName(0x40, 2, text));
    EXPECT_EQ(Text(text), u"!!Analog1 Left");
    EXPECT_FALSE(GetButtonName(0x3, 2, text));
    // A layout character gets the prefix glyph; a font glyph stands alone.
    KWKeyTableRow* row = nullptr;
    for (int i = 0; i < kKeyTableRows; ++i)
        if (g_EngineKeyTable[i].m_KeyCode == 0x04) row = &g_EngineKeyTable[i];
    ASSERT_NE(row, nullptr);
    const KWKeyTableRow saved = *row;
    row->m_WideShown = u'A';
    text = KWWideString();
    EXPECT_TRUE(GetKeyName(0x04, text));
    EXPECT_EQ(Text(text), u"\uFF40A");
    row->m_WideShown = 0xFF25;
    text = KWWideString();
    EXPECT_TRUE(GetKeyName(0x04, text));
    EXPECT_EQ(Text(text), u"\uFF25");
    *row = saved;

    // Caps Lock and the Windows keys are never offered.
    uint32_t code = 0;
    for (uint32_t k : {0x39u, 0xe3u, 0xe7u}) keyboard->m_Pressed[k] = 1;
    EXPECT_FALSE(FindPressedKey(code));
    keyboard->m_Pressed[0x05] = 1;
    ASSERT_TRUE(FindPressedKey(code));
    EXPECT_EQ(code, 0x05u);

    int32_t bindings[XGameControls::kActions];
    for (int32_t& b : bindings) b = 7;
    ClearBindingBuffer(bindings);
    EXPECT_EQ(bindings[47], 0);
}

// Every named key and button: the pad rows answer any pad kind, the keyboard rows only
// the keyboard; without the game's texts a row reads its own name.
TEST_F(Controls, EveryNamedKeyAndButton)
{
    const struct {
        uint32_t code, kind;
        const char16_t* name;  // null: no name
    } cases[] = {
        {0x2c, 1, u"!!Space"},          {0x1, 1, u"\uFF29"},           {0x2, 1, u"\uFF24"},
        {0x1000, 2, u"\uFF41"},        {0x2000, 2, u"\uFF42"},        {0x8000, 3, u"\uFF44"},
        {0x10000, 2, u"\uFF45"},       {0x20000, 2, u"\uFF46"},       {0x40000, 2, u"\uFF47"},
        {0x80000, 2, u"\uFF48"},       {0x100000, 2, u"\uFF49"},      {0x200000, 2, u"\uFF4A"},
        {0x400000, 2, u"\uFF4B"},      {0x800000, 2, u"\uFF4C"},      {0x4, 2, u"!!DPad Left"},
        {0x8, 2, u"!!DPad Right"},      {0x1, 2, u"!!DPad Up"},         {0x2, 2, u"!!DPad Down"},
        {0x80, 2, u"!!Analog1 Right"},  {0x10, 2, u"!!Analog1 Up"},     {0x20, 2, u"!!Analog1 Down"},
        {0x400, 2, u"!!Analog2 Left"},  {0x800, 2, u"!!Analog2 Right"}, {0x100, 2, u"!!Analog2 Up"},
        {0x200, 2, u"!!Analog2 Down"},  {0xcc, 2, u"\uFF1B"},          {0x2c, 2, nullptr},
        {0x1000000, 2, nullptr},        {0x0, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << " kind " << c.kind);
        KWWideString text;
        EXPECT_EQ(GetButtonName(c.code, c.kind, text), c.name != nullptr);
        EXPECT_EQ(Text(text), c.name ? c.name : u"");
    }
}

// A key the table does not name shows its layout character: the font's glyphs
// (0xFF00-0xFF60, from 0xFF6B) alone, any other character after the prefix glyph.
TEST_F(Controls, LayoutCharactersOfUnnamedKeys)
{
    KWKeyTableRow* row = nullptr;
    for (int i = 0; i < kKeyTableRows; ++i)
        if (g_EngineKeyTable[i].m_KeyCode == 0x04) row = &g_EngineKeyTable[i];
    ASSERT_NE(row, nullptr);
    const KWKeyTableRow saved = *row;
    const struct {
        char16_t shown;
        bool prefixed;
    } cases[] = {
        {0xFF00, false}, {0xFF60, false}, {0xFF61, true}, {0xFF6A, true},
        {0xFF6B, false}, {0xFFFF, false}, {0xFEFF, true}, {u'z', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.shown));
        row->m_WideShown = c.shown;
        KWWideString text;
        EXPECT_TRUE(GetKeyName(0x04, text));
        const std::u16string want = c.prefixed ? std::u16string({char16_t(0xFF40), c.shown}) : std::u16string(1, c.shown);
        EXPECT_EQ(Text(text), want);
        // The keyboard's name of it is the same.
        KWWideString viaButton;
        EXPECT_TRUE(GetButtonName(0x04, 1, viaButton));
        EXPECT_EQ(Text(viaButton), Text(text));
    }
    row->m_WideShown = 0;
    KWWideString none;
    EXPECT_FALSE(GetKeyName(0x04, none));
    // Without a keyboard only the named keys have names.
    row->m_WideShown = u'z';
    DestroyKeyboard();
    keyboard = nullptr;
    EXPECT_FALSE(GetKeyName(0x04, none));
    EXPECT_EQ(Text(none), u"");
    KWWideString space;
    EXPECT_TRUE(GetKeyName(0x2c, space));
    EXPECT_EQ(Text(space), u"!!Space");
    *row = saved;
}

// The pressed-key scan never offers the reserved keys, each alone; the pad scan takes
// the lowest pressed bit and refuses pads outside 0..7.
TEST_F(Controls, ScansSkipReservedKeysAndRefuseOtherPads)
{
    for (uint32_t reserved : {0x1u, 0x2u, 0xe3u, 0xe7u, 0x65u, 0x53u, 0x39u, 0xe2u, 0xe6u, 0x46u, 0x47u, 0x48u}) {
        Press(reserved);
        uint32_t code = 77;
        EXPECT_FALSE(FindPressedKey(code)) << std::hex << reserved;
        EXPECT_EQ(code, 77u);
    }
    for (uint32_t key : {0x29u, 0x2cu, 0xe1u, 0x4au, 0x45u}) {
        Press(key);
        uint32_t code = 0;
        EXPECT_TRUE(FindPressedKey(code)) << std::hex << key;
        EXPECT_EQ(code, key);
    }
    Press(0);
    uint32_t code = 0;
    EXPECT_FALSE(FindPressedKey(code));

    pads->m_RawPressed[0] = 0x0;
    uint32_t mask = 5;
    EXPECT_FALSE(FindPressedPadButton(0, mask));
    pads->m_RawPressed[0] = 0x880020;
    ASSERT_TRUE(FindPressedPadButton(0, mask));
    EXPECT_EQ(mask, 0x20u);
    pads->m_RawPressed[0] = 0x800000;
    ASSERT_TRUE(FindPressedPadButton(0, mask));
    EXPECT_EQ(mask, 0x800000u);
    // Pads outside 0..7 are refused, whatever the pads' words hold.
    for (int pad = 0; pad < 8; ++pad) pads->m_RawPrevious[pad] = pads->m_RawReleased[pad] = pads->m_RawPressed[pad] = 0x4;
    mask = 5;
    EXPECT_FALSE(FindPressedPadButton(-1, mask));
    EXPECT_FALSE(FindPressedPadButton(8, mask));
    EXPECT_EQ(mask, 5u);

    int32_t bindings[XGameControls::kActions];
    for (int32_t& b : bindings) b = 7;
    ClearBindingBuffer(bindings);
    for (int i = 0; i < XGameControls::kActions; ++i) EXPECT_EQ(bindings[i], 0) << i;
}

// With the game's texts bound, a named key reads its text in place of the fallback.
TEST_F(Controls, KeyNamesTakeTheGameTextWhenBound)
{
    constexpr HashCode kTextFile = 0x01000030, kTexts = 0x14000002;
    TestSupport::GeoFileBuilder b(kTextFile);
    b.AddTextTable(0, 0x23000001, {{0x49000065, u"Leertaste", true, {}}});
    b.AddEntry(TestSupport::kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    TestSupport::GeoFileSet set;
    set.Mount({{kTextFile, TestSupport::GeoFileSet::Bytes(b)}});
    struct TextApp : XGameApp {
        void CreateInputDevice() override {}
    } app;
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    app.m_pTextHandle49 = &texts;
    KWWideString text;
    EXPECT_TRUE(GetKeyName(0x2c, text));
    EXPECT_EQ(Text(text), u"Leertaste");
    app.m_pTextHandle49 = nullptr;
    texts.Release();
}

// The default tables: every action the game reads is bound on both devices, nothing
// else is; the sixteen rebindable actions (which all conflict with one another) have
// distinct bindings that their options accept and the rebinding scans can offer; pad
// defaults and the keyboard's arrows pseudo-key have prompts.
TEST_F(Controls, DefaultTablesBindEveryReadActionOnce)
{
    const int32_t* keys = g_KeyboardDefaultBindings.m_Bindings;
    const int32_t* masks = g_PadDefaultBindings.m_Bindings;
    const std::vector<int> read = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                   20, 21, 22, 23, 24, 25, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};
    for (int action = 0; action < XGameControls::kActions; ++action) {
        const bool used = std::find(read.begin(), read.end(), action) != read.end();
        EXPECT_EQ(keys[action] != 0, used) << action;
        EXPECT_EQ(masks[action] != 0, used) << action;
    }
    for (int i = 0; i < kControlBindingRows; ++i) {
        const XControlBindingRow& row = g_ControlBindingTable[i];
        SCOPED_TRACE(row.m_Label);
        EXPECT_TRUE(XGameOptions::IsValueInRange(row.m_OptionKey, keys[row.m_Action], 1));
        EXPECT_TRUE(XGameOptions::IsValueInRange(row.m_OptionKey, masks[row.m_Action], 2));
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(keys[g_ControlBindingTable[j].m_Action], keys[row.m_Action]) << g_ControlBindingTable[j].m_Label;
            EXPECT_NE(masks[g_ControlBindingTable[j].m_Action], masks[row.m_Action]) << g_ControlBindingTable[j].m_Label;
        }
        Press(uint32_t(keys[row.m_Action]));
        uint32_t code = 0;
        EXPECT_TRUE(FindPressedKey(code));
        EXPECT_EQ(code, uint32_t(keys[row.m_Action]));
        pads->m_RawPressed[0] = uint32_t(masks[row.m_Action]);
        uint32_t mask = 0;
        EXPECT_TRUE(FindPressedPadButton(0, mask));
        EXPECT_EQ(mask, uint32_t(masks[row.m_Action]));
    }
    for (int action : read) {
        KWWideString text;
        EXPECT_TRUE(GetButtonName(uint32_t(masks[action]), 2, text)) << action;
    }
    KWWideString arrows;
    ASSERT_TRUE(GetButtonName(uint32_t(keys[kActionMenuLeftRight]), 1, arrows));
    EXPECT_EQ(Text(arrows), u"\uFF29");
    EXPECT_EQ(keys[kActionPause], 0x29);
    EXPECT_EQ(masks[kActionPause], 0x800000);

    // A pad user's keyboard pause key comes from the keyboard table.
    XPadControls c;
    ASSERT_TRUE(c.SelectDevice(0));
    EXPECT_EQ(c.m_PauseKey, keys[kActionPause]);
}

// The sixteen rebindable actions in the control screen's order, with their option keys,
// name texts, labels and conflict groups (rows whose groups share a bit swap bindings);
// the option table lists the same actions under the same keys and labels.
TEST(ControlBindingTable, RowsOfTheControlScreen)
{
    const XControlBindingRow expected[kControlBindingRows] = {
        {1, 0x58000018, 0x49000047, "Ranged", 1},       {2, 0x58000019, 0x49000048, "Punch", 1},
        {3, 0x5800001a, 0x49000049, "Jump", 1},         {4, 0x5800001b, 0x4900004a, "MultiUse", 1},
        {18, 0x5800001f, 0x49000057, "MoveFoward", 5},  {19, 0x58000020, 0x49000058, "MoveBackward", 5},
        {20, 0x58000021, 0x49000059, "MoveLeft", 5},    {21, 0x58000022, 0x4900005a, "MoveRight", 5},
        {5, 0x5800001c, 0x4900004b, "WeaponAim", 1},    {6, 0x5800001d, 0x4900004c, "Slide", 1},
        {7, 0x5800001e, 0x4900004d, "Inventory", 3},    {22, 0x58000023, 0x4900005b, "CameraUp", 7},
        {23, 0x58000024, 0x4900005c, "CameraDown", 7},  {24, 0x58000025, 0x4900005d, "CameraLeft", 7},
        {25, 0x58000026, 0x4900005e, "CameraRight", 7}, {8, 0x58000036, 0x490000d7, "CameraAlign", 7},
    };
    for (int i = 0; i < kControlBindingRows; ++i) {
        const XControlBindingRow& row = g_ControlBindingTable[i];
        SCOPED_TRACE(expected[i].m_Label);
        EXPECT_EQ(row.m_Action, expected[i].m_Action);
        EXPECT_EQ(row.m_OptionKey, expected[i].m_OptionKey);
        EXPECT_EQ(row.m_TextId, expected[i].m_TextId);
        EXPECT_STREQ(row.m_Label, expected[i].m_Label);
        EXPECT_EQ(row.m_Group, expected[i].m_Group);
        EXPECT_EQ(uint32_t(XGameOptions::kBindings[i].m_Action), row.m_Action);
        EXPECT_EQ(XGameOptions::kBindings[i].m_Key, row.m_OptionKey);
        EXPECT_STREQ(XGameOptions::kBindings[i].m_pLabel, row.m_Label);
    }
}

TEST(KeyGlyphs, LanguageTablesOverTheCommonOne)
{
    struct Case {
        uint8_t language;
        uint32_t code;
        char16_t glyph;
    } cases[] = {
        {1, 0x4a, 0xFF25}, {1, 0x58, 0xFF37}, {1, 0x28, 0xFF26}, {1, 0x3a, 0xFF6B}, {1, 0x62, 0xFF61},
        {7, 0x4a, 0xFF91}, {7, 0xe7, 0xFF2C}, {6, 0x29, 0xFF81}, {6, 0x58, 0xFF87}, {8, 0xe4, 0x0},   {8, 0xe2, 0xFFAF},
        {8, 0x58, 0xFFA9}, {11, 0xe4, 0x0},   {11, 0x4d, 0xFF99}, {3, 0xe0, 0xFF31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.language) + " " + std::to_string(c.code));
        std::vector<KWKeyTableRow> table(KWKeyTable, KWKeyTable + kKeyTableRows);
        XKeyboardDevice::ApplyGlyphs(table.data(), c.language);
        bool found = false;
        for (const KWKeyTableRow& r : table)
            if (r.m_KeyCode == c.code) {
                found = true;
                EXPECT_EQ(r.m_Wide, c.glyph);
                EXPECT_EQ(r.m_WideShifted, c.glyph);
                EXPECT_EQ(r.m_WideShown, c.glyph);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(Controls, InputSequenceCompletesAndStartsOverWhenIdle)
{
    XInputSequence entry{};
    entry.m_Id = 77;
    entry.m_Actions[0] = 3;
    entry.m_Actions[1] = 4;
    XGameControls::AddInputSequence(entry);
    XGameControls::AddInputSequence(entry);  // the same id once
    ASSERT_EQ(XGameControls::s_Sequences.GetCount(), 1);
    XKeyboardControls c;
    c.m_Bindings[3] = 0x04;
    c.m_Bindings[4] = 0x05;
    XInputSequence& s = XGameControls::s_Sequences[0];

    Press(0x04);
    c.Update();
    EXPECT_EQ(s.m_Step, 1u);
    Press(0x05);
    c.Update();
    EXPECT_EQ(s.m_Step, 0u);  // complete
    EXPECT_EQ(s.m_IdleFrames, 0u);

    Press(0x04);
    c.Update();
    ASSERT_EQ(s.m_Step, 1u);
    Press(0);
    for (int i = 0; i < 30; ++i) c.Update();
    EXPECT_EQ(s.m_Step, 1u);
    c.Update();
    EXPECT_EQ(s.m_Step, 0u);
}

// A sequence with a held action: each press counts only while the held action is down.
// A complete sequence runs the application's developer command with its id; eight
// actions complete at the eighth. A new controls object starts every sequence over.
TEST_F(Controls, InputSequenceWithAHeldActionRunsItsCommand)
{
    struct CommandApp : XGameApp {
        void CreateInputDevice() override {}
        void RunDeveloperCommand(int32_t entry, bool flag) override { commands.push_back({entry, flag}); }
        std::vector<std::pair<int32_t, bool>> commands;
    } app;
    XInputSequence held{};
    held.m_Id = 5;
    held.m_Actions[0] = 3;
    held.m_Actions[1] = 4;
    held.m_HeldAction = 6;
    XInputSequence eight{};
    eight.m_Id = 9;
    for (int i = 0; i < 8; ++i) eight.m_Actions[i] = uint32_t(10 + i);
    eight.m_IdleFrames = 12;
    eight.m_Step = 3;
    XGameControls::AddInputSequence(held);
    XGameControls::AddInputSequence(eight);
    ASSERT_EQ(XGameControls::s_Sequences.GetCount(), 2);
    EXPECT_EQ(XGameControls::s_Sequences[1].m_Step, 0u);  // added with its progress cleared
    EXPECT_EQ(XGameControls::s_Sequences[1].m_IdleFrames, 0u);

    XKeyboardControls c;
    c.m_Bindings[3] = 0x04;
    c.m_Bindings[4] = 0x05;
    c.m_Bindings[6] = 0xe1;
    for (int i = 0; i < 8; ++i) c.m_Bindings[10 + i] = 0x10 + i;
    XInputSequence& s = XGameControls::s_Sequences[0];

    Press(0x04);  // the held action is up: no step
    c.Update();
    EXPECT_EQ(s.m_Step, 0u);
    EXPECT_EQ(s.m_IdleFrames, 1u);
    keyboard->m_Down[0xe1] = 1;
    c.Update();
    EXPECT_EQ(s.m_Step, 1u);
    EXPECT_EQ(s.m_IdleFrames, 0u);
    keyboard->m_Down[0xe1] = 0;
    Press(0x05);  // let go of the held action first: not counted
    c.Update();
    EXPECT_EQ(s.m_Step, 1u);
    keyboard->m_Down[0xe1] = 1;
    c.Update();
    EXPECT_EQ(s.m_Step, 0u);
    ASSERT_EQ(app.commands.size(), 1u);
    EXPECT_EQ(app.commands[0], std::make_pair(int32_t(5), false));
    keyboard->m_Down[0xe1] = 0;

    XInputSequence& e = XGameControls::s_Sequences[1];
    for (int i = 0; i < 7; ++i) {
        Press(uint32_t(0x10 + i));
        c.Update();
        EXPECT_EQ(e.m_Step, uint32_t(i + 1));
    }
    EXPECT_EQ(app.commands.size(), 1u);
    Press(0x17);
    c.Update();
    EXPECT_EQ(e.m_Step, 0u);
    ASSERT_EQ(app.commands.size(), 2u);
    EXPECT_EQ(app.commands[1].first, 9);

    Press(0x10);
    c.Update();
    ASSERT_EQ(e.m_Step, 1u);
    Press(0);
    c.Update();
    ASSERT_NE(e.m_IdleFrames, 0u);
    XKeyboardControls fresh;
    EXPECT_EQ(e.m_Step, 0u);
    EXPECT_EQ(e.m_IdleFrames, 0u);
    EXPECT_EQ(fresh.m_Bindings[3], 0);
    EXPECT_EQ(fresh.m_IdleTimes[3], 0.0f);
}
