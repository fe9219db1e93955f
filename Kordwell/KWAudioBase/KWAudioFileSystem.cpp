/*
 * Schedules file reads over three channels of entries, with one read in flight at a time. OpenFile
 * reserves an entry and returns a handle, ReadFile queues a request on it, and repeated Service
 * calls do the work: free closed entries, finish the current read, start the next piece, publish
 * the state. Stops and closes only set flags that a later Service pass acts on. The scheduling
 * state is shared under one recursive lock, which lets locked methods call each other.
 */
#include "Kordwell/KWAudioBase/KWAudioFileSystem.h"

#include "Kordwell/KWAudioBase/KWAudioClock.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioStatusBlock.h"

#include <algorithm>

namespace {
// The prefix marks the channel in a handle and the low bits hold the entry index: entry 5 of
// channel 1 gives 0x2000005. Prefixes start at 1, so no valid handle is 0.
constexpr uint32_t kPrefix[KWAudioFileSystem::kChannels] = {0x1000000u, 0x2000000u, 0x3000000u};
// Channels are offered work in this order.
constexpr uint32_t kPickOrder[KWAudioFileSystem::kChannels] = {1, 0, 2};

// The first path of a record for messages; never reads past its 94 characters.
struct PathText {
    // One character more than the path, so that a path without a NUL still ends.
    char text[KWAudioFileRecord::kPathChars + 1];
    explicit PathText(const KWAudioFileRecord& r)
    {
        std::copy(r.path[0], r.path[0] + KWAudioFileRecord::kPathChars, text);
        text[KWAudioFileRecord::kPathChars] = 0;
    }
};
}  // namespace

KWAudioFileSystem::KWAudioFileSystem(KWAudioClock& clock)
    : m_Clock(clock),
      m_Channels{{0, 64, kPrefix[0]}, {1, 64, kPrefix[1]}, {2, 17, kPrefix[2]}}
{
    m_WindowStart = clock.NowMs();
}

KWAudioFileSystem::~KWAudioFileSystem() = default;

// Sets the piece sizes and resets the scheduler, but leaves the entries as they are. A read in
// flight is forgotten without being finished, so call this while none runs. Channel 1 gets a size
// too, though PickAndStart reads its requests whole.
void KWAudioFileSystem::Configure(uint32_t mode0, uint32_t mode2, uint32_t chunkA, uint32_t chunkB,
                                  uint32_t /*alignment*/, uint32_t synchronous)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    m_ChunkSize[0] = mode0 == 1 ? chunkA : chunkB;
    m_ChunkSize[1] = chunkB;
    m_ChunkSize[2] = mode2 == 1 ? chunkA : chunkB;
    m_Synchronous = synchronous;
    m_CurrentEntry = nullptr;
    m_CurrentChannel = nullptr;
    m_CurrentSize = 0;
    m_InFlight = false;
    m_Busy = false;
    m_WorkPending = false;
    m_Exclusive = false;
    m_TotalBytes = 0;
    for (uint32_t c = 0; c < kChannels; ++c) m_BusyMs[c] = m_Percent[c] = 0;
    m_Reads = m_ReadsPublished = 0;
    m_WindowStart = Time();
    Start();
}

void KWAudioFileSystem::SetStatusBlock(KWAudioStatusBlock* block)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    m_Status = block;
}

// Returns null for an unknown prefix or an index past the channel's end. The entry's state is not
// looked at, so callers must handle a free entry themselves.
KWAudioFileEntry* KWAudioFileSystem::Lookup(int32_t handle, KWAudioFileChannel** channel)
{
    const uint32_t h = static_cast<uint32_t>(handle);
    for (KWAudioFileChannel& c : m_Channels) {
        if ((h & kPrefixMask) != c.Prefix()) continue;
        const uint32_t index = h & ~kPrefixMask;
        if (index >= c.Count()) return nullptr;
        if (channel) *channel = &c;
        return &c.Entry(index);
    }
    return nullptr;
}

