// Binding the audio library: the entry points by name, InitSound's arguments, the
// first commands, and the start-up errors that end the program.
#include "tests/support/BuiltFiles.h"
#include "tests/support/engine/AppTestKit.h"

#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/pc/PCSoundClient.h"
#include "Kordwell/pc/SONVALEDLL/KWAudioDeviceList.h"
#include "Platform/InstanceLock.h"
#include "tests/support/AudioCommandBatchBuilder.h"

#include "tests/support/engine/StubDisplay.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using apptest::Log;
using apptest::TestApp;
using TestSupport::AudioCommandBatchBuilder;

namespace {

// What the recording stand-in of the library saw, reached through its own exports.
struct FakeLibrary {
    // Null when the library could not be opened. Bind then leaves each pointer null, so the tests
    // assert on this field before calling through any of them.
    void* lib;
    void (*Reset)(int);
    int (*InitCalls)();
    int (*ExitCalls)();
    uint32_t (*InitMode)();
    void* (*InitWindow)();
    const uint32_t* (*Block)();
    const uint8_t* (*Batches)(uint32_t*, uint32_t*);

    // Loading one path twice in a process gives the same library with one set of variables, so
    // this second handle reads the counters that the client's own calls changed.
    explicit FakeLibrary(const char* path) : lib(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        Bind(Reset, "FakeSonvaleReset");
        Bind(InitCalls, "FakeSonvaleInitCalls");
        Bind(ExitCalls, "FakeSonvaleExitCalls");
        Bind(InitMode, "FakeSonvaleInitMode");
        Bind(InitWindow, "FakeSonvaleInitWindow");
        Bind(Block, "FakeSonvaleBlock");
        Bind(Batches, "FakeSonvaleBatches");
    }
    ~FakeLibrary()
    {
        if (lib) dlclose(lib);
    }
    // F is deduced from the pointer passed in, so the declared type of that pointer is the
    // signature the call will use. dlsym knows only the name: a declaration that differs from the
    // export still compiles and binds.
    template <typename F>
    void Bind(F& f, const char* name)
    {
        f = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    }
    // Returns a copy, so bytes taken before a Reset can still be compared after it. The batches
    // come joined into one run of bytes; count tells how many hand-overs made it up.
    std::vector<uint8_t> AllBatches(uint32_t* count = nullptr) const
    {
        uint32_t bytes = 0, n = 0;
        const uint8_t* p = Batches(&bytes, &n);
        if (count) *count = n;
        // The braces select the iterator-range constructor, since pointers do not convert to
        // uint8_t elements.
        return {p, p + bytes};
    }
};

// Only the address matters: it is a non-null value that InitWindow can be compared with.
int s_Window;

struct WindowDisplay : StubDisplay {
    void* GetMainWindow() override { return &s_Window; }
};

// Services that look, when the program exits, whether the instance lock is free.
struct LockProbeServices : apptest::FakeServices {
    using FakeServices::FakeServices;
    // Both must be set before the program runs, and to the names the program uses for its lock.
    // With other names the probe would take an unrelated lock and report it free.
    std::string folder, name;
    bool lockFreeAtExit = false;
    void Exit(int code) override
    {
        // The base call returns here instead of ending the process, which leaves room to try the
        // lock at the moment of exit.
        FakeServices::Exit(code);
        Platform::InstanceLock probe;
        lockFreeAtExit = probe.Acquire(folder, name) == Platform::InstanceLock::Acquired;
    }
};

// Serves as switch and as return value of RecordBatch: 1 takes a batch, 0 refuses it.
int s_AcceptBatches = 1;
std::vector<std::vector<uint8_t>> s_Handed;

// Keeps a copy only of accepted batches, so the size of s_Handed is the number of deliveries and a
// refused attempt leaves no entry.
int RecordBatch(const void* batch, uint32_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(batch);
    if (s_AcceptBatches) s_Handed.emplace_back(p, p + bytes);
    return s_AcceptBatches;
}

}  // namespace

