/*
 * Fills a fixed 416-byte array in place. Setters can run in whatever order, and a later call on
 * the same field replaces the earlier one. Volume numbers are not range-checked, so callers must
 * keep them within 0 to 3.
 */
#include "tests/support/AudioFileRecordBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestSupport {

AudioFileRecordBuilder::AudioFileRecordBuilder() { Packed(1); }

void AudioFileRecordBuilder::Put32(size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) m_Bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Volume 3 lands at byte 12; a 4 would overwrite the read offset at 16.
AudioFileRecordBuilder& AudioFileRecordBuilder::VolumeOffset(int volume, uint32_t offset)
{
    Put32(4 * static_cast<size_t>(volume), offset);
    return *this;
}

AudioFileRecordBuilder& AudioFileRecordBuilder::ReadOffset(uint32_t offset)
{
    Put32(16, offset);
    return *this;
}

AudioFileRecordBuilder& AudioFileRecordBuilder::Size(uint32_t bytes)
{
    Put32(32, bytes);
    return *this;
}

AudioFileRecordBuilder& AudioFileRecordBuilder::Path(int volume, std::string_view path)
{
    // The check precedes the writes, so a rejected path leaves the record as it was.
    if (path.size() >= kPathChars) throw std::length_error("path longer than 93 characters");
    uint8_t* field = m_Bytes.data() + 36 + kPathChars * static_cast<size_t>(volume);
    // Clearing first removes the tail of a longer earlier path and supplies the NUL. Volume 3's
    // field runs from 36 + 94 x 3 = 318 up to the packed flag at 412.
    std::memset(field, 0, kPathChars);
    std::memcpy(field, path.data(), path.size());
    return *this;
}

AudioFileRecordBuilder& AudioFileRecordBuilder::UnterminatedPath(int volume, char c)
{
    uint8_t* field = m_Bytes.data() + 36 + kPathChars * static_cast<size_t>(volume);
    std::memset(field, c, kPathChars);
    return *this;
}

AudioFileRecordBuilder& AudioFileRecordBuilder::Packed(uint16_t flag)
{
    m_Bytes[412] = static_cast<uint8_t>(flag);
    m_Bytes[413] = static_cast<uint8_t>(flag >> 8);
    return *this;
}

}  // namespace TestSupport
