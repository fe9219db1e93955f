// The project and stream-initialisation file loader of the engine core, stepped
// once per tick, and the bank-slot table lookup.
#include "Kordwell/KWAudioBase/KWAudioBase.h"

namespace {
// Loads two files through asynchronous reads without blocking, one state at a time. SFXInitialise2
// stores the file records and leaves Idle; each LoadProjectStep call then starts a read or polls
// the one in progress, staying in the same state while it is pending. The project file is checked
// for versions, supplies the slot table and sizes the bank memory. The stream file is opened
// twice, first for its header and then for its table, and streams count as initialised only once
// that table has arrived. FindSlot later searches the slot table to place a bank.
enum LoaderState : int32_t {
    Idle = 0, OpenProject = 1, ProjectHeader = 2, SlotTable = 3, StreamsBegin = 4, OpenStreams = 5,
    StreamHeader = 6, StreamTable = 7,
};
}  // namespace

void KWAudioBase::SFXInitialise2(const KWAudioFileRecord& project, const KWAudioFileRecord& streams)
{
    // A request made while a load is running is dropped without a message.
    if (m_LoaderState != Idle) return;
    m_ProjectRecord = project;
    m_StreamRecord = streams;
    // m_ProjectLoaded is set for rejected projects too, so later calls load only the stream file
    // and do not try the project again.
    m_LoaderState = m_ProjectLoaded ? StreamsBegin : OpenProject;
}

// Only reports and clears the accepted flag. Closing the file, freeing buffers and choosing the
// next state remain with the caller.
void KWAudioBase::RejectProject(const char* fault)
{
    psiDebugPrint("EE: Audio Disabled. Project file: %s.\n", fault);
    m_ProjectAccepted = 0;
}

void KWAudioBase::EndLoaderRead()
{
    // -1 means no file is open, so calling this twice in a row does no harm. Buffers are not
    // touched.
    if (m_LoaderHandle != -1) psiAsyncCloseFile(m_LoaderHandle);
    m_LoaderHandle = -1;
}

