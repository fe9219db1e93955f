/*
 * Checks a geometry file's image, turns its file offsets into addresses, builds its objects in
 * place and undoes that again. LinkGeoImage validates first, clears the run-time words, makes the
 * texture pool and streams, and then has RelocateTables work through the tables in a fixed order.
 * Faults are reported through KWGeoLinkFailed into one shared context whose flag the callers test.
 * During relocation, static variables hold the protected table ranges, the claimed byte ranges and
 * the extent of the current part, so only one image can be linked at a time. Lookups and part
 * functions read the same tables and need a validated image.
 */
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWAnimCommandSet.h"
#include "Kordwell/anim/KWAnimPlayList.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWSwooshDef.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/world/KWEntityDetail.h"
#include "Kordwell/world/KWGeoAnimStream.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoSplitEntity.h"
#include "Kordwell/core/GrowableArray.h"
#include <algorithm>
#include <cstddef>

namespace {

// Indexed by KWGeoTableIndex.
const KWGeoTableInfo s_TableInfo[KW_GEOTABLE_COUNT] = {
    {KW_HASH_SUBFILE, 16, 0, 0, 0},
    {KW_HASH_SUBZONE, 16, KW_GEOFLAG_SUBZONE, 1, 1},
    {KW_HASH_ENTITY, 20, KW_GEOFLAG_ENTITY, 1, 1},
    {KW_HASH_ANIM, 32, KW_GEOFLAG_ANIM, 1, 2},
    {KW_HASH_ANIM_SKIN, 36, KW_GEOFLAG_ANIM_SKIN, 1, 1},
    {KW_HASH_SCRIPT, 16, KW_GEOFLAG_SCRIPT, 1, 1},
    {KW_HASH_MAP, 16, KW_GEOFLAG_MAP, 1, 1},
    {KW_HASH_CHARACTER_ANIM, 20, KW_GEOFLAG_TYPE9, 0, 1},
    {KW_HASH_TYPE10, 20, KW_GEOFLAG_TYPE10, 0, 1},
    {KW_HASH_PARTICLE, 16, KW_GEOFLAG_PARTICLE, 1, 1},
    {KW_HASH_SWOOSH, 16, KW_GEOFLAG_SWOOSH, 0, 1},
    {KW_HASH_DATA, 20, KW_GEOFLAG_TYPE20, 0, 1},
    {KW_HASH_FONT, 16, KW_GEOFLAG_TYPE7, 0, 1},
    {KW_HASH_FORCE_FEEDBACK, 16, KW_GEOFLAG_FORCE_FEEDBACK, 0, 1},
    {KW_HASH_TYPE37, 16, KW_GEOFLAG_TYPE37, 0, 1},
    {KW_HASH_TEXTURE, 28, KW_GEOFLAG_TEXTURE, 0, 1},
};

// Relocation order: object tables, then data tables.
const int s_RelocateOrder[] = {
    KW_GEOTABLE_SUBZONE, KW_GEOTABLE_ANIM,    KW_GEOTABLE_ENTITY,  KW_GEOTABLE_ANIM_SKIN, KW_GEOTABLE_MAP,
    KW_GEOTABLE_SCRIPT,  KW_GEOTABLE_PARTICLE, KW_GEOTABLE_TEXTURE, KW_GEOTABLE_TYPE37,    KW_GEOTABLE_SWOOSH,
    KW_GEOTABLE_TYPE9,   KW_GEOTABLE_TYPE10,   KW_GEOTABLE_TYPE7,   KW_GEOTABLE_TYPE20,    KW_GEOTABLE_FORCE_FEEDBACK,
};
// Unlink order: data tables, then object tables.
const int s_UnlinkDataOrder[] = {
    KW_GEOTABLE_FORCE_FEEDBACK, KW_GEOTABLE_TYPE20, KW_GEOTABLE_TYPE7,  KW_GEOTABLE_TYPE10,
    KW_GEOTABLE_TYPE9,          KW_GEOTABLE_SWOOSH, KW_GEOTABLE_TYPE37, KW_GEOTABLE_TEXTURE,
};
// The exact reverse of the object tables in s_RelocateOrder, so an object is unlinked before those
// of the tables linked ahead of its own. A change to one order needs the matching change in the
// other.
const int s_UnlinkObjectOrder[] = {
    KW_GEOTABLE_PARTICLE, KW_GEOTABLE_SCRIPT, KW_GEOTABLE_MAP,    KW_GEOTABLE_ANIM_SKIN,
    KW_GEOTABLE_ENTITY,   KW_GEOTABLE_ANIM,   KW_GEOTABLE_SUBZONE,
};

KWGeoLinkContext s_DefaultContext;
KWGeoLinkContext* s_Context = &s_DefaultContext;
// The resident bytes of the part whose object is being linked, for a Link to check its own
// pointers against. It is set just before an object's Link and put back right after it.
KWDataExtent s_ObjectExtent = {nullptr, nullptr};

// Stored class codes are small numbers; a first word this large is no class code
// (an object already installed through another entry, or garbage).
constexpr uint32_t kMaxClassCode = 0xFFFF;

uint8_t* ImageBytes(const KWGeoFileHeader* h) { return reinterpret_cast<uint8_t*>(const_cast<KWGeoFileHeader*>(h)); }

// There is no range check here, so callers stay below TableCount or use an index a lookup
// returned. Entry 3 of a table with 20-byte entries lies 60 bytes behind the first.
template <typename T>
T* EntryAt(const KWGeoFileHeader* h, int table, int32_t i)
{
    const KWHashCodeTable& t = h->m_Tables[table];
    return reinterpret_cast<T*>(const_cast<uint8_t*>(t.Entries()) + size_t(i) * s_TableInfo[table].m_EntrySize);
}

// An offset of 0 means the table is absent, whatever its stored count says.
int32_t TableCount(const KWGeoFileHeader* h, int table)
{
    const KWHashCodeTable& t = h->m_Tables[table];
    return t.m_Offset ? t.m_Count : 0;
}

}  // namespace

const KWGeoTableInfo& GetGeoTableInfo(int table) { return s_TableInfo[table]; }

// ----- Link-time reports -----

KWGeoLinkContext& GetGeoLinkContext() { return *s_Context; }

// Records the fault but does not unwind anything: each caller has to return failure itself or test
// KWGeoLinkHasFailed afterwards. Messages longer than the buffer are cut by vsnprintf.
void KWGeoLinkFailed(const char* fmt, ...)
{
    KWGeoLinkContext& c = *s_Context;
    if (c.m_Failed) return;  // the first fault is the one reported
    va_list args;
    va_start(args, fmt);
    vsnprintf(c.m_Message, sizeof c.m_Message, fmt, args);
    va_end(args);
    c.m_Failed = true;
    KWLogError("Geometry file %s rejected: %s\n", c.m_Name, c.m_Message);
}

bool KWGeoLinkHasFailed() { return s_Context->m_Failed; }

KWDataExtent GetGeoLinkObjectExtent() { return s_ObjectExtent; }

