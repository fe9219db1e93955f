/*
 * Plain loops that allocate nothing; the caller provides enough room, and WideTextLength accepts
 * null while the copying functions do not test for it.
 */
#include "Kordwell/core/KWWideText.h"

int WideTextLength(const char16_t* text)
{
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

char16_t* WideTextCopy(char16_t* destination, const char16_t* source)
{
    char16_t* d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

char16_t* WidenText(char16_t* destination, const char* text)
{
    char16_t* d = destination;
    // Reading bytes as unsigned keeps 0xE9 at 0x00E9 where a signed char would give 0xFFE9.
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) *d++ = *s;
    *d = 0;
    return destination;
}

char16_t* WideTextCopyN(char16_t* destination, const char16_t* source, size_t n)
{
    size_t i = 0;
    for (; i < n && source[i]; ++i) destination[i] = source[i];
    for (; i < n; ++i) destination[i] = 0;
    return destination;
}
