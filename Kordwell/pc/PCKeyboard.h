#pragma once
// The PC keyboard: the system keyboard read through the platform layer once a frame.
// Without input focus, or when the device cannot be read, every key reads as up.
#include "Kordwell/input/KWKeyboard.h"
#include "Platform/PlatformInput.h"

#include <cstdint>

class PCKeyboard : public KWKeyboard {
public:
    // Reads the given keyboard (the platform's current one by default).
    explicit PCKeyboard(Platform::KeyboardSource* source = &Platform::GetKeyboardSource());
    ~PCKeyboard() override;

    // Opens the keyboard and takes it for this program; true even when no keyboard
    // can be opened (it then reads all keys up).
    bool Init() override;
    void Read() override;
    bool IsPresent() override { return m_pDevice != nullptr; }
    // Fills the character fields of every row from the current keyboard layout.
    void SetKeyTable(KWKeyTableRow* table) override;
    uint8_t GetLanguage() override;
    bool IsKeyPressed(uint32_t key) const override { return key < 256 && m_Pressed[key] != 0; }
    bool IsKeyDown(uint32_t key) const override { return key < 256 && m_Down[key] != 0; }

    // Layout-aware translations of a scan code, without or with Shift.
    bool ToAscii(uint8_t& out, uint8_t scanCode, bool shift);
    bool ToUnicode(char16_t& out, uint8_t scanCode, bool shift);

    // The game's language code for a locale name such as "en_GB.UTF-8".
    static uint8_t LanguageFromLocale(const char* locale);

    uint8_t m_Down[256];
    uint8_t m_Previous[256];
    uint8_t m_Pressed[256];
    uint8_t m_Released[256];
    // The opened keyboard; null when it could not be opened.
    Platform::KeyboardSource* m_pDevice = nullptr;

private:
    void ProcessState(const uint8_t* state);
    void ClearAll();

    Platform::KeyboardSource* m_pSource;
};
