#pragma once
// Game log output, beside the engine's: the same switch (TOVREL_LOG) and the game's
// prefixes. A fatal message is always printed.
#include "Kordwell/core/KWLog.h"

void XLogInfo(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);     // "-- GAME : INFO :"
void XLogWarning(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);  // "** GAME : WARNING :"
void XLogError(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);    // "** GAME : ERROR :"
void XLogFatal(const char* fmt, ...) KW_PRINTF_FORMAT(1, 2);    // "** GAME : FATAL :", always printed
