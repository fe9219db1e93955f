/*
 * Drives the sound library by writing command records into a batch and reading a block of status
 * words back. Each Send method builds its record in the one shared m_Command and hands it to
 * AppendCommand; Tick flushes the batch at intervals, and two buffers take turns. Update runs once
 * a frame: it sends listeners and environment, ticks, and then retires voices that have ended.
 * Voices come from a pool and are known to the library by the address of their instance word.
 * Music and banks need CollectSoundFiles to have run, because BuildFileRecord searches its list.
 */
#include "Kordwell/sound/KWSoundClient.h"

#include "Kordwell/core/KWBlockCopy.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/sound/KWSoundBankFile.h"
#include "Platform/Address32.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

KWSoundClient* g_SoundClient = nullptr;
HashCode g_RejectedMusicId = 0;
HashCode g_RejectedBankId = 0;

bool SetSoundClient(KWSoundClient* client)
{
    // Only the pointer changes; a client set before is not deleted.
    g_SoundClient = client;
    return true;
}

void DestroySoundClient()
{
    if (!g_SoundClient) return;
    // Must come before the delete, since it still writes to and flushes the batch buffers that the
    // destructor frees.
    g_SoundClient->Shutdown();
    delete g_SoundClient;
    g_SoundClient = nullptr;
}

KWSoundClient::KWSoundClient()
{
    std::memset(&m_Command, 0, sizeof m_Command);
    std::memset(m_StartedVoices, 0, sizeof m_StartedVoices);
    std::memset(m_StatHistory, 0, sizeof m_StatHistory);
    std::memset(m_StatColumn, 0, sizeof m_StatColumn);
    m_Batch.m_pBuffers[0] = static_cast<uint8_t*>(MemAlloc(kBatchBytes));
    m_Batch.m_pBuffers[1] = static_cast<uint8_t*>(MemAlloc(kBatchBytes));
    if (!m_Batch.m_pBuffers[0] || !m_Batch.m_pBuffers[1])
        KWFatal("KWSoundClient - no memory for the command batch buffers");
    m_Batch.m_Current = 0;
    m_Batch.m_pWrite = m_Batch.m_pBuffers[0];
    m_Batch.m_Bytes = 0;
    m_Batch.m_LastFlushMs = 0;
    m_Batch.m_LastStatMs = 0;
}

KWSoundClient::~KWSoundClient()
{
    // Voices go back to the pool before the pool is destroyed. Passing false appends no stop
    // commands.
    ReleaseAllVoices(false);
    UnloadAllSoundBankFiles();
    for (KWSoundListener* listener : m_Listeners) MemFree(listener);
    m_Listeners.SetCount(0);
    m_VoicePool.Destroy();
    MemFree(m_Batch.m_pBuffers[0]);
    MemFree(m_Batch.m_pBuffers[1]);
}

// ---------------------------------------------------------------------------------
// Status block

void KWSoundClient::ClearStatusBlock()
{
    if (!m_pStatus) return;
    for (uint32_t i = 0; i < kStatusWords; ++i)
        std::atomic_ref<uint32_t>(m_pStatus[i]).store(0, std::memory_order_release);
}

uint32_t KWSoundClient::ReadStatus(uint32_t word) const
{
    // With no status block, or a word outside it, the answer is 0, which callers read as no music
    // and no live effects. The acquire load lets the words be read while another thread or process
    // writes them.
    if (!m_pStatus || word >= kStatusWords) return 0;
    return std::atomic_ref<uint32_t>(m_pStatus[word]).load(std::memory_order_acquire);
}

uint32_t KWSoundClient::GetStatusWord(int n) const
{
    return n >= 0 && n < kReadStatusWords ? ReadStatus(uint32_t(n)) : 0;
}

// ---------------------------------------------------------------------------------
// Batches

void KWSoundClient::AppendCommand(const KWSoundCommandBuffer& record)
{
    // The size counts the whole record, header included. With 20 bytes left, a 12-byte record
    // still fits beside the 8 kept free, while a 16-byte one flushes first. An end record is
    // exempt from the test, so appending it never starts a flush.
    const uint32_t size = record.m_Header.size;
    // The 8 bytes keep room for the end record.
    if (record.m_Header.id != CMD_END && m_Batch.m_Bytes + size + 8 > kBatchBytes) FlushBatch(true);
    KWBlockCopy(m_Batch.m_pWrite, &record, size);
    m_Batch.m_pWrite += size;
    m_Batch.m_Bytes += size;
}

