/*
 * Assembles a music stream image from the public header member and one block of audio data. Tone,
 * Chord and Data replace m_Data, so the last of them decides the audio. Build derives the file
 * header from the sizes of both blocks, then applies overrides and finally the cut.
 */
#include "tests/support/AudioMusicStreamBuilder.h"

#include "tests/support/ImaAdpcmBuilder.h"

#include <cmath>

namespace TestSupport {

namespace {
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    if (b.size() < at + 4) b.resize(at + 4, 0);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

AudioMusicStreamBuilder& AudioMusicStreamBuilder::Tone(double hz, size_t frames, int16_t amplitude)
{
    return Chord({hz}, frames, amplitude);
}

AudioMusicStreamBuilder& AudioMusicStreamBuilder::Chord(const std::vector<double>& hz, size_t frames,
                                                        int16_t amplitude)
{
    std::vector<int16_t> pcm(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double v = 0;
        // The sum is later cast without clamping, so amplitude times the number of tones must stay
        // within 32767: two tones at 12000 reach 24000 at most.
        for (double f : hz) v += amplitude * std::sin(2 * M_PI * f * static_cast<double>(i) / 44100.0);
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(v);
    }
    m_Data = ImaAdpcmBuilder::Encode(pcm, 2);
    return *this;
}

AudioMusicStreamBuilder& AudioMusicStreamBuilder::Data(const std::vector<uint8_t>& bytes)
{
    m_Data = bytes;
    return *this;
}

AudioMusicStreamBuilder& AudioMusicStreamBuilder::HeaderWord(int word, uint32_t value)
{
    m_HeaderWords[word] = value;
    return *this;
}

AudioMusicStreamBuilder& AudioMusicStreamBuilder::Truncate(size_t n)
{
    m_Truncate = n;
    return *this;
}

std::vector<uint8_t> AudioMusicStreamBuilder::Build() const
{
    const std::vector<uint8_t> block = header.Build();
    std::vector<uint8_t> file(56, 0);
    Put32(file, 0x20, 56);
    Put32(file, 0x24, static_cast<uint32_t>(block.size()));
    // The data follows the header block directly. A block with one section and no markers is 44
    // bytes, which puts the data at 100.
    Put32(file, 0x28, static_cast<uint32_t>(56 + block.size()));
    Put32(file, 0x2c, static_cast<uint32_t>(m_Data.size()));
    // Words 0 to 13 fit the 56-byte header; a higher index would grow it here and displace the
    // block and data.
    for (const auto& [word, value] : m_HeaderWords) Put32(file, 4 * static_cast<size_t>(word), value);
    file.insert(file.end(), block.begin(), block.end());
    file.insert(file.end(), m_Data.begin(), m_Data.end());
    if (m_Truncate < file.size()) file.resize(m_Truncate);
    return file;
}

}  // namespace TestSupport
