#pragma once
// A growable byte buffer with a read position: what every save and restore routine of
// the game writes into and reads from. Reading needs the position set first (it is -1
// until then); a read that would pass the end fails with a diagnostic naming the
// caller's label, and reads nothing. Counts and sizes that come from data are checked
// against the bytes left before anything is allocated for them.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>
#include <cstring>

class XBinaryBuffer {
public:
    static constexpr int32_t kGrowStep = 1024;

    XBinaryBuffer() = default;
    XBinaryBuffer(const XBinaryBuffer&) = delete;
    XBinaryBuffer& operator=(const XBinaryBuffer&) = delete;

    // Used size 0 and read position -1; with freeStorage the bytes are released too.
    void Reset(bool freeStorage);
    // Appends n bytes (nothing for a null source or n <= 0); returns the new used size.
    int32_t Append(const void* source, int32_t n);
    template <typename T>
    int32_t AppendValue(const T& value)
    {
        return Append(&value, int32_t(sizeof(T)));
    }

    // True when n <= 0, or when the read position is set and at least n bytes remain.
    // Otherwise formats the diagnostic "<reason> [<label>]" (see LastDiagnostic) and
    // answers false.
    bool CheckRead(int64_t n, const char* label);
    bool ReadBytes(void* dest, int32_t n, const char* label) { return ReadItems(dest, n, 1, label); }
    bool ReadInts(void* dest, int32_t n, const char* label) { return ReadItems(dest, n, 4, label); }
    bool ReadPairs(void* dest, int32_t n, const char* label) { return ReadItems(dest, n, 8, label); }
    bool ReadBlocks16(void* dest, int32_t n, const char* label) { return ReadItems(dest, n, 16, label); }
    bool ReadRecords24(void* dest, int32_t n, const char* label) { return ReadItems(dest, n, 24, label); }
    // Resizes the array to n elements (0 frees it) and fills it. The count is checked
    // against the bytes left before the array is touched.
    bool ReadByteArray(GrowableArray<uint8_t>& out, int32_t n, const char* label) { return ReadArray(out, n, label); }
    bool ReadIntArray(GrowableArray<uint32_t>& out, int32_t n, const char* label) { return ReadArray(out, n, label); }
    template <typename Pair>
    bool ReadPairArray(GrowableArray<Pair>& out, int32_t n, const char* label)
    {
        static_assert(sizeof(Pair) == 8);
        return ReadArray(out, n, label);
    }

    // Copies the read position and the bytes; the storage grows in grow steps from its
    // current size until it holds them.
    void Assign(const XBinaryBuffer& other);
    // Releases storage beyond the used size.
    void TrimStorage();

    int32_t GetSize() const { return m_Bytes.GetCount(); }
    int32_t GetCapacity() const { return m_Bytes.GetCapacity(); }
    const uint8_t* GetData() const { return m_Bytes.GetData(); }
    uint8_t* GetData() { return m_Bytes.GetData(); }
    int32_t GetReadPosition() const { return m_ReadPosition; }
    void SetReadPosition(int32_t position) { m_ReadPosition = position; }
    // Bytes after the read position (0 while it is not set).
    int64_t Remaining() const;

    // The last read-guard diagnostic ("" before the first).
    static const char* LastDiagnostic();

private:
    bool ReadItems(void* dest, int32_t n, int32_t itemSize, const char* label);
    template <typename T>
    bool ReadArray(GrowableArray<T>& out, int32_t n, const char* label)
    {
        if (n <= 0) {
            out.SetCount(0);
            return true;
        }
        if (!CheckRead(int64_t(n) * int64_t(sizeof(T)), label)) return false;
        out.SetCount(n);
        if (out.GetCount() != n) return false;
        return ReadItems(out.GetData(), n, int32_t(sizeof(T)), label);
    }

    int32_t m_ReadPosition = -1;
    GrowableArray<uint8_t> m_Bytes{0, kGrowStep};
};