// The test holds its own handle throughout. That keeps the library loaded after the client has
// closed its handle, so the exit count can still be read at the end.
TEST(PCSoundClientBinding, StartsTheLibraryInStereoWithTheMainWindowAndSendsTheFirstCommands)
{
    TestApp app;
    FakeLibrary fake(FAKE_SONVALE_PATH);
    ASSERT_NE(fake.lib, nullptr) << dlerror();
    fake.Reset(0);
    PCSoundClient::SetLibraryPath(FAKE_SONVALE_PATH);
    WindowDisplay display;
    g_Display = &display;

    ASSERT_TRUE(app.CreateSoundClient());
    EXPECT_EQ(fake.InitCalls(), 1);
    EXPECT_EQ(fake.InitMode(), 2u);
    EXPECT_EQ(fake.InitWindow(), &s_Window);
    const uint32_t* block = fake.Block();
    EXPECT_TRUE(std::all_of(block, block + 178, [](uint32_t w) { return w == 0; }));

    // The start-up commands wait in the client's batch until a flush hands them over. The
    // comparison is byte for byte, so it fixes their order and arguments as well, with a single
    // end record after them.
    g_SoundClient->FlushBatch(true);
    EXPECT_EQ(fake.AllBatches(), AudioCommandBatchBuilder()
                                     .Record(1)
                                     .Record(18, {0, 0, 0})
                                     .Record(9, {70})
                                     .Record(8, {100})
                                     .Record(31, {1})
                                     .Record(32, {1})
                                     .End()
                                     .Bytes());
    // Drops the start-up batch and the counts, so what is recorded from here on comes from the
    // destruction alone.
    fake.Reset(0);
    EXPECT_EQ(fake.ExitCalls(), 0);
    app.DestroySoundClient();
    uint32_t count = 0;
    EXPECT_EQ(fake.AllBatches(&count), AudioCommandBatchBuilder().Exit().End().Bytes());
    EXPECT_EQ(count, 1u);
    // The library is shut down through its export before it is unloaded.
    EXPECT_EQ(fake.ExitCalls(), 1);
    EXPECT_EQ(g_SoundClient, nullptr);
    // The display is a local declared after the app and is destroyed before it, so the global must
    // let go of it first.
    g_Display = nullptr;
}

TEST(PCSoundClientBinding, LibraryErrorsShowTheirBoxShutThePlatformDownAndExitWithMinusOne)
{
    // A path that does not exist and the second library must give the same load message. The third
    // case loads, but its InitSound is told to fail and has a message of its own.
    const struct {
        const char* path;
        int initFails;
        const char* message;
    } cases[] = {
        {"/nonexistent/libSonvale.so", 0, "Message[SONVALE Error]:SONVALE.DLL Failed to Lo"},
        {FAKE_SONVALE_NOSEND_PATH, 0, "Message[SONVALE Error]:SONVALE.DLL Failed to Lo"},
        {FAKE_SONVALE_PATH, 1, "Message[SONVALE Error]:SONVALE.DLL Failed to In"},
    };
    FakeLibrary fake(FAKE_SONVALE_PATH);
    ASSERT_NE(fake.lib, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TestApp app;
        // Takes the address of the app's log, so it is declared after the app and goes away before
        // it.
        LockProbeServices services(&app.log, app.userRoot);
        services.folder = app.userRoot + "/" + app.m_Name.Text();
        services.name = std::string(app.m_Name.Text()) + " mutex";
        app.m_Services = &services;
        fake.Reset(c.initFails);
        PCSoundClient::SetLibraryPath(c.path);

        // The process ends in Exit(-1); past the test's Exit the start-up fails as any other.
        EXPECT_EQ(app.Run(), PCApp::kStartupFailed);
        const Log& log = app.log;
        // Gives the index of the first equal entry, or log.size() when there is none. A missing
        // entry therefore ranks behind every present one, which is why the exits, the QuitVideo
        // count and the screen saver are also checked by themselves.
        auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
        // Box first, then the platform shutdown with the screen saver back, then the exit.
        std::string message = c.message;
        // The box text is expected cut to 24 characters: "SONVALE.DLL Failed to Lo" is 11 + 1 + 6
        // + 1 + 2 + 1 + 2 = 24. The lookup needs an exact match, so a longer text in the log would
        // not be found.
        message = message.substr(0, std::string("Message[SONVALE Error]:").size() + 24);
        ASSERT_LT(at(message), long(log.size())) << ::testing::PrintToString(log);
        EXPECT_EQ(at("CreateSoundClient") + 1, at(message));
        EXPECT_LT(at(message), at("ScreenSaverOn"));
        EXPECT_LT(at("QuitVideo"), at("Exit -1"));
        EXPECT_EQ(std::count(log.begin(), log.end(), "QuitVideo"), 1);
        EXPECT_EQ(services.exits, std::vector<int>{-1});
        EXPECT_TRUE(services.lockFreeAtExit);
        EXPECT_TRUE(services.screenSaver);
        // The client never read a status block it did not get.
        ASSERT_NE(g_SoundClient, nullptr);
        EXPECT_FALSE(g_SoundClient->HasStatusBlock());
        app.ShutdownEngine();
    }
}

