#pragma once
// The bank memory pool: one block of memory cut into at most 20 KiB-granular
// blocks, each free, used or unused (a spare record). Banks take their sample data
// from it; a freed block merges with free neighbours.
#include <cstdint>

class KWAudioBankPool {
public:
    static constexpr int kRecords = 20;
    enum State : uint32_t { kUnused = 0, kFree = 1, kUsed = 2 };
    struct Block {
        uint32_t start;  // KiB from the base
        uint32_t size;   // KiB
        uint32_t state;
    };

    // base: memory of at least bytes bytes that outlives the pool.
    KWAudioBankPool(uint8_t* base, uint32_t bytes);

    // The first free block (in record order) of at least the rounded-up KiB; the
    // remainder stays free in the first unused record. With no unused record left
    // the whole free block is handed out unsplit. Null when none is big enough.
    uint8_t* Alloc(uint32_t bytes);
    // Frees the used block starting at address (anything else is ignored).
    void Free(const void* address);
    // Bytes in used blocks.
    uint32_t Used() const;
    uint32_t Size() const { return m_Size; }
    uint8_t* Base() const { return m_Base; }
    const Block& Record(int i) const { return m_Blocks[i]; }

private:
    uint32_t m_Size;
    Block m_Blocks[kRecords];
    uint8_t* m_Base;
};