void KWAudioBase::LoadProjectStep()
{
    switch (m_LoaderState) {
    case OpenProject: {
        const int32_t h = psiAsyncOpenFile(&m_ProjectRecord, 1, -1);
        if (h == -1) return;  // retried next tick
        m_LoaderHandle = h;
        m_ProjectHeader = static_cast<KWAudioProjectHeader*>(psiAsyncCreateBuffer(KWAudioProjectHeader::kBytes, 0));
        // No read has been started yet, so the file can be closed at once and the slot table state
        // skipped.
        if (!m_ProjectHeader) {
            RejectProject("no memory for the header");
            EndLoaderRead();
            m_ProjectLoaded = 1;
            m_LoaderState = StreamsBegin;
            return;
        }
        psiAsyncReadFile(h, 0, KWAudioProjectHeader::kBytes, m_ProjectHeader, kProjectPriority);
        m_LoaderState = ProjectHeader;
        return;
    }
    case ProjectHeader: {
        const int done = psiAsyncReadDone(m_LoaderHandle);
        if (done == kReadPending) return;
        m_ProjectAccepted = 0;
        m_SlotSystem = 0;
        if (done == kReadFailed) {
            RejectProject("the header cannot be read");
        } else {
            const KWAudioProjectHeader& h = *m_ProjectHeader;
            const int32_t data = h.DataVersion(), codec = h.CodecVersion();
            // Data version -1 marks a debug build of the data; it is accepted here and also
            // bypasses the codec comparison below.
            if (data == int32_t{kDataVersion} || data == -1) {
                m_ProjectAccepted = 1;
            } else {
                psiDebugPrint(data > int32_t{kDataVersion} ? "EE: Audio Disabled. TarvoSound Code out of date.\n"
                                                           : "EE: Audio Disabled. TarvoSound Data out of date.\n");
                psiDebugPrint("EE: Code Version %d Data Version %d\n", kDataVersion, data);
            }
            if (m_ProjectAccepted && data != -1 && codec != int32_t{kCodecVersion}) {
                psiDebugPrint(codec > int32_t{kCodecVersion}
                                  ? "EE: Audio Disabled. TarvoSound Code Platform CODEC out of date.\n"
                                  : "EE: Audio Disabled. TarvoSound Data Platform CODEC out of date.\n");
                psiDebugPrint("EE: Code CODEC Version %d Data CODEC Version %d\n", kCodecVersion, codec);
                m_ProjectAccepted = 0;
            }
            if (data == -1) psiDebugPrint("EW: Data Version is Debug (-1)\n");
            if (m_ProjectAccepted) psiDebugPrint("EI: TarvoSound Version %d CODEC %d.\n", kDataVersion, kCodecVersion);

            // A table size of 4 marks a project without slots. It can still be accepted, but
            // m_SlotSystem stays 0 and FindSlot returns its fallback.
            if (h.SlotTableSize() == 4) {
                psiDebugPrint("Old Project file. Slot system disabled.\n");
            } else if (m_ProjectAccepted) {
                // The extent is checked against the file size first, because the size from the
                // header decides both the allocation and the length of the read.
                if (const char* fault = KWAudioProjectFile::CheckSlotTableExtent(h, m_ProjectRecord.size)) {
                    RejectProject(fault);
                } else {
                    m_SlotTableSize = h.SlotTableSize();
                    m_SlotTableBuffer = static_cast<uint8_t*>(psiAsyncCreateBuffer(m_SlotTableSize, 0));
                    if (m_SlotTableBuffer)
                        psiAsyncReadFile(m_LoaderHandle, h.SlotTableOffset(), m_SlotTableSize, m_SlotTableBuffer,
                                         kProjectPriority);
                    else
                        RejectProject("no memory for the slot table");
                }
            }
        }
        // The header read is complete and the slot table read was given its offset and size by
        // value, so the header can go. The reference h must not be used beyond this point.
        psiAsyncDestroyBuffer(m_ProjectHeader);
        m_ProjectHeader = nullptr;
        m_LoaderState = SlotTable;
        return;
    }
    case SlotTable: {
        // A slot table read is in flight only if the project is still accepted, so a rejected one
        // can go straight to closing the file.
        if (m_ProjectAccepted) {
            // CheckSlotTable fills in the total that sizes the bank memory; it stays 0 when there
            // is no slot table.
            uint32_t total = 0;
            if (m_SlotTableBuffer) {
                const int done = psiAsyncReadDone(m_LoaderHandle);
                if (done == kReadPending) return;
                const char* fault = done == kReadFailed
                                        ? "the slot table cannot be read"
                                        : KWAudioProjectFile::CheckSlotTable(m_SlotTableBuffer, m_SlotTableSize, total);
                if (fault) {
                    RejectProject(fault);
                    psiAsyncDestroyBuffer(m_SlotTableBuffer);
                    m_SlotTableBuffer = nullptr;
                } else {
                    // The buffer is kept after a successful check, while a faulty table is freed
                    // above and never attached.
                    m_SlotTable.Attach(m_SlotTableBuffer);
                    // A table without entries leaves the slot system off.
                    m_SlotSystem = m_SlotTable.EntryCount() != 0;
                }
            }
            if (m_ProjectAccepted && !psiBankMemoryInit(total)) RejectProject("bank memory cannot be allocated");
        }
        m_ProjectLoaded = 1;
        EndLoaderRead();
        // A rejected project still goes on to the stream-initialisation file.
        m_LoaderState = StreamsBegin;
        return;
    }
    case StreamsBegin:
        // With no stream file the loader ends here, before the reload flags and the existing
        // stream state are touched.
        if (m_StreamRecord.size == 0) {
            psiDebugPrint("============================================\n");
            psiDebugPrint("No Stream Initialization file found.\nAny music / sfx related calls likely to cause problems !!!\n");
            psiDebugPrint("============================================\n");
            m_LoaderState = Idle;
            return;
        }
        for (KWAudioBankSlot& slot : m_BankSlots) slot.reloadNeeded = 1;
        // Stays 0 until the last state succeeds, so any failure on the way leaves streams
        // disabled.
        m_StreamsInitialised = 0;
        psiAsyncDestroyBuffer(m_StreamHeader);
        m_StreamHeader = nullptr;
        m_LoaderState = OpenStreams;
        return;
    case OpenStreams: {
        const int32_t h = psiAsyncOpenFile(&m_StreamRecord, 1, -1);
        if (h == -1) return;
        m_LoaderHandle = h;
        // A failed allocation is not handled here: no read is started, and the next state sees the
        // null header, closes the file and goes Idle.
        m_StreamHeader = static_cast<KWAudioStreamInitHeader*>(psiAsyncCreateBuffer(KWAudioStreamInitHeader::kBytes, 0));
        m_StreamHeaderTaken = false;
        if (m_StreamHeader)
            psiAsyncReadFile(h, 0, KWAudioStreamInitHeader::kBytes, m_StreamHeader, kProjectPriority);
        m_LoaderState = StreamHeader;
        return;
    }
    case StreamHeader: {
        // This state has two phases. The first waits for the header, checks it and allocates the
        // table; the second reopens the file. The flag keeps a retried open from polling the
        // handle that the first phase closed.
        if (!m_StreamHeaderTaken) {
            if (m_StreamHeader) {
                const int done = psiAsyncReadDone(m_LoaderHandle);
                if (done == kReadPending) return;
                EndLoaderRead();
                const char* fault = done == kReadFailed
                                        ? "the header cannot be read"
                                        : KWAudioProjectFile::CheckStreamTable(*m_StreamHeader, m_StreamRecord.size);
                if (fault) {
                    psiDebugPrint("EE: Stream Initialization file: %s. Streams disabled.\n", fault);
                    psiAsyncDestroyBuffer(m_StreamHeader);
                    m_StreamHeader = nullptr;
                }
            } else {
                EndLoaderRead();
            }
            if (!m_StreamHeader) {
                m_LoaderState = Idle;
                return;
            }
            m_StreamBase = m_StreamHeader->DataBase();
            // Entries are 4 bytes each. A table size of 400 gives 100 entries, a 404-byte buffer
            // and a 400-byte read, so the read leaves one spare entry unfilled.
            m_StreamCount = m_StreamHeader->TableSize() / 4;
            if (m_Debug[3]) psiDebugPrint("Mono streams in file = %d\n", m_StreamCount);
            psiAsyncDestroyBuffer(m_StreamTable);
            m_StreamTable = static_cast<uint32_t*>(psiAsyncCreateBuffer(4 * m_StreamCount + 4, 0));
            if (!m_StreamTable) {
                psiDebugPrint("EE: Stream Initialization file: no memory for the stream table. Streams disabled.\n");
                m_LoaderState = Idle;
                return;
            }
            m_StreamHeaderTaken = true;
        }
        // The second open is retried every tick; the header is not read again.
        const int32_t h = psiAsyncOpenFile(&m_StreamRecord, 1, -1);
        if (h == -1) return;
        m_LoaderHandle = h;
        // The header must survive until here because it supplies the table offset; it is freed
        // once the table read has ended.
        psiAsyncReadFile(h, m_StreamHeader->TableOffset(), 4 * m_StreamCount, m_StreamTable, kProjectPriority);
        m_LoaderState = StreamTable;
        return;
    }
    case StreamTable: {
        const int done = psiAsyncReadDone(m_LoaderHandle);
        if (done == kReadPending) return;
        EndLoaderRead();
        psiAsyncDestroyBuffer(m_StreamHeader);
        m_StreamHeader = nullptr;
        // After a failed read the table buffer stays allocated, and the next stream load frees it
        // before making a new one.
        if (done == kReadFailed)
            psiDebugPrint("EE: Stream Initialization file: the stream table cannot be read. Streams disabled.\n");
        else
            m_StreamsInitialised = 1;
        m_LoaderState = Idle;
        return;
    }
    default:
        return;
    }
}

// Looks up in two stages: the bank hash gives a slot number, and the slot number gives the entry.
KWAudioSlotEntry KWAudioBase::FindSlot(uint32_t bankHash)
{
    const KWAudioSlotEntry fallback = {0, 0, 10};
    if (!m_SlotSystem) return fallback;
    for (uint32_t i = 0; i < m_SlotTable.PairCount(); ++i) {
        uint32_t bank, slot;
        m_SlotTable.Pair(i, bank, slot);
        // Only the low 20 bits of the hash take part, so 0x12345678 is looked up as 0x45678.
        if (bank != (bankHash & 0xFFFFF)) continue;
        for (uint32_t k = 0; k < m_SlotTable.EntryCount(); ++k) {
            const KWAudioSlotEntry e = m_SlotTable.Entry(k);
            if (e.slot == slot) return e;
        }
        // The first pair matching the bank decides; later pairs for the same bank are not tried.
        break;
    }
    // One failed lookup turns the slot system off, so every later call returns the fallback at
    // once, even for banks the table does contain.
    m_SlotSystem = 0;
    return fallback;
}
