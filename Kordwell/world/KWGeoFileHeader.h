#pragma once
// The geometry file image: the header at the start of a loaded geometry file, its
// sixteen hash-code tables, the part headers and the linker that turns stored file
// offsets into addresses and installs the classes of the objects the tables point at.
//
// The image is used where it lies (an engine heap block below 4 GiB): run-time words
// hold 32-bit addresses written through Platform::ToAddr32. Everything here is a
// standard-layout view over the file's bytes.
//
// A geometry file is outside input. ValidateImage checks the header, the tables, the
// sub-file table, every part header and dependency list and every entry's part and
// offset before anything is linked; the relocation then checks each object's space
// against its class, and each class's Link checks the object's own offsets and
// counts. A failure is reported (naming the file and what was wrong) through
// KWGeoLinkFailed and the whole image is rejected; nothing reads or writes outside it.
#include <cstddef>
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/world/KWGeoCommonObject.h"
#include "Kordwell/core/KWMemory.h"
#include "Platform/Address32.h"

class KWGeoFile;
class KWGeoSubFile;
class KWTexture;
class KWGeoAnimStream;

// Texture animation state (header slot 56): a speed and eight further words.
struct KWGeoTextureAnimState : KWObject {
    float m_Speed = 1.0f;
    uint32_t m_Words[8] = {};
};
struct KWClassRecord;

// Indices of the sixteen tables (header offset 64 + 8 x index).
enum KWGeoTableIndex : int {
    KW_GEOTABLE_SUBFILE = 0,
    KW_GEOTABLE_SUBZONE = 1,
    KW_GEOTABLE_ENTITY = 2,
    KW_GEOTABLE_ANIM = 3,
    KW_GEOTABLE_ANIM_SKIN = 4,
    KW_GEOTABLE_SCRIPT = 5,
    KW_GEOTABLE_MAP = 6,
    KW_GEOTABLE_TYPE9 = 7,
    KW_GEOTABLE_TYPE10 = 8,
    KW_GEOTABLE_PARTICLE = 9,
    KW_GEOTABLE_SWOOSH = 10,
    KW_GEOTABLE_TYPE20 = 11,
    KW_GEOTABLE_TYPE7 = 12,
    KW_GEOTABLE_FORCE_FEEDBACK = 13,
    KW_GEOTABLE_TYPE37 = 14,
    KW_GEOTABLE_TEXTURE = 15,
    KW_GEOTABLE_COUNT = 16,
};

// Table-flag bits: which tables hold entries of a part.
enum KWGeoTableFlag : uint32_t {
    KW_GEOFLAG_ENTITY = 1u << 0,
    KW_GEOFLAG_MAP = 1u << 1,
    KW_GEOFLAG_TEXTURE = 1u << 2,
    KW_GEOFLAG_SCRIPT = 1u << 3,
    KW_GEOFLAG_ANIM = 1u << 4,
    KW_GEOFLAG_ANIM_SKIN = 1u << 5,
    KW_GEOFLAG_PARTICLE = 1u << 6,
    KW_GEOFLAG_TYPE9 = 1u << 7,
    KW_GEOFLAG_TYPE10 = 1u << 8,
    KW_GEOFLAG_TYPE20 = 1u << 9,
    KW_GEOFLAG_TYPE7 = 1u << 10,
    KW_GEOFLAG_SWOOSH = 1u << 11,
    KW_GEOFLAG_SUBZONE = 1u << 12,
    KW_GEOFLAG_FORCE_FEEDBACK = 1u << 14,
    KW_GEOFLAG_TYPE37 = 1u << 15,
    KW_GEOFLAG_ALL = 0xFFFFFFFFu,
};

// What a table holds.
struct KWGeoTableInfo {
    uint32_t m_HashType;    // type of its codes (the sub-file table also takes 0x23)
    uint32_t m_EntrySize;   // bytes
    uint32_t m_Flag;        // its table-flag bit (0 for the sub-file table)
    uint8_t m_IsObject;     // targets are installed objects
    uint8_t m_Pairs;        // {offset, address} pairs per entry
};
const KWGeoTableInfo& GetGeoTableInfo(int table);

