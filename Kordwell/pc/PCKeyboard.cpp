/*
 * Turns the keyboard's raw state into down, pressed and released flags for each key code, and
 * supplies layout characters and a language code. Init must have opened the device before Read can
 * report anything; until then all keys read as up. Each Read fetches 256 scan-code bytes, maps
 * them through the key table and compares the result with the previous frame. The character calls
 * ask the same device for translations, while the language comes from the source's locale name.
 */
#include "Kordwell/pc/PCKeyboard.h"

#include "Kordwell/core/KWBlockCopy.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Receives the device's state each frame.
uint8_t s_KeyState[256];

struct LocaleLanguage {
    const char* language;  // ISO 639 code of the locale name
    uint8_t code;
};

// English is absent because its code depends on the territory; LanguageFromLocale handles it
// before searching this table.
constexpr LocaleLanguage kLanguages[] = {
    {"ja", 2},  {"da", 3},  {"nl", 4},  {"fi", 5},  {"fr", 6},  {"de", 7},
    {"it", 8},  {"no", 9},  {"nb", 9},  {"nn", 9},  {"pt", 10}, {"es", 11},
    {"sv", 12}, {"ko", 13}, {"el", 14}, {"ru", 15}, {"zh", 16},
};

}  // namespace

PCKeyboard::PCKeyboard(Platform::KeyboardSource* source) : m_pSource(source) { ClearAll(); }

// The device is closed but not deleted, as the caller's source owns it.
PCKeyboard::~PCKeyboard()
{
    if (m_pDevice) m_pDevice->Close();
    m_pDevice = nullptr;
}

// Clearing the previous state too means that a key held when the device fails gives no release,
// and one still held when reading resumes counts as newly pressed.
void PCKeyboard::ClearAll()
{
    std::memset(m_Down, 0, sizeof m_Down);
    std::memset(m_Previous, 0, sizeof m_Previous);
    std::memset(m_Pressed, 0, sizeof m_Pressed);
    std::memset(m_Released, 0, sizeof m_Released);
}

bool PCKeyboard::Init()
{
    if (m_pSource && m_pSource->Open()) {
        m_pDevice = m_pSource;
        // The result is not needed here: Read acquires again when it finds the device lost or not
        // acquired.
        m_pDevice->Acquire();
    }
    return true;
}

void PCKeyboard::Read()
{
    if (!m_pDevice) {
        ClearAll();
        return;
    }
    Platform::InputResult r = m_pDevice->ReadState(s_KeyState);
    if (r == Platform::InputResult::InputLost || r == Platform::InputResult::NotAcquired) {
        // One retry per frame; if that fails as well, this frame reads all keys up.
        if (m_pDevice->Acquire()) r = m_pDevice->ReadState(s_KeyState);
    }
    if (r != Platform::InputResult::Ok) {
        ClearAll();
        return;
    }
    ProcessState(s_KeyState);
}

void PCKeyboard::ProcessState(const uint8_t* state)
{
    // Must come before the clear below, or the last frame's keys would be lost and every held key
    // would look newly pressed.
    KWBlockCopy(m_Previous, m_Down, sizeof m_Down);
    std::memset(m_Down, 0, sizeof m_Down);
    for (int i = 0; i < 256; ++i) {
        // The high bit marks a key as down. Flags are only set here, so when two scan codes share
        // a key code, either one holds it down.
        if (state[i] & 0x80) m_Down[KWKeyTable[g_ScanCodeToRow[i]].m_KeyCode] = 1;
    }
    // Latched presses are added before the comparison below, so these two keys get pressed and
    // released flags like the rest.
    if (m_pDevice->TakeLatchedPress(Platform::kScanPause)) m_Down[kKeyPause] = 1;
    if (m_pDevice->TakeLatchedPress(Platform::kScanPrintScreen)) m_Down[kKeyPrintScreen] = 1;
    for (int i = 0; i < 256; ++i) {
        // A key held for three frames is pressed in the first only, and released in the first
        // frame after them.
        m_Pressed[i] = m_Down[i] && !m_Previous[i];
        m_Released[i] = m_Previous[i] && !m_Down[i];
    }
}