// Reserves an entry without touching the file, which PickAndStart opens for the first piece; a
// missing file therefore shows up as a failed read, not here. Returns -1 when no entry can be had.
int32_t KWAudioFileSystem::OpenFile(KWAudioFileRecord* record, uint32_t channel, int32_t request)
{
    if (channel >= kChannels || !record) return -1;
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileChannel& c = m_Channels[channel];
    if (channel < 2) {
        // Changes the caller's record as well as the copy taken below.
        record->packed = 0;
        record->padding = 0;
    }
    uint32_t index = c.Count();
    uint32_t tag = 0;
    if (request == -1) {
        for (uint32_t i = 0; i < c.Count(); ++i) {
            // Searches from the round-robin position and wraps: with 64 entries and position 62
            // the order is 62, 63, 0, 1 and so on.
            const uint32_t k = (c.RoundRobin() + i) % c.Count();
            if (c.Entry(k).state == KWAudioFileEntry::Free) {
                index = k;
                break;
            }
        }
        if (index == c.Count()) {
            Message("OpenFile fail: Too many open files\n");
            return -1;
        }
    } else {
        if (channel != 2) return -1;
        // The caller names the entry in the low 8 bits, and the rest is a tag that comes back in
        // the status word: request 0x1203 means entry 3 with tag 0x12. An entry still in use is
        // refused.
        index = static_cast<uint32_t>(request) & 0xFF;
        tag = static_cast<uint32_t>(request) >> 8;
        if (index >= c.Count() || c.Entry(index).state != KWAudioFileEntry::Free) return -1;
    }
    KWAudioFileEntry& e = c.Entry(index);
    e.record = *record;
    e.open = 0;
    e.closeRequested = 0;
    e.completed = 0;
    e.failed = 0;
    e.openAttempts = 0;
    e.file = nullptr;
    e.tag = tag;
    e.state = KWAudioFileEntry::Idle;
    return static_cast<int32_t>(c.Prefix() | index);
}

void KWAudioFileSystem::CloseFile(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileChannel* c = nullptr;
    KWAudioFileEntry* e = Lookup(handle, &c);
    if (!e) return;
    // A queued read is dropped together with its entry on the next Housekeeping. An entry being
    // read is refused, so its owner has to stop it and wait for IsDone first.
    if (e->state == KWAudioFileEntry::Idle || e->state == KWAudioFileEntry::Queued) {
        e->closeRequested = 1;
        m_CloseWork = true;
        return;
    }
    Message("Illegal close file %s\n", PathText(e->record).text);
    Message("Files[FileHandle].AsyncFileStatus %d\n", static_cast<int>(e->state));
    Message("FileType() %d\n", static_cast<int>(c->Index()));
}

// Ignored without a message for an unknown handle, a free entry or one being read. On an entry
// still queued the new request replaces the old one.
void KWAudioFileSystem::ReadFile(int32_t handle, uint32_t offset, uint32_t size, void* destination,
                                 uint32_t priority)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileChannel* c = nullptr;
    KWAudioFileEntry* e = Lookup(handle, &c);
    if (!e || e->state == KWAudioFileEntry::Free || e->state == KWAudioFileEntry::Reading) return;
    // Added in 64 bits, so a base plus offset beyond 4 GB does not wrap.
    e->position = uint64_t{e->record.volumeOffset[0]} + offset;
    e->requestedSize = size;
    e->remaining = size;
    e->destination = static_cast<uint8_t*>(destination);
    e->cursor = e->destination;
    e->priority = priority;
    e->completed = 0;
    e->failed = 0;
    e->stopRequested = 0;
    e->openAttempts = 0;
    SetState(*c, *e, KWAudioFileEntry::Queued);
    m_WorkPending = true;
}

// A queued entry is passed over by PickIn from now on; one being read stays Reading until Finish
// sees the flag. Housekeeping then frees a channel-2 entry, while on the other channels the owner
// closes it or queues a new read.
void KWAudioFileSystem::StopRead(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileEntry* e = Lookup(handle);
    if (!e || e->stopRequested || e->state == KWAudioFileEntry::Idle) return;
    if (e->state == KWAudioFileEntry::Free) {
        Message("Illegal Stop Read %s\n", PathText(e->record).text);
        return;
    }
    if (e->state == KWAudioFileEntry::Reading) CancelRead(*e);
    e->stopRequested = 1;
    m_CloseWork = true;
}

int KWAudioFileSystem::ReadState(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileEntry* e = Lookup(handle);
    // Tested first, because a failed entry is Idle and IsDone would report it as done.
    if (e && e->failed && e->state == KWAudioFileEntry::Idle) return 2;
    return IsDone(handle) ? 1 : 0;
}

