/*
 * Moves packed command records from the thread that writes them to the thread that runs them, and
 * turns them into calls on a handler. AddBatch copies a batch into one of two buffers and
 * publishes it; RunBatches collects the removals of what is published, passes the records one by
 * one to RunAudioCommand and frees the buffers. A null pending slot leaves its buffer to AddBatch,
 * a non-null one to RunBatches. Initialise has to run while neither side is active.
 */
#include "Kordwell/KWAudioBase/KWAudioCommandQueue.h"

#include "Kordwell/KWAudioBase/KWAudioCommandHandler.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Platform/Address32.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Copied instead of cast, so alignment and aliasing do not matter. The caller must have checked
// that the four bytes exist.
uint32_t U32(const uint8_t* record, uint32_t offset)
{
    uint32_t v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

int32_t I32(const uint8_t* record, uint32_t offset)
{
    return static_cast<int32_t>(U32(record, offset));
}

float F32(const uint8_t* record, uint32_t offset)
{
    float v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

void Vec3(const uint8_t* record, uint32_t offset, float (&out)[3])
{
    for (int i = 0; i < 3; ++i) out[i] = F32(record, offset + 4 * i);
}

KWAudioFileRecord FileRecord(const uint8_t* record, uint32_t offset)
{
    KWAudioFileRecord r;
    std::memcpy(&r, record + offset, sizeof r);
    return r;
}

}  // namespace

uint32_t KWAudioRecordSize(const uint8_t* batch, uint32_t bytes, uint32_t offset)
{
    // The sums are 64-bit so that a large offset or size cannot wrap and pass. At offset 12280 of
    // 12288 bytes a header just fits and only a size of 8 is accepted; at offset 12288 the result
    // is 0, the plain end of a batch.
    if (uint64_t{offset} + sizeof(KWAudioCommand) > bytes) return 0;
    const uint32_t size = U32(batch, offset + 4);
    if (size < sizeof(KWAudioCommand) || size % 4 != 0 || uint64_t{offset} + size > bytes) return 0;
    return size;
}

// Drops whatever is pending and starts both turn counters at buffer 0; they must agree for batches
// to run in the order they were added. The wait hook is kept.
int KWAudioCommandQueue::Initialise()
{
    m_Pending[0].store(nullptr);
    m_Pending[1].store(nullptr);
    m_Bytes[0] = m_Bytes[1] = 0;
    m_NextAdd = 0;
    m_NextRun = 0;
    m_RemovalCount = 0;
    m_RemovalUsed = 0;
    return 0;
}

void KWAudioCommandQueue::SetWaitHook(void (*hook)(void*), void* context)
{
    m_WaitHook = hook;
    m_WaitContext = context;
}

bool KWAudioCommandQueue::AddBatch(const void* batch, uint32_t bytes)
{
    if (bytes > kBatchBytes) {
        KWAudioDebugPrint("EE: SendBatchCommands: batch of %u bytes exceeds the %u-byte buffer, dropped\n",
                          bytes, kBatchBytes);
        return false;
    }
    int rounds = 0;
    for (;;) {
        // The buffers are filled in turn, so the command thread can run the batches in
        // the order they came: while the older batch runs, the next one waits in the other
        // buffer, and the one after it in the first buffer would otherwise overtake it.
        const int k = m_NextAdd;
        // Acquire pairs with the release store that ends a batch in RunBatches, so the command
        // thread has finished reading this buffer before it is overwritten.
        if (m_Pending[k].load(std::memory_order_acquire) == nullptr) {
            // An empty batch may come with a null pointer; it is still published and takes its
            // turn.
            if (bytes) std::memcpy(m_Buffers[k], batch, bytes);
            m_Bytes[k] = bytes;
            m_NextAdd = k ^ 1;
            // Published last: the release store makes the copied bytes and the length visible to
            // the thread that sees the pointer.
            m_Pending[k].store(m_Buffers[k], std::memory_order_release);
            return true;
        }
        // Equality makes the report appear once per call, after about two seconds with the 2 ms
        // sleep.
        if (++rounds == kWaitReportRounds)
            KWAudioDebugPrint("EE: SendBatchCommands: both batch buffers still pending, waiting\n");
        if (m_WaitHook)
            m_WaitHook(m_WaitContext);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool KWAudioCommandQueue::HasPending() const
{
    return m_Pending[0].load(std::memory_order_acquire) || m_Pending[1].load(std::memory_order_acquire);
}

// Both words must match exactly. A match does not use up the pair, so one removal can stop several
// starts.
bool KWAudioCommandQueue::IsRemoved(uint32_t instance, uint32_t hash) const
{
    for (int i = 0; i < m_RemovalUsed; ++i)
        if (m_Removals[i][0] == instance && m_Removals[i][1] == hash) return true;
    return false;
}

// Walks the batch as RunBatches will, but silently, and notes removals before any record runs. End
// records and malformed records stop it, so removals behind them do not count.
void KWAudioCommandQueue::PreScan(const uint8_t* batch, uint32_t bytes)
{
    uint32_t offset = 0;
    for (;;) {
        const uint32_t size = KWAudioRecordSize(batch, bytes, offset);
        if (!size) return;
        const uint32_t id = U32(batch, offset);
        if (id == CMD_EXIT || id == CMD_END) return;
        if (id == CMD_REMOVE) {
            if (size < KWAudioCommandSize(CMD_REMOVE)) return;
            // m_RemovalCount is the next slot to write, m_RemovalUsed the number of filled ones.
            // The 20th pair goes into slot 19 and sets used to 20 while count drops back to 19, so
            // the 21st pair overwrites slot 19 and IsRemoved still searches all 20.
            m_Removals[m_RemovalCount][0] = U32(batch, offset + KWAudioCommandLayout::kRemoveInstance);
            m_Removals[m_RemovalCount][1] = U32(batch, offset + KWAudioCommandLayout::kRemoveHash);
            if (m_RemovalCount + 1 > m_RemovalUsed) m_RemovalUsed = m_RemovalCount + 1;
            if (++m_RemovalCount == kRemovalPairs) m_RemovalCount = kRemovalPairs - 1;
        }
        offset += size;
    }
}

void KWAudioCommandQueue::RunBatches(KWAudioCommandHandler& handler)
{
    // The older batch first. The newer buffer is looked at only when the older one holds
    // a batch: a batch handed over between the two looks would otherwise run before the
    // one it follows.
    const int slot[2] = {m_NextRun, m_NextRun ^ 1};
    uint8_t* pending[2] = {m_Pending[slot[0]].load(std::memory_order_acquire), nullptr};
    if (pending[0]) pending[1] = m_Pending[slot[1]].load(std::memory_order_acquire);
    m_RemovalCount = 0;
    m_RemovalUsed = 0;
    // Both batches are scanned before either runs, so a removal in the newer batch also stops a
    // matching CMD_START_3D in the older one. The list keeps pairs only, not their positions.
    for (int i = 0; i < 2; ++i)
        if (pending[i]) PreScan(pending[i], m_Bytes[slot[i]]);
    for (int i = 0; i < 2; ++i) {
        if (!pending[i]) continue;
        const uint32_t bytes = m_Bytes[slot[i]];
        uint32_t offset = 0;
        for (;;) {
            const uint32_t size = KWAudioRecordSize(pending[i], bytes, offset);
            if (!size) {
                // KWAudioRecordSize also returns 0 at the exact end, so only a stop before it is
                // reported.
                if (offset != bytes)
                    KWAudioDebugPrint("EE: Malformed command record at byte %u of a %u-byte batch\n",
                                      offset, bytes);
                break;
            }
            // A result other than 1 ends this batch only; the other pending batch still runs.
            if (RunAudioCommand(handler, this, pending[i] + offset, size) != 1) break;
            offset += size;
        }
        m_NextRun = slot[i] ^ 1;
        // Must come after the last record has run: once the slot is null, AddBatch may overwrite
        // the buffer the records are read from.
        m_Pending[slot[i]].store(nullptr, std::memory_order_release);
    }
}

int RunAudioCommand(KWAudioCommandHandler& h, const KWAudioCommandQueue* queue, const uint8_t* r,
                    uint32_t size)
{
    using namespace KWAudioCommandLayout;
    const uint32_t id = U32(r, 0);
    if (id == CMD_EXIT || id == CMD_END) return 0;
    // Records longer than the layout pass, and their extra bytes are ignored.
    if (size < KWAudioCommandSize(id)) {
        KWAudioDebugPrint("EE: Command %u record of %u bytes is shorter than its %u-byte layout\n", id,
                          size, KWAudioCommandSize(id));
        return 0;
    }
    switch (id) {
    case CMD_SFX_INITIALISE:
        h.SFXInitialise();
        break;
    case CMD_SFX_INITIALISE2: {
        const KWAudioFileRecord project = FileRecord(r, 8);
        // The second file record follows the first: 8 + 416 = 424.
        const KWAudioFileRecord streams = FileRecord(r, 424);
        // The precision ends the print after 94 characters, since a path may fill its field
        // without a NUL.
        KWAudioDebugText("CMD_SFX_INITIALISE2 : proj(%.94s)  stream(%.94s)\n", project.path[0],
                         streams.path[0]);
        h.SFXInitialise2(project, streams);
        break;
    }
    case CMD_SFXLOADSOUNDBANK: {
        const KWAudioFileRecord file = FileRecord(r, 12);
        KWAudioDebugText("CMD_SFXLOADSOUNDBANK : Hashcode %d  %.94s\n", I32(r, 8), file.path[0]);
        h.LoadSoundBank(U32(r, 8), file);
        break;
    }
    case CMD_SFXUNLOADSOUNDBANK:
        h.UnloadSoundBank(U32(r, 8));
        break;
    case CMD_START_3D: {
        KWAudioStart3D s;
        s.hash = U32(r, kStart3DHash);
        Vec3(r, kStart3DPosition, s.position);
        s.instance = U32(r, kStart3DInstance);
        s.volume = I32(r, kStart3DVolume);
        s.innerRadius = I32(r, kStart3DInner);
        s.outerRadius = I32(r, kStart3DOuter);
        s.pitchOffset = I32(r, kStart3DPitch);
        KWAudioDebugText("CMD_START_3D 0x%8.8x\n", s.hash);
        if (queue && queue->IsRemoved(s.instance, s.hash)) break;
        h.Start3D(s);
        break;
    }
    case CMD_START_MUSICXFADE: {
        KWAudioMusicRequest m;
        m.key = U32(r, 8);
        m.section = U32(r, 12);
        m.fadeOut = I32(r, 16);
        m.fadeIn = I32(r, 20);
        m.fadeFlag = U32(r, 24);
        m.forceRestart = U32(r, 28);
        m.file = FileRecord(r, 32);
        h.StartMusicXFade(m);
        break;
    }
    case CMD_REMOVE:
        // Still forwarded although the pre-scan has used it: the scan only holds back starts and
        // does nothing about sounds already started.
        h.Remove(U32(r, kRemoveInstance), U32(r, kRemoveHash));
        break;
    case CMD_SET_SFX_VOLUME:
        h.SetSfxVolume(I32(r, 8));
        break;
    case CMD_SET_MUSIC_VOLUME:
        h.SetMusicVolume(I32(r, 8));
        break;
    case CMD_SFX_FADESFX_UP:
        h.FadeSfxUp(I32(r, 8));
        break;
    case CMD_SFX_FADESFX_DOWN:
        h.FadeSfxDown(I32(r, 8), U32(r, 12));
        break;
    case CMD_SFX_FADEMUSIC_UP:
        h.FadeMusicUp(I32(r, 8));
        break;
    case CMD_SFX_FADEMUSIC_DOWN:
        h.FadeMusicDown(I32(r, 8), U32(r, 12));
        break;
    case CMD_SETUP_LISTENER: {
        KWAudioListenerSetup l;
        Vec3(r, 8, l.position);
        Vec3(r, 20, l.velocity);
        Vec3(r, 32, l.orientation1);
        Vec3(r, 44, l.orientation2);
        Vec3(r, 56, l.orientation3);
        l.number = U32(r, 68);
        h.SetupListener(l);
        break;
    }
    case CMD_SETNUMBEROF_LISTENERS:
        h.SetNumberOfListeners(I32(r, 8));
        break;
    case CMD_SFX_UPDATE:
        break;
    case CMD_SFX_PRECACHE:
        h.Precache(U32(r, 8), I32(r, 12));
        break;
    case CMD_SET_ENVIRONMENT:
        h.SetEnvironment(I32(r, 8), U32(r, 12), U32(r, 16));
        break;
    case CMD_START_CUTSCENE:
        h.StartCutscene();
        break;
    case CMD_END_CUTSCENE:
        h.EndCutscene();
        break;
    case CMD_SET_TESTMODE:
        h.SetTestMode(U32(r, 8));
        break;
    case CMD_POST_MOVIE_RESET:
        h.PostMovieReset();
        break;
    case CMD_PRE_MOVIE_RESET:
        h.PreMovieReset();
        break;
    case CMD_ASYNC_STARTFILEREAD:
        // The file reference is a temporary copy that lasts only for this call; a handler that
        // needs it later must copy it.
        h.AsyncStartFileRead(FileRecord(r, kReadRecord), Platform::FromAddr32(U32(r, kReadDestination)),
                             U32(r, kReadPriority), U32(r, kReadRequest));
        break;
    case CMD_ASYNC_STOPFILEREAD:
        h.AsyncStopFileRead(U32(r, 8));
        break;
    case CMD_DEBUG: {
        uint32_t words[16];
        std::memcpy(words, r + 8, sizeof words);
        h.SetDebugSettings(words);
        break;
    }
    case CMD_SFXSETVOLUMEOVERRIDE:
        h.SetVolumeOverride(I32(r, 8), U32(r, 12), U32(r, 16));
        break;
    case CMD_SFXSETPITCHOVERRIDE:
        h.SetPitchOverride(I32(r, 8), U32(r, 12), U32(r, 16));
        break;
    case CMD_SFXSETPOSITIONANDVELOCITY: {
        // Three floats are read, which puts the instance at 8 + 12 = 20.
        float p[3];
        Vec3(r, 8, p);
        h.SetPosition(p, U32(r, 20), U32(r, 24));
        break;
    }
    case CMD_SETMODE:
        h.SetMode(U32(r, 8));
        break;
    case CMD_SET_FILESYSTEM_WORD:
        h.SetFileSystemWord(U32(r, 8));
        break;
    case CMD_SET_ENVIRONMENT_PRESET:
        h.SetEnvironmentPreset(U32(r, 8));
        break;
    default:
        break;  // ids above 33: skipped by their size
    }
    return 1;
}
