/*
 * Stores trigger state in a byte block by offset, low byte first whatever the host's byte order;
 * floats keep their exact bit pattern.
 */
#include "Code/Game/items/XTriggerStateBlock.h"

#include "Code/Game/app/XBinaryBuffer.h"
#include "Kordwell/core/KWLittleEndian.h"

#include <bit>

void XTriggerStateBlock::PutWord(int32_t offset, uint32_t value)
{
    // 0x01020304 at offset 8 becomes 04 03 02 01; the caller keeps offset + 3 below kMaxSize.
    for (int i = 0; i < 4; ++i) m_Bytes[offset + i] = uint8_t(value >> (8 * i));
}

void XTriggerStateBlock::PutFloat(int32_t offset, float value) { PutWord(offset, std::bit_cast<uint32_t>(value)); }

uint32_t XTriggerStateBlock::Word(int32_t offset) const
{
    return ReadLittleEndian32(m_Bytes + offset);
}

float XTriggerStateBlock::Float(int32_t offset) const { return std::bit_cast<float>(Word(offset)); }

int32_t XTriggerStateBlock::Append(XBinaryBuffer& buffer) const
{
    buffer.Append(m_Bytes, m_Size);
    return m_Size;
}

bool XTriggerStateBlock::Read(XBinaryBuffer& buffer, int32_t size, const char* label)
{
    if (size != m_Size) return false;
    return buffer.ReadBytes(m_Bytes, m_Size, label);
}
