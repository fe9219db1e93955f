/*
 * Formats printf-style text and delivers it to one of two places: a hook or standard error for
 * KWAudioDebugPrint, and a ring of fixed-size lines in the caller's buffer for the console. Each
 * output has its own non-recursive mutex, and text over 1023 characters is cut.
 */
#include "Kordwell/KWAudioBase/KWAudioDebug.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
std::mutex s_HookMutex;
KWAudioDebugHook s_Hook = nullptr;
void* s_HookContext = nullptr;
}  // namespace

void KWAudioSetDebugHook(KWAudioDebugHook hook, void* context)
{
    std::lock_guard<std::mutex> lock(s_HookMutex);
    s_Hook = hook;
    s_HookContext = context;
}

void KWAudioDebugPrintV(const char* format, va_list args)
{
    char text[kKWAudioDebugLineBytes];
    std::vsnprintf(text, sizeof text, format, args);
    // Held while the hook runs, so a hook must not print here or replace itself; in return, the
    // old hook is no longer running once KWAudioSetDebugHook returns.
    std::lock_guard<std::mutex> lock(s_HookMutex);
    if (s_Hook)
        s_Hook(text, s_HookContext);
    else
        std::fputs(text, stderr);
}

void KWAudioDebugPrint(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KWAudioDebugPrintV(format, args);
    va_end(args);
}

void KWAudioDebugConsole::Init(char* buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Buffer = buffer;
        m_Line = 0;
    }
    // Outside the lock, because PrintV takes the same mutex.
    Print("Debug Console Initialised!\n");
}

void KWAudioDebugConsole::Disable()
{
    // Once this returns, no print is still writing to the buffer.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Buffer = nullptr;
}

void KWAudioDebugConsole::PrintV(const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Buffer) return;
    char text[kKWAudioDebugLineBytes] = {};
    std::vsnprintf(text, sizeof text, format, args);
    std::memcpy(m_Buffer + static_cast<size_t>(m_Line) * kKWAudioDebugLineBytes, text, sizeof text);
    m_Line = m_Line == kKWAudioDebugLines - 1 ? 0 : m_Line + 1;
}

void KWAudioDebugConsole::Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(format, args);
    va_end(args);
}

int KWAudioDebugConsole::LineIndex() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Line;
}

KWAudioDebugConsole& KWAudioConsole()
{
    // Never destroyed: the library's threads may print while the process exits.
    alignas(KWAudioDebugConsole) static unsigned char s_Storage[sizeof(KWAudioDebugConsole)];
    static KWAudioDebugConsole* s_Console = new (s_Storage) KWAudioDebugConsole;
    return *s_Console;
}

void KWAudioDebugText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    KWAudioConsole().PrintV(format, args);
    va_end(args);
}
