#pragma once
// The library's two diagnostic outputs:
// - the debugger output ("EE:", "EW:", "EI:" lines and the core's psiDebugPrint),
//   written to standard error unless a hook takes it;
// - the debug text console: a ring of 1024 lines of 1024 bytes in a buffer that
//   the game hands over with InitDebugText.
#include <cstdarg>
#include <cstdint>
#include <mutex>

constexpr int kKWAudioDebugLineBytes = 1024;
constexpr int kKWAudioDebugLines = 1024;

// printf-style line to the debugger output; formatted into 1024 bytes at most.
void KWAudioDebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KWAudioDebugPrintV(const char* format, va_list args);

// Replaces the debugger output (null restores standard error). For tests.
using KWAudioDebugHook = void (*)(const char* text, void* context);
void KWAudioSetDebugHook(KWAudioDebugHook hook, void* context);

class KWAudioDebugConsole {
public:
    // Enables the console on the game's buffer (1024 x 1024 bytes), resets the line
    // index and prints "Debug Console Initialised!\n".
    void Init(char* buffer);
    void Disable();
    // While enabled: formats the text (bounded) into the current line slot and
    // advances the line index, wrapping from 1023 to 0.
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PrintV(const char* format, va_list args);
    int LineIndex() const;

private:
    mutable std::mutex m_Mutex;
    char* m_Buffer = nullptr;
    int m_Line = 0;
};

// The library's console.
KWAudioDebugConsole& KWAudioConsole();
// Shorthand for KWAudioConsole().Print.
void KWAudioDebugText(const char* format, ...) __attribute__((format(printf, 1, 2)));
