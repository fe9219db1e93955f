/*
 * Turns a packed index file into entries that can be looked up by hash code, name or file, each
 * telling which volumes hold its data and where. Mounting loads the index through the global load
 * queue, checks and copies it in Parse, then drops entries that the volumes on disk cannot hold.
 * Names point into one shared block and the name table stores entry positions, so a sort or
 * removal has to rebuild that table. A failed check or allocation in Parse leaves the index empty.
 * The last part drives the same steps from fuzzer input.
 */
#include "Kordwell/files/KWPackedFileIndex.h"

#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWLoadQueue.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kVersion = 7;
constexpr uint32_t kHeaderBytes = 20;
constexpr uint32_t kEntryBytes = 20;  // before the pieces
// Base of the replacement codes: an entry that may not keep its own code gets this plus its
// position in the file, so entry 3 becomes 0x81000003.
constexpr HashCode kIndexForm = 0x81000000u;

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Offset of entry i's name: its slot's position plus the distance stored in it.
int64_t NameOffset(const uint8_t* data, int64_t table, uint32_t i)
{
    // Distances are signed and count from the slot itself: a slot at 200 holding -50 gives offset
    // 150. The 64-bit sum cannot wrap, so callers can test it against the file's bounds.
    const int64_t slot = table + int64_t(i) * 4;
    return slot + static_cast<int32_t>(U32(data + slot));
}

// Length of the text at offset, or -1 when no terminator follows inside the data.
int64_t NameLength(const uint8_t* data, uint32_t size, int64_t offset)
{
    if (offset < 0 || offset >= int64_t(size)) return -1;
    const void* end = std::memchr(data + offset, 0, size_t(size - offset));
    return end ? static_cast<const uint8_t*>(end) - (data + offset) : -1;
}

inline uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + ('a' - 'A')) : c; }

// Equal without regard to case (A-Z folded to a-z).
bool EqualNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const uint8_t x = Fold(uint8_t(*a)), y = Fold(uint8_t(*b));
        if (x != y) return false;
        if (!x) return true;
    }
}

// FNV-1a over the folded bytes. It must fold exactly as EqualNoCase does, or two spellings that
// compare equal could land in different buckets and FindByName would miss one.
uint32_t FoldedHash(const char* s)
{
    uint32_t h = 2166136261u;
    for (; *s; ++s) h = (h ^ Fold(uint8_t(*s))) * 16777619u;
    return h;
}

// Set of hash codes held so far during a mount (open addressing over engine memory).
class CodeSet {
public:
    explicit CodeSet(uint32_t count)
    {
        // Capacity is a power of two, at least 16 and at least twice count: 20 codes get 64 slots.
        // With one Add per entry the set stays at most half full, and that ends the probe loops
        // below, which stop only at a match or an unused slot.
        m_Mask = 15;
        while (m_Mask + 1 < count * 2) m_Mask = m_Mask * 2 + 1;
        m_pSlots = static_cast<Slot*>(MemAlloc((m_Mask + 1) * sizeof(Slot)));
        if (m_pSlots) std::memset(m_pSlots, 0, (m_Mask + 1) * sizeof(Slot));
    }
    ~CodeSet() { MemFree(m_pSlots); }
    bool Valid() const { return m_pSlots != nullptr; }
    bool Contains(HashCode code) const
    {
        for (uint32_t i = Mix(code) & m_Mask;; i = (i + 1) & m_Mask) {
            if (!m_pSlots[i].used) return false;
            if (m_pSlots[i].code == code) return true;
        }
    }
    void Add(HashCode code)
    {
        for (uint32_t i = Mix(code) & m_Mask;; i = (i + 1) & m_Mask) {
            if (!m_pSlots[i].used) {
                m_pSlots[i] = {code, 1};
                return;
            }
            if (m_pSlots[i].code == code) return;
        }
    }

private:
    struct Slot {
        HashCode code;
        // Kept apart from the code because 0 is a possible hash code; zeroed memory marks a slot
        // unused.
        uint32_t used;
    };
    static uint32_t Mix(uint32_t x) { return (x ^ (x >> 16)) * 0x45d9f3bu; }
    Slot* m_pSlots = nullptr;
    uint32_t m_Mask = 0;
};

}  // namespace

