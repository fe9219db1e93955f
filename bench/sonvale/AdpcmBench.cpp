// IMA ADPCM decoding speed: the library's table-driven block decoder beside
// FFmpeg's closest IMA ADPCM decoder (adpcm_ima_wav), on the same blocks re-packed
// into its block format.
// Counter: samples per second.
#include "Kordwell/KWAudioBase/KWAudioAdpcm.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#if SONVALE_BENCH_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
}
#endif

namespace {

constexpr uint32_t kBlocks = 4096;  // about 5 s of mono at 44.1 kHz

// Blocks with a plausible header and random nibbles.
std::vector<uint8_t> MakeBlocks()
{
    std::mt19937 rng(99);
    std::vector<uint8_t> data(kBlocks * kAdpcmBlockBytes);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        uint8_t* block = data.data() + b * kAdpcmBlockBytes;
        const int16_t predictor = static_cast<int16_t>(rng() % 2000);
        block[0] = static_cast<uint8_t>(predictor & 0xFF);
        block[1] = static_cast<uint8_t>(predictor >> 8);
        block[2] = static_cast<uint8_t>(rng() % 40);
        block[3] = 0;
        for (uint32_t i = 4; i < kAdpcmBlockBytes; ++i) block[i] = static_cast<uint8_t>(rng());
    }
    return data;
}

void BM_AdpcmDecode_Ours(benchmark::State& state)
{
    const auto data = MakeBlocks();
    std::vector<float> out(kBlocks * kAdpcmBlockFrames);
    for (auto _ : state) {
        DecodeImaAdpcmBlock(data.data(), out.data(), kBlocks * kAdpcmBlockFrames, 1);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(kBlocks) * kAdpcmBlockFrames * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode_Ours)->Unit(benchmark::kMicrosecond);

#if SONVALE_BENCH_AVCODEC
// FFmpeg's closest decoder, IMA ADPCM WAV (adpcm_ima_wav): the same 4-byte block
// header, nibbles low first, and the header's predictor output as a 57th sample.
// It decodes one block per packet, so each block is sent as its own packet, as a
// player feeds it.
void BM_AdpcmDecode_FFmpegImaWav(benchmark::State& state)
{
    auto data = MakeBlocks();
    for (uint32_t b = 0; b < kBlocks; ++b)
        for (uint32_t i = 4; i < kAdpcmBlockBytes; ++i) {
            uint8_t& byte = data[b * kAdpcmBlockBytes + i];
            byte = static_cast<uint8_t>((byte >> 4) | (byte << 4));
        }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
    if (!codec) {
        state.SkipWithError("no adpcm_ima_wav decoder");
        return;
    }
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 44100;
    av_channel_layout_default(&ctx->ch_layout, 1);
    ctx->block_align = kAdpcmBlockBytes;
    ctx->bits_per_coded_sample = 4;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        state.SkipWithError("adpcm_ima_wav did not open");
        avcodec_free_context(&ctx);
        return;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t samples = 0;
    for (auto _ : state) {
        for (uint32_t b = 0; b < kBlocks; ++b) {
            packet->data = data.data() + b * kAdpcmBlockBytes;
            packet->size = static_cast<int>(kAdpcmBlockBytes);
            avcodec_send_packet(ctx, packet);
            while (avcodec_receive_frame(ctx, frame) == 0) samples += frame->nb_samples;
        }
    }
    state.counters["samples_per_s"] = benchmark::Counter(double(samples), benchmark::Counter::kIsRate);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
}
BENCHMARK(BM_AdpcmDecode_FFmpegImaWav)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
