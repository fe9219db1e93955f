// Movie decoding and colour conversion: the player (its decoder thread, the picture ring
// and the game thread taking due pictures) beside a bare libavcodec decode and sws_scale
// loop over the same 640x480 MPEG-4 clip. Both run on 2 cores with 2 codec threads;
// frames per second are reported, and the player's ratio to the reference.
#include <benchmark/benchmark.h>

#include "Kordwell/pc/PCMovieDecoder.h"
#include "Kordwell/pc/PCMoviePlayer.h"
#include "Kordwell/pc/PCMovieSink.h"
#include "Platform/PlatformClock.h"
#include "tests/support/MovieClipBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFrames = 150;
// Written at the end of each reference run and read by the player bench. Zero means no reference
// has run, and then no ratio is reported.
double g_ReferenceFps = 0.0;

// The clip, written once below the working folder.
const std::string& ClipName()
{
    static std::string name;
    // An empty name marks the clip as not yet written; it is set only after the writing succeeds.
    // The process id in the folder name keeps simultaneous runs apart.
    if (name.empty()) {
        const std::string folder = "bench_movie_" + std::to_string(::getpid());
        TestSupport::MovieClipSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.frames = kFrames;
        spec.fps = 30;
        spec.detailed = true;
        std::string error;
        if (!TestSupport::WriteMovieClip(folder + "/data/movies/bench.avi", spec, &error)) std::abort();
        name = folder + "/data/movies/bench.avi";
        // Three parent steps lead from bench.avi through movies and data to the folder made for
        // this process. The handler is registered after the static string was constructed, so it
        // runs before that string is destroyed.
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(name).parent_path().parent_path().parent_path()); });
    }
    return name;
}

// Runs the calling thread (and every thread it starts) on the first two CPUs it may use.
class TwoCores {
public:
    TwoCores()
    {
        pthread_getaffinity_np(pthread_self(), sizeof m_Saved, &m_Saved);
        cpu_set_t two;
        CPU_ZERO(&two);
        int n = 0;
        // Picks from the CPUs already allowed, not simply 0 and 1: a mask of 4, 5 and 6 gives 4
        // and 5. If just one is allowed, the set holds that one.
        for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
            if (CPU_ISSET(c, &m_Saved)) {
                CPU_SET(c, &two);
                ++n;
            }
        // New threads inherit this mask from their creator, so the object must exist before any
        // decoder thread starts.
        pthread_setaffinity_np(pthread_self(), sizeof two, &two);
    }
    ~TwoCores() { pthread_setaffinity_np(pthread_self(), sizeof m_Saved, &m_Saved); }

private:
    cpu_set_t m_Saved;
};

struct NullSink : PCMovieSink {
    void SetMovieSuspended(bool) override {}
    void PrepareMovieDevice() override {}
    bool ShowMovieFrame(const uint32_t* argb, uint32_t, uint32_t, uint32_t) override
    {
        benchmark::DoNotOptimize(argb[0]);
        return true;
    }
};

void BM_MovieDecode_FFmpegReference(benchmark::State& state)
{
    const std::string& path = ClipName();
    // Pinned after ClipName, so writing the clip is neither restricted to two cores nor timed.
    TwoCores cores;
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        AVFormatContext* fmt = nullptr;
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) std::abort();
        avformat_find_stream_info(fmt, nullptr);
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        AVCodecContext* ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
        // Has to be set before avcodec_open2, which sets up the codec's threads.
        ctx->thread_count = 2;
        avcodec_open2(ctx, codec, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVFrame* out = av_frame_alloc();
        out->format = AV_PIX_FMT_BGRA;
        out->width = ctx->width;
        out->height = ctx->height;
        // Allocates from the format and size set just above. This one picture is reused for every
        // converted frame.
        av_frame_get_buffer(out, 0);
        SwsContext* sws = nullptr;
        AVPacket* pkt = av_packet_alloc();
        auto drain = [&] {
            // A packet may yield no picture or several, as threaded decoding delays output, so
            // this reads until the decoder has nothing more to give.
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
                sws_scale(sws, frame->data, frame->linesize, 0, frame->height, out->data, out->linesize);
                benchmark::DoNotOptimize(out->data[0][0]);
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (pkt->stream_index == stream) {
                avcodec_send_packet(ctx, pkt);
                drain();
            }
            av_packet_unref(pkt);
        }
        // A null packet starts the flush; without it the pictures still held back in the decoder
        // would not be counted.
        avcodec_send_packet(ctx, nullptr);
        drain();
        av_packet_free(&pkt);
        sws_freeContext(sws);
        av_frame_free(&out);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_ReferenceFps = frames / seconds;
    state.counters["fps"] = g_ReferenceFps;
}

void BM_MovieDecode_Player(benchmark::State& state)
{
    const std::string& path = ClipName();
    TwoCores cores;
    NullSink sink;
    Platform::FakeClock clock(1000);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        PCMoviePlayer player(&sink, &clock);
        player.Open(path.c_str());
        player.Update();
        // Playback must be running by the second update, otherwise the loop below could end at
        // once and report a meaningless rate.
        if (player.Update() != 1) std::abort();
        // The game thread takes whatever is due, as fast as pictures come.
        while (player.Update() != 0) {
            clock.Advance(1000);
            // Sleeping leaves the two shared cores to the decoding threads, where a busy loop
            // would compete with them. The sleeps count in the measured time.
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
        // Read before Release, while the decoder is still there. It counts decoded pictures, not
        // those shown.
        frames += int64_t(player.m_pDecoder->DecodedFrames());
        player.Release();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = frames / seconds;
    // For example, 900 frames a second against a reference of 1,200 gives 0.75.
    if (g_ReferenceFps > 0) state.counters["ratio_to_reference"] = frames / seconds / g_ReferenceFps;
}

}  // namespace

// Registered first because benchmarks run in registration order, and the player needs the
// reference's figure for its ratio.
BENCHMARK(BM_MovieDecode_FFmpegReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_MovieDecode_Player)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
