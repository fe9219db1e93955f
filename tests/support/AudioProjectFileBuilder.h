#pragma once
// Builds the audio library's sound project files: a 56-byte header (+8 data
// version, +24 codec version, +32 slot table offset, +36 slot table size; 4 marks
// an old file without a table) and the slot table {u32 entry count, u32 entries
// offset, u32 pair count, u32 pairs offset} with 12-byte entries {slot, KiB per
// bank, banks} and 8-byte pairs {bank id, slot}, offsets from the table's start.
// Corruptions: header and table words written as given after the layout.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

class AudioProjectFileBuilder {
public:
    AudioProjectFileBuilder& Versions(int32_t data, int32_t codec);
    // No slot table: the old format (table size 4).
    AudioProjectFileBuilder& OldFormat();
    AudioProjectFileBuilder& Slot(uint32_t slot, uint32_t kibPerBank, uint32_t banks);
    AudioProjectFileBuilder& Pair(uint32_t bankId, uint32_t slot);
    AudioProjectFileBuilder& HeaderWord(int word, uint32_t value);
    // A slot-table word (0..3) written over the layout's value.
    AudioProjectFileBuilder& TableWord(int word, uint32_t value);
    AudioProjectFileBuilder& Truncate(size_t n);

    std::vector<uint8_t> Build() const;

private:
    int32_t m_Data = 5, m_Codec = 1;
    bool m_Old = false;
    std::vector<uint32_t> m_Entries, m_Pairs;
    std::map<int, uint32_t> m_HeaderWords, m_TableWords;
    size_t m_Truncate = SIZE_MAX;
};

}  // namespace TestSupport