bool KWSoundClient::FlushBatch(bool force)
{
    // An empty batch is still offered to SendBatch, but the buffers do not change places.
    if (m_Batch.m_Bytes == 0) return SendBatch(force);
    const bool sent = SendBatch(force);
    // An unforced flush that fails keeps the batch, and later records are added behind the ones
    // waiting. A forced flush goes on to an empty buffer whatever the result, which is what gives
    // AppendCommand its room.
    if (!force && !sent) return false;
    // Flips between 0 and 1, so the buffer just handed over is left untouched while the other one
    // fills.
    m_Batch.m_Current ^= 1;
    m_Batch.m_pWrite = m_Batch.m_pBuffers[m_Batch.m_Current];
    m_Batch.m_Bytes = 0;
    return sent;
}

void KWSoundClient::Tick(int32_t intervalMs)
{
    const auto now = static_cast<int32_t>(g_Timer.GetElapsedMs());
    if (now - m_Batch.m_LastStatMs > 1000) {
        m_Batch.m_LastStatMs = now;
        // Moves the history down one place to free the last entry for the newest sample; source
        // and target overlap, hence memmove.
        std::memmove(&m_StatHistory[0], &m_StatHistory[1], sizeof(StatEntry) * (kStatHistory - 1));
        std::memmove(&m_StatColumn[0], &m_StatColumn[1], sizeof(uint32_t) * (kStatHistory - 1));
        StatEntry& newest = m_StatHistory[kStatHistory - 1];
        for (int i = 0; i < 3; ++i) newest.m_Words[i] = ReadStatus(kStatusChannelBusy + uint32_t(i));
        m_StatColumn[kStatHistory - 1] = ReadStatus(kStatusReaderCount);
    }
    if (now - m_Batch.m_LastFlushMs < intervalMs) return;
    // Noted before the attempt, so a batch that is refused is tried again one interval later, not
    // on the next call.
    m_Batch.m_LastFlushMs = now;
    FlushBatch(false);
    // The started-voice slots bridge the frames between a start command and the
    // library's first report; each flush ages them by one.
    for (StartedVoice& slot : m_StartedVoices)
        if (slot.m_Countdown > 0) --slot.m_Countdown;
}

void KWSoundClient::Shutdown()
{
    // This only puts the exit command into the batch; the forced flushes below send it. Once the
    // batch is empty, each further pass still calls SendBatch.
    SendWords(CMD_EXIT, {});
    ShutdownHook();
    for (int i = 0; i < 50; ++i) FlushBatch(true);
}

void KWSoundClient::Update()
{
    // Music: a short grace period after a start, then the library's word decides.
    if (m_MusicTimer > 0)
        --m_MusicTimer;
    else if (ReadStatus(kStatusMusicActive) == 0)
        m_MusicId = -1;

    // Listeners: the active ones, numbered from 0.
    int32_t count = 0;
    // Inactive listeners take no number: with active, inactive, active, the two active ones are
    // sent as 0 and 1.
    for (const KWSoundListener* listener : m_Listeners) {
        if (listener->m_Active) SendSetupListener(listener->m_Position, listener->m_Velocity, listener->m_Axes, count++);
    }
    m_ActiveListenerCount = count;
    SendListenerCount(count);

    SendEnvironment(m_Environment, m_EnvParam1, m_EnvParam2);
    // Comes after the listener and environment records so that they can leave in this frame's
    // flush, and before the voice pass so that the started-voice slots are already aged when
    // IsVoicePlaying looks at them.
    Tick(16);

    // Voices: the first two passes bridge the start; then a countdown, or the
    // library's report, decides.
    for (KWListNode* node = m_Voices.m_pFirst; node;) {
        // Read first, because ReleaseVoice may unlink this node and give its voice back to the
        // pool.
        KWListNode* next = node->m_pNext;
        KWSoundVoice* voice = KWSoundVoice::FromClientNode(node);
        if (voice->m_FramesAlive <= 1) {
            // A distance-managed voice plays only once it has been started.
            if (!voice->m_DistanceManaged) voice->m_Playing = 1;
            // Goes 0, 1, 2: a new voice is left alone for two passes and is first judged on the
            // third.
            ++voice->m_FramesAlive;
        } else if (voice->m_Countdown != 0) {
            // While the countdown runs, the library's report is not asked; at zero the voice is
            // released without a stop command.
            if (--voice->m_Countdown == 0) ReleaseVoice(voice, false);
        } else if (!IsVoicePlaying(voice)) {
            // A distance-managed voice outlives its sound and is only marked as silent; other
            // voices are released here.
            if (voice->m_DistanceManaged) voice->m_Playing = 0;
            else ReleaseVoice(voice, false);
        }
        node = next;
    }
}