namespace {

// The header, the main part's header and the table entries (with their code lists)
// of the image being relocated.
struct ProtectedRanges {
    // Two slots more than there are tables, for the file header and the main part's header.
    uintptr_t m_Begin[KW_GEOTABLE_COUNT + 2];
    uintptr_t m_End[KW_GEOTABLE_COUNT + 2];
    int m_Count = 0;
};
ProtectedRanges s_Protected;

// Collects the bytes the linker still reads or writes while it installs objects. Ranges are
// half-open, and absent or empty tables add none.
void SetProtectedRanges(const KWGeoFileHeader* h)
{
    ProtectedRanges& r = s_Protected;
    r.m_Count = 0;
    const auto base = reinterpret_cast<uintptr_t>(h);
    r.m_Begin[r.m_Count] = base;
    r.m_End[r.m_Count++] = base + KWGeoFileHeader::kSize;
    // The main part's header: its resident end bounds every object of the part.
    const uintptr_t mainHeader = base + uint32_t(h->SubFileEntry(0)->m_Start);
    r.m_Begin[r.m_Count] = mainHeader;
    r.m_End[r.m_Count++] = mainHeader + sizeof(KWGeoPartHeader);
    for (int t = 0; t < KW_GEOTABLE_COUNT; ++t) {
        const KWHashCodeTable& table = h->m_Tables[t];
        if (!table.m_Offset || table.m_Count <= 0) continue;
        const auto entries = reinterpret_cast<uintptr_t>(table.Entries());
        // A negative mode means a list of that many 4-byte words stands in front of the entries.
        // With mode -3 and entries at 0x100, the protected range starts at 0xF4.
        const uintptr_t front = table.m_Mode < 0 ? 4 * uintptr_t(-int32_t(table.m_Mode)) : 0;
        r.m_Begin[r.m_Count] = entries - front;
        r.m_End[r.m_Count++] = entries + uintptr_t(table.m_Count) * s_TableInfo[t].m_EntrySize;
    }
}

// Decides whether an object may be built on these bytes. Contact with a table is refused without a
// report, which RelocateTable then supplies; contact with another object is reported by the claim
// itself. The object's address serves as owner, so its own later claims do not clash with this
// one.
bool InstallGuard(const void* object, uint32_t size)
{
    if (KWGeoLinkOverlapsTables(object, size)) return false;
    KWGeoLinkClaim(object, size, object);
    return !KWGeoLinkHasFailed();
}

// The ranges claimed while a part is linked (see KWGeoLinkClaim), sorted by their first
// byte; no two of different owners overlap.
struct Claim {
    uintptr_t m_Begin, m_End;
    const void* m_Owner;
};
GrowableArray<Claim> s_Claims{0, 256};
// Bounds the backward search in KWGeoLinkClaim. It only grows during a relocation and is reset
// when the next one begins.
uintptr_t s_LongestClaim = 0;
uintptr_t s_ClaimBase = 0;  // the image being linked (reports give file offsets)
bool s_Claiming = false;

}  // namespace

// Reserves bytes for an owner and reports a fault if another owner already holds part of them.
// With [100, 120) claimed, a claim of [110, 130) by someone else fails, while [120, 130) is
// accepted. Outside a relocation, and for a size of 0, it does nothing.
void KWGeoLinkClaim(const void* p, size_t size, const void* owner)
{
    if (!s_Claiming || !size) return;
    const auto a = reinterpret_cast<uintptr_t>(p), b = a + size;
    const Claim* c = s_Claims.GetData();
    const int n = s_Claims.GetCount();
    auto after = [&](uintptr_t v) {  // the first claim that starts beyond v
        return int(std::upper_bound(c, c + n, v, [](uintptr_t x, const Claim& k) { return x < k.m_Begin; }) - c);
    };
    // Of the claims that start before b, only those that start less than the longest
    // claim's length before a can reach a.
    for (int i = after(b - 1) - 1; i >= 0 && c[i].m_Begin + s_LongestClaim > a; --i) {
        // Three cases are no conflict: the older claim ends before this one begins, both belong to
        // the same owner, or both cover exactly the same bytes, which is how data may be shared.
        if (c[i].m_End <= a || c[i].m_Owner == owner || (c[i].m_Begin == a && c[i].m_End == b)) continue;
        KWGeoLinkFailed("objects overlap: bytes %ld-%ld and %ld-%ld of the file are claimed twice",
                        long(c[i].m_Begin - s_ClaimBase), long(c[i].m_End - s_ClaimBase), long(a - s_ClaimBase),
                        long(b - s_ClaimBase));
        return;
    }
    const Claim claim{a, b, owner};
    // Inserting behind the last claim with the same or a lower start keeps the array sorted, which
    // the binary search depends on.
    s_Claims.InsertAt(after(a), &claim, 1);
    // An unchanged count is how a failed insertion shows. Going on without the claim would let a
    // later overlap pass unnoticed.
    if (s_Claims.GetCount() == n) KWFatal("KWGeoLinkClaim - out of memory");
    s_LongestClaim = std::max<uintptr_t>(s_LongestClaim, size);
}

// Returns how many bytes an object occupies directly behind its class's fixed size. A face with 4
// vertices takes 16 + 32 * 4 = 144 bytes; if its class record gave 48, the result would be 96. The
// counts come from the object itself, so the caller still has to check the result against the
// part.
size_t GeoObjectInlineExtra(const KWGeoCommonObject* object)
{
    const KWClassRecord* c = object->GetClass();
    size_t whole = size_t(c->m_InstanceSize);
    if (object->IsKindOf(&KWGeoFace::s_Class)) {
        whole = 16 + 32 * size_t(reinterpret_cast<const KWGeoFace*>(object)->m_VertexCount);
    } else if (object->IsKindOf(&KWGeoSplitEntity::s_Class)) {
        const uint32_t n = reinterpret_cast<const KWGeoSplitEntity*>(object)->m_SubCount;
        whole = offsetof(KWGeoSplitEntity, m_Subs) + 4 * size_t(n);
    } else if (object->IsKindOf(&KWGeoMap::s_Class)) {
        whole = reinterpret_cast<const KWGeoMap*>(object)->InlineSize();
    } else if (object->IsKindOf(&KWGeoInstanceEntity::s_Class)) {
        const auto* e = reinterpret_cast<const KWGeoInstanceEntity*>(object);
        // The count is widened to 64 bits before 2 is added, so a count near the 32-bit limit does
        // not wrap to a small size.
        whole = offsetof(KWGeoInstanceEntity, m_Vertices) + size_t(KWGeoInstanceEntity::kVertexSize) * (uint64_t(e->m_PrimitiveCount) + 2);
    }
    // A small count can make the computed size less than the fixed one; the result is then 0
    // instead of a wrapped unsigned difference.
    return whole > size_t(c->m_InstanceSize) ? whole - size_t(c->m_InstanceSize) : 0;
}

// Ranges that merely touch do not overlap. The answer refers to the image being relocated, since
// RelocateTables restores the former ranges when it ends.
bool KWGeoLinkOverlapsTables(const void* p, size_t size)
{
    const auto a = reinterpret_cast<uintptr_t>(p);
    for (int i = 0; i < s_Protected.m_Count; ++i)
        if (a < s_Protected.m_End[i] && a + size > s_Protected.m_Begin[i]) return true;
    return false;
}

// ----- Basic access -----

uint32_t KWGeoFileHeader::SubFileCount() const { return uint32_t(TableCount(this, KW_GEOTABLE_SUBFILE)); }

const KWGeoSubFileEntry* KWGeoFileHeader::SubFileEntry(uint32_t index) const
{
    if (index >= SubFileCount()) return nullptr;
    return EntryAt<const KWGeoSubFileEntry>(this, KW_GEOTABLE_SUBFILE, int32_t(index));
}

