/*
 * Streams music and effects from files into looping voice rings, a little on each tick. A started
 * stream goes into the request ring; OpenStep works on the request at its head, reading the header
 * in steps until the slot is running. For a running slot, NQ_StreamUpdate moves the play position,
 * plans and issues file reads into the slot's buffers, copies filled buffers into the voice ring
 * and starts the voice once the first copy is in. Slots 0 and 1 are the music pair, which shares
 * four buffer records and crossfades; effect slots from 2 up own two records each. Stopping takes
 * several ticks: NQ_StreamKeyOff silences the voice at once, and ServeKeyOff gives back files and
 * memory when no read is under way.
 */
#include "Kordwell/KWAudioBase/KWAudioStreamEngine.h"

#include "Kordwell/KWAudioBase/KWAudioBase.h"
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioVoice.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"

#include <algorithm>
#include <cstring>

namespace {
// Header reads, effect data and music data get separate priority ranges: IssueRead adds a counter
// of at most 0xFFFFFF, so music stays below 0x1000000 and effects stay below 0x2000000.
constexpr uint32_t kHeaderPriority = 0x2000000;
constexpr uint32_t kEffectPriority = 0x1000000;
// Rounds down to a multiple of 64, so 50000 becomes 49984. File positions and read lengths go
// through it, which keeps the two in step.
constexpr uint32_t Round64(uint32_t v) { return v & ~63u; }
bool IsEnd(uint32_t type) { return type == 5 || type == 9; }
bool IsJump(uint32_t type) { return type == 6 || type == 7; }
}  // namespace

KWAudioStreamEngine::KWAudioStreamEngine(KWAudioBase& core) : m_Core(core)
{
    for (int i = 0; i < kSlots; ++i) m_Streams[i].slot = i;
    m_Music.key = 0xFFFFFFFFu;
}

KWAudioVoiceManager* KWAudioStreamEngine::Voices() { return m_Core.StreamVoiceManager(); }

// Gates both OpenStep and the start of a voice. The audible flag is cleared at the end of each
// NQ_StreamUpdate, so it has to be set again for every tick it should count in.
bool KWAudioStreamEngine::FadersOpen() const
{
    return m_Core.m_StreamEffectAudible || m_Core.m_SfxFader.volume != 0 || m_Core.m_MusicFader.volume != 0;
}

// Turns a fade time in tenths into a level change per unit of the tick delta: 20 gives full volume
// / 2000. The lower clamp keeps the divisor from being zero, so a fade time of 0 acts as 1.
int32_t KWAudioStreamEngine::FadeRate(int32_t tenths)
{
    return KWAudioFader::kFullVolume / (std::clamp(tenths, 1, 100) * 100);
}

// --- Slots ---

void KWAudioStreamEngine::NQ_StreamsReset()
{
    // NQ_StartStream refuses new streams until this flag is set again.
    m_Core.m_StreamsInitialised = 0;
    m_Opener = kOpenerIdle;
    // Makes the next NQ_StreamUpdate run Allocate, which keeps an existing block and asks for
    // voices just for the slots that have none.
    m_AllocatePending = true;
    m_RequestRead = m_RequestWrite = 0;
    for (int i = 0; i < kSlots; ++i) {
        const int32_t voice = m_Streams[i].voice;
        m_Streams[i] = KWAudioStream{};
        m_Streams[i].slot = i;
        // The voice outlives the reset: its ring was registered for this slot, and Allocate would
        // otherwise request a second one.
        m_Streams[i].voice = voice;
        m_Transfers[i] = KWAudioStreamTransfer{};
    }
}

void KWAudioStreamEngine::ReleaseMemory()
{
    for (KWAudioStream& s : m_Streams) {
        if (s.headerMemory) m_Core.psiAsyncDestroyBuffer(s.headerMemory);
        s.headerMemory = nullptr;
        s.header.Clear();
    }
    // With m_Block null, NQ_StreamUpdate leaves early, so no tick touches the record memory that
    // is cleared below.
    if (m_Block) m_Core.psiAsyncDestroyBuffer(m_Block);
    m_Block = nullptr;
    for (KWAudioStreamBuffer& b : m_Records) b.memory = nullptr;
}

// Returns false only when the block can't be had, and NQ_StreamUpdate then tries again on the next
// tick. A slot that gets no voice keeps -1 and doesn't count as a failure.
bool KWAudioStreamEngine::Allocate()
{
    if (!m_Block) {
        m_Block = static_cast<uint8_t*>(m_Core.psiAsyncCreateBuffer(kBlockBytes, 0));
        if (!m_Block) return false;
        uint8_t* at = m_Block + 4352;
        // The buffers are laid end to end: four shared music buffers first, then two for each
        // effect slot. For slot 2 those are records 4 and 5, for slot 3 records 8 and 9.
        for (int i = 0; i < 4; ++i, at += kMusicBufferBytes) m_Records[i].memory = at;
        // Effect slot s owns records 4(s - 1) and 4(s - 1) + 1; the others stay unused.
        for (int slot = 2; slot < kSlots; ++slot)
            for (int k = 0; k < 2; ++k, at += kEffectBufferBytes) m_Records[4 * (slot - 1) + k].memory = at;
    }
    if (KWAudioVoiceManager* voices = Voices()) {
        for (KWAudioStream& s : m_Streams) {
            if (s.voice != -1) continue;
            const bool music = s.slot < 2;
            // The ring sizes here must match the ringSize that OpenStep gives the slot (65536 for
            // music, 32768 for effects), because TransferStep computes its write offsets from that
            // field.
            const int32_t handle = voices->RegisterSample(nullptr, music ? 65536 : 32768, music ? 44100 : 22050,
                                                          music ? 2 : 1, 0, true, true);
            if (handle == -1) continue;
            s.voice = voices->RequestVoice(handle, music ? 128 : 1);
            if (s.voice == -1) {
                // Without a voice nothing would refer to the sample any more, so it is given back
                // before the slot is passed over.
                voices->ReleaseSample(handle);
                continue;
            }
            voices->SetVolume(s.voice, 100.0f);
        }
    }
    return true;
}

// Queues a stream and returns its slot, or -1 when streams aren't initialised, the effect isn't in
// the table or no slot of its kind is free. Numbers from 0 up are music; a negative number is
// effect -1 - number, so -3 is table entry 2. The stream becomes audible only after
// NQ_StreamRequestPlay or a music start sets startRequest.
int32_t KWAudioStreamEngine::NQ_StartStream(int32_t number, uint32_t, const KWAudioFileRecord* file, uint32_t key)
{
    if (!m_Core.m_StreamsInitialised) {
        if (m_Core.m_Debug[2]) m_Core.psiDebugPrint(">>> !StreamsInitialised\n");
        return -1;
    }
    const bool music = number >= 0;
    if (!music) {
        // A stream number beyond the table, an absent entry or one that does not lie
        // inside the stream-initialisation file is not here.
        const uint32_t index = static_cast<uint32_t>(-1 - number);
        // The sum is done in 64 bits, so a large table offset can't wrap round and pass the size
        // check. OpenStep relies on this check when it reads the whole entry.
        const bool present = index < m_Core.m_StreamCount && m_Core.m_StreamTable &&
                             m_Core.m_StreamTable[index] != 0xFFFFFFFFu &&
                             uint64_t{m_Core.m_StreamTable[index]} + m_Core.m_StreamBase + KWAudioStream::kEntryBytes <=
                                 m_Core.m_StreamRecord.size;
        if (!present) {
            m_Core.psiDebugPrint("Stream not here\n");
            return -1;
        }
    }
    int32_t slot = -1;
    // A Stopped slot counts as free here, even if its former owner hasn't released it.
    for (int i = music ? 0 : 2; i < (music ? 2 : kSlots); ++i)
        if (NQ_IsStreamFree(i)) {
            slot = i;
            break;
        }
    if (slot == -1) return -1;
    KWAudioStream& s = m_Streams[slot];
    // The section and restart values are copied from the members ApplyMusicRequest has just set,
    // so a later music request can't change one that is already queued.
    m_Requests[m_RequestWrite] = {number, slot, 0, key, m_NextSection, m_NextRestart};
    // CrossFadeStep compares these numbers to tell which stream of the music pair is the newer
    // one.
    s.startSequence = ++m_Sequence;
    s.releaseWhenStopped = 0;
    // Cleared at once so that NQ_IsStreamPlaying and the tick don't take the waiting slot for its
    // previous, opened stream.
    s.opened = 0;
    s.startRequest = 0;
    s.paused = s.pausedByFader = 0;
    s.fadeDirection = s.fadeLevel = s.fadeRate = s.partnerFadeOutRate = s.countdown = 0;
    s.partnerFade = s.partnerWait = 0;
    s.file = file ? *file : m_Core.m_StreamRecord;
    s.requestIndex = static_cast<int32_t>(m_RequestWrite);
    s.state = KWAudioStream::Requested;
    m_RequestWrite = (m_RequestWrite + 1) % kRequests;
    // Moves the opener on by one step without waiting for the tick. The step serves the request at
    // the head of the ring, which may belong to another slot.
    OpenStep();
    return slot;
}

