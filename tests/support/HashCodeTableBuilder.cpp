/*
 * Writes hash-code tables and optional-part blocks into a byte image that grows on demand. Links
 * are stored as offsets relative to the word that holds them, so the finished image can be moved
 * as a whole without patching.
 */
#include "tests/support/HashCodeTableBuilder.h"

#include <cstring>

namespace TestSupport {

void ByteImage::Put32(size_t pos, uint32_t v)
{
    // Growing may move the storage, so it has to happen before Data() is read.
    Reserve(pos + 4);
    std::memcpy(Data() + pos, &v, 4);
}

uint32_t ByteImage::Get32(size_t pos) const
{
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(words.data()) + pos, 4);
    return v;
}

void WriteHashCodeTable(ByteImage& image, size_t tablePos, size_t entriesPos, const std::vector<uint32_t>& codes,
                        uint32_t stride, int16_t mode)
{
    const auto count = static_cast<uint16_t>(codes.size());
    image.Put32(tablePos, count | (uint32_t(uint16_t(mode)) << 16));
    // Measured from the offset word itself, not from the table start: with the table at 0 and
    // entries at 16, the stored value is 12.
    const int32_t offset = codes.empty() ? 0 : int32_t(entriesPos) - int32_t(tablePos + 4);
    image.Put32(tablePos + 4, uint32_t(offset));
    if (codes.empty()) return;
    // Put32 grows the image only up to an entry's first word; this makes room for the rest of the
    // last entry.
    image.Reserve(entriesPos + codes.size() * stride);
    for (size_t i = 0; i < codes.size(); ++i) image.Put32(entriesPos + i * stride, codes[i]);
    if (mode < 0) {
        const size_t n = size_t(-int32_t(mode));
        for (size_t k = 0; k < n && k < codes.size(); ++k) image.Put32(entriesPos - n * 4 + k * 4, codes[k]);
    }
}

ByteImage BuildHashCodeTable(const std::vector<uint32_t>& codes, uint32_t stride, int16_t mode)
{
    ByteImage image;
    const size_t front = mode < 0 ? size_t(-int32_t(mode)) * 4 : 0;
    WriteHashCodeTable(image, 0, 8 + front, codes, stride, mode);
    image.Reserve(8 + front);
    return image;
}

void WriteOptionalPartBlock(ByteImage& image, size_t wordPos, uint8_t mask, size_t tablePos,
                            const std::vector<size_t>& partPositions)
{
    const int32_t tableOffset = int32_t(tablePos) - int32_t(wordPos);
    // The offset takes the upper 24 bits and the mask the low byte: a table 16 bytes on with mask
    // 3 gives 0x1003.
    image.Put32(wordPos, (uint32_t(tableOffset) << 8) | mask);
    for (size_t k = 0; k < partPositions.size(); ++k) {
        const size_t slot = tablePos + 4 * k;
        const int32_t d = int32_t(partPositions[k]) - int32_t(slot);
        image.Put32(slot, uint32_t(d) << 8);
    }
}

}  // namespace TestSupport