// Starts at the image, not at the main part, because the header and tables are addressed from
// there, and the resident end is also an offset from the start of the file. Entry 0 is read
// without a test, so the sub-file table must have been checked before.
KWDataExtent KWGeoFileHeader::MainExtent() const
{
    const KWGeoSubFileEntry* main = SubFileEntry(0);
    const auto* part = reinterpret_cast<const KWGeoPartHeader*>(ImageBytes(this) + main->m_Start);
    return {this, ImageBytes(this) + part->m_ResidentEnd};
}

// ----- Lookups -----

KWGeoTableEntry* KWGeoFileHeader::FindInTable(int table, HashCode code) const
{
    const KWHashCodeTable* t = &m_Tables[table];
    const int32_t i = FindHashCodeIndex(code, t, s_TableInfo[table].m_EntrySize, MainExtent());
    return i < 0 ? nullptr : EntryAt<KWGeoTableEntry>(this, table, i);
}

KWGeoCommonObject* KWGeoFileHeader::GetSubZoneObject(HashCode code) const
{
    const KWGeoTableEntry* e = FindInTable(KW_GEOTABLE_SUBZONE, code);
    return e ? e->Target<KWGeoCommonObject>() : nullptr;
}

// Codes of the sub-zone type are sent to the sub-file table, ahead of the search that would find
// the sub-zone table. That is why GetSubZoneObject names its table directly. Returns -1 for a type
// without a table.
static int TableOfType(uint32_t type)
{
    if (type == KW_HASH_SUBZONE) return KW_GEOTABLE_SUBFILE;
    for (int t = 0; t < KW_GEOTABLE_COUNT; ++t)
        if (s_TableInfo[t].m_HashType == type) return t;
    return -1;
}

KWGeoTableEntry* KWGeoFileHeader::FindEntry(HashCode code) const
{
    const int t = TableOfType(HashCodeType(code));
    return t < 0 ? nullptr : FindInTable(t, code);
}

HashCode KWGeoFileHeader::ResolveHashCode(HashCode code) const
{
    const KWGeoTableEntry* e = FindEntry(code);
    return e ? e->m_Code : HashCode(-1);
}

// Replaces a code by one that carries the entry's position in its table. Failure is all bits set,
// which callers must test before they take an index out of the result.
HashCode KWGeoFileHeader::HashCodeToIndexCode(HashCode code) const
{
    const int t = TableOfType(HashCodeType(code));
    if (t < 0) return HashCode(-1);
    const int32_t i = FindHashCodeIndex(code, &m_Tables[t], s_TableInfo[t].m_EntrySize, MainExtent());
    return i < 0 ? HashCode(-1) : MakeIndexHashCode(code, uint32_t(i));
}

int32_t KWGeoFileHeader::FindType9Index(HashCode code) const
{
    if (HashCodeType(code) != 0x09) return -1;
    const HashCode indexCode = HashCodeToIndexCode(code);
    return indexCode == HashCode(-1) ? -1 : int32_t(HashCodeIndex(indexCode));
}

const KWHashCodeTable* GetHashCodeTable(const KWGeoFileHeader* header, uint32_t type)
{
    const int t = TableOfType(type);
    return t < 0 ? nullptr : &header->m_Tables[t];
}

uint32_t GetHashCodeEntrySize(uint32_t type)
{
    const int t = TableOfType(type);
    return t < 0 ? 0 : s_TableInfo[t].m_EntrySize;
}

void* KWGeoFileHeader::GetCompanionRecord(const KWGeoTableEntry* entry) const
{
    if (!entry || !m_Companion) return nullptr;
    // The companion file's data: a table of self-relative offsets from byte 12.
    auto* data = Platform::FromAddr32<uint8_t>(m_Companion);
    // The slot number comes from the entry: number 3 is the word at byte 12 + 4 * 3 = 24. The
    // offset in it counts from the slot itself, and 0 means there is no record.
    auto* slot = reinterpret_cast<int32_t*>(data + 12 + 4 * size_t(entry->m_Companion));
    return *slot ? SelfRelative<void>(slot, *slot) : nullptr;
}

void* KWGeoFileHeader::GetEntryCompanionRecord(HashCode code) const { return GetCompanionRecord(FindEntry(code)); }

KWTexture* KWGeoFileHeader::GetTexture(HashCode code) const
{
    if (!m_TexturePool) return nullptr;
    // The position in the texture table is also the position in the pool, because LinkGeoImage
    // creates one texture per entry in the same order.
    const int32_t i = FindHashCodeIndex(code, &m_Tables[KW_GEOTABLE_TEXTURE], 28, MainExtent());
    return i < 0 ? nullptr : Platform::FromAddr32<KWTexturePool>(m_TexturePool)->Get(uint32_t(i));
}

// Searches the sub-zones named in a list, in list order, so the first one that holds the code
// wins. The list has its count in word 0 and an index in every second word from word 2, so the
// second index is list[4]. Each sub-zone object has a count at byte 4 and 16-byte entries from
// byte 8, which must be sorted by their first word.
void* FindSortedHashEntry(HashCode code, const KWGeoFileHeader* header, const uint32_t* list)
{
    if (!list) return nullptr;
    const uint32_t count = list[0];
    const uint32_t subZones = uint32_t(TableCount(header, KW_GEOTABLE_SUBZONE));
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t index = list[2 + 2 * k];
        // Indices beyond the table and, below, sub-zones whose part is not in memory are passed
        // over; the search goes on with the next one.
        if (index >= subZones) continue;
        const auto* e = EntryAt<const KWGeoTableEntry>(header, KW_GEOTABLE_SUBZONE, int32_t(index));
        const auto* object = e->Target<const uint8_t>();
        if (!object) continue;
        uint32_t n;
        std::memcpy(&n, object + 4, 4);
        const uint8_t* entries = object + 8;
        uint32_t low = 0, high = n;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            uint32_t c;
            std::memcpy(&c, entries + 16 * size_t(mid), 4);
            if (c == code) return const_cast<uint8_t*>(entries + 16 * size_t(mid));
            if (c < code) low = mid + 1; else high = mid;
        }
    }
    return nullptr;
}

// ----- Parts -----

int32_t KWGeoFileHeader::SubFileIndex(uint32_t indexOrCode) const
{
    // Values up to 0xFFFFFF are taken as part indices and returned unchecked, so 5 stays 5, while
    // 0x08000002 is looked up as a code. Callers have to compare the result with SubFileCount.
    if (indexOrCode <= 0xFFFFFF) return int32_t(indexOrCode);
    const int32_t i = FindHashCodeIndex(indexOrCode, &m_Tables[KW_GEOTABLE_SUBFILE], 16, MainExtent());
    return i;
}

bool KWGeoFileHeader::IsValidSubFile(uint32_t indexOrCode) const
{
    const int32_t i = SubFileIndex(indexOrCode);
    return i == 0 || (i > 0 && uint32_t(i) < SubFileCount());
}

// Describes where a part lies in memory. The main part sits inside the image, the others in blocks
// of their own whose first byte stands for file offset m_Start. Offset 0x4120 of a part starting
// at 0x4000 is therefore m_Data + 0x120. With check, a part whose dependencies are not loaded
// counts as unavailable.
bool KWGeoFileHeader::GetPartInfo(uint32_t index, bool check, KWGeoPartInfo* out) const
{
    const KWGeoSubFileEntry* e = SubFileEntry(index);
    if (!e) return false;
    uint8_t* data;
    if (index == 0) {
        data = ImageBytes(this) + e->m_Start;
    } else {
        const KWGeoSubFile* part = e->File();
        if (!part || !part->GetData()) return false;
        if (check && GetSubFileState(index, true) != KWGeoSubFile::Loaded) return false;
        data = static_cast<uint8_t*>(part->GetData());
    }
    out->m_Header = reinterpret_cast<const KWGeoPartHeader*>(data);
    out->m_Data = data;
    out->m_Start = e->m_Start;
    out->m_ResidentEnd = out->m_Header->m_ResidentEnd;
    return true;
}

