#pragma once
// Sample sources: decode, on demand at mix time, exactly the frames the next mix
// needs (plus three, so the resampler can interpolate across the seam between two
// mixes) into the decode buffer, then resample them to the mixer rate by linear
// interpolation with a 10-bit fraction into the voice's output buffer.
#include <cstdint>

class Voice;

class KWAudioSampleSource {
public:
    // Floats of the decode buffer that all sources of one voice manager share (the
    // mixer decodes one voice at a time, under the voice lock).
    static constexpr uint32_t kDecodeFloats = 10432;

    KWAudioSampleSource(Voice& voice, float* decodeBuffer) : m_DecodeBuffer(decodeBuffer), m_Voice(&voice) {}
    virtual ~KWAudioSampleSource() = default;

    virtual void Reset() = 0;
    virtual void Decode() = 0;

    // Sets the frames wanted and the frames to decode (((step x frames + fraction)
    // >> 10) + 3), decodes, and returns the decode buffer.
    float* Prepare(uint32_t frames);
    // Write the frames wanted into the voice's output buffer.
    void ResampleMono(float* output);
    void ResampleStereo(float* output);

    float* m_DecodeBuffer;
    Voice* m_Voice;
    uint32_t m_FramesWanted = 0;
    uint32_t m_FramesToDecode = 0;
    int32_t m_DecodePosition = 0;  // frames
};

// The only kind: IMA ADPCM blocks of 56 frames.
class KWAudioAdpcmSource final : public KWAudioSampleSource {
public:
    using KWAudioSampleSource::KWAudioSampleSource;
    void Reset() override { m_DecodePosition = 0; }
    void Decode() override;
};

// Largest resampling step for a voice of 1 or 2 channels: a mix of the largest size
// (2048 frames) never needs more frames than the decode buffer holds.
constexpr uint32_t kMaxMixFrames = 2048;
constexpr uint32_t KWAudioMaxStep(uint32_t channels)
{
    return static_cast<uint32_t>(
        ((static_cast<uint64_t>(KWAudioSampleSource::kDecodeFloats / channels - 3) << 10) - 1023) / kMaxMixFrames);
}
