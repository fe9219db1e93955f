#pragma once
// XTriggerStateBlock: the little-endian codec of trigger state blocks. A trigger fills
// a block of its kind's exact size and appends it; reading takes a block only when the
// stored size is exactly the kind's and then consumes exactly those bytes.
#include <cstdint>

class XBinaryBuffer;

class XTriggerStateBlock {
public:
    static constexpr int32_t kMaxSize = 64;

    explicit XTriggerStateBlock(int32_t size) : m_Size(size > kMaxSize ? kMaxSize : size) {}

    void PutWord(int32_t offset, uint32_t value);
    void PutFloat(int32_t offset, float value);
    void PutByte(int32_t offset, uint8_t value) { m_Bytes[offset] = value; }
    uint32_t Word(int32_t offset) const;
    float Float(int32_t offset) const;
    uint8_t Byte(int32_t offset) const { return m_Bytes[offset]; }

    // Appends the block; returns its size.
    int32_t Append(XBinaryBuffer& buffer) const;
    // False, reading nothing, unless `size` is the block's size; otherwise reads the
    // bytes (a short buffer fails with the label in its diagnostic).
    bool Read(XBinaryBuffer& buffer, int32_t size, const char* label);

    int32_t GetSize() const { return m_Size; }

private:
    int32_t m_Size;
    uint8_t m_Bytes[kMaxSize] = {};
};