// The first 16 bytes of every table entry.
struct KWGeoTableEntry {
    HashCode m_Code;
    uint16_t m_Part;        // bits 0-14: part index; bit 15: object installed
    uint16_t m_Companion;   // companion record index
    int32_t m_FileOffset;   // file offset of the target
    uint32_t m_Address;     // run-time: the target's address, 0 while unresolved

    static constexpr uint16_t kInstalled = 0x8000;
    uint32_t PartIndex() const { return m_Part & 0x7FFFu; }
    bool IsInstalled() const { return (m_Part & kInstalled) != 0; }
    template <typename T = void>
    T* Target() const { return Platform::FromAddr32<T>(m_Address); }
};
static_assert(sizeof(KWGeoTableEntry) == 16);

// Entity entry (20 bytes): the level-list word follows the common part.
struct KWGeoEntityEntry {
    KWGeoTableEntry m_Entry;
    int32_t m_LevelWord;  // upper 24 bits (signed): distance from this word to the level list

    // The level list, or null when the entity has none.
    const uint8_t* LevelList() const
    {
        const int32_t d = m_LevelWord >> 8;
        return d ? SelfRelative<const uint8_t>(&m_LevelWord, d) : nullptr;
    }
};
static_assert(sizeof(KWGeoEntityEntry) == 20);

// Animation entry (32 bytes): a second {offset, address} pair for the key data.
struct KWGeoAnimEntry {
    KWGeoTableEntry m_Entry;
    int32_t m_KeyOffset;
    uint32_t m_KeyAddress;
    uint32_t m_KeySize;   // key-data size in bytes
    uint32_t m_Reserved;
};
static_assert(sizeof(KWGeoAnimEntry) == 32);

// Sub-file table entry: entry 0 describes the main part.
struct KWGeoSubFileEntry {
    HashCode m_Code;
    int32_t m_Start;   // file offset of the part's first byte
    int32_t m_End;     // file offset just past the part's bytes
    uint32_t m_File;   // run-time: the part's file object (KWGeoSubFile)

    KWGeoSubFile* File() const { return Platform::FromAddr32<KWGeoSubFile>(m_File); }
};
static_assert(sizeof(KWGeoSubFileEntry) == 16);

// The first bytes of every part.
struct KWGeoPartHeader {
    int32_t m_ResidentEnd;      // file offset just past the part's resident data
    uint32_t m_TableFlags;      // the tables that hold entries targeting this part
    int32_t m_DependencyList;   // self-relative: the parts this part needs (0 = none)
    int32_t m_DependantsList;   // self-relative: the parts that need this one (0 = none)

    // {count (uint16), indices (uint16 each)}, or null.
    const uint16_t* Dependencies() const { return List(&m_DependencyList); }
    const uint16_t* Dependants() const { return List(&m_DependantsList); }

private:
    static const uint16_t* List(const int32_t* field)
    {
        return *field ? SelfRelative<const uint16_t>(field, *field) : nullptr;
    }
};
static_assert(sizeof(KWGeoPartHeader) == 16);

// Where a part's bytes are in memory.
struct KWGeoPartInfo {
    const KWGeoPartHeader* m_Header;  // at the part's data
    uint8_t* m_Data;                  // the part's first byte
    int32_t m_Start;                  // its file offset
    int32_t m_ResidentEnd;            // file offset past its resident data
};

struct KWGeoFileHeader {
    uint32_t m_Unused0;
    HashCode m_Code;           // the file's own hash code: the registry key
    uint32_t m_Unused8;
    uint8_t m_Flags;           // bit 7: keep sub-file dependencies loaded every frame
    uint8_t m_Unused13[19];
    int32_t m_ValueA;
    int32_t m_ValueB;
    uint32_t m_Companion;      // run-time: companion data file
    uint32_t m_Owner;          // run-time: the owning KWGeoFile
    uint32_t m_TextureCount;   // run-time
    uint32_t m_TexturePool;    // run-time: KWTexturePool
    uint32_t m_TextureAnim;    // run-time: texture animation state
    uint32_t m_AnimStream;     // run-time: animation-data stream list
    KWHashCodeTable m_Tables[KW_GEOTABLE_COUNT];
    uint32_t m_AnimTextureCount;
    int32_t m_AnimTextureList;  // self-relative: uint16 texture-table indices