// Lets the slot become Free once it has stopped. A slot that is already Stopped is freed here; for
// one still running or closing, NQ_StreamUpdate does it later. This does not stop the stream: that
// takes NQ_StreamKeyOff.
void KWAudioStreamEngine::NQ_StreamRelease(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    KWAudioStream& s = m_Streams[slot];
    s.releaseWhenStopped = 1;
    if (s.state == KWAudioStream::Stopped) {
        s.state = KWAudioStream::Free;
        s.opened = 0;
    }
}

// Only records the wish. StartPlayback starts the voice on the first tick that finds data in the
// ring and a fader open, so this may be called while the file is still being opened.
void KWAudioStreamEngine::NQ_StreamRequestPlay(int32_t slot, int32_t send)
{
    if (slot < 0 || slot >= kSlots) return;
    m_Streams[slot].startRequest = 1;
    m_Streams[slot].reverbSend = send;
}

void KWAudioStreamEngine::NQ_StreamPause(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    KWAudioStream& s = m_Streams[slot];
    // Before the voice plays there is nothing to pause, and the call leaves no trace: the stream
    // will still start.
    if (!s.voicePlaying) return;
    if (KWAudioVoiceManager* v = Voices()) v->Pause(s.voice);
    // While this is set, PlayPositionStep leaves the play position alone and music gets a combined
    // volume of 0.
    s.paused = 1;
}

void KWAudioStreamEngine::NQ_StreamResume(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    KWAudioStream& s = m_Streams[slot];
    if (s.paused && s.voicePlaying)
        if (KWAudioVoiceManager* v = Voices()) v->Resume(s.voice);
    s.paused = 0;
    s.pausedByFader = 0;
}

KWAudioStream* KWAudioStreamEngine::NQ_GetStream(int32_t slot) { return slot >= 0 && slot < kSlots ? &m_Streams[slot] : nullptr; }
int32_t KWAudioStreamEngine::NQ_GetStreamVoice(int32_t slot) const { return slot >= 0 && slot < kSlots ? m_Streams[slot].voice : -1; }
int32_t KWAudioStreamEngine::NQ_GetStreamVolume(int32_t slot) const { return slot >= 0 && slot < kSlots ? m_Streams[slot].volume : 0; }

// Takes effect for music through NQ_MusicCombinedVolume. ParseHeader puts the volume back to 100,
// so a value set before the stream is open is lost.
void KWAudioStreamEngine::NQ_SetStreamVolume(int32_t slot, int32_t volume)
{
    if (slot >= 0 && slot < kSlots) m_Streams[slot].volume = std::clamp(volume, 0, 100);
}

// A slot number out of range reports free, so code waiting for a stream to end also finishes when
// it holds -1.
bool KWAudioStreamEngine::NQ_IsStreamFree(int32_t slot) const
{
    if (slot < 0 || slot >= kSlots) return true;
    return m_Streams[slot].state == KWAudioStream::Free || m_Streams[slot].state == KWAudioStream::Stopped;
}

// True from the end of a successful open until the slot has stopped. That includes the ticks
// before the first sound and those spent closing after a key-off.
bool KWAudioStreamEngine::NQ_IsStreamPlaying(int32_t slot) const
{
    if (slot < 0 || slot >= kSlots) return false;
    const KWAudioStream& s = m_Streams[slot];
    return s.state != KWAudioStream::Free && s.state != KWAudioStream::Requested && s.state != KWAudioStream::Stopped &&
           s.opened;
}

// Counts every effect slot that isn't Free, including Stopped ones still waiting for their
// release.
int KWAudioStreamEngine::NQ_CountEffectStreams() const
{
    int n = 0;
    for (int i = 2; i < kSlots; ++i) n += m_Streams[i].state != KWAudioStream::Free;
    return n;
}

// --- Opening ---

void KWAudioStreamEngine::DropRequest()
{
    KWAudioStreamRequest& r = m_Requests[m_RequestRead];
    if (r.slot >= 0 && r.slot < kSlots) m_Streams[r.slot].requestIndex = -1;
    m_RequestRead = (m_RequestRead + 1) % kRequests;
    m_Opener = kOpenerIdle;
}

// An open that fails drops its request and keys the slot off, so that it ends
// stopped and its owner sees it finished.
void KWAudioStreamEngine::FailOpen(KWAudioStream& s, const char* message)
{
    if (message) m_Core.psiDebugPrint("%s", message);
    if (s.openHandle != -1) m_Core.psiAsyncCloseFile(s.openHandle);
    // Cleared so that ServeKeyOff doesn't close the same handle again.
    s.openHandle = -1;
    // Must come before the key-off finishes: it sets requestIndex to -1, which tells ServeKeyOff
    // that the request is gone. Otherwise the request of the next stream in the ring could be
    // dropped in its place.
    DropRequest();
    // Music streams already have this flag from the opener's first step.
    if (!s.music) s.releaseWhenStopped = 1;
    NQ_StreamKeyOff(s.slot);
}

void KWAudioStreamEngine::InternalError(KWAudioStream& s)
{
    if (!s.keyOffPending) NQ_StreamKeyOff(s.slot);
}

