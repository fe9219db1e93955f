/*
 * Validates the tables of the two sound files and reads entries and pairs out of a slot table. The
 * order matters: the extent check comes before the table is read from the file, CheckSlotTable
 * runs on the buffer, and only then may KWAudioSlotTable use it, because its accessors do no
 * bounds checks.
 */
#include "Kordwell/KWAudioBase/KWAudioProjectFile.h"

#include "Kordwell/KWAudioBase/KWAudioBytes.h"

using KWAudioBytes::Read32;
using KWAudioBytes::Inside;

const char* KWAudioProjectFile::CheckSlotTableExtent(const KWAudioProjectHeader& h, uint32_t fileSize)
{
    if (h.SlotTableSize() == 4) return nullptr;
    if (h.SlotTableSize() < 16) return "slot table smaller than 16 bytes";
    if (!Inside(h.SlotTableOffset(), h.SlotTableSize(), fileSize)) return "slot table outside the file";
    return nullptr;
}

const char* KWAudioProjectFile::CheckSlotTable(const uint8_t* table, uint32_t size, uint32_t& totalBytes)
{
    // Stays 0 on every failure return.
    totalBytes = 0;
    if (!table || size < 16) return "slot table smaller than 16 bytes";
    // Four words lead the table: entry count, entry offset, pair count, pair offset, with offsets
    // counted from the table's start.
    const uint32_t entries = Read32(table), entryOffset = Read32(table + 4);
    const uint32_t pairs = Read32(table + 8), pairOffset = Read32(table + 12);
    // Widened because 0x40000000 entries times 12 would wrap to 0 in 32 bits.
    if (!Inside(entryOffset, uint64_t{entries} * 12, size)) return "slot entries outside the slot table";
    if (!Inside(pairOffset, uint64_t{pairs} * 8, size)) return "slot pairs outside the slot table";
    uint64_t total = 0;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* e = table + entryOffset + 12 * uint64_t{i};
        // KiB per bank times banks: 512 and 4 add 2097152 bytes.
        total += uint64_t{Read32(e + 4)} * Read32(e + 8) * 1024;
        if (total > UINT32_MAX) return "bank memory total does not fit 32 bits";
    }
    totalBytes = static_cast<uint32_t>(total);
    return nullptr;
}

const char* KWAudioProjectFile::CheckStreamTable(const KWAudioStreamInitHeader& h, uint32_t fileSize)
{
    if (h.TableSize() % 4 != 0) return "stream table size not a multiple of 4";
    if (!Inside(h.TableOffset(), h.TableSize(), fileSize)) return "stream table outside the file";
    return nullptr;
}

// Without a table both counts read as 0, so loops bounded by them never reach Entry or Pair.
uint32_t KWAudioSlotTable::Word(uint32_t offset) const { return m_Table ? Read32(m_Table + offset) : 0; }

KWAudioSlotEntry KWAudioSlotTable::Entry(uint32_t i) const
{
    const uint8_t* e = m_Table + Word(4) + 12 * uint64_t{i};
    return {Read32(e), Read32(e + 4), Read32(e + 8)};
}

void KWAudioSlotTable::Pair(uint32_t i, uint32_t& bank, uint32_t& slot) const
{
    const uint8_t* p = m_Table + Word(12) + 8 * uint64_t{i};
    bank = Read32(p);
    slot = Read32(p + 4);
}
