// Sound banks: the load request ring, the load and release state machines of the
// bank slots, and the unload commands.
#include "Kordwell/KWAudioBase/KWAudioBase.h"

#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"

#include <cstring>

namespace {
// The load states of the request at the read index. A state named after a table first collects the
// read queued by the state before it and then queues its own: EffectTable waits for the header,
// SampleTable for the effect table. End lasts only within one call, as CompleteBankLoad returns
// the machine to Begin.
enum BankLoadState : int32_t { Begin = 0, Header = 1, EffectTable = 2, SampleTable = 3, SampleData = 4, Registering = 6, End = 7 };
}  // namespace

// Searches the whole table for the hash before taking a free slot, so a bank cannot occupy two. An
// unloaded bank keeps its entry and finds the same slot when loaded again. 0xFFFFFFFF cannot name
// a bank, since it equals the free mark -1. Returns -1 when all 105 slots are taken.
int32_t KWAudioBase::FindOrAddBank(uint32_t hash)
{
    for (int i = 0; i < kBankSlots; ++i)
        if (m_BankSlotHash[i] == static_cast<int32_t>(hash)) return i;
    for (int i = 0; i < kBankSlots; ++i)
        if (m_BankSlotHash[i] == -1) {
            m_BankSlotHash[i] = static_cast<int32_t>(hash);
            return i;
        }
    return -1;
}

// Stays true while a bank is fading out, because loaded is cleared only at its release.
bool KWAudioBase::BankLoaded(uint32_t hash) const
{
    for (int i = 0; i < kBankSlots; ++i)
        if (m_BankSlotHash[i] == static_cast<int32_t>(hash) && m_BankSlots[i].loaded) return true;
    return false;
}

// Only queues the request; LoadBankStep does the work on later ticks. With ten entries the ring
// holds nine: write index 4 and read index 5 already count as full.
void KWAudioBase::LoadSoundBank(uint32_t hash, const KWAudioFileRecord& file)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXLoadSoundBank 0x%x\n", hash);
    // Equal indices mean an empty ring, so it holds one request fewer than its entries.
    // Writing into a full ring would make it look empty: the load under way would be
    // abandoned with the reader still exclusive to banks, and no other read served again.
    if ((m_RequestWrite + 1) % kBankRequests == m_RequestRead) DropOldestWaitingBankRequest();
    m_BankRequests[m_RequestWrite] = {hash, file};
    m_RequestWrite = (m_RequestWrite + 1) % kBankRequests;
    if (m_Debug[0] && m_PendingUnloads)
        psiDebugPrint("SFXLoadSoundBank() 0x%x BLOCKED by pending UnLoad of %d Banks\n", hash, m_PendingUnloads);
}

// 0xFFFFFFFF stands for every loaded bank. Banks whose slot entry allows a single bank are skipped
// in both forms; they give way in LoadBankStep when another bank of the same slot is loaded.
void KWAudioBase::UnloadSoundBank(uint32_t hash)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXUnLoadSoundBank 0x%x\n", hash);
    if (hash != 0xFFFFFFFFu) {
        if (FindSlot(hash).banks != 1) UnloadBank(hash);
        return;
    }
    for (int i = 0; i < kBankSlots; ++i) {
        const KWAudioBankSlot& s = m_BankSlots[i];
        if (s.loaded && !s.unloading && FindSlot(s.hash).banks != 1) UnloadBank(s.hash);
    }
}

// Starts an unload; the memory is given back later by NQ_UnLoadSoundBankReleaseFinished. A bank
// that is not loaded is ignored, so a request still waiting in the ring is not cancelled by this.
void KWAudioBase::UnloadBank(uint32_t hash)
{
    if (m_Debug[3]) {
        psiDebugPrint(">>> Banks Still Loaded = ");
        for (const KWAudioBankSlot& s : m_BankSlots)
            if (s.loaded && !s.unloading && s.hash != hash) psiDebugPrint("0x%x :", s.hash);
        psiDebugPrint("\n");
    }
    int32_t i = 0;
    while (i < kBankSlots && m_BankSlotHash[i] != static_cast<int32_t>(hash)) ++i;
    if (i == kBankSlots) return;
    KWAudioBankSlot& s = m_BankSlots[i];
    // Also keeps a second unload of the same bank from raising m_PendingUnloads twice, which would
    // block loading for good, as the release lowers it once.
    if (!s.loaded || s.unloading) return;
    if (m_Debug[3]) psiDebugPrint("SFXUnLoadSoundBank Pending = 0x%x\n", hash);
    s.unloading = 1;
    s.unloadState = KWAudioBankSlot::FadingOut;
    s.fader.direction = -1;
    ++m_PendingUnloads;
    // Test mode 1 skips the fade and goes straight to waiting for the bank's effects.
    if (m_TestMode == 1) BankFadedOut(i);
}

