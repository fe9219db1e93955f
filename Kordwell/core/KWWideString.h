#pragma once
// Reference-counted 16-bit text for everything shown on screen.
//
// Like KWString: one pointer wide, null is the empty string, copies share the block,
// changes in place make it private first. The block starts with a 16-byte header
// {reference count, length, capacity, 8 reserved bytes}; the visible length is always
// counted up to the terminator. Characters are 16-bit (char16_t), whatever the
// platform's wchar_t is.
#include <cstdint>

constexpr int KW_WIDE_STRING_MAX_LENGTH = 65534;

class KWWideString {
public:
    struct Header {
        int32_t m_RefCount;
        uint16_t m_Length;
        uint16_t m_Capacity;
        uint8_t m_Reserved[8];
    };

    KWWideString() = default;
    KWWideString(const char16_t* text);  // NOLINT: converting
    KWWideString(const char16_t* text, int maxLength);
    // Widens every byte without sign (0 to 255).
    KWWideString(const char* text);  // NOLINT: converting
    KWWideString(const KWWideString& other);
    KWWideString(KWWideString&& other) noexcept : m_pText(other.m_pText) { other.m_pText = nullptr; }
    ~KWWideString() { Release(); }
    KWWideString& operator=(const KWWideString& other)
    {
        Assign(other);
        return *this;
    }
    KWWideString& operator=(KWWideString&& other) noexcept;

    int AddRef();
    void Release();

    // Characters before the terminator (counted); 0 for null.
    int Length() const;
    int Capacity() const { return m_pText ? Hdr()->m_Capacity : 0; }
    // The character at i; 0 at or past the end.
    char16_t GetChar(int i) const;
    const char16_t* Data() const { return m_pText; }
    int RefCount() const { return m_pText ? Hdr()->m_RefCount : 0; }

    bool Equals(const KWWideString& other) const;
    bool NotEquals(const KWWideString& other) const { return !Equals(other); }
    bool operator==(const KWWideString& other) const { return Equals(other); }

    void Assign(const KWWideString& other);
    void AssignWide(const char16_t* text);
    void AssignText(const char* text);
    void Append(const KWWideString& other);
    void AppendWide(const char16_t* text);
    void AppendText(const char* text);
    // Widens as a signed byte: 0x80-0xFF become 0xFF80-0xFFFF.
    void AppendChar(char c);
    void AppendWideChar(char16_t c);

    void Allocate(int n);
    void Resize(int n);

private:
    Header* Hdr() const { return reinterpret_cast<Header*>(m_pText) - 1; }
    static char16_t* NewBlock(int n);
    static int ClampLength(int n);
    // Whether the address lies inside this string's block.
    bool HoldsText(const void* text) const;
    template <typename Char, typename Widen>
    void AppendChars(const Char* text, int n, Widen widen);
    template <typename Char, typename Widen>
    void AssignChars(const Char* text, int n, Widen widen);

    char16_t* m_pText = nullptr;
};
static_assert(sizeof(KWWideString) == sizeof(char16_t*));

// Characters of a 16-bit text before its terminator.
int KWWideLength(const char16_t* text);
