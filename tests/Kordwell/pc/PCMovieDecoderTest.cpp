/*
 * Plays small generated clips through the movie decoder and checks which picture it hands out at
 * which time, where the clip ends and what sound reaches SDL. A clip is opened, then Start runs a
 * thread that decodes ahead into a few buffers; taking pictures frees buffers and so lets that
 * thread go on. Because the thread runs by itself, the tests poll its counters with a time limit
 * before they take anything. Pictures are recognised by their grey value, sound by the size of the
 * device's queue and by a recording of what was played.
 */
#include "Kordwell/pc/PCMovieDecoder.h"

#include "tests/support/MovieClipBuilder.h"
#include "tests/support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class MovieDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::MovieClipSpec spec;  // 10 flat grey 64 x 48 pictures at 25 per second
        std::string error;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "clip.avi", spec, &error)) << error;
        // The same spec is changed from clip to clip, so each setting stays on until it is reset:
        // all the clips written from it after this line have sound.
        spec.sound = true;  // plus 0.4 s of mono 22050 Hz sound
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "sound.avi", spec, &error)) << error;
        spec.soundFirst = true;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "soundfirst.avi", spec, &error)) << error;
        spec.soundFirst = false;
        spec.soundChannels = 2;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "stereo.avi", spec, &error)) << error;
        // A new spec, so this clip has no sound.
        TestSupport::MovieClipSpec late;  // timestamps from picture 5 on
        late.container = "matroska";
        late.firstFrame = 5;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "late.mkv", late, &error)) << error;
        TestSupport::MovieClipSpec resized;  // pictures 5 to 9 are 64 x 32
        resized.resizeAt = 5;
        resized.resizeHeight = 32;
        ASSERT_TRUE(TestSupport::WriteMovieClip(m_Dir / "resized.avi", resized, &error)) << error;
    }

    // Waits (a few seconds at most) until the decoder has decoded n pictures.
    static bool WaitDecoded(PCMovieDecoder& decoder, uint64_t n)
    {
        // At least 4000 sleeps of a millisecond, so a decoder that stops early fails the test and
        // does not hang it.
        for (int i = 0; i < 4000; ++i) {
            if (decoder.DecodedFrames() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // The red channel of the centre pixel of a picture.
    static int Grey(const PCMovieDecoder& decoder, const uint32_t* picture)
    {
        // Rows are PitchWords apart, which may be more than the width. For 64 x 48 the centre is
        // word 24 * pitch + 32. One channel is enough because the pictures are grey.
        const uint32_t pixel = picture[(decoder.Height() / 2) * decoder.PitchWords() + decoder.Width() / 2];
        return static_cast<int>((pixel >> 16) & 0xFF);
    }
    // Takes every picture until the decoder has read the whole clip; returns their greys.
    static std::vector<int> TakeAll(PCMovieDecoder& decoder, double time)
    {
        std::vector<int> greys;
        for (int i = 0; i < 4000; ++i) {
            // Read before the take on purpose. Asked afterwards, the thread could add its last
            // picture between a failed take and the question, and that picture would be lost.
            const bool end = decoder.ReachedEnd();
            // A take returns the newest picture due and drops the older ones. With a late time the
            // list can therefore be shorter than the clip, but it still ends with the last
            // picture.
            if (const uint32_t* p = decoder.TakeFrame(time)) greys.push_back(Grey(decoder, p));
            else if (end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return greys;
    }

    TestSupport::TempDir m_Dir;
};

TEST_F(MovieDecoderTest, OpenReadsThePictureSizeAndRefusesWhatItCannotPlay)
{
    PCMovieDecoder decoder;
    EXPECT_FALSE(decoder.Start());  // nothing open
    EXPECT_FALSE(decoder.Open((m_Dir / "none.avi").c_str()));
    TestSupport::WriteFile(m_Dir / "text.avi", "no movie in here, only some words of text\n");
    EXPECT_FALSE(decoder.Open((m_Dir / "text.avi").c_str()));
    // A failed Open leaves nothing to start.
    EXPECT_FALSE(decoder.Start());

    ASSERT_TRUE(decoder.Open((m_Dir / "clip.avi").c_str()));
    EXPECT_EQ(decoder.Width(), 64u);
    EXPECT_EQ(decoder.Height(), 48u);
    EXPECT_GE(decoder.PitchWords(), 64u);
    EXPECT_FALSE(decoder.HasSound());
    // Nothing is decoded, due or known of the end before the thread starts.
    double stop = -1;
    // Late enough for every picture of the clip, so null can only mean that none has been decoded.
    EXPECT_EQ(decoder.TakeFrame(100.0), nullptr);
    EXPECT_EQ(decoder.DecodedFrames(), 0u);
    EXPECT_FALSE(decoder.ReachedEnd());
    EXPECT_FALSE(decoder.GetStopPosition(&stop));
    // A refused call leaves the caller's value alone.
    EXPECT_EQ(stop, -1);
    EXPECT_TRUE(decoder.Start());
    // The decoder goes out of scope with its thread running, so its destructor has to end it.
    EXPECT_FALSE(decoder.Start());  // already running
}

TEST_F(MovieDecoderTest, PicturesComeDueByPresentationTimeAndTheNewestDueOneIsShown)
{
    PCMovieDecoder decoder;
    ASSERT_TRUE(decoder.Open((m_Dir / "clip.avi").c_str()));
    ASSERT_TRUE(decoder.Start());
    ASSERT_TRUE(WaitDecoded(decoder, 3));  // the pool's three buffers are filled

    EXPECT_EQ(decoder.TakeFrame(-0.01), nullptr);  // picture 0 is due at 0
    const uint32_t* first = decoder.TakeFrame(0.0);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(Grey(decoder, first), TestSupport::ExpectedGrey(TestSupport::FrameGrey(0)), 6);
    EXPECT_EQ(first[0] >> 24, 0xFFu);  // opaque
    EXPECT_EQ(decoder.TakeFrame(0.039), nullptr);  // picture 1 is due at 0.04
    // The shown picture keeps its buffer, and pictures 1 and 2 occupy the other two.
    EXPECT_EQ(decoder.DecodedFrames(), 3u);  // no free buffer: the decoder waits

    // At 0.1 pictures 1 and 2 are due: 1 is dropped, 2 is shown.
    const uint32_t* third = decoder.TakeFrame(0.1);
    ASSERT_NE(third, nullptr);
    EXPECT_NEAR(Grey(decoder, third), TestSupport::ExpectedGrey(TestSupport::FrameGrey(2)), 6);
    ASSERT_TRUE(WaitDecoded(decoder, 5));  // the two freed buffers take pictures 3 and 4
    // This is the end of the last decoded picture, not its start: five pictures of 0.04 s end at
    // 0.2.
    EXPECT_NEAR(decoder.DecodedEnd(), 5 / 25.0, 1e-6);

    // One at a time from there: every picture in order, picture 9 last.
    std::vector<int> greys;
    for (int i = 3; i < 10; ++i) {
        // While picture i - 1 is shown the other two buffers hold i and i + 1, so i + 2 pictures
        // are decoded, never more than the clip's 10. Waiting for them also makes sure picture i
        // is there.
        ASSERT_TRUE(WaitDecoded(decoder, std::min(i + 2, 10)));
        // The extra millisecond keeps rounding from placing the time just before the picture is
        // due, and is far too short for the next one.
        const uint32_t* p = decoder.TakeFrame(i / 25.0 + 0.001);
        ASSERT_NE(p, nullptr) << "picture " << i;
        EXPECT_NEAR(Grey(decoder, p), TestSupport::ExpectedGrey(TestSupport::FrameGrey(i)), 6) << "picture " << i;
        EXPECT_EQ(decoder.TakeFrame(i / 25.0 + 0.001), nullptr) << "picture " << i << " twice";
    }
    // The thread learns of the end only when it reads on after the last picture, so the count of
    // 10 can be reached earlier.
    for (int i = 0; i < 4000 && !decoder.ReachedEnd(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double stop = 0;
    ASSERT_TRUE(decoder.GetStopPosition(&stop));
    // The clip stops when picture 9 has had its full time, at 0.36 + 0.04 = 0.4.
    EXPECT_NEAR(stop, 10 / 25.0, 1e-6);
    EXPECT_NEAR(decoder.DecodedEnd(), 10 / 25.0, 1e-6);
    EXPECT_EQ(decoder.DecodedFrames(), 10u);
    EXPECT_EQ(decoder.TakeFrame(100.0), nullptr);
}

// Presentation times count from the clip's first picture, however late its timestamps start.
TEST_F(MovieDecoderTest, ALateStartingClipCountsFromItsFirstPicture)
{
    PCMovieDecoder decoder;
    ASSERT_TRUE(decoder.Open((m_Dir / "late.mkv").c_str()));
    ASSERT_TRUE(decoder.Start());
    ASSERT_TRUE(WaitDecoded(decoder, 1));
    // The file's own timestamps begin at 5 / 25 = 0.2 s. A picture at 0.001 shows that this start
    // has been subtracted.
    const uint32_t* first = decoder.TakeFrame(0.001);
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(Grey(decoder, first), TestSupport::ExpectedGrey(TestSupport::FrameGrey(0)), 6);
    // Picture 9 is due at 0.36 when counted from the first picture. Without the subtraction it
    // would be due at 0.56 and missing here.
    const std::vector<int> rest = TakeAll(decoder, 0.399);
    ASSERT_FALSE(rest.empty());
    EXPECT_NEAR(rest.back(), TestSupport::ExpectedGrey(TestSupport::FrameGrey(9)), 6);
    double stop = 0;
    ASSERT_TRUE(decoder.GetStopPosition(&stop));
    EXPECT_NEAR(stop, 10 / 25.0, 1e-6);
}

// The picture buffers hold the size the clip opened with: pictures of another size are
// left out.
TEST_F(MovieDecoderTest, PicturesOfAnotherSizeAreLeftOut)
{
    PCMovieDecoder decoder;
    ASSERT_TRUE(decoder.Open((m_Dir / "resized.avi").c_str(), 1));
    EXPECT_EQ(decoder.Height(), 48u);
    ASSERT_TRUE(decoder.Start());
    std::vector<int> greys;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(WaitDecoded(decoder, i + 1));
        const uint32_t* p = decoder.TakeFrame(i / 25.0 + 0.001);
        ASSERT_NE(p, nullptr) << "picture " << i;
        EXPECT_NEAR(Grey(decoder, p), TestSupport::ExpectedGrey(TestSupport::FrameGrey(i)), 6) << "picture " << i;
    }
    // Pictures 5 to 9 are 32 rows high and never come out, however late the time.
    EXPECT_TRUE(TakeAll(decoder, 100.0).empty());
    EXPECT_EQ(decoder.DecodedFrames(), 5u);
    double stop = 0;
    ASSERT_TRUE(decoder.GetStopPosition(&stop));
    // The skipped pictures do not extend the clip: it stops after the fifth, at 0.2 s.
    EXPECT_NEAR(stop, 5 / 25.0, 1e-6);
}

TEST_F(MovieDecoderTest, CloseForgetsTheClipAndTheDecoderOpensAnotherOne)
{
    PCMovieDecoder decoder;
    ASSERT_TRUE(decoder.Open((m_Dir / "clip.avi").c_str()));
    ASSERT_TRUE(decoder.Start());
    ASSERT_TRUE(WaitDecoded(decoder, 3));
    ASSERT_NE(decoder.TakeFrame(0.0), nullptr);
    // With picture 0 shown and two more waiting, the thread is held up for lack of a free buffer,
    // so closing has to end it from that state.
    decoder.Close();
    EXPECT_EQ(decoder.DecodedFrames(), 0u);
    EXPECT_EQ(decoder.DecodedEnd(), 0.0);
    EXPECT_FALSE(decoder.ReachedEnd());
    EXPECT_EQ(decoder.TakeFrame(100.0), nullptr);
    // Starting again needs a new Open.
    EXPECT_FALSE(decoder.Start());

    // Played twice through the same decoder, each time from picture 0 to picture 9.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(decoder.Open((m_Dir / "clip.avi").c_str())) << "round " << round;
        EXPECT_FALSE(decoder.ReachedEnd()) << "round " << round;
        double stop = 0;
        EXPECT_FALSE(decoder.GetStopPosition(&stop)) << "round " << round;
        ASSERT_TRUE(decoder.Start());
        std::vector<int> greys;
        for (int i = 0; i < 10; ++i) {
            // Here i + 1 is enough: the wait only has to cover the picture about to be taken.
            ASSERT_TRUE(WaitDecoded(decoder, i + 1)) << "round " << round;
            const uint32_t* p = decoder.TakeFrame(i / 25.0 + 0.001);
            ASSERT_NE(p, nullptr) << "round " << round << " picture " << i;
            greys.push_back(Grey(decoder, p));
        }
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(greys[i], TestSupport::ExpectedGrey(TestSupport::FrameGrey(i)), 6)
                << "round " << round << " picture " << i;
        const std::vector<int> rest = TakeAll(decoder, 100.0);
        EXPECT_TRUE(rest.empty()) << "round " << round;
        // The count belongs to one clip, so the second round gives 10 again and not 20.
        EXPECT_EQ(decoder.DecodedFrames(), 10u) << "round " << round;
        ASSERT_TRUE(decoder.GetStopPosition(&stop));
        EXPECT_NEAR(stop, 10 / 25.0, 1e-6) << "round " << round;
    }
}

// The device the decoder opened: the only paused one.
SDL_AudioDeviceID PausedAudioDevice()
{
    // SDL numbers its devices from 1, so 0 can mean that none was found.
    for (SDL_AudioDeviceID id = 1; id < 64; ++id)
        if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PAUSED) return id;
    return 0;
}

TEST_F(MovieDecoderTest, SoundIsQueuedAsFloatSamplesWhileTheClockStandsAndStartsWithIt)
{
    // Kept for comparison at the end, since the decoder may start SDL's audio itself.
    const Uint32 audioBefore = SDL_WasInit(SDL_INIT_AUDIO);
    for (const char* file : {"sound.avi", "soundfirst.avi"}) {
        SCOPED_TRACE(file);
        PCMovieDecoder decoder;
        ASSERT_TRUE(decoder.Open((m_Dir / file).c_str()));
        ASSERT_TRUE(decoder.HasSound());  // SDL's dummy audio driver in tests
        EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
        // Looked up before the sound runs, because the search recognises the device by its paused
        // state.
        const SDL_AudioDeviceID device = PausedAudioDevice();
        ASSERT_NE(device, 0u);
        ASSERT_TRUE(decoder.Start());
        // Taking the pictures is what lets the thread read the whole clip. Otherwise it would wait
        // with full buffers and only part of the sound would be queued.
        const std::vector<int> greys = TakeAll(decoder, 100.0);
        ASSERT_FALSE(greys.empty());
        EXPECT_NEAR(greys.back(), TestSupport::ExpectedGrey(TestSupport::FrameGrey(9)), 6);
        // 0.4 s of mono sound at 22050 Hz, one float each, all waiting on the paused device.
        EXPECT_EQ(SDL_GetQueuedAudioSize(device), 8820u * sizeof(float));
        decoder.SetSoundRunning(true);
        EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PLAYING);
        decoder.SetSoundRunning(false);
        EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_PAUSED);
        decoder.Close();
        EXPECT_FALSE(decoder.HasSound());
        // SDL reports a number that no longer belongs to an open device as stopped.
        EXPECT_EQ(SDL_GetAudioDeviceStatus(device), SDL_AUDIO_STOPPED);
    }
    // Closing gives SDL's audio part back as it was.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), audioBefore);
}

// SDL's disk audio driver writes what the device plays to a file: the sound exactly as
// the decoder handed it over.
class DiskAudio {
public:
    // SDL reads these variables when its audio starts, so the object has to exist before the
    // decoder opens a clip with sound.
    explicit DiskAudio(const std::string& file)
    {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        m_Driver = driver ? driver : "";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        // One millisecond between buffers, so the recording does not have to take as long as the
        // sound.
        setenv("SDL_DISKAUDIODELAY", "1", 1);
    }
    ~DiskAudio()
    {
        // Empty stands for a variable that was not set.
        if (m_Driver.empty()) unsetenv("SDL_AUDIODRIVER");
        else setenv("SDL_AUDIODRIVER", m_Driver.c_str(), 1);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

private:
    std::string m_Driver;
};

TEST_F(MovieDecoderTest, EveryChannelsSamplesReachTheDeviceInOrder)
{
    // The driver is chosen once, when audio starts; with audio already running the disk driver
    // would not be used.
    if (SDL_WasInit(SDL_INIT_AUDIO)) GTEST_SKIP() << "SDL audio already runs with another driver";
    const std::string played = m_Dir / "played.raw";
    {
        // Declared before the decoder and so destroyed after it: the environment changes back only
        // when the device is closed.
        DiskAudio disk(played);
        PCMovieDecoder decoder;
        ASSERT_TRUE(decoder.Open((m_Dir / "stereo.avi").c_str()));
        ASSERT_TRUE(decoder.HasSound());
        const SDL_AudioDeviceID device = PausedAudioDevice();
        ASSERT_NE(device, 0u);
        ASSERT_TRUE(decoder.Start());
        ASSERT_FALSE(TakeAll(decoder, 100.0).empty());
        // 8820 samples for each of the two channels.
        EXPECT_EQ(SDL_GetQueuedAudioSize(device), 8820u * 2 * sizeof(float));
        decoder.SetSoundRunning(true);
        // Waits up to about five seconds for the device to take everything; closing earlier would
        // cut the recording short.
        for (int i = 0; i < 5000 && SDL_GetQueuedAudioSize(device) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(SDL_GetQueuedAudioSize(device), 0u);
        decoder.Close();
    }
    // The paused device played silence first; the tone's sample 0 is silent as well.
    const std::string bytes = TestSupport::ReadFile(played);
    std::vector<float> all(bytes.size() / sizeof(float));
    std::memcpy(all.data(), bytes.data(), all.size() * sizeof(float));
    size_t first = 0;
    while (first < all.size() && all[first] == 0.0f) ++first;
    // The channels alternate, so even positions belong to the first one. An odd position would
    // mean that the channels are swapped or a sample is missing.
    ASSERT_EQ(first % 2, 0u) << "the first sound sample is not the first channel's";
    // Steps back one pair to include the silent sample 0. If the first sound is at position 100,
    // the clip begins at 98.
    ASSERT_GE(first, 2u);
    ASSERT_GE(all.size() - (first - 2), 8820u * 2);
    const std::vector<float> samples(all.begin() + long(first - 2), all.begin() + long(first - 2 + 8820 * 2));
    int wrong = 0;
    for (int k = 0; k < 8820; ++k)
        for (int c = 0; c < 2; ++c) {
            // The source samples are 16-bit and the device gets floats, so 16384 becomes 0.5.
            const float expected = TestSupport::SoundSample(k, c) / 32768.0f;
            // Every wrong sample is counted but only the first five are printed, which keeps a
            // complete mismatch readable.
            if (std::fabs(samples[size_t(k) * 2 + c] - expected) > 1e-6f && ++wrong <= 5)
                ADD_FAILURE() << "sample " << k << " channel " << c << ": " << samples[size_t(k) * 2 + c]
                              << " instead of " << expected;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