KWPackedFileIndex::KWPackedFileIndex() { m_Entries.InitGrowableArray(0, 16); }

KWPackedFileIndex::KWPackedFileIndex(const KWMountDescriptor& descriptor) : KWPackedFileIndex()
{
    m_Descriptor = descriptor;
    // The index file's name: the last "\"-separated component, in upper case.
    const char* path = m_Descriptor.m_Path.Text();
    const char* last = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') last = p + 1;
    KWString fileName(last);
    fileName.ToUpper();

    if (!g_LoadQueue) return;
    KWFile* file = new KWFile(fileName, m_Descriptor.m_Size, m_Descriptor.m_BaseOffset);
    // Blocks while pumping the queue, yet may return with the file not loaded, after a failed read
    // or when a quit waits. The state is therefore tested before the data is parsed.
    g_LoadQueue->Load(file);
    const bool parsed = file->GetState() == KWFile::Loaded && file->GetData() &&
                        Parse(static_cast<uint8_t*>(file->GetData()), file->GetDataSize(), fileName.Text());
    if (file->GetState() != KWFile::Loaded || !file->GetData())
        KWLogWarning("KWPackedFileIndex - %s not found: mounted empty", fileName.Text());
    delete file;
    if (!parsed || !g_AppCreation.m_LooseFileSize) return;

    // The volume files as they are on disk now: an entry they cannot hold is left out.
    const int volumes = m_VolumeNames.GetCount();
    auto* sizes = static_cast<uint32_t*>(MemAlloc(uint32_t(volumes) * sizeof(uint32_t)));
    if (!sizes) {
        Fail(fileName.Text(), "no memory for the volume sizes");
        return;
    }
    for (int v = 0; v < volumes; ++v) sizes[v] = g_AppCreation.m_LooseFileSize(GetVolumeName(v));
    RefuseEntriesPastVolumes(sizes);
    MemFree(sizes);
}

KWPackedFileIndex::~KWPackedFileIndex() { Clear(); }

void KWPackedFileIndex::Clear()
{
    MemFree(m_pNameBlock);
    m_pNameBlock = nullptr;
    MemFree(m_pNameBuckets);
    MemFree(m_pNameNext);
    m_pNameBuckets = nullptr;
    m_pNameNext = nullptr;
    m_NameBucketMask = 0;
    m_Entries.SetCount(0, 16);
    m_VolumeNames.Clear();
    m_SortFlag = kUnsorted;
    m_TotalSize = 0;
    m_HighestVolume = 0;
}

// Returns false so that a check in Parse can report, clear and leave in one statement. Clearing
// here keeps a failure halfway through from leaving the first entries visible.
bool KWPackedFileIndex::Fail(const char* fileName, const char* what)
{
    KWLogError("KWPackedFileIndex - %s: %s; the index is mounted empty", fileName ? fileName : "index", what);
    Clear();
    return false;
}

const char* KWPackedFileIndex::GetVolumeName(int32_t volume) const
{
    if (volume < 0 || volume >= m_VolumeNames.GetCount()) return "";
    return m_VolumeNames[volume].Text();
}

