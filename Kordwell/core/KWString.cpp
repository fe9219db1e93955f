/*
 * Implements a reference-counted string whose text sits directly behind a header with count,
 * length and capacity. Copies share one block, and an empty text normally has a null m_pText.
 * Operations that change the text go through Allocate, Resize or MakeUnique, which look at the
 * count to decide whether the block can be kept. Allocate and Resize set the length ahead of the
 * characters, so the caller must then write the text and its terminator. Texts past the length
 * limit are cut by ClampLength.
 */
#include "Kordwell/core/KWString.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Kordwell/core/KWMemory.h"

// Capacity includes the terminator, and a step must exceed n + 1, not merely equal it: 22
// characters get 24 bytes, but 23 get 56. Beyond the steps the fit is exact, so 600 characters get
// 601.
int KWStringCapacityFor(int n)
{
    for (int step : {24, 56, 120, 248, 504})
        if (step > n + 1) return step;
    return n + 1;
}

// Lengths are 16-bit: longer texts are cut to the longest length a string can hold.
int KWString::ClampLength(int n)
{
    if (n > KW_STRING_MAX_LENGTH) {
        KWLogWarning("KWString: %d characters exceed the string limit; cut to %d", n, KW_STRING_MAX_LENGTH);
        return KW_STRING_MAX_LENGTH;
    }
    return n;
}

// Returns the address just behind the header, with one reference that belongs to the caller. The
// length is already n, but neither characters nor terminator are written.
char* KWString::NewBlock(int n)
{
    const int capacity = KWStringCapacityFor(n);
    auto* header = static_cast<Header*>(MemAlloc(static_cast<uint32_t>(sizeof(Header) + capacity), 0));
    if (!header) return nullptr;
    header->m_RefCount = 1;
    header->m_Length = static_cast<uint16_t>(n);
    header->m_Capacity = static_cast<uint16_t>(capacity);
    return reinterpret_cast<char*>(header + 1);
}

KWString::KWString(const char* text) { AssignText(text); }

KWString::KWString(const char* text, int maxLength)
{
    if (!text || maxLength <= 0) return;
    // The bounded scan means text needs no terminator within its first maxLength characters.
    const int n = ClampLength(static_cast<int>(strnlen(text, static_cast<size_t>(maxLength))));
    if (n == 0) return;
    m_pText = NewBlock(n);
    if (!m_pText) return;
    std::memcpy(m_pText, text, n);
    m_pText[n] = 0;
}

KWString::KWString(const KWString& other) : m_pText(other.m_pText) { AddRef(); }

KWString& KWString::operator=(KWString&& other) noexcept
{
    if (this != &other) {
        Release();
        // The reference changes hands, so the count stays as it is.
        m_pText = other.m_pText;
        other.m_pText = nullptr;
    }
    return *this;
}

int KWString::AddRef()
{
    if (!m_pText) return 0;
    return ++Hdr()->m_RefCount;
}

void KWString::Release()
{
    if (!m_pText) return;
    Header* header = Hdr();
    m_pText = nullptr;
    if (--header->m_RefCount == 0) MemFree(header);
}

void KWString::Assign(const KWString& other)
{
    // Strings that already share a block, or are both null, have nothing to exchange.
    if (this == &other || m_pText == other.m_pText) return;
    Release();
    m_pText = other.m_pText;
    AddRef();
}

// Prepares room for a new text of n characters; the old text is not carried over to a new block.
// If memory runs out, m_pText is left null, which AssignText tests.
void KWString::Allocate(int n)
{
    n = ClampLength(n);
    if (m_pText && Hdr()->m_RefCount == 1 && Hdr()->m_Capacity >= n + 1) {
        Hdr()->m_Length = static_cast<uint16_t>(n);
        return;
    }
    Release();
    if (n == 0) return;  // no block is ever made for an empty text
    m_pText = NewBlock(n);
}

