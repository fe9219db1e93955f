#pragma once
// A movie played full-window while the display stands aside. A view window that shows a
// movie owns one player, opens it with the file's data name, advances it once a frame
// and releases it. The file is decoded on the player's own thread (PCMovieDecoder); the
// game thread shows the pictures that are due through the display's movie path.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWMoviePlayer.h"

#include <cstdint>

class PCMovieDecoder;
class PCMovieSink;
namespace Platform {
class Clock;
}

class PCMoviePlayer : public KWMoviePlayer {
public:
    enum State : int32_t {
        kPrepareDisplay = 0,
        kBuildGraph = 1,
        kPlaying = 2,
        kEnded = 3,
        kReleased = 4,
    };

    // sink: the display's movie path (null: the display's, when it has one);
    // clock: the play clock (null: the engine's clock).
    explicit PCMoviePlayer(PCMovieSink* sink = nullptr, Platform::Clock* clock = nullptr);
    ~PCMoviePlayer() override;
    PCMoviePlayer(const PCMoviePlayer&) = delete;
    PCMoviePlayer& operator=(const PCMoviePlayer&) = delete;

    // Takes the file's data name (below the data root, "\" or "/" separators, any
    // letter case) and sets the display's movie flag. Always true.
    bool Open(const char* path) override;
    // 1 while the movie is being prepared or plays, 0 in the frame in which it ends or
    // when the file cannot be played.
    int32_t Update() override;
    // Pauses (true) or runs (false) the play clock and the sound. Answers 1.
    int32_t SetPaused(bool paused) override;
    // Stops playing: the clock and the sound halt.
    void Stop() override;
    // Stops and frees everything, clears the display's movie flag (state 4).
    void Release() override;

    // The play position and the stop position in seconds; false when not readable.
    bool GetCurrentPosition(double* seconds);
    bool GetStopPosition(double* seconds);
    // Codec worker threads of the decoder (2 unless changed before the file opens).
    void SetCodecThreads(int n) { m_CodecThreads = n; }
    // Pictures handed to the display so far.
    uint64_t FramesShown() const { return m_FramesShown; }

    int32_t m_State = kPrepareDisplay;
    PCMovieDecoder* m_pDecoder = nullptr;
    int32_t m_VideoRect[4] = {};
    uint8_t m_NoVideo = 0;
    KWWideString m_Path;

private:
    PCMovieSink* Sink();
    bool BuildGraph();
    double ClockSeconds() const;

    PCMovieSink* m_pSink;
    Platform::Clock* m_pClock;
    int m_CodecThreads = 2;
    bool m_Running = false;
    int64_t m_RunStart = 0;    // clock value when the clock last started
    double m_RunBefore = 0.0;  // seconds played before that
    uint64_t m_FramesShown = 0;
};
