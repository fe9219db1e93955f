#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

// Builds stream-initialisation files: a 56-byte header (+32 table offset, +36 table
// size, 4 bytes per stream, +40 base offset of the stream data), the table of one
// u32 per stream (the offset of its 184-byte entry, 0xFFFFFFFF when absent) and the
// entries themselves.
class AudioStreamInitBuilder {
public:
    static constexpr size_t kEntryBytes = 184;

    AudioStreamInitBuilder& DataBase(uint32_t base);
    // A stream with its 184-byte entry (shorter bytes are padded with zeros).
    AudioStreamInitBuilder& Stream(const std::vector<uint8_t>& entry = {});
    AudioStreamInitBuilder& AbsentStream();
    AudioStreamInitBuilder& HeaderWord(int word, uint32_t value);
    AudioStreamInitBuilder& Truncate(size_t n);

    std::vector<uint8_t> Build() const;

private:
    uint32_t m_Base = 0;
    std::vector<std::vector<uint8_t>> m_Streams;  // empty: absent
    std::vector<bool> m_Present;
    std::map<int, uint32_t> m_HeaderWords;
    size_t m_Truncate = SIZE_MAX;
};

}  // namespace TestSupport