const KWGeoPartHeader* KWGeoFileHeader::GetSubFileInfo(uint32_t indexOrCode, bool check) const
{
    const int32_t i = SubFileIndex(indexOrCode);
    if (i < 0) return nullptr;
    KWGeoPartInfo info;
    return GetPartInfo(uint32_t(i), check, &info) ? info.m_Header : nullptr;
}

// Dependencies are followed through loaded parts only; `visited` bounds the walk so
// that no list can make it loop.
static bool DependenciesLoaded(const KWGeoFileHeader* h, uint32_t index, uint64_t* visited, int depth);

// The part's own state, without regard to its dependencies. The main part counts as loaded because
// it comes with the image, and a part without a file object as NotLoaded.
static int32_t PartState(const KWGeoFileHeader* h, uint32_t index)
{
    if (index == 0) return KWGeoSubFile::Loaded;
    const KWGeoSubFileEntry* e = h->SubFileEntry(index);
    if (!e || !e->File()) return KWGeoSubFile::NotLoaded;
    return e->File()->GetState();
}

static bool DependenciesLoaded(const KWGeoFileHeader* h, uint32_t index, uint64_t* visited, int depth)
{
    // The part itself comes first: if it is not loaded there is no header to read a dependency
    // list from.
    if (PartState(h, index) != KWGeoSubFile::Loaded) return false;
    if (index == 0) return true;
    const KWGeoSubFileEntry* e = h->SubFileEntry(index);
    const auto* part = static_cast<const KWGeoPartHeader*>(e->File()->GetData());
    const uint16_t* list = part->Dependencies();
    if (!list) return true;
    // Gives up on very deep chains and reports them as not loaded, which keeps the recursion
    // bounded even for indices the visited bits do not cover.
    if (depth > 64) return false;
    for (uint32_t k = 0; k < list[0]; ++k) {
        const uint32_t d = list[1 + k];
        if (d == index) continue;
        // One bit per part for indices below 4096: part 70 is bit 6 of word 1. A part seen before
        // needs no second visit, because a failure there would already have ended the whole walk.
        if (d < 64 * 64 && (visited[d / 64] >> (d % 64) & 1)) continue;
        if (d < 64 * 64) visited[d / 64] |= uint64_t(1) << (d % 64);
        if (!DependenciesLoaded(h, d, visited, depth + 1)) return false;
    }
    return true;
}

// With check, a part that is in memory but still waits for a dependency is reported as Loading, so
// callers do not use it too early. An unknown code or an index past the table gives NotLoaded.
int32_t KWGeoFileHeader::GetSubFileState(uint32_t indexOrCode, bool check) const
{
    const int32_t i = SubFileIndex(indexOrCode);
    if (i == 0) return KWGeoSubFile::Loaded;
    if (i < 0 || uint32_t(i) >= SubFileCount()) return KWGeoSubFile::NotLoaded;
    const int32_t state = PartState(this, uint32_t(i));
    if (check && state == KWGeoSubFile::Loaded) {
        uint64_t visited[64] = {};
        if (!DependenciesLoaded(this, uint32_t(i), visited, 0)) return KWGeoSubFile::Loading;
    }
    return state;
}

// Takes the list from the header passed in, not from the file object, and asks for the checked
// state of each dependency, so indirect ones count as well. A part that lists itself is skipped,
// since it would otherwise depend on its own answer.
bool KWGeoFileHeader::AreSubFileDependenciesLoaded(const KWGeoPartHeader* part, uint32_t index) const
{
    if (PartState(this, index) != KWGeoSubFile::Loaded) return false;
    const uint16_t* list = part->Dependencies();
    if (!list) return true;
    for (uint32_t k = 0; k < list[0]; ++k) {
        if (list[1 + k] == index) continue;
        if (GetSubFileState(list[1 + k], true) != KWGeoSubFile::Loaded) return false;
    }
    return true;
}

// ----- Linking -----

