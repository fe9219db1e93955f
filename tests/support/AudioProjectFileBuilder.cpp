/*
 * Collects slot entries and bank pairs as flat word lists and serialises them behind a 56-byte
 * header. Build takes one of two paths: the old format stores a single zero word and ignores
 * slots, pairs and table overrides, while the other assembles the table in its own buffer, so its
 * offsets count from its start. Header overrides follow on both paths, then truncation.
 */
#include "tests/support/AudioProjectFileBuilder.h"

namespace TestSupport {

namespace {
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

AudioProjectFileBuilder& AudioProjectFileBuilder::Versions(int32_t data, int32_t codec)
{
    m_Data = data;
    m_Codec = codec;
    return *this;
}
AudioProjectFileBuilder& AudioProjectFileBuilder::OldFormat()
{
    m_Old = true;
    return *this;
}
// Build divides the word count by 3 to get the number of entries, so m_Entries must grow in whole
// triples.
AudioProjectFileBuilder& AudioProjectFileBuilder::Slot(uint32_t slot, uint32_t kib, uint32_t banks)
{
    m_Entries.insert(m_Entries.end(), {slot, kib, banks});
    return *this;
}
AudioProjectFileBuilder& AudioProjectFileBuilder::Pair(uint32_t bankId, uint32_t slot)
{
    m_Pairs.insert(m_Pairs.end(), {bankId, slot});
    return *this;
}
AudioProjectFileBuilder& AudioProjectFileBuilder::HeaderWord(int word, uint32_t value)
{
    m_HeaderWords[word] = value;
    return *this;
}
AudioProjectFileBuilder& AudioProjectFileBuilder::TableWord(int word, uint32_t value)
{
    m_TableWords[word] = value;
    return *this;
}
AudioProjectFileBuilder& AudioProjectFileBuilder::Truncate(size_t n)
{
    m_Truncate = n;
    return *this;
}

std::vector<uint8_t> AudioProjectFileBuilder::Build() const
{
    std::vector<uint8_t> file(56, 0);
    Put32(file, 8, static_cast<uint32_t>(m_Data));
    Put32(file, 24, static_cast<uint32_t>(m_Codec));
    if (m_Old) {
        Put32(file, 32, 56);
        Put32(file, 36, 4);
        Put32(file, 56, 0);
    } else {
        std::vector<uint8_t> table(16, 0);
        Put32(table, 0, static_cast<uint32_t>(m_Entries.size() / 3));
        Put32(table, 4, 16);
        Put32(table, 8, static_cast<uint32_t>(m_Pairs.size() / 2));
        // Pairs follow the entries: two slots are six words, so the pairs start at 16 + 24 = 40.
        Put32(table, 12, static_cast<uint32_t>(16 + 4 * m_Entries.size()));
        for (uint32_t w : m_Entries) Put32(table, table.size(), w);
        for (uint32_t w : m_Pairs) Put32(table, table.size(), w);
        for (const auto& [word, value] : m_TableWords) Put32(table, 4 * static_cast<size_t>(word), value);
        Put32(file, 32, 56);
        Put32(file, 36, static_cast<uint32_t>(table.size()));
        file.insert(file.end(), table.begin(), table.end());
    }
    // The table is already in the file, so word 14 (byte 56) would overwrite its first word
    // instead of extending the header.
    for (const auto& [word, value] : m_HeaderWords) Put32(file, 4 * static_cast<size_t>(word), value);
    if (m_Truncate < file.size()) file.resize(m_Truncate);
    return file;
}

}  // namespace TestSupport
