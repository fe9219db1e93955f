#include "Kordwell/files/KWLoadQueue.h"

#include "Kordwell/app/KWApp.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWFile.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Platform/PlatformPath.h"
#include "Platform/QuitFromOutside.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

KWLoadQueue* g_LoadQueue = nullptr;

// Set by a wait that saw the queue stop, cleared at the end of the next pump: a read
// that this pump retries and that still finds no memory fails for good (its slot is
// freed), where a pump of its own keeps it for the next try. Everything here runs on the
// game thread.
static bool s_WaitRetryFailsForGood = false;

// A compaction after a failed allocation may have moved geometry files: the load queue
// relinks them.
static void RelinkMovedGeoFiles()
{
    if (g_LoadQueue) g_LoadQueue->UpdateGeoFiles(true);
}
[[maybe_unused]] static const bool s_LoadQueueReclaimHook =
    (AddReclaimHook(KW_RECLAIM_AFTER_COMPACTION, RelinkMovedGeoFiles), true);

void SetLoadQueue(KWLoadQueue* queue) { g_LoadQueue = queue; }

void DestroyLoadQueue()
{
    KWLoadQueue* queue = g_LoadQueue;
    if (!queue) return;
    for (KWList* list : {&queue->m_Pending, &queue->m_Loaded}) {
        while (KWListNode* node = list->RemoveHead()) KWFile::FromListNode(node)->Release();
    }
    for (int i = 0; i < queue->m_Indexes.GetCount(); ++i) delete queue->m_Indexes[i];
    queue->m_Indexes.SetCount(0, 4);
    delete queue;
    g_LoadQueue = nullptr;
}

namespace {

const char* DataRoot() { return g_App ? g_App->GetDataRoot() : ""; }

}  // namespace