// Advances the head request by at most one state per call, so no call waits for a file. The order
// is idle, Buffers, HeaderOpen, MusicHeader (music only), Block, then Running. m_Opener holds the
// step to do next. One request is opened at a time, which is why a single scratch area is enough.
void KWAudioStreamEngine::OpenStep()
{
    if (m_RequestRead == m_RequestWrite) return;
    KWAudioStreamRequest& r = m_Requests[m_RequestRead];
    // NQ_StreamKeyOff marks a request this way when its slot was still waiting. The slot isn't
    // touched, and DropRequest isn't used, because the slot may already carry a newer request
    // whose requestIndex must stay.
    if (r.status == KWAudioStreamRequest::kCancelled) {
        m_RequestRead = (m_RequestRead + 1) % kRequests;
        m_Opener = kOpenerIdle;
        return;
    }
    KWAudioStream& s = m_Streams[r.slot];
    uint8_t* scratch = m_Block + kScratchOffset;
    switch (m_Opener) {
    case kOpenerIdle: {
        // The slot starts from a fresh record, apart from what callers may have set while the
        // request was waiting: the play request, the release flag, the reverb send and the
        // crossfade values. The voice stays with the slot as well.
        KWAudioStream kept = s;
        s = KWAudioStream{};
        s.startRequest = kept.startRequest;
        s.releaseWhenStopped = kept.releaseWhenStopped;
        s.reverbSend = kept.reverbSend;
        s.file = kept.file;
        s.startSequence = kept.startSequence;
        s.fadeDirection = kept.fadeDirection;
        s.fadeLevel = kept.fadeLevel;
        s.fadeRate = kept.fadeRate;
        s.partnerFadeOutRate = kept.partnerFadeOutRate;
        s.partnerFade = kept.partnerFade;
        s.partnerWait = kept.partnerWait;
        s.requestIndex = kept.requestIndex;
        s.slot = r.slot;
        s.voice = kept.voice;
        s.number = r.number;
        s.key = r.key;
        s.snapshotIndex = -1;
        s.largestCopy = kMaxCopy;
        if (r.number < 0) {
            s.channels = 1;
            s.rate = 22050;
            // Positions run over two lengths of the ring (65536 = 2 x 32768; for music 131072 = 2
            // x 65536), so a place in the first pass can be told from the same place in the
            // second.
            s.positionSpace = 65536;
            s.ringSize = 32768;
        } else {
            s.channels = 2;
            s.rate = 44100;
            s.music = 1;
            s.positionSpace = 131072;
            s.ringSize = 65536;
            // Music has no owner that calls NQ_StreamRelease after a normal end, so its slot frees
            // itself.
            s.releaseWhenStopped = 1;
        }
        s.state = m_Opener = KWAudioStream::Buffers;
        return;
    }
    case KWAudioStream::Buffers:
        // Stays in this step while the music partner still has to give up buffers. If a key-off is
        // pending, ServeKeyOff drops the request.
        if (s.keyOffPending || !InitialiseStreamUpdate(s)) return;
        s.state = m_Opener = KWAudioStream::HeaderOpen;
        return;
    case KWAudioStream::HeaderOpen: {
        // Music is read from its own file; effects all lie in the one stream file of the core.
        KWAudioFileRecord& record = s.music ? s.file : m_Core.m_StreamRecord;
        s.openHandle = m_Core.psiAsyncOpenFile(&record, 1, -1);
        if (s.openHandle == -1)
            return FailOpen(s, "### NQ_InitialiseStreamUpdate() open header FAILED with psiAsyncOpenFile().\n");
        if (s.music) {
            m_Core.psiAsyncReadFile(s.openHandle, 0, KWAudioMusicFileHeader::kBytes, scratch, kHeaderPriority);
            s.state = m_Opener = KWAudioStream::MusicHeader;
        } else {
            const uint32_t entry = m_Core.m_StreamTable[-1 - s.number] + m_Core.m_StreamBase;
            m_Core.psiAsyncReadFile(s.openHandle, entry, KWAudioStream::kEntryBytes, scratch, kHeaderPriority);
            s.state = m_Opener = KWAudioStream::Block;
        }
        return;
    }
    case KWAudioStream::MusicHeader: {
        if (s.keyOffPending) return;
        const int done = m_Core.psiAsyncReadDone(s.openHandle);
        if (done == KWAudioBase::kReadPending) return;
        if (done == KWAudioBase::kReadFailed) return FailOpen(s, nullptr);  // the reader printed its line
        m_Core.psiAsyncCloseFile(s.openHandle);
        s.openHandle = -1;
        KWAudioMusicFileHeader h;
        std::memcpy(&h, scratch, sizeof h);
        const uint64_t fileSize = s.file.size;
        // Both extent checks add in 64 bits: an offset of 0xFFFFFFF0 with a size of 0x20 would
        // wrap to 0x10 in 32 bits and pass.
        if (h.BlockSize() < KWAudioStreamHeader::kMinBytes || uint64_t{h.BlockOffset()} + h.BlockSize() > fileSize)
            return FailOpen(s, "EE: Music stream: header block outside the file\n");
        if (uint64_t{h.DataBase()} + h.DataSize() > fileSize) return FailOpen(s, "EE: Music stream: data outside the file\n");
        // The block's size varies from file to file, so it gets its own allocation. ServeKeyOff
        // frees it, once the read into it has ended.
        s.headerMemory = static_cast<uint8_t*>(m_Core.psiAsyncCreateBuffer(h.BlockSize(), 0));
        if (!s.headerMemory) return FailOpen(s, "### NQ_InitialiseStreamUpdate() FAILED with psiSFXLoadFile(  )\n");
        s.openHandle = m_Core.psiAsyncOpenFile(&s.file, 1, -1);
        if (s.openHandle == -1)
            return FailOpen(s, "### NQ_InitialiseStreamUpdate() open header FAILED with psiAsyncOpenFile().\n");
        m_Core.psiAsyncReadFile(s.openHandle, h.BlockOffset(), h.BlockSize(), s.headerMemory, kHeaderPriority);
        s.dataBase = h.DataBase();
        s.dataEnd = h.DataSize();
        s.header.Attach(nullptr, h.BlockSize());  // size noted; attached once read
        s.state = m_Opener = KWAudioStream::Block;
        return;
    }
    case KWAudioStream::Block: {
        if (s.keyOffPending) return;
        const int done = m_Core.psiAsyncReadDone(s.openHandle);
        if (done == KWAudioBase::kReadPending) return;
        if (done == KWAudioBase::kReadFailed) return FailOpen(s, nullptr);
        m_Core.psiAsyncCloseFile(s.openHandle);
        s.openHandle = -1;
        if (s.music) {
            KWAudioMusicFileHeader h;
            // The scratch area still holds the file header from the previous step, since the block
            // itself was read into headerMemory and no other open runs in between.
            std::memcpy(&h, scratch, sizeof h);
            s.header.Attach(s.headerMemory, h.BlockSize());
        } else {
            uint32_t dataOffset;
            std::memcpy(&dataOffset, scratch + 4, 4);
            // Copied out because the next stream to open overwrites the scratch area. The header
            // then points into this slot's own entryCopy, so a copied KWAudioStream would still
            // refer to the original's bytes.
            std::memcpy(s.entryCopy, scratch + 12, KWAudioStream::kEntryHeaderBytes);
            s.dataBase = dataOffset + m_Core.m_StreamBase;
            s.header.Attach(s.entryCopy, KWAudioStream::kEntryHeaderBytes);
        }
        s.state = KWAudioStream::Parse;
        // On failure ParseHeader has already called FailOpen, which drops the request and keys the
        // slot off.
        if (!ParseHeader(s, r)) return;
        s.state = KWAudioStream::Running;
        // From here on the tick gives the slot its full service, and InitialiseStreamUpdate takes
        // its path for opened streams.
        s.opened = 1;
        DropRequest();
        return;
    }
    default:
        return;
    }
}

// Sets where reading starts and the stream's base volume. For music that is the requested section,
// or the remembered position when no restart was asked for.
bool KWAudioStreamEngine::ParseHeader(KWAudioStream& s, const KWAudioStreamRequest& r)
{
    if (!s.header.Valid()) {
        FailOpen(s, "EE: Stream header: tables outside the header block\n");
        return false;
    }
    s.markerCursor = s.sectionCursor = 0;
    if (s.music) {
        if (r.section >= s.header.SectionCount()) {
            FailOpen(s, "EE: Music stream: the requested section is not in the file\n");
            return false;
        }
        m_Core.m_MusicSectionRequested = m_Core.m_MusicSectionCurrent = r.section;
        const KWAudioStreamSection section = s.header.SectionAt(r.section);
        s.sectionCursor = static_cast<int32_t>(r.section);
        // This cursor may lie behind a resumed position; PlanRead skips the markers before the
        // place it reads from.
        s.markerCursor = static_cast<int32_t>(section.firstMarker);
        s.fileReadPosition = Round64(section.start);
        if (!r.restart) ResumeLookup(s);
        // Makes sure the table has an entry for this music, because ResumeUpdate changes existing
        // entries and adds none.
        ResumeRecord(s);
        ResumeUpdate(s);
        // ringOrigin is the file position that corresponds to the start of the ring, so ringOrigin
        // + voicePosition is the place now heard.
        s.ringOrigin = s.fileReadPosition;
        m_Core.m_MusicActive = 1;
    } else {
        s.fileReadPosition = 0;
    }
    s.baseVolume = std::min<uint32_t>(s.header.BaseVolume(), 100);
    s.volume = 100;
    NQ_MusicCombinedVolume();
    return true;
}

// --- Buffers ---

bool KWAudioStreamEngine::HandOver(KWAudioStream& s, KWAudioStreamBuffer* const* records, int count)
{
    KWAudioFileRecord& record = s.music ? s.file : m_Core.m_StreamRecord;
    for (int i = 0; i < count; ++i) {
        KWAudioStreamBuffer& b = *records[i];
        uint8_t* memory = b.memory;
        b = KWAudioStreamBuffer{};
        b.memory = memory;
        b.handle = m_Core.psiAsyncOpenFile(&record, 1, -1);
        // Counted before the handle is checked, so that ServeKeyOff finds every record handed over
        // so far and closes the handles that did open.
        s.buffers[s.bufferCount++] = &b;
        if (b.handle == -1) {
            m_Core.psiDebugPrint("### NQ_InitialiseStreamUpdate() FAILED with psiAsyncOpenFile().\n");
            InternalError(s);
            return false;
        }
    }
    return true;
}