// ---------------------------------------------------------------------------------
// Records

uint8_t* KWSoundClient::BeginCommand(uint32_t id, uint32_t size)
{
    // m_Command is shared and not cleared, so it still holds bytes of the record before. A sender
    // must fill its fields up to the given size and append before the next BeginCommand.
    m_Command.m_Header.id = id;
    m_Command.m_Header.size = size;
    return m_Command.m_Payload;
}

void KWSoundClient::Put32(uint32_t offset, uint32_t value)
{
    // Offsets count from the start of the record, header included, so offset 8 is byte 0 of the
    // payload pointer that BeginCommand returns.
    std::memcpy(reinterpret_cast<uint8_t*>(&m_Command) + offset, &value, 4);
}

void KWSoundClient::PutFloat(uint32_t offset, float value)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&m_Command) + offset, &value, 4);
}

void KWSoundClient::SendWords(uint32_t id, std::initializer_list<uint32_t> words)
{
    // The size is the 8-byte header plus 4 per word: three words make a 20-byte record, none makes
    // a bare header.
    uint8_t* payload = BeginCommand(id, uint32_t(sizeof(KWAudioCommand) + 4 * words.size()));
    for (uint32_t w : words) {
        std::memcpy(payload, &w, 4);
        payload += 4;
    }
    AppendCommand(m_Command);
}

// Sends the address of the word, not what it holds; that address tells one playing instance from
// another. Null becomes 0.
static uint32_t InstanceWord(const uint32_t* word) { return word ? Platform::ToAddr32(word) : 0; }
// Extends the sign, so -1 arrives as 0xFFFFFFFF and not as 0xFF.
static uint32_t Widen(int8_t b) { return static_cast<uint32_t>(static_cast<int32_t>(b)); }
// Rounds to nearest in the default rounding mode, with halves going to the even number: 2.5 gives
// 2 and 3.5 gives 4.
static uint32_t RoundToInt(float f) { return static_cast<uint32_t>(static_cast<int32_t>(std::lrint(f))); }

void KWSoundClient::SendInitialise2(const KWAudioFileRecord& project, const KWAudioFileRecord& streams)
{
    // 8 bytes of header and two file records of 416 bytes make 840.
    uint8_t* p = BeginCommand(CMD_SFX_INITIALISE2, 840);
    std::memcpy(p, &project, sizeof project);
    std::memcpy(p + 416, &streams, sizeof streams);
    AppendCommand(m_Command);
}

void KWSoundClient::SendLoadSoundBank(uint32_t bankId, const KWAudioFileRecord& bank)
{
    // 8 + 4 + 416 = 428: the bank id lies at offset 8 and the file record at offset 12, which is p
    // + 4.
    uint8_t* p = BeginCommand(CMD_SFXLOADSOUNDBANK, 428);
    Put32(8, bankId & 0xFFFFFF);
    std::memcpy(p + 4, &bank, sizeof bank);
    AppendCommand(m_Command);
}

void KWSoundClient::SendStartMusicXFade(uint32_t key, uint32_t section, int32_t fade1, int32_t fade2, int8_t value,
                                        int8_t flags, const KWAudioFileRecord* stream)
{
    // 8 + 24 + 416 = 448: six words from offset 8, then the file record at offset 32, which is p +
    // 24.
    uint8_t* p = BeginCommand(CMD_START_MUSICXFADE, 448);
    Put32(8, key);
    Put32(12, section);
    Put32(16, uint32_t(fade1));
    Put32(20, uint32_t(fade2));
    Put32(24, Widen(value));
    Put32(28, Widen(flags));
    if (stream) std::memcpy(p + 24, stream, sizeof *stream);
    AppendCommand(m_Command);
}

