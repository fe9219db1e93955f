/*
 * Copies text into the fixed buffer, cutting it to fit.
 */
#include "Kordwell/core/KWFixedString.h"

#include <cstring>

void KWFixedString::Assign(const char* text, int n)
{
    if (!text) return;
    if (n == -1) n = static_cast<int>(strnlen(text, kMaxLength + 1));
    if (n > kMaxLength) n = kMaxLength;
    if (n <= 0) return;
    // The source may overlap m_Data, as when assigning the string's own tail.
    std::memmove(m_Data, text, n);
    m_Count = n;
    m_Data[n] = 0;
}