// Shares out the buffer records. An effect takes its own two. A music stream takes all four if its
// partner is Free, the two unheld ones if the partner has two, and otherwise makes the partner
// give up two. Once opened, it takes the other pair back when the partner is Free again. While
// opening, false means the buffers aren't settled yet, and the opener asks again.
bool KWAudioStreamEngine::InitialiseStreamUpdate(KWAudioStream& s)
{
    if (s.keyOffPending) return false;
    if (!s.music) {
        if (!s.opened && s.bufferCount == 0) {
            KWAudioStreamBuffer* mine[2] = {&m_Records[4 * (s.slot - 1)], &m_Records[4 * (s.slot - 1) + 1]};
            HandOver(s, mine, 2);
        }
        return true;
    }
    KWAudioStream& partner = m_Streams[1 - s.slot];
    // The first two music records that neither stream of the pair holds.
    auto notHeldByPair = [&](KWAudioStreamBuffer** out) {
        int n = 0;
        for (int i = 0; i < 4 && n < 2; ++i) {
            bool held = false;
            for (const KWAudioStream* owner : {&s, &partner})
                for (int k = 0; k < owner->bufferCount; ++k) held |= owner->buffers[k] == &m_Records[i];
            if (!held) out[n++] = &m_Records[i];
        }
        return n;
    };
    if (!s.opened) {
        if (s.bufferCount > 0) return true;
        if (partner.state == KWAudioStream::Free || partner.bufferCount == 0) {
            KWAudioStreamBuffer* all[4] = {&m_Records[0], &m_Records[1], &m_Records[2], &m_Records[3]};
            // A partner that is not Free but holds no buffers may still need two, so it is left a
            // pair.
            const bool partnerFree = partner.state == KWAudioStream::Free;
            if (partnerFree) return HandOver(s, all, 4), true;
            return HandOver(s, all, 2), true;
        }
        if (partner.bufferCount == 2) {
            KWAudioStreamBuffer* two[2] = {};
            if (notHeldByPair(two) != 2) {
                m_Core.psiDebugPrint("Failed to find 2 Free Buffers Stream2->FileBufferCount==2 WAS 4\n");
                InternalError(s);
                return false;
            }
            return HandOver(s, two, 2), true;
        }
        // A partner being closed gives back all its buffers soon, so waiting is simpler than
        // splitting them.
        if (partner.keyOffPending) return false;
        // The partner gives up every buffer except its transfer buffer and the one after it.
        const int t = partner.transferIndex;
        // With t = 3 the partner keeps buffers 3 and 0 and gives up 1 and 2: the data it plays
        // next stays, and the data furthest ahead goes.
        KWAudioStreamBuffer* keep[2] = {partner.buffers[t], partner.buffers[(t + 1) % 4]};
        KWAudioStreamBuffer* give[2] = {partner.buffers[(t + 2) % 4], partner.buffers[(t + 3) % 4]};
        bool reading = false;
        for (KWAudioStreamBuffer* b : give) {
            if (!b->readPending) continue;
            if (m_Core.psiAsyncReadDone(b->handle) != KWAudioBase::kReadPending) {
                b->readPending = 0;
                continue;
            }
            // The abandoned flag makes the stop request go out once per read and keeps ReadLoop
            // from refilling the buffer. The memory can't change hands while the reader may still
            // write into it.
            if (!b->abandoned) m_Core.psiAsyncStopRead(b->handle);
            b->abandoned = 1;
            reading = true;
        }
        if (reading) return false;
        for (KWAudioStreamBuffer* b : give) {
            if (b->handle != -1) m_Core.psiAsyncCloseFile(b->handle);
            b->handle = -1;
        }
        // Where the partner goes on reading: after the newest completed buffer of the two it keeps.
        const int r = partner.readIndex;
        KWAudioStreamBuffer* newest = nullptr;
        for (int back = 1; back <= 2 && !newest; ++back) {
            KWAudioStreamBuffer* b = partner.buffers[(r - back + 4) % 4];
            if (!b->readPending && b->filled) newest = b;
        }
        KWAudioStreamBuffer* from = newest == keep[0] ? keep[0] : keep[1];
        partner.buffers[0] = keep[0];
        partner.buffers[1] = keep[1];
        partner.buffers[2] = partner.buffers[3] = nullptr;
        partner.bufferCount = 2;
        partner.plannedCount = 2;
        partner.transferIndex = 0;
        // The next read goes into the kept buffer that doesn't hold the newest data.
        partner.readIndex = newest == keep[0] ? 1 : 0;
        // What was read into the two lost buffers has to be read again, so the file position and
        // both cursors go back to the values PlanRead stored with the last buffer that is kept.
        partner.fileReadPosition = from->nextFilePosition;
        partner.markerCursor = from->markerCursor;
        partner.sectionCursor = from->sectionCursor;
        KWAudioStreamBuffer* next = partner.buffers[partner.readIndex];
        const uint32_t after = from->ringPosition + from->length;
        // Wraps within the position space: 98304 + 32768 = 131072 becomes 0 for music.
        next->plannedRingPosition = after >= partner.positionSpace ? after - partner.positionSpace : after;
        return HandOver(s, give, 2), true;
    }
    // Open with two buffers: take back the other two once the partner is free.
    if (s.bufferCount == 2 && partner.state == KWAudioStream::Free) {
        KWAudioStreamBuffer* two[2] = {};
        if (notHeldByPair(two) != 2) return true;
        // Order from the transfer buffer: the kept pair, then the two taken back,
        // which are read after the kept pair's data.
        KWAudioStreamBuffer* t0 = s.buffers[s.transferIndex];
        KWAudioStreamBuffer* t1 = s.buffers[1 - s.transferIndex];
        // Both buffers hold data not yet played (the next read waits for the transfer
        // buffer): the next read goes into the first buffer taken back. Keeping the read
        // index would refill the transfer buffer with data that plays only after the two
        // empty buffers, and reads would then wait for a buffer that never plays.
        const bool bothAhead = s.readIndex == s.transferIndex;
        s.buffers[0] = t0;
        s.buffers[1] = t1;
        s.bufferCount = 2;
        const int32_t space = static_cast<int32_t>(s.positionSpace);
        if (!HandOver(s, two, 2)) return false;
        s.transferIndex = 0;
        if (bothAhead) {
            s.readIndex = 2;
            const uint32_t after = t1->ringPosition + t1->length;
            s.buffers[2]->plannedRingPosition = static_cast<int32_t>(after) >= space ? after - space : after;
        } else {
            // The second kept buffer has been played and is the next to refill. It still has the
            // ring position AdvanceReadBuffer planned for it.
            s.readIndex = 1;
        }
        s.plannedCount = 4;
    }
    return true;
}

// Wraps an index into the stream's current buffer count, so 4 becomes 0 with four buffers. A
// stream without buffers is keyed off and gets 0.
int32_t KWAudioStreamEngine::LimitIndex(KWAudioStream& s, int32_t index)
{
    if (s.bufferCount == 0) {
        m_Core.psiDebugPrint("NQ_LimitStreamBufferIndex() - Stream[%d] has no buffers! Line %d\n", s.slot, 0);
        InternalError(s);
        return 0;
    }
    while (index >= s.bufferCount) index -= s.bufferCount;
    while (index < 0) index += s.bufferCount;
    return index;
}

// --- Reading ---

void KWAudioStreamEngine::RestartAtFirstSection(KWAudioStream& s)
{
    s.sectionCursor = 0;
    s.markerCursor = 0;
    s.fileReadPosition = s.header.SectionCount() ? Round64(s.header.SectionAt(0).start) : 0;
}

