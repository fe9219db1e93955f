#pragma once
// One block of a continue point in memory: four header words and the block's data.
// A trigger-state block keeps its stream header {magic, data length, level key, type};
// an inventory block keeps its inventory header {table key, record size, record count,
// reserved} and gets a stream header when written.
#include "Code/Game/app/XBinaryBuffer.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XContinuePointBlock : public KWObject {
public:
    // Stream block magics and types.
    static constexpr uint32_t kTriggerMagic = 0xBBBB0001u, kTriggerType = 1;
    static constexpr uint32_t kGeneralMagic = 0xCCCC0002u, kGeneralType = 2;
    static constexpr uint32_t kInventoryMagic = 0xDDDD0003u, kInventoryType = 3;
    static constexpr uint32_t kFileListMagic = 0xEEEE0001u, kFileListType = 4;
    static constexpr uint32_t kEndMarker = 0x00ABCDEFu;
    static constexpr int32_t kHeaderSize = 16;

    // Header words of a trigger-state block.
    enum : int { kMagic = 0, kLength = 1, kKey = 2, kType = 3 };
    // Header words of an inventory block.
    enum : int { kTableKey = 0, kRecordSize = 1, kRecordCount = 2, kReserved = 3 };

    // The expected magic of a stream block type; -1 for an unknown type.
    static uint32_t MagicOfType(uint32_t type);

    // Copies the header words and the data.
    void CopyFrom(const XContinuePointBlock& other)
    {
        for (int i = 0; i < 4; ++i) m_Header[i] = other.m_Header[i];
        m_Buffer.Assign(other.m_Buffer);
    }

    uint32_t m_Header[4] = {};
    XBinaryBuffer m_Buffer;
};