static bool RelocateTable(KWGeoFileHeader* h, int table)
{
    // Serves both the first link and later relinks: addresses are computed afresh each time, while
    // objects already installed are not constructed again. Entries whose part is not available get
    // address 0 and are filled in by a later call. At a fault the entry's address is cleared and
    // the walk stops, leaving earlier entries as they are.
    const KWGeoTableInfo& info = s_TableInfo[table];
    const int32_t n = TableCount(h, table);
    int32_t lastPart = -1;
    KWGeoPartInfo part{};
    bool havePart = false;
    for (int32_t i = 0; i < n; ++i) {
        auto* e = EntryAt<KWGeoTableEntry>(h, table, i);
        const int32_t p = int32_t(e->PartIndex());
        // Neighbouring entries often share a part, so the lookup, which may walk dependencies, is
        // repeated only when the part changes.
        if (p != lastPart) {
            havePart = h->GetPartInfo(uint32_t(p), true, &part);
            lastPart = p;
        }
        uint8_t* address = havePart ? SelfRelative<uint8_t>(part.m_Data, int64_t(e->m_FileOffset) - part.m_Start) : nullptr;
        // Saved before it is overwritten, since a swoosh record that was linked earlier holds
        // addresses based on its old place. On the first link the value is 0, because
        // ClearRunTimeWords cleared it.
        const uint32_t previousAddress = e->m_Address;
        e->m_Address = address ? Platform::ToAddr32(address) : 0;
        if (table == KW_GEOTABLE_SWOOSH && address) {
            // The record's table offsets become addresses (moved along on a relink).
            const uint8_t* end = part.m_Data + (part.m_ResidentEnd - part.m_Start);
            if (const char* fault = KWSwooshDef::Link(address, {part.m_Data, end}, h->m_TextureCount, previousAddress)) {
                KWGeoLinkFailed("swoosh entry %d: %s", i, fault);
                e->m_Address = 0;
                return false;
            }
        }
        if (table == KW_GEOTABLE_TEXTURE && address) {
            // The image as the upload reads it must lie inside its part's resident data.
            const uint8_t* end = part.m_Data + (part.m_ResidentEnd - part.m_Start);
            if (const char* fault = reinterpret_cast<const KWTextureImage*>(address)->Check(part.m_Data, end)) {
                KWGeoLinkFailed("texture entry %d: %s", i, fault);
                e->m_Address = 0;
                return false;
            }
        }
        if ((table == KW_GEOTABLE_TYPE9 || table == KW_GEOTABLE_TYPE10) && address) {
            // Command sets and play lists are read in place by the skeletal animators.
            const KWDataExtent x{part.m_Data, part.m_Data + (part.m_ResidentEnd - part.m_Start)};
            uint32_t count;
            // The element count is the last word of these 20-byte entries, at byte 16.
            std::memcpy(&count, reinterpret_cast<const uint8_t*>(e) + 16, 4);
            const char* fault = table == KW_GEOTABLE_TYPE9 ? KWAnimCommandSet::Check(address, count, x)
                                                           : KWAnimPlayList::Check(address, count, x);
            if (fault) {
                KWGeoLinkFailed("%s entry %d: %s", table == KW_GEOTABLE_TYPE9 ? "command-set" : "play-list", i, fault);
                e->m_Address = 0;
                return false;
            }
        }
        if (info.m_Pairs == 2) {
            auto* a = reinterpret_cast<KWGeoAnimEntry*>(e);
            // The key data of the main part may lie beyond the image: only its address
            // is computed here; the animation streams it (or uploads it from a sub-file).
            a->m_KeyAddress =
                havePart ? Platform::ToAddr32(SelfRelative(part.m_Data, int64_t(a->m_KeyOffset) - part.m_Start)) : 0;
        }
        // Data entries are finished here, and so are objects from an earlier pass. Constructing
        // those again would overwrite their live state.
        if (!info.m_IsObject || !address || e->IsInstalled()) continue;

        // A new object: its space runs to the end of its part's resident data.
        const uint32_t space = uint32_t(part.m_ResidentEnd - e->m_FileOffset);
        // The class code has to be read before construction, which builds the object over the same
        // bytes.
        const uint32_t classCode = *reinterpret_cast<const uint32_t*>(address);
        if (classCode > kMaxClassCode) {
            KWGeoLinkFailed("table %d entry %d: the object at file offset %d holds no class code (0x%x)", table, i,
                            e->m_FileOffset, classCode);
            e->m_Address = 0;
            return false;
        }
        if (!ConstructGeoObject(address, int32_t(classCode), space)) {
            if (!KWGeoLinkHasFailed())  // an overlap is reported as such
                KWGeoLinkFailed("table %d entry %d: the object of class 0x%x at file offset %d does not fit its %u bytes",
                            table, i, classCode, e->m_FileOffset, space);
            e->m_Address = 0;
            return false;
        }
        auto* object = reinterpret_cast<KWGeoCommonObject*>(address);
        // Construction accepts object classes in general, so the entity table needs its own test
        // that the result really derives from the base entity.
        if (table == KW_GEOTABLE_ENTITY && !object->IsKindOf(&KWGeoBaseEntity::s_Class)) {
            KWGeoLinkFailed("entity entry %d: class 0x%x at file offset %d is no entity class", i, classCode,
                            e->m_FileOffset);
            e->m_Address = 0;
            return false;
        }
        const KWDataExtent saved = s_ObjectExtent;
        s_ObjectExtent = {part.m_Data, part.m_Data + (part.m_ResidentEnd - part.m_Start)};
        // The bytes it holds inline are claimed before its Link writes anything. Inline
        // bytes outside the part are left to the Link, which refuses them.
        uint8_t* const inlineBytes = address + object->GetClass()->m_InstanceSize;
        // Asked only after construction, because the answer depends on the object's class and on
        // the counts stored in it.
        const size_t extra = GeoObjectInlineExtra(object);
        if (extra && s_ObjectExtent.Contains(inlineBytes, extra)) KWGeoLinkClaim(inlineBytes, extra, object);
        // Link returns nothing; a fault shows only in the shared context, which is tested once the
        // former extent has been restored.
        if (!KWGeoLinkHasFailed()) object->Link(h, e);
        s_ObjectExtent = saved;
        if (KWGeoLinkHasFailed()) {
            // A rejected object is neither installed nor unlinked later.
            e->m_Address = 0;
            return false;
        }
        // Set last, so UnlinkPartObjects calls Unlink only for objects whose Link went through.
        e->m_Part |= KWGeoTableEntry::kInstalled;
    }
    return true;
}

// Relocates the tables selected by the flags and returns false at the first fault. Tables done
// before it remain linked, so a caller that gives up on the image has to unlink it, as
// LinkGeoImage does. The shared guard and protected ranges are saved first and restored on both
// outcomes.
bool KWGeoFileHeader::RelocateTables(uint32_t tableFlags)
{
    // Objects installed now must stay off this image's header and tables.
    const ProtectedRanges saved = s_Protected;
    SetProtectedRanges(this);
    const KWGeoInstallGuard previous = SetGeoInstallGuard(&InstallGuard);
    const bool wasClaiming = s_Claiming;
    s_Claiming = true;
    // Claims from an earlier image or pass would be compared with this one's addresses, so each
    // relocation starts with none.
    s_Claims.SetCount(0);
    s_LongestClaim = 0;
    s_ClaimBase = reinterpret_cast<uintptr_t>(this);
    bool ok = true;
    for (int t : s_RelocateOrder) {
        if (!(tableFlags & s_TableInfo[t].m_Flag)) continue;
        if (!RelocateTable(this, t)) {
            ok = false;
            // Leaves the loop instead of the function, because the guard and the ranges below must
            // be restored after a fault too.
            break;
        }
    }
    s_Claims.ClearGrowableArray(true);
    s_Claiming = wasClaiming;
    SetGeoInstallGuard(previous);
    s_Protected = saved;
    if (ok) BindTextures();
    return ok;
}

// Points each pool texture at its table entry inside the image. As the entries move along with the
// block, this is repeated after every successful relocation, and it stops at the smaller of the
// two counts.
void KWGeoFileHeader::BindTextures()
{
    if (!m_TexturePool) return;
    auto* pool = Platform::FromAddr32<KWTexturePool>(m_TexturePool);
    const int32_t n = TableCount(this, KW_GEOTABLE_TEXTURE);
    for (int32_t i = 0; i < n && uint32_t(i) < pool->Count(); ++i)
        pool->Get(uint32_t(i))->SetRecord(EntryAt<KWTextureRecord>(this, KW_GEOTABLE_TEXTURE, i));
}

// Advances the textures named in the header's list. The step is scaled by the file's own speed: a
// frame step of 0.5 at speed 2 advances them by 1.
void KWGeoFileHeader::AnimateTextures(float frameStep)
{
    if (!m_TexturePool || !m_AnimTextureCount || !m_TextureAnim) return;
    const float speed = Platform::FromAddr32<KWGeoTextureAnimState>(m_TextureAnim)->m_Speed;
    auto* pool = Platform::FromAddr32<KWTexturePool>(m_TexturePool);
    // The list offset counts from the header field that stores it, so it stays correct when the
    // whole block moves.
    const uint8_t* list = SelfRelative<const uint8_t>(&m_AnimTextureList, m_AnimTextureList);
    for (uint32_t k = 0; k < m_AnimTextureCount; ++k) {
        uint16_t index;
        std::memcpy(&index, list + 2 * k, 2);
        if (KWTexture* t = pool->Get(index)) t->Update(frameStep * speed);
    }
}

// Notes the file range of one animation's key data for streaming. The end is exclusive, so a range
// that is empty or reversed is a fault. Ranges may come in any order, because StartAnimStream
// sorts them before it cuts chunks.
bool KWGeoFileHeader::AddAnimDataRange(int32_t start, int32_t end, HashCode code)
{
    if (end <= start) {
        KWGeoLinkFailed("animation 0x%x has the key-data range [%d, %d)", code, start, end);
        return false;
    }
    KWGeoAnimStream* stream = AnimStream();
    if (!stream) {
        KWGeoLinkFailed("animation 0x%x: no animation-data stream list", code);
        return false;
    }
    if (stream->m_Ranges.Add({start, end, code}) < 0) KWFatal("AddAnimDataRange - out of memory");
    return true;
}

