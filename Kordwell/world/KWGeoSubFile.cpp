// Sub-file parts of geometry files: loading on demand, dependencies, the release
// countdown and dropping parts.
#include "Kordwell/world/KWGeoSubFile.h"

#include <initializer_list>

#include "Kordwell/core/KWLog.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

// A released part survives three calls of UpdateSubFileUnloads and is dropped on the fourth: the
// countdown goes 4, 3, 2, 1, and a value of 1 is no longer decremented but marks the part.
constexpr uint8_t kReleaseFrames = 4;

// Null covers both an index without an entry and an entry whose part object has not been created,
// so callers need only one test.
KWGeoSubFile* PartObject(const KWGeoFileHeader* h, uint32_t index)
{
    const KWGeoSubFileEntry* e = h->SubFileEntry(index);
    return e ? e->File() : nullptr;
}

// SubFileEntry hands out a const entry, hence the cast. The slot holds the object's address as a
// 32-bit value, with 0 for no object.
void SetPartObject(KWGeoFileHeader* h, uint32_t index, KWGeoSubFile* part)
{
    auto* e = const_cast<KWGeoSubFileEntry*>(h->SubFileEntry(index));
    if (e) e->m_File = part ? Platform::ToAddr32(part) : 0;
}

// The queue must let go of the part before the object is deleted, and the slot is cleared last so
// that PartObject stops returning the dead pointer. No tables are unlinked here, so a part with
// linked data has to go through UnlinkSubFile first.
void DeletePart(KWGeoFileHeader* h, uint32_t index)
{
    KWGeoSubFile* part = PartObject(h, index);
    if (!part) return;
    if (g_LoadQueue) g_LoadQueue->Cancel(part);
    delete part;
    SetPartObject(h, index, nullptr);
}

void OnPartMoved(void* data, int phase);

}  // namespace

// ----- KWGeoSubFile -----

bool KWGeoSubFile::OnLoaded()
{
    // Without a request the size is 0, which ValidatePart rejects as shorter than the 16-byte
    // header.
    const uint32_t size = m_pRequest ? m_pRequest->m_DataSize : 0;
    AdoptReadBuffer();
    KWGeoFileHeader* h = m_pOwner ? m_pOwner->GetHeader() : nullptr;
    if (!m_pData || !h) return false;
    GetGeoLinkContext().m_Failed = false;
    if (!h->ValidatePart(m_PartIndex, static_cast<const uint8_t*>(m_pData), size)) return false;
    // From here the memory manager may move the block. OnPartMoved then asks for a relink, because
    // the tables hold addresses inside it.
    MemSetRelocatable(m_pData, true);
    MemSetMoveCallback(m_pData, &OnPartMoved);
    m_State = Loaded;
    m_Countdown = 0;
    auto* part = static_cast<KWGeoPartHeader*>(m_pData);
    // The part's own table flags are merged with those of the parts reached through its dependants
    // lists, and the union is written back. With 0x1 here and 0x4 in a dependant, the tables for
    // 0x5 are relocated. The visited array is 4096 bytes, one bit for each part index below
    // 0x8000.
    uint32_t flags = part->m_TableFlags;
    uint8_t visited[0x8000 / 8] = {};
    h->CollectSubFileDependencies(&flags, m_PartIndex, visited);
    part->m_TableFlags = flags;
    if (!h->RelocateTables(flags)) {
        KWLogError("KWGeoSubFile::OnLoaded - part %u of %s: %s\n", m_PartIndex, m_pOwner->GetName(),
                   GetGeoLinkContext().m_Message);
        // Relocation may have linked some tables before it failed, so all of them are unlinked.
        // The Failed state then tells Release not to unlink a second time.
        h->UnlinkSubFile(m_PartIndex, KW_GEOFLAG_ALL);
        m_State = Failed;
        return false;
    }
    // Both values are offsets in the same space, so their difference is the length that stays in
    // memory: a start of 4096 and a resident end of 6144 keep 2048 bytes. If the reallocation
    // returns null, the full block stays in use.
    const int32_t start = h->SubFileEntry(m_PartIndex)->m_Start;
    if (void* shrunk = MemRealloc(m_pData, uint32_t(part->m_ResidentEnd - start))) m_pData = shrunk;
    if (h->m_Flags & KWGeoFileHeader::kKeepDependencies) h->LoadSubFileDependencies(true);
    return true;
}