// Checks the records and unscrambles the names first, then measures the names, and copies
// everything out last. The buffer is changed on the way, so a second Parse needs a fresh copy of
// the file. An index with no entries is accepted.
bool KWPackedFileIndex::Parse(uint8_t* data, uint32_t size, const char* fileName)
{
    Clear();
    if (!data || size < kHeaderBytes) return Fail(fileName, "shorter than its header");
    const uint32_t version = U32(data);
    if (version != kVersion) return Fail(fileName, "not an index of version 7");
    // Each entry costs at least 32 bytes of file, so an index of 84 bytes can hold at most (84 -
    // 20) / 32 = 2. This also keeps the allocations below in proportion to the file.
    const uint32_t count = U32(data + 8);
    uint16_t highest;
    std::memcpy(&highest, data + 14, 2);
    const int32_t tableDistance = static_cast<int32_t>(U32(data + 16));

    // Every entry takes at least 28 bytes and a 4-byte name slot.
    if (count > (size - kHeaderBytes) / 32) return Fail(fileName, "entry count beyond the file");
    const int64_t table = 16 + int64_t(tableDistance);
    if (table < 0 || table + int64_t(count) * 4 > int64_t(size)) return Fail(fileName, "name table outside the file");

    // Walk the entries once to check them against the file before anything is kept,
    // unscrambling each name in place up to its terminator.
    uint32_t pos = kHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (uint64_t(pos) + kEntryBytes > size) return Fail(fileName, "entry outside the file");
        const uint32_t pieces = U32(data + pos + 16);
        if (pieces == 0) return Fail(fileName, "entry without pieces");
        // The 64-bit product keeps a huge piece count from wrapping: 0x20000000 pieces times 8
        // would be 0 in 32 bits and pass.
        if (uint64_t(pos) + kEntryBytes + uint64_t(pieces) * 8 > size) return Fail(fileName, "pieces outside the file");
        for (uint32_t p = 0; p < pieces; ++p) {
            const int32_t volume = static_cast<int32_t>(U32(data + pos + kEntryBytes + 8 * p + 4));
            if (volume < 0 || volume > highest) return Fail(fileName, "piece in a volume that does not exist");
        }
        pos += kEntryBytes + pieces * 8;

        const int64_t name = NameOffset(data, table, i);
        if (name < 0 || name >= int64_t(size)) return Fail(fileName, "name outside the file");
        for (uint32_t n = 0;; ++n) {
            if (name + n >= int64_t(size)) return Fail(fileName, "name without terminator");
            uint8_t& c = data[name + n];
            // The key depends on the position within the name, and the end shows only after
            // unscrambling: a zero byte in the raw file ends the name only where ScrambleKey(n) is
            // 0.
            c = uint8_t(c ^ ScrambleKey(n));
            if (c == 0) break;
        }
    }
    // Names are measured after all of them are unscrambled (names that share bytes
    // change each other), each within the file.
    uint64_t nameBytes = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t length = NameLength(data, size, NameOffset(data, table, i));
        if (length < 0) return Fail(fileName, "name without terminator");
        nameBytes += uint64_t(length) + 1;
    }
    if (nameBytes > 0x7FFFFFFF) return Fail(fileName, "names too long");

    // Volume names: the base name (before the first ".") with ".000" up to ".V".
    KWString base(fileName ? fileName : "");
    // For "SOUND.BIN" the base is "SOUND"; with a highest volume of 2 the list becomes SOUND.000,
    // SOUND.001 and SOUND.002. The list position equals the volume number that pieces use.
    const int dot = base.Find('.');
    if (dot >= 0) base = KWString(base.Text(), dot);
    m_HighestVolume = highest;
    for (int v = 0; v <= highest; ++v) {
        KWString volumeName;
        volumeName.Format("%s.%3.3d", base.Text(), v);
        m_VolumeNames.Add(volumeName);
    }

    m_Entries.SetCount(int(count));
    if (m_Entries.GetCount() != int(count)) return Fail(fileName, "no memory for the entries");
    m_pNameBlock = static_cast<char*>(MemAlloc(uint32_t(nameBytes ? nameBytes : 1)));
    if (!m_pNameBlock) return Fail(fileName, "no memory for the names");
    CodeSet held(count);
    if (!held.Valid()) return Fail(fileName, "no memory for the mount");

    pos = kHeaderBytes;
    char* names = m_pNameBlock;
    for (uint32_t i = 0; i < count; ++i) {
        // Unscrambling a name that lies over an entry checked before it changed that entry:
        // its piece count is checked again against the file.
        if (uint64_t(pos) + kEntryBytes > size) return Fail(fileName, "entry outside the file");
        const uint8_t* e = data + pos;
        const uint32_t pieces = U32(e + 16);
        if (pieces == 0 || uint64_t(pos) + kEntryBytes + uint64_t(pieces) * 8 > size)
            return Fail(fileName, "pieces outside the file");
        KWPackedFileEntry& entry = m_Entries[int(i)];
        const int64_t nameOffset = NameOffset(data, table, i);
        // Cannot be -1 here: the data has not changed since the measuring pass, so the copies also
        // add up to exactly nameBytes.
        const auto length = size_t(NameLength(data, size, nameOffset));
        std::memcpy(names, data + nameOffset, length);
        names[length] = '\0';
        entry.m_pName = names;
        names += length + 1;
        entry.m_Size = static_cast<int32_t>(U32(e));
        entry.m_HashCode = U32(e + 4);
        entry.m_Kind = static_cast<int32_t>(U32(e + 8));
        entry.m_TypeWord = U32(e + 12) | KWPackedFileEntry::kPresent;
        entry.m_pOwner = &m_Descriptor;
        entry.m_pFile = nullptr;
        for (uint32_t p = 0; p < 4; ++p) {
            // An entry has four places. Those beyond its piece count repeat the first piece, so
            // two pieces fill them as 0, 1, 0, 0; pieces past the fourth are not kept.
            const uint8_t* piece = e + kEntryBytes + 8 * (p < pieces ? p : 0);
            entry.m_Pieces[p] = {static_cast<int32_t>(U32(piece)), static_cast<int32_t>(U32(piece + 4))};
        }
        m_TotalSize += entry.m_Size;
        pos += kEntryBytes + pieces * 8;

        // Hash-code rules: stream files keep unique codes, a repeated geometry-file code
        // goes to its index form, every other type is reached by name only.
        const HashCode indexCode = kIndexForm + i;
        const uint32_t type = HashCodeType(entry.m_HashCode);
        if (type == KW_HASH_STREAM) {
            // A repeat here rejects the whole index, whereas a repeated geometry-file code costs
            // only the later entry its code: the first in file order keeps it.
            if (held.Contains(entry.m_HashCode)) return Fail(fileName, "a stream-file hash code is repeated");
        } else if (type == KW_HASH_GEOFILE) {
            if (held.Contains(entry.m_HashCode)) entry.m_HashCode = indexCode;
        } else {
            entry.m_HashCode = indexCode;
        }
        // Kinds that no lookup may see.
        const uint32_t finalType = HashCodeType(entry.m_HashCode);
        // A hidden geometry file gives up its code before held.Add, so a later entry with that
        // code can still keep it. A hidden stream keeps its code and counts for the repeat test.
        // The load queue's FindEntry functions skip hidden entries through IsPresent; the lookups
        // of this class do not test it.
        if (finalType == KW_HASH_GEOFILE && entry.m_Kind != 0 && entry.m_Kind != 248) {
            entry.m_TypeWord &= ~KWPackedFileEntry::kPresent;
            entry.m_HashCode = indexCode;
        } else if (finalType == KW_HASH_STREAM && entry.m_Kind != 0 && entry.m_Kind != 5 && entry.m_Kind != -1) {
            entry.m_TypeWord &= ~KWPackedFileEntry::kPresent;
        }
        held.Add(entry.m_HashCode);
    }
    SortByHash();
    return true;
}