    static constexpr uint32_t kSize = 200;
    static constexpr uint8_t kKeepDependencies = 0x80;

    KWGeoFile* Owner() const { return Platform::FromAddr32<KWGeoFile>(m_Owner); }

    // The main part's bytes [image, image + resident end of part 0). Valid after
    // ValidateImage succeeded.
    KWDataExtent MainExtent() const;
    const KWGeoSubFileEntry* SubFileEntry(uint32_t index) const;
    uint32_t SubFileCount() const;

    // ----- Table lookups (entry address, or null) -----
    KWGeoTableEntry* FindInTable(int table, HashCode code) const;
    KWGeoEntityEntry* FindEntity(HashCode code) const
    {
        return reinterpret_cast<KWGeoEntityEntry*>(FindInTable(KW_GEOTABLE_ENTITY, code));
    }
    // The object of the code's entity entry (the entry's run-time address word); null
    // when the entry is absent or not resolved.
    template <typename T = KWGeoCommonObject>
    T* GetEntityObject(HashCode code) const
    {
        const KWGeoEntityEntry* e = FindEntity(code);
        return e ? e->m_Entry.Target<T>() : nullptr;
    }
    KWGeoAnimEntry* FindAnim(HashCode code) const
    {
        return reinterpret_cast<KWGeoAnimEntry*>(FindInTable(KW_GEOTABLE_ANIM, code));
    }
    KWGeoTableEntry* FindAnimSkin(HashCode code) const { return FindInTable(KW_GEOTABLE_ANIM_SKIN, code); }
    KWGeoTableEntry* FindScript(HashCode code) const { return FindInTable(KW_GEOTABLE_SCRIPT, code); }
    KWGeoTableEntry* FindMap(HashCode code) const { return FindInTable(KW_GEOTABLE_MAP, code); }
    KWGeoTableEntry* FindType9Entry(HashCode code) const { return FindInTable(KW_GEOTABLE_TYPE9, code); }
    // The index of the code's entry in the character-animation table (hash type 0x09),
    // or -1 when the file lacks it.
    int32_t FindType9Index(HashCode code) const;
    KWGeoTableEntry* FindType10Entry(HashCode code) const { return FindInTable(KW_GEOTABLE_TYPE10, code); }
    KWGeoTableEntry* FindParticle(HashCode code) const { return FindInTable(KW_GEOTABLE_PARTICLE, code); }
    KWGeoTableEntry* FindSwoosh(HashCode code) const { return FindInTable(KW_GEOTABLE_SWOOSH, code); }
    KWGeoTableEntry* FindType20Entry(HashCode code) const { return FindInTable(KW_GEOTABLE_TYPE20, code); }
    KWGeoTableEntry* FindType7Entry(HashCode code) const { return FindInTable(KW_GEOTABLE_TYPE7, code); }
    KWGeoTableEntry* FindForceFeedback(HashCode code) const { return FindInTable(KW_GEOTABLE_FORCE_FEEDBACK, code); }
    KWGeoTableEntry* FindType37Entry(HashCode code) const { return FindInTable(KW_GEOTABLE_TYPE37, code); }
    KWGeoTableEntry* FindTextureRecord(HashCode code) const { return FindInTable(KW_GEOTABLE_TEXTURE, code); }
    KWGeoSubFileEntry* GetSubFileEntry(HashCode code) const
    {
        return reinterpret_cast<KWGeoSubFileEntry*>(FindInTable(KW_GEOTABLE_SUBFILE, code));
    }
    // The run-time address in the sub-zone entry; null when absent or unresolved.
    KWGeoCommonObject* GetSubZoneObject(HashCode code) const;
    // Dispatches on the code's type to the typed lookup; other types give null.
    KWGeoTableEntry* FindEntry(HashCode code) const;
    // The hash code stored in the entry found, or -1.
    HashCode ResolveHashCode(HashCode code) const;
    // The index form of the code for this file, or -1 when the file lacks it.
    HashCode HashCodeToIndexCode(HashCode code) const;
    // The companion record of an entry, null while no companion file is loaded.
    void* GetCompanionRecord(const KWGeoTableEntry* entry) const;
    void* GetEntryCompanionRecord(HashCode code) const;
    // The texture object made for a texture record, or null.
    KWTexture* GetTexture(HashCode code) const;

