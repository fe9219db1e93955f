/*
 * Serialises the block in address order (20-byte head, sections, markers) and applies the
 * overrides in words last, so that they win over computed values.
 */
#include "tests/support/AudioStreamHeaderBlock.h"

namespace TestSupport {

namespace {
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<uint8_t> AudioStreamHeaderBlock::Build() const
{
    std::vector<uint8_t> b(0x14, 0);
    // One section puts the markers at 20 + 24 = 44. With no markers, the offset still gets written
    // and equals the block's size.
    const size_t sectionsAt = 0x14, markersAt = sectionsAt + 24 * sections.size();
    Put32(b, 0x08, static_cast<uint32_t>(sectionsAt));
    Put32(b, 0x0c, static_cast<uint32_t>(markersAt));
    Put32(b, 0x10, baseVolume);
    for (size_t i = 0; i < sections.size(); ++i) {
        Put32(b, sectionsAt + 24 * i + 4, sections[i].start);
        Put32(b, sectionsAt + 24 * i + 0x14, sections[i].firstMarker);
    }
    b.resize(markersAt, 0);
    for (const Marker& m : markers)
        for (uint32_t w : {m.section, m.position, m.type, m.target, m.next}) Put32(b, b.size(), w);
    // Keys are byte offsets, not word indices; one past the end grows the block.
    for (const auto& [at, value] : words) Put32(b, at, value);
    return b;
}

}  // namespace TestSupport
