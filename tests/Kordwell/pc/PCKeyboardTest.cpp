// The keyboard: per-frame key arrays, latched keys, read failures and focus, the key
// table's characters from the layout, and the language from the locale.
#include "Kordwell/pc/PCKeyboard.h"
#include "tests/support/FakeInput.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using Platform::InputResult;
using TestSupport::FakeKeyboard;

namespace {

class Keyboard : public ::testing::Test {
protected:
    FakeKeyboard m_Source;
    PCKeyboard m_Keyboard{&m_Source};

    void SetUp() override { ASSERT_TRUE(m_Keyboard.Init()); }

    // Key codes set in one of the arrays.
    static std::vector<int> Set(const uint8_t* a)
    {
        std::vector<int> v;
        for (int i = 0; i < 256; ++i)
            if (a[i]) v.push_back(i);
        return v;
    }
    bool AllClear() const
    {
        for (const uint8_t* a : {m_Keyboard.m_Down, m_Keyboard.m_Previous, m_Keyboard.m_Pressed,
                                 m_Keyboard.m_Released})
            for (int i = 0; i < 256; ++i)
                if (a[i]) return false;
        return true;
    }
};

const KWKeyTableRow& RowOf(const KWKeyTableRow* table, uint32_t code)
{
    return table[g_KeyCodeToRow[code]];
}

}  // namespace

TEST(KeyTable, RowsAndDerivedTables)
{
    BuildScanCodeTable();
    // F12 is key 69 on its own scan code; Print Screen has no scan code, so the
    // scan code of a held Print Screen key finds row 0 (key code 0).
    EXPECT_EQ(KWKeyTable[g_KeyCodeToRow[69]].m_KeyCode, 69u);
    EXPECT_EQ(KWKeyTable[g_ScanCodeToRow[69]].m_KeyCode, 69u);
    EXPECT_EQ(g_ScanCodeToRow[70], 0);
    EXPECT_EQ(g_KeyCodeToRow[49], 0);  // no such key
    EXPECT_EQ(KWKeyTable[1].m_KeyCode, 4u);
    EXPECT_EQ(KWKeyTable[27].m_KeyCode, 39u);  // digit 0 comes before 1-9
    EXPECT_EQ(KWKeyTable[kKeyTableRows - 1].m_KeyCode, 138u);
    // UK characters: Shift+3 the pound sign, Shift+apostrophe the at sign, Enter a line feed.
    EXPECT_EQ(RowOf(KWKeyTable, 32).m_CharShifted, 0xA3);
    EXPECT_EQ(RowOf(KWKeyTable, 32).m_WideShifted, 0xA3);
    EXPECT_EQ(RowOf(KWKeyTable, 52).m_CharShifted, '@');
    EXPECT_EQ(RowOf(KWKeyTable, 40).m_Char, 10);
    EXPECT_EQ(RowOf(KWKeyTable, 88).m_WideShown, 10);
    EXPECT_EQ(RowOf(KWKeyTable, 20).m_CharShown, 'Q');  // letters show the shifted character
    EXPECT_EQ(RowOf(KWKeyTable, 58).m_Char, 0);         // F1 has none
}

TEST_F(Keyboard, HeldKeyIsPressedInItsFirstFrameAndReleasedInTheFrameAfter)
{
    m_Source.Hold(4);  // a
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Down), std::vector<int>{4});
    EXPECT_EQ(Set(m_Keyboard.m_Pressed), std::vector<int>{4});
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Down), std::vector<int>{4});
    EXPECT_EQ(Set(m_Keyboard.m_Previous), std::vector<int>{4});
    EXPECT_TRUE(Set(m_Keyboard.m_Pressed).empty());
    m_Source.Hold(4, false);
    m_Keyboard.Read();
    EXPECT_TRUE(Set(m_Keyboard.m_Down).empty());
    EXPECT_EQ(Set(m_Keyboard.m_Released), std::vector<int>{4});
    m_Keyboard.Read();
    EXPECT_TRUE(Set(m_Keyboard.m_Released).empty());
}

TEST_F(Keyboard, ScanCodesFindTheirKeysAndUnknownOnesGiveKeyZero)
{
    m_Source.Hold(69);  // F12
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Down), std::vector<int>{69});
    m_Source.ReleaseAll();
    m_Source.Hold(104);  // F13: no row
    m_Source.Hold(70);   // Print Screen held: no scan code of its own
    m_Source.Hold(229);  // right Shift
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Down), (std::vector<int>{0, 229}));
}

