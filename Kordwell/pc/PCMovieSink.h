#pragma once
// The display's side of movie playback: the movie flag (while set the display keeps the
// device idle and draws nothing of its own), the device reset before a movie, and the
// path that shows one decoded picture while the display stands aside.
#include <cstdint>

class PCMovieSink {
public:
    virtual ~PCMovieSink() = default;
    // Sets or clears the movie flag; clearing it also makes the display skip its next
    // three presents, so that the movie's last picture stays until the scene is drawn again.
    virtual void SetMovieSuspended(bool suspended) = 0;
    // Before the movie: clears the target, depth and stencil, releases the display's device
    // resources and resets the device with the current mode.
    virtual void PrepareMovieDevice() = 0;
    // Shows one picture (A8R8G8B8 words, top row first) over the whole window at once.
    virtual bool ShowMovieFrame(const uint32_t* argb, uint32_t width, uint32_t height, uint32_t pitchWords) = 0;

    // The display's movie path (g_Display), or null when the display has none.
    static PCMovieSink* FromDisplay();
};
