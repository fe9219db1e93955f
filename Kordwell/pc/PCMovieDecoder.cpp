/*
 * Reads a movie on a worker thread, converts its pictures to BGRA and lets the game thread collect
 * them by time. Open prepares the streams and buffers, Start launches Run, and Run feeds
 * DecodeVideo and DecodeAudio until the file ends or Close asks it to stop. Picture buffers travel
 * from the free list through StoreFrame into the ring, then to TakeFrame and back; when none is
 * free the worker waits, which also holds back the sound. The mutex guards the lists, the flags
 * and the decoded end, while the FFmpeg contexts belong to the worker once it runs.
 */
#include "Kordwell/pc/PCMovieDecoder.h"

#include "Kordwell/core/KWLog.h"

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// One sample of any FFmpeg sample format as a float in -1..1.
float SampleAsFloat(AVSampleFormat format, const uint8_t* p)
{
    // Folding planar formats onto their packed twins lets one case serve both layouts, and memcpy
    // reads the value without needing an aligned pointer. Unsigned 8-bit samples are centred on
    // 128: 0 gives -1, 128 gives 0. An unknown format yields silence.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (static_cast<int>(*p) - 128) / 128.0f;
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, p, 2); return v / 32768.0f; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, p, 4); return static_cast<float>(v / 2147483648.0); }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, p, 8); return static_cast<float>(v / 9223372036854775808.0); }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, p, 4); return v; }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, p, 8); return static_cast<float>(v); }
    default: return 0.0f;
    }
}

}  // namespace

PCMovieDecoder::~PCMovieDecoder() { Close(); }

bool PCMovieDecoder::Open(const char* path, int codecThreads)
{
    Close();
    if (avformat_open_input(&m_Format, path, nullptr, nullptr) < 0) {
        m_Format = nullptr;
        return false;
    }
    if (avformat_find_stream_info(m_Format, nullptr) < 0) {
        Close();
        return false;
    }
    const AVCodec* videoCodec = nullptr;
    m_VideoStream = av_find_best_stream(m_Format, AVMEDIA_TYPE_VIDEO, -1, -1, &videoCodec, 0);
    if (m_VideoStream < 0 || !videoCodec) {
        KWLogWarning("PCMovieDecoder: %s holds no decodable video", path);
        Close();
        return false;
    }
    AVStream* vs = m_Format->streams[m_VideoStream];
    m_Video = avcodec_alloc_context3(videoCodec);
    if (!m_Video || avcodec_parameters_to_context(m_Video, vs->codecpar) < 0) {
        Close();
        return false;
    }
    // Has to be set before avcodec_open2, which creates the workers. Zero or less becomes one,
    // since FFmpeg takes 0 as a request to choose for itself.
    m_Video->thread_count = codecThreads > 0 ? codecThreads : 1;
    if (avcodec_open2(m_Video, videoCodec, nullptr) < 0 || m_Video->width <= 0 || m_Video->height <= 0 ||
        m_Video->pix_fmt == AV_PIX_FMT_NONE) {
        Close();
        return false;
    }
    m_Width = static_cast<uint32_t>(m_Video->width);
    m_Height = static_cast<uint32_t>(m_Video->height);
    m_TimeBase = av_q2d(vs->time_base);
    // Stream ticks become seconds through the time base: with a base of 1/1000, a start of 500 is
    // 0.5 s, which StoreFrame subtracts so that play starts at zero.
    m_StartTime = vs->start_time != AV_NOPTS_VALUE ? vs->start_time * m_TimeBase : 0.0;
    const AVRational rate = av_guess_frame_rate(m_Format, vs, nullptr);
    m_FrameDuration = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / 25.0;

    m_Decoded = av_frame_alloc();
    if (!m_Decoded) {
        Close();
        return false;
    }
    // One buffer more than the ring size, because the game may hold one picture while the others
    // wait or are being filled.
    for (int i = 0; i < kRingSize + 1; ++i) {
        AVFrame* f = av_frame_alloc();
        m_Pool[i] = f;
        if (!f) {
            Close();
            return false;
        }
        f->format = AV_PIX_FMT_BGRA;  // A8R8G8B8 words on a little-endian machine
        f->width = m_Video->width;
        f->height = m_Video->height;
        if (av_frame_get_buffer(f, 0) < 0) {
            Close();
            return false;
        }
        m_Free[m_FreeCount++] = f;
    }
    // Rows may be padded, so the pitch can exceed the width; a line of 2560 bytes is 640 words.
    m_PitchWords = static_cast<uint32_t>(m_Pool[0]->linesize[0] / 4);
    OpenSound();
    return true;
}

