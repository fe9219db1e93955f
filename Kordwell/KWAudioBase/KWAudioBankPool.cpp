/*
 * Hands out bank memory in whole KiB from one region, using a fixed array of records kept outside
 * that region. Alloc splits a free record, and Free joins neighbours again, which returns records
 * for later splits. Record order need not follow address order.
 */
#include "Kordwell/KWAudioBase/KWAudioBankPool.h"

KWAudioBankPool::KWAudioBankPool(uint8_t* base, uint32_t bytes) : m_Size(bytes), m_Base(base)
{
    for (Block& b : m_Blocks) b = {0, 0, kUnused};
    // Rounds down, so a tail under 1 KiB is never handed out.
    m_Blocks[0] = {0, bytes / 1024, kFree};
}

uint8_t* KWAudioBankPool::Alloc(uint32_t bytes)
{
    // Rounds up: 1024 bytes take 1 KiB, 1025 take 2.
    const uint32_t n = static_cast<uint32_t>((uint64_t{bytes} + 1023) / 1024);
    for (Block& b : m_Blocks) {
        if (b.state != kFree || b.size < n) continue;
        if (b.size != n) {
            for (Block& spare : m_Blocks) {
                if (spare.state != kUnused) continue;
                // Must precede the shrinking of b.size: 3 KiB from {0, 10} leaves {3, 7}.
                spare = {b.start + n, b.size - n, kFree};
                b.size = n;
                break;
            }
        }
        b.state = kUsed;
        return m_Base + uint64_t{b.start} * 1024;
    }
    return nullptr;
}

void KWAudioBankPool::Free(const void* address)
{
    const auto* p = static_cast<const uint8_t*>(address);
    if (!p || p < m_Base) return;
    const uint64_t offset = static_cast<uint64_t>(p - m_Base);
    if (offset % 1024 != 0) return;
    const uint64_t k = offset / 1024;
    Block* found = nullptr;
    for (Block& b : m_Blocks)
        if (b.state == kUsed && b.start == k) found = &b;
    if (!found) return;
    found->state = kFree;
    // Free {0, 3} absorbs free {3, 7} and becomes {0, 10}.
    for (Block& a : m_Blocks) {
        if (a.state != kFree) continue;
        for (Block& b : m_Blocks) {
            if (&a == &b || b.state != kFree || a.start + a.size != b.start) continue;
            a.size += b.size;
            b = {0, 0, kUnused};
        }
    }
}

uint32_t KWAudioBankPool::Used() const
{
    uint64_t kib = 0;
    for (const Block& b : m_Blocks)
        if (b.state == kUsed) kib += b.size;
    return static_cast<uint32_t>(kib * 1024);
}
