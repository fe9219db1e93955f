/*
 * Turns a voice's ADPCM data into mixer-rate floats in two steps: Prepare works out how many
 * source frames the mix needs and decodes them, then one of the resamplers interpolates them into
 * the output. Prepare has to come first, since the resamplers read the decode buffer and
 * m_FramesWanted it leaves behind. The whole-frame position is kept in m_DecodePosition and the
 * 10-bit remainder in the voice's m_Fraction, so together they carry playback from one mix to the
 * next.
 */
#include "Kordwell/KWAudioBase/KWAudioSampleSource.h"

#include "Kordwell/KWAudioBase/KWAudioAdpcm.h"
#include "Kordwell/KWAudioBase/KWAudioSimd.h"
#include "Kordwell/KWAudioBase/KWAudioVoice.h"

#include <algorithm>
#include <cstring>

float* KWAudioSampleSource::Prepare(uint32_t frames)
{
    m_FramesWanted = frames;
    // With step 1536, 256 frames and fraction 512, the sum is 393728, which shifts down to 384
    // source frames; three more make 387. The 64-bit product keeps a large step from overflowing.
    m_FramesToDecode = static_cast<uint32_t>(
        ((static_cast<uint64_t>(m_Voice->m_Step) * frames + m_Voice->m_Fraction) >> 10) + 3);
    // The voice's step is capped so that this never happens for a mix of the
    // largest size; a larger request is cut rather than overrun the buffer.
    const uint32_t channels = std::max<uint32_t>(m_Voice->m_Channels, 1);
    m_FramesToDecode = std::min(m_FramesToDecode, kDecodeFloats / channels);
    Decode();
    return m_DecodeBuffer;
}

// Fills the buffer with m_FramesToDecode frames, wrapping at the loop point as often as needed and
// padding with silence after the end.
void KWAudioAdpcmSource::Decode()
{
    Voice& voice = *m_Voice;
    const uint32_t channels = voice.m_Channels == 2 ? 2 : 1;
    // Only whole blocks are played: a trailing partial block is never read.
    const int64_t total = static_cast<int64_t>(voice.m_Length / (kAdpcmBlockBytes * channels)) * kAdpcmBlockFrames;
    int64_t p = m_DecodePosition;
    if (p < 0 || p >= total) p = 0;
    float* out = m_DecodeBuffer;
    uint32_t done = 0;
    while (done < m_FramesToDecode) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(m_FramesToDecode - done, total - p));
        // Without a single whole block total is 0, so this leaves the loop before anything is
        // divided or read, and the buffer becomes silence.
        if (n < 1) break;
        // Decode the whole blocks holding frames p .. p + n - 1; partial blocks at
        // either end go through a scratch block so nothing outside the wanted
        // frames is written.
        uint32_t block = static_cast<uint32_t>(p / kAdpcmBlockFrames);
        uint32_t offset = static_cast<uint32_t>(p % kAdpcmBlockFrames);
        uint32_t remaining = n;
        float* d = out + static_cast<size_t>(done) * channels;
        while (remaining) {
            const uint8_t* src = voice.m_Data + static_cast<size_t>(channels) * block * kAdpcmBlockBytes;
            const uint32_t take = std::min(kAdpcmBlockFrames - offset, remaining);
            // A full take implies offset 0. For p = 50 and n = 120 with 56-frame blocks, 6 frames
            // come through scratch, then 112 directly as two blocks, then 2 through scratch.
            if (take == kAdpcmBlockFrames) {
                // As many whole blocks as are wanted, in one call.
                const uint32_t whole = remaining / kAdpcmBlockFrames;
                DecodeImaAdpcmBlock(src, d, whole * kAdpcmBlockFrames, channels);
                d += static_cast<size_t>(whole) * kAdpcmBlockFrames * channels;
                remaining -= whole * kAdpcmBlockFrames;
                block += whole;
                continue;
            }
            float scratch[kAdpcmBlockFrames * 2];
            DecodeImaAdpcmBlock(src, scratch, kAdpcmBlockFrames, channels);
            std::memcpy(d, scratch + offset * channels, sizeof(float) * take * channels);
            d += static_cast<size_t>(take) * channels;
            remaining -= take;
            offset = 0;
            ++block;
        }
        done += n;
        p += n;
        if (p >= total) {
            if (!(voice.m_State & kVoiceLooping)) {
                // Plain assignment drops the other state flags along with setting the finished
                // one.
                voice.m_State = kVoiceAllocated | kVoiceFinished;
                p = 0;
                break;
            }
            // The loop start is turned from bytes into frames and rounded down to a block: mono
            // byte 100 gives frame 175, then 168.
            int64_t loop = static_cast<int64_t>(voice.m_LoopStart) * 224 / 128 / channels;
            loop -= loop % kAdpcmBlockFrames;
            p = loop < total ? loop : 0;
        }
    }
    if (done < m_FramesToDecode)
        std::memset(out + static_cast<size_t>(done) * channels, 0,
                    sizeof(float) * (m_FramesToDecode - done) * channels);
    // The three extra frames were decoded only for interpolation, so the next mix starts on them
    // again. Just after a wrap to frame 0 this goes negative and lands near the end of the sample
    // instead.
    int64_t stored = p - 3;
    if (stored < 0) stored += total;
    if (stored < 0) stored = 0;
    m_DecodePosition = static_cast<int32_t>(stored);
    voice.m_PlayPosition = static_cast<uint32_t>(channels * static_cast<uint32_t>(stored) * 128u / 224u);
}

