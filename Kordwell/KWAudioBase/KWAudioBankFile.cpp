/*
 * Validates the tables of a sound bank before other code relies on the offsets and counts in them.
 * CheckHeader places the three regions within the file; CheckTables then goes through the effect
 * definitions and the sample records, and stops at the first fault. FuzzAudioDataFile feeds one
 * input to these checks and to the project and stream ones, and walks the parsed contents where a
 * check has passed.
 */
#include "Kordwell/KWAudioBase/KWAudioBankFile.h"

#include "Kordwell/KWAudioBase/KWAudioBytes.h"
#include "Kordwell/KWAudioBase/KWAudioProjectFile.h"
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"
#include "Kordwell/KWAudioBase/KWAudioStream.h"

#include <algorithm>
#include <cstring>

using KWAudioBytes::Read32;
using KWAudioBytes::Inside;

const char* KWAudioBankFile::CheckHeader(const KWAudioBankHeader& h, uint32_t fileSize)
{
    // Four bytes hold the entry count that CheckTables reads from the start of each table.
    if (h.EffectTableSize() < 4) return "effect table smaller than 4 bytes";
    if (h.SampleTableSize() < 4) return "sample table smaller than 4 bytes";
    if (!Inside(h.EffectTableOffset(), h.EffectTableSize(), fileSize)) return "effect table outside the file";
    if (!Inside(h.SampleTableOffset(), h.SampleTableSize(), fileSize)) return "sample table outside the file";
    if (!Inside(h.SampleDataOffset(), h.SampleDataSize(), fileSize)) return "sample data outside the file";
    return nullptr;
}

const char* KWAudioBankFile::CheckTables(const uint8_t* effects, uint32_t effectSize, const uint8_t* samples,
                                         uint32_t sampleSize, uint32_t sampleDataSize)
{
    if (!effects || effectSize < 4) return "effect table smaller than 4 bytes";
    if (!samples || sampleSize < 4) return "sample table smaller than 4 bytes";
    const uint32_t effectCount = Read32(effects);
    // The product is taken in 64 bits: a count of 0x20000000 times 8 would wrap to 0 in 32 bits
    // and pass.
    if (!Inside(4, uint64_t{effectCount} * 8, effectSize)) return "effect count beyond the effect table";
    const uint32_t sampleCount = Read32(samples);
    if (!Inside(4, uint64_t{sampleCount} * sizeof(KWAudioSampleRecord), sampleSize))
        return "sample count beyond the sample table";

    for (uint32_t i = 0; i < effectCount; ++i) {
        // Pairs of two words follow the count, and the second word is the definition's offset from
        // the table start. For i = 2 it is read at 4 + 16 + 4 = 24.
        const uint32_t offset = Read32(effects + 4 + 8 * uint64_t{i} + 4);
        // The fixed part has to lie inside the table before EntryCount can be read from it.
        if (!Inside(offset, KWAudioSFXDef::kBytes, effectSize)) return "effect definition outside the effect table";
        const auto* def = reinterpret_cast<const KWAudioSFXDef*>(effects + offset);
        const int32_t n = def->EntryCount();
        if (n < 0) return "negative sample entry count";
        // A definition with no entries must still have room for one, because the loop below and
        // KWAudioBankSlot::FirstUserOf read entry 0 even when the count is 0.
        if (!Inside(offset, KWAudioSFXDef::kBytes + uint64_t{KWAudioSFXDef::kEntryBytes} * std::max(n, 1),
                    effectSize))
            return "sample entries outside the effect table";
        if (def->MultiSample() && def->Layered() && n > kMaxLayers) return "layered definition over 20 entries";
        if (def->MultiSample() && !def->Layered() && n > kMaxSequence) return "sequence over 50 entries";
        // The entry indices of a composite definition are not compared with the sample count.
        if (def->Composite()) continue;
        for (int32_t k = 0; k < std::max(n, 1); ++k) {
            const int16_t index = def->Entry(k).index;
            // Negative indices pass. The sign test comes first, since the unsigned cast would turn
            // -1 into a huge index.
            if (index >= 0 && static_cast<uint32_t>(index) >= sampleCount) return "sample index beyond the sample table";
        }
    }

    uint64_t dataTotal = 0;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        KWAudioSampleRecord r;
        // Copied out because a record's address in the raw table need not be aligned for the
        // struct.
        std::memcpy(&r, samples + 4 + sizeof r * uint64_t{i}, sizeof r);
        if (r.rate < 1 || r.rate > 65535) return "sample rate outside 1..65535";
        if (r.length > r.dataSize) return "sample length beyond its data";
        dataTotal += r.dataSize;
    }
    // Only the sum is compared, so the records must fit the sample data together, not just one by
    // one. The 64-bit total does not wrap where a 32-bit one could.
    if (dataTotal > sampleDataSize) return "sample data sizes beyond the sample data";
    return nullptr;
}