void KWSoundClient::SendRemove(const uint32_t* instanceWord, HashCode id)
{
    // The top byte of a hash code is its type; sound ids are sent without it, as their low 24
    // bits.
    SendWords(CMD_REMOVE, {InstanceWord(instanceWord), id & 0xFFFFFF});
}

// Volume and pitch overrides share one layout: the value, the instance word, the id.
void KWSoundClient::SendOverride(uint32_t command, int32_t value, const uint32_t* instanceWord, HashCode id)
{
    SendWords(command, {uint32_t(value), InstanceWord(instanceWord), id & 0xFFFFFF});
}

void KWSoundClient::SendVolumeOverride(int32_t volume, const uint32_t* instanceWord, HashCode id)
{
    SendOverride(CMD_SFXSETVOLUMEOVERRIDE, volume, instanceWord, id);
}

void KWSoundClient::SendPitchOverride(int32_t pitch, const uint32_t* instanceWord, HashCode id)
{
    SendOverride(CMD_SFXSETPITCHOVERRIDE, pitch, instanceWord, id);
}

void KWSoundClient::SendPosition(const KWVector& position, const uint32_t* instanceWord, HashCode id)
{
    BeginCommand(CMD_SFXSETPOSITIONANDVELOCITY, 28);
    PutFloat(8, position.x);
    PutFloat(12, position.y);
    PutFloat(16, position.z);
    Put32(20, InstanceWord(instanceWord));
    Put32(24, id & 0xFFFFFF);
    AppendCommand(m_Command);
}

void KWSoundClient::SendStart3D(HashCode id, const KWVector& position, const uint32_t* instanceWord, int32_t volume,
                                float inner, float outer, int32_t extra)
{
    BeginCommand(CMD_START_3D, 56);
    Put32(8, id & 0xFFFFFF);
    PutFloat(12, position.x);
    PutFloat(16, position.y);
    PutFloat(20, position.z);
    // Three words the library does not read.
    Put32(24, 0);
    Put32(28, 0);
    Put32(32, 0);
    Put32(36, InstanceWord(instanceWord));
    Put32(40, uint32_t(volume));
    // Distances leave as whole numbers after scaling: an inner distance of 2.5 with a scale of 100
    // would be sent as 250.
    Put32(44, RoundToInt(inner * m_DistanceScale));
    Put32(48, RoundToInt(outer * m_DistanceScale));
    Put32(52, uint32_t(extra));
    AppendCommand(m_Command);
}

void KWSoundClient::SendSetupListener(const KWVector& position, const KWVector& velocity, const KWVector (&axes)[3],
                                      int32_t number)
{
    BeginCommand(CMD_SETUP_LISTENER, 72);
    // Five vectors of three floats: vector i starts at 8 + 12 * i, so axes[0] (i = 2) starts at 32
    // and the last one ends at 68, where the number follows. The w components are not sent.
    const KWVector* vectors[5] = {&position, &velocity, &axes[0], &axes[1], &axes[2]};
    for (uint32_t i = 0; i < 5; ++i) {
        PutFloat(8 + 12 * i, vectors[i]->x);
        PutFloat(12 + 12 * i, vectors[i]->y);
        PutFloat(16 + 12 * i, vectors[i]->z);
    }
    Put32(68, uint32_t(number));
    AppendCommand(m_Command);
}

void KWSoundClient::SendListenerCount(int32_t count)
{
    SendWords(CMD_SETNUMBEROF_LISTENERS, {uint32_t(count)});
}

void KWSoundClient::SendAsyncStartFileRead(const KWAudioFileRecord& record, void* buffer, uint32_t priority,
                                           uint32_t request)
{
    uint8_t* p = BeginCommand(CMD_ASYNC_STARTFILEREAD, 436);
    std::memcpy(p, &record, sizeof record);
    // The library writes into the game's memory at this 32-bit address.
    Put32(424, buffer ? Platform::ToAddr32(buffer) : 0);
    Put32(428, priority);
    Put32(432, request);
    AppendCommand(m_Command);
}

void KWSoundClient::SendAsyncStopFileRead(uint32_t request)
{
    SendWords(CMD_ASYNC_STOPFILEREAD, {request});
}

void KWSoundClient::SendEnvironment(int32_t id, uint8_t param1, uint8_t param2)
{
    SendWords(CMD_SET_ENVIRONMENT, {uint32_t(id), param1, param2});
}