bool PCKeyboard::ToUnicode(char16_t& out, uint8_t scanCode, bool shift)
{
    return m_pDevice && m_pDevice->Translate(scanCode, shift, out);
}

bool PCKeyboard::ToAscii(uint8_t& out, uint8_t scanCode, bool shift)
{
    // 8-bit characters are Latin-1: a character beyond it has no 8-bit form.
    char16_t c;
    // The character is looked at only after a successful translation. U+00E9 passes as 0xE9, while
    // U+0416 fails.
    if (!ToUnicode(c, scanCode, shift) || c > 0xFF) return false;
    out = uint8_t(c);
    return true;
}

void PCKeyboard::SetKeyTable(KWKeyTableRow* table)
{
    if (!table) return;
    for (int i = 0; i < kKeyTableRows; ++i) {
        KWKeyTableRow& row = table[i];
        if (row.m_ScanCode == 0) continue;  // no key in the layout: the row keeps its characters
        bool okChar[2], okWide[2];
        uint8_t ch[2] = {0, 0};
        char16_t wide[2] = {0, 0};
        for (int shift = 0; shift < 2; ++shift) {
            okChar[shift] = ToAscii(ch[shift], row.m_ScanCode, shift != 0);
            okWide[shift] = ToUnicode(wide[shift], row.m_ScanCode, shift != 0);
            // A character beyond Latin-1 still gives the row its low byte: U+0416 is stored as
            // 0x16.
            if (!okChar[shift] && okWide[shift]) {
                ch[shift] = uint8_t(wide[shift] & 0xFF);
                okChar[shift] = true;
            } else if (okChar[shift] && !okWide[shift]) {
                wide[shift] = ch[shift];
                okWide[shift] = true;
            }
        }
        // A translation that failed leaves the row's earlier character in place.
        if (okChar[0]) row.m_Char = ch[0];
        if (okChar[1]) row.m_CharShifted = ch[1];
        if (okWide[0]) row.m_Wide = wide[0];
        if (okWide[1]) row.m_WideShifted = wide[1];
        // Shown: the unshifted character, or the shifted one when the unshifted one
        // failed or the row is a letter and the shifted one exists.
        if (okChar[1] && (!okChar[0] || row.m_Letter)) row.m_CharShown = ch[1];
        else if (okChar[0]) row.m_CharShown = ch[0];
        if (okWide[1] && (!okWide[0] || row.m_Letter)) row.m_WideShown = wide[1];
        else if (okWide[0]) row.m_WideShown = wide[0];
    }
}

uint8_t PCKeyboard::LanguageFromLocale(const char* locale)
{
    if (!locale) return 255;
    // language[_territory][.codeset][@modifier]
    size_t n = 0;
    while (std::isalpha(static_cast<unsigned char>(locale[n]))) ++n;
    // The letter count stops at the first separator. "C" and "POSIX" are refused here;
    // three-letter codes pass but match nothing below, so they also end as 255.
    if (n < 2 || n > 3) return 255;
    if (n == 2 && strncasecmp(locale, "en", 2) == 0) {
        const char* territory = locale[n] == '_' ? locale + n + 1 : "";
        auto is = [&](const char* t) {
            // The third character must not be a letter, so "en_US.UTF-8" matches US but "en_USA"
            // does not. It can be read because two matching letters put at least the terminator
            // there.
            return strncasecmp(territory, t, 2) == 0 && !std::isalpha(static_cast<unsigned char>(territory[2]));
        };
        if (is("US")) return 0;
        if (is("AU")) return 17;
        // Every other English locale, including a plain "en", gets code 1.
        return 1;
    }
    for (const LocaleLanguage& l : kLanguages) {
        if (n == 2 && strncasecmp(locale, l.language, 2) == 0) return l.code;
    }
    return 255;
}

uint8_t PCKeyboard::GetLanguage()
{
    if (!m_pSource) return 255;
    const std::string locale = m_pSource->LocaleName();
    return LanguageFromLocale(locale.c_str());
}