TEST_F(Keyboard, PauseAndPrintScreenComeFromLatchedPresses)
{
    m_Source.pauseLatched = true;
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Pressed), std::vector<int>{kKeyPause});
    m_Source.printLatched = true;
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Down), std::vector<int>{kKeyPrintScreen});
    EXPECT_EQ(Set(m_Keyboard.m_Released), std::vector<int>{kKeyPause});
    m_Keyboard.Read();
    EXPECT_TRUE(Set(m_Keyboard.m_Down).empty());
}

TEST_F(Keyboard, LostDeviceIsAcquiredAgainInTheSameFrame)
{
    for (InputResult r : {InputResult::InputLost, InputResult::NotAcquired}) {
        m_Source.Hold(5);
        m_Source.result = r;
        m_Keyboard.Read();
        EXPECT_EQ(Set(m_Keyboard.m_Down), std::vector<int>{5});
    }
}

TEST_F(Keyboard, ReadFailureAndFocusLossReadAllKeysUp)
{
    m_Source.Hold(4);
    m_Keyboard.Read();
    m_Keyboard.Read();
    m_Source.result = InputResult::Failed;
    m_Keyboard.Read();
    EXPECT_TRUE(AllClear());

    m_Source.result = InputResult::Ok;
    m_Keyboard.Read();
    ASSERT_FALSE(AllClear());
    m_Source.focus = false;  // reads fail and acquiring fails
    m_Keyboard.Read();
    EXPECT_TRUE(AllClear());
    m_Source.focus = true;
    m_Keyboard.Read();
    EXPECT_EQ(Set(m_Keyboard.m_Pressed), std::vector<int>{4});
}

TEST(KeyboardDevice, WithoutADeviceEveryKeyReadsUp)
{
    FakeKeyboard source;
    source.opens = false;
    source.Hold(4);
    PCKeyboard keyboard(&source);
    EXPECT_TRUE(keyboard.Init());
    EXPECT_FALSE(keyboard.IsPresent());
    keyboard.Read();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(keyboard.m_Down[i], 0);

    PCKeyboard none(nullptr);
    EXPECT_TRUE(none.Init());
    none.Read();
    EXPECT_FALSE(none.IsPresent());
}

TEST_F(Keyboard, ClosesItsDeviceWhenDestroyed)
{
    FakeKeyboard source;
    {
        PCKeyboard keyboard(&source);
        keyboard.Init();
    }
    EXPECT_TRUE(source.closed);
}

TEST_F(Keyboard, KeyTableTakesTheLayoutsCharacters)
{
    // A French layout: a on the Q key, q on the A key, é unshifted on the 2 key
    // (its shifted character not reported), the euro sign (no 8-bit form) on the E key,
    // and nothing for Enter.
    m_Source.layout = {{{20, false}, u'a'}, {{20, true}, u'A'}, {{4, false}, u'q'}, {{4, true}, u'Q'},
                       {{31, false}, u'\u00e9'}, {{8, false}, u'\u20ac'}};
    KWKeyTableRow table[kKeyTableRows];
    std::memcpy(table, KWKeyTable, sizeof table);
    m_Keyboard.SetKeyTable(table);

    const KWKeyTableRow& q = RowOf(table, 20);
    EXPECT_EQ(q.m_Char, 'a');
    EXPECT_EQ(q.m_CharShifted, 'A');
    EXPECT_EQ(q.m_CharShown, 'A');
    EXPECT_EQ(q.m_WideShown, u'A');
    EXPECT_EQ(RowOf(table, 4).m_Wide, u'q');
    const KWKeyTableRow& two = RowOf(table, 31);
    EXPECT_EQ(two.m_Char, 0xE9);
    EXPECT_EQ(two.m_CharShifted, '"');  // kept from the table
    EXPECT_EQ(two.m_CharShown, 0xE9);
    // The failing 8-bit translation takes the wide character's low byte.
    EXPECT_EQ(RowOf(table, 8).m_Wide, u'\u20ac');
    EXPECT_EQ(RowOf(table, 8).m_Char, 0xAC);
    // Rows the layout gives nothing for keep their characters.
    for (uint32_t code : {40u, 52u, 58u, 70u, 88u}) {
        EXPECT_EQ(std::memcmp(&RowOf(table, code), &RowOf(KWKeyTable, code), sizeof(KWKeyTableRow)), 0)
            << code;
    }
}