    // ----- Parts -----
    // Index of a part: a value above 0xFFFFFF is a hash code looked up in the sub-file
    // table (-1 when absent), anything else the index itself.
    int32_t SubFileIndex(uint32_t indexOrCode) const;
    // Index 0: the main part's header; out of range: null. With check, a part's data
    // only when it is Loaded with all its dependencies; without, its data whatever its
    // state.
    const KWGeoPartHeader* GetSubFileInfo(uint32_t indexOrCode, bool check) const;
    // The part's bytes in memory (false when they are not there; see GetSubFileInfo).
    bool GetPartInfo(uint32_t index, bool check, KWGeoPartInfo* out) const;
    // 3 (Loaded) for index 0; 0 out of range or without a part object; else the part's
    // state, except that with check a Loaded part whose dependencies are not all loaded
    // reports 2 (Loading).
    int32_t GetSubFileState(uint32_t indexOrCode, bool check) const;
    bool IsValidSubFile(uint32_t indexOrCode) const;
    bool AreSubFileDependenciesLoaded(const KWGeoPartHeader* part, uint32_t index) const;

    // ----- Loading and releasing parts (the header's owner is a KWGeoFile) -----
    // True when the part is loaded now; otherwise starts (or waits for) its load.
    bool LoadSubFile(uint32_t indexOrCode, bool async, int32_t priority);
    bool LoadIndexedSubFile(HashCode code, uint8_t b, bool async, int32_t priority)
    {
        return LoadSubFile(code + uint32_t(b) * 0x20000u, async, priority);
    }
    // A Loaded part starts its countdown; any other state but DeLoading is cancelled.
    bool ReleaseSubFile(uint32_t indexOrCode);
    bool ReleaseAllSubFiles();
    void UnloadSubFiles();
    void DropMarkedSubFiles();
    // ORs the table flags of the part and of every part that depends on it.
    void CollectSubFileDependencies(uint32_t* flags, uint32_t index, uint8_t* visited) const;
    void LoadSubFileDependencies(bool async);
    bool UpdateSubFileUnloads();
    // Checks a part's header and lists in its loaded block of `size` bytes.
    bool ValidatePart(uint32_t index, const uint8_t* data, uint32_t size) const;

    // ----- Linking -----
    // Relocates every table whose flag bit is set (object tables first, then data
    // tables), installing and linking newly resolved objects, then binds the textures.
    // False when an object failed its checks (reported through KWGeoLinkFailed).
    bool RelocateTables(uint32_t tableFlags);
    // Tells the installed objects of a part Unlink and clears the part's entries.
    void UnlinkSubFile(uint32_t indexOrCode, uint32_t tableFlags);
    // The Unlink pass over the object tables for the entries of one part.
    void UnlinkPartObjects(uint32_t part, uint32_t tableFlags);
    void BindTextures();
    // Advances the texture of every index in the animated texture list by the frame
    // step times the texture animation state's speed.
    void AnimateTextures(float frameStep);

