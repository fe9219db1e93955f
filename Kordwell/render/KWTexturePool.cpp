/*
 * Keeps texture objects in separately allocated blocks, so a texture's address stays the same
 * while the pool grows; its index is the block number times the block size plus its position.
 * Create builds a fixed number of textures, and Alloc and Free then hand out single slots, tracked
 * by bitmaps that first appear with the first Alloc. Each position counted as built holds a live
 * object, in use or not, and Clear relies on this when it runs the destructors.
 */
#include "Kordwell/render/KWTexturePool.h"

#include <cstring>
#include <new>

#include "Kordwell/pc/PCTexture.h"

namespace {

PCTexture* At(uint8_t* block, int32_t position) { return reinterpret_cast<PCTexture*>(block) + position; }

}  // namespace

uint32_t KWTexturePool::ObjectSize() { return sizeof(PCTexture); }

void KWTexturePool::Construct(uint8_t* block, int32_t first, int32_t count)
{
    // The block is raw memory, so each object is constructed in its place.
    for (int32_t i = first; i < first + count; ++i) new (At(block, i)) PCTexture();
}

void KWTexturePool::Destroy(uint8_t* block, int32_t first, int32_t count)
{
    for (int32_t i = first; i < first + count; ++i) At(block, i)->~PCTexture();
}

// Every block has room for 64 objects, so that completing the last block never moves
// the objects it holds.
uint8_t* KWTexturePool::NewBlock() { return static_cast<uint8_t*>(MemAlloc(kBlockObjects * sizeof(PCTexture))); }

bool KWTexturePool::Create(int32_t n)
{
    Clear();
    if (n <= 0) return true;
    const uint32_t blocks = uint32_t((n + kBlockObjects - 1) / kBlockObjects);
    m_ppBlocks = static_cast<uint8_t**>(MemAlloc(blocks * sizeof(uint8_t*)));
    if (!m_ppBlocks) return false;
    // For 130 textures there are 3 blocks, and the last one builds 130 - 128 = 2.
    const int32_t last = n - kBlockObjects * int32_t(blocks - 1);
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = NewBlock();
        if (!block) {
            // The blocks made before this one are all full, so Clear must destroy the full number
            // in the last of them too.
            m_LastBlockObjects = kBlockObjects;
            Clear();
            return false;
        }
        m_ppBlocks[b] = block;
        // The counts follow each block as it is made, so that Clear can undo a half-finished pool.
        m_BlockCount = b + 1;
        m_LastBlockObjects = b + 1 == blocks ? last : kBlockObjects;
        Construct(block, 0, m_LastBlockObjects);
        m_ObjectCount = int32_t(b) * kBlockObjects + m_LastBlockObjects;
    }
    return true;
}

void KWTexturePool::Clear()
{
    for (uint32_t b = 0; b < m_BlockCount; ++b) {
        Destroy(m_ppBlocks[b], 0, b + 1 == m_BlockCount ? m_LastBlockObjects : kBlockObjects);
        MemFree(m_ppBlocks[b]);
    }
    if (m_ppBlocks) MemFree(m_ppBlocks);
    if (m_pBitmaps) MemFree(m_pBitmaps);
    m_ppBlocks = nullptr;
    m_pBitmaps = nullptr;
    m_BlockCount = 0;
    m_ObjectCount = 0;
    m_LastBlockObjects = 0;
}

KWTexture* KWTexturePool::Get(uint32_t index) const
{
    const uint32_t b = index / kBlockObjects, p = index % kBlockObjects;
    if (b >= m_BlockCount) return nullptr;
    // Positions past the last built object are still raw memory: in a pool of 130, index 130 is
    // position 2 of the last block and gives null.
    if (b + 1 == m_BlockCount && int32_t(p) >= m_LastBlockObjects) return nullptr;
    return At(m_ppBlocks[b], int32_t(p));
}

int32_t KWTexturePool::IndexOf(const KWTexture* texture) const
{
    const auto* object = static_cast<const PCTexture*>(texture);
    const auto a = reinterpret_cast<uintptr_t>(object);
    for (uint32_t b = 0; b < m_BlockCount; ++b) {
        const auto start = reinterpret_cast<uintptr_t>(m_ppBlocks[b]);
        // The texture is found by address alone and is not read. One that starts 3 objects into
        // block 1 gives 64 + 3 = 67, and null matches no block.
        if (a < start || a >= start + kBlockObjects * sizeof(PCTexture)) continue;
        if ((a - start) % sizeof(PCTexture)) return -1;
        return int32_t((a - start) / sizeof(PCTexture)) + kBlockObjects * int32_t(b);
    }
    return -1;
}

