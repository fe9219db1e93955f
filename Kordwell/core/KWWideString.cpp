/*
 * Stores 16-bit text in shared, counted blocks and widens 8-bit text on the way in. The assigning
 * and appending calls that take characters end in AssignChars or AppendChars, which differ in how
 * they get room: Allocate drops the old text, Resize keeps it. Both then write the characters and
 * the terminator themselves. The header's length word serves the sizing, while Length counts the
 * characters, so the two can differ.
 */
#include "Kordwell/core/KWWideString.h"

#include <cstring>

#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

namespace {

char16_t WidenUnsigned(char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); }
char16_t WidenNone(char16_t c) { return c; }

}  // namespace

int KWWideLength(const char16_t* text)
{
    int n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

int KWWideString::ClampLength(int n)
{
    // The limit plus a terminator is 65535, the largest capacity the 16-bit header field can hold.
    if (n > KW_WIDE_STRING_MAX_LENGTH) {
        KWLogWarning("KWWideString: %d characters exceed the string limit; cut to %d", n,
                     KW_WIDE_STRING_MAX_LENGTH);
        return KW_WIDE_STRING_MAX_LENGTH;
    }
    return n;
}

// Returns a block with one reference and uninitialized text, so the caller must write the
// characters and the terminator. For n = 10 the capacity is 24, giving 16 + 48 = 64 bytes.
char16_t* KWWideString::NewBlock(int n)
{
    const int capacity = KWStringCapacityFor(n);
    auto* header = static_cast<Header*>(MemAlloc(static_cast<uint32_t>(sizeof(Header) + 2 * capacity), 0));
    if (!header) return nullptr;
    header->m_RefCount = 1;
    header->m_Length = static_cast<uint16_t>(n);
    header->m_Capacity = static_cast<uint16_t>(capacity);
    std::memset(header->m_Reserved, 0, sizeof(header->m_Reserved));
    return reinterpret_cast<char16_t*>(header + 1);
}

KWWideString::KWWideString(const char16_t* text) { AssignWide(text); }

KWWideString::KWWideString(const char16_t* text, int maxLength)
{
    if (!text || maxLength <= 0) return;
    // The count stops at maxLength, so a text without a terminator can be passed as long as it
    // holds that many characters.
    int n = 0;
    while (n < maxLength && text[n]) ++n;
    AssignChars(text, n, WidenNone);
}

KWWideString::KWWideString(const char* text) { AssignText(text); }

KWWideString::KWWideString(const KWWideString& other) : m_pText(other.m_pText) { AddRef(); }

KWWideString& KWWideString::operator=(KWWideString&& other) noexcept
{
    if (this != &other) {
        Release();
        m_pText = other.m_pText;
        other.m_pText = nullptr;
    }
    return *this;
}

int KWWideString::AddRef()
{
    if (!m_pText) return 0;
    // The count is a plain integer, so strings sharing a block need outside locking when several
    // threads copy or release them.
    return ++Hdr()->m_RefCount;
}

void KWWideString::Release()
{
    if (!m_pText) return;
    // Hdr() works from m_pText, so the header must be fetched before the pointer is cleared.
    Header* header = Hdr();
    m_pText = nullptr;
    if (--header->m_RefCount == 0) MemFree(header);
}

int KWWideString::Length() const { return KWWideLength(m_pText); }

char16_t KWWideString::GetChar(int i) const
{
    if (!m_pText || i < 0) return 0;
    // Read no further than the terminator.
    for (int k = 0; k < i; ++k)
        if (!m_pText[k]) return 0;
    return m_pText[i];
}

bool KWWideString::Equals(const KWWideString& other) const
{
    if (m_pText == other.m_pText) return true;
    const int n = Length();
    if (n != other.Length()) return false;
    // A null string equals one whose block holds no characters, since both count 0; the n == 0
    // test also keeps a null pointer out of memcmp.
    return n == 0 || std::memcmp(m_pText, other.m_pText, 2u * n) == 0;
}

void KWWideString::Assign(const KWWideString& other)
{
    // On self-assignment Release would null the very pointer that is copied next.
    if (this == &other || m_pText == other.m_pText) return;
    Release();
    m_pText = other.m_pText;
    AddRef();
}

void KWWideString::Allocate(int n)
{
    n = ClampLength(n);
    // Other holders would see a change to a shared block, so only a private one is reused. With n
    // = 0 such a block is kept; otherwise the string becomes null.
    if (m_pText && Hdr()->m_RefCount == 1 && Hdr()->m_Capacity >= n + 1) {
        Hdr()->m_Length = static_cast<uint16_t>(n);
        return;
    }
    Release();
    if (n == 0) return;
    m_pText = NewBlock(n);
}

void KWWideString::Resize(int n)
{
    n = ClampLength(n);
    if (!m_pText) {
        Allocate(n);
        return;
    }
    Header* header = Hdr();
    if (header->m_RefCount == 1 && n < header->m_Capacity) {
        header->m_Length = static_cast<uint16_t>(n);
        return;
    }
    char16_t* block = NewBlock(n);
    // On failure the old text and length word stay, which AppendChars detects by comparing the
    // length word with the total it asked for.
    if (!block) return;
    // The length word + 1 characters, but never past the old capacity or the new size
    // (the length word can be above the counted length).
    int keep = header->m_Length + 1;
    if (keep > header->m_Capacity) keep = header->m_Capacity;
    if (keep > n + 1) keep = n + 1;
    // A shared "abc" resized to 10 has length word 3, so 4 characters are copied, terminator
    // included. Length still counts 3 until the caller writes more.
    std::memcpy(block, m_pText, 2u * keep);
    block[n] = 0;
    Release();
    m_pText = block;
}

bool KWWideString::HoldsText(const void* text) const
{
    return m_pText && text >= static_cast<const void*>(m_pText) &&
           text < static_cast<const void*>(m_pText + Hdr()->m_Capacity);
}

template <typename Char, typename Widen>
void KWWideString::AssignChars(const Char* text, int n, Widen widen)
{
    n = ClampLength(n);
    if (n == 0) {
        Release();
        return;
    }
    // 16-bit text inside this string's own block is copied in place, front to back (each
    // character is read before its place is written), into the block Allocate keeps or,
    // for a shared block, a new one. 8-bit text there would be overwritten before it is
    // read: it is copied first.
    if (sizeof(Char) == 1 && HoldsText(text)) {
        KWWideString copy;
        // The temporary has no block yet, so HoldsText is false for it and the recursion ends
        // after one level.
        copy.AssignChars(text, n, widen);
        Assign(copy);
        return;
    }
    // For a shared block this drops only one reference, so a text inside it stays readable through
    // the other holders during the copy.
    Allocate(n);
    if (!m_pText) return;
    for (int i = 0; i < n; ++i) m_pText[i] = widen(text[i]);
    m_pText[n] = 0;
}

template <typename Char, typename Widen>
void KWWideString::AppendChars(const Char* text, int n, Widen widen)
{
    if (n <= 0) return;
    // Resize may free the block a text inside it lies in: such a text is copied first.
    if (HoldsText(text)) {
        KWWideString copy;
        copy.AssignChars(text, n, widen);
        Append(copy);
        return;
    }
    const int old = Length();
    // A string of 65530 characters given 10 more stops at 65534, so only the first 4 are appended;
    // a full string is left as it is.
    const int total = ClampLength(old + n);
    if (total == old) return;
    Resize(total);
    if (!m_pText || Hdr()->m_Length != total) return;
    for (int i = old; i < total; ++i) m_pText[i] = widen(text[i - old]);
    m_pText[total] = 0;
}

void KWWideString::AssignWide(const char16_t* text) { AssignChars(text, KWWideLength(text), WidenNone); }

void KWWideString::AssignText(const char* text)
{
    // Scanning one character past the limit is enough for ClampLength to notice and warn, without
    // walking the whole of a longer text.
    AssignChars(text, text ? static_cast<int>(strnlen(text, KW_WIDE_STRING_MAX_LENGTH + 1u)) : 0, WidenUnsigned);
}

void KWWideString::Append(const KWWideString& other)
{
    if (!other.m_pText) return;
    // The extra reference keeps the source block alive while this string is resized, also when
    // other is this string.
    KWWideString keep(other);
    AppendChars(keep.m_pText, keep.Length(), WidenNone);
}

void KWWideString::AppendWide(const char16_t* text) { AppendChars(text, KWWideLength(text), WidenNone); }

void KWWideString::AppendText(const char* text)
{
    AppendChars(text, text ? static_cast<int>(strnlen(text, KW_WIDE_STRING_MAX_LENGTH + 1u)) : 0, WidenUnsigned);
}

void KWWideString::AppendChar(char c)
{
    // The sign extension differs from AppendText: byte 0xE9 becomes 0xFFE9 here but 0x00E9 there.
    const char16_t wide = static_cast<char16_t>(static_cast<int16_t>(static_cast<int8_t>(c)));
    AppendChars(&wide, 1, WidenNone);
}

// The character count is fixed at 1, so appending 0 to "ab" raises the length word to 3 while
// Length stays 2, and the next append writes over that 0.
void KWWideString::AppendWideChar(char16_t c) { AppendChars(&c, 1, WidenNone); }
