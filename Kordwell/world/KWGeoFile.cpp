/*
 * Brings geometry files into memory, links their images and keeps the loaded files findable by
 * hash code. A code leads through the load queue's packed index to one pooled file object; Load
 * requests the read, and OnLoaded links the buffer, cuts it to the main part and registers the
 * file. If there is animation key data, the image pointer is then withheld until the last chunk
 * has arrived. UpdateGeoFiles has to run each frame, since release countdowns and pending relinks
 * advance only there. Pool, registry and the list of made objects are shared through s_Files.
 */
#include "Kordwell/world/KWGeoFile.h"

#include <new>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWObjectPool.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/world/KWGeoAnimStream.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"

bool g_GeoAutoLoad = false;
bool g_GeoSubFileRelease = true;

namespace {

void* CreateGeoFile() { return new KWGeoFile; }

// The code is kept beside the pointer so that a search does not touch the image, which is null
// while a file streams or counts down.
struct RegistryEntry {
    HashCode m_Code;
    KWGeoFile* m_pFile;
};

struct GeoFiles {
    KWObjectPool m_Pool{128, sizeof(KWGeoFile)};
    GrowableArray<RegistryEntry> m_Registry{0, 64};
    GrowableArray<KWGeoFile*> m_Made{0, 16};  // every object made, for shutdown
    ~GeoFiles() { DestroyGeoFiles(); }
};
GeoFiles s_Files KW_STATIC_ORDER(KW_PRIO_ENGINE_POOLS);

// Binary search over [low, high), which relies on Register keeping the codes ascending. With codes
// 10, 20, 30 and a search for 30, mid is 1, low becomes 2, and mid 2 matches. Returns -1 when the
// code is absent.
int32_t FindRegistered(HashCode code)
{
    int32_t low = 0, high = s_Files.m_Registry.GetCount();
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        const HashCode c = s_Files.m_Registry[mid].m_Code;
        if (c == code) return mid;
        if (c < code) low = mid + 1; else high = mid;
    }
    return -1;
}

// Duplicates are judged by object, not by code, so a file that loads again before it left the
// registry keeps its slot. A new entry goes before the first code that is not smaller: 20 lands at
// index 1 between 10 and 30.
void Register(KWGeoFile* file, HashCode code)
{
    GrowableArray<RegistryEntry>& r = s_Files.m_Registry;
    for (const RegistryEntry& e : r)
        if (e.m_pFile == file) return;
    int32_t at = 0;
    while (at < r.GetCount() && r[at].m_Code < code) ++at;
    const RegistryEntry entry{code, file};
    r.InsertAt(at, &entry, 1);
}

}  // namespace

void OnGeoImageMoved(void* data, int phase)
{
    if (phase != KW_MOVE_AFTER) return;
    for (const RegistryEntry& e : s_Files.m_Registry) {
        KWGeoFile* f = e.m_pFile;
        if (f->GetData() == data) {
            // A null image means the file is still streaming or counting down, and a move must not
            // make it usable early.
            if (f->m_pImage) f->m_pImage = static_cast<KWGeoFileHeader*>(data);
            f->m_RelinkNeeded = 1;
            return;
        }
    }
}

namespace {

// Rounds up to a multiple of 32: 33 gives 64, while 32 stays 32.
uint32_t RoundUp32(uint32_t n) { return (n + 31) & ~31u; }

}  // namespace

const KWClassRecord KWGeoFile::s_Class = {&KWFile::s_Class, "KWGeoFile", sizeof(KWGeoFile), &CreateGeoFile, nullptr};

KWGeoFile::~KWGeoFile()
{
    Release();
    KWItemEnv::ForgetMapFile(this);
}

// ----- Reading -----

bool KWGeoFile::Read()
{
    if (!m_pRequest) KWFatal("KWGeoFile::AllocateBuffer - %s has no request", GetName());
    // A buffer that is already there counts as success, so a repeated call does not allocate a
    // second one.
    if (m_pData) return true;
    if (m_pRequest->m_Size == 0) return false;
    return ReadIntoHeap(&g_LargeDataHeap);
}

bool KWGeoSubFile::Read()
{
    if (!m_pRequest) KWFatal("KWGeoSubFile::AllocateBuffer - %s has no request", GetName());
    if (m_pData) return true;
    return ReadIntoHeap(&g_LargeDataHeap);
}

