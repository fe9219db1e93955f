/*
 * Loads sound-bank files through the load queue and keeps them in g_SoundBankFiles, looked up by
 * slot number. A load enters the file in the table at once, but its entries can be read only when
 * the queue has loaded it and HasBankData turns true. The table owns its files: unloading takes a
 * file out and deletes it.
 */
#include "Kordwell/sound/KWSoundBankFile.h"

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"

#include <cstring>

KW_STATIC_ORDER(KW_PRIO_ENGINE_POOLS) GrowableArray<KWSoundBankFile*> g_SoundBankFiles{0, 4};

KWSoundBankFile::KWSoundBankFile(const char* name, int32_t slot) : KWFile(name), m_Slot(slot) {}

bool KWSoundBankFile::Read() { return ReadIntoHeap(&g_LargeDataHeap); }

bool KWSoundBankFile::OnLoaded()
{
    KWFile::OnLoaded();
    if (!GetData()) return false;
    MemSetRelocatable(GetData(), true);
    const auto* data = static_cast<const uint8_t*>(GetData());
    // The size is tested first so that a short file is not read past its end by the comparison or
    // the header copies below.
    if (GetDataSize() < kHeaderBytes || std::memcmp(data, "MUSX", 4) != 0) {
        KWLogError("KWSoundBankFile - %s is not sound-bank data (no \"MUSX\" header of %u bytes)", GetName(),
                   kHeaderBytes);
        return false;
    }
    std::memcpy(&m_HeaderWord3, data + 12, 4);
    std::memcpy(&m_HeaderWord4, data + 16, 4);
    return true;
}

bool KWSoundBankFile::Release()
{
    m_HeaderWord3 = m_HeaderWord4 = 0;
    return KWFile::Release();
}

bool KWSoundBankFile::GetEntry(uint32_t index, KWSampleEntry& out) const
{
    if (!HasBankData()) return false;
    // The end is worked out in 64 bits so that a huge index cannot wrap round and pass the test.
    // Entry 2 needs 40 + 3 * 12 = 76 bytes of data.
    const uint64_t end = kHeaderBytes + (uint64_t(index) + 1) * kEntryBytes;
    if (end > GetDataSize()) return false;
    std::memcpy(&out, static_cast<const uint8_t*>(GetData()) + kHeaderBytes + index * kEntryBytes, sizeof out);
    return true;
}

namespace {

int FindSlot(int32_t slot)
{
    for (int i = 0; i < g_SoundBankFiles.GetCount(); ++i)
        if (g_SoundBankFiles[i]->m_Slot == slot) return i;
    return -1;
}

}  // namespace

bool LoadSoundBankFile(const char* name, int32_t slot)
{
    // Done before the lookup, so the slot ends up empty when the name is not found.
    UnloadSoundBankFile(slot);
    if (!name || !g_LoadQueue || !g_LoadQueue->FindEntryByName(name)) {
        KWLogError("LoadSoundBankFile - %s is not in the packed index", name ? name : "(null)");
        return false;
    }
    auto* file = new KWSoundBankFile(name, slot);
    g_SoundBankFiles.Add(file);
    g_LoadQueue->Load(file);
    // True means that the file was queued, not that its data is there; IsSoundBankFileLoaded tells
    // that.
    return true;
}

bool LoadSoundBankFileByHash(HashCode code, int32_t slot)
{
    UnloadSoundBankFile(slot);
    const KWPackedFileEntry* entry = g_LoadQueue ? g_LoadQueue->FindEntryByHash(code) : nullptr;
    if (!entry) {
        KWLogError("LoadSoundBankFileByHash - 0x%08x is not in the packed index", code);
        return false;
    }
    return LoadSoundBankFile(entry->m_pName, slot);
}

bool UnloadSoundBankFile(int32_t slot)
{
    const int i = FindSlot(slot);
    if (i < 0) return false;
    KWSoundBankFile* file = g_SoundBankFiles[i];
    // Taken out of the table before the delete, so no lookup can meet a dead pointer.
    g_SoundBankFiles.RemoveRange(i, 1);
    delete file;
    return true;
}

bool IsSoundBankFileLoaded(int32_t slot)
{
    const int i = FindSlot(slot);
    return i >= 0 && g_SoundBankFiles[i]->HasBankData();
}

void UnloadAllSoundBankFiles()
{
    while (g_SoundBankFiles.GetCount() > 0) {
        // Working from the end means that no entries have to move down.
        KWSoundBankFile* file = g_SoundBankFiles[g_SoundBankFiles.GetCount() - 1];
        g_SoundBankFiles.RemoveRange(g_SoundBankFiles.GetCount() - 1, 1);
        delete file;
    }
}