TEST(PCSoundClientBinding, BatchTheLibraryRefusesStaysWhole)
{
    TestApp app;
    PCSoundClient client;
    // Stands in for the export, so no library is needed and the test decides the answer to each
    // flush.
    client.m_pSendBatchCommands = &RecordBatch;
    s_Handed.clear();
    client.SetMode(2);
    s_AcceptBatches = 0;
    EXPECT_FALSE(client.FlushBatch(false));
    EXPECT_EQ(client.m_Batch.m_Bytes, 12u);  // no end record left behind
    s_AcceptBatches = 1;
    // Queued behind the command that was refused. The accepted batch must hold both in order, 2
    // and then 3, followed by one end record.
    client.SetMode(3);
    EXPECT_TRUE(client.FlushBatch(false));
    ASSERT_EQ(s_Handed.size(), 1u);
    EXPECT_EQ(s_Handed[0], AudioCommandBatchBuilder().Record(31, {2}).Record(31, {3}).End().Bytes());
    EXPECT_EQ(client.m_Batch.m_Bytes, 0u);
    EXPECT_EQ(client.m_Batch.m_Current, 1);

    // Without the entry point nothing is reported as delivered.
    PCSoundClient unbound;
    unbound.SetMode(1);
    EXPECT_FALSE(unbound.FlushBatch(false));
    EXPECT_EQ(unbound.m_Batch.m_Bytes, 12u);
}

// The client hands on the library's device names and identifiers, at most 16; a failed
// listing, or no library, lists nothing.
TEST(PCSoundClientBinding, OutputDevicesComeFromTheLibrarysNameListing)
{
    TestApp app;
    FakeLibrary fake(FAKE_SONVALE_PATH);
    ASSERT_NE(fake.lib, nullptr) << dlerror();
    fake.Reset(0);
    void (*setDevices)(int, int) = nullptr;
    fake.Bind(setDevices, "FakeSonvaleSetDevices");
    ASSERT_NE(setDevices, nullptr);
    PCSoundClient::SetLibraryPath(FAKE_SONVALE_PATH);
    ASSERT_TRUE(app.CreateSoundClient());
    KWSoundClient* client = g_SoundClient;

    // Any non-zero status counts as a listing, even an empty one. 40 devices are cut to 16, and
    // status 0 gives an empty list although two devices are on offer.
    const struct {
        int status, count;
        bool listed;
        int devices;
    } cases[] = {{1, 3, true, 3}, {1, 40, true, 16}, {2, 0, true, 0}, {0, 2, false, 0}};
    GrowableArray<KWSoundOutputDevice> devices{0, 16};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        setDevices(c.status, c.count);
        devices.Add(KWSoundOutputDevice{});  // replaced, not appended to
        EXPECT_EQ(client->ListOutputDevices(devices), c.listed);
        ASSERT_EQ(devices.GetCount(), c.devices);
        if (c.devices == 0) continue;
        // The last entry shows that the cut keeps the front of the list: with 40 offered it is
        // "Device 15", and its identifier bytes are all 16, the index plus one.
        const KWSoundOutputDevice& last = devices[c.devices - 1];
        EXPECT_EQ(std::string(last.m_Name), "Device " + std::to_string(c.devices - 1));
        EXPECT_TRUE(std::all_of(std::begin(last.m_Id), std::end(last.m_Id), [&](uint8_t b) { return b == c.devices; }));
    }
    setDevices(0, 0);
    app.DestroySoundClient();

    PCSoundClient unbound;
    EXPECT_FALSE(unbound.ListOutputDevices(devices));
    EXPECT_EQ(devices.GetCount(), 0);
}