// Done means that the entry will not write to the destination any more, not that the data arrived.
// A stopped read therefore counts only once it has left Reading. Unknown handles count as done, so
// nobody waits on them for ever.
bool KWAudioFileSystem::IsDone(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    KWAudioFileEntry* e = Lookup(handle);
    if (!e) return true;
    return (e->stopRequested && e->state != KWAudioFileEntry::Reading) ||
           e->state == KWAudioFileEntry::Idle || e->state == KWAudioFileEntry::Free;
}

// From here on PickIn offers only urgent entries and those whose masked priority equals this
// class; the others stay queued until ClearExclusive.
void KWAudioFileSystem::SetExclusive(uint32_t priority)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    m_ExclusiveClass = priority & kPrefixMask;
    m_Exclusive = true;
}

void KWAudioFileSystem::ClearExclusive()
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    m_Exclusive = false;
}

void KWAudioFileSystem::SetWord(uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    m_Word = value;
}

uint32_t KWAudioFileSystem::Word() const
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    return m_Word;
}

static uint32_t StatusWordOf(const KWAudioFileEntry& e)
{
    return (e.state & KWAudioStatusBlock::kReadStateMask) |
           (e.completed ? KWAudioStatusBlock::kReadCompleted : 0) |
           (e.failed ? KWAudioStatusBlock::kReadFailed : 0) | (e.tag << 8);
}

uint32_t KWAudioFileSystem::Channel2StatusWord(uint32_t entry)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    return StatusWordOf(m_Channels[2].Entry(entry));
}

// Keeps QueuedCount in step with the states, which PickIn relies on to skip a channel. Queued to
// Queued leaves the count unchanged.
void KWAudioFileSystem::SetState(KWAudioFileChannel& c, KWAudioFileEntry& e, uint32_t state)
{
    if (e.state == KWAudioFileEntry::Queued) --c.QueuedCount();
    if (state == KWAudioFileEntry::Queued) ++c.QueuedCount();
    e.state = state;
}

void KWAudioFileSystem::Housekeeping()
{
    // Scans only when a close or a stop was asked for since the last scan.
    if (!m_CloseWork) return;
    // Cleared before the scan, because the loop below sets it again for entries that must wait.
    m_CloseWork = false;
    KWAudioFileChannel& c2 = m_Channels[2];
    for (uint32_t i = 0; i < c2.Count(); ++i) {
        KWAudioFileEntry& e = c2.Entry(i);
        // Turns a stopped channel-2 request that is not being read into a close, so the loop below
        // frees it in the same pass.
        if (e.stopRequested && e.state == KWAudioFileEntry::Queued) e.closeRequested = 1;
    }
    for (KWAudioFileChannel& c : m_Channels) {
        for (uint32_t i = 0; i < c.Count(); ++i) {
            KWAudioFileEntry& e = c.Entry(i);
            if (!e.closeRequested) continue;
            if (e.state == KWAudioFileEntry::Reading) {
                m_CloseWork = true;  // closed once the read is over
                continue;
            }
            if (e.open) Close(e);
            e.file = nullptr;
            e.open = 0;
            e.closeRequested = 0;
            // The completed and failed flags and the tag survive this, so the status word shows
            // the outcome until OpenFile reuses the entry.
            SetState(c, e, KWAudioFileEntry::Free);
            if (c.Index() == 2) e.stopRequested = 0;
        }
    }
}

void KWAudioFileSystem::PublishReadStatus()
{
    if (!m_Status) return;
    for (uint32_t i = 0; i < m_Channels[2].Count(); ++i)
        m_Status->Store(KWAudioStatusBlock::kReadStatus + i, StatusWordOf(m_Channels[2].Entry(i)));
}

// Normally the lowest priority number wins, and on a tie the first entry from the round-robin
// position: with 5, 3, 3 in that order the second is taken. In exclusive mode the first urgent
// entry goes before the first one of the class, without comparing their numbers.
KWAudioFileEntry* KWAudioFileSystem::PickIn(KWAudioFileChannel& c)
{
    if (c.QueuedCount() == 0) return nullptr;
    KWAudioFileEntry* best = nullptr;
    KWAudioFileEntry* urgent = nullptr;
    KWAudioFileEntry* inClass = nullptr;
    for (uint32_t i = 0; i < c.Count(); ++i) {
        KWAudioFileEntry& e = c.Entry((c.RoundRobin() + i) % c.Count());
        if (e.state != KWAudioFileEntry::Queued || e.stopRequested || e.closeRequested ||
            e.remaining == 0)
            continue;
        if (m_Exclusive) {
            if (!urgent && e.priority < kUrgentBelow) urgent = &e;
            if (!inClass && (e.priority & kPrefixMask) == m_ExclusiveClass) inClass = &e;
        } else if (!best || e.priority < best->priority) {
            best = &e;
        }
    }
    if (m_Exclusive) return urgent ? urgent : inClass;
    return best;
}

