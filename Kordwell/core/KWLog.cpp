/*
 * Writes prefixed printf-style lines to stderr. The information, warning and error functions go
 * through KW_LOG_BODY, which drops the message when KWLogEnabled is false; the two fatal functions
 * call WriteLine directly and so skip that test.
 */
#include "Kordwell/core/KWLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

void WriteLine(const char* prefix, const char* fmt, va_list args)
{
    std::fputs(prefix, stderr);
    std::fputc(' ', stderr);
    std::vfprintf(stderr, fmt, args);
    // Messages may carry their own line end; add one when they do not.
    const char* end = fmt;
    while (*end) ++end;
    if (end == fmt || end[-1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

bool KWLogEnabled()
{
    // The environment is looked up on the first call; setting the variable later has no effect.
    static const bool enabled = std::getenv("TOVREL_LOG") != nullptr;
    return enabled;
}

// Expands inside the calling function: its return leaves that function, and the format parameter
// must be named fmt.
#define KW_LOG_BODY(prefix)             \
    if (!KWLogEnabled()) return;        \
    va_list args;                       \
    va_start(args, fmt);                \
    WriteLine(prefix, fmt, args);       \
    va_end(args)

void KWLogInfo(const char* fmt, ...) { KW_LOG_BODY("-- ENGINE : INFO :"); }
void KWLogWarning(const char* fmt, ...) { KW_LOG_BODY("** ENGINE : WARNING :"); }
void KWLogError(const char* fmt, ...) { KW_LOG_BODY("** ENGINE : ERROR :"); }

void KWLogFatal(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteLine("** ENGINE : FATAL :", fmt, args);
    va_end(args);
}

void KWFatal(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteLine("** ENGINE : FATAL :", fmt, args);
    va_end(args);
    std::abort();
}
