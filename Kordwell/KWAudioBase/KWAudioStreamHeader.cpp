/*
 * Reads a stream's header block in place: Attach keeps the caller's pointer, so the block must
 * outlive its use here, and the readers fetch words on demand.
 */
#include "Kordwell/KWAudioBase/KWAudioStream.h"

void KWAudioStreamHeader::Attach(const uint8_t* block, uint32_t size)
{
    m_Block = block;
    m_Size = size;
    // Cleared first, so a rejected block leaves no counts from an earlier one.
    m_Valid = false;
    m_Sections = m_Markers = 0;
    if (!block || size < kMinBytes) return;
    const uint32_t sections = Word(0x08), markers = Word(0x0c);
    // Keeps the subtractions below from wrapping; an offset equal to size passes and gives zero
    // records.
    if (sections > size || markers > size) return;
    // Each table is counted from the part of the block it lies in.
    m_Sections = (size - sections) / kSectionBytes;
    m_Markers = (size - markers) / kMarkerBytes;
    m_Valid = true;
}

uint32_t KWAudioStreamHeader::Word(uint32_t offset) const
{
    uint32_t v = 0;
    if (m_Block && offset + 4 <= m_Size) std::memcpy(&v, m_Block + offset, 4);
    return v;
}

KWAudioStreamSection KWAudioStreamHeader::SectionAt(uint32_t i) const
{
    const uint32_t at = Word(0x08) + i * kSectionBytes;
    return {Word(at + 0x04), Word(at + 0x14)};
}

KWAudioStreamMarker KWAudioStreamHeader::MarkerAt(uint32_t i) const
{
    const uint32_t at = Word(0x0c) + i * kMarkerBytes;
    return {Word(at), Word(at + 0x04), Word(at + 0x08), Word(at + 0x0c), Word(at + 0x10)};
}