void KWString::Resize(int n)
{
    n = ClampLength(n);
    if (!m_pText) {
        Allocate(n);
        return;
    }
    Header* header = Hdr();
    // Resize never shortens, so the copy below always fits in the new block.
    if (n < header->m_Length) n = header->m_Length;
    // n below the capacity leaves a byte for the terminator, which still stands at the old length
    // until the caller moves it.
    if (header->m_RefCount == 1 && n < header->m_Capacity) {
        header->m_Length = static_cast<uint16_t>(n);
        return;
    }
    char* block = NewBlock(n);
    // Without memory the string keeps its old block and length; the append methods detect this by
    // comparing Length() with the total they asked for.
    if (!block) return;
    std::memcpy(block, m_pText, header->m_Length + 1u);
    Release();
    m_pText = block;
}

void KWString::MakeUnique()
{
    if (!m_pText || Hdr()->m_RefCount <= 1) return;
    Header* old = Hdr();
    auto* header = static_cast<Header*>(MemAlloc(static_cast<uint32_t>(sizeof(Header) + old->m_Capacity), 0));
    if (!header) return;
    header->m_RefCount = 1;
    header->m_Length = old->m_Length;
    // Keeping the old capacity preserves any spare room for later appends.
    header->m_Capacity = old->m_Capacity;
    std::memcpy(header + 1, m_pText, old->m_Length + 1u);
    // No test for zero is needed, since the count was at least 2 on entry.
    --old->m_RefCount;
    m_pText = reinterpret_cast<char*>(header + 1);
}

char* KWString::GetBuffer(int n)
{
    Resize(n > Length() ? n : Length());
    return m_pText;
}

// Sets the length to the first zero, for use after characters were written directly into the
// buffer. The scan stops at capacity minus one, so a missing terminator cannot lead it past the
// block.
void KWString::UpdateLength()
{
    if (m_pText) Hdr()->m_Length = static_cast<uint16_t>(strnlen(m_pText, Hdr()->m_Capacity - 1u));
}

void KWString::AssignText(const char* text)
{
    const int n = text ? ClampLength(static_cast<int>(std::strlen(text))) : 0;
    if (n == 0) {
        Release();
        return;
    }
    // A text inside this string's own block outlives Allocate: an unshared block has room
    // for it and is kept, a shared one stays with its other sharers. It may overlap its
    // new place, hence the move.
    Allocate(n);
    if (!m_pText) return;
    std::memmove(m_pText, text, n);
    m_pText[n] = 0;
}

void KWString::AppendText(const char* text)
{
    if (!text || !*text) return;
    if (m_pText && Hdr()->m_RefCount == 1) {
        // Fast path: a private block with room for the text and its terminator.
        Header* header = Hdr();
        const size_t room = header->m_Capacity - header->m_Length - 1u;
        // Looking one character beyond the room is enough to tell that the text does not fit:
        // capacity 24 and length 20 leave room for 3, and a result of 4 takes the slow path.
        const size_t add = strnlen(text, room + 1);
        if (add <= room) {
            std::memmove(m_pText + header->m_Length, text, add);
            header->m_Length = static_cast<uint16_t>(header->m_Length + add);
            m_pText[header->m_Length] = 0;
            return;
        }
    }
    // Resize could free the block that text points into, so such a text is copied out first.
    if (m_pText && text >= m_pText && text < m_pText + Hdr()->m_Capacity) {
        KWString copy(text);
        Append(copy);
        return;
    }
    const int old = Length();
    // Bounding the scan at one past the limit still lets ClampLength see that the text is too
    // long.
    const int total = ClampLength(old + static_cast<int>(strnlen(text, KW_STRING_MAX_LENGTH + 1u)));
    if (total == old) return;
    Resize(total);
    if (Length() != total) return;  // no memory
    std::memcpy(m_pText + old, text, total - old);
    m_pText[total] = 0;
}

void KWString::Append(const KWString& other)
{
    if (other.IsEmpty()) return;
    // The extra reference also makes Resize choose a new block when both strings share one, so the
    // source characters stay unchanged during the copy.
    KWString keep(other);  // survives a resize of this string when both are one
    const int old = Length();
    const int total = ClampLength(old + keep.Length());
    if (total == old) return;
    Resize(total);
    if (Length() != total) return;
    std::memcpy(m_pText + old, keep.m_pText, total - old);
    m_pText[total] = 0;
}

void KWString::AppendChar(char c)
{
    const int old = Length();
    // At the length limit the character is dropped.
    if (ClampLength(old + 1) == old) return;
    Resize(old + 1);
    if (Length() != old + 1) return;
    m_pText[old] = c;
    m_pText[old + 1] = 0;
}

