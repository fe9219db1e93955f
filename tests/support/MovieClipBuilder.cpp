/*
 * Encodes a synthetic clip whose pictures and sound follow fixed formulas, so that a test can
 * compute what a decoder should return. WriteMovieClip sets up streams and encoders, opens the
 * output and writes the header, then passes the pictures and after them the sound through
 * Writer::Drain, which turns frames into packets for the muxer. Writer holds the libav objects for
 * the whole call, so an early return releases them. Streams must exist before the header, and
 * encoders are flushed before the trailer.
 */
#include "tests/support/MovieClipBuilder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <filesystem>
#include <system_error>

namespace TestSupport {

// Wraps after 12 frames: frame 0 gives 32, frame 11 gives 208 and frame 12 gives 32 again, so flat
// frames 12 apart look alike.
int FrameGrey(int i) { return 32 + (i * 16) % 192; }

// Video range (16-235) stretched to full range (0-255).
int ExpectedGrey(int y) { return (y - 16) * 255 / 219; }

int16_t SoundSample(int k, int c)
{
    return static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * k / 22050.0) / (c + 1));
}

namespace {

struct Writer {
    AVFormatContext* oc = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::string* error;

    explicit Writer(std::string* e) : error(e) {}
    ~Writer()
    {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        // The file must be closed while oc still exists, since pb is reached through it;
        // avio_closep accepts the null pb of a clip that failed before its file was opened.
        if (oc && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
        avformat_free_context(oc);
    }
    bool Fail(const char* what)
    {
        if (error) *error = what;
        return false;
    }
    // A null f flushes: the encoder then ends with AVERROR_EOF and takes no more frames. After a
    // real frame, EAGAIN only means that it wants further input, so both count as success.
    bool Drain(AVCodecContext* c, AVStream* s, const AVFrame* f)
    {
        if (avcodec_send_frame(c, f) < 0) return Fail("send frame");
        for (;;) {
            const int r = avcodec_receive_packet(c, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return Fail("receive packet");
            // The muxer may pick another stream time base when the header is written, so encoder
            // times are converted for each packet.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // Takes over the packet's data and leaves it blank for the next receive. It also
            // orders packets across streams, needed because the pictures are sent before any
            // sound.
            if (av_interleaved_write_frame(oc, packet) < 0) return Fail("write packet");
        }
    }
};

}  // namespace

bool WriteMovieClip(const std::string& path, const MovieClipSpec& spec, std::string* error)
{
    Writer w(error);
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (avformat_alloc_output_context2(&w.oc, nullptr, spec.container, path.c_str()) < 0 || !w.oc)
        return w.Fail("context");
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!vc) return w.Fail("no MPEG-4 encoder");
    if (spec.sound && spec.soundFirst) w.as = avformat_new_stream(w.oc, nullptr);
    w.vs = avformat_new_stream(w.oc, nullptr);
    w.packet = av_packet_alloc();
    if (!w.vs || !w.packet) return w.Fail("allocation");
    // The picture encoder and its picture buffer, for pictures of the given height.
    const auto openVideo = [&](int height) {
        avcodec_free_context(&w.video);
        av_frame_free(&w.frame);
        w.video = avcodec_alloc_context3(vc);
        w.frame = av_frame_alloc();
        if (!w.video || !w.frame) return false;
        w.video->width = spec.width;
        w.video->height = height;
        w.video->time_base = AVRational{1, spec.fps};
        w.video->framerate = AVRational{spec.fps, 1};
        w.video->pix_fmt = AV_PIX_FMT_YUV420P;
        w.video->gop_size = 12;
        w.video->max_b_frames = 0;
        // A quarter bit per pixel: 64 x 48 at 25 fps gives 19200 bits per second.
        w.video->bit_rate = static_cast<int64_t>(spec.width) * height * spec.fps / 4;
        if (w.oc->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(w.video, vc, nullptr) < 0) return false;
        w.frame->format = AV_PIX_FMT_YUV420P;
        w.frame->width = spec.width;
        w.frame->height = height;
        return av_frame_get_buffer(w.frame, 0) >= 0;
    };
    if (!openVideo(spec.height)) return w.Fail("open video encoder");
    // Copied once, from the first encoder: the stream keeps announcing spec.height even when
    // resizeAt changes the picture height later.
    if (avcodec_parameters_from_context(w.vs->codecpar, w.video) < 0) return w.Fail("video parameters");
    w.vs->time_base = w.video->time_base;