bool KWGeoAnimDataFile::Read()
{
    if (!m_pRequest) KWFatal("KWGeoAnimDataFile::AllocateBuffer - %s has no request", GetName());
    if (m_pData) return true;
    return ReadIntoHeap(&g_LargeDataHeap);
}

// ----- KWGeoFile -----

bool KWGeoFile::OnLoaded()
{
    // Without a request the size is 0, which ends in the truncated-header rejection below.
    const uint32_t size = m_pRequest ? m_pRequest->m_DataSize : 0;
    AdoptReadBuffer();
    if (!m_pData) return false;
    m_PartsCountingDown = 0;
    m_Countdown = 0;
    m_RelinkNeeded = 0;
    auto* header = static_cast<KWGeoFileHeader*>(m_pData);
    // The file's own bytes must hold a header before anything is written into it.
    if (size < KWGeoFileHeader::kSize) {
        KWLogError("Geometry file %s rejected: truncated header (%u bytes)\n", GetName(), size);
        m_LoadError = "truncated header";
        return false;
    }
    header->m_Owner = Platform::ToAddr32(this);
    // The whole file is in memory at this point, so image size and file size are the same. On
    // failure m_Linked stays false, and a later Release frees the data without unlinking it again.
    if (!LinkGeoImage(header, size, size, GetName())) {
        m_LoadError = GetGeoLinkContext().m_Message;
        return false;
    }
    m_LoadError = "";
    header->m_Owner = Platform::ToAddr32(this);
    m_Linked = true;
    // The count starts at -1, so the first load gives generation 0. Release raises it too, which
    // lets a holder of old pointers notice both events.
    ++m_Generation;
    MemSetRelocatable(m_pData, true);
    MemSetMoveCallback(m_pData, &OnGeoImageMoved);
    m_State = Loaded;
    // Only the main part's resident bytes stay.
    const int32_t residentEnd = header->GetSubFileInfo(0, false)->m_ResidentEnd;
    if (void* shrunk = MemRealloc(m_pData, uint32_t(residentEnd))) {
        m_pData = shrunk;
        header = static_cast<KWGeoFileHeader*>(shrunk);
    }
    // Registered before streaming starts, because OnGeoImageMoved and UpdateGeoFiles reach a file
    // only through the registry.
    Register(this, header->m_Code);
    m_pImage = header;
    return StartAnimStream();
}

bool KWGeoFile::StartAnimStream()
{
    KWGeoAnimStream* stream = m_pImage->AnimStream();
    if (!stream || stream->m_Ranges.GetCount() == 0) return true;
    // Chunk files refer to ranges by index, so the order has to be settled before the first chunk
    // is cut and must hold until the last one.
    stream->SortRanges();
    KWPackedFileEntry* entry = g_LoadQueue ? g_LoadQueue->FindEntryByHash(m_Code) : nullptr;
    if (!entry) KWFatal("KWGeoFile::OnLoaded - %s has no packed index entry to stream from", GetName());
    KWGeoAnimChunk chunk;
    stream->ChunkAt(0, &chunk);
    auto* part = new KWGeoAnimDataFile(this, 0);
    // Read sizes are multiples of 32: a chunk from 0x1000 to 0x1234 has 0x234 bytes and is
    // requested as 0x240.
    part->SetName(KWString(entry->m_pName), int32_t(RoundUp32(uint32_t(chunk.m_End - chunk.m_Start))), chunk.m_Start);
    stream->m_ChunkFirst = 0;
    stream->m_ChunkFiles.Add(part);
    g_LoadQueue->AddPendingFirst(part);
    m_pImage = nullptr;  // usable once the last chunk has arrived
    return true;
}

bool KWGeoFile::Release()
{
    if (!m_pData) {
        m_pImage = nullptr;
        return true;
    }
    auto* header = static_cast<KWGeoFileHeader*>(m_pData);
    if (m_Linked) {
        header->ReleaseAllSubFiles();
        // The chunk files go before UnlinkGeoImage, which deletes the stream object that holds
        // their list.
        if (KWGeoAnimStream* stream = header->AnimStream()) {
            for (KWGeoAnimDataFile* chunk : stream->m_ChunkFiles) delete chunk;
            stream->m_ChunkFiles.SetCount(0);
        }
        UnlinkGeoImage(header);
        m_Linked = false;
    }
    ++m_Generation;
    FreeData();
    m_pImage = nullptr;
    m_LoadedSubZones = KWBitSet128{};
    return true;
}