bool KWString::Equals(const KWString& other) const
{
    // Covers sharers of one block and two null strings without reading characters.
    if (m_pText == other.m_pText) return true;
    const int n = Length();
    if (n != other.Length()) return false;
    return n == 0 || std::memcmp(m_pText, other.m_pText, n) == 0;
}

// Orders by bytes with only A to Z folded to lower case. Bytes are compared as signed values, so
// those from 128 up sort before ASCII; when one text is the start of the other, the shorter comes
// first.
int KWString::CompareNoCase(const KWString& other) const
{
    if (m_pText == other.m_pText) return 0;
    const int a = Length(), b = other.Length();
    const int n = a < b ? a : b;
    for (int i = 0; i < n; ++i) {
        auto fold = [](char c) { return static_cast<int8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); };
        const int8_t x = fold(m_pText[i]), y = fold(other.m_pText[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a == b ? 0 : (a > b ? 1 : -1);
}

int KWString::Find(char c, int start) const
{
    if (!m_pText || start < 0) return -1;
    const int n = Length();
    for (int i = start; i < n; ++i)
        if (m_pText[i] == c) return i;
    return -1;
}

void KWString::ToUpper()
{
    MakeUnique();
    const int n = Length();
    for (int i = 0; i < n; ++i)
        if (m_pText[i] >= 'a' && m_pText[i] <= 'z') m_pText[i] = static_cast<char>(m_pText[i] - ('a' - 'A'));
}

namespace {

// Returns token number index, counted from 0, or an empty string when there are too few. With
// single set, one delimiter is skipped before each token, so "a,,b" gives "a", "" and "b";
// otherwise a run counts as one separator and gives "a" and "b". A leading single delimiter yields
// no empty token, and neither does a trailing one.
template <typename IsDelimiter>
KWString TokenAt(const char* text, int length, int index, bool single, IsDelimiter isDelimiter)
{
    KWString result;
    if (!text || index < 0) return result;
    int pos = 0;
    int counter = -1;
    do {
        if (single) {
            if (pos < length && isDelimiter(text[pos])) ++pos;
        } else {
            while (pos < length && isDelimiter(text[pos])) ++pos;
        }
        if (pos >= length) break;
        ++counter;
        const int start = pos;
        while (pos < length && !isDelimiter(text[pos])) ++pos;
        if (counter == index) result = KWString(text + start, pos - start);
    } while (counter < index);
    return result;
}

}  // namespace

KWString KWString::GetToken(int index, char delimiter, bool single) const
{
    return TokenAt(m_pText, Length(), index, single, [delimiter](char c) { return c == delimiter; });
}

KWString KWString::GetTokenAny(int index, const KWString& delimiters, bool single) const
{
    return TokenAt(m_pText, Length(), index, single, [&delimiters](char c) { return delimiters.Find(c) >= 0; });
}

int KWString::Format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int n = FormatV(fmt, args);
    va_end(args);
    return n;
}

// Formats twice: once to measure the exact length, once into the buffer.
int KWString::FormatV(const char* fmt, va_list args)
{
    // The measuring pass uses up its argument list, so the second pass needs the original
    // untouched.
    va_list measure;
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    // An empty result and a formatting error both leave the string empty.
    if (needed <= 0) {
        Release();
        return 0;
    }
    const int n = ClampLength(needed);
    // Into a fresh block: an argument may point into this string's own characters, and
    // other sharers keep the old block.
    char* block = NewBlock(n);
    // The old text survives when no block can be had.
    if (!block) return 0;
    std::vsnprintf(block, n + 1u, fmt, args);
    Release();
    m_pText = block;
    // A zero character printed through %c would end the text early; the length is cut to match.
    UpdateLength();
    return Length();
}

KWString operator+(const KWString& a, const KWString& b)
{
    // The result first shares a's block; the append sees the second reference and moves to a new
    // one, leaving a unchanged.
    KWString result(a);
    result.Append(b);
    return result;
}

KWString operator+(const char* a, const KWString& b)
{
    KWString result(a);
    result.Append(b);
    return result;
}

KWString operator+(const KWString& a, const char* b)
{
    KWString result(a);
    result.AppendText(b);
    return result;
}