void KWSoundClient::AppendEnd()
{
    SendWords(CMD_END, {});
}

void KWSoundClient::SendCommand32(uint32_t value)
{
    SendWords(CMD_SET_FILESYSTEM_WORD, {value});
}

void KWSoundClient::SetSfxVolume(int32_t volume)
{
    m_SfxVolume = volume;
    SendWords(CMD_SET_SFX_VOLUME, {uint32_t(volume)});
}

void KWSoundClient::SetMusicVolume(int32_t volume)
{
    m_MusicVolume = volume;
    SendWords(CMD_SET_MUSIC_VOLUME, {uint32_t(volume)});
}

void KWSoundClient::SetMode(int32_t mode)
{
    m_Mode = mode;
    SendWords(CMD_SETMODE, {uint32_t(mode)});
}

void KWSoundClient::FadeMusicDown(int32_t fade, int8_t value)
{
    SendWords(CMD_SFX_FADEMUSIC_DOWN, {uint32_t(fade), Widen(value)});
    // With a value of 0 the client forgets the music at once instead of waiting for the status
    // word.
    if (value == 0) {
        m_MusicId = -1;
        m_MusicFlags = 0;
    }
}

void KWSoundClient::FadeMusicUp(int32_t fade)
{
    SendWords(CMD_SFX_FADEMUSIC_UP, {uint32_t(fade)});
}

void KWSoundClient::FadeSfxDown(int32_t fade, int8_t value)
{
    SendWords(CMD_SFX_FADESFX_DOWN, {uint32_t(fade), Widen(value)});
}

void KWSoundClient::FadeSfxUp(int32_t fade)
{
    SendWords(CMD_SFX_FADESFX_UP, {uint32_t(fade)});
}

void KWSoundClient::PrecacheSfx(HashCode id, float time)
{
    // The time is sent in hundredths: 1.5 becomes 150.
    SendWords(CMD_SFX_PRECACHE, {id & 0xFFFFFF, RoundToInt(time * 100.0f)});
}

// ---------------------------------------------------------------------------------
// Read indicator and sound files

void KWSoundClient::FlashActivityLights(uint8_t (&levels)[4]) const
{
    // Sets at most one level and leaves the others as they were, so lowering them again is up to
    // the caller.
    switch (ReadStatus(kStatusReadKind)) {
    case 0x4000000: levels[0] = 8; break;
    case 0x3000000: levels[1] = 8; break;
    case 0x2000000: levels[2] = 8; break;
    case 0:
    case 0x1000000: levels[3] = 8; break;
    default: break;
    }
}

void KWSoundClient::CollectSoundFiles()
{
    m_SoundFiles.SetCount(0, 16);
    if (!g_LoadQueue) return;
    for (int i = 0; i < g_LoadQueue->m_Indexes.GetCount(); ++i) {
        const KWPackedFileIndex* index = g_LoadQueue->m_Indexes[i];
        for (int e = 0; e < index->GetEntryCount(); ++e) {
            const KWPackedFileEntry& entry = index->GetEntry(e);
            // The list keeps pointers into the queue's indexes, so it has to be collected again
            // whenever those change.
            if (HashCodeType(entry.m_HashCode) == KW_HASH_STREAM) m_SoundFiles.Add({&entry, index});
        }
    }
}

// ---------------------------------------------------------------------------------
// Voices

namespace {

// Where sounds without a position are started.
constexpr KWVector kDefaultSoundPosition = {0.0f, 0.0f, 0.0f, 0.0f};

bool IsSampleHash(HashCode id) { return HashCodeType(id) == 0x1a; }

}  // namespace

const KWSampleEntry KWSoundClient::kDefaultSampleEntry = {10, 20, {0, 0, 0, 0}, 0, 1, 0, 0};

KWSoundVoice* KWSoundClient::NewVoice()
{
    KWSoundVoice* voice = m_VoicePool.Take();
    if (!voice) return nullptr;
    // A pooled voice may still carry its last use. Clearing must come before linking, because it
    // also wipes the list nodes.
    std::memset(static_cast<void*>(voice), 0, sizeof *voice);
    m_Voices.AddTailWithData(&voice->m_ClientNode, voice);
    return voice;
}

