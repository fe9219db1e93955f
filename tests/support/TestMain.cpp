#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit also scans each live thread's dynamic TLS blocks (the
// thread-local data of loaded libraries), whose bounds the runtime records when it
// intercepts __tls_get_addr. GCC 12's runtime guesses them: a block that starts 16
// bytes into a page is taken to follow a {start, size} header that old C libraries
// wrote, and the two words before it are read as its range. With today's C library
// those words are the allocator's own chunk header, so a block that lands there by
// chance hands the check a wild range, and its thread tracer dies on SIGSEGV at exit
// whatever the test did. Every OpenGL test has such a block on its main thread, 24
// bytes for Mesa's shader compiler (LLVM), and one heap position in 256 is fatal.
// Without the interception these blocks are still ordinary heap blocks reachable from
// the thread's TLS vector: what they hold is not reported and no leak goes unseen.
// An ASAN_OPTIONS setting still wins.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

// The game program's tests add a check that each test leaves the game world as it found
// it; the audio library's test program has no game world and leaves this out.
void AddWorldLeftCheck() __attribute__((weak));

int main(int argc, char** argv)
{
    // Tests run headless and read the engine's log; a caller's own settings win.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("TOVREL_LOG", "1", 0);
    ::testing::InitGoogleTest(&argc, argv);
    if (AddWorldLeftCheck) AddWorldLeftCheck();
    // Death tests fork a process that re-runs the test binary; the threadsafe style
    // is the one that works beside SDL and the audio library's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
