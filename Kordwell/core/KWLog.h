#pragma once
// Engine log output. The shipped configuration writes no log: information, warnings and
// errors go to stderr only when the environment variable TOVREL_LOG is set. A fatal
// message is always printed, and KWFatal then stops the program.

#if defined(__GNUC__)
#define KW_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define KW_PRINTF_FORMAT(f, a)
#endif

// True when TOVREL_LOG is set (read once).
bool KWLogEnabled();

void KWLogInfo(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);     // "-- ENGINE : INFO :"
void KWLogWarning(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);  // "** ENGINE : WARNING :"
void KWLogError(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);    // "** ENGINE : ERROR :"
void KWLogFatal(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);    // "** ENGINE : FATAL :", always printed

// Prints a fatal message and stops the program (an orderly stop for broken invariants).
[[noreturn]] void KWFatal(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);