void PCMovieDecoder::OpenSound()
{
    const AVCodec* codec = nullptr;
    m_AudioStream = av_find_best_stream(m_Format, AVMEDIA_TYPE_AUDIO, -1, m_VideoStream, &codec, 0);
    if (m_AudioStream < 0 || !codec) {
        // With -1 here no packet's stream index matches, so Run passes over the sound packets.
        m_AudioStream = -1;
        return;
    }
    m_Audio = avcodec_alloc_context3(codec);
    if (!m_Audio || avcodec_parameters_to_context(m_Audio, m_Format->streams[m_AudioStream]->codecpar) < 0 ||
        avcodec_open2(m_Audio, codec, nullptr) < 0 || m_Audio->sample_rate <= 0 ||
        m_Audio->ch_layout.nb_channels <= 0) {
        CloseSound();
        return;
    }
    // Only SDL's audio part: the audio library shares the process's SDL.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        KWLogWarning("PCMovieDecoder: no sound (%s)", SDL_GetError());
        CloseSound();
        return;
    }
    m_AudioSubsystem = true;
    SDL_AudioSpec want = {};
    want.freq = m_Audio->sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(std::min(m_Audio->ch_layout.nb_channels, 8));
    want.samples = 1024;
    // A new SDL device starts paused, so queued sound stays silent until SetSoundRunning(true).
    m_AudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);  // SDL converts to the device
    if (m_AudioDevice == 0) {
        KWLogWarning("PCMovieDecoder: no sound device (%s)", SDL_GetError());
        CloseSound();
        return;
    }
    m_AudioChannels = want.channels;
}

