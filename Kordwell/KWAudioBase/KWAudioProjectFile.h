#pragma once
// The sound project file (data and codec versions, and the bank-slot table that
// sizes the bank memory) and the stream-initialisation file (a table locating the
// streams of the stream file). Both start with a 56-byte header; the loader checks
// every extent against the file's size before it reads or uses it. A check
// returns null when sound, else a text naming the fault.
#include <cstdint>

struct KWAudioProjectHeader {
    static constexpr uint32_t kBytes = 56;
    uint32_t words[14];

    int32_t DataVersion() const { return static_cast<int32_t>(words[2]); }
    int32_t CodecVersion() const { return static_cast<int32_t>(words[6]); }
    uint32_t SlotTableOffset() const { return words[8]; }
    uint32_t SlotTableSize() const { return words[9]; }
};
static_assert(sizeof(KWAudioProjectHeader) == 56);

// Header of the stream-initialisation file.
struct KWAudioStreamInitHeader {
    static constexpr uint32_t kBytes = 56;
    uint32_t words[14];

    uint32_t TableOffset() const { return words[8]; }
    uint32_t TableSize() const { return words[9]; }
    uint32_t DataBase() const { return words[10]; }
};
static_assert(sizeof(KWAudioStreamInitHeader) == 56);

struct KWAudioSlotEntry {
    uint32_t slot;
    uint32_t kibPerBank;
    uint32_t banks;  // 1: an exclusive slot
};

class KWAudioProjectFile {
public:
    // Size 4 (no table), or at least 16 bytes inside the file.
    static const char* CheckSlotTableExtent(const KWAudioProjectHeader& header, uint32_t fileSize);
    // The table as read: entries and pairs inside it, and a total bank memory that
    // fits 32 bits (written to totalBytes).
    static const char* CheckSlotTable(const uint8_t* table, uint32_t size, uint32_t& totalBytes);
    static const char* CheckStreamTable(const KWAudioStreamInitHeader& header, uint32_t fileSize);
};

// A slot table read into its buffer; the two offsets are resolved against the
// buffer on every use.
class KWAudioSlotTable {
public:
    void Attach(const uint8_t* table) { m_Table = table; }
    const uint8_t* Data() const { return m_Table; }
    uint32_t EntryCount() const { return Word(0); }
    uint32_t PairCount() const { return Word(8); }
    KWAudioSlotEntry Entry(uint32_t i) const;
    // Pair i: {bank id (low 20 bits of a hash), slot id}.
    void Pair(uint32_t i, uint32_t& bank, uint32_t& slot) const;

private:
    uint32_t Word(uint32_t offset) const;
    const uint8_t* m_Table = nullptr;
};