bool KWGeoFile::Load(bool async, int32_t priority)
{
    switch (m_State) {
    case NotLoaded: {
        KWPackedFileEntry* entry = g_LoadQueue ? g_LoadQueue->FindEntryByHash(m_Code) : nullptr;
        if (!entry) return false;
        SetName(KWString(entry->m_pName), entry->m_Size, 0);
        if (async) {
            g_LoadQueue->Request(this, priority, false);
            return m_State == Queued;
        }
        g_LoadQueue->Load(this);
        return m_State == Loaded;
    }
    case Loading:
        if (!async) g_LoadQueue->WaitForFile(this, true);
        return false;
    case Loaded:
        return true;
    case DeLoading:
        // Takes back a release whose countdown is still running. The data never left memory, so
        // restoring the image pointer and relinking replaces a new read.
        m_State = Loaded;
        m_pImage = static_cast<KWGeoFileHeader*>(m_pData);
        MemSetRelocatable(m_pData, true);
        m_RelinkNeeded = 0;
        Relink(KW_GEOFLAG_ALL, true);
        return true;
    // A file that is already Queued ends here: a second call changes neither its priority nor its
    // mode, even when it asks for a synchronous load.
    default:
        return false;
    }
}

bool KWGeoFile::Release(bool immediate)
{
    if (!immediate && m_State == Loaded) {
        m_State = DeLoading;
        m_Countdown = kReleaseFrames;
        m_pImage = nullptr;
        // The block is pinned during the countdown, and the file stays registered so that Update
        // can finish the release or Load can revive it.
        MemSetRelocatable(m_pData, false);
        m_RelinkNeeded = 1;
        return true;
    }
    // A repeated request does not restart the countdown.
    if (!immediate && m_State == DeLoading) return true;
    if (g_LoadQueue) g_LoadQueue->Cancel(this);
    else {
        m_State = NotLoaded;
        Release();
    }
    return true;
}

void KWGeoFile::Relink(uint32_t tableFlags, bool newGeneration)
{
    // Uses the header rather than the image pointer, so that a file still waiting for its key data
    // is relinked too.
    KWGeoFileHeader* header = GetHeader();
    if (!header) return;
    if (!header->RelocateTables(tableFlags))
        KWLogError("KWGeoFile::Relink - %s: %s\n", GetName(), GetGeoLinkContext().m_Message);
    if (newGeneration) ++m_Generation;
}

void KWGeoFile::Update(bool relinkOnly)
{
    if (relinkOnly) {
        if (m_State == Loaded && m_RelinkNeeded) {
            Relink(KW_GEOFLAG_ALL, true);
            m_RelinkNeeded = 0;
        }
        return;
    }
    if (m_State == DeLoading) {
        // The countdown is an unsigned byte. From 4 it reaches 0 on the fourth update; a decrement
        // from 0 would wrap to 255, which the second test catches.
        if (--m_Countdown <= 0 || m_Countdown > kReleaseFrames) {
            if (g_LoadQueue) g_LoadQueue->Cancel(this);
        }
        return;
    }
    if (m_State != Loaded || !m_Linked) return;
    KWGeoFileHeader* header = GetHeader();
    if (m_PartsCountingDown) {
        if (header->UpdateSubFileUnloads()) m_RelinkNeeded = 1;
    } else if (header->m_Flags & KWGeoFileHeader::kKeepDependencies) {
        header->LoadSubFileDependencies(true);
    }
    if (m_RelinkNeeded) {
        Relink(KW_GEOFLAG_ALL, false);
        m_RelinkNeeded = 0;
    }
    header->AnimateTextures(g_FrameRate.scaledAOverRate);
}

// ----- KWGeoAnimDataFile -----

