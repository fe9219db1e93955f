#pragma once
// Builds a packed-file index and its numbered volumes as the packing tool writes them:
//   header  +0 u32 version (7), +4 u32 unused, +8 u32 entry count N, +12 u16 unused,
//           +14 u16 highest volume number V, +16 i32 offset from this field to the
//           name table
//   +20     N entries: u32 size, u32 hash code, u32 kind, u32 type word, u32 piece
//           count P, P x {i32 offset in the volume, i32 volume number}
//   then    the name table: N i32 slots, slot i the distance from the slot to entry
//           i's name; then the names, each NUL-terminated and scrambled: byte k of a
//           name (terminator included) XOR (0x5A + 0x3B * k) mod 256.
// Files added with their bytes are appended to a volume; entries can also be given
// with any size and pieces. Offsets of the parts are exposed so that tests can break
// a built index in one place.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

class PackedIndexBuilder {
public:
    struct Piece {
        int32_t offset;
        int32_t volume;
    };

    static uint8_t ScrambleKey(uint32_t k) { return static_cast<uint8_t>(0x5A + 0x3B * k); }

    PackedIndexBuilder& Version(uint32_t version);
    // Highest volume number written into the header (default: the highest used).
    PackedIndexBuilder& HighestVolume(uint16_t v);

    // A file whose bytes go at the end of the volume (preceded by gap filler bytes).
    PackedIndexBuilder& AddFile(const std::string& name, uint32_t hash, int32_t kind,
                                const std::vector<uint8_t>& bytes, int32_t volume = 0, uint32_t gap = 0);
    // Sets the type word of the entry added last.
    PackedIndexBuilder& TypeWord(uint32_t typeWord);
    // An entry with the given size and pieces; no volume bytes are written for it.
    PackedIndexBuilder& AddEntry(const std::string& name, uint32_t hash, int32_t kind, int32_t size,
                                 const std::vector<Piece>& pieces, uint32_t typeWord = 0);

    std::vector<uint8_t> Build() const;
    // The bytes of volume v (empty when nothing was added to it).
    std::vector<uint8_t> Volume(int v) const;
    int VolumeCount() const { return static_cast<int>(m_Volumes.size()); }

    // Writes the index as dataFolder/indexName and the volumes "BASE.000" .. beside it
    // (BASE: the upper-case index name before its first '.'); returns the index path.
    std::filesystem::path WriteTo(const std::filesystem::path& dataFolder, const std::string& indexName) const;

    // The bytes of a built index (by this builder or by the data set writers) with the
    // size of every entry of that hash code changed, its volume bytes left as they are:
    // an index that no longer matches its volume.
    static std::vector<uint8_t> WithEntrySize(std::vector<uint8_t> index, uint32_t hash, int32_t size);

    // Offsets in Build()'s bytes.
    size_t EntryOffset(size_t i) const;
    size_t NameTableOffset() const;
    size_t NameOffset(size_t i) const;

private:
    struct Entry {
        std::string name;
        uint32_t hash;
        int32_t kind;
        int32_t size;
        uint32_t typeWord;
        std::vector<Piece> pieces;
    };
    uint32_t m_Version = 7;
    int m_HighestVolume = -1;
    std::vector<Entry> m_Entries;
    std::vector<std::vector<uint8_t>> m_Volumes;
};

}  // namespace TestSupport
