#pragma once
// A movie file decoded with FFmpeg on a thread of its own: pictures are converted to
// A8R8G8B8 and kept in a small ring that the game thread takes them from by
// presentation time. Two pictures ahead are enough, since the game takes them every
// frame, and few output buffers stay warm in the cache. The sound, when the file has any
// and an audio device opens, is queued to SDL audio, which starts and stops with the
// play clock.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class PCMovieDecoder {
public:
    static constexpr int kRingSize = 2;

    PCMovieDecoder() = default;
    ~PCMovieDecoder();
    PCMovieDecoder(const PCMovieDecoder&) = delete;
    PCMovieDecoder& operator=(const PCMovieDecoder&) = delete;

    // Opens the file and its video decoder (and the sound, when possible); false when
    // the file cannot be read or holds no decodable video. codecThreads: the decoder's
    // own worker threads.
    bool Open(const char* path, int codecThreads = 2);
    // Starts the decoding thread.
    bool Start();
    // Ends the thread and frees everything.
    void Close();

    // The newest decoded picture whose presentation time is at or before time (seconds
    // from the start); older ones are dropped. Returns null when none is due. The picture
    // stays valid until the next call of TakeFrame or Close.
    const uint32_t* TakeFrame(double time);
    uint32_t Width() const { return m_Width; }
    uint32_t Height() const { return m_Height; }
    uint32_t PitchWords() const { return m_PitchWords; }

    // End (presentation time + duration) of the last picture decoded so far.
    double DecodedEnd();
    // True once the decoder has read the whole file (the stop position is then known).
    bool ReachedEnd();
    // The stop position: the end of the last picture, once the whole file is decoded.
    bool GetStopPosition(double* seconds);

    // Starts or stops the sound with the play clock.
    void SetSoundRunning(bool running);
    bool HasSound() const { return m_AudioDevice != 0; }
    // Pictures decoded so far (counts every picture, also those dropped).
    uint64_t DecodedFrames();

private:
    struct Slot {
        AVFrame* frame = nullptr;  // A8R8G8B8 picture
        double pts = 0, end = 0;
    };

    void Run();
    bool DecodeVideo(AVPacket* packet);
    void DecodeAudio(AVPacket* packet);
    bool StoreFrame(AVFrame* decoded);
    void OpenSound();
    void CloseSound();

    AVFormatContext* m_Format = nullptr;
    AVCodecContext* m_Video = nullptr;
    AVCodecContext* m_Audio = nullptr;
    SwsContext* m_Scaler = nullptr;
    AVFrame* m_Decoded = nullptr;
    int m_VideoStream = -1, m_AudioStream = -1;
    double m_TimeBase = 0, m_FrameDuration = 0, m_StartTime = 0;
    uint32_t m_Width = 0, m_Height = 0, m_PitchWords = 0;
    uint32_t m_AudioDevice = 0;
    bool m_AudioSubsystem = false;
    int m_AudioChannels = 0;
    float* m_AudioBuffer = nullptr;
    size_t m_AudioBufferSamples = 0;

    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Picture buffers: one handed out, the others free or waiting in the ring.
    AVFrame* m_Pool[kRingSize + 1] = {};
    AVFrame* m_Free[kRingSize + 1] = {};
    int m_FreeCount = 0;
    Slot m_Ring[kRingSize + 1];
    int m_Head = 0, m_Count = 0;  // pictures waiting, oldest first
    AVFrame* m_Shown = nullptr;   // the picture handed out last
    bool m_Stop = false, m_End = false;
    double m_DecodedEnd = 0;
    uint64_t m_DecodedFrames = 0;
};
