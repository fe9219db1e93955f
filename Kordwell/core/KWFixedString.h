#pragma once
// A text of up to 1023 characters held inside the object: the character member of the
// KWArray family ({length, characters[1024]}), passed by value.
#include "Kordwell/core/KWArray.h"

class KWFixedString : public KWFixedArray<char, 1024> {
public:
    static constexpr int kMaxLength = 1023;

    KWFixedString() = default;
    KWFixedString(const char* text) { Assign(text, -1); }  // NOLINT: converting

    // n = -1 takes the text's length; n of 1024 or more is cut to 1023; n of 0 or less
    // leaves the string unchanged. Copies n characters and terminates them.
    void Assign(const char* text, int n);
    using KWFixedArray<char, 1024>::Assign;

    int Length() const { return m_Count; }
    const char* Text() const { return m_Data; }
};