// Takes one size per volume, in volume order, and returns how many entries were removed. Kept
// entries slide down without changing order, so the sort flag stays true, but their positions
// change and the name table is rebuilt.
int KWPackedFileIndex::RefuseEntriesPastVolumes(const uint32_t* volumeSizes)
{
    const int volumes = m_VolumeNames.GetCount();
    // An unknown volume counts as holding 0 bytes, so only an empty entry at offset 0 fits it.
    auto volumeSize = [&](int32_t v) { return v >= 0 && v < volumes ? volumeSizes[v] : 0u; };
    const int count = m_Entries.GetCount();
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const KWPackedFileEntry& e = m_Entries[i];
        if (e.m_Size < 0) {
            KWLogWarning("KWPackedFileIndex - entry %s has a negative size (%d): it is left out of the index", e.m_pName,
                         e.m_Size);
            m_TotalSize -= e.m_Size;
            continue;
        }
        // The first piece its volume cannot hold the whole file at.
        const KWPackedFilePiece* bad = nullptr;
        // Each of the four places has to hold the full size: 300 bytes at offset 800 end at 1100
        // and do not fit a volume of 1000. The 64-bit sum cannot overflow.
        for (const KWPackedFilePiece& p : e.m_Pieces)
            if (!bad && (p.m_Offset < 0 || int64_t(p.m_Offset) + e.m_Size > int64_t(volumeSize(p.m_Volume)))) bad = &p;
        if (bad) {
            KWLogWarning("KWPackedFileIndex - entry %s (%d bytes at offset %d of volume %s, which holds %u bytes) does "
                         "not lie within its volume: it is left out of the index",
                         e.m_pName, e.m_Size, bad->m_Offset, GetVolumeName(bad->m_Volume), volumeSize(bad->m_Volume));
            m_TotalSize -= e.m_Size;
            continue;
        }
        if (kept != i) m_Entries[kept] = e;
        ++kept;
    }
    const int refused = count - kept;
    if (refused) {
        m_Entries.SetCount(kept);
        BuildNameTable();
    }
    return refused;
}