bool KWTexturePool::AddBlock()
{
    auto** blocks = static_cast<uint8_t**>(MemAlloc((m_BlockCount + 1) * sizeof(uint8_t*)));
    auto* bitmaps = static_cast<KWBitSet128*>(MemAlloc((m_BlockCount + 1) * sizeof(KWBitSet128)));
    uint8_t* block = NewBlock();
    // All three allocations are made before the pool is touched, so a failure leaves it as it was.
    if (!blocks || !bitmaps || !block) {
        if (blocks) MemFree(blocks);
        if (bitmaps) MemFree(bitmaps);
        if (block) MemFree(block);
        return false;
    }
    if (m_BlockCount) {
        std::memcpy(blocks, m_ppBlocks, m_BlockCount * sizeof(uint8_t*));
        // The old bitmaps exist here, because Alloc builds them for a pool that has blocks before
        // it asks for another.
        std::memcpy(static_cast<void*>(bitmaps), m_pBitmaps, m_BlockCount * sizeof(KWBitSet128));
    }
    if (m_ppBlocks) MemFree(m_ppBlocks);
    if (m_pBitmaps) MemFree(m_pBitmaps);
    m_ppBlocks = blocks;
    m_pBitmaps = bitmaps;
    new (&m_pBitmaps[m_BlockCount]) KWBitSet128();
    m_ppBlocks[m_BlockCount] = block;
    Construct(block, 0, kBlockObjects);
    ++m_BlockCount;
    m_LastBlockObjects = kBlockObjects;
    return true;
}

int32_t KWTexturePool::Alloc()
{
    if (!m_pBitmaps && m_BlockCount) {
        m_pBitmaps = static_cast<KWBitSet128*>(MemAlloc(m_BlockCount * sizeof(KWBitSet128)));
        if (!m_pBitmaps) return -1;
        for (uint32_t b = 0; b < m_BlockCount; ++b) {
            new (&m_pBitmaps[b]) KWBitSet128();
            const int32_t objects = b + 1 == m_BlockCount ? m_LastBlockObjects : kBlockObjects;
            // The objects made by Create are already in use, so their bits are set before a free
            // slot is looked for.
            for (int32_t i = 0; i < objects; ++i) m_pBitmaps[b].Set(i);
        }
        if (m_LastBlockObjects < kBlockObjects) {
            // The rest of the last block becomes usable, so it needs live objects as well: after
            // Create(130) the other 62 are built here.
            Construct(m_ppBlocks[m_BlockCount - 1], m_LastBlockObjects, kBlockObjects - m_LastBlockObjects);
            m_LastBlockObjects = kBlockObjects;
        }
    }
    int32_t block = -1, slot = -1;
    // The break leaves only the inner loop, so the last block with room is chosen, at its lowest
    // free position.
    for (uint32_t b = 0; b < m_BlockCount; ++b)
        for (int32_t i = 0; i < kBlockObjects; ++i)
            if (!m_pBitmaps[b].Test(i)) {
                block = int32_t(b);
                slot = i;
                break;
            }
    if (block < 0) {
        if (!AddBlock()) return -1;
        block = int32_t(m_BlockCount - 1);
        slot = 0;
    }
    PCTexture* object = At(m_ppBlocks[block], slot);
    // The slot already holds an object; replacing it in place gives the caller one in its default
    // state.
    object->~PCTexture();
    new (object) PCTexture();
    m_pBitmaps[block].Set(slot);
    const int32_t index = block * kBlockObjects + slot;
    // This is one more than the highest index handed out so far, and Free does not lower it.
    if (m_ObjectCount < index + 1) m_ObjectCount = index + 1;
    return index;
}

void KWTexturePool::Free(int32_t index)
{
    KWTexture* texture = index >= 0 ? Get(uint32_t(index)) : nullptr;
    if (!texture) return;
    auto* object = static_cast<PCTexture*>(texture);
    object->~PCTexture();
    // The slot gets a fresh object at once, so that Clear and the next Alloc find something to
    // destroy.
    new (object) PCTexture();
    // Before the first Alloc there are no bitmaps; the object is then only reset, and its slot
    // will later be marked as used.
    if (m_pBitmaps) m_pBitmaps[index / kBlockObjects].Clear(index % kBlockObjects);
}