void KWAudioSampleSource::ResampleMono(float* output)
{
    const float* in = m_DecodeBuffer;
    const uint32_t step = m_Voice->m_Step;
    const uint32_t frames = m_FramesWanted;
    // A step of 1024 is one source frame per output frame, so nothing is interpolated and the
    // fraction stays as it was.
    if (step == 1024) {
        std::memcpy(output, in, sizeof(float) * frames);
        return;
    }
    if (const KWAudioSimd::Level level = KWAudioSimd::Active(); level != KWAudioSimd::kScalar) {
        // Only the fraction is kept, because Decode has already moved the position on by the whole
        // frames.
        m_Voice->m_Fraction = KWAudioSimd::ResampleMono(level, in, output, frames, m_Voice->m_Fraction, step) & 1023;
        return;
    }
    uint32_t q = m_Voice->m_Fraction;
    constexpr float kScale = 1.0f / 1024.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        // The position has 10 fraction bits: q = 1536 gives k = 1 and fraction 512, halfway
        // between in[1] and in[2].
        const uint32_t k = q >> 10;
        output[i] = in[k] + (in[k + 1] - in[k]) * static_cast<float>(q & 1023) * kScale;
        q += step;
    }
    m_Voice->m_Fraction = q & 1023;
}

void KWAudioSampleSource::ResampleStereo(float* output)
{
    const float* in = m_DecodeBuffer;
    const uint32_t step = m_Voice->m_Step;
    const uint32_t frames = m_FramesWanted;
    if (step == 1024) {
        std::memcpy(output, in, sizeof(float) * 2 * frames);
        return;
    }
    if (const KWAudioSimd::Level level = KWAudioSimd::Active(); level != KWAudioSimd::kScalar) {
        m_Voice->m_Fraction = KWAudioSimd::ResampleStereo(level, in, output, frames, m_Voice->m_Fraction, step) & 1023;
        return;
    }
    uint32_t q = m_Voice->m_Fraction;
    constexpr float kScale = 1.0f / 1024.0f;
    for (uint32_t i = 0; i < frames; ++i) {
        // Frames are interleaved pairs, so the same channel's next sample is two floats on.
        const uint32_t k = (q >> 10) * 2;
        const float t = static_cast<float>(q & 1023) * kScale;
        output[2 * i] = in[k] + (in[k + 2] - in[k]) * t;
        output[2 * i + 1] = in[k + 1] + (in[k + 3] - in[k + 1]) * t;
        q += step;
    }
    m_Voice->m_Fraction = q & 1023;
}