bool KWGeoSubFile::Release()
{
    // Unlinking is skipped where it has already happened or has nothing to work on:
    // DropMarkedSubFiles unlinks marked parts itself, OnLoaded does so on a failed relocation, and
    // without data or a header there are no tables to clear.
    if (m_pData && !m_Marked && m_pOwner && m_pOwner->GetHeader() && m_State != Failed) {
        KWGeoFileHeader* h = m_pOwner->GetHeader();
        h->UnlinkSubFile(m_PartIndex, KW_GEOFLAG_ALL);
    }
    FreeData();
    return true;
}

// ----- Header operations -----

bool KWGeoFileHeader::ValidatePart(uint32_t index, const uint8_t* data, uint32_t size) const
{
    const KWGeoSubFileEntry* e = SubFileEntry(index);
    if (!e || size < 16) {
        KWGeoLinkFailed("part %u is shorter than its header", index);
        return false;
    }
    const auto* part = reinterpret_cast<const KWGeoPartHeader*>(data);
    // The subtraction is done in 64 bits so that extreme offsets cannot wrap. With a start of 4096
    // and a resident end of 4608 the length is 512, which must be at least 16 and no more than the
    // bytes read.
    const int64_t resident = int64_t(part->m_ResidentEnd) - e->m_Start;
    if (resident < 16 || resident > int64_t(size) || part->m_ResidentEnd > e->m_End) {
        KWGeoLinkFailed("part %u's resident end %d lies outside its bytes", index, part->m_ResidentEnd);
        return false;
    }
    const KWDataExtent x{data, data + resident};
    for (const uint16_t* list : {part->Dependencies(), part->Dependants()}) {
        if (!list) continue;
        // The order of the tests matters: the count in list[0] may be read only once the pointer
        // is known to be even and its first two bytes lie inside the part. A count of 3 then needs
        // 8 bytes, the count and three indices.
        if ((reinterpret_cast<uintptr_t>(list) & 1) || !x.Contains(list, 2) || !x.Contains(list, 2 + 2 * size_t(list[0]))) {
            KWGeoLinkFailed("a list of part %u lies outside the part", index);
            return false;
        }
        // Each listed index must name an existing part, because the dependency walks use these
        // values directly to look up parts.
        for (uint32_t k = 0; k < list[0]; ++k)
            if (list[1 + k] >= SubFileCount()) {
                KWGeoLinkFailed("a list of part %u names part %u", index, list[1 + k]);
                return false;
            }
    }
    return true;
}

// True means the part is usable now or, for an async call, that it has been queued. Index 0
// succeeds at once, as the loops over sub-file parts start at 1.
bool KWGeoFileHeader::LoadSubFile(uint32_t indexOrCode, bool async, int32_t priority)
{
    const int32_t i = SubFileIndex(indexOrCode);
    if (i == 0) return true;
    if (i < 0 || uint32_t(i) >= SubFileCount()) return false;
    const auto index = uint32_t(i);
    KWGeoSubFile* part = PartObject(this, index);
    KWGeoFile* owner = Owner();
    if (part) {
        switch (part->GetState()) {
        case KWFile::Loaded:
            return true;
        case KWFile::DeLoading:
            // The data is still in memory during the countdown, so the part is revived without a
            // read. This undoes what ReleaseSubFile did: the tables are linked again, the block
            // may move again and the owner's count drops by one.
            part->m_State = KWFile::Loaded;
            RelocateTables(KW_GEOFLAG_ALL);
            MemSetRelocatable(part->m_pData, true);
            if (owner && owner->m_PartsCountingDown) --owner->m_PartsCountingDown;
            return true;
        case KWFile::Loading:
            // Even after a blocking wait the result is false; a caller learns that the part is
            // loaded by asking again.
            if (!async && g_LoadQueue) g_LoadQueue->WaitForFile(part, true);
            return false;
        case KWFile::NotLoaded:
            break;
        // Queued and Failed parts end up here, so a failed part is not retried by this call.
        default:
            return false;
        }
    }
    if (!g_LoadQueue || !owner) return false;
    if (!part) {
        KWPackedFileEntry* entry = g_LoadQueue->FindEntryByHash(owner->m_Code);
        if (!entry) return false;
        const KWGeoSubFileEntry* e = SubFileEntry(index);
        part = new KWGeoSubFile(owner, uint16_t(index));
        // The part is read as a slice of the owner's packed file, starting at m_Start. Its length
        // is rounded up to a multiple of 32, so 100 bytes become 128.
        part->SetName(KWString(entry->m_pName), int32_t((uint32_t(e->m_End - e->m_Start) + 31) & ~31u), e->m_Start);
        // The slot is filled before loading starts, because the load path and OnPartMoved find
        // parts through it.
        SetPartObject(this, index, part);
    }
    if (async) {
        g_LoadQueue->Request(part, priority, false);
        return part->GetState() == KWFile::Queued;
    }
    g_LoadQueue->Load(part);
    return part->GetState() == KWFile::Loaded;
}

