#pragma once
// Builds continue-point streams as the game writes them: blocks of a 16-byte header
// {magic, data length, key, type} and their data, then the end marker 0x00ABCDEF,
// optionally followed by filler (a save image's stream area is filled with 0xFB).
// Little-endian words. Any header word can be given, so that tests can write wrong
// magics, lengths past the data or unknown types.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace TestSupport {

class ContinuePointStreamBuilder {
public:
    static constexpr uint32_t kEndMarker = 0x00ABCDEF;

    // A block with its data; `length` is the data's size unless given.
    ContinuePointStreamBuilder& Block(uint32_t magic, uint32_t key, uint32_t type, const std::vector<uint8_t>& data,
                                      int64_t length = -1);
    // Type 1: trigger records {size, trigger index, bytes} of a level.
    ContinuePointStreamBuilder& Triggers(uint32_t level, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records);
    // Type 2: variables {key, value}.
    ContinuePointStreamBuilder& Variables(const std::vector<std::pair<uint32_t, uint32_t>>& variables);
    // Type 3: one inventory table {table key, record size, record count, 0} and records.
    ContinuePointStreamBuilder& Inventory(uint32_t tableKey, uint32_t recordSize, uint32_t recordCount,
                                          const std::vector<uint8_t>& records);
    // Type 4: file lists.
    ContinuePointStreamBuilder& FileLists(const std::vector<uint32_t>& files,
                                          const std::vector<std::pair<uint32_t, uint32_t>>& subFiles);
    ContinuePointStreamBuilder& End();
    // Filler bytes up to `size` in all.
    ContinuePointStreamBuilder& FillTo(size_t size, uint8_t filler = 0xFB);
    ContinuePointStreamBuilder& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

    static void Put32(std::vector<uint8_t>& out, uint32_t v);
    static std::vector<uint8_t> Words(const std::vector<uint32_t>& words);

private:
    std::vector<uint8_t> m_Bytes;
};

}  // namespace TestSupport
