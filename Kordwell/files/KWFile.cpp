/*
 * Loads a named file asynchronously into a heap block. SetName builds the request, ReadIntoHeap
 * sizes and allocates the buffer and hands the request to the load queue, and OnLoaded takes the
 * finished buffer over. The buffer belongs to the request while it is filled and to m_pData
 * afterwards, and FreeData covers both places. A name must be set before reading, and the buffer
 * should be adopted only once IsReadDone holds.
 */
#include "Kordwell/files/KWFile.h"

#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"

#include <cstddef>
#include <cstring>

namespace {

void* CreateFile() { return new KWFile(); }

// Top end of the heap, 128-byte alignment.
constexpr uint32_t kReadBufferFlags = KW_ALLOC_TOP | KW_ALLOC_ALIGN128;
constexpr uint32_t kDoneCode = 0x83;
constexpr uint32_t kFailedCode = 0x43;

}  // namespace

const KWClassRecord KWFile::s_Class = {nullptr, "KWFile", sizeof(KWFile), &CreateFile, nullptr};

// The request comes from MemAlloc with no constructor run, so every field needs its starting value
// here.
void KWFileRequest::Reset(int32_t size, int32_t baseOffset)
{
    std::memset(m_Sections, 0, sizeof m_Sections);
    m_Size = size;
    m_BaseOffset = baseOffset;
    m_RequestId = 0;
    m_pReadBuffer = nullptr;
    m_DataSize = 0;
}

KWFile* KWFile::FromListNode(KWListNode* node)
{
    return node ? static_cast<KWFile*>(static_cast<KWListNodeEx*>(node)->m_pOwnerOrData) : nullptr;
}

KWFile::KWFile(const char* name, int32_t size, int32_t baseOffset)
{
    m_ListNode.m_pOwnerOrData = this;
    Init();
    SetName(KWString(name), size, baseOffset);
}

KWFile::KWFile(const KWString& name, int32_t size, int32_t baseOffset)
{
    m_ListNode.m_pOwnerOrData = this;
    Init();
    SetName(name, size, baseOffset);
}

// Overwrites the data and request pointers without freeing them, so it suits only a newly built
// object.
void KWFile::Init()
{
    m_Name = KWString();
    m_State = NotLoaded;
    m_pData = nullptr;
    m_pRequest = nullptr;
    m_Priority = 0;
}

KWFile::~KWFile()
{
    // The read is cancelled before its buffer and request are freed, so that nothing is still
    // filling them.
    if (g_LoadQueue) g_LoadQueue->Cancel(this);
    FreeData();
    MemFree(m_pRequest);
    m_pRequest = nullptr;
}

void KWFile::SetName(const KWString& name, int32_t size, int32_t baseOffset)
{
    // Must come before the request is freed, because the read buffer is reachable only through the
    // request.
    FreeData();
    MemFree(m_pRequest);
    m_pRequest = static_cast<KWFileRequest*>(MemAlloc(sizeof(KWFileRequest)));
    if (!m_pRequest) KWFatal("KWFile::SetName - no memory for the request of %s", name.Text());
    m_pRequest->Reset(size, baseOffset);
    m_Name = name;
    if (g_LoadQueue) {
        g_LoadQueue->FillSections(m_pRequest, m_Name);
    } else {
        // The sections borrow the characters of m_Name, so the name is assigned first and must not
        // change while the request uses them.
        for (KWFileSection& s : m_pRequest->m_Sections) s = {m_Name.Text(), 0, 0};
    }
}

uint32_t KWFile::QuerySize() const
{
    if (m_Name.IsEmpty()) return 0;
    if (g_LoadQueue) {
        if (const KWPackedFileEntry* entry = g_LoadQueue->FindEntryByName(m_Name.Text()))
            return uint32_t(entry->m_Size);
    }
    return g_AppCreation.m_LooseFileSize(m_Name.Text());
}

bool KWFile::Read() { return ReadIntoHeap(&g_DefaultHeap); }