KWSoundVoice* KWSoundClient::PlaySound(HashCode id)
{
    KWSoundVoice* voice = NewVoice();
    if (!voice) return nullptr;
    voice->m_SoundId = id;
    // A plain sound passes -1 for the volume and both distances, and the default position.
    SendStart3D(id, kDefaultSoundPosition, &voice->m_InstanceWord, -1, -1.0f, -1.0f, 0);
    NoteStartedVoice(id, &voice->m_InstanceWord);
    return voice;
}

KWSoundVoice* KWSoundClient::PlaySoundAt(HashCode id, const KWVector& position, float inner, float outer,
                                         int32_t volume, int32_t extra)
{
    KWSoundVoice* voice = NewVoice();
    if (!voice) return nullptr;
    const KWSampleEntry entry = GetSampleEntry(id);
    // An outer distance of 0 asks for the bank's own range, and the inner distance passed in is
    // then replaced too.
    if (outer == 0.0f) {
        inner = entry.m_InnerDistance;
        outer = entry.m_OuterDistance;
    }
    voice->m_SoundId = id;
    voice->m_InnerDistance = inner;
    voice->m_OuterDistance = outer;
    voice->m_SampleFlag = entry.m_Flag;
    SendStart3D(id, position, &voice->m_InstanceWord, volume, inner, outer, extra);
    NoteStartedVoice(id, &voice->m_InstanceWord);
    return voice;
}

KWSoundVoice* KWSoundClient::PlaySoundAuto(HashCode id, const KWVector& position, int32_t volume, int32_t extra)
{
    const KWSampleEntry entry = GetSampleEntry(id);
    // For a sound that is not ranged, the position, volume and extra value are dropped.
    if (entry.m_Ranged)
        return PlaySoundAt(id, position, entry.m_InnerDistance, entry.m_OuterDistance, volume, extra);
    return PlaySound(id);
}

void KWSoundClient::NoteStartedVoice(HashCode id, const uint32_t* instanceWord)
{
    if (!instanceWord && id == 0xFFFFFFFFu) return;
    // Takes the first free slot. When none is free the start goes unrecorded, and IsVoicePlaying
    // has just the library's report to go by.
    for (StartedVoice& slot : m_StartedVoices) {
        if (slot.m_Countdown != 0) continue;
        slot.m_SoundId = int32_t(id);
        slot.m_InstanceWord = instanceWord ? Platform::ToAddr32(instanceWord) : 0;
        // Tick lowers this once per flush interval. At the 16 ms that Update passes, the slot
        // lasts at least 64 ms.
        slot.m_Countdown = 5;
        return;
    }
}

void KWSoundClient::StopVoice(KWSoundVoice* voice)
{
    // Only sends the command; the voice stays in the list until it is released.
    if (voice) SendRemove(&voice->m_InstanceWord, voice->m_SoundId);
}

void KWSoundClient::ReleaseVoice(KWSoundVoice* voice, bool stop)
{
    if (!voice) return;
    // The stop must be sent first, as it reads the voice's id and instance word. After Return the
    // voice can be handed out again, so callers must drop their pointer.
    if (stop) StopVoice(voice);
    voice->m_OwnerNode.RemoveFromOwner();
    m_Voices.Remove(&voice->m_ClientNode);
    m_VoicePool.Return(voice);
}

// Takes the last voice again and again; the loop ends because ReleaseVoice unlinks it each time.
void KWSoundClient::ReleaseAllVoices(bool stop)
{
    while (KWListNode* node = m_Voices.m_pLast) ReleaseVoice(KWSoundVoice::FromClientNode(node), stop);
}

void KWSoundClient::ReleaseVoicesOfInstance(uint32_t instance, bool stop)
{
    for (KWListNode* node = m_Voices.m_pLast; node;) {
        KWListNode* prev = node->m_pPrev;
        KWSoundVoice* voice = KWSoundVoice::FromClientNode(node);
        // Compares the value held in the word, whereas the commands and IsVoicePlaying go by its
        // address.
        if (voice->m_InstanceWord == instance) ReleaseVoice(voice, stop);
        node = prev;
    }
}

void KWSoundClient::StopFlaggedVoices()
{
    for (KWListNode* node = m_Voices.m_pFirst; node;) {
        KWListNode* next = node->m_pNext;
        KWSoundVoice* voice = KWSoundVoice::FromClientNode(node);
        const KWSampleEntry entry = GetSampleEntry(voice->m_SoundId);
        // The entry is looked up anew from the bank data, so with no bank loaded the default entry
        // decides.
        if (entry.m_Flag == 0 && entry.m_StopFlag != 0) ReleaseVoice(voice, true);
        node = next;
    }
}

