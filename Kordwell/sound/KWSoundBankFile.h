#pragma once
// Sound-bank data files: the bank data the sound client reads sample entries from
// (distances and flags of every sound). A loaded file is kept in the table of loaded
// bank files under a slot number.
//
// Bank data: "MUSX" in bytes 0-3, a 40-byte header (words 3 and 4 kept), then 12-byte
// sample entries indexed by the low 20 bits of a sound id.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/files/KWFile.h"

#include <cstdint>

struct KWSampleEntry;

class KWSoundBankFile : public KWFile {
public:
    static constexpr uint32_t kHeaderBytes = 40;
    static constexpr uint32_t kEntryBytes = 12;

    KWSoundBankFile(const char* name, int32_t slot);

    const KWClassRecord* GetClass() const override { return &KWFile::s_Class; }
    ~KWSoundBankFile() override = default;
    // Reads the whole file into the Large Data Heap.
    bool Read() override;
    // Keeps the data (relocatable) when it is bank data; false, with a message, when it
    // is not ("MUSX" missing or shorter than the header).
    bool OnLoaded() override;
    bool Release() override;

    // The sample entry of index (low 20 bits of a sound id); false when the data holds
    // no such entry.
    bool GetEntry(uint32_t index, KWSampleEntry& out) const;
    bool HasBankData() const { return m_State == Loaded && GetData() != nullptr; }

    int32_t m_Slot;
    uint32_t m_HeaderWord3 = 0;
    uint32_t m_HeaderWord4 = 0;
};

// The loaded sound-bank files, in load order.
extern GrowableArray<KWSoundBankFile*> g_SoundBankFiles;

// Unloads the slot, then loads the named file of the packed index into it; false when
// the index has no such file.
bool LoadSoundBankFile(const char* name, int32_t slot);
// The same for the index entry with that hash code.
bool LoadSoundBankFileByHash(HashCode code, int32_t slot);
// Deletes the slot's file; true when there was one.
bool UnloadSoundBankFile(int32_t slot);
// Whether the slot's file holds bank data.
bool IsSoundBankFileLoaded(int32_t slot);
// Deletes every file of the table.
void UnloadAllSoundBankFiles();
