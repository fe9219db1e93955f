#pragma once
// The keyboard: read once a frame into four 256-byte arrays indexed by the engine's
// key code (down now, down in the previous frame, pressed this frame, released this
// frame). Engine key codes are the USB HID keyboard usages. A static key table links
// each key code to the platform's scan code of the key and to the characters the key
// types; the keyboard device fills the characters from the user's layout.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

// One row of the key table (16 bytes).
struct KWKeyTableRow {
    uint32_t m_KeyCode;
    uint8_t m_Letter;       // 1 for the 26 letters: the shifted character is the one shown
    uint8_t m_ScanCode;     // platform scan code of the key (0 = none)
    uint8_t m_Char;         // unshifted
    uint8_t m_CharShifted;
    uint8_t m_CharShown;
    uint8_t m_Zero;
    uint16_t m_Wide;        // unshifted
    uint16_t m_WideShifted;
    uint16_t m_WideShown;
};
static_assert(sizeof(KWKeyTableRow) == 16);

constexpr int kKeyTableRows = 109;
constexpr int kKeyCodeRows = 232;  // entries of the code-to-row table

// The engine's key table: characters of a UK layout until the keyboard device fills
// them from the user's layout. The scan code of a key is its HID usage (as on the
// platform layer), except that Print Screen and the international keys have none.
extern KWKeyTableRow KWKeyTable[kKeyTableRows];
// The table handed to SetKeyTable when the keyboard is created.
extern KWKeyTableRow* g_EngineKeyTable;

// Row of each key code below 232 (first row with that code, else 0) and of each scan
// code (first row with that scan code, else 0); built by BuildScanCodeTable.
extern uint8_t g_KeyCodeToRow[kKeyCodeRows];
extern uint8_t g_ScanCodeToRow[256];
void BuildScanCodeTable();

// Key codes the keyboard itself refers to.
constexpr int kKeyPrintScreen = 70;
constexpr int kKeyPause = 72;

class KWKeyboard : public KWObject {
public:
    // Builds the derived tables.
    KWKeyboard();
    virtual ~KWKeyboard() = default;
    virtual bool Init() = 0;
    virtual void Read() = 0;
    virtual bool IsPresent() = 0;
    virtual void SetKeyTable(KWKeyTableRow* table) { (void)table; }
    // The game's language code for the user's keyboard language.
    virtual uint8_t GetLanguage() { return 1; }
    // True when the key (engine key code) went down this frame.
    virtual bool IsKeyPressed(uint32_t key) const { (void)key; return false; }
    // True while the key (engine key code) is down.
    virtual bool IsKeyDown(uint32_t key) const { (void)key; return false; }
};

extern KWKeyboard* g_Keyboard;
bool SetKeyboard(KWKeyboard* keyboard);
void DestroyKeyboard();
