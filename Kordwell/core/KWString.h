#pragma once
// Reference-counted 8-bit text, one pointer wide.
//
// A null pointer is the empty string; a non-null pointer points just behind an 8-byte
// header {reference count, length, capacity} at the start of a heap block. Copies share
// the block; every change in place first makes the block private. Lengths are 16-bit:
// a string holds at most KW_STRING_MAX_LENGTH characters, and longer results are cut
// there with a warning.
#include <cstdarg>
#include <cstdint>

#include "Kordwell/core/KWLog.h"

constexpr int KW_STRING_MAX_LENGTH = 65534;

// Capacity (terminator included) of a block for n characters: the first of 24, 56,
// 120, 248 and 504 that is greater than n + 1, else exactly n + 1. Shared by the wide string.
int KWStringCapacityFor(int n);

class KWString {
public:
    struct Header {
        int32_t m_RefCount;
        uint16_t m_Length;
        uint16_t m_Capacity;
    };

    KWString() = default;
    KWString(const char* text);  // NOLINT: converting, as texts are passed where strings are taken
    KWString(const char* text, int maxLength);
    KWString(const KWString& other);
    KWString(KWString&& other) noexcept : m_pText(other.m_pText) { other.m_pText = nullptr; }
    ~KWString() { Release(); }
    KWString& operator=(const KWString& other)
    {
        Assign(other);
        return *this;
    }
    KWString& operator=(KWString&& other) noexcept;
    KWString& operator=(const char* text)
    {
        AssignText(text);
        return *this;
    }

    int AddRef();
    void Release();

    int Length() const { return m_pText ? Hdr()->m_Length : 0; }
    int Capacity() const { return m_pText ? Hdr()->m_Capacity : 0; }
    bool IsEmpty() const { return !m_pText || Hdr()->m_Length == 0; }
    // The characters; "" for the null string.
    const char* Text() const { return m_pText ? m_pText : ""; }
    // The raw pointer: null for the null string.
    const char* Data() const { return m_pText; }
    int RefCount() const { return m_pText ? Hdr()->m_RefCount : 0; }
    char operator[](int i) const { return m_pText[i]; }

    void Assign(const KWString& other);
    void AssignText(const char* text);
    void Append(const KWString& other);
    void AppendText(const char* text);
    void AppendChar(char c);
    KWString& operator+=(const KWString& other)
    {
        Append(other);
        return *this;
    }
    KWString& operator+=(const char* text)
    {
        AppendText(text);
        return *this;
    }

    bool Equals(const KWString& other) const;
    bool operator==(const KWString& other) const { return Equals(other); }
    // -1, 0 or 1, comparing with A-Z folded to a-z as signed bytes; a longer string
    // with an equal start is the greater.
    int CompareNoCase(const KWString& other) const;
    // First index at or after start holding c; -1 when absent, null or start negative.
    int Find(char c, int start = 0) const;
    void ToUpper();

    // The index-th token (from 0). Without single, runs of delimiters count as one;
    // with it, two adjacent delimiters enclose an empty token.
    KWString GetToken(int index, char delimiter, bool single) const;
    KWString GetTokenAny(int index, const KWString& delimiters, bool single) const;

    // printf-style formatting into the string; returns the characters written. A null
    // text for "%s" prints "(null)".
    int Format(const char* fmt, ...) KW_PRINTF_FORMAT(2, 3);
    int FormatV(const char* fmt, va_list args);

    // Room for n characters without keeping the contents (only the length word changes
    // when the block is private and big enough). n = 0 without such a block leaves the
    // string null.
    void Allocate(int n);
    // Keeps the contents and sets the length to n (n not below the current length).
    void Resize(int n);
    // Gives the string a private copy of a shared block.
    void MakeUnique();
    // Resizes to the larger of n and the current length; returns the characters to write.
    char* GetBuffer(int n);
    // Sets the length word from the terminator.
    void UpdateLength();

private:
    Header* Hdr() const { return reinterpret_cast<Header*>(m_pText) - 1; }
    static char* NewBlock(int n);
    static int ClampLength(int n);

    char* m_pText = nullptr;
};
static_assert(sizeof(KWString) == sizeof(char*));

KWString operator+(const KWString& a, const KWString& b);
KWString operator+(const char* a, const KWString& b);
KWString operator+(const KWString& a, const char* b);