// Decides what the next buffer holds: where in the ring it goes, which part of the file fills it
// and where the file position goes afterwards. Markers inside the range shorten it. Nothing is
// read yet; IssueRead does that from the values set here.
void KWAudioStreamEngine::PlanRead(KWAudioStream& s, KWAudioStreamBuffer& b)
{
    if (&b == s.buffers[s.transferIndex] && !b.consumed && s.readsStarted) {
        b.planning = 1;
        return;
    }
    b.consumed = 0;
    b.planning = 0;
    b.lastChunk = 0;
    b.ringPosition = b.plannedRingPosition;
    b.event = KWAudioStreamEvent{};
    // Without a marker a buffer reaches to the end of the position space. For music at 0 that is
    // 131072 bytes; after a buffer cut to 49984 bytes the next one gets 81088.
    b.length = Round64(std::min(s.positionSpace, s.positionSpace - std::min(b.ringPosition, s.positionSpace)));
    b.filePosition = s.fileReadPosition;
    // After the end marker the stream is fed short chunks of silence, so the ring holds no old
    // data while the voice plays on to the end event.
    if (s.endReached) {
        b.lastChunk = 1;
        b.length = std::min(b.length, kMaxCopy);
        b.nextFilePosition = b.filePosition;
        b.markerCursor = s.markerCursor;
        b.sectionCursor = s.sectionCursor;
        return;
    }
    if (s.music && s.dataEnd && s.fileReadPosition >= s.dataEnd) {
        RestartAtFirstSection(s);
        b.filePosition = s.fileReadPosition;
    }
    const int32_t markers = static_cast<int32_t>(s.header.MarkerCount());
    // Needed after a resume or a restart, where the cursor can point at markers that lie before
    // the read position.
    while (s.markerCursor >= 0 && s.markerCursor < markers && s.header.MarkerAt(s.markerCursor).position < b.filePosition)
        ++s.markerCursor;
    b.nextFilePosition = b.filePosition + b.length;
    // A cursor past the table means no further marker.
    while (s.markerCursor >= 0 && s.markerCursor < markers) {
        const KWAudioStreamMarker m = s.header.MarkerAt(s.markerCursor);
        // A marker exactly at the end of the buffer is left for the next one.
        if (uint64_t{b.filePosition} + b.length <= m.position) break;
        if (IsEnd(m.type)) {
            b.length = Round64(m.position - b.filePosition);
            b.nextFilePosition = b.filePosition + b.length;
            // The event marks the ring position just behind the last real data. It starts with
            // waitForWrap set; EventPassed explains the two stages.
            b.event = {1, 1, b.ringPosition + b.length};
            s.endReached = 1;
            break;
        }
        if (IsJump(m.type)) {
            // The buffer ends at the jump and the next one starts at the target. With a jump at
            // 50000 and reading from 0, the length is 49984 and the last 16 bytes before the
            // marker are left out.
            b.length = Round64(m.position - b.filePosition);
            b.nextFilePosition = Round64(m.target);
            // Kept so that PlayPositionStep and ResumeUpdate can turn a ring position behind the
            // jump back into a file position.
            s.jumpSource = m.position;
            s.jumpTarget = Round64(m.target);
            // A jump naming a marker or section that is not there ends the stream.
            if (m.next >= static_cast<uint32_t>(markers) ||
                s.header.MarkerAt(m.next).section >= s.header.SectionCount()) {
                m_Core.psiDebugPrint("EE: Stream %d: a jump names a marker that is not in the file\n", s.slot);
                s.endReached = 1;
                b.event = {1, 1, b.ringPosition + b.length};
                break;
            }
            s.markerCursor = static_cast<int32_t>(m.next);
            s.sectionCursor = static_cast<int32_t>(s.header.MarkerAt(m.next).section);
            break;
        }
        ++s.markerCursor;
    }
    // Stored with the buffer so that InitialiseStreamUpdate can go back to this point when later
    // buffers are taken away.
    b.markerCursor = s.markerCursor;
    b.sectionCursor = s.sectionCursor;
}

// Starts the planned read, or fills the buffer with silence if it is a last chunk or if a music
// read would run past the end of the data. In the second case reading goes on from the first
// section, so the stored next position and cursors are replaced.
void KWAudioStreamEngine::IssueRead(KWAudioStream& s, KWAudioStreamBuffer& b)
{
    if (b.lastChunk || (s.music && s.dataEnd && uint64_t{b.filePosition} + b.length > s.dataEnd)) {
        if (!b.lastChunk) {
            RestartAtFirstSection(s);
            b.nextFilePosition = s.fileReadPosition;
            b.markerCursor = s.markerCursor;
            b.sectionCursor = s.sectionCursor;
        }
        std::memset(b.memory, 0, b.length);
        return;
    }
    const uint32_t priority = (s.music ? 0u : kEffectPriority) + s.requestCounter;
    // Kept to 24 bits so that the counter can't carry into the next priority range.
    s.requestCounter = (s.requestCounter + 1) & 0xFFFFFF;
    m_Core.psiAsyncReadFile(b.handle, s.dataBase + b.filePosition, b.length, b.memory, priority);
    b.readPending = 1;
}

void KWAudioStreamEngine::AdvanceReadBuffer(KWAudioStream& s, KWAudioStreamBuffer& b)
{
    s.readIndex = LimitIndex(s, s.readIndex + 1);
    KWAudioStreamBuffer& next = *s.buffers[s.readIndex];
    const uint32_t after = b.ringPosition + b.length;
    // PlanRead never lets a buffer pass the end of the position space, so the sum can reach the
    // limit only exactly, and the next buffer starts at 0.
    next.plannedRingPosition = after >= s.positionSpace ? 0 : after;
    s.fileReadPosition = b.nextFilePosition;
    s.plannedCount = s.bufferCount;
}

// Collects finished reads, then issues new ones until it meets a buffer that must wait. The first
// call for a stream fills all its buffers in turn.
void KWAudioStreamEngine::ReadLoop(KWAudioStream& s)
{
    for (int i = 0; i < s.bufferCount; ++i) {
        KWAudioStreamBuffer& b = *s.buffers[i];
        // Abandoned reads are collected by the code that stopped them.
        if (!b.readPending || b.abandoned) continue;
        const int done = m_Core.psiAsyncReadDone(b.handle);
        if (done == KWAudioBase::kReadPending) continue;
        b.readPending = 0;
        if (done == KWAudioBase::kReadFailed) {
            m_Core.psiDebugPrint("EE: Stream %d: a read of its file failed\n", s.slot);
            NQ_StreamKeyOff(s.slot);
            return;
        }
    }
    if (s.bufferCount == 0) return;
    // Refills come in batches. With four buffers and the read index back at 0, nothing is read
    // while buffers 1 and 2 are being transferred; when the transfer index reaches 3, buffers 0, 1
    // and 2 are refilled together.
    const bool allowed = s.readIndex == s.transferIndex || s.readIndex == LimitIndex(s, s.transferIndex + 1);
    for (int n = 0; n < s.bufferCount; ++n) {
        KWAudioStreamBuffer& b = *s.buffers[s.readIndex];
        // The transfer buffer can't be overwritten before TransferStep has marked it consumed.
        if (s.readsStarted && ((&b == s.buffers[s.transferIndex] && !b.consumed) || b.readPending || b.abandoned || !allowed))
            break;
        PlanRead(s, b);
        if (b.planning) break;
        // A marker right at the read position leaves nothing to read, but the stream still moves
        // on to the next buffer.
        if (b.length) {
            IssueRead(s, b);
            b.filled = 1;
        }
        AdvanceReadBuffer(s, b);
        s.readsStarted = 1;
        if (s.keyOffPending) return;
    }
}

// --- Transfer ---

void KWAudioStreamEngine::ScheduleTransfer(KWAudioStream& s)
{
    KWAudioStreamTransfer& t = m_Transfers[s.slot];
    if (t.state == KWAudioStreamTransfer::kPending || s.bufferCount == 0) return;
    // After the first copy the ring holds the start of the stream, and no further buffer is queued
    // until the voice plays.
    if (s.primed && !s.voicePlaying) return;
    KWAudioStreamBuffer& b = *s.buffers[s.transferIndex];
    if (!b.filled || b.readPending || b.consumed || b.planning) return;
    // The end event is armed when the buffer after the one that carries it is queued. After the
    // first transfer the index is 1, so the second call looks at snapshot (1 + 4) % 5 = 0.
    if (s.snapshotIndex >= 0 && !s.eventArmed) {
        const KWAudioStreamBuffer& previous = s.snapshots[(s.snapshotIndex + 4) % 5];
        if (previous.event.active) {
            s.endEvent = previous.event;
            s.eventArmed = 1;
        }
    }
    // A copy, because PlanRead clears the event in the buffer record when the buffer is refilled.
    s.snapshots[std::max(s.snapshotIndex, 0)] = b;
    t = {s.voice, b.ringPosition, b.memory, b.length, 0, KWAudioStreamTransfer::kPending, s.slot};
}

