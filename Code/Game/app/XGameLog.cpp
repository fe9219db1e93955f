/*
 * Writes prefixed game messages to standard error; info, warning and error messages stop at the
 * engine's log switch, while fatal ones skip that test and return to the caller like the rest.
 */
#include "Code/Game/app/XGameLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void WriteLine(const char* prefix, const char* fmt, va_list args)
{
    std::fputs(prefix, stderr);
    std::fputc(' ', stderr);
    std::vfprintf(stderr, fmt, args);
    const size_t n = std::strlen(fmt);
    if (n == 0 || fmt[n - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

// A macro because va_start must run in the variadic function itself; its return leaves that
// function.
#define X_LOG_BODY(prefix)          \
    if (!KWLogEnabled()) return;    \
    va_list args;                   \
    va_start(args, fmt);            \
    WriteLine(prefix, fmt, args);   \
    va_end(args)

void XLogInfo(const char* fmt, ...) { X_LOG_BODY("-- GAME : INFO :"); }
void XLogWarning(const char* fmt, ...) { X_LOG_BODY("** GAME : WARNING :"); }
void XLogError(const char* fmt, ...) { X_LOG_BODY("** GAME : ERROR :"); }

void XLogFatal(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteLine("** GAME : FATAL :", fmt, args);
    va_end(args);
}
