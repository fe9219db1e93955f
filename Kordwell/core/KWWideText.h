#pragma once
// NUL-terminated 16-bit character texts.
#include <cstddef>

// Number of 16-bit characters before the terminator (0 for null).
int WideTextLength(const char16_t* text);
// Copies source with its terminator; returns destination.
char16_t* WideTextCopy(char16_t* destination, const char16_t* source);
// Each byte of the 8-bit text becomes one 16-bit character, terminated; returns destination.
char16_t* WidenText(char16_t* destination, const char* text);
// Copies at most n characters of source and fills the rest of the n with terminators
// (a source of n or more characters leaves destination unterminated); returns destination.
char16_t* WideTextCopyN(char16_t* destination, const char16_t* source, size_t n);