// Copies one piece per slot and tick, at most largestCopy bytes. It runs after the per-stream
// work, so a transfer queued in a tick gets its first piece in that same tick.
void KWAudioStreamEngine::TransferStep()
{
    KWAudioVoiceManager* voices = Voices();
    for (KWAudioStreamTransfer& t : m_Transfers) {
        if (t.state != KWAudioStreamTransfer::kPending) continue;
        KWAudioStream& s = m_Streams[t.stream];
        bool havePosition = false;
        uint32_t play = 0;
        if (s.voicePlaying) {
            play = voices ? voices->PlayPosition(s.voice) : 0;
            havePosition = true;
        } else if (s.primed) {
            // The first piece is written without a play position to avoid; the rest waits until
            // the voice runs.
            continue;
        }
        uint32_t n = std::min(t.total - t.done, s.largestCopy);
        // Positions cover two ring lengths, the ring just one: for an effect, 40000 lands at 7232.
        // The next line stops the copy at the ring's end, and the remainder follows on a later
        // tick.
        const uint32_t destination = (t.ringPosition + t.done) % s.ringSize;
        n = std::min(n, s.ringSize - destination);
        // Holds the piece back while the voice is playing inside the range it would overwrite,
        // both ends included. A piece of 0 bytes passes, so an empty buffer still completes.
        if (n && havePosition && !(destination + n < play || play < destination)) continue;
        if (n && voices && s.voice != -1) voices->RingWrite(s.voice, destination, t.source + t.done, n);
        t.done += n;
        s.primed = 1;
        if (t.done < t.total) continue;
        // Allows ReadLoop to refill the buffer, since its data is now in the ring.
        s.buffers[s.transferIndex]->consumed = 1;
        t.state = 0;
        s.transferIndex = LimitIndex(s, s.transferIndex + 1);
        s.snapshotIndex = (std::max(s.snapshotIndex, 0) + 1) % 5;
    }
}

// --- Playback ---

bool KWAudioStreamEngine::EventPassed(KWAudioStream& s, bool wrapped)
{
    KWAudioStreamEvent& e = s.endEvent;
    if (!e.active) return false;
    if (e.waitForWrap) {
        if (s.playPosition < e.ringPosition || wrapped) e.waitForWrap = 0;
        return false;
    }
    // The wrap counts too, because an event at the very end of the position space can't be
    // exceeded by any play position.
    if (s.playPosition > e.ringPosition || wrapped) {
        e.active = 0;
        s.eventArmed = 0;
        return true;
    }
    return false;
}

// Returns true when the end event fired (the stream is keyed off).
bool KWAudioStreamEngine::PlayPositionStep(KWAudioStream& s)
{
    if (!s.voicePlaying || s.paused) return false;
    KWAudioVoiceManager* voices = Voices();
    const uint32_t vp = voices ? voices->PlayPosition(s.voice) : 0;
    // A smaller voice position means the ring has started over. This works only if the stream is
    // visited at least once per pass of the ring.
    if (vp < s.previousVoicePosition) {
        s.ringOrigin += s.ringSize;
        if (s.jumpSource && s.ringOrigin >= s.jumpSource) {
            // Moves the origin to the other side of the jump: with source 100000, target 20000 and
            // origin 131072 the result is 51072.
            s.ringOrigin = s.jumpTarget - s.jumpSource + s.ringOrigin;
            s.jumpSource = 0;  // applied once
        }
        s.wrapParity ^= 1;
    }
    s.previousVoicePosition = s.voicePosition = vp;
    s.previousPlayPosition = s.playPosition;
    // The parity tells the two ring lengths apart, which gives a position comparable with the
    // buffers' ring positions.
    s.playPosition = s.wrapParity * s.ringSize + vp;
    const bool wrapped = s.playPosition < s.previousPlayPosition;
    if (s.eventArmed && EventPassed(s, wrapped)) {
        NQ_StreamKeyOff(s.slot);
        return true;
    }
    return false;
}

// Starts the voice when the ring has data, play was requested and a fader is open. TransferStep
// sets primed at the end of a tick, so the start comes a tick later at the earliest.
void KWAudioStreamEngine::StartPlayback(KWAudioStream& s)
{
    if (!s.primed || s.voicePlaying || s.startRequest != 1 || !FadersOpen()) return;
    if (KWAudioVoiceManager* voices = Voices()) voices->Restart(s.voice, s.reverbSend);
    s.voicePlaying = 1;
    // Neither this function nor a repeated tick starts the voice again, since it acts on the value
    // 1.
    s.startRequest = 2;
    s.previousVoicePosition = s.voicePosition = 0;
    s.playPosition = s.previousPlayPosition = 0;
    s.wrapParity = 0;
}

// --- Key-off ---

void KWAudioStreamEngine::NQ_StreamKeyOff(int32_t slot)
{
    if (slot < 0 || slot >= kSlots) return;
    KWAudioStream& s = m_Streams[slot];
    // A waiting request has no buffers, files or header yet, so the slot can stop at once.
    // OpenStep passes over the cancelled request when it reaches it.
    if (s.state == KWAudioStream::Requested) {
        s.state = KWAudioStream::Stopped;
        if (s.requestIndex >= 0) m_Requests[s.requestIndex].status = KWAudioStreamRequest::kCancelled;
        s.requestIndex = -1;
        return;
    }
    if (s.state == KWAudioStream::Free || s.state == KWAudioStream::Stopped || s.keyOffPending) return;
    s.keyOffPending = 1;
    s.keyOffTicks = 0;
    // Removes a half-done copy, so TransferStep no longer reads from a buffer that is about to be
    // given back.
    m_Transfers[slot] = KWAudioStreamTransfer{};
    s.startRequest = 0;
    if (s.voicePlaying) {
        if (KWAudioVoiceManager* voices = Voices()) {
            voices->SetFrequency(s.voice, s.rate);
            if (s.paused) voices->Resume(s.voice);
            voices->SetVolume(s.voice, 0.0f);
            voices->StopAndKeep(s.voice);
        }
        s.voicePlaying = 0;
    }
}

// Returns true once no buffer has a read under way. Each running read is asked to stop once, and
// later calls just check on it.
bool KWAudioStreamEngine::StopReads(KWAudioStream& s)
{
    bool busy = false;
    for (int i = 0; i < s.bufferCount; ++i) {
        KWAudioStreamBuffer& b = *s.buffers[i];
        if (!b.readPending) continue;
        if (m_Core.psiAsyncReadDone(b.handle) != KWAudioBase::kReadPending) {
            b.readPending = 0;
            continue;
        }
        if (!b.abandoned) m_Core.psiAsyncStopRead(b.handle);
        b.abandoned = 1;
        busy = true;
    }
    return !busy;
}