void PCMovieDecoder::CloseSound()
{
    if (m_AudioDevice) SDL_CloseAudioDevice(m_AudioDevice);
    m_AudioDevice = 0;
    // Quit only if this object started it, which keeps SDL's count of users balanced.
    if (m_AudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_AudioSubsystem = false;
    avcodec_free_context(&m_Audio);
    m_AudioStream = -1;
    std::free(m_AudioBuffer);
    m_AudioBuffer = nullptr;
    m_AudioBufferSamples = 0;
}

bool PCMovieDecoder::Start()
{
    if (!m_Format || m_Thread.joinable()) return false;
    m_Stop = false;
    m_Thread = std::thread([this] { Run(); });
    return true;
}

// The worker is joined before anything is freed, because it uses the contexts and buffers without
// the lock. The wake-up is needed as StoreFrame may be asleep waiting for a buffer. The counters
// and flags are reset so that Open can start afresh.
void PCMovieDecoder::Close()
{
    if (m_Thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    CloseSound();
    sws_freeContext(m_Scaler);
    m_Scaler = nullptr;
    av_frame_free(&m_Decoded);
    // The pool owns the buffers; the free list, the ring and m_Shown only borrow them, so each is
    // freed once.
    for (AVFrame*& f : m_Pool) av_frame_free(&f);
    m_FreeCount = m_Head = m_Count = 0;
    m_Shown = nullptr;
    avcodec_free_context(&m_Video);
    avformat_close_input(&m_Format);
    m_VideoStream = -1;
    m_End = m_Stop = false;
    m_DecodedEnd = 0;
    m_DecodedFrames = 0;
}

void PCMovieDecoder::Run()
{
    AVPacket* packet = av_packet_alloc();
    bool ok = packet != nullptr;
    while (ok) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Stop) break;
        }
        const int r = av_read_frame(m_Format, packet);
        if (r < 0) {
            // End of file (or an unreadable rest): drain the decoder.
            DecodeVideo(nullptr);
            break;
        }
        if (packet->stream_index == m_VideoStream) ok = DecodeVideo(packet);
        else if (packet->stream_index == m_AudioStream) DecodeAudio(packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Reached on each way out of the loop, even when the packet could not be allocated, so a
    // player waiting for the stop position is not left hanging.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_End = true;
    m_Changed.notify_all();
}

// Passing null drains the pictures the codec still holds back. Answers false only when StoreFrame
// was told to stop; a decoding error just ends this round.
bool PCMovieDecoder::DecodeVideo(AVPacket* packet)
{
    if (avcodec_send_packet(m_Video, packet) < 0 && packet) return true;  // a damaged packet is skipped
    for (;;) {
        const int r = avcodec_receive_frame(m_Video, m_Decoded);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return true;
        const bool kept = StoreFrame(m_Decoded);
        av_frame_unref(m_Decoded);
        if (!kept) return false;
    }
}

// Waits for a free buffer, fills it with the lock released so that TakeFrame is not held up by the
// conversion, then locks again to publish it. In between, the buffer is in neither list and
// belongs to this thread alone.
bool PCMovieDecoder::StoreFrame(AVFrame* decoded)
{
    // The buffers were sized in Open, so a picture of another size is dropped.
    if (decoded->width != static_cast<int>(m_Width) || decoded->height != static_cast<int>(m_Height)) return true;
    AVFrame* target = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Changed.wait(lock, [this] { return m_Stop || m_FreeCount > 0; });
        if (m_Stop) return false;
        target = m_Free[--m_FreeCount];
    }
    m_Scaler = sws_getCachedContext(m_Scaler, decoded->width, decoded->height,
                                    static_cast<AVPixelFormat>(decoded->format), decoded->width, decoded->height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (m_Scaler) sws_scale(m_Scaler, decoded->data, decoded->linesize, 0, decoded->height, target->data,
                            target->linesize);
    const int64_t ts = decoded->best_effort_timestamp;
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A picture without a timestamp follows directly on the end of those before it. With a base of
    // 1/1000 and a start of 0.5 s, tick 540 gives 0.04 s.
    double pts = ts != AV_NOPTS_VALUE ? ts * m_TimeBase - m_StartTime : m_DecodedEnd;
    if (pts < 0) pts = 0;
    const double end = pts + m_FrameDuration;
    if (!m_Scaler) {
        m_Free[m_FreeCount++] = target;
    } else {
        // The tail is worked out only now, as TakeFrame may have moved the head during the
        // conversion: head 2 and count 1 give index 0. The ring has a place for each pool buffer,
        // so it cannot overflow.
        Slot& s = m_Ring[(m_Head + m_Count) % (kRingSize + 1)];
        s.frame = target;
        s.pts = pts;
        s.end = end;
        ++m_Count;
    }
    // The end never moves backwards, even if a picture arrives with an earlier time; the player's
    // clock is held to this value.
    m_DecodedEnd = std::max(m_DecodedEnd, end);
    ++m_DecodedFrames;
    m_Changed.notify_all();
    return true;
}

void PCMovieDecoder::DecodeAudio(AVPacket* packet)
{
    if (!m_AudioDevice || avcodec_send_packet(m_Audio, packet) < 0) return;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return;
    while (avcodec_receive_frame(m_Audio, frame) >= 0) {
        const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
        const int inChannels = frame->ch_layout.nb_channels;
        const size_t samples = static_cast<size_t>(frame->nb_samples) * m_AudioChannels;
        if (samples > m_AudioBufferSamples) {
            float* grown = static_cast<float*>(std::realloc(m_AudioBuffer, samples * sizeof(float)));
            if (!grown) break;
            m_AudioBuffer = grown;
            m_AudioBufferSamples = samples;
        }
        const int bytes = av_get_bytes_per_sample(format);
        const bool planar = av_sample_fmt_is_planar(format);
        // A frame with fewer channels than the device expects would be read past its data below,
        // so it is skipped.
        if (bytes <= 0 || inChannels < m_AudioChannels) {
            av_frame_unref(frame);
            continue;
        }
        for (int i = 0; i < frame->nb_samples; ++i) {
            for (int c = 0; c < m_AudioChannels; ++c) {
                // Planar data has one plane per channel, packed data one for all. Sample 3,
                // channel 1 of 16-bit stereo lies at byte 6 of plane 1, or at (3 * 2 + 1) * 2 = 14
                // of plane 0.
                const uint8_t* p = planar ? frame->extended_data[c] + static_cast<size_t>(i) * bytes
                                          : frame->extended_data[0] + (static_cast<size_t>(i) * inChannels + c) * bytes;
                m_AudioBuffer[static_cast<size_t>(i) * m_AudioChannels + c] = SampleAsFloat(format, p);
            }
        }
        // SDL copies the samples, so the buffer can be reused for the next frame.
        SDL_QueueAudio(m_AudioDevice, m_AudioBuffer, static_cast<Uint32>(samples * sizeof(float)));
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
}

// With pictures at 0.00, 0.04 and 0.08 waiting and a time of 0.05, the one at 0.04 is returned and
// the one at 0.00 goes straight back to the free list.
const uint32_t* PCMovieDecoder::TakeFrame(double time)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    AVFrame* newest = nullptr;
    while (m_Count > 0 && m_Ring[m_Head].pts <= time) {
        if (newest) m_Free[m_FreeCount++] = newest;
        newest = m_Ring[m_Head].frame;
        m_Head = (m_Head + 1) % (kRingSize + 1);
        --m_Count;
    }
    if (!newest) return nullptr;
    // The picture handed out earlier is given up only when a newer one replaces it, so it stays
    // intact while calls answer null.
    if (m_Shown) m_Free[m_FreeCount++] = m_Shown;
    m_Shown = newest;
    m_Changed.notify_all();
    return reinterpret_cast<const uint32_t*>(newest->data[0]);
}

double PCMovieDecoder::DecodedEnd()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DecodedEnd;
}

bool PCMovieDecoder::ReachedEnd()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_End;
}

bool PCMovieDecoder::GetStopPosition(double* seconds)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_End) return false;
    *seconds = m_DecodedEnd;
    return true;
}

uint64_t PCMovieDecoder::DecodedFrames()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_DecodedFrames;
}

void PCMovieDecoder::SetSoundRunning(bool running)
{
    if (m_AudioDevice) SDL_PauseAudioDevice(m_AudioDevice, running ? 0 : 1);
}
