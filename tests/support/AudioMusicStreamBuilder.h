#pragma once
// Builds the audio library's music stream files: a 56-byte header (+0x20 header
// block offset, +0x24 its size, +0x28 data base, +0x2c data size), the stream
// header block (AudioStreamHeaderBlock) and the data: stereo 44,100 Hz IMA ADPCM,
// left and right 32-byte blocks alternating (ImaAdpcmBuilder).
#include "tests/support/AudioStreamHeaderBlock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

class AudioMusicStreamBuilder {
public:
    AudioStreamHeaderBlock header;

    // A sine tone of the given frequency on both channels, frames at 44,100 Hz
    // (rounded up to whole blocks).
    AudioMusicStreamBuilder& Tone(double hz, size_t frames, int16_t amplitude = 12000);
    // Sine tones of the given frequencies summed on both channels, each of the given
    // amplitude (rounded up to whole blocks as Tone).
    AudioMusicStreamBuilder& Chord(const std::vector<double>& hz, size_t frames, int16_t amplitude);
    // Data bytes as they are.
    AudioMusicStreamBuilder& Data(const std::vector<uint8_t>& bytes);
    AudioMusicStreamBuilder& HeaderWord(int word, uint32_t value);
    AudioMusicStreamBuilder& Truncate(size_t n);

    const std::vector<uint8_t>& StreamData() const { return m_Data; }
    // Offset of the data in the built file.
    size_t DataOffset() const { return 56 + header.Build().size(); }
    std::vector<uint8_t> Build() const;

private:
    std::vector<uint8_t> m_Data;
    std::map<int, uint32_t> m_HeaderWords;
    size_t m_Truncate = SIZE_MAX;
};

}  // namespace TestSupport