TEST(KeyboardLanguage, LocaleNamesGiveLanguageCodes)
{
    const struct {
        const char* locale;
        int code;
    } cases[] = {
        {"en_US.UTF-8", 0}, {"en_GB.UTF-8", 1}, {"en_AU", 17},      {"en_IE@euro", 1},
        {"en", 1},          {"ja_JP.UTF-8", 2}, {"da_DK", 3},       {"nl_BE", 4},
        {"fi_FI", 5},       {"fr_FR.UTF-8", 6}, {"fr_CA", 6},       {"de_DE@euro", 7},
        {"it_IT", 8},       {"nb_NO", 9},       {"nn_NO", 9},       {"no_NO", 9},
        {"pt_BR", 10},      {"es_ES", 11},      {"sv_SE", 12},      {"ko_KR", 13},
        {"el_GR", 14},      {"ru_RU.KOI8-R", 15}, {"zh_CN.GB18030", 16}, {"pl_PL", 255},
        {"C", 255},         {"POSIX", 255},     {"C.UTF-8", 255},   {"", 255},
        {"eng_US", 255},    {"en_USA", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(PCKeyboard::LanguageFromLocale(c.locale), c.code) << c.locale;

    FakeKeyboard source;
    source.locale = "en_GB.UTF-8";
    PCKeyboard keyboard(&source);
    EXPECT_EQ(keyboard.GetLanguage(), 1);
}

TEST(KeyboardLanguage, LocaleComesFromLcAllThenLcMessagesThenLang)
{
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "", 1);
    setenv("LC_ALL", "", 1);
    EXPECT_EQ(Platform::LocaleFromEnvironment(), "de_DE.UTF-8");
    setenv("LC_MESSAGES", "fr_FR", 1);
    EXPECT_EQ(Platform::LocaleFromEnvironment(), "fr_FR");
    setenv("LC_ALL", "ja_JP", 1);
    EXPECT_EQ(Platform::LocaleFromEnvironment(), "ja_JP");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    EXPECT_EQ(Platform::LocaleFromEnvironment(), "");
}

// The SDL keyboard: characters from SDL's key map (the default US one under the
// offscreen video driver) and the latched presses from key events.
TEST(SdlKeyboard, TranslatesKeysAndLatchesPauseAndPrintScreen)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Platform::KeyboardSource& source = Platform::GetKeyboardSource();
    ASSERT_TRUE(source.Open());
    char16_t c = 0;
    EXPECT_TRUE(source.Translate(4, false, c));
    EXPECT_EQ(c, u'a');
    EXPECT_TRUE(source.Translate(4, true, c));
    EXPECT_EQ(c, u'A');
    EXPECT_TRUE(source.Translate(30, false, c));
    EXPECT_EQ(c, u'1');
    EXPECT_FALSE(source.Translate(30, true, c));  // SDL does not report shifted symbols
    EXPECT_FALSE(source.Translate(40, false, c));  // Enter: a control character
    EXPECT_FALSE(source.Translate(58, false, c));  // F1

    EXPECT_FALSE(source.TakeLatchedPress(Platform::kScanPause));
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_PAUSE;
    SDL_PushEvent(&e);
    e.key.keysym.scancode = SDL_SCANCODE_PRINTSCREEN;
    SDL_PushEvent(&e);
    EXPECT_TRUE(source.TakeLatchedPress(Platform::kScanPause));
    EXPECT_FALSE(source.TakeLatchedPress(Platform::kScanPause));
    EXPECT_TRUE(source.TakeLatchedPress(Platform::kScanPrintScreen));
    source.Close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A key pressed and let go between two reads (a tap shorter than a frame) reads held in
// the next read only; SDL's own repeats of a held key are no new press.
TEST(SdlKeyboard, ATapBetweenTwoReadsReadsHeldOnce)
{
    // Without the video subsystem no window can lack the focus: the state is read.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    Platform::KeyboardSource& source = Platform::GetKeyboardSource();
    ASSERT_TRUE(source.Open());
    uint8_t state[256];
    ASSERT_EQ(source.ReadState(state), Platform::InputResult::Ok);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_DOWN;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
    ASSERT_EQ(source.ReadState(state), Platform::InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_DOWN], 0x80);
    EXPECT_EQ(state[SDL_SCANCODE_UP], 0);
    ASSERT_EQ(source.ReadState(state), Platform::InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_DOWN], 0);
    e.type = SDL_KEYDOWN;
    e.key.repeat = 1;
    SDL_PushEvent(&e);
    ASSERT_EQ(source.ReadState(state), Platform::InputResult::Ok);
    EXPECT_EQ(state[SDL_SCANCODE_DOWN], 0);
    source.Close();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