bool KWGeoAnimDataFile::OnLoaded()
{
    AdoptReadBuffer();
    m_State = Loaded;
    // The owner's image pointer is null while chunks are arriving, so the header is taken from its
    // data.
    KWGeoFileHeader* header = m_pOwner->GetHeader();
    KWGeoAnimStream* stream = header ? header->AnimStream() : nullptr;
    KWGeoAnimChunk chunk;
    if (stream && m_pData && stream->ChunkAt(m_FirstRange, &chunk)) {
        header->UploadAnimChunk(chunk, static_cast<const uint8_t*>(m_pData));
        KWGeoAnimChunk next;
        // Ranges are consecutive: a chunk of 5 ranges starting at 0 is followed by one starting at
        // 5. Only one chunk is requested at a time.
        const int32_t nextFirst = chunk.m_FirstRange + chunk.m_RangeCount;
        if (stream->ChunkAt(nextFirst, &next)) {
            auto* part = new KWGeoAnimDataFile(m_pOwner, nextFirst);
            part->SetName(m_Name, int32_t(RoundUp32(uint32_t(next.m_End - next.m_Start))), next.m_Start);
            stream->m_ChunkFirst = nextFirst;
            stream->m_ChunkFiles.Add(part);
            g_LoadQueue->AddPendingFirst(part);
        } else {
            m_pOwner->m_pImage = header;
        }
    }
    FreeData();
    return true;
}

// ----- Registry and lookups -----

KWGeoFile* GetGeoFile(HashCode code)
{
    const int32_t i = FindRegistered(code);
    return i >= 0 ? s_Files.m_Registry[i].m_pFile : GetGeoFileFromFileList(code);
}

KWGeoFile* GetGeoFileFromFileList(HashCode code)
{
    if (!g_LoadQueue) return nullptr;
    KWPackedFileEntry* entry = g_LoadQueue->FindEntryByHash(code);
    if (!entry) return nullptr;
    // An entry held by a file of another class gives null instead of a wrong cast.
    if (entry->m_pFile) return IsKindOf(entry->m_pFile, &KWGeoFile::s_Class) ? static_cast<KWGeoFile*>(entry->m_pFile) : nullptr;
    void* memory = s_Files.m_Pool.Allocate();
    if (!memory) return nullptr;
    auto* file = new (memory) KWGeoFile(code);
    entry->m_pFile = file;
    s_Files.m_Made.Add(file);
    return file;
}

KWGeoFile* LoadGeoFile(HashCode code, bool async, int32_t priority)
{
    KWGeoFile* file = GetGeoFileFromFileList(code);
    if (file) file->Load(async, priority);
    return file;
}

KWGeoFile* GetGeoFileAndLoadIfFlagged(HashCode code, bool async)
{
    KWGeoFile* file = GetGeoFileFromFileList(code);
    if (file && g_GeoAutoLoad) file->Load(async, 0);
    return file;
}

bool ReleaseGeoFileByHash(HashCode code, bool immediate)
{
    const int32_t i = FindRegistered(code);
    return i >= 0 && s_Files.m_Registry[i].m_pFile->Release(immediate);
}

void UpdateGeoFiles(bool relinkOnly)
{
    GrowableArray<RegistryEntry>& r = s_Files.m_Registry;
    // Runs from last to first so that removing an entry does not shift those still to be visited.
    for (int32_t i = r.GetCount() - 1; i >= 0; --i) {
        KWGeoFile* f = r[i].m_pFile;
        if (f->GetState() == KWFile::NotLoaded) {
            r.RemoveRange(i, 1);
            continue;
        }
        f->Update(relinkOnly);
    }
}

void RegisterGeoFile(KWGeoFile* file)
{
    if (file && file->GetImage()) Register(file, file->GetImage()->m_Code);
}

void UnregisterGeoFile(KWGeoFile* file)
{
    GrowableArray<RegistryEntry>& r = s_Files.m_Registry;
    for (int32_t i = 0; i < r.GetCount(); ++i)
        if (r[i].m_pFile == file) {
            r.RemoveRange(i, 1);
            return;
        }
}

int32_t GetGeoRegistryCount() { return s_Files.m_Registry.GetCount(); }
KWGeoFile* GetGeoRegistryFile(int32_t i) { return s_Files.m_Registry[i].m_pFile; }

void DestroyGeoFiles()
{
    s_Files.m_Registry.SetCount(0);
    for (KWGeoFile* f : s_Files.m_Made) {
        if (g_LoadQueue)
            if (KWPackedFileEntry* e = g_LoadQueue->FindEntryByHash(f->m_Code); e && e->m_pFile == f) e->m_pFile = nullptr;
        // The objects were built with placement new in pool memory, so their destructors are
        // called by hand before the pool itself is torn down.
        f->~KWGeoFile();
    }
    s_Files.m_Made.SetCount(0);
    s_Files.m_Pool.DestroyAnimatorPool();
}
