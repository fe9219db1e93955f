// The built shared library, loaded as the game loads it, with its real threads.
#include "Platform/Address32.h"
#include "tests/support/BuiltFiles.h"
#include "tests/support/AudioCommandBatchBuilder.h"
#include "tests/support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using TestSupport::AudioCommandBatchBuilder;
using TestSupport::AudioFileRecordBuilder;
using TestSupport::PatternBytes;
using TestSupport::TempDir;

namespace {

struct Sonvale {
    void* lib = nullptr;
    void* (*InitSound)(uint32_t, void*) = nullptr;
    int (*SendBatchCommands)(const void*, uint32_t) = nullptr;
    void (*ExitSound)() = nullptr;
    void (*GetVoiceFlags)(uint32_t*) = nullptr;
    void (*InitDebugText)(char*) = nullptr;
    void (*IsSoundBankLoaded)(uint32_t, uint32_t*) = nullptr;

    Sonvale()
    {
        lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return;
        Bind(InitSound, "InitSound");
        Bind(SendBatchCommands, "SendBatchCommands");
        Bind(ExitSound, "ExitSound");
        Bind(GetVoiceFlags, "GetVoiceFlags");
        Bind(InitDebugText, "InitDebugText");
        Bind(IsSoundBankLoaded, "IsSoundBankLoaded");
    }
    ~Sonvale()
    {
        if (lib) dlclose(lib);
    }
    template <typename F>
    void Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(lib, name));
    }
};

uint32_t Word(const void* block, int index)
{
    auto* words = static_cast<uint32_t*>(const_cast<void*>(block));
    return std::atomic_ref<uint32_t>(words[index]).load(std::memory_order_acquire);
}

// Waits (up to 20 s) until status word index holds value.
bool WaitForWord(const void* block, int index, uint32_t value)
{
    for (int i = 0; i < 20000; ++i) {
        if (Word(block, index) == value) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The game's read destination: a static, whose address fits a 32-bit word.
uint8_t s_Destination[300000];
char s_Console[1024 * 1024];

}  // namespace

TEST(SonvaleLibrary, ExportsBindByPlainName)
{
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"InitSound", "SendBatchCommands", "SendCommand", "ExitSound",
                             "GetVoiceFlags", "InitDebugText", "IsSoundBankLoaded",
                             "EnumerateSoundDevices", "SelectSoundDevice",
                             "TEST_psiInitialiseReverb"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}

TEST(SonvaleLibrary, GameReadsAFileThroughTheLibrary)
{
    Sonvale s;
    ASSERT_NE(s.lib, nullptr) << dlerror();
    // The library reads paths relative to the working directory.
    TempDir dir(".");
    const std::string folder = dir.Path().filename().string();
    const auto bytes = PatternBytes(300000, 11);
    dir.Write("DATA/SOUND/GAME.BIN", bytes);

    void* block = s.InitSound(2, nullptr);
    ASSERT_NE(block, nullptr);
    // The game zeroes the block once, while the file thread already runs; word by
    // word with atomic stores, as the library writes it.
    for (int w = 0; w < 712 / 4; ++w)
        std::atomic_ref<uint32_t>(static_cast<uint32_t*>(block)[w]).store(0, std::memory_order_relaxed);
    s.InitDebugText(s_Console);
    EXPECT_STREQ(s_Console, "Debug Console Initialised!\n");

    AudioCommandBatchBuilder b;
    b.StartFileRead(AudioFileRecordBuilder().Path(0, folder + "\\DATA\\sound\\game.bin").Size(300000),
                    Platform::ToAddr32(s_Destination), ~0x7FFFFFFFu, 0x00BEEF04)
        .End();
    std::vector<uint8_t> batch = b.Bytes();
    EXPECT_EQ(s.SendBatchCommands(batch.data(), static_cast<uint32_t>(batch.size())), 1);
    std::fill(batch.begin(), batch.end(), 0);  // the buffer is the caller's again

    ASSERT_TRUE(WaitForWord(block, 4, 0xBEEF83)) << std::hex << Word(block, 4);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), s_Destination));
    ASSERT_TRUE(WaitForWord(block, 142, 0xFFFFFFFF));
    for (int w = 157; w <= 159; ++w) EXPECT_LE(Word(block, w), 100u);

    EXPECT_EQ(s.InitSound(2, nullptr), block);
    uint32_t flags[32];
    std::fill(std::begin(flags), std::end(flags), 0xFFFFFFFFu);
    s.GetVoiceFlags(flags);
    for (uint32_t f : flags) EXPECT_EQ(f & 0x80000000u, 0u);
    uint32_t loaded = 9;
    s.IsSoundBankLoaded(0x1C000001, &loaded);
    EXPECT_EQ(loaded, 0u);

    s.ExitSound();
    s.ExitSound();  // shuts down once
}

TEST(SonvaleLibrary, UnreadableGameFilesEndInTheFailureState)
{
    Sonvale s;
    ASSERT_NE(s.lib, nullptr) << dlerror();
    void* block = s.InitSound(2, nullptr);
    ASSERT_NE(block, nullptr);
    AudioCommandBatchBuilder b;
    b.StartFileRead(AudioFileRecordBuilder().Path(0, "DATA/NO_SUCH_FILE.BIN").Size(64),
                    Platform::ToAddr32(s_Destination), 0, 0x000A01)
        .StartFileRead(AudioFileRecordBuilder().Path(0, "/etc/hostname").Size(64),
                       Platform::ToAddr32(s_Destination), 0, 0x000B02)
        .End();
    ASSERT_EQ(s.SendBatchCommands(b.Data(), b.Size()), 1);
    EXPECT_TRUE(WaitForWord(block, 1, 0xA43)) << std::hex << Word(block, 1);
    EXPECT_TRUE(WaitForWord(block, 2, 0xB43)) << std::hex << Word(block, 2);
    s.ExitSound();
}

namespace {

// Run in a process of its own: starts the library on SDL's own choice of audio driver
// (on a machine without a sound card, its ALSA back end, whose device thread loads
// libraries itself), lets it run, then unloads it with or without its shutdown call and
// ends the process through exit. A watchdog ends the process with code 3 when that hangs.
void StartAndUnload(bool exitSound)
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(20));
        std::fputs("the library did not unload\n", stderr);
        std::_Exit(3);
    }).detach();
    unsetenv("SDL_AUDIODRIVER");
    void* lib = dlopen(SONVALE_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!lib) std::_Exit(4);
    auto init = reinterpret_cast<void* (*)(uint32_t, void*)>(dlsym(lib, "InitSound"));
    auto exit = reinterpret_cast<void (*)()>(dlsym(lib, "ExitSound"));
    if (!init || !exit || !init(2, nullptr)) std::_Exit(5);
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "audio driver: %s\n", driver ? driver : "none");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (exitSound) exit();
    dlclose(lib);
    std::fputs("unloaded\n", stderr);
    std::exit(0);
}

}  // namespace

// The library is shut down through ExitSound and then unloaded; a caller that unloads it
// without the shutdown still gets dlclose back, and the process still ends.
TEST(SonvaleLibrary, UnloadsOnARealAudioDriverWithAndWithoutItsShutdownCall)
{
    EXPECT_EXIT(StartAndUnload(true), ::testing::ExitedWithCode(0), "audio driver: [a-z].*\n(.*\n)*unloaded");
    EXPECT_EXIT(StartAndUnload(false), ::testing::ExitedWithCode(0), "audio driver: [a-z].*\n(.*\n)*unloaded");
}