bool KWAudioFileSystem::PickAndStart()
{
    KWAudioFileEntry* e = nullptr;
    KWAudioFileChannel* c = nullptr;
    // A channel is asked only when the ones before it have nothing to offer, so channel 2 gets the
    // time that 1 and 0 leave.
    for (uint32_t k : kPickOrder) {
        e = PickIn(m_Channels[k]);
        if (e) {
            c = &m_Channels[k];
            break;
        }
    }
    if (!e) {
        // In exclusive mode the flag stays set, since entries may be held back and ClearExclusive
        // does not raise it again.
        if (!m_Exclusive) m_WorkPending = false;
        m_Busy = false;
        return false;
    }

    m_Busy = true;
    m_ReadStart = Time();
    // Channels 0 and 2 read in pieces so that other requests can get in between. With a chunk of
    // 65536, a request of 150000 bytes takes pieces of 65536, 65536 and 18928.
    const uint32_t size = c->Index() == 1 ? e->remaining : std::min(e->remaining, m_ChunkSize[c->Index()]);
    if (!e->open) {
        if (Open(*e)) {
            e->open = 1;
        } else {
            Message("File Open Fail: %s\n", PathText(e->record).text);
            // The entry stays Queued and is tried again on a later pass until the limit is
            // reached. The limit applies to every channel, and ReadFile starts the count anew.
            if (++e->openAttempts >= kChannel2OpenAttempts) FailRead(*c, *e, "cannot be opened");
            // Not busy: the file thread waits before the next attempt instead of spinning.
            m_Busy = false;
            return false;
        }
    }
    SetState(*c, *e, KWAudioFileEntry::Reading);
    m_LastReadPrefix = c->Prefix();
    // Stored before Read is called, so the block shows the read even while Read has not returned.
    if (m_Status) {
        m_Status->Store(KWAudioStatusBlock::kReadChannel, c->Prefix());
        if (c->Index() == 2)
            m_Status->Store(KWAudioStatusBlock::kReadStatus + static_cast<uint32_t>(e - &c->Entry(0)),
                            StatusWordOf(*e));
    }
    m_CurrentEntry = e;
    m_CurrentChannel = c;
    m_CurrentSize = size;
    Read(*e, e->cursor, size);
    m_InFlight = true;
    // A read that is already over is booked at once; otherwise later Service passes ask again.
    if (!m_Synchronous) Finish();
    return true;
}

// Leaves the entry Idle with failed set, which ReadState reports as 2. Moving the round-robin
// position on gives other entries the next turn.
void KWAudioFileSystem::FailRead(KWAudioFileChannel& c, KWAudioFileEntry& e, const char* why)
{
    KWAudioDebugPrint("EE: Async read of %s failed: %s\n", PathText(e.record).text, why);
    e.failed = 1;
    e.completed = 0;
    // A channel-2 entry closes itself; the library's own reads are closed by their owner.
    if (c.Index() == 2) {
        e.closeRequested = 1;
        m_CloseWork = true;
    }
    SetState(c, e, KWAudioFileEntry::Idle);
    c.RoundRobin() = (c.RoundRobin() + 1) % c.Count();
}

void KWAudioFileSystem::Finish()
{
    KWAudioFileEntry& e = *m_CurrentEntry;
    KWAudioFileChannel& c = *m_CurrentChannel;
    const int s = ReadStatus(e);
    // ReadStatus gives 1 for a finished piece and 2 for an error; other values mean it is still
    // running, and nothing changes.
    if (s == 2) {
        m_InFlight = false;
        m_WorkPending = true;
        FailRead(c, e, "read error");
        return;
    }
    if (s != 1) return;
    // Back to Queued between pieces, so the entry competes again and a lower priority number can
    // overtake it.
    SetState(c, e, KWAudioFileEntry::Queued);
    m_WorkPending = true;
    m_InFlight = false;
    // The piece of a stopped read is neither counted nor added to the position. The read is over
    // by now, so the entry may go Idle and its buffer is free.
    if (e.stopRequested) {
        c.RoundRobin() = (c.RoundRobin() + 1) % c.Count();
        e.completed = 1;
        if (c.Index() == 2) e.closeRequested = 1;
        m_CloseWork = true;
        SetState(c, e, KWAudioFileEntry::Idle);
        return;
    }
    m_BusyMs[c.Index()] += Time() - m_ReadStart;
    e.remaining -= m_CurrentSize;
    e.cursor += m_CurrentSize;
    e.destination += m_CurrentSize;
    e.position += m_CurrentSize;
    m_TotalBytes += m_CurrentSize;
    EntryDone(c, e);
}