bool KWSoundClient::IsVoicePlaying(const KWSoundVoice* voice, HashCode id) const
{
    // With a voice, both the sound and its instance must match; without one, any instance of the
    // id counts. The started slots are searched first, since a sound just started may not be in
    // the library's report yet. Ids are compared in their low 24 bits, the part that is sent.
    const uint32_t sound = (voice ? voice->m_SoundId : id) & 0xFFFFFF;
    const uint32_t instance = voice ? Platform::ToAddr32(&voice->m_InstanceWord) : 0;
    for (const StartedVoice& slot : m_StartedVoices) {
        if (slot.m_Countdown <= 0 || (uint32_t(slot.m_SoundId) & 0xFFFFFF) != sound) continue;
        if (!voice || slot.m_InstanceWord == instance) return true;
    }
    // The library reports at most 60 live effects; a larger count is not trusted.
    uint32_t count = ReadStatus(kStatusLiveEffectCount);
    if (count > kLiveEffectSlots) count = kLiveEffectSlots;
    for (uint32_t i = 0; i < count; ++i) {
        // The report is a run of pairs, id and then instance address: effect 3 is at words 6 and 7
        // from the start of the pairs.
        const uint32_t pairId = ReadStatus(kStatusLiveEffectPairs + 2 * i);
        const uint32_t pairInstance = ReadStatus(kStatusLiveEffectPairs + 2 * i + 1);
        if ((pairId & 0xFFFFFF) != sound) continue;
        if (!voice || pairInstance == instance) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Listeners

KWSoundListener* KWSoundClient::NewListener()
{
    void* p = MemAlloc(sizeof(KWSoundListener));
    if (!p) return nullptr;
    // Built in place on engine-heap memory and later given back with MemFree alone. No destructor
    // runs, so a listener must not own anything that needs one.
    auto* listener = new (p) KWSoundListener();
    if (m_Listeners.Add(listener) < 0) {
        MemFree(p);
        return nullptr;
    }
    return listener;
}

void KWSoundClient::RemoveListener(KWSoundListener* listener)
{
    const int i = m_Listeners.Find(listener);
    if (i < 0) return;
    m_Listeners.RemoveRange(i, 1);
    MemFree(listener);
}

int32_t KWSoundClient::GetActiveListenerCount() const
{
    // The active count dates from the last Update, and listeners may have been removed since: 3
    // counted then with 2 in the list now gives 2.
    return m_Listeners.GetCount() < m_ActiveListenerCount ? m_Listeners.GetCount() : m_ActiveListenerCount;
}

bool KWSoundClient::IsNearListener(const KWVector& point, float distance) const
{
    int32_t checked = 0;
    const int32_t count = GetActiveListenerCount();
    for (const KWSoundListener* listener : m_Listeners) {
        if (checked >= count) break;
        if (!listener->m_Active) continue;
        // Counts active listeners only, so an inactive one does not use up the limit.
        ++checked;
        const KWVector d = {point.x - listener->m_Position.x, point.y - listener->m_Position.y,
                            point.z - listener->m_Position.z, point.w - listener->m_Position.w};
        // Length4 takes w into account, so both points need the same w for a true distance. A
        // listener at exactly the given distance is not near.
        if (Length4(d) < distance) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Music, banks and sound files

void KWSoundClient::PlayMusic(HashCode id, int32_t fade1, int32_t fade2, int8_t value, int8_t flags)
{
    // Needs the set bits of 0x1b in the top byte and refuses ids with bits 21 to 23 all set. A
    // refused id is kept in g_RejectedMusicId and nothing is sent.
    if ((id & 0x1b000000u) != 0x1b000000u || (id & 0x00e00000u) == 0x00e00000u) {
        g_RejectedMusicId = id;
        return;
    }
    // The low 12 bits choose the file and the next 12 the section: 0x1b003005 gives key 0xF005,
    // file 0x2100F005 and section 3.
    const uint32_t key = (id & 0xFFF) | 0xF000;
    KWAudioFileRecord record;
    // When the file is not known, the music that was playing and its state stay as they are.
    if (!BuildFileRecord(record, key)) return;
    SendStartMusicXFade(key, (id >> 12) & 0xFFF, fade1, fade2, value, flags, &record);
    m_MusicId = int32_t(id);
    m_MusicFlags = uint8_t(flags);
    // Ten updates pass before the status word is believed; without them, a word still at 0 would
    // clear m_MusicId right after the start.
    m_MusicTimer = 10;
}

void KWSoundClient::LoadSoundBank(HashCode bankId)
{
    // The language goes into bits 16 and up of the file code: language 2 and bank 0x1ae00015 lead
    // to file 0x2102E015.
    const uint32_t language = uint32_t(m_Language) << 16;
    const bool validBank = (bankId & 0x1ae00000u) == 0x1ae00000u;
    // Every record is found before anything is sent: a file missing from the index
    // fails the whole request.
    KWAudioFileRecord project, streams, bank;
    if (!m_Initialised2) {
        if (!BuildFileRecord(project, 0xC000)) {
            KWLogError("KWSoundClient::LoadSoundBank - the sound project file (0x2100c000) is not in the packed index");
            return;
        }
        // A missing stream file is allowed, and a zeroed record is sent for it; a missing project
        // file ends the request.
        if (!BuildFileRecord(streams, language + 0xD000)) std::memset(&streams, 0, sizeof streams);
    }
    if (validBank && !BuildFileRecord(bank, language | (bankId & 0xFFF) | 0xE000)) {
        KWLogError("KWSoundClient::LoadSoundBank - the file of bank 0x%08x (0x%08x) is not in the packed index",
                   bankId, 0x21000000u | language | (bankId & 0xFFF) | 0xE000);
        return;
    }
    // Sent once per language and ahead of the bank command. This happens for a rejected bank id
    // too, as does the load of the bank data file below.
    if (!m_Initialised2) {
        SendInitialise2(project, streams);
        m_Initialised2 = 1;
    }
    // Slot 1 holds the current language's sample entries: 0x2102B000 for language 2. A load still
    // under way does not count as loaded and is started afresh.
    if (!IsSoundBankFileLoaded(1)) LoadSoundBankFileByHash(language | 0x2100B000u, 1);
    if (validBank) SendLoadSoundBank(bankId & 0xFFFFFF, bank);
    else g_RejectedBankId = bankId;
}

void KWSoundClient::SetLanguage(int32_t index)
{
    if (index == m_Language) return;
    // Makes the next LoadSoundBank send the project and stream records again, for the new
    // language. The entries in slot 1 belong to the old language and go now; until new ones are
    // loaded, GetSampleEntry gives the default unless another file holds bank data.
    m_Initialised2 = 0;
    m_Language = index;
    UnloadSoundBankFile(1);
}

bool KWSoundClient::BuildFileRecord(KWAudioFileRecord& record, uint32_t key) const
{
    // Callers pass the code without its type byte: 0xC000 becomes 0x2100C000. When no file
    // matches, false is returned and the record is left untouched.
    const HashCode code = key | 0x21000000u;
    for (const KWSoundFile& file : m_SoundFiles) {
        if (file.m_pEntry->m_HashCode != code) continue;
        std::memset(&record, 0, sizeof record);
        for (int n = 0; n < 4; ++n) {
            const KWPackedFilePiece& piece = file.m_pEntry->m_Pieces[n];
            record.volumeOffset[n] = uint32_t(piece.m_Offset);
            // The same path form as the load queue's reads, so that the library opens
            // both alike.
            const char* volume = file.m_pIndex->GetVolumeName(piece.m_Volume);
            if (!MakeReadPath(volume, record.path[n])) record.path[n][0] = 0;
        }
        record.size = uint32_t(file.m_pEntry->m_Size);
        record.packed = 1;
        return true;
    }
    return false;
}

KWSampleEntry KWSoundClient::GetSampleEntry(HashCode id) const
{
    if (IsSampleHash(id)) {
        for (const KWSoundBankFile* file : g_SoundBankFiles) {
            if (!file->HasBankData()) continue;
            KWSampleEntry entry;
            // Only the first file with bank data is asked: when it lacks the index, the default
            // entry is returned and later files are not tried.
            return file->GetEntry(id & 0xFFFFF, entry) ? entry : kDefaultSampleEntry;
        }
    }
    return kDefaultSampleEntry;
}
