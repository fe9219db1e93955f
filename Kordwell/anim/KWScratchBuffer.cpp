/*
 * Hands out blocks from one static stack by moving s_Top up in Alloc and down in Release. Handles
 * share that stack, so the most recent block must go back first.
 */
#include "Kordwell/anim/KWScratchBuffer.h"

#include <cstddef>

#include "Kordwell/core/KWLog.h"

namespace {

alignas(16) uint8_t s_Stack[KWScratchBuffer::kUnits * KWScratchBuffer::kUnitSize];
uint32_t s_Top = 0;  // units in use

}  // namespace

void* KWScratchBuffer::Alloc(uint32_t size)
{
    // Widened to 64 bits so that rounding up a size near the uint32_t maximum cannot wrap; 17
    // bytes give 2 units.
    const uint64_t units = (uint64_t{size} + kUnitSize - 1) / kUnitSize;
    if (kUnits - s_Top <= units) return nullptr;
    m_pBlock = s_Stack + size_t(s_Top) * kUnitSize;
    m_Size = uint32_t(units) * kUnitSize;
    s_Top += uint32_t(units);
    return m_pBlock;
}

void KWScratchBuffer::Release()
{
    if (!m_pBlock) return;
    const uint32_t units = m_Size / kUnitSize;
    // Out-of-order releases would hand live blocks out twice.
    if (static_cast<uint8_t*>(m_pBlock) + m_Size != s_Stack + size_t(s_Top) * kUnitSize)
        KWFatal("KWScratchBuffer::Release - block %p released out of order", m_pBlock);
    s_Top -= units;
    m_pBlock = nullptr;
    m_Size = 0;
}

uint32_t KWScratchBuffer::UnitsInUse() { return s_Top; }
