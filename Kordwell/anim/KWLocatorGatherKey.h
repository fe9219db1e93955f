#pragma once
// What one gather of an item's locators (GatherLocators with flags 0) is made from,
// kept so that a caller holding the gathered records can tell whether gathering again
// would give the same records.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Kordwell/core/GrowableArray.h"

class KWItem;
class KWPlacementItem;

class KWLocatorGatherKey {
public:
    // Takes what a gather of `hashCode` on `item` reads now: the item's and each
    // animator's placement, each animator's skeleton, skin and bone pose. True when that
    // equals what the previous call took (the records gathered then still hold); false
    // otherwise, and always for an item with an animator whose locators come from
    // anything else (only skinned animators are followed), or after Clear.
    bool Unchanged(KWItem* item, uint32_t hashCode);
    // Forgets the key: the next Unchanged answers false.
    void Clear();

private:
    // Appends N bytes (a multiple of 8) to the key. While everything so far equals the
    // previous call, they are compared in place, word by word, and nothing is written.
    template <size_t N>
    void Put(const void* data)
    {
        static_assert(N % 8 == 0);
        if (m_Same && m_Cursor + int(N) <= m_Bytes.GetCount()) {
            const uint8_t* kept = m_Bytes.GetData() + m_Cursor;
            const auto* now = static_cast<const uint8_t*>(data);
            uint64_t diff = 0;
            for (size_t i = 0; i < N; i += 8) {
                uint64_t a, b;
                std::memcpy(&a, kept + i, 8);
                std::memcpy(&b, now + i, 8);
                diff |= a ^ b;
            }
            if (diff == 0) {
                m_Cursor += int(N);
                return;
            }
        }
        Write(data, int(N));
    }
    // One word, compared in a register (words made of narrower fields are built here,
    // not in memory, so that no block of small stores is read back at once).
    void PutWord(uint64_t word)
    {
        if (m_Same && m_Cursor + 8 <= m_Bytes.GetCount()) {
            uint64_t kept;
            std::memcpy(&kept, m_Bytes.GetData() + m_Cursor, 8);
            if (kept == word) {
                m_Cursor += 8;
                return;
            }
        }
        Write(&word, 8);
    }
    // The changed path: the bytes are stored and the rest of the key is written too.
    void Write(const void* data, int size);
    // A placement's inputs to its local matrix, tagged with its owner and a word.
    void PutPlacement(const KWPlacementItem& p, const void* owner, uint32_t word);

    GrowableArray<uint8_t> m_Bytes{0, 256};
    int m_Cursor = 0;
    bool m_Same = false;
    bool m_Valid = false;
};