void KWGeoFileHeader::UploadAnimChunk(const KWGeoAnimChunk& chunk, const uint8_t* bytes)
{
    KWGeoAnimStream* stream = AnimStream();
    if (!stream) return;
    for (int32_t i = chunk.m_FirstRange; i < chunk.m_FirstRange + chunk.m_RangeCount; ++i) {
        const KWGeoAnimRange& r = stream->m_Ranges[i];
        const KWGeoAnimEntry* e = FindAnim(r.m_Code);
        // An animation that cannot be found or has no address has no cache words to read, so its
        // bytes are skipped.
        if (!e || !e->m_Entry.m_Address) continue;
        // The cache words of the animation object: its entry and key-data size.
        const auto* cache = reinterpret_cast<const KWAnimCacheRef*>(e->m_Entry.Target<uint8_t>() + 4);
        // The buffer holds only this chunk, so the file offset is made relative to the chunk's
        // start: a range at 0x1080 in a chunk from 0x1000 begins at byte 0x80.
        g_AnimCache.UploadEntry(cache, bytes + (r.m_Start - chunk.m_Start));
    }
}

void KWGeoFileHeader::UnlinkPartObjects(uint32_t part, uint32_t tableFlags)
{
    for (int t : s_UnlinkObjectOrder) {
        if (!(tableFlags & s_TableInfo[t].m_Flag)) continue;
        const int32_t n = TableCount(this, t);
        KWGeoPartInfo info{};
        bool have = false;
        for (int32_t i = 0; i < n; ++i) {
            auto* e = EntryAt<KWGeoTableEntry>(this, t, i);
            if (e->PartIndex() != part || !e->IsInstalled()) continue;
            if (!have) {
                // Looked up only when an installed object turns up, so a part without objects
                // needs no data. The check is off because the objects must be unlinked even when a
                // dependency has already gone. An installed object without data cannot be unlinked
                // and is fatal.
                if (!GetPartInfo(part, false, &info))
                    KWFatal("UnlinkSubFile - part %u of the geometry file has no data", part);
                have = true;
            }
            // Computed from the file offset rather than read from the entry, whose address a
            // relink sets to 0 when a dependency is not loaded, although the object is still
            // installed.
            auto* object = reinterpret_cast<KWGeoCommonObject*>(info.m_Data + (e->m_FileOffset - info.m_Start));
            object->Unlink(this, e);
            e->m_Address = 0;
            // With the mark gone, the entry counts as new, and the next relocation constructs its
            // object again.
            e->m_Part &= uint16_t(~KWGeoTableEntry::kInstalled);
        }
    }
}

// Data tables come first and just lose their addresses, since nothing was constructed for them;
// objects then get their Unlink call. Both steps touch only the entries of the given part, and an
// unknown part is ignored.
void KWGeoFileHeader::UnlinkSubFile(uint32_t indexOrCode, uint32_t tableFlags)
{
    const int32_t index = SubFileIndex(indexOrCode);
    if (index < 0 || uint32_t(index) >= SubFileCount()) return;
    const uint32_t part = uint32_t(index);
    for (int t : s_UnlinkDataOrder) {
        if (!(tableFlags & s_TableInfo[t].m_Flag)) continue;
        const int32_t n = TableCount(this, t);
        for (int32_t i = 0; i < n; ++i) {
            auto* e = EntryAt<KWGeoTableEntry>(this, t, i);
            if (e->PartIndex() == part) e->m_Address = 0;
        }
    }
    UnlinkPartObjects(part, tableFlags);
}

// ----- Validation -----

namespace {

struct Validator {
    const KWGeoFileHeader* h;
    uint32_t size;
    uint32_t fileSize;

