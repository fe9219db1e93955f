/*
 * Describes each key in one static row and builds two reverse tables from the rows, so a key code
 * or scan code becomes a row number with a single array read. The reverse tables hold zeros until
 * a KWKeyboard is constructed. They depend only on the codes in the rows, so characters filled in
 * later need no rebuild.
 */
#include "Kordwell/input/KWKeyboard.h"

KWKeyboard* g_Keyboard = nullptr;

namespace {

// A key whose characters are Latin-1 (the wide characters equal the 8-bit ones).
constexpr KWKeyTableRow Key(uint32_t code, uint8_t scan, uint8_t ch = 0, uint8_t shifted = 0)
{
    // Values go by position, in the field order of KWKeyTableRow. The unshifted character is also
    // the one shown.
    return {code, 0, scan, ch, shifted, ch, 0, ch, shifted, ch};
}
constexpr KWKeyTableRow Letter(char lower)
{
    // Takes 'a' to 'z' only: 'a' gives code 4 and 'z' gives 29. The capital lies 0x20 below, so
    // 0x61 becomes 0x41.
    const uint32_t code = 4 + uint32_t(lower - 'a');
    const uint8_t upper = uint8_t(lower - 0x20);
    return {code, 1, uint8_t(code), uint8_t(lower), upper, upper, 0, uint8_t(lower), upper, upper};
}
constexpr KWKeyTableRow Same(uint32_t code, uint8_t ch = 0, uint8_t shifted = 0)
{
    return Key(code, uint8_t(code), ch, shifted);
}

}  // namespace

// Row 0 must stay the blank row, because the reverse tables use 0 for "no such key".
KWKeyTableRow KWKeyTable[kKeyTableRows] = {
    Key(0, 0),
    Letter('a'), Letter('b'), Letter('c'), Letter('d'), Letter('e'), Letter('f'), Letter('g'),
    Letter('h'), Letter('i'), Letter('j'), Letter('k'), Letter('l'), Letter('m'), Letter('n'),
    Letter('o'), Letter('p'), Letter('q'), Letter('r'), Letter('s'), Letter('t'), Letter('u'),
    Letter('v'), Letter('w'), Letter('x'), Letter('y'), Letter('z'),
    Same(39, '0', ')'), Same(30, '1', '!'), Same(31, '2', '"'), Same(32, '3', 0xA3),
    Same(33, '4', '$'), Same(34, '5', '%'), Same(35, '6', '^'), Same(36, '7', '&'),
    Same(37, '8', '*'), Same(38, '9', '('),
    Same(40, 10, 10),   // Enter
    Same(41), Same(42), Same(43),  // Escape, Backspace, Tab
    Same(44, ' ', ' '),
    Same(45, '-', '_'), Same(46, '=', '+'), Same(47, '[', '{'), Same(48, ']', '}'),
    Same(50, '#', '~'),  // non-US hash
    Same(51, ';', ':'), Same(52, '\'', '@'), Same(53, '`', 0xAC), Same(54, ',', '<'),
    Same(55, '.', '>'), Same(56, '/', '?'),
    Same(57),  // Caps Lock
    Same(58), Same(59), Same(60), Same(61), Same(62), Same(63),  // F1-F6
    Same(64), Same(65), Same(66), Same(67), Same(68), Same(69),  // F7-F12
    Key(70, 0),  // Print Screen: read from its latched presses only
    Same(71), Same(72),  // Scroll Lock, Pause
    Same(73), Same(74), Same(75), Same(76), Same(77), Same(78),  // Insert .. Page Down
    Same(79), Same(80), Same(81), Same(82),  // Right, Left, Down, Up
    Same(98, '0', '0'), Same(89, '1', '1'), Same(90, '2', '2'), Same(91, '3', '3'),
    Same(92, '4', '4'), Same(93, '5', '5'), Same(94, '6', '6'), Same(95, '7', '7'),
    Same(96, '8', '8'), Same(97, '9', '9'),
    Same(83),  // Num Lock
    Same(84, '/', '/'), Same(85, '*', '*'), Same(86, '-', '-'), Same(87, '+', '+'),
    Same(88, 10, 10),  // keypad Enter
    Same(99, '.', '.'),
    Same(100, '\\', '|'),  // non-US backslash
    Same(101),             // Application
    Same(224), Same(225), Same(226), Same(227), Same(228), Same(229), Same(230), Same(231),
    Key(136, 0), Key(137, 0), Key(138, 0),
};

KWKeyTableRow* g_EngineKeyTable = KWKeyTable;
uint8_t g_KeyCodeToRow[kKeyCodeRows];
uint8_t g_ScanCodeToRow[256];

void BuildScanCodeTable()
{
    // The first matching row wins: code 4 gives row 1, the letter a, while code 49 is in no row
    // and stays 0.
    for (int code = 0; code < kKeyCodeRows; ++code) {
        g_KeyCodeToRow[code] = 0;
        for (int row = 0; row < kKeyTableRows; ++row) {
            if (KWKeyTable[row].m_KeyCode == uint32_t(code)) {
                g_KeyCodeToRow[code] = uint8_t(row);
                break;
            }
        }
    }
    // Several rows have scan code 0, but the search stops at row 0, so scan code 0 never leads to
    // a real key.
    for (int scan = 0; scan < 256; ++scan) {
        g_ScanCodeToRow[scan] = 0;
        for (int row = 0; row < kKeyTableRows; ++row) {
            if (KWKeyTable[row].m_ScanCode == scan) {
                g_ScanCodeToRow[scan] = uint8_t(row);
                break;
            }
        }
    }
}

// The base constructor runs first, so a derived keyboard finds both tables ready.
KWKeyboard::KWKeyboard() { BuildScanCodeTable(); }

bool SetKeyboard(KWKeyboard* keyboard)
{
    // DestroyKeyboard later deletes this pointer, so the object must come from new.
    g_Keyboard = keyboard;
    return true;
}

void DestroyKeyboard()
{
    delete g_Keyboard;
    g_Keyboard = nullptr;
}
