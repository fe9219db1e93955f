#pragma once
#include "tests/support/AudioStreamHeaderBlock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

// Builds stream-initialisation files: a 56-byte header (+32 table offset, +36 table
// size, 4 bytes per stream, +40 base offset of the stream data), the table of one
// u32 per stream (the offset of its 184-byte entry from the base offset, 0xFFFFFFFF
// when absent) and the entries themselves (from the base offset, or right after the
// table when the base lies before its end). An effect stream's entry: +4 u32 data offset (from the base
// offset), +12 its stream header block (at most 172 bytes); its data (mono
// 22,050 Hz IMA ADPCM) follows the entries.
class AudioStreamInitBuilder {
public:
    static constexpr size_t kEntryBytes = 184;

    AudioStreamInitBuilder& DataBase(uint32_t base);
    // A stream with its 184-byte entry (shorter bytes are padded with zeros).
    AudioStreamInitBuilder& Stream(const std::vector<uint8_t>& entry = {});
    AudioStreamInitBuilder& AbsentStream();
    // An effect stream: its header block and data.
    AudioStreamInitBuilder& EffectStream(const AudioStreamHeaderBlock& header, const std::vector<uint8_t>& data);
    // A mono sine tone at 22,050 Hz as IMA ADPCM blocks.
    static std::vector<uint8_t> MonoTone(double hz, size_t frames, int16_t amplitude = 12000);
    AudioStreamInitBuilder& HeaderWord(int word, uint32_t value);
    AudioStreamInitBuilder& Truncate(size_t n);

    std::vector<uint8_t> Build() const;

private:
    uint32_t m_Base = 0;
    std::vector<std::vector<uint8_t>> m_Streams;  // empty: absent
    std::vector<bool> m_Present;
    std::vector<std::vector<uint8_t>> m_Data;  // per stream, its data (effect streams)
    std::map<int, uint32_t> m_HeaderWords;
    size_t m_Truncate = SIZE_MAX;
};

}  // namespace TestSupport