// Runs on each tick until everything is given back, then sets the slot to Stopped. The order
// matters: reads end first, then the handles close, then the header memory goes, because a running
// read could still write into that memory.
void KWAudioStreamEngine::ServeKeyOff(KWAudioStream& s)
{
    ++s.keyOffTicks;
    if (s.keyOffTicks == 500) m_Core.psiDebugPrint("Stream KeyOff Time Excessive! Index=%d\n", s.slot);
    if (!StopReads(s)) return;
    for (int i = 0; i < s.bufferCount; ++i) {
        if (s.buffers[i]->handle != -1) m_Core.psiAsyncCloseFile(s.buffers[i]->handle);
        s.buffers[i]->handle = -1;
        s.buffers[i]->readPending = 0;
        s.buffers[i] = nullptr;
    }
    s.bufferCount = 0;
    const bool opening = s.state == KWAudioStream::Buffers || s.state == KWAudioStream::HeaderOpen ||
                         s.state == KWAudioStream::MusicHeader || s.state == KWAudioStream::Block;
    // An open cut short may still have its header read running; the slot comes back here until
    // that read has ended.
    if (opening) {
        if (s.openHandle != -1) {
            if (m_Core.psiAsyncReadDone(s.openHandle) == KWAudioBase::kReadPending) {
                m_Core.psiAsyncStopRead(s.openHandle);
                return;
            }
            m_Core.psiAsyncCloseFile(s.openHandle);
            s.openHandle = -1;
        }
        // The opener's request goes with the slot (unless a failed open dropped it already).
        if (s.requestIndex >= 0 && s.requestIndex == static_cast<int32_t>(m_RequestRead) && m_Opener != kOpenerIdle)
            DropRequest();
    }
    if (s.headerMemory) m_Core.psiAsyncDestroyBuffer(s.headerMemory);
    s.headerMemory = nullptr;
    s.header.Clear();
    s.state = KWAudioStream::Stopped;
    s.keyOffPending = 0;
    if (s.keyOffTicks >= 500) m_Core.psiDebugPrint("Stream KeyOff Finally Finished! Index=%d  FC=%d\n", s.slot, s.keyOffTicks);
}

// --- The tick ---

void KWAudioStreamEngine::Statistics()
{
    if (!m_Core.m_Debug[1]) {
        // Starting from 1 keeps the divisions below from dividing by zero when the printing is
        // switched on.
        m_StatTicks = m_StatMusic = m_StatEffects = 1;
        for (KWAudioStream& s : m_Streams) s.usedTicks = 1;
        return;
    }
    ++m_StatTicks;
    for (int i = 0; i < kSlots; ++i)
        if (NQ_IsStreamPlaying(i)) (i < 2 ? m_StatMusic : m_StatEffects) += 1;
    if (m_StatTicks % 120) return;
    // Average number of streams times 100: 180 stream ticks in 120 ticks give 150, printed as
    // 1.50.
    const uint32_t mus = m_StatMusic * 100 / m_StatTicks, sfx = m_StatEffects * 100 / m_StatTicks;
    m_Core.psiDebugPrint("-> Stream Stats <- Average Use MUS %d.%2.2d  SFX %d.%2.2d\n", mus / 100, mus % 100, sfx / 100,
                         sfx % 100);
    for (KWAudioStream& s : m_Streams) {
        if (s.state == KWAudioStream::Free)
            m_Core.psiDebugPrint("%d) FREE %s Pos %8.8d Used %3.3d pct\n", s.slot, s.paused ? "Pau " : "Run ",
                                 s.fileReadPosition, s.usedTicks * 100 / m_StatTicks);
        else
            m_Core.psiDebugPrint("%d) HC %6.6X %s Pos %8.8d Used %3.3d pct\n", s.slot, s.key, s.paused ? "Pau " : "Run ",
                                 s.fileReadPosition, s.usedTicks * 100 / m_StatTicks);
    }
}

// One tick of the engine. Opening comes first, then each slot in turn, then the copies into the
// rings. Every path that leaves must call psiUpdateEnd to match the call below.
void KWAudioStreamEngine::NQ_StreamUpdate()
{
    m_Core.psiUpdateBegin();
    if (m_AllocatePending) m_AllocatePending = !Allocate();
    if (!m_Block) {
        m_Core.psiUpdateEnd();
        return;
    }
    if (FadersOpen()) OpenStep();
    NQ_MusicCombinedVolume();
    Statistics();
    m_Core.m_MusicActive = 0;
    KWAudioVoiceManager* voices = Voices();
    for (KWAudioStream& s : m_Streams) {
        if (s.state == KWAudioStream::Free || s.state == KWAudioStream::Requested || s.state == KWAudioStream::Stopped ||
            !s.opened) {
            // Slots that aren't open yet need no service here other than finishing a key-off;
            // OpenStep moves them forward.
            if (s.keyOffPending) ServeKeyOff(s);
        } else {
            ++s.usedTicks;
            if (s.keyOffPending) {
                ServeKeyOff(s);
            } else if (!s.header.Valid()) {
                NQ_StreamKeyOff(s.slot);
            } else {
                // For an open stream this call matters only to take back the partner's buffers.
                InitialiseStreamUpdate(s);
                if (s.music) {
                    ResumeUpdate(s);
                    m_Core.m_MusicActive = 1;
                    if (!s.paused && voices && s.voicePlaying) voices->SetFrequency(s.voice, s.rate);
                    CrossFadeStep(s);
                }
                // The play position is updated first, so a stream whose end event fires issues no
                // further reads.
                if (!s.keyOffPending && !PlayPositionStep(s)) {
                    ReadLoop(s);
                    if (!s.keyOffPending) {
                        ScheduleTransfer(s);
                        StartPlayback(s);
                    }
                }
            }
        }
        // Checked after the key-off service, so a stream that finishes closing is free within the
        // same tick.
        if (s.state == KWAudioStream::Stopped && s.releaseWhenStopped) {
            s.state = KWAudioStream::Free;
            s.opened = 0;
        }
    }
    TransferStep();
    m_Core.m_StreamEffectAudible = 0;
    m_Core.psiUpdateEnd();
}

// --- Music ---

void KWAudioStreamEngine::NQ_StartMusicCrossfade(const KWAudioMusicRequest& request)
{
    const int32_t out = std::clamp(request.fadeOut, 0, 150), in = std::clamp(request.fadeIn, 0, 150);
    const bool debug = m_Core.m_Debug[3] != 0;
    if (debug && m_Core.m_MusicFader.FadingDown() && m_Core.m_MusicFader.stopAtEnd)
        m_Core.psiDebugPrint("EW: Music %6.6X Started during FadeAndStop\n", request.key);
    if (static_cast<int32_t>(request.key) == m_LastMusic && request.section == m_LastSection) {
        if (debug) m_Core.psiDebugPrint("EW: Crossfade stopped by !ForceReStart flag\n");
    } else {
        m_Music = request;
        // These fields are set after the assignment above, which overwrites the whole record.
        m_Music.pending = 1;
        m_Music.fadeOutRate = FadeRate(out);
        m_Music.fadeInRate = FadeRate(in);
        m_Music.applyCounter = 0;
        m_LastMusic = static_cast<int32_t>(request.key);
        m_LastSection = request.section;
    }
    if (debug)
        m_Core.psiDebugPrint("EI: Crossfade Start: In %d Out %d Fade? %s Music 0%x Section %d ForceReStart? %s\n", in, out,
                             request.fadeFlag ? "True" : "False", request.key, request.section,
                             request.forceRestart ? "True" : "False");
}

void KWAudioStreamEngine::ApplyMusicRequest()
{
    if (!m_Music.pending) return;
    ++m_Music.applyCounter;
    m_NextSection = m_Music.section;
    m_NextRestart = m_Music.forceRestart ? 1 : 0;
    // Clearing the top bit keeps the number at 0 or above, which is what marks a stream as music.
    const int32_t slot = NQ_StartStream(static_cast<int32_t>(m_Music.key & 0x7FFFFFFF), 0, &m_Music.file, m_Music.key);
    // With both music slots in use the request stays pending, and the next call tries again.
    if (slot == -1) return;
    KWAudioStream& s = m_Streams[slot];
    KWAudioStream& partner = m_Streams[1 - slot];
    // Set after NQ_StartStream, which clears these fields. If the opener resets the slot later, it
    // carries them over.
    s.fadeRate = m_Music.fadeInRate;
    s.fadeLevel = 0;
    s.partnerFadeOutRate = m_Music.fadeOutRate;
    s.fadeDirection = 1;
    s.partnerFade = s.partnerWait = 0;
    // Three ways to begin: with the fade flag both streams overlap, and the old one fades out once
    // the new one sounds; without it the new stream waits until the old one has faded; with no old
    // stream it starts directly.
    if (m_Music.fadeFlag) {
        s.partnerFade = 1;
        s.startRequest = 1;
    } else if (partner.state != KWAudioStream::Free) {
        s.partnerWait = 1;
    } else {
        s.startRequest = 1;
    }
    m_Music.pending = 0;
}