// Second stage of an unload: marks the bank's live effects and lets Tick poll for the release from
// now on. Bank memory must stay until they are gone, since they may still play from it.
void KWAudioBase::BankFadedOut(int32_t slot)
{
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (sfx->bankSlot != slot) continue;
        ResumeInstance(*sfx);
        sfx->marked = 1;
    }
    m_BankSlots[slot].unloadState = KWAudioBankSlot::WaitingForEffects;
}

// Gives back the tables only; the sample data block and the registered samples are the caller's
// task and must be handled before, because the sample records lie inside sampleTable.
void KWAudioBase::ReleaseBankBuffers(KWAudioBankSlot& s)
{
    psiAsyncDestroyBuffer(s.effectTable);
    psiAsyncDestroyBuffer(s.sampleTable);
    if (s.extra) psiAsyncDestroyBuffer(s.extra);
    s.effectTable = s.sampleTable = nullptr;
    s.extra = nullptr;
    // Points into effectTable just behind its count, as samples does in sampleTable, so neither is
    // destroyed separately.
    s.effectPairs = nullptr;
    s.samples = nullptr;
    s.effectCount = s.sampleCount = 0;
}

// Called each tick for a bank in WaitingForEffects. One live effect of the bank is enough to put
// the release off to the next tick.
void KWAudioBase::NQ_UnLoadSoundBankReleaseFinished(int32_t slot)
{
    KWAudioBankSlot& s = m_BankSlots[slot];
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (sfx->bankSlot != slot) continue;
        // Limits the waiting message to every 120th step of the effect's age.
        if (sfx->age % 120 == 0) KWAudioDebugText("NQ-> NQ_UnLoadSoundBankReleaseFinished Waiting %X\n", sfx->hash);
        return;
    }
    KWAudioDebugText("NQ-> NQ_UnLoadSoundBankReleaseFinished End\n");
    s.unloadState = KWAudioBankSlot::Released;
    if (s.loadState == KWAudioBankSlot::kLoaded) {
        // Balances the increment in UnloadBank. When it reaches 0, LoadBankStep may go on.
        --m_PendingUnloads;
        if (m_Debug[3]) psiDebugPrint("psiBankMemoryDeAlloc Bank = 0x%x\n", s.hash);
        psiBankMemoryDeAlloc(s.block);
        s.block = nullptr;
        for (uint32_t k = 0; k < s.sampleCount; ++k) psiReleaseSample(&s.samples[k]);
    }
    // Has to follow the loop over the samples, since it destroys their records and sets
    // sampleCount to 0.
    ReleaseBankBuffers(s);
    s.loaded = 0;
    s.unloading = 0;
    if (m_Debug[3]) psiDebugPrint("NQ_UnLoadSoundBankReleaseFinished = 0x%x\n", s.hash);
}

// Ends the current request, loaded or not, and frees its ring entry. The read index wraps from 9
// to 0.
void KWAudioBase::FinishBankRequest()
{
    m_RequestRead = (m_RequestRead + 1) % kBankRequests;
    m_BankLoadState = Begin;
    m_LoadSlot = -1;
}

// Expects a full ring. A load under way stays in place, because the load steps and
// CompleteBankLoad look up its request at the read index. With read 0, write 9 and a load running,
// entry 1 is dropped, entries 2 to 8 move to 1 to 7 and write becomes 8.
void KWAudioBase::DropOldestWaitingBankRequest()
{
    // The request at the read index is under way once its load has left the first state.
    const uint32_t oldest = m_BankLoadState == Begin ? m_RequestRead : (m_RequestRead + 1) % kBankRequests;
    psiDebugPrint("EE: Too many sound bank requests: the request for bank 0x%X is dropped\n",
                  m_BankRequests[oldest].hash);
    for (uint32_t i = oldest; (i + 1) % kBankRequests != m_RequestWrite; i = (i + 1) % kBankRequests)
        m_BankRequests[i] = m_BankRequests[(i + 1) % kBankRequests];
    // Adding 9 instead of subtracting 1 keeps the unsigned index from wrapping below 0: 0 becomes
    // 9.
    m_RequestWrite = (m_RequestWrite + kBankRequests - 1) % kBankRequests;
}

