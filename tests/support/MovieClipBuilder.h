#pragma once
// Movie clips written with libavformat (AVI files unless asked otherwise): MPEG-4
// pictures whose frame i is a flat grey of level FrameGrey(i), and optionally a 16-bit
// PCM tone (interleaved channels).
#include <cstdint>
#include <string>

namespace TestSupport {

struct MovieClipSpec {
    int width = 64;
    int height = 48;
    int frames = 10;
    int fps = 25;
    bool sound = false;      // a 22050 Hz tone as long as the pictures: SoundSample
    int soundChannels = 1;
    bool soundFirst = false;        // the sound is the file's first stream
    const char* container = "avi";  // libavformat's name of the file format
    int firstFrame = 0;             // the first picture's number: the clip starts that late
    int resizeAt = -1;              // from this picture on the pictures are resizeHeight high
    int resizeHeight = 0;
    bool detailed = false;   // moving detail instead of flat grey (for decoding benchmarks)
};

// Writes the clip (missing folders created); false (with the reason in error) when it cannot be written.
bool WriteMovieClip(const std::string& path, const MovieClipSpec& spec, std::string* error = nullptr);

// The luma level of frame i's flat grey (16-235 scale), rising with i.
int FrameGrey(int i);

// The full-range grey a decoded flat frame of luma y shows as.
int ExpectedGrey(int y);

// The 16-bit sound sample k of channel c: a 440 Hz tone, channel c at 1 / (c + 1) of
// the first channel's level.
int16_t SoundSample(int k, int c);

}  // namespace TestSupport
