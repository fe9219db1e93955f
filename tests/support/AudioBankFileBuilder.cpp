/*
 * Lays out a sound bank image in memory from queued effects and samples. AddEffect and AddSample
 * just collect; Build turns what was collected into two tables and a data block, measures them,
 * and fills in a 64-byte header that points at them. Header overrides replace the computed values
 * and truncation comes last, so a test can damage a file that is otherwise consistent.
 */
#include "tests/support/AudioBankFileBuilder.h"

#include <algorithm>
#include <cstring>

namespace TestSupport {

namespace {
// Stores v low byte first and grows the buffer with zeros when the word would reach past its end,
// so callers can write at offsets not yet allocated.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append32(std::vector<uint8_t>& b, uint32_t v) { Put32(b, b.size(), v); }
}  // namespace

// The returned reference points into m_Effects. Finish filling in the effect before the next
// AddEffect, which may reallocate the vector and leave the reference dangling.
AudioBankFileBuilder::Effect& AudioBankFileBuilder::AddEffect(uint32_t hash)
{
    m_Effects.emplace_back();
    m_Effects.back().hash = hash;
    m_Effects.back().Volume(100);
    return m_Effects.back();
}

AudioBankFileBuilder& AudioBankFileBuilder::AddSample(const Sample& s)
{
    m_Samples.push_back(s);
    return *this;
}

AudioBankFileBuilder& AudioBankFileBuilder::HeaderWord(int word, uint32_t value)
{
    m_HeaderWords[word] = value;
    return *this;
}

AudioBankFileBuilder& AudioBankFileBuilder::Truncate(size_t n)
{
    m_Truncate = n;
    return *this;
}

std::vector<uint8_t> AudioBankFileBuilder::Build() const
{
    // Effect table.
    std::vector<uint8_t> effects;
    Append32(effects, static_cast<uint32_t>(m_Effects.size()));
    // Sizing the pair table first makes effects.size() the offset of the next definition. With two
    // effects that have no entries, the definitions land at 20 and 80 (52 + 8 bytes apart).
    effects.resize(4 + 8 * m_Effects.size(), 0);
    for (size_t i = 0; i < m_Effects.size(); ++i) {
        const Effect& e = m_Effects[i];
        const size_t at = effects.size();
        Put32(effects, 4 + 8 * i, e.hash);
        Put32(effects, 8 + 8 * i, e.offsetOverride >= 0 ? static_cast<uint32_t>(e.offsetOverride) : static_cast<uint32_t>(at));
        uint8_t def[52];
        std::memcpy(def, e.def, 52);
        // INT32_MIN lies outside the int16 range, so 0, -1 or another 16-bit count can be forced.
        // The count replaces bytes 50 and 51 of the copy, whatever the test put there.
        const int16_t count = e.entryCountOverride != INT32_MIN ? static_cast<int16_t>(e.entryCountOverride)
                                                               : static_cast<int16_t>(e.entries.size());
        def[50] = static_cast<uint8_t>(count);
        def[51] = static_cast<uint8_t>(static_cast<uint16_t>(count) >> 8);
        effects.insert(effects.end(), def, def + 52);
        // Entry 0 is read when there are none: an empty definition still carries one.
        const size_t stored = std::max<size_t>(e.entries.size(), 1);
        for (size_t k = 0; k < stored; ++k) {
            const Entry en = k < e.entries.size() ? e.entries[k] : Entry{};
            const uint8_t bytes[8] = {static_cast<uint8_t>(en.index), static_cast<uint8_t>(static_cast<uint16_t>(en.index) >> 8),
                                      static_cast<uint8_t>(en.basePitch), en.pitchRange,
                                      static_cast<uint8_t>(en.volume), static_cast<uint8_t>(en.volumeRange),
                                      static_cast<uint8_t>(en.pan), static_cast<uint8_t>(en.panRange)};
            effects.insert(effects.end(), bytes, bytes + 8);
        }
    }
    // Sample table and data.
    std::vector<uint8_t> samples, data;
    Append32(samples, static_cast<uint32_t>(m_Samples.size()));
    for (const Sample& s : m_Samples) {
        const uint32_t size = static_cast<uint32_t>(s.data.size());
        // data.size() is read before this sample's bytes are appended, so it is the sample's own
        // offset: samples of 10 and 6 bytes get 0 and 10.
        for (uint32_t w : {s.flags, 0u, size, s.rate, s.length >= 0 ? static_cast<uint32_t>(s.length) : size,
                           static_cast<uint32_t>(data.size()), s.loopStart, s.playLength})
            Append32(samples, w);
        data.insert(data.end(), s.data.begin(), s.data.end());
    }
    while (effects.size() % 4) effects.push_back(0);

    std::vector<uint8_t> file(64, 0);
    const uint32_t effectAt = 64, sampleAt = effectAt + static_cast<uint32_t>(effects.size());
    const uint32_t dataAt = sampleAt + static_cast<uint32_t>(samples.size());
    Put32(file, 32, effectAt);
    Put32(file, 36, static_cast<uint32_t>(effects.size()));
    Put32(file, 40, sampleAt);
    Put32(file, 44, static_cast<uint32_t>(samples.size()));
    Put32(file, 56, dataAt);
    Put32(file, 60, static_cast<uint32_t>(data.size()));
    // Applied while file is still just the header. Word 15 ends at byte 64; a higher index would
    // lengthen the header and shift the tables away from the offsets stored above.
    for (const auto& [word, value] : m_HeaderWords) Put32(file, 4 * static_cast<size_t>(word), value);
    file.insert(file.end(), effects.begin(), effects.end());
    file.insert(file.end(), samples.begin(), samples.end());
    file.insert(file.end(), data.begin(), data.end());
    if (m_Truncate < file.size()) file.resize(m_Truncate);
    return file;
}

}  // namespace TestSupport