// The returned buffer is not filled yet; the caller must wait for psiAsyncReadDone on the handle
// before using it, and then close the handle.
void* KWAudioBase::ReadTable(KWAudioFileRecord& record, uint32_t offset, uint32_t size, uint32_t priority,
                             int32_t& handle)
{
    handle = psiAsyncOpenFile(&record, 1, -1);
    if (handle == -1) return nullptr;
    void* buffer = psiAsyncCreateBuffer(size, 0);
    if (!buffer) {
        psiDebugPrint("ERROR: SFXLoadSoundBank() Failed with psiAsyncCreateBuffer() \n");
        psiAsyncCloseFile(handle);
        // Tells later code such as FailBankLoad that there is no file left to close.
        handle = -1;
        return nullptr;
    }
    psiAsyncReadFile(handle, offset, size, buffer, priority);
    return buffer;
}

// The failed-load path: whatever the slot took is given back at the end state and
// the slot stays unloaded.
void KWAudioBase::FailBankLoad(const char* fault)
{
    // Some failures come after the file was closed, for example a fault found by CheckHeader, so
    // the handle is tested first.
    if (m_LoadHandle != -1) psiAsyncCloseFile(m_LoadHandle);
    m_LoadHandle = -1;
    m_LoadFault = fault;
    m_LoadFailed = true;
    m_BankLoadState = End;
    CompleteBankLoad();
}

// Common end of a good and a failed load, told apart by m_LoadFailed. It needs m_LoadSlot and the
// request at the read index, so FinishBankRequest, which moves past both, comes last.
void KWAudioBase::CompleteBankLoad()
{
    KWAudioBankSlot& s = m_BankSlots[m_LoadSlot];
    psiAsyncClearExclusive();
    s.loadState = KWAudioBankSlot::kLoaded;
    s.hash = m_BankRequests[m_RequestRead].hash;
    if (!m_LoadFailed) {
        s.loaded = 1;
        // Initialise comes first so that the bank's own settings below are not overwritten by it.
        s.fader.Initialise();
        s.fader.isBank = 1;
        s.fader.step = 10000;
        if (m_TestMode == 1) {
            // Test mode 1 starts at full volume; otherwise the bank fades in, and is flagged to
            // hold while the effects fader is going down.
            s.fader.volume = KWAudioFader::kFullVolume;
        } else {
            s.fader.direction = 1;
            s.fader.holdWhileSfxDown = m_SfxFader.FadingDown() ? 1 : 0;
        }
    } else {
        psiDebugPrint("EE: SoundBank 0x%X Failed to Load\n", s.hash);
        if (m_LoadFault) psiDebugPrint("EE: %s\n", m_LoadFault);
        // Samples are registered only after the last point of failure, so there are none to
        // release here.
        if (s.block) psiBankMemoryDeAlloc(s.block);
        s.block = nullptr;
        ReleaseBankBuffers(s);
        s.loaded = 0;
        s.unloading = 0;
        s.loadState = 0;
        s.unloadState = KWAudioBankSlot::NoUnload;
    }
    psiAsyncDestroyBuffer(m_LoadHeader);
    m_LoadHeader = nullptr;
    m_LoadFault = nullptr;
    FinishBankRequest();
}

