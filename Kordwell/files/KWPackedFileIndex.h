#pragma once
// One mounted packed-file index: the list of every file packed into the numbered
// volumes of the data folder, with its name, size, hash code and where its pieces
// lie. The index file is read once at mount, checked against its own size, and kept
// sorted by hash code; lookups go by hash code, by name (without regard to case) and
// by attached file.
//
// Index file (little-endian):
//   +0  u32 version (7)       +8  u32 entry count N     +14 u16 highest volume V
//   +16 i32 offset from this field to the name table    +20 N entries:
//   entry: u32 size, u32 hash code, u32 kind, u32 type word, u32 piece count P (>= 1),
//          P x {i32 offset in the volume, i32 volume number}
//   name table: N i32 slots, slot i the distance from the slot to entry i's name, a
//          scrambled NUL-terminated text (see KWPackedFileIndex::UnscrambleName).
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/core/KWStringArray.h"

#include <cstddef>
#include <cstdint>

class KWFile;

// What to mount: the index file's path (only its last component is used, in upper
// case), and the size and base offset of its read (0 and 0: the whole file).
struct KWMountDescriptor {
    KWString m_Path;
    int32_t m_Size = 0;
    int32_t m_BaseOffset = 0;
};

struct KWPackedFilePiece {
    int32_t m_Offset;
    int32_t m_Volume;
};

struct KWPackedFileEntry {
    static constexpr uint32_t kPresent = 0x80000000u;

    const char* m_pName;          // in the index's name block
    int32_t m_Size;
    KWPackedFilePiece m_Pieces[4];  // pieces beyond the file's count repeat piece 0
    KWFile* m_pFile;              // the file object made for this entry, if any
    const KWMountDescriptor* m_pOwner;
    HashCode m_HashCode;          // as stored, or the index form 0x81000000 + entry number
    uint32_t m_TypeWord;          // bit 31: present to lookups
    int32_t m_Kind;

    bool IsPresent() const { return (m_TypeWord & kPresent) != 0; }
};

class KWPackedFileIndex : public KWObject {
public:
    enum SortFlag : int32_t { kUnsorted = -1, kByName = 0, kByHash = 1 };

    // An empty index (nothing mounted).
    KWPackedFileIndex();
    // Mounts: reads the index file through the load queue and parses it. A missing,
    // unreadable or malformed index stays mounted with no entries.
    explicit KWPackedFileIndex(const KWMountDescriptor& descriptor);
    ~KWPackedFileIndex();
    KWPackedFileIndex(const KWPackedFileIndex&) = delete;
    KWPackedFileIndex& operator=(const KWPackedFileIndex&) = delete;

    // Parses index data (unscrambling its names in place) for the index file named
    // fileName (upper case). False, with a message and no entries, when the data is
    // malformed, of another version than 7, or repeats a stream-file (type 0x21) code.
    bool Parse(uint8_t* data, uint32_t size, const char* fileName);
    // Leaves out of the index, with one warning naming it, every entry that its volume
    // files cannot hold: a negative size, or a piece at a negative offset or whose
    // offset plus the entry's size runs past the end of its volume. Every piece is a
    // place the whole file can be read from (the reader reads the first one for the
    // entry's whole size), so a file split into pieces that hold only parts of it is left
    // out too. volumeSizes holds the sizes in bytes of volumes 0 to the highest (0 for a
    // volume that is missing). The other entries keep their order and stay usable; a
    // left-out entry is found by no lookup, so it reads as a missing file. Returns how
    // many were left out.
    int RefuseEntriesPastVolumes(const uint32_t* volumeSizes);

    KWPackedFileEntry* FindByHash(HashCode code);
    KWPackedFileEntry* FindByName(const char* name);
    KWPackedFileEntry* FindByFile(const KWFile* file);
    void SortByName();
    void SortByHash();

    int GetEntryCount() const { return m_Entries.GetCount(); }
    KWPackedFileEntry& GetEntry(int i) { return m_Entries[i]; }
    const KWPackedFileEntry& GetEntry(int i) const { return m_Entries[i]; }
    // The name of a volume number; "" when the index has no such volume.
    const char* GetVolumeName(int32_t volume) const;
    const KWMountDescriptor& GetDescriptor() const { return m_Descriptor; }

    // The name scrambling shared with the tool that writes index files: byte i of a
    // name (terminator included) is stored XOR-ed with ScrambleKey(i).
    static uint8_t ScrambleKey(uint32_t i) { return static_cast<uint8_t>(0x5A + 0x3B * i); }

    KWMountDescriptor m_Descriptor;
    KWStringArray m_VolumeNames;
    GrowableArray<KWPackedFileEntry> m_Entries{0, 16};
    int32_t m_SortFlag = kUnsorted;
    char* m_pNameBlock = nullptr;
    int64_t m_TotalSize = 0;
    int32_t m_HighestVolume = 0;

private:
    void Clear();
    bool Fail(const char* fileName, const char* what);
    // A table from the case-folded hash of each name to the first entry, in the
    // current entry order, with that folded hash; rebuilt whenever the order changes.
    void BuildNameTable();
    int32_t* m_pNameBuckets = nullptr;  // bucket -> first entry index, -1 none
    int32_t* m_pNameNext = nullptr;     // entry index -> next entry of its bucket
    uint32_t m_NameBucketMask = 0;
};

// The fuzz entry point for a packed index and its volumes. The input: a u32 length L,
// the index file's L bytes (fewer when the input ends first), then a u32 size for each
// volume from 0 on (a volume without one is missing). The index is parsed from an
// engine heap copy and its entries are checked against the volumes; every entry left is
// looked up by hash code, by name and by file and turned into read sections, with the
// entries sorted by hash code and by name. Returns true when the index was accepted.
// Never reads or writes outside the input and its copies.
bool FuzzMountPackedIndex(const uint8_t* data, size_t size);