    bool Fail(const char* what) const
    {
        // The text is passed as an argument and not as the format, so a percent sign in it would
        // be printed as it stands.
        KWGeoLinkFailed("%s", what);
        return false;
    }
};

// A dependency or dependants list inside [lo, hi) of the image, with every index
// below `parts`.
bool CheckList(const uint16_t* list, const uint8_t* lo, const uint8_t* hi, uint32_t parts, const char* what)
{
    if (!list) return true;
    const KWDataExtent x{lo, hi};
    // Tests run from left to right: the two count bytes must lie inside before the count is read,
    // and then the whole list. A list of 3 parts takes 2 + 2 * 3 = 8 bytes.
    if ((reinterpret_cast<uintptr_t>(list) & 1) || !x.Contains(list, 2) || !x.Contains(list, 2 + 2 * size_t(list[0]))) {
        KWGeoLinkFailed("%s lies outside its part", what);
        return false;
    }
    for (uint32_t k = 0; k < list[0]; ++k) {
        if (list[1 + k] >= parts) {
            KWGeoLinkFailed("%s names part %u of %u", what, list[1 + k], parts);
            return false;
        }
    }
    return true;
}

// Scratch memory of the validation, from the engine heap.
template <typename T>
struct ScratchArray {
    // Asks for at least 4 bytes even for 0 elements and sets each element to T(), so marks start
    // at 0 and header pointers at null. Running out of memory is fatal, and the destructor frees
    // the block on each early return of the validation.
    explicit ScratchArray(uint32_t n) : p(static_cast<T*>(MemAlloc(n ? n * uint32_t(sizeof(T)) : 4))) {
        if (!p) KWFatal("ValidateImage - out of memory");
        for (uint32_t i = 0; i < n; ++i) p[i] = T();
    }
    ~ScratchArray() { MemFree(p); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T& operator[](size_t i) { return p[i]; }
    T* p;
};

// Depth-first search (iterative) for a cycle among the parts whose headers are in
// the image. mark: 0 unseen, 1 on the current path, 2 done.
bool HasCycle(ScratchArray<const KWGeoPartHeader*>& parts, uint32_t root, ScratchArray<uint8_t>& mark,
              ScratchArray<uint32_t>& stackNode, ScratchArray<uint32_t>& stackNext)
{
    // The stacks have one slot per part, which suffices because a part is pushed only while
    // unseen. For 1 depending on 2 and 2 on 1, part 2 is pushed from 1, then finds part 1 still
    // marked as on the path, which is the cycle.
    int32_t top = 0;
    stackNode[0] = root;
    stackNext[0] = 0;
    mark[root] = 1;
    while (top >= 0) {
        const uint32_t at = stackNode[size_t(top)];
        const KWGeoPartHeader* p = parts[at];
        // A part whose header is not in the image has a null pointer here and is treated as having
        // no dependencies.
        const uint16_t* list = p ? p->Dependencies() : nullptr;
        // Stores the position of the next dependency before going deeper, so the search resumes
        // there when this part is on top again.
        const uint32_t k = stackNext[size_t(top)]++;
        if (!list || k >= list[0]) {
            mark[at] = 2;
            --top;
            continue;
        }
        const uint32_t d = list[1 + k];
        if (d == at) continue;  // a part may list itself
        if (mark[d] == 1) return true;
        if (mark[d] == 0) {
            mark[d] = 1;
            ++top;
            stackNode[size_t(top)] = d;
            stackNext[size_t(top)] = 0;
        }
    }
    return false;
}

}  // namespace

bool KWGeoFileHeader::ValidateImage(uint32_t size, uint32_t fileSize, const char* name) const
{
    (void)name;
    // The order of the checks matters: each one reads only what the earlier ones have shown to lie
    // inside the image, starting with the header itself.
    Validator v{this, size, fileSize};
    if (size < kSize) return v.Fail("truncated header");
    const uint8_t* image = ImageBytes(this);
    const KWDataExtent whole{image, image + size};

    // The sub-file table and the main part.
    if (!CheckHashCodeTable(&m_Tables[KW_GEOTABLE_SUBFILE], 16, whole) || TableCount(this, KW_GEOTABLE_SUBFILE) < 1)
        return v.Fail("the sub-file table is malformed or has no main-part entry");
    const uint32_t parts = SubFileCount();
    const KWGeoSubFileEntry* main = SubFileEntry(0);
    // Offsets are multiples of 4, and 16 bytes must remain for the part header, which is read
    // next.
    if (main->m_Start < 0 || (main->m_Start & 3) || uint32_t(main->m_Start) > size - 16 || main->m_End < main->m_Start)
        return v.Fail("the main part's range lies outside the image");
    const auto* mainHeader = reinterpret_cast<const KWGeoPartHeader*>(image + main->m_Start);
    // The sum is made in 64 bits so that a start near the 32-bit limit cannot wrap. The resident
    // end must also cover the file header, because the image is later cut at this offset.
    if (int64_t(mainHeader->m_ResidentEnd) < int64_t(main->m_Start) + 16 || uint32_t(mainHeader->m_ResidentEnd) > size ||
        mainHeader->m_ResidentEnd < int32_t(kSize) || mainHeader->m_ResidentEnd > main->m_End)
        return v.Fail("the main part's resident end lies outside the image");
    const KWDataExtent mainExtent{image, image + mainHeader->m_ResidentEnd};
    // The sub-file table must stay readable after the image is cut to the main part.
    if (!CheckHashCodeTable(&m_Tables[KW_GEOTABLE_SUBFILE], 16, mainExtent))
        return v.Fail("the sub-file table lies outside the main part");

    // Part ranges and the part headers that are in the image.
    ScratchArray<const KWGeoPartHeader*> headers(parts);
    headers[0] = mainHeader;
    for (uint32_t p = 1; p < parts; ++p) {
        const KWGeoSubFileEntry* e = SubFileEntry(p);
        if (e->m_Start < 0 || int64_t(e->m_End) < int64_t(e->m_Start) + 16 || uint32_t(e->m_End) > fileSize || (e->m_Start & 3)) {
            KWGeoLinkFailed("part %u's range [%d, %d) lies outside the file", p, e->m_Start, e->m_End);
            return false;
        }
        if (uint32_t(e->m_End) > size) continue;  // its header is checked when it loads
        const auto* ph = reinterpret_cast<const KWGeoPartHeader*>(image + e->m_Start);
        if (int64_t(ph->m_ResidentEnd) < int64_t(e->m_Start) + 16 || ph->m_ResidentEnd > e->m_End) {
            KWGeoLinkFailed("part %u's resident end %d lies outside its range", p, ph->m_ResidentEnd);
            return false;
        }
        headers[p] = ph;
    }
    for (uint32_t p = 0; p < parts; ++p) {
        const KWGeoPartHeader* ph = headers[p];
        if (!ph) continue;
        const uint8_t* lo = reinterpret_cast<const uint8_t*>(ph);
        // The resident end is a file offset, so it is added to the image's start and not to the
        // part's.
        const uint8_t* hi = image + ph->m_ResidentEnd;
        if (!CheckList(ph->Dependencies(), lo, hi, parts, "a dependency list")) return false;
        if (!CheckList(ph->Dependants(), lo, hi, parts, "a dependants list")) return false;
    }
    {
        ScratchArray<uint8_t> mark(parts);
        ScratchArray<uint32_t> stackNode(parts), stackNext(parts);
        for (uint32_t p = 0; p < parts; ++p)
            if (mark[p] == 0 && HasCycle(headers, p, mark, stackNode, stackNext)) return v.Fail("the parts' dependencies form a cycle");
    }

    // Every table and every entry's part and offset.
    for (int t = 1; t < KW_GEOTABLE_COUNT; ++t) {
        const KWGeoTableInfo& info = s_TableInfo[t];
        if (!CheckHashCodeTable(&m_Tables[t], info.m_EntrySize, mainExtent)) {
            KWGeoLinkFailed("table %d lies outside the main part or is malformed", t);
            return false;
        }
        const int32_t n = TableCount(this, t);
        for (int32_t i = 0; i < n; ++i) {
            const auto* e = EntryAt<const KWGeoTableEntry>(this, t, i);
            const uint32_t p = e->PartIndex();
            if (p >= parts) {
                KWGeoLinkFailed("table %d entry %d names part %u of %u", t, i, p, parts);
                return false;
            }
            const KWGeoSubFileEntry* pe = SubFileEntry(p);
            // Entries of the main part may point anywhere from the image's start to its resident
            // end; entries of other parts have to stay within their part's file range.
            const int32_t lo = p == 0 ? 0 : pe->m_Start;
            const int32_t hi = p == 0 ? mainHeader->m_ResidentEnd : pe->m_End;
            if (e->m_FileOffset & 3) {
                KWGeoLinkFailed("table %d entry %d: offset %d is misaligned", t, i, e->m_FileOffset);
                return false;
            }
            // Leaves room for the 4-byte word at the offset: in a part [0x100, 0x200) the last
            // accepted offset is 0x1FC.
            if (e->m_FileOffset < lo || e->m_FileOffset > hi - 4) {
                KWGeoLinkFailed("table %d entry %d: offset %d lies outside its part [%d, %d)", t, i, e->m_FileOffset, lo,
                                hi);
                return false;
            }
            if (info.m_Pairs == 2) {
                const auto* a = reinterpret_cast<const KWGeoAnimEntry*>(e);
                // Added in 64 bits, so a large key size cannot wrap round and seem to end inside
                // the part.
                const int64_t keyEnd = int64_t(a->m_KeyOffset) + a->m_KeySize;
                const int64_t keyLo = p == 0 ? 0 : pe->m_Start;
                // Key data of the main part may lie anywhere up to the end of the file, because it
                // is streamed and does not have to be resident.
                const int64_t keyHi = p == 0 ? int64_t(fileSize) : pe->m_End;
                if (a->m_KeyOffset < keyLo || keyEnd > keyHi) {
                    KWGeoLinkFailed("animation entry %d: key data [%d, +%u) lies outside its part", i, a->m_KeyOffset,
                                    a->m_KeySize);
                    return false;
                }
            }
            if (t == KW_GEOTABLE_ENTITY) {
                const auto* ee = reinterpret_cast<const KWGeoEntityEntry*>(e);
                if (!CheckLevelList(this, ee, mainExtent)) return false;
            }
        }
    }

    // The linker writes run-time words into the header and every entry, and reads the
    // tables and the main part's header again while it relocates: none of them may lie
    // over another, or a write would move a table or an offset that was checked.
    {
        uintptr_t begin[KW_GEOTABLE_COUNT + 2], end[KW_GEOTABLE_COUNT + 2];
        int owner[KW_GEOTABLE_COUNT + 2];
        int n = 0;
        const auto base = reinterpret_cast<uintptr_t>(image);
        // Owner -1 stands for the file header and -2 for the main part's header; tables use their
        // own index, which the report prints.
        begin[n] = base, end[n] = base + kSize, owner[n++] = -1;
        begin[n] = base + uint32_t(main->m_Start), end[n] = begin[n] + sizeof(KWGeoPartHeader), owner[n++] = -2;
        for (int t = 0; t < KW_GEOTABLE_COUNT; ++t) {
            const KWHashCodeTable& table = m_Tables[t];
            if (TableCount(this, t) <= 0) continue;
            const auto entries = reinterpret_cast<uintptr_t>(table.Entries());
            begin[n] = entries - (table.m_Mode < 0 ? 4 * uintptr_t(-int32_t(table.m_Mode)) : 0);
            end[n] = entries + uintptr_t(table.m_Count) * s_TableInfo[t].m_EntrySize;
            owner[n++] = t;
        }
        // Starts at the first table and compares it with both headers and the tables before it, so
        // each pair of tables is tested once.
        for (int i = 2; i < n; ++i)
            for (int k = 0; k < i; ++k) {
                if (begin[i] >= end[k] || begin[k] >= end[i]) continue;
                const char* what = owner[k] == -1 ? "the file header" : owner[k] == -2 ? "the main part's header" : "another table";
                KWGeoLinkFailed("table %d's entries lie over %s", owner[i], what);
                return false;
            }
    }

    // The animated texture list.
    if (m_AnimTextureCount) {
        const uint8_t* list = SelfRelative<const uint8_t>(&m_AnimTextureList, m_AnimTextureList);
        const uint32_t textures = uint32_t(TableCount(this, KW_GEOTABLE_TEXTURE));
        // The list is present only if its offset is not 0. A count without a list, an odd address
        // or a list reaching past the resident bytes is a fault.
        if (!m_AnimTextureList || (reinterpret_cast<uintptr_t>(list) & 1) ||
            !mainExtent.Contains(list, size_t(m_AnimTextureCount) * 2))
            return v.Fail("the animated texture list lies outside the main part");
        for (uint32_t k = 0; k < m_AnimTextureCount; ++k) {
            uint16_t index;
            std::memcpy(&index, list + 2 * k, 2);
            // AnimateTextures uses these numbers directly as pool positions, and the pool has one
            // texture per table entry.
            if (index >= textures) return v.Fail("the animated texture list names a texture the file lacks");
        }
    }
    return true;
}

// ----- Whole-image linking -----

namespace {

// Clears every run-time word the linker owns, whatever the file stored there.
void ClearRunTimeWords(KWGeoFileHeader* h)
{
    // Runs after the validation, since it walks the tables by their stored counts. Values left in
    // the file would otherwise be taken for live addresses.
    h->m_Companion = 0;
    h->m_TextureCount = 0;
    h->m_TexturePool = 0;
    h->m_TextureAnim = 0;
    h->m_AnimStream = 0;
    for (int t = 0; t < KW_GEOTABLE_COUNT; ++t) {
        const int32_t n = TableCount(h, t);
        for (int32_t i = 0; i < n; ++i) {
            if (t == KW_GEOTABLE_SUBFILE) {
                // PartState and GetPartInfo treat a nonzero word here as the part's file object.
                EntryAt<KWGeoSubFileEntry>(h, t, i)->m_File = 0;
                continue;
            }
            auto* e = EntryAt<KWGeoTableEntry>(h, t, i);
            e->m_Address = 0;
            // Clears the top bit and keeps the part index, so 0x8003 becomes 0x0003. An entry
            // stored as installed would otherwise be passed over instead of constructed.
            e->m_Part &= 0x7FFF;
            if (s_TableInfo[t].m_Pairs == 2) reinterpret_cast<KWGeoAnimEntry*>(e)->m_KeyAddress = 0;
        }
    }
}

}  // namespace

// Returns true with the image linked in place, or false with the reason in the link context. A
// validation fault leaves the image unchanged and nothing allocated; a relocation fault is undone
// here. The memory of the image stays with the caller in both cases.
bool LinkGeoImage(KWGeoFileHeader* header, uint32_t size, uint32_t fileSize, const char* name)
{
    KWGeoLinkContext& c = GetGeoLinkContext();
    c.m_Name = name ? name : "geometry file";
    c.m_FileSize = fileSize;
    c.m_Failed = false;
    c.m_Message[0] = 0;
    if (!header->ValidateImage(size, fileSize, name)) return false;
    ClearRunTimeWords(header);
    header->m_TextureAnim = Platform::ToAddr32(new KWGeoTextureAnimState);
    // The stream must exist before relocation, because AddAnimDataRange reports a fault when there
    // is none to add to.
    header->m_AnimStream = Platform::ToAddr32(new KWGeoAnimStream);
    const int32_t textures = TableCount(header, KW_GEOTABLE_TEXTURE);
    if (textures > 0) {
        auto* pool = new KWTexturePool;
        if (!pool || !pool->Create(textures))
            KWFatal("KWGeoFileHeader::CreateTextures - no memory for %d texture objects", textures);
        header->m_TexturePool = Platform::ToAddr32(pool);
        // Set before relocation, since linking a swoosh record takes the texture count.
        header->m_TextureCount = uint32_t(textures);
        for (int32_t i = 0; i < textures; ++i)
            pool->Get(uint32_t(i))->m_Id = EntryAt<KWGeoTableEntry>(header, KW_GEOTABLE_TEXTURE, i)->m_Code;
    }
    const auto* mainPart = header->GetSubFileInfo(0, false);
    // The main part's own flags choose which tables are relocated.
    if (!header->RelocateTables(mainPart->m_TableFlags)) {
        UnlinkGeoImage(header);
        return false;
    }
    return true;
}

// Unlinks the main part only, so the other parts must have been released before, as
// KWGeoFile::Release does. The image memory itself is not freed.
void UnlinkGeoImage(KWGeoFileHeader* header)
{
    // Objects are unlinked while stream, texture state and pool still exist, because their Unlink
    // receives the header that leads to these.
    header->UnlinkSubFile(0, KW_GEOFLAG_ALL);
    delete Platform::FromAddr32<KWGeoTextureAnimState>(header->m_TextureAnim);
    delete header->AnimStream();
    header->m_TextureAnim = 0;
    header->m_AnimStream = 0;
    if (header->m_TexturePool) {
        delete Platform::FromAddr32<KWTexturePool>(header->m_TexturePool);
        header->m_TexturePool = 0;
        header->m_TextureCount = 0;
    }
}

// Links a private copy of the input and takes it apart again, so the caller's bytes are not
// changed. The visitor gets the header only for the length of its call; the copy is freed before
// the function returns. An input over 64 MiB or a failed allocation also gives false.
bool FuzzLinkGeoImage(const uint8_t* data, size_t size, KWGeoLinkedImageVisit linked, void* context)
{
    if (size > 0x4000000) return false;
    const uint32_t n = uint32_t(size);
    // Empty and very short inputs still get a block of 4 bytes, and the validation then rejects
    // them by their true size.
    auto* copy = static_cast<uint8_t*>(MemAlloc(n < 4 ? 4 : n, KW_ALLOC_ALIGN128));
    if (!copy) return false;
    if (n) std::memcpy(copy, data, n);
    // Anims register with the animation cache: without one, a small one is made for
    // the call and shut down after it (the fuzz target makes the game's, which lasts).
    const bool ownCache = !g_AnimCache.IsInitialised();
    if (ownCache) {
        g_AnimCache.Init(64, 0x40000);
        g_AnimCache.CreateSubcache(0x10000, 8);
    }
    auto* header = reinterpret_cast<KWGeoFileHeader*>(copy);
    const bool ok = LinkGeoImage(header, n, n, "fuzz input");
    if (ok) {
        if (linked) linked(header, context);
        UnlinkGeoImage(header);
    }
    MemFree(copy);
    // Comes after the unlinking, so the cache still exists while the image's animations are being
    // taken down.
    if (ownCache) g_AnimCache.Shutdown();
    return ok;
}