// Releasing a loaded part only starts its countdown; UpdateSubFileUnloads does the dropping. Index
// 0, bad indices and parts without an object are ignored, and the result is true in every case.
bool KWGeoFileHeader::ReleaseSubFile(uint32_t indexOrCode)
{
    const int32_t i = SubFileIndex(indexOrCode);
    if (i <= 0 || uint32_t(i) >= SubFileCount()) return true;
    KWGeoSubFile* part = PartObject(this, uint32_t(i));
    if (!part) return true;
    KWGeoFile* owner = Owner();
    if (part->GetState() == KWFile::Loaded) {
        part->m_State = KWFile::DeLoading;
        part->m_Countdown = kReleaseFrames;
        // The block is pinned for the length of the countdown, and LoadSubFile lifts this if the
        // part is wanted again.
        MemSetRelocatable(part->m_pData, false);
        if (owner) {
            ++owner->m_PartsCountingDown;
            owner->m_RelinkNeeded = 1;
        }
    } else if (part->GetState() != KWFile::DeLoading && g_LoadQueue) {
        g_LoadQueue->Cancel(part);
    }
    return true;
}

// This drops parts at once instead of counting down. Loaded and counting parts are only marked in
// the loop and then dropped together, while parts in other states are deleted directly. The result
// tells whether any part object existed.
bool KWGeoFileHeader::ReleaseAllSubFiles()
{
    bool any = false, marked = false;
    KWGeoFile* owner = Owner();
    for (uint32_t p = 1; p < SubFileCount(); ++p) {
        KWGeoSubFile* part = PartObject(this, p);
        if (!part) continue;
        any = true;
        switch (part->GetState()) {
        case KWFile::NotLoaded:
            DeletePart(this, p);
            break;
        case KWFile::DeLoading:
            if (owner && owner->m_PartsCountingDown) --owner->m_PartsCountingDown;
            [[fallthrough]];
        case KWFile::Loaded:
            part->m_Marked = 1;
            marked = true;
            break;
        default:
            DeletePart(this, p);
            break;
        }
    }
    if (marked) DropMarkedSubFiles();
    return any;
}

void KWGeoFileHeader::UnloadSubFiles()
{
    // If no part object existed, the tables are left alone and the generation does not change.
    if (!ReleaseAllSubFiles()) return;
    RelocateTables(KW_GEOFLAG_ALL);
    if (KWGeoFile* owner = Owner()) ++owner->m_Generation;
}

// Two passes are needed: every marked part with data is unlinked before the first one is deleted,
// so no memory goes away while another marked part is still linked.
void KWGeoFileHeader::DropMarkedSubFiles()
{
    for (uint32_t p = 1; p < SubFileCount(); ++p) {
        KWGeoSubFile* part = PartObject(this, p);
        if (part && part->m_Marked && part->GetData()) UnlinkSubFile(p, KW_GEOFLAG_ALL);
    }
    for (uint32_t p = 1; p < SubFileCount(); ++p) {
        KWGeoSubFile* part = PartObject(this, p);
        if (part && part->m_Marked) DeletePart(this, p);
    }
}