// ---------------------------------------------------------------------------------
// Order and lookups

void KWPackedFileIndex::SortByHash()
{
    // Moves whole entries, so an entry pointer from an earlier lookup may show a different entry
    // afterwards.
    std::sort(m_Entries.begin(), m_Entries.end(),
              [](const KWPackedFileEntry& a, const KWPackedFileEntry& b) { return a.m_HashCode < b.m_HashCode; });
    m_SortFlag = kByHash;
    BuildNameTable();
}

void KWPackedFileIndex::SortByName()
{
    std::sort(m_Entries.begin(), m_Entries.end(), [](const KWPackedFileEntry& a, const KWPackedFileEntry& b) {
        return std::strcmp(a.m_pName, b.m_pName) < 0;
    });
    m_SortFlag = kByName;
    BuildNameTable();
}

// Builds a chained hash table from two arrays: m_pNameBuckets holds the first entry position of a
// bucket, m_pNameNext the position that follows each entry.
void KWPackedFileIndex::BuildNameTable()
{
    MemFree(m_pNameBuckets);
    MemFree(m_pNameNext);
    m_pNameBuckets = nullptr;
    m_pNameNext = nullptr;
    m_NameBucketMask = 0;
    const int count = m_Entries.GetCount();
    if (count == 0) return;
    uint32_t buckets = 16;
    while (buckets < uint32_t(count) * 2) buckets *= 2;
    m_pNameBuckets = static_cast<int32_t*>(MemAlloc(buckets * sizeof(int32_t)));
    m_pNameNext = static_cast<int32_t*>(MemAlloc(uint32_t(count) * sizeof(int32_t)));
    // One of the two may have succeeded alone. Both pointers end null, because FindByName looks
    // only at m_pNameBuckets to choose between table and scan.
    if (!m_pNameBuckets || !m_pNameNext) {
        // Without the table the lookups scan.
        MemFree(m_pNameBuckets);
        MemFree(m_pNameNext);
        m_pNameBuckets = nullptr;
        m_pNameNext = nullptr;
        return;
    }
    m_NameBucketMask = buckets - 1;
    // Bytes of 0xFF make each bucket -1, the end mark at which a chain walk stops.
    std::memset(m_pNameBuckets, 0xFF, buckets * sizeof(int32_t));
    // Entries go in from the last, each at its bucket's front: every chain runs in
    // entry order, so the first match on a chain is the first match of the scan.
    for (int i = count - 1; i >= 0; --i) {
        int32_t& head = m_pNameBuckets[FoldedHash(m_Entries[i].m_pName) & m_NameBucketMask];
        m_pNameNext[i] = head;
        head = i;
    }
}

KWPackedFileEntry* KWPackedFileIndex::FindByHash(HashCode code)
{
    const int count = m_Entries.GetCount();
    // Binary search is valid only in hash order; after SortByName, or with four entries or fewer,
    // the scan below answers instead.
    if (m_SortFlag == kByHash && count > 4) {
        KWPackedFileEntry* first = m_Entries.begin();
        KWPackedFileEntry* it = std::lower_bound(first, m_Entries.end(), code,
                                                 [](const KWPackedFileEntry& e, HashCode c) { return e.m_HashCode < c; });
        return it != m_Entries.end() && it->m_HashCode == code ? it : nullptr;
    }
    for (KWPackedFileEntry& e : m_Entries)
        if (e.m_HashCode == code) return &e;
    return nullptr;
}