bool KWFile::ReadIntoHeap(KWHeap* heap)
{
    if (!m_pRequest) KWFatal("KWFile::ReadIntoHeap - %s has no request", GetName());
    FreeData();

    uint32_t size = uint32_t(m_pRequest->m_Size);
    if (size == 0) size = QuerySize();
    if (size == 0) {
        m_State = NotFound;
        return false;
    }
    // Keeps the rounding from wrapping: 0xFFFFFFF0 + 31 would overflow and round to 0. An ordinary
    // size of 100 becomes 128 bytes to read, with 100 kept in m_DataSize.
    if (size > 0xFFFFFFFFu - 31) size = 0xFFFFFFFFu - 31;
    const uint32_t rounded = (size + 31) & ~31u;
    m_pRequest->m_Size = int32_t(rounded);
    m_pRequest->m_DataSize = size;
    void* buffer = heap ? heap->Alloc(rounded, kReadBufferFlags) : nullptr;
    if (!buffer) {
        // m_State is left alone here, so a caller can tell a memory shortage from a missing file,
        // which sets NotFound. A null heap also ends up here.
        g_MemOutOfMemory = 1;
        return false;
    }
    m_pRequest->m_pReadBuffer = buffer;
    if (!g_LoadQueue || !g_LoadQueue->StartRead(m_pRequest, m_Priority)) {
        // The read cannot be asked for at all: the file is not to be found this way.
        MemFree(m_pRequest->m_pReadBuffer);
        m_pRequest->m_pReadBuffer = nullptr;
        m_State = NotFound;
        return false;
    }
    // True means only that the read was started; the data pointer stays null until the buffer is
    // adopted.
    return true;
}

bool KWFile::OnLoaded()
{
    AdoptReadBuffer();
    m_State = Loaded;
    return true;
}

bool KWFile::Release()
{
    FreeData();
    return true;
}

void KWFile::AdoptReadBuffer()
{
    if (!m_pRequest) return;
    m_pData = m_pRequest->m_pReadBuffer;
    // Clearing the request's pointer leaves the block with one owner; otherwise FreeData would
    // free it twice.
    m_pRequest->m_pReadBuffer = nullptr;
    if (m_pData) MemSetOwner(m_pData, &m_pData);
}

// Leaves m_State unchanged, so a caller that drops the data must set the state itself.
void KWFile::FreeData()
{
    if (m_pRequest) {
        MemFree(m_pRequest->m_pReadBuffer);
        m_pRequest->m_pReadBuffer = nullptr;
    }
    MemFree(m_pData);
    m_pData = nullptr;
}

bool KWFile::IsReadDone() const
{
    if (!m_pRequest || !g_SoundClient) return false;
    const uint32_t id = uint32_t(m_pRequest->m_RequestId);
    const uint32_t status = g_SoundClient->GetStatusWord(int(id & 0xFF));
    // The serial must match too, as the slot may since have passed to another read. Request id
    // 0x502 means slot 2, serial 5: status 0x583 reports it done, while 0x683 belongs to a
    // different serial.
    return (status >> 8) == (id >> 8) && (status & 0xFF) == kDoneCode;
}

// False does not mean success: this and IsReadDone are both false while neither code is reported
// for this serial.
bool KWFile::IsReadFailed() const
{
    if (!m_pRequest || !g_SoundClient) return false;
    const uint32_t id = uint32_t(m_pRequest->m_RequestId);
    const uint32_t status = g_SoundClient->GetStatusWord(int(id & 0xFF));
    return (status >> 8) == (id >> 8) && (status & 0xFF) == kFailedCode;
}

const char* KWFile::StateName(int32_t state)
{
    // The order follows the State enum and the bound below uses Stopped as its last value, so a
    // new state has to be added in both places.
    static const char* const kNames[] = {"NotLoaded", "Queued",  "Loading",  "Loaded", "DeLoading",
                                         "Failed",    "NotFound", "Stopping", "Stopped"};
    return state >= 0 && state <= Stopped ? kNames[state] : "";
}