// The formats are tried independently, so failing one does not stop the next. Sizes that do not
// fit 32 bits are refused, because the checks take a 32-bit file size.
bool FuzzAudioDataFile(const uint8_t* data, uint64_t size)
{
    if (!data || size > UINT32_MAX) return false;
    const uint32_t fileSize = static_cast<uint32_t>(size);
    bool accepted = false;

    if (size >= KWAudioBankHeader::kBytes) {
        KWAudioBankHeader h;
        std::memcpy(&h, data, sizeof h);
        // The table pointers may be formed only after CheckHeader returns null, which puts both
        // tables inside data.
        if (!KWAudioBankFile::CheckHeader(h, fileSize))
            accepted |= !KWAudioBankFile::CheckTables(data + h.EffectTableOffset(), h.EffectTableSize(),
                                                       data + h.SampleTableOffset(), h.SampleTableSize(),
                                                       h.SampleDataSize());
    }
    if (size >= KWAudioProjectHeader::kBytes) {
        KWAudioProjectHeader p;
        std::memcpy(&p, data, sizeof p);
        if (!KWAudioProjectFile::CheckSlotTableExtent(p, fileSize)) {
            uint32_t total = 0;
            // A slot table of exactly 4 bytes is accepted without calling CheckSlotTable.
            if (p.SlotTableSize() == 4)
                accepted = true;
            else if (!KWAudioProjectFile::CheckSlotTable(data + p.SlotTableOffset(), p.SlotTableSize(), total)) {
                KWAudioSlotTable table;
                table.Attach(data + p.SlotTableOffset());
                // The values are discarded; the loops are there to make every entry and pair read
                // happen on this input.
                for (uint32_t i = 0; i < table.EntryCount(); ++i) (void)table.Entry(i);
                uint32_t bank, slot;
                for (uint32_t i = 0; i < table.PairCount(); ++i) table.Pair(i, bank, slot);
                accepted = true;
            }
        }
        KWAudioStreamInitHeader s;
        std::memcpy(&s, data, sizeof s);
        accepted |= !KWAudioProjectFile::CheckStreamTable(s, fileSize);
    }
    // A music stream file: its header block inside the file, then every section and
    // marker the block holds; and the input as an effect stream's 172-byte block.
    auto walk = [](const KWAudioStreamHeader& h) {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < h.SectionCount(); ++i) sum += h.SectionAt(i).start;
        for (uint32_t i = 0; i < h.MarkerCount(); ++i) sum += h.MarkerAt(i).next;
        return sum;
    };
    if (size >= KWAudioMusicFileHeader::kBytes) {
        KWAudioMusicFileHeader m;
        std::memcpy(&m, data, sizeof m);
        // Added in 64 bits, so offset 0xFFFFFFF0 with size 0x20 gives 0x100000010 and fails
        // instead of wrapping to 0x10.
        if (m.BlockSize() >= KWAudioStreamHeader::kMinBytes && uint64_t{m.BlockOffset()} + m.BlockSize() <= size) {
            KWAudioStreamHeader h;
            h.Attach(data + m.BlockOffset(), m.BlockSize());
            if (h.Valid()) {
                (void)walk(h);
                accepted = true;
            }
        }
    }
    KWAudioStreamHeader entry;
    // The length is capped at the smaller of the input and the entry block, so a short input is
    // never described as longer than it is.
    entry.Attach(data, static_cast<uint32_t>(std::min<uint64_t>(size, KWAudioStream::kEntryHeaderBytes)));
    if (entry.Valid()) (void)walk(entry);
    return accepted;
}
