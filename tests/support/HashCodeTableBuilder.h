#pragma once
// Fixture builder for the lookup structures inside loaded data: hash-code tables
// and optional-part blocks. Writes them into a byte image at given positions (all
// multiples of 4); the image grows as needed. The geometry-file builder writes its
// tables through these too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Kordwell/core/HashCode.h"

namespace TestSupport {

// A byte image with 16-byte aligned storage.
struct ByteImage {
    std::vector<uint32_t> words;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(words.data()); }
    size_t Size() const { return words.size() * 4; }
    void Reserve(size_t bytes) { if (bytes > Size()) words.resize((bytes + 3) / 4, 0); }
    void Put32(size_t pos, uint32_t v);
    uint32_t Get32(size_t pos) const;
    KWDataExtent Extent() { return {Data(), Data() + Size()}; }
    template <typename T>
    T* At(size_t pos) { return reinterpret_cast<T*>(Data() + pos); }
};

// Writes the 8-byte table {count, mode, self-relative offset} at tablePos and the
// entries at entriesPos, one per code, `stride` bytes each with the code in the
// first word and the rest 0. With mode < 0 the first -mode codes are also written
// as the searchable code list directly in front of the entries (entriesPos must
// leave room). An empty code list writes count 0 and offset 0.
void WriteHashCodeTable(ByteImage& image, size_t tablePos, size_t entriesPos, const std::vector<uint32_t>& codes,
                        uint32_t stride, int16_t mode);

// A table at position 0 with its searchable codes and entries behind it.
ByteImage BuildHashCodeTable(const std::vector<uint32_t>& codes, uint32_t stride, int16_t mode);

// Writes an optional-part word at wordPos with the presence mask and the part
// table at tablePos, whose slots point at partPositions (one per set mask bit, in
// part order).
void WriteOptionalPartBlock(ByteImage& image, size_t wordPos, uint8_t mask, size_t tablePos,
                            const std::vector<size_t>& partPositions);

}  // namespace TestSupport