// Moves the stream's fade on by one tick and, for the newer stream of the pair, starts the
// fade-out of the older one. The newer check keeps an old stream from fading out its successor.
void KWAudioStreamEngine::CrossFadeStep(KWAudioStream& s)
{
    KWAudioStream& partner = m_Streams[1 - s.slot];
    const int32_t ms = m_Core.m_TickDelta;
    const bool newer = s.startSequence > partner.startSequence;
    if (s.primed && !s.voicePlaying && s.partnerWait && newer) {
        partner.fadeDirection = -1;
        partner.fadeRate = std::max(s.partnerFadeOutRate, 1);
        // The time the partner needs to reach zero: level 5000 at rate 10 gives 501. Waiting for
        // primed first means the new music is ready when the countdown ends. The minimum rate of 1
        // keeps the division valid.
        s.countdown = partner.fadeLevel / partner.fadeRate + 1;
        s.partnerWait = 0;
    }
    if (s.fadeDirection != 0 && s.voicePlaying) {
        if (s.fadeDirection > 0) {
            if (s.partnerFade && newer) {
                partner.fadeDirection = -1;
                partner.fadeRate = s.partnerFadeOutRate;
                s.partnerFade = 0;
            }
            // Computed in 64 bits, as a long tick times a steep rate could overflow 32.
            const int64_t level = int64_t{s.fadeLevel} + int64_t{ms} * s.fadeRate;
            if (level > KWAudioFader::kFullVolume) {
                s.fadeLevel = KWAudioFader::kFullVolume;
                s.fadeDirection = 0;
            } else {
                s.fadeLevel = static_cast<int32_t>(level);
            }
        } else {
            const int64_t level = int64_t{s.fadeLevel} - int64_t{ms} * s.fadeRate;
            if (level < 0) {
                s.fadeLevel = 0;
                s.fadeDirection = 0;
                // A finished fade-out ends the stream and thereby frees its buffers for the
                // partner.
                NQ_StreamKeyOff(s.slot);
            } else {
                s.fadeLevel = static_cast<int32_t>(level);
            }
        }
    }
    if (s.countdown != 0) {
        s.countdown -= ms;
        if (s.countdown <= 0) {
            s.startRequest = 1;
            s.countdown = 0;
        }
    }
}

// Works out the volume of both music streams from the settings, ducking, the stream's own volumes,
// the crossfade level and the music fader, and passes it to the voices.
void KWAudioStreamEngine::NQ_MusicCombinedVolume()
{
    KWAudioVoiceManager* voices = Voices();
    for (int i = 0; i < 2; ++i) {
        KWAudioStream& s = m_Streams[i];
        if (s.state == KWAudioStream::Free || s.state == KWAudioStream::Requested || s.state == KWAudioStream::Stopped ||
            !s.opened)
            continue;
        int64_t v = int64_t{m_Core.m_MusicVolume} * m_Core.m_DuckOutput * s.baseVolume / 10000;
        v = v * s.volume / 100;
        // Squaring makes low settings quieter: with 100, 100 and a base volume of 80 the value is
        // 80, a stream volume of 50 makes it 40, and this line turns 40 into 16.
        v = v * v / 100;
        v = v * s.fadeLevel / KWAudioFader::kFullVolume;
        v = v * m_Core.m_MusicFader.volume / KWAudioFader::kFullVolume;
        if (s.paused) v = 0;
        if (m_Core.m_Debug[5]) v = 100;
        // Applied as a full record so that the voice's gain follows (a plain volume
        // store takes effect only with the voice's next parameter update).
        if (voices && s.voice != -1) {
            psiSFXData data;
            data.voice = s.voice;
            data.volume = static_cast<int32_t>(v);
            data.frequency = static_cast<int32_t>(s.rate);
            data.type = 128;
            voices->UpdateSFX(data);
        }
        if (m_Core.m_Debug[4] && ++m_VolumePrints % 61 == 0)
            m_Core.psiDebugPrint("Music CombinedVolume = %d Base Vol = %d\n", static_cast<int>(v), s.baseVolume);
    }
}

// Finds the music's entry in the resume table or takes over the one with the lowest age. The age
// is set when an entry is created, so the entry created first is replaced first; unused ones have
// age 0 and go before it.
void KWAudioStreamEngine::ResumeRecord(KWAudioStream& s)
{
    KWAudioMusicResumeEntry* entry = nullptr;
    for (KWAudioMusicResumeEntry& e : m_Resume)
        if (e.number == s.number) entry = &e;
    if (!entry) {
        entry = &m_Resume[0];
        for (KWAudioMusicResumeEntry& e : m_Resume)
            if (e.age < entry->age) entry = &e;
        entry->age = ++m_ResumeAge;
        entry->furthest = 0;
    }
    entry->number = s.number;
    entry->position = s.fileReadPosition;
}

// Without an entry the position stays at the start of the section, as ParseHeader set it.
void KWAudioStreamEngine::ResumeLookup(KWAudioStream& s)
{
    for (const KWAudioMusicResumeEntry& e : m_Resume)
        if (e.number == s.number) s.fileReadPosition = e.position;
}

void KWAudioStreamEngine::ResumeUpdate(KWAudioStream& s)
{
    const KWAudioFader& fader = m_Core.m_MusicFader;
    // Positions are kept only while the music fader is rising or full, so music that was faded out
    // resumes from where the fade began.
    if (fader.FadingDown() || !(fader.direction > 0 || fader.volume == KWAudioFader::kFullVolume)) return;
    if (!s.voicePlaying) return;
    uint32_t position = Round64(s.ringOrigin + s.voicePosition);
    // The play position can pass a jump before PlayPositionStep corrects ringOrigin at the next
    // wrap. With source 100000, target 20000, origin 65536 and voice position 40000, 105536
    // becomes 25536. The difference is signed, so forward jumps work too.
    if (s.jumpSource && position >= Round64(s.jumpSource)) {
        const int32_t back = static_cast<int32_t>(s.jumpSource - s.jumpTarget) / 64 * 64;
        position -= static_cast<uint32_t>(back);
    }
    for (KWAudioMusicResumeEntry& e : m_Resume) {
        if (e.number != s.number) continue;
        // Kept within the data; PlanRead starts again at the first section if a resumed position
        // lies at the end.
        e.position = s.dataEnd && position > s.dataEnd ? s.dataEnd : position;
        e.furthest = std::max(e.furthest, position);
    }
}

// Also clears the resume table, so the next start begins at its section's start, and forgets the
// last music, so the same request is accepted again.
void KWAudioStreamEngine::NQ_StopAllMusic()
{
    for (int i = 0; i < 2; ++i) {
        NQ_StreamKeyOff(i);
        NQ_StreamRelease(i);
    }
    for (KWAudioMusicResumeEntry& e : m_Resume) e = KWAudioMusicResumeEntry{};
    m_Music.pending = 0;
    m_LastMusic = -1;
}

void KWAudioStreamEngine::NQ_StopAllStreams()
{
    NQ_StopAllMusic();
    for (int i = 2; i < kSlots; ++i) {
        NQ_StreamKeyOff(i);
        NQ_StreamRelease(i);
    }
}

void KWAudioStreamEngine::NQ_PauseMusic()
{
    KWAudioVoiceManager* voices = Voices();
    for (int i = 0; i < 2; ++i) {
        KWAudioStream& s = m_Streams[i];
        if (!NQ_IsStreamPlaying(i) || !s.voicePlaying) continue;
        if (voices) {
            voices->SetVolume(s.voice, 0.0f);
            voices->Pause(s.voice);
        }
        // The second flag marks the pause as one that NQ_ResumeMusic may lift.
        s.paused = s.pausedByFader = 1;
    }
}

void KWAudioStreamEngine::NQ_ResumeMusic()
{
    KWAudioVoiceManager* voices = Voices();
    for (int i = 0; i < 2; ++i) {
        KWAudioStream& s = m_Streams[i];
        // A stream paused through NQ_StreamPause alone stays paused. The voice was muted for the
        // pause; with paused cleared, the next NQ_MusicCombinedVolume gives it its volume back.
        if (!NQ_IsStreamPlaying(i) || !s.pausedByFader) continue;
        if (voices) voices->Resume(s.voice);
        s.paused = s.pausedByFader = 0;
    }
}
