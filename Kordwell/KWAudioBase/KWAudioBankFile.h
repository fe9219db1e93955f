#pragma once
// The sound bank file: a 64-byte header locating the effect table, the sample
// table and the sample data. The loader checks each part against the file before
// using it: CheckHeader before any table is read, CheckTables before bank memory
// is taken. A check returns null when the part is sound, else a text naming the
// fault.
#include <cstdint>

struct KWAudioBankHeader {
    static constexpr uint32_t kBytes = 64;
    uint32_t words[16];

    uint32_t EffectTableOffset() const { return words[8]; }
    uint32_t EffectTableSize() const { return words[9]; }
    uint32_t SampleTableOffset() const { return words[10]; }
    uint32_t SampleTableSize() const { return words[11]; }
    uint32_t SampleDataOffset() const { return words[14]; }
    uint32_t SampleDataSize() const { return words[15]; }
};
static_assert(sizeof(KWAudioBankHeader) == 64);

class KWAudioBankFile {
public:
    // Most sample slots of an instance (a layered definition starts one per entry)
    // and most list words of a sequence.
    static constexpr int32_t kMaxLayers = 20;
    static constexpr int32_t kMaxSequence = 50;

    // Tables of at least 4 bytes and every extent inside the file.
    static const char* CheckHeader(const KWAudioBankHeader& header, uint32_t fileSize);
    // effectTable / sampleTable: the tables as read (their sizes from the header).
    static const char* CheckTables(const uint8_t* effectTable, uint32_t effectSize, const uint8_t* sampleTable,
                                   uint32_t sampleSize, uint32_t sampleDataSize);
};

// Runs the bank, project, stream-initialisation and music stream checks over one
// input as a whole file (and as an effect stream's header block). For the fuzz target and its corpus test; returns whether any of the
// parsers accepted it.
bool FuzzAudioDataFile(const uint8_t* data, uint64_t size);
