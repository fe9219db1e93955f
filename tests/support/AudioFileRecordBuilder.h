#pragma once
// Builds the 416-byte file reference of the audio command protocol:
//   +0   u32 x4  byte offset of the file's data in each of four volumes
//   +16  u32 x4  zero as the game writes it (the first: read offset within the file)
//   +32  u32     file size in bytes
//   +36  char x94, four times: NUL-terminated paths
//   +412 u16     packed flag (the game writes 1), +414 u16 padding
#include <array>
#include <cstdint>
#include <string_view>

namespace TestSupport {

class AudioFileRecordBuilder {
public:
    static constexpr size_t kBytes = 416;
    static constexpr size_t kPathChars = 94;

    AudioFileRecordBuilder();  // all zero, packed flag 1

    AudioFileRecordBuilder& VolumeOffset(int volume, uint32_t offset);
    AudioFileRecordBuilder& ReadOffset(uint32_t offset);
    AudioFileRecordBuilder& Size(uint32_t bytes);
    // The path text of a volume, NUL-terminated (at most 93 characters).
    AudioFileRecordBuilder& Path(int volume, std::string_view path);
    // Fills all 94 characters of a volume's path with c, leaving no NUL.
    AudioFileRecordBuilder& UnterminatedPath(int volume, char c);
    AudioFileRecordBuilder& Packed(uint16_t flag);

    const std::array<uint8_t, kBytes>& Bytes() const { return m_Bytes; }

private:
    void Put32(size_t offset, uint32_t value);
    std::array<uint8_t, kBytes> m_Bytes{};
};

}  // namespace TestSupport
