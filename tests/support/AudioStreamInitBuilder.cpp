/*
 * Builds a stream-initialisation file: a 56-byte header, a table of entry offsets, fixed-size
 * entries and then the audio data of effect streams. m_Streams, m_Present and m_Data run in
 * parallel, one element per table slot, so a method that adds a stream must append to the three of
 * them. Build places the entries first and patches data offsets into them afterwards, because data
 * positions depend on where the entries end.
 */
#include "tests/support/AudioStreamInitBuilder.h"

#include "tests/support/ImaAdpcmBuilder.h"

#include <algorithm>
#include <cmath>

namespace TestSupport {

namespace {
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

AudioStreamInitBuilder& AudioStreamInitBuilder::DataBase(uint32_t base)
{
    m_Base = base;
    return *this;
}
// Entries are forced to kEntryBytes because Build steps through them at that stride: shorter input
// is zero-padded and longer input loses its tail.
AudioStreamInitBuilder& AudioStreamInitBuilder::Stream(const std::vector<uint8_t>& entry)
{
    std::vector<uint8_t> e = entry;
    e.resize(kEntryBytes, 0);
    m_Streams.push_back(e);
    m_Present.push_back(true);
    m_Data.emplace_back();
    return *this;
}

// The 12 leading bytes stay zero here; Build fills in the word at +4 if data is not empty. The
// header block has to fit in the remaining kEntryBytes - 12 bytes or it is cut.
AudioStreamInitBuilder& AudioStreamInitBuilder::EffectStream(const AudioStreamHeaderBlock& header,
                                                             const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> e(12, 0);
    const std::vector<uint8_t> block = header.Build();
    e.insert(e.end(), block.begin(), block.end());
    Stream(e);
    m_Data.back() = data;
    return *this;
}

std::vector<uint8_t> AudioStreamInitBuilder::MonoTone(double hz, size_t frames, int16_t amplitude)
{
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i) pcm[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 22050.0));
    return ImaAdpcmBuilder::Encode(pcm, 1);
}
// Takes up a table slot, so later streams keep their index, but contributes no entry bytes. Build
// writes 0xFFFFFFFF for it.
AudioStreamInitBuilder& AudioStreamInitBuilder::AbsentStream()
{
    m_Streams.emplace_back();
    m_Present.push_back(false);
    m_Data.emplace_back();
    return *this;
}
AudioStreamInitBuilder& AudioStreamInitBuilder::HeaderWord(int word, uint32_t value)
{
    m_HeaderWords[word] = value;
    return *this;
}
AudioStreamInitBuilder& AudioStreamInitBuilder::Truncate(size_t n)
{
    m_Truncate = n;
    return *this;
}

std::vector<uint8_t> AudioStreamInitBuilder::Build() const
{
    std::vector<uint8_t> file(56, 0);
    // The entries start at the base offset, or right after the table when the base lies
    // before its end; each table word is its entry's offset from the base.
    const size_t tableAt = 56, entriesAt = std::max<size_t>(tableAt + 4 * m_Streams.size(), m_Base);
    Put32(file, 32, static_cast<uint32_t>(tableAt));
    Put32(file, 36, static_cast<uint32_t>(4 * m_Streams.size()));
    Put32(file, 40, m_Base);
    // With two streams the table ends at 64. Base 0 puts the first entry at 64 with table word 64;
    // base 2048 puts it at 2048 with word 0. Since entriesAt is at least m_Base, the subtraction
    // cannot wrap.
    size_t next = entriesAt;
    for (size_t i = 0; i < m_Streams.size(); ++i) {
        Put32(file, tableAt + 4 * i, m_Present[i] ? static_cast<uint32_t>(next - m_Base) : 0xFFFFFFFFu);
        if (m_Present[i]) next += kEntryBytes;
    }
    file.resize(entriesAt, 0);
    for (size_t i = 0; i < m_Streams.size(); ++i)
        if (m_Present[i]) file.insert(file.end(), m_Streams[i].begin(), m_Streams[i].end());
    // Effect stream data after the entries; each entry's +4 gives its offset from the base.
    size_t entry = entriesAt;
    for (size_t i = 0; i < m_Streams.size(); ++i) {
        if (!m_Present[i]) continue;
        if (!m_Data[i].empty()) {
            // Has to come before the insert, while file.size() is still where this data will
            // start.
            Put32(file, entry + 4, static_cast<uint32_t>(file.size() - m_Base));
            file.insert(file.end(), m_Data[i].begin(), m_Data[i].end());
        }
        // Advances for present streams alone, matching the entries written above; absent ones have
        // left the loop body by now.
        entry += kEntryBytes;
    }
    for (const auto& [word, value] : m_HeaderWords) Put32(file, 4 * static_cast<size_t>(word), value);
    if (m_Truncate < file.size()) file.resize(m_Truncate);
    return file;
}

}  // namespace TestSupport