// Among names that differ only in case the first in the current entry order wins, with the table
// or without it. The pointer is good until the next sort, removal or Clear.
KWPackedFileEntry* KWPackedFileIndex::FindByName(const char* name)
{
    if (!name) return nullptr;
    if (m_pNameBuckets) {
        for (int32_t i = m_pNameBuckets[FoldedHash(name) & m_NameBucketMask]; i >= 0; i = m_pNameNext[i])
            if (EqualNoCase(m_Entries[i].m_pName, name)) return &m_Entries[i];
        return nullptr;
    }
    for (KWPackedFileEntry& e : m_Entries)
        if (EqualNoCase(e.m_pName, name)) return &e;
    return nullptr;
}

KWPackedFileEntry* KWPackedFileIndex::FindByFile(const KWFile* file)
{
    for (KWPackedFileEntry& e : m_Entries)
        if (e.m_pFile == file) return &e;
    return nullptr;
}

// ---------------------------------------------------------------------------------
// Fuzzing

namespace {

// Every lookup of the queue's one index over each of its entries.
void LookUpEveryEntry(KWLoadQueue& queue)
{
    KWPackedFileIndex& index = *queue.m_Indexes[0];
    KWFileRequest request;
    for (int i = 0; i < index.GetEntryCount(); ++i) {
        const KWPackedFileEntry& e = index.GetEntry(i);
        // The lookup may lead to another entry of the same name; only finding nothing is fatal.
        // The queue's lookups below may return null for hidden entries, so their results are not
        // tested.
        if (!index.FindByHash(e.m_HashCode) || !index.FindByName(e.m_pName))
            KWFatal("FuzzMountPackedIndex - entry %d of the index is not found again", i);
        queue.FindEntryByHash(e.m_HashCode);
        queue.FindEntryByName(e.m_pName);
        queue.FindEntryByFile(e.m_pFile);
        request.Reset(0, 0);
        queue.FillSections(&request, KWString(e.m_pName));
    }
}

}  // namespace

// The input is a 4-byte index length, the index itself, then 4 bytes of size per volume. Returns
// whether Parse accepted the index.
bool FuzzMountPackedIndex(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 0x4000000) return false;
    uint32_t length;
    std::memcpy(&length, data, 4);
    length = std::min<uint32_t>(length, uint32_t(size - 4));
    // The header may count up to 65,536 volumes, each a name of its own: past 1,024 an
    // input only repeats the same work and one run of it outlasts the fuzzer's time limit.
    if (length >= 16) {
        uint16_t highest;
        std::memcpy(&highest, data + 4 + 14, 2);
        if (highest >= 1024) return false;
    }
    // Parse unscrambles the names in place: it reads a copy in an engine block.
    auto* copy = static_cast<uint8_t*>(MemAlloc(length ? length : 1));
    if (!copy) return false;
    if (length) std::memcpy(copy, data + 4, length);
    KWLoadQueue* queue = new KWLoadQueue();
    auto* index = new KWPackedFileIndex();
    queue->m_Indexes.Add(index);
    const bool accepted = index->Parse(copy, length, "FUZZ.BIN");
    MemFree(copy);
    if (accepted) {
        const int volumes = index->m_VolumeNames.GetCount();
        auto* sizes = static_cast<uint32_t*>(MemAlloc(uint32_t(volumes) * sizeof(uint32_t)));
        if (sizes) {
            // Sizes follow the index: with a length of 60 they begin at 64, and volume 2 is read
            // at 72. A size the input is too short for stays 0.
            const size_t words = size_t(4) + length;
            for (int v = 0; v < volumes; ++v) {
                const size_t at = words + size_t(v) * 4;
                sizes[v] = 0;
                if (at + 4 <= size) std::memcpy(&sizes[v], data + at, 4);
            }
            index->RefuseEntriesPastVolumes(sizes);
            MemFree(sizes);
        }
        LookUpEveryEntry(*queue);
        index->SortByName();
        LookUpEveryEntry(*queue);
        index->SortByHash();
    }
    // The queue's destructor does not delete its indexes, so this one is taken out of the list and
    // deleted separately.
    queue->m_Indexes.SetCount(0);
    delete index;
    delete queue;
    return accepted;
}
