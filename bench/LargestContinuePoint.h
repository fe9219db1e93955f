#pragma once
// The largest continue point a save image holds, for the save and stream benchmarks: a
// manager whose stream is exactly kLargestContinuePoint bytes (one odd-sized trigger
// block, a few variables and the marker).
#include "Code/Game/app/XContinuePointBlock.h"
#include "Code/Game/app/XContinuePointManager.h"

#include <vector>

constexpr int32_t kLargestContinuePoint = 51199;

inline void FillLargestContinuePoint(XContinuePointManager& m)
{
    m.Clear(false);
    for (uint32_t k = 0; k < 16; ++k) m.SetVariable(0x58000001 + k, k);
    const int32_t data = kLargestContinuePoint - 4 - 16 - (16 + 8 * 16);
    std::vector<uint8_t> bytes(size_t(data), 0x5A);
    XContinuePointBlock block;
    block.m_Header[0] = XContinuePointBlock::kTriggerMagic;
    block.m_Header[1] = uint32_t(data);
    block.m_Header[2] = 0x01000071;
    block.m_Header[3] = XContinuePointBlock::kTriggerType;
    block.m_Buffer.Append(bytes.data(), data);
    m.AddTriggerBlock(block);
}
