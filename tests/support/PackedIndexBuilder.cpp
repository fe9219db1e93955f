/*
 * Assembles a packed index and its volumes in memory from entries collected by chained calls.
 * AddFile appends bytes to a volume and records where they landed, while AddEntry records only
 * what it is told. Build takes its positions from EntryOffset, NameTableOffset and NameOffset, so
 * a layout change must reach these, Build's own writes and WithEntrySize, which walks finished
 * bytes. WriteTo puts the results on disk.
 */
#include "tests/support/PackedIndexBuilder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace TestSupport {

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

PackedIndexBuilder& PackedIndexBuilder::Version(uint32_t version)
{
    m_Version = version;
    return *this;
}

PackedIndexBuilder& PackedIndexBuilder::HighestVolume(uint16_t v)
{
    m_HighestVolume = v;
    return *this;
}

PackedIndexBuilder& PackedIndexBuilder::AddFile(const std::string& name, uint32_t hash, int32_t kind,
                                                const std::vector<uint8_t>& bytes, int32_t volume, uint32_t gap)
{
    // Volumes skipped over come into being empty: a first file in volume 2 makes three, and
    // WriteTo writes a file for each. The volume must not be negative.
    if (static_cast<int>(m_Volumes.size()) <= volume) m_Volumes.resize(static_cast<size_t>(volume) + 1);
    std::vector<uint8_t>& v = m_Volumes[static_cast<size_t>(volume)];
    v.insert(v.end(), gap, 0xEE);
    // Taken after the filler, so a volume of 10 bytes and a gap of 6 give offset 16.
    const auto offset = static_cast<int32_t>(v.size());
    v.insert(v.end(), bytes.begin(), bytes.end());
    m_Entries.push_back({name, hash, kind, static_cast<int32_t>(bytes.size()), 0, {{offset, volume}}});
    return *this;
}

PackedIndexBuilder& PackedIndexBuilder::TypeWord(uint32_t typeWord)
{
    if (!m_Entries.empty()) m_Entries.back().typeWord = typeWord;
    return *this;
}

PackedIndexBuilder& PackedIndexBuilder::AddEntry(const std::string& name, uint32_t hash, int32_t kind, int32_t size,
                                                 const std::vector<Piece>& pieces, uint32_t typeWord)
{
    // Pieces may name a volume that holds no bytes; they still count towards the highest volume in
    // Build, but do not raise VolumeCount.
    m_Entries.push_back({name, hash, kind, size, typeWord, pieces});
    return *this;
}

std::vector<uint8_t> PackedIndexBuilder::WithEntrySize(std::vector<uint8_t> index, uint32_t hash, int32_t size)
{
    auto word = [&](size_t at) {
        if (at + 4 > index.size()) throw std::runtime_error("index shorter than its entries");
        return uint32_t(index[at]) | uint32_t(index[at + 1]) << 8 | uint32_t(index[at + 2]) << 16 |
               uint32_t(index[at + 3]) << 24;
    };
    const uint32_t count = word(8);
    size_t at = 20;
    for (uint32_t i = 0; i < count; ++i) {
        // The lambda has already thrown if the entry's first eight bytes are not all there, so the
        // write stays in bounds. With no match the bytes come back unchanged.
        if (word(at + 4) == hash) Put32(index, at, static_cast<uint32_t>(size));
        at += 20 + 8 * size_t(word(at + 16));
    }
    return index;
}

// Passing the entry count gives the end of the entries: with two one-piece entries, 20 + 28 + 28 =
// 76.
size_t PackedIndexBuilder::EntryOffset(size_t i) const
{
    size_t at = 20;
    for (size_t k = 0; k < i; ++k) at += 20 + 8 * m_Entries[k].pieces.size();
    return at;
}

size_t PackedIndexBuilder::NameTableOffset() const { return EntryOffset(m_Entries.size()); }

// Passing the entry count gives the size of the whole index, which Build allocates from.
size_t PackedIndexBuilder::NameOffset(size_t i) const
{
    size_t at = NameTableOffset() + 4 * m_Entries.size();
    for (size_t k = 0; k < i; ++k) at += m_Entries[k].name.size() + 1;
    return at;
}

std::vector<uint8_t> PackedIndexBuilder::Build() const
{
    const size_t names = NameOffset(m_Entries.size());
    std::vector<uint8_t> out(names, 0);
    int highest = m_HighestVolume;
    // Negative means that no number was set: the highest volume named by a piece is used, or 0
    // without pieces.
    if (highest < 0) {
        highest = 0;
        for (const Entry& e : m_Entries)
            for (const Piece& p : e.pieces) highest = std::max(highest, static_cast<int>(p.volume));
    }
    Put32(out, 0, m_Version);
    Put32(out, 8, static_cast<uint32_t>(m_Entries.size()));
    out[14] = static_cast<uint8_t>(highest);
    out[15] = static_cast<uint8_t>(highest >> 8);
    Put32(out, 16, static_cast<uint32_t>(NameTableOffset() - 16));
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const Entry& e = m_Entries[i];
        size_t at = EntryOffset(i);
        Put32(out, at, static_cast<uint32_t>(e.size));
        Put32(out, at + 4, e.hash);
        Put32(out, at + 8, static_cast<uint32_t>(e.kind));
        Put32(out, at + 12, e.typeWord);
        Put32(out, at + 16, static_cast<uint32_t>(e.pieces.size()));
        for (const Piece& p : e.pieces) {
            // Moved first, so that piece 0 lands 20 bytes into the entry, just past the five fixed
            // words.
            at += 8;
            Put32(out, at + 12, static_cast<uint32_t>(p.offset));
            Put32(out, at + 16, static_cast<uint32_t>(p.volume));
        }
        const size_t slot = NameTableOffset() + 4 * i;
        // With two one-piece entries the slots are at 76 and 80 and the names start at 84; a first
        // name "ab" makes the slots hold 8 and 7.
        Put32(out, slot, static_cast<uint32_t>(NameOffset(i) - slot));
    }
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        const std::string& name = m_Entries[i].name;
        out.resize(std::max(out.size(), NameOffset(i) + name.size() + 1));
        // Runs one past the name so that the terminator is scrambled too, with the key restarting
        // for each name: "a" is stored as 0x3B 0x95.
        for (size_t k = 0; k <= name.size(); ++k) {
            const uint8_t c = k < name.size() ? static_cast<uint8_t>(name[k]) : 0;
            out[NameOffset(i) + k] = static_cast<uint8_t>(c ^ ScrambleKey(static_cast<uint32_t>(k)));
        }
    }
    return out;
}

std::vector<uint8_t> PackedIndexBuilder::Volume(int v) const
{
    return v >= 0 && v < static_cast<int>(m_Volumes.size()) ? m_Volumes[static_cast<size_t>(v)]
                                                             : std::vector<uint8_t>();
}

std::filesystem::path PackedIndexBuilder::WriteTo(const std::filesystem::path& dataFolder,
                                                  const std::string& indexName) const
{
    const std::filesystem::path index = dataFolder / indexName;
    WriteBytes(index, Build());
    // Without a '.' find returns npos and the whole name is kept.
    std::string base = indexName.substr(0, indexName.find('.'));
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
    for (int v = 0; v < VolumeCount(); ++v) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%3.3d", v);
        WriteBytes(dataFolder / (base + suffix), m_Volumes[static_cast<size_t>(v)]);
    }
    return index;
}

}  // namespace TestSupport