void KWAudioFileSystem::EntryDone(KWAudioFileChannel& c, KWAudioFileEntry& e)
{
    // With bytes left the entry stays Queued and the round-robin position stands still, so entries
    // of equal priority keep their order until one is complete.
    if (e.remaining != 0) return;
    c.RoundRobin() = (c.RoundRobin() + 1) % c.Count();
    e.completed = 1;
    if (c.Index() == 2) {
        e.closeRequested = 1;
        m_CloseWork = true;
    }
    SetState(c, e, KWAudioFileEntry::Idle);
}

void KWAudioFileSystem::Statistics()
{
    const uint32_t now = Time();
    // Unsigned subtraction stays right when the millisecond clock wraps.
    const uint32_t w = now - m_WindowStart;
    if (w <= 1000) return;
    const uint64_t sum = uint64_t{m_BusyMs[0]} + m_BusyMs[1] + m_BusyMs[2];
    // Busy time is booked when a piece ends and can exceed the window, so the larger value divides
    // and the shares cannot add up to more than 100. A window of 1250 ms with 500 ms on channel 1
    // gives 40; 3000 ms booked in a window of 1100 ms gives 100.
    const uint64_t t = std::max<uint64_t>(sum, w);
    for (uint32_t c = 0; c < kChannels; ++c) {
        m_Percent[c] = static_cast<uint32_t>(std::min<uint64_t>(100, uint64_t{m_BusyMs[c]} * 100 / t));
        m_BusyMs[c] = 0;
    }
    m_ReadsPublished = m_Reads;
    m_Reads = 0;
    m_WindowStart = now;
}

// The order matters: Housekeeping frees closed entries before one is picked, and the current read
// must be finished before the next can start. Publishing comes last to show the result of the
// pass. The return value is false when nothing was left to read or an open failed, so the caller
// can wait before the next pass.
bool KWAudioFileSystem::Service()
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    // Stays at this value, which matches no channel prefix, unless PickAndStart begins a read in
    // this pass.
    m_LastReadPrefix = 0xFFFFFFFFu;
    Housekeeping();
    if (m_InFlight && !m_Synchronous) Finish();
    if (!m_InFlight && m_WorkPending) PickAndStart();
    Statistics();
    PublishReadStatus();
    if (m_Status) m_Status->Store(KWAudioStatusBlock::kReadChannel, m_LastReadPrefix);
    return m_Busy;
}

// Hands out the figures of the last closed window, so they stay steady while the current one is
// still counting.
void KWAudioFileSystem::PublishCounters(KWAudioStatusBlock& block)
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    block.Store(KWAudioStatusBlock::kReaderCount, m_ReadsPublished);
    for (uint32_t c = 0; c < kChannels; ++c)
        block.Store(KWAudioStatusBlock::kChannelBusyPercent + c, m_Percent[c]);
}

uint64_t KWAudioFileSystem::TotalBytes() const
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    return m_TotalBytes;
}

uint32_t KWAudioFileSystem::BusyPercent(uint32_t channel) const
{
    std::lock_guard<std::recursive_mutex> lock(m_FileLock);
    return channel < kChannels ? m_Percent[channel] : 0;
}

uint32_t KWAudioFileSystem::ChunkSize(uint32_t channel) const
{
    return channel < kChannels ? m_ChunkSize[channel] : 0;
}

// With this empty body a stopped read runs to its end, and Finish then closes it off through
// stopRequested.
void KWAudioFileSystem::CancelRead(KWAudioFileEntry&) {}
void KWAudioFileSystem::Start() {}
uint32_t KWAudioFileSystem::Time() { return m_Clock.NowMs(); }
void KWAudioFileSystem::Message(const char*, ...) {}