// Runs at most one state per call and serves one request at a time. A bank with samples therefore
// needs at least six ticks even if each read is finished at once.
void KWAudioBase::LoadBankStep()
{
    if (m_RequestRead == m_RequestWrite) return;
    BankRequest& request = m_BankRequests[m_RequestRead];
    switch (m_BankLoadState) {
    case Begin: {
        // Requests may arrive before the project file; they stay in the ring until it is loaded.
        // If it was rejected, they are cancelled one per tick.
        if (!m_ProjectLoaded) return;
        if (!m_ProjectAccepted) {
            psiDebugPrint("EE: LoadSoundBank cancelled: Audio data / Code Version mis-match.\n");
            FinishBankRequest();
            return;
        }
        const int32_t slot = FindOrAddBank(request.hash);
        if (slot == -1) {
            psiDebugPrint("SFX Failed in FILE %s, LINE %d\n", "\\game\\Kordwell\\KWAudioBase", 592);
            FinishBankRequest();
            return;
        }
        // Waits in Begin, so the checks above run again next tick and FindOrAddBank returns the
        // slot it already assigned.
        if (m_PendingUnloads) return;
        KWAudioBankSlot& s = m_BankSlots[slot];
        // Loading a bank that is already there does nothing unless a reload is flagged or debug
        // word 7 forces one.
        if (!m_Debug[7] && s.loaded && !s.reloadNeeded) {
            FinishBankRequest();
            return;
        }
        s.reloadNeeded = 0;
        // A bank loaded again is unloaded first: its effects end and its samples,
        // tables and bank memory are given back before the new load takes the slot.
        if (s.loaded && !s.unloading) UnloadBank(request.hash);
        const KWAudioSlotEntry entry = FindSlot(request.hash);
        // A slot for a single bank has to be emptied first: if bank A is loaded in it and bank B
        // is requested, A is unloaded here.
        if (entry.banks == 1) {
            for (KWAudioBankSlot& other : m_BankSlots)
                if (other.loaded && !other.unloading && FindSlot(other.hash).slot == entry.slot) UnloadBank(other.hash);
        }
        m_LoadSlot = slot;
        m_BankLoadState = Header;
        return;
    }
    case Header: {
        // Unloads started in Begin must finish first. Otherwise the release would destroy the
        // tables this load puts into the same slot, and the old bank would still hold its memory.
        if (m_PendingUnloads) return;
        // Each way out from here on has to call psiAsyncClearExclusive, or reads other than those
        // for banks would stay shut out.
        psiAsyncSetExclusive(kBankPriority);
        m_LoadFailed = false;
        m_LoadFault = nullptr;
        m_LoadHeader = static_cast<KWAudioBankHeader*>(
            ReadTable(request.file, 0, KWAudioBankHeader::kBytes, kBankPriority, m_LoadHandle));
        if (!m_LoadHeader) {
            psiDebugPrint("EE: SoundBank 0x%X Failed to Load\n", request.hash);
            psiDebugPrint("EE: the bank file cannot be opened\n");
            FinishBankRequest();
            psiAsyncClearExclusive();
            return;
        }
        // Clears the kLoaded and Released marks of the slot's previous bank.
        m_BankSlots[m_LoadSlot].loadState = 0;
        m_BankSlots[m_LoadSlot].unloadState = KWAudioBankSlot::NoUnload;
        m_BankLoadState = EffectTable;
        return;
    }
    case EffectTable: {
        const int done = psiAsyncReadDone(m_LoadHandle);
        if (done == kReadPending) return;
        if (done == kReadFailed) return FailBankLoad("the bank header cannot be read");
        psiAsyncCloseFile(m_LoadHandle);
        m_LoadHandle = -1;
        const KWAudioBankHeader& h = *m_LoadHeader;
        // The offsets and sizes in the header are used only after this check against the file
        // size.
        if (const char* fault = KWAudioBankFile::CheckHeader(h, request.file.size)) return FailBankLoad(fault);
        // A copy of the file record narrowed to the sample data, kept for psiLoadSoundBank two
        // states later.
        m_LoadRecord = request.file;
        m_LoadRecord.readOffset[0] = h.SampleDataOffset();
        m_LoadRecord.size = h.SampleDataSize();
        KWAudioBankSlot& s = m_BankSlots[m_LoadSlot];
        s.effectTable = static_cast<uint8_t*>(
            ReadTable(request.file, h.EffectTableOffset(), h.EffectTableSize(), kBankPriority, m_LoadHandle));
        if (!s.effectTable) {
            // Only the header buffer has to go back, as the slot holds nothing yet.
            psiAsyncDestroyBuffer(m_LoadHeader);
            m_LoadHeader = nullptr;
            psiDebugPrint("EE: SoundBank 0x%X Failed to Load\n", request.hash);
            FinishBankRequest();
            psiAsyncClearExclusive();
            return;
        }
        m_BankLoadState = SampleTable;
        return;
    }
    case SampleTable: {
        const int done = psiAsyncReadDone(m_LoadHandle);
        if (done == kReadPending) return;
        if (done == kReadFailed) return FailBankLoad("the effect table cannot be read");
        psiAsyncCloseFile(m_LoadHandle);
        m_LoadHandle = -1;
        KWAudioBankSlot& s = m_BankSlots[m_LoadSlot];
        // The table starts with a 4-byte count and the pairs follow at once. The count is copied
        // because the buffer is plain bytes.
        std::memcpy(&s.effectCount, s.effectTable, 4);
        s.effectPairs = s.effectTable + 4;
        s.sampleTable = static_cast<uint8_t*>(ReadTable(request.file, m_LoadHeader->SampleTableOffset(),
                                                        m_LoadHeader->SampleTableSize(), kBankPriority, m_LoadHandle));
        if (!s.sampleTable) {
            psiAsyncDestroyBuffer(m_LoadHeader);
            m_LoadHeader = nullptr;
            // The effect table was already taken in the state before, so it is given back along
            // with the header.
            ReleaseBankBuffers(s);
            psiDebugPrint("EE: SoundBank 0x%X Failed to Load\n", request.hash);
            FinishBankRequest();
            psiAsyncClearExclusive();
            return;
        }
        m_BankLoadState = SampleData;
        return;
    }
    case SampleData: {
        const int done = psiAsyncReadDone(m_LoadHandle);
        if (done == kReadPending) return;
        if (done == kReadFailed) return FailBankLoad("the sample table cannot be read");
        psiAsyncCloseFile(m_LoadHandle);
        m_LoadHandle = -1;
        KWAudioBankSlot& s = m_BankSlots[m_LoadSlot];
        const KWAudioBankHeader& h = *m_LoadHeader;
        // Done only now because the check needs both tables in memory. A fault ends the load
        // before bank memory is requested.
        if (const char* fault = KWAudioBankFile::CheckTables(s.effectTable, h.EffectTableSize(), s.sampleTable,
                                                             h.SampleTableSize(), h.SampleDataSize()))
            return FailBankLoad(fault);
        std::memcpy(&s.sampleCount, s.sampleTable, 4);
        // The records are used in place, so sampleTable has to live as long as the bank.
        s.samples = reinterpret_cast<KWAudioSampleRecord*>(s.sampleTable + 4);
        // A bank without samples counts as loaded and gets no bank memory; its block stays null.
        if (s.sampleCount == 0) {
            psiDebugPrint("SampleCount==0\n");
            m_BankLoadState = End;
            CompleteBankLoad();
            return;
        }
        s.extra = nullptr;
        // The size comes from the slot entry, not from the file: 512 KiB per bank asks for 524288
        // bytes. A null result is handled in the next state.
        s.block = static_cast<uint8_t*>(psiLoadSoundBank(&m_LoadRecord, FindSlot(request.hash).kibPerBank * 1024));
        m_BankLoadState = Registering;
        return;
    }
    case Registering: {
        KWAudioBankSlot& s = m_BankSlots[m_LoadSlot];
        if (!s.block) return FailBankLoad("no bank memory for the sample data");
        const int done = psiLoadSoundBankDone();
        if (done == kReadPending) return;
        if (done == kReadFailed) return FailBankLoad("the sample data cannot be read");
        psiAsyncClearExclusive();
        // The samples lie one behind another in the block: with sizes 100 and 50 the second starts
        // at offset 100 and a third at 150.
        const uint8_t* data = s.block;
        for (uint32_t k = 0; k < s.sampleCount; ++k) {
            KWAudioSampleRecord& r = s.samples[k];
            if (r.loopStart >= r.length) {
                psiDebugPrint("Illegal loop point for sound 0x%x.\n", s.FirstUserOf(k));
                // Corrected before the record is registered. A loop start of 1000 in a sample of
                // length 1000 becomes 0, so the loop covers the whole sample.
                r.loopStart = 0;
            }
            psiRegisterSample(&r, data);
            // The data offset moves by the extra buffer's value, which is 0 after every load.
            data += r.dataSize;
        }
        if (m_Debug[3])
            psiDebugPrint("SoundBank 0x%x Loaded %d samples into Bank Slot %d\n", request.hash, s.sampleCount, m_LoadSlot);
        m_BankLoadState = End;
        CompleteBankLoad();
        return;
    }
    default:
        return;
    }
}