    // Appends an animation key-data range for streaming (the animations' Link calls
    // it). A range whose end is not past its start is rejected (KWGeoLinkFailed).
    bool AddAnimDataRange(int32_t start, int32_t end, HashCode code);
    // Hands one streamed chunk's bytes (chunk start first) to the animations of its
    // ranges, in range order.
    void UploadAnimChunk(const struct KWGeoAnimChunk& chunk, const uint8_t* bytes);
    KWGeoAnimStream* AnimStream() const { return Platform::FromAddr32<KWGeoAnimStream>(m_AnimStream); }

    // The header and table checks (see the file comment). `size` is the number of the
    // image's bytes in memory; `fileSize` the whole file's size (animation key data may
    // lie beyond the image). Reports the first fault and returns false.
    bool ValidateImage(uint32_t size, uint32_t fileSize, const char* name) const;
};
static_assert(sizeof(KWGeoFileHeader) == KWGeoFileHeader::kSize);
static_assert(offsetof(KWGeoFileHeader, m_Flags) == 12);
static_assert(offsetof(KWGeoFileHeader, m_Owner) == 44);
static_assert(offsetof(KWGeoFileHeader, m_Tables) == 64);
static_assert(offsetof(KWGeoFileHeader, m_AnimTextureCount) == 192);

// The hash-code table of a hash type and its entry size (0 for types without a table).
const KWHashCodeTable* GetHashCodeTable(const KWGeoFileHeader* header, uint32_t type);
uint32_t GetHashCodeEntrySize(uint32_t type);

// The first match among the sorted entries of the listed sub-zone objects, or null.
void* FindSortedHashEntry(HashCode code, const KWGeoFileHeader* header, const uint32_t* list);

// ----- Link-time reports -----
// A class's Link reports a malformed object through KWGeoLinkFailed; the linker
// rejects the image. The context names the file being linked.
struct KWGeoLinkContext {
    const char* m_Name = "geometry file";
    uint32_t m_FileSize = 0;   // whole-file size (animation key data bound)
    bool m_Failed = false;
    char m_Message[256] = {};
};
// The context of the link in progress (the linker sets it; there is always one).
KWGeoLinkContext& GetGeoLinkContext();
void KWGeoLinkFailed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// True when the current link has failed.
bool KWGeoLinkHasFailed();

// True when [p, p + size) overlaps the header or the tables of the image being
// relocated: objects and the arrays the engine writes must stay off them.
bool KWGeoLinkOverlapsTables(const void* p, size_t size);

// ----- Claims -----
// While a part is linked, every installed object's bytes and every range a Link or an
// installer writes are claimed for an owner (the object they belong to), before the write.
// A claim over another owner's fails the link at once (check KWGeoLinkHasFailed before
// writing). The same range claimed again (an object reached twice) counts once. Outside
// a link nothing is recorded.
void KWGeoLinkClaim(const void* p, size_t size, const void* owner);
// The bytes beyond its class's instance size that an installed object holds inline
// (a face's vertices, a split entity's offset list, a map's further zone records).
size_t GeoObjectInlineExtra(const KWGeoCommonObject* object);

// The bytes an installed object may use: from the object to the end of its part's
// resident data. The linker sets it for the object being installed and linked.
KWDataExtent GetGeoLinkObjectExtent();

// Checks and links a whole image in place: ValidateImage, then the run-time header
// words and RelocateTables(all). On failure everything linked so far is unlinked and
// the message is in the context. The image must lie in an engine heap.
bool LinkGeoImage(KWGeoFileHeader* header, uint32_t size, uint32_t fileSize, const char* name);
// Undoes LinkGeoImage for the main part (every installed object of part 0 unlinked).
void UnlinkGeoImage(KWGeoFileHeader* header);

// The fuzz entry point: copies the bytes into an engine heap block, validates and
// links them as a geometry file, hands an accepted image to `linked` (when given; the
// game's data readers run over it there), unlinks and frees. Returns true when the
// image was accepted. Never reads or writes outside the copy.
using KWGeoLinkedImageVisit = void (*)(KWGeoFileHeader* header, void* context);
bool FuzzLinkGeoImage(const uint8_t* data, size_t size, KWGeoLinkedImageVisit linked = nullptr,
                      void* context = nullptr);