// The audio library itself (SDL's dummy output in tests): the listing gives SDL's output
// device names with the identifiers the library's enumeration gives them, and the output
// device plays on, where the enumeration closes it until a device is selected.
TEST(PCSoundClientBinding, ListingTheLibrarysDevicesLeavesTheOutputPlaying)
{
    TestApp app;
    ASSERT_TRUE(app.CreateSoundClient());
    auto* client = static_cast<PCSoundClient*>(g_SoundClient);
    // SDL reports an id that is not open as stopped, so probing a range of ids finds the playing
    // ones without knowing which the library opened.
    auto playing = [] {
        std::vector<SDL_AudioDeviceID> ids;
        for (SDL_AudioDeviceID id = 1; id <= 32; ++id)
            if (SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING) ids.push_back(id);
        return ids;
    };
    const std::vector<SDL_AudioDeviceID> before = playing();
    // With nothing playing at the start, the later comparison with this list would prove nothing.
    ASSERT_FALSE(before.empty());

    GrowableArray<KWSoundOutputDevice> devices{0, 16};
    ASSERT_TRUE(client->ListOutputDevices(devices));
    ASSERT_EQ(devices.GetCount(), std::min(SDL_GetNumAudioDevices(0), 16));
    for (int i = 0; i < devices.GetCount(); ++i) EXPECT_STREQ(devices[i].m_Name, SDL_GetAudioDeviceName(i, 0));
    EXPECT_EQ(playing(), before);

    using EnumerateFn = int (*)(KWAudioDeviceList*);
    using SelectFn = int (*)(const uint8_t*, int32_t, uint32_t);
    // The entry points are taken from the client's own handle, so they act on the library instance
    // that holds the open output. They must not be called once the client is destroyed.
    auto enumerate = reinterpret_cast<EnumerateFn>(dlsym(client->m_hLibrary, "EnumerateSoundDevices"));
    auto select = reinterpret_cast<SelectFn>(dlsym(client->m_hLibrary, "SelectSoundDevice"));
    ASSERT_TRUE(enumerate && select);
    auto list = std::make_unique<KWAudioDeviceList>();
    EXPECT_EQ(enumerate(list.get()), 1);
    EXPECT_TRUE(playing().empty());
    // Entries are matched by name, not position, so the two listings may differ in order; the
    // identifiers must then agree byte for byte.
    for (const KWSoundOutputDevice& d : devices) {
        const KWAudioDeviceInfo* begin = list->devices;
        const KWAudioDeviceInfo* end = begin + list->count;
        const KWAudioDeviceInfo* same = std::find_if(begin, end, [&](const KWAudioDeviceInfo& info) {
            return std::strcmp(info.description, d.m_Name) == 0;
        });
        ASSERT_NE(same, end) << d.m_Name;
        EXPECT_EQ(std::memcmp(same->guid, d.m_Id, sizeof d.m_Id), 0) << d.m_Name;
    }
    // A null identifier is accepted, and the output that the enumeration closed plays again.
    EXPECT_EQ(select(nullptr, 1, 0), 1);
    EXPECT_FALSE(playing().empty());
    app.DestroySoundClient();
}