// The record path of a data name: "DATA/<name>" below the data root, written relative
// to the working folder, where the library resolves it. False when the name leaves
// the data root, the root lies outside the working folder, or the path does not fit.
bool MakeReadPath(const char* source, char (&out)[KWAudioFileRecord::kPathChars])
{
    out[0] = '\0';
    if (!source || !*source) return true;
    if (!Platform::IsSafeRelativeName(source)) {
        KWLogError("KWLoadQueue - \"%s\" leaves the data folder and is not read", source);
        return false;
    }
    std::string root = DataRoot();
    if (!root.empty() && root[0] == '/') {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        const std::string rel = ec ? std::string() : std::filesystem::path(root).lexically_relative(cwd).string();
        if (rel.empty() || rel.rfind("..", 0) == 0) {
            KWLogError("KWLoadQueue - the data root %s lies outside the working folder", root.c_str());
            return false;
        }
        root = rel == "." ? std::string() : rel;
    }
    const std::string path = Platform::JoinPath(root, std::string("DATA/") + Platform::ToSlashes(source));
    if (path.size() >= sizeof out) {
        KWLogError("KWLoadQueue - the path %s is longer than a read record holds (%zu characters)", path.c_str(),
                   sizeof out - 1);
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

void MakeDataPath(KWString& out, const char* name)
{
    const std::string path = Platform::JoinPath(DataRoot()[0] ? DataRoot() : ".",
                                                std::string("DATA/") + Platform::ToSlashes(name ? name : ""));
    out = path.c_str();
}

KWLoadQueue::KWLoadQueue() { m_Indexes.InitGrowableArray(0, 4); }

KWLoadQueue::~KWLoadQueue() = default;

void KWLoadQueue::RegisterWatchItems()
{
    if (!g_Watcher) return;
    const uint32_t engine = g_Watcher->FindNode("-Engine-", 0);
    const uint32_t section = g_Watcher->AddSection("Load Activity", engine);
    g_Watcher->AddItem("Display", section, KWWatcher::kBool, &m_Activity.m_Display);
    const struct {
        const char* name;
        int32_t* value;
        int32_t maximum;
    } ranged[] = {{"Position", &m_Activity.m_Position, 7}, {"Size", &m_Activity.m_Size, 7},
                  {"Alpha", &m_Activity.m_Alpha, 255}};
    for (const auto& r : ranged) {
        const uint32_t item = g_Watcher->AddItem(r.name, section, KWWatcher::kS32, r.value);
        g_Watcher->SetItemRange(item, 0, r.maximum, 1, false);
    }
}

void KWLoadQueue::Update()
{
    Pump();
    UpdateGeoFiles(false);
}

// The geometry files' per-frame update (countdowns, relinks, texture animation).
void KWLoadQueue::UpdateGeoFiles(bool relinkOnly) { ::UpdateGeoFiles(relinkOnly); }

// ---------------------------------------------------------------------------------
// Requests

KWFile* KWLoadQueue::Request(KWFile* file, int32_t priority, bool wait)
{
    if (!file) return nullptr;
    if (file->m_State != KWFile::NotLoaded || m_Pending.Contains(&file->m_ListNode)) return file;
    m_Pending.AddTail(&file->m_ListNode);
    file->m_State = KWFile::Queued;
    file->m_Priority = ~priority;
    if (wait) {
        WaitForFile(file, true);
        WaitForLoadQueue(true);
    }
    return file;
}

void KWLoadQueue::AddPendingFirst(KWFile* file)
{
    if (file) m_Pending.AddHead(&file->m_ListNode);
}

KWFile* KWLoadQueue::Load(KWFile* file)
{
    if (!file) return nullptr;
    if (file->m_State == KWFile::Loading) WaitForFile(file, true);
    if (file->m_State != KWFile::NotLoaded || m_Loaded.Contains(&file->m_ListNode)) return file;
    return Request(file, 0x7fffffff, true);
}

bool KWLoadQueue::IsBusy() const { return m_State != kIdle || !m_Pending.IsEmpty() || m_SlotsInUse > 0; }

int KWLoadQueue::FindSlot(const KWFile* file) const
{
    for (int i = 0; i < kSlots; ++i)
        if (m_Slots[i] == file) return i;
    return -1;
}

void KWLoadQueue::FreeSlot(int slot)
{
    if (!m_Slots[slot]) return;
    m_Slots[slot] = nullptr;
    --m_SlotsInUse;
}

// ---------------------------------------------------------------------------------
// The pump

void KWLoadQueue::Pump()
{
    // A stop lasts until the next pump, so a failed read is tried again.
    if (m_State == kStopped) m_State = kIdle;
    bool started = false;
    for (int i = 0; i < kSlots; ++i) {
        const int slot = (m_Rotation + i) % kSlots;
        if (m_SlotsInUse < kSlots && !m_Slots[slot] && !m_Pending.IsEmpty()) {
            KWFile* next = KWFile::FromListNode(m_Pending.RemoveHead());
            m_Slots[slot] = next;
            ++m_SlotsInUse;
            if (next->m_pRequest) next->m_pRequest->m_RequestId = int32_t(uint32_t(slot) | m_Serial << 8);
            m_Serial = (m_Serial + 1) & 0xFFFFFF;
        }
        KWFile* file = m_Slots[slot];
        if (!file) continue;
        switch (file->m_State) {
        case KWFile::NotLoaded:
        case KWFile::Queued:
        case KWFile::Loaded:
        case KWFile::DeLoading:
        case KWFile::Failed:
            if (m_State == kStopped) break;
            if (file->Read()) {
                file->m_State = KWFile::Loading;
                m_State |= kReading;
                started = true;
            } else {
                const bool notFound = file->m_State == KWFile::NotFound;
                file->m_State = KWFile::Failed;
                file->Release();
                m_State = kStopped;
                // A file without memory keeps its slot for the retry, unless this pump
                // is a wait's retry after the queue stopped: then it has failed for good.
                if (notFound || s_WaitRetryFailsForGood) FreeSlot(slot);
            }
            break;
        case KWFile::Loading:
            if (file->IsReadDone()) {
                FreeSlot(slot);
                if (file->OnLoaded()) {
                    file->m_State = KWFile::Loaded;
                    m_Loaded.AddTail(&file->m_ListNode);
                } else {
                    file->m_State = KWFile::Failed;
                    file->Release();
                    m_State = kStopped;
                }
            } else if (file->IsReadFailed()) {
                // The library gave the read up: the file fails and its slot is free.
                KWLogError("KWLoadQueue - reading %s failed", file->GetName());
                FreeSlot(slot);
                file->m_State = KWFile::Failed;
                file->Release();
            }
            break;
        default:
            break;
        }
    }
    if (started) m_Rotation = (m_Rotation + 1) % kSlots;
    if (m_State != kStopped && m_SlotsInUse == 0) m_State = kIdle;
    s_WaitRetryFailsForGood = false;
}

bool KWLoadQueue::StartRead(KWFileRequest* request, int32_t priority)
{
    if (!request || !g_SoundClient) return false;
    KWAudioFileRecord record;
    std::memset(&record, 0, sizeof record);
    for (int n = 0; n < 4; ++n) {
        const KWFileSection& s = request->m_Sections[n];
        record.volumeOffset[n] = uint32_t(s.m_Offset) + uint32_t(request->m_BaseOffset);
        if (!MakeReadPath(s.m_pSource, record.path[n])) return false;
    }
    record.size = uint32_t(request->m_Size);
    record.packed = request->m_Sections[0].m_Packed;
    g_SoundClient->StartFileRead(record, request->m_pReadBuffer, uint32_t(priority), uint32_t(request->m_RequestId));
    return true;
}

// ---------------------------------------------------------------------------------
// Cancelling and waiting

void KWLoadQueue::Cancel(KWFile* file)
{
    if (!file) return;
    const int slot = FindSlot(file);
    if (slot >= 0) {
        const uint32_t id = file->m_pRequest ? uint32_t(file->m_pRequest->m_RequestId) : uint32_t(slot);
        const uint32_t state = (g_SoundClient ? g_SoundClient->GetStatusWord(slot) : 0) & 0xF;
        if (state == 1 || state == 2 || file->m_State == KWFile::Loading) {
            if (g_SoundClient) g_SoundClient->SendAsyncStopFileRead(id);
            WaitForRead(slot, id);
        }
        FreeSlot(slot);
    }
    file->m_State = KWFile::NotLoaded;
    file->Release();
    if (m_Pending.Contains(&file->m_ListNode)) m_Pending.Remove(&file->m_ListNode);
    if (m_Loaded.Contains(&file->m_ListNode)) m_Loaded.Remove(&file->m_ListNode);
}

void KWLoadQueue::WaitForRead(int slot, uint32_t requestId)
{
    // Without a reader there is nothing to wait for.
    if (!g_SoundClient || !g_SoundClient->HasStatusBlock()) return;
    for (;;) {
        const uint32_t status = g_SoundClient->GetStatusWord(slot);
        if ((status >> 8) == (requestId >> 8) && (status & 0xF) == 3) return;
        g_SoundClient->Tick(1);
    }
}

namespace {

// A wait saw the queue stop: with recover one heap recovery pass, and the next pump fails
// for good a read that still finds no memory, so that no wait retries it for ever.
void OnWaitStopped(bool recover)
{
    if (recover) MemUpdate(1, 0);
    s_WaitRetryFailsForGood = true;
}

}  // namespace

// Both waits also end at once when a quit from outside (a signal, the window's close)
// waits, so that the main loop acts on it after the frame; the files stay in the queue.

void KWLoadQueue::WaitForFile(KWFile* file, bool recover)
{
    if (!file) return;
    while (!Platform::QuitWaiting()) {
        Pump();
        if (g_SoundClient) g_SoundClient->Tick(1);
        if (m_State == kStopped) {
            OnWaitStopped(recover);
            return;
        }
        if (file->m_State == KWFile::Loaded || file->m_State == KWFile::Failed) return;
    }
}

void WaitForLoadQueue(bool recover)
{
    KWLoadQueue* queue = g_LoadQueue;
    if (!queue) return;
    do {
        if (Platform::QuitWaiting()) return;
        queue->Pump();
        if (g_SoundClient) g_SoundClient->Tick(1);
        if (queue->m_State == KWLoadQueue::kStopped) OnWaitStopped(recover);
    } while (queue->IsBusy());
}

// ---------------------------------------------------------------------------------
// Packed indexes

void KWLoadQueue::MountFileList(const KWMountDescriptor& descriptor)
{
    KWPackedFileIndex* index = new KWPackedFileIndex(descriptor);
    m_Indexes.Add(index);
    if (g_SoundClient) g_SoundClient->CollectSoundFiles();
}

KWPackedFileEntry* KWLoadQueue::FindEntryByHash(HashCode code) const
{
    for (int i = 0; i < m_Indexes.GetCount(); ++i) {
        KWPackedFileEntry* e = m_Indexes[i]->FindByHash(code);
        if (e && e->IsPresent()) return e;
    }
    return nullptr;
}

KWPackedFileEntry* KWLoadQueue::FindEntryByName(const char* name) const
{
    for (int i = 0; i < m_Indexes.GetCount(); ++i) {
        KWPackedFileEntry* e = m_Indexes[i]->FindByName(name);
        if (e && e->IsPresent()) return e;
    }
    return nullptr;
}

KWPackedFileEntry* KWLoadQueue::FindEntryByFile(const KWFile* file) const
{
    for (int i = 0; i < m_Indexes.GetCount(); ++i) {
        KWPackedFileEntry* e = m_Indexes[i]->FindByFile(file);
        if (e && e->IsPresent()) return e;
    }
    return nullptr;
}

void KWLoadQueue::FillSections(KWFileRequest* request, const KWString& name) const
{
    if (!request) return;
    for (int i = 0; i < m_Indexes.GetCount(); ++i) {
        const KWPackedFileIndex* index = m_Indexes[i];
        const KWPackedFileEntry* e = m_Indexes[i]->FindByName(name.Text());
        if (!e) continue;
        for (int n = 0; n < 4; ++n)
            request->m_Sections[n] = {index->GetVolumeName(e->m_Pieces[n].m_Volume), e->m_Pieces[n].m_Offset, 1};
        return;
    }
    // A loose file in the data folder.
    for (KWFileSection& s : request->m_Sections) s = {name.Text(), 0, 0};
}

// ---------------------------------------------------------------------------------
// Read-activity indicator

void KWLoadQueue::DrawLoadActivity(KWLoadActivityCanvas& canvas)
{
    KWLoadActivitySettings& a = m_Activity;
    if (!a.m_Display) return;
    if (g_SoundClient) g_SoundClient->FlashActivityLights(a.m_Levels);

    const int32_t inner = 4 * a.m_Size + 4;
    const int32_t outer = inner + 2;
    const int32_t row = 4 * outer + 16;
    const int32_t width = canvas.Width(), height = canvas.Height();
    int32_t x = 4, y = 4;
    switch (a.m_Position) {
    case 0: x = 4; y = 4; break;
    case 1: x = width / 2 - row / 2; y = 4; break;
    case 2: x = width - row; y = 4; break;
    case 3: x = width - row; y = height / 2 - (outer + 4) / 2; break;
    case 4: x = width - row; y = height - outer - 4; break;
    case 5: x = width / 2 - row / 2; y = height - outer - 4; break;
    case 6: x = 4; y = height - outer - 4; break;
    case 7: x = 4; y = height / 2 - (outer + 4) / 2; break;
    default: break;
    }
    const uint32_t alpha = uint32_t(a.m_Alpha & 0xFF) << 24;
    // Red, green, blue, magenta (bytes B, G, R).
    static const uint32_t kHues[4] = {0x000080, 0x008000, 0x800000, 0x800080};
    for (int k = 0; k < 4; ++k) {
        const int32_t bx = x + k * (outer + 4);
        canvas.FillRect(bx, y, outer, outer, alpha | 0x808080);
        const float scale = float(a.m_Levels[k]) * 0.125f;
        uint32_t colour = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (kHues[k] >> shift) & 0xFF;
            colour |= uint32_t(float(c) * scale) << shift;
        }
        canvas.FillRect(bx + 1, y + 1, inner, inner, alpha | colour);
        if (a.m_Levels[k] != 0) --a.m_Levels[k];
    }
}
