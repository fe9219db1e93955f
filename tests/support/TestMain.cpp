#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Tests run headless and read the engine's log; a caller's own settings win.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TOVREL_LOG", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork a process that re-runs the test binary; the threadsafe style
    // is the one that works beside SDL and the audio library's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
