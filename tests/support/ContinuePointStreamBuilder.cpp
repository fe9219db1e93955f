/*
 * Appends a continue-point stream to one growing byte vector. The typed block methods lay out
 * their payload in a local vector and hand it to Block, which writes the four header words and the
 * payload, while End, FillTo and Raw append directly. Each returns the builder, so calls chain and
 * the bytes come out in call order. That order is not checked: the caller puts End after the last
 * block and FillTo after End.
 */
#include "tests/support/ContinuePointStreamBuilder.h"

namespace TestSupport {

void ContinuePointStreamBuilder::Put32(std::vector<uint8_t>& out, uint32_t v)
{
    // Shifting makes the bytes independent of the host's byte order: 0x00ABCDEF becomes EF CD AB
    // 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> ContinuePointStreamBuilder::Words(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words) Put32(out, w);
    return out;
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::Block(uint32_t magic, uint32_t key, uint32_t type,
                                                              const std::vector<uint8_t>& data, int64_t length)
{
    Put32(m_Bytes, magic);
    // A given length changes this word alone; the data is still written whole. Zero counts as
    // given, and the 64-bit parameter leaves room for every u32 value beside the negative default.
    Put32(m_Bytes, length < 0 ? uint32_t(data.size()) : uint32_t(length));
    Put32(m_Bytes, key);
    Put32(m_Bytes, type);
    m_Bytes.insert(m_Bytes.end(), data.begin(), data.end());
    return *this;
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::Triggers(
    uint32_t level, const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& records)
{
    std::vector<uint8_t> data;
    for (const auto& [index, bytes] : records) {
        // The size leaves out the record's own two words, so 12 bytes of data add 20 to the block.
        Put32(data, uint32_t(bytes.size()));
        Put32(data, index);
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return Block(0xBBBB0001, level, 1, data);
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::Variables(const std::vector<std::pair<uint32_t, uint32_t>>& variables)
{
    std::vector<uint8_t> data;
    for (const auto& [key, value] : variables) {
        Put32(data, key);
        Put32(data, value);
    }
    return Block(0xCCCC0002, 0, 2, data);
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::Inventory(uint32_t tableKey, uint32_t recordSize,
                                                                  uint32_t recordCount,
                                                                  const std::vector<uint8_t>& records)
{
    // Size and count are written as given, so the caller must keep their product equal to the
    // bytes in `records`.
    std::vector<uint8_t> data = Words({tableKey, recordSize, recordCount, 0});
    data.insert(data.end(), records.begin(), records.end());
    return Block(0xDDDD0003, 0, 3, data);
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::FileLists(const std::vector<uint32_t>& files,
                                                                  const std::vector<std::pair<uint32_t, uint32_t>>& subFiles)
{
    // The counts come first because nothing separates the lists: 3 files and 2 pairs take 8 + 12 +
    // 16 = 36 bytes.
    std::vector<uint8_t> data = Words({uint32_t(files.size()), uint32_t(subFiles.size())});
    for (uint32_t f : files) Put32(data, f);
    for (const auto& [file, sub] : subFiles) {
        Put32(data, file);
        Put32(data, sub);
    }
    return Block(0xEEEE0001, 0, 4, data);
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::End()
{
    Put32(m_Bytes, kEndMarker);
    return *this;
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::FillTo(size_t size, uint8_t filler)
{
    // Without the test, resize would cut a stream that is already longer than `size`.
    if (m_Bytes.size() < size) m_Bytes.resize(size, filler);
    return *this;
}

ContinuePointStreamBuilder& ContinuePointStreamBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

}  // namespace TestSupport