    if (spec.sound) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!w.as) w.as = avformat_new_stream(w.oc, nullptr);
        w.audio = ac ? avcodec_alloc_context3(ac) : nullptr;
        if (!w.as || !w.audio) return w.Fail("audio allocation");
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = 22050;
        av_channel_layout_default(&w.audio->ch_layout, spec.soundChannels);
        w.audio->time_base = AVRational{1, 22050};
        if (avcodec_open2(w.audio, ac, nullptr) < 0) return w.Fail("open audio encoder");
        if (avcodec_parameters_from_context(w.as->codecpar, w.audio) < 0) return w.Fail("audio parameters");
        w.as->time_base = w.audio->time_base;
    }
    if (avio_open(&w.oc->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return w.Fail("open file");
    if (avformat_write_header(w.oc, nullptr) < 0) return w.Fail("header");

    for (int i = 0; i < spec.frames; ++i) {
        if (i == spec.resizeAt) {
            // The rest come from an encoder of their own, in the same stream.
            if (!w.Drain(w.video, w.vs, nullptr)) return false;
            if (!openVideo(spec.resizeHeight)) return w.Fail("open second video encoder");
        }
        // The encoder may still refer to the last picture's buffer; this copies it if so, rather
        // than changing a picture already sent.
        if (av_frame_make_writable(w.frame) < 0) return w.Fail("writable picture");
        // Rows are linesize bytes apart, which may exceed the width. Detailed luma stays in
        // 16-235: x = 10, y = 7, i = 1 gives 49 ^ 11 = 58, hence 74.
        for (int y = 0; y < w.frame->height; ++y)
            for (int x = 0; x < spec.width; ++x)
                w.frame->data[0][y * w.frame->linesize[0] + x] = static_cast<uint8_t>(
                    spec.detailed ? 16 + ((x * 3 + y * 2 + i * 5) ^ (x * y / 7 + i)) % 220 : FrameGrey(i));
        for (int y = 0; y < w.frame->height / 2; ++y)
            for (int x = 0; x < spec.width / 2; ++x) {
                w.frame->data[1][y * w.frame->linesize[1] + x] =
                    static_cast<uint8_t>(spec.detailed ? 64 + (x + i * 3) % 128 : 128);
                w.frame->data[2][y * w.frame->linesize[2] + x] =
                    static_cast<uint8_t>(spec.detailed ? 64 + (y + i * 2) % 128 : 128);
            }
        // Counts in units of 1 / fps and runs on across a resize, so the second encoder continues
        // the first one's timeline.
        w.frame->pts = spec.firstFrame + i;
        if (!w.Drain(w.video, w.vs, w.frame)) return false;
    }
    if (!w.Drain(w.video, w.vs, nullptr)) return false;

    if (spec.sound) {
        // 10 pictures at 25 fps need 8820 samples: eight chunks of 1024 and a last one of 628.
        const int total = 22050 * spec.frames / spec.fps;
        const int chunk = 1024;
        // Not owned by Writer, so the loop leaves through ok instead of returning, and the frame
        // is freed below.
        AVFrame* a = av_frame_alloc();
        if (!a) return w.Fail("sound frame");
        int64_t pts = int64_t(spec.firstFrame) * 22050 / spec.fps;
        bool ok = true;
        for (int done = 0; ok && done < total; done += chunk) {
            a->format = AV_SAMPLE_FMT_S16;
            a->sample_rate = 22050;
            av_channel_layout_default(&a->ch_layout, spec.soundChannels);
            a->nb_samples = total - done < chunk ? total - done : chunk;
            if (av_frame_get_buffer(a, 0) < 0) {
                ok = false;
                break;
            }
            auto* s = reinterpret_cast<int16_t*>(a->data[0]);
            for (int k = 0; k < a->nb_samples; ++k)
                for (int c = 0; c < spec.soundChannels; ++c) s[k * spec.soundChannels + c] = SoundSample(done + k, c);
            a->pts = pts;
            pts += a->nb_samples;
            ok = w.Drain(w.audio, w.as, a);
            av_frame_unref(a);
        }
        av_frame_free(&a);
        if (!ok || !w.Drain(w.audio, w.as, nullptr)) return w.Fail("sound");
    }
    if (av_write_trailer(w.oc) < 0) return w.Fail("trailer");
    return true;
}

}  // namespace TestSupport