void KWGeoFileHeader::CollectSubFileDependencies(uint32_t* flags, uint32_t index, uint8_t* visited) const
{
    // Depth first over the dependants lists, with an explicit stack: a chain of parts
    // as long as the file allows cannot exhaust the program's stack.
    const uint32_t count = SubFileCount();
    // An index is marked as visited when it is pushed, so it enters the stack at most once and
    // count slots are enough, even when the lists form a cycle. Ten parts take 24 bytes, room for
    // twelve indices.
    auto* stack = static_cast<uint16_t*>(MemAlloc(4 + 2 * count));
    if (!stack) KWFatal("CollectSubFileDependencies - out of memory");
    uint32_t top = 0;
    auto push = [&](uint32_t i) {
        if (i >= count || (visited[i / 8] & (1u << (i % 8)))) return;
        visited[i / 8] |= uint8_t(1u << (i % 8));
        stack[top++] = uint16_t(i);
    };
    push(index);
    while (top) {
        const KWGeoPartHeader* part = GetSubFileInfo(stack[--top], false);
        // A part without an available header adds no flags, and the walk does not continue past
        // it.
        if (!part) continue;
        *flags |= part->m_TableFlags;
        if (const uint16_t* list = part->Dependants())
            for (uint32_t k = 0; k < list[0]; ++k) push(list[1 + k]);
    }
    MemFree(stack);
}

void KWGeoFileHeader::LoadSubFileDependencies(bool async)
{
    for (uint32_t p = 1; p < SubFileCount(); ++p) {
        KWGeoSubFile* part = PartObject(this, p);
        if (!part || !part->GetData()) continue;
        const auto* header = static_cast<const KWGeoPartHeader*>(part->GetData());
        if (const uint16_t* deps = header->Dependencies()) {
            for (uint32_t k = 0; k < deps[0]; ++k) {
                const int32_t state = GetSubFileState(deps[1 + k], true);
                // A dependency reported as DeLoading is passed on too, and LoadSubFile then ends
                // its countdown.
                if (state != KWFile::Loaded && state != KWFile::Loading) LoadSubFile(deps[1 + k], async, 0);
            }
        }
        if (!g_GeoSubFileRelease) continue;
        const uint16_t* dependants = header->Dependants();
        if (!dependants) continue;
        // A part with a null dependants list is kept, but one whose list is empty counts as not
        // needed and is released. A dependant that is queued, loading or counting down still holds
        // the part.
        bool needed = false;
        for (uint32_t k = 0; k < dependants[0] && !needed; ++k) {
            const KWGeoSubFile* d = PartObject(this, dependants[1 + k]);
            needed = d && d->GetState() != KWFile::NotLoaded;
        }
        if (!needed) ReleaseSubFile(p);
    }
}

bool KWGeoFileHeader::UpdateSubFileUnloads()
{
    bool marked = false;
    KWGeoFile* owner = Owner();
    for (uint32_t p = 1; p < SubFileCount(); ++p) {
        KWGeoSubFile* part = PartObject(this, p);
        if (!part || part->GetState() != KWFile::DeLoading) continue;
        if (part->m_Countdown > 1) {
            --part->m_Countdown;
            continue;
        }
        part->m_Countdown = 0;
        part->m_Marked = 1;
        marked = true;
        if (owner && owner->m_PartsCountingDown) --owner->m_PartsCountingDown;
    }
    if (marked) DropMarkedSubFiles();
    return marked;
}

namespace {

void OnPartMoved(void* data, int phase)
{
    // Only the owning file is flagged here; the addresses themselves are corrected by the later
    // relink. Files that are not linked are passed over.
    if (phase != KW_MOVE_AFTER) return;
    for (int32_t i = 0; i < GetGeoRegistryCount(); ++i) {
        KWGeoFile* f = GetGeoRegistryFile(i);
        KWGeoFileHeader* h = f->GetHeader();
        if (!h || !f->m_Linked) continue;
        for (uint32_t p = 1; p < h->SubFileCount(); ++p) {
            const KWGeoSubFile* part = h->SubFileEntry(p)->File();
            if (part && part->GetData() == data) {
                f->m_RelinkNeeded = 1;
                return;
            }
        }
    }
}

}  // namespace
