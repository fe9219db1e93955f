// The built program as a process: single instance, headless run, clean exit on
// SIGINT and SIGTERM with nothing reported by the sanitizers; on an X server of its
// own, its message box and its ending by signal or window close on SDL's own audio
// driver.
#include "Platform/InstanceLock.h"
#include "Platform/SignalClosableBox.h"

#include "tests/support/BuiltFiles.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/engine/SaveSlotFileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
// Last: its macros (Status, Bool, None, ...) would reach into the headers above.
#include <X11/Xlib.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Program {
    pid_t pid = -1;
    fs::path errFile;

    // Starts the program with its own user-data folder, stderr to a file; headless unless
    // the video environment says otherwise. An entry "NAME=value" there replaces the
    // default of NAME; a bare "NAME" leaves NAME out of the environment.
    void Start(const fs::path& dataHome, const fs::path& work, const std::string& tag,
               const std::vector<std::string>& video = {"SDL_VIDEODRIVER=offscreen"},
               const std::vector<std::string>& words = {})
    {
        errFile = work / (tag + ".err");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // The program reads its data below its working folder.
        posix_spawn_file_actions_addchdir_np(&fa, work.c_str());
        std::string xdg = "XDG_DATA_HOME=" + dataHome.string();
        std::vector<std::string> env = {xdg, "SDL_AUDIODRIVER=dummy", "HOME=" + work.string()};
        for (const std::string& entry : video) {
            const std::string name = entry.substr(0, entry.find('='));
            std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
            if (entry.size() > name.size()) env.push_back(entry);
        }
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "PATH"})
            if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = words;
        std::vector<char*> argv = {const_cast<char*>(TOVREL_EXE_PATH)};
        for (auto& w : args) argv.push_back(w.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, TOVREL_EXE_PATH, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
    }

    // Waits up to the limit; returns the exit status, or -1 while still running.
    int WaitExit(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }

    std::string Stderr() const
    {
        std::ifstream f(errFile);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    ~Program()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// True once some process holds the program's instance lock.
bool LockHeld(const fs::path& dataHome)
{
    Platform::InstanceLock probe;
    return probe.Acquire((dataHome / "TovrelDemo").string(), "Tovrel mutex") ==
           Platform::InstanceLock::AlreadyRunning;
}

bool WaitForLock(const fs::path& dataHome)
{
    // Up to a minute: a sanitized program starts slowly on a loaded machine.
    for (int i = 0; i < 3000; ++i) {
        if (LockHeld(dataHome)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

bool Clean(const std::string& err)
{
    return err.find("Sanitizer") == std::string::npos && err.find("runtime error") == std::string::npos;
}

// The directory on PATH that holds the program name, or empty.
fs::path FindOnPath(const char* name)
{
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return fs::path(dir) / name;
    return {};
}

// An X server of its own (Xvfb, one 1024x768 screen of 24 bits) for the test's lifetime.
struct XServer {
    pid_t pid = -1;
    std::string display;  // ":N" once the server is ready

    bool Start(const fs::path& xvfb, const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const std::string exe = xvfb.string();
        std::vector<std::string> words = {exe, "-displayfd", fd, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const bool spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        char c;
        while (spawned && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!spawned || number.empty()) return false;
        display = ":" + number;
        return true;
    }

    ~XServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The window system's side of a program's windows, through the X library loaded at run
// time (the test program does not link it): finds the top-level window a process owns
// and asks it to close as a window manager does when its close button is pressed.
class XWindows {
public:
    ~XWindows()
    {
        if (m_Display) m_CloseDisplay(m_Display);
        if (m_Lib) dlclose(m_Lib);
    }

    bool Open(const std::string& display)
    {
        m_Lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_Lib) return false;
        Bind(m_OpenDisplay, "XOpenDisplay");
        Bind(m_CloseDisplay, "XCloseDisplay");
        Bind(m_DefaultRoot, "XDefaultRootWindow");
        Bind(m_QueryTree, "XQueryTree");
        Bind(m_Free, "XFree");
        Bind(m_InternAtom, "XInternAtom");
        Bind(m_GetProperty, "XGetWindowProperty");
        Bind(m_SendEvent, "XSendEvent");
        Bind(m_Flush, "XFlush");
        Bind(m_SetErrorHandler, "XSetErrorHandler");
        Bind(m_KillClient, "XKillClient");
        Bind(m_DestroyWindow, "XDestroyWindow");
        Bind(m_GetGeometry, "XGetGeometry");
        Bind(m_TranslateCoordinates, "XTranslateCoordinates");
        if (!m_OpenDisplay || !m_CloseDisplay || !m_DefaultRoot || !m_QueryTree || !m_Free || !m_InternAtom ||
            !m_GetProperty || !m_SendEvent || !m_Flush || !m_SetErrorHandler || !m_KillClient || !m_DestroyWindow ||
            !m_GetGeometry || !m_TranslateCoordinates)
            return false;
        // A window may go between listing it and reading it: such errors are ignored (the
        // library's default handler would end the test program).
        m_SetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        m_Display = m_OpenDisplay(display.c_str());
        return m_Display != nullptr;
    }

    // The first top-level window whose _NET_WM_PID is pid; 0 when there is none yet.
    Window WindowOf(pid_t pid)
    {
        const Atom pidAtom = m_InternAtom(m_Display, "_NET_WM_PID", False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!m_QueryTree(m_Display, m_DefaultRoot(m_Display), &root, &parent, &children, &count)) return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (m_GetProperty(m_Display, children[i], pidAtom, 0, 1, False, AnyPropertyType, &type, &format, &items,
                              &after, &data) == Success &&
                data && format == 32 && items == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(data)) == pid)
                found = children[i];
            if (data) m_Free(data);
        }
        if (children) m_Free(children);
        return found;
    }

    // Sends the window the window manager's close request (WM_DELETE_WINDOW).
    void Close(Window window)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = m_InternAtom(m_Display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_InternAtom(m_Display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        m_SendEvent(m_Display, window, False, NoEventMask, &e);
        m_Flush(m_Display);
    }

    // Cuts the connection of the client that made the window, as xkill and xdotool's
    // windowkill do.
    void KillClient(Window window)
    {
        m_KillClient(m_Display, window);
        m_Flush(m_Display);
    }

    // Destroys the window from this client, as xdotool's windowclose does: its owner's
    // next requests on it fail.
    void Destroy(Window window)
    {
        m_DestroyWindow(m_Display, window);
        m_Flush(m_Display);
    }

    // The window's inside on the screen (x, y, width, height), without the frame a window
    // manager puts round it; false when the window is gone.
    bool Area(Window window, int (&area)[4])
    {
        Window root = 0, child = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        if (!m_GetGeometry(m_Display, window, &root, &x, &y, &width, &height, &border, &depth) ||
            !m_TranslateCoordinates(m_Display, window, root, 0, 0, &x, &y, &child))
            return false;
        area[0] = x, area[1] = y, area[2] = int(width), area[3] = int(height);
        return true;
    }

private:
    template <typename F>
    void Bind(F& f, const char* name)
    {
        f = reinterpret_cast<F>(dlsym(m_Lib, name));
    }

    void* m_Lib = nullptr;
    Display* m_Display = nullptr;
    Display* (*m_OpenDisplay)(const char*) = nullptr;
    int (*m_CloseDisplay)(Display*) = nullptr;
    Window (*m_DefaultRoot)(Display*) = nullptr;
    Status (*m_QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*m_Free)(void*) = nullptr;
    Atom (*m_InternAtom)(Display*, const char*, Bool) = nullptr;
    int (*m_GetProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                         unsigned long*, unsigned char**) = nullptr;
    Status (*m_SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*m_Flush)(Display*) = nullptr;
    XErrorHandler (*m_SetErrorHandler)(XErrorHandler) = nullptr;
    int (*m_KillClient)(Display*, XID) = nullptr;
    int (*m_DestroyWindow)(Display*, Window) = nullptr;
    Status (*m_GetGeometry)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                            unsigned*) = nullptr;
    Bool (*m_TranslateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
};

// Waits up to limit for cond.
template <typename Cond>
bool WaitUntil(Cond cond, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// On X11, SDL's desktop-bus library may leave a block unreferenced at exit: a leak of
// that library, not of the program.
std::string X11LeakSuppressions(const fs::path& work)
{
    const fs::path suppressions = work / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    return "LSAN_OPTIONS=suppressions=" + suppressions.string();
}

struct ProgramProcess : ::testing::Test {
    fs::path work = fs::temp_directory_path() / ("tovrel_proc_" + std::to_string(getpid()) + "_" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path dataHome = work / "data";
    // The game's data set in the working folder, so that the program boots into the front end.
    void SetUp() override
    {
        fs::create_directories(dataHome);
        TestSupport::GameDataSet::Write(work);
    }
    void TearDown() override { fs::remove_all(work); }
};

}  // namespace

TEST_F(ProgramProcess, SecondInstanceExitsAtOnceAndNextStartSucceeds)
{
    Program first;
    first.Start(dataHome, work, "first");
    ASSERT_TRUE(WaitForLock(dataHome)) << first.Stderr();

    Program second;
    second.Start(dataHome, work, "second");
    EXPECT_EQ(second.WaitExit(30s), 0);
    EXPECT_EQ(first.WaitExit(0ms), -1) << "the first instance must still run";

    kill(first.pid, SIGTERM);
    EXPECT_EQ(first.WaitExit(30s), 0);
    EXPECT_TRUE(Clean(first.Stderr())) << first.Stderr();
    EXPECT_FALSE(LockHeld(dataHome));

    Program third;
    third.Start(dataHome, work, "third");
    ASSERT_TRUE(WaitForLock(dataHome)) << third.Stderr();
    kill(third.pid, SIGTERM);
    EXPECT_EQ(third.WaitExit(30s), 0);
}

TEST_F(ProgramProcess, RunsHeadlessAndEndsCleanlyOnSignal)
{
    for (int sig : {SIGINT, SIGTERM}) {
        Program p;
        p.Start(dataHome, work, "smoke");
        ASSERT_TRUE(WaitForLock(dataHome)) << p.Stderr();
        std::this_thread::sleep_for(2s);  // a few seconds of frames
        EXPECT_EQ(p.WaitExit(0ms), -1) << p.Stderr();
        kill(p.pid, sig);
        EXPECT_EQ(p.WaitExit(30s), 0) << sig;
        EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
    }
}

TEST_F(ProgramProcess, ViewerModeRunsAndEndsCleanlyOnSignal)
{
    Program p;
    p.Start(dataHome, work, "viewer", {"SDL_VIDEODRIVER=offscreen"}, {"viewer"});
    ASSERT_TRUE(WaitForLock(dataHome)) << p.Stderr();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(p.WaitExit(0ms), -1) << p.Stderr();
    kill(p.pid, SIGTERM);
    EXPECT_EQ(p.WaitExit(30s), 0);
    EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
}

TEST_F(ProgramProcess, WithoutDataTheProgramEndsWithTheDataErrorAndCodeOne)
{
    fs::remove_all(work / "DATA");
    Program p;
    p.Start(dataHome, work, "nodata");
    EXPECT_EQ(p.WaitExit(60s), 1) << p.Stderr();
    const std::string err = p.Stderr();
    EXPECT_NE(err.find("Level 0x0100000d cannot be loaded"), std::string::npos) << err;
    EXPECT_NE(err.find((work / "DATA").string()), std::string::npos) << err;
    EXPECT_TRUE(Clean(err)) << err;
}

TEST_F(ProgramProcess, RunsOnAnX11ServerAndAnUnreachableDisplayFailsWithCodeOne)
{
    const fs::path xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XServer server;
    ASSERT_TRUE(server.Start(xvfb));

    const std::string lsan = X11LeakSuppressions(work);

    Program p;
    p.Start(dataHome, work, "x11", {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display, lsan});
    ASSERT_TRUE(WaitForLock(dataHome)) << p.Stderr();
    std::this_thread::sleep_for(2s);  // a few seconds of frames
    EXPECT_EQ(p.WaitExit(0ms), -1) << p.Stderr();
    kill(p.pid, SIGINT);
    EXPECT_EQ(p.WaitExit(30s), 0) << p.Stderr();
    EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
    EXPECT_EQ(p.Stderr().find("Start-up failed"), std::string::npos) << p.Stderr();
    // The device was made on that server: its report is in the settings file.
    std::ifstream ini(dataHome / "TovrelDemo" / "TovrelDemo.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("[Graphics Card Capabilities]"), std::string::npos);

    // A display no server answers: the test holds its TCP port on the loopback address
    // (bound, never listening), so every connection to it is refused.
    const int held = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    int n = 90;
    for (; n < 400; ++n) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(6000 + n));
        if (bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    }
    ASSERT_LT(n, 400);
    Program unreachable;
    unreachable.Start(dataHome, work, "nodisplay",
                      {"SDL_VIDEODRIVER=x11", "DISPLAY=127.0.0.1:" + std::to_string(n), lsan});
    EXPECT_EQ(unreachable.WaitExit(30s), 1) << unreachable.Stderr();
    close(held);
    const std::string err = unreachable.Stderr();
    EXPECT_NE(err.find("SDL video failed to start"), std::string::npos) << err;
    EXPECT_NE(err.find("Start-up failed at InitPlatform"), std::string::npos) << err;
    EXPECT_TRUE(Clean(err)) << err;
}

// A start-up error's box (in an empty folder, the data error) closes on SIGINT, and the
// program ends as the dismissed box leads it: with code 1.
TEST_F(ProgramProcess, SigintClosesTheStartupErrorBoxAndTheProgramEndsWithCodeOne)
{
    const fs::path xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XServer server;
    ASSERT_TRUE(server.Start(xvfb));
    fs::remove_all(work / "DATA");

    Program p;
    p.Start(dataHome, work, "box", {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display, X11LeakSuppressions(work)});
    // The box is shown by a process of the program's own.
    ASSERT_TRUE(WaitUntil([&] { return p.Stderr().find("cannot be loaded") != std::string::npos; }, 60s))
        << p.Stderr();
    std::set<pid_t> box;
    ASSERT_TRUE(WaitUntil([&] { return !(box = Platform::ChildProcesses(p.pid)).empty(); }, 30s)) << p.Stderr();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(p.WaitExit(0ms), -1) << "the box holds the program";

    ASSERT_TRUE(LockHeld(dataHome));
    kill(p.pid, SIGINT);
    // The program has shut down once its instance lock is free (see the next test).
    EXPECT_TRUE(WaitUntil([&] { return !LockHeld(dataHome); }, 30s)) << p.Stderr();
    EXPECT_EQ(p.WaitExit(30s), 1) << p.Stderr();
    for (pid_t b : box) EXPECT_NE(kill(b, 0), 0) << "the box's process is gone";
    EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
}

// The generated data set with the size of the sample information file's entry blown up
// far past the end of its volume: the entry is left out at the mount with a warning
// naming it, the sound banks load without it, the program reaches the front end, and it
// ends on SIGINT within 10 s with code 0.
TEST_F(ProgramProcess, AnEntryPastItsVolumeIsLeftOutAndTheProgramEndsOnSigint)
{
    const std::string index = (work / "DATA" / "Filelist.bin").string();
    const std::string bytes = TestSupport::ReadFile(index);
    const std::vector<uint8_t> damaged =
        TestSupport::PackedIndexBuilder::WithEntrySize({bytes.begin(), bytes.end()}, 0x2100b000, 0x7ffffff0);
    TestSupport::WriteFile(index, {damaged.begin(), damaged.end()});

    Program p;
    p.Start(dataHome, work, "damaged", {"SDL_VIDEODRIVER=offscreen", "TOVREL_LOG=1"});
    ASSERT_TRUE(WaitUntil([&] { return p.Stderr().find("Level change complete") != std::string::npos; }, 120s))
        << p.Stderr();
    const std::string err = p.Stderr();
    EXPECT_NE(err.find("WARNING : KWPackedFileIndex - entry F2100B000.SND"), std::string::npos) << err;
    EXPECT_NE(err.find("0x2100b000 is not in the packed index"), std::string::npos) << err;
    kill(p.pid, SIGINT);
    EXPECT_TRUE(WaitUntil([&] { return !LockHeld(dataHome); }, 30s)) << p.Stderr();
    EXPECT_EQ(p.WaitExit(30s), 0) << p.Stderr();
    EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
}

// On the generated data set, with SDL's own choice of audio driver (on a machine without
// a sound card, its ALSA back end), the program ends within 10 s with code 0 on SIGINT,
// on SIGTERM, when the window system closes its window, when another client destroys the
// window (as xdotool's windowclose does) and when the window system cuts its connection
// (as xkill does).
TEST_F(ProgramProcess, EndsOnSignalsAndWindowCloseWithSdlsOwnAudioDriver)
{
    const fs::path xvfb = FindOnPath("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed (tools/install-deps.sh installs it)";
    XServer server;
    ASSERT_TRUE(server.Start(xvfb));
    XWindows windows;
    ASSERT_TRUE(windows.Open(server.display));

    for (const std::string way : {"SIGINT", "SIGTERM", "close", "destroyed", "connection cut"}) {
        SCOPED_TRACE(way);
        Program p;
        p.Start(dataHome, work, way,
                {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display, X11LeakSuppressions(work), "SDL_AUDIODRIVER",
                 "TOVREL_LOG=1"});
        Window window = 0;
        ASSERT_TRUE(WaitUntil([&] { return (window = windows.WindowOf(p.pid)) != 0; }, 60s)) << p.Stderr();
        // The front end runs, with the audio library started.
        ASSERT_TRUE(WaitUntil([&] { return p.Stderr().find("Level change complete") != std::string::npos; }, 60s))
            << p.Stderr();
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(p.WaitExit(0ms), -1) << p.Stderr();

        if (way == "close")
            windows.Close(window);
        else if (way == "destroyed")
            windows.Destroy(window);
        else if (way == "connection cut")
            windows.KillClient(window);
        else
            kill(p.pid, way == "SIGINT" ? SIGINT : SIGTERM);
        // The program's shutdown (the audio library's included) ends with the instance
        // lock's release; on a busy machine that alone can take over ten seconds, and the
        // sanitizers' leak check at exit then takes seconds of its own.
        EXPECT_TRUE(WaitUntil([&] { return !LockHeld(dataHome); }, 30s)) << p.Stderr();
        EXPECT_EQ(p.WaitExit(30s), 0) << p.Stderr();
        EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
        EXPECT_EQ(p.Stderr().find("FATAL"), std::string::npos) << p.Stderr();
    }
}

namespace {

// A helper program on the X server's display: started (and, when waited for, run to its
// end) with its output to /dev/null, or read from a file when asked.
pid_t SpawnOnDisplay(const fs::path& exe, const std::string& display, const std::vector<std::string>& words,
                     const fs::path& output = "/dev/null")
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {"DISPLAY=" + display};
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {exe.string()};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (auto& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

bool RunOnDisplay(const fs::path& exe, const std::string& display, const std::vector<std::string>& words,
                  const fs::path& output = "/dev/null")
{
    const pid_t pid = SpawnOnDisplay(exe, display, words, output);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A window manager on the display for the test's lifetime (without one the program's
// window never gains the focus, and keys and the pointer reach nothing).
struct WindowManager {
    pid_t pid = -1;
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The pixels (0xRRGGBB) of a rectangle of an XWD screen file (the form Xvfb keeps its
// screen in with -fbdir), row by row; empty when the file or the rectangle is unusable.
std::vector<uint32_t> XwdRectangle(const fs::path& file, int x, int y, int w, int h)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t i) -> uint32_t {
        if (bytes.size() < 4 * (i + 1)) return 0;
        const uint8_t* b = bytes.data() + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    const uint32_t headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                   bytesPerLine = word(12), colours = word(19);
    if (bitsPerPixel != 32 || x < 0 || y < 0 || w <= 0 || h <= 0 || uint32_t(x + w) > width ||
        uint32_t(y + h) > height)
        return {};
    const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
    if (bytes.size() < pixels + size_t(bytesPerLine) * height) return {};
    std::vector<uint32_t> out;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column) {
            uint32_t v;
            std::memcpy(&v, bytes.data() + pixels + size_t(row) * bytesPerLine + size_t(column) * 4, 4);
            out.push_back(v & 0x00FFFFFFu);
        }
    return out;
}

// The distinct pixel values of such a rectangle, up to two; 0 when it is unusable.
int ColoursInXwdRectangle(const fs::path& file, int x, int y, int w, int h)
{
    const std::vector<uint32_t> pixels = XwdRectangle(file, x, y, w, h);
    if (pixels.empty()) return 0;
    for (uint32_t v : pixels)
        if (v != pixels[0]) return 2;
    return 1;
}

// Whether the rectangle shows the hero's blue (lit or shaded, blue well above red and
// green), which nothing else of the first level has.
bool HeroBlueInXwdRectangle(const fs::path& file, int x, int y, int w, int h)
{
    for (uint32_t v : XwdRectangle(file, x, y, w, h)) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        if (b >= 0x60 && b > 2 * r && b > g + g / 2) return true;
    }
    return false;
}

// The pixels of such a rectangle that are grey (red, green and blue within 10 of each
// other) and at least the given level: the HUD's texts, drawn grey to white on the level.
int GreyPixelsAtLeast(const std::vector<uint32_t>& pixels, int level)
{
    int n = 0;
    for (uint32_t v : pixels) {
        const int r = int(v >> 16 & 0xFF), g = int(v >> 8 & 0xFF), b = int(v & 0xFF);
        if (std::abs(r - g) < 10 && std::abs(g - b) < 10 && r >= level) ++n;
    }
    return n;
}

// The most times one row of such a rectangle (width pixels a row) turns between light
// grey (185 and up) and dark (no channel above 150), passing over the pixels in between.
int MostLightDarkTurnsInARow(const std::vector<uint32_t>& pixels, int width)
{
    int most = 0;
    for (size_t row = 0; width > 0 && row + size_t(width) <= pixels.size(); row += size_t(width)) {
        int turns = 0, last = -1;
        for (size_t i = row; i < row + size_t(width); ++i) {
            const int r = int(pixels[i] >> 16 & 0xFF), g = int(pixels[i] >> 8 & 0xFF), b = int(pixels[i] & 0xFF);
            const int kind = std::abs(r - g) < 10 && std::abs(g - b) < 10 && r >= 185 ? 1
                             : std::max({r, g, b}) <= 150                               ? 0
                                                                                        : -1;
            if (kind < 0) continue;
            if (last >= 0 && kind != last) ++turns;
            last = kind;
        }
        most = std::max(most, turns);
    }
    return most;
}

}  // namespace

// The program as a player meets it, on an X server of its own with a window manager:
// keys pressed through the server (xdotool), each step waiting for the log's level
// changes: the title, the options (a step of the music volume changes the frame), a new
// game, the level drawn (its window's part of the screen is not one colour) with the
// hero's blue in it, the mission timer drawn, hidden under the inventory while Inventory
// is held and drawn again after it, a walk to the character and its remark drawn, Aim
// held and let go (the aim view hides the hero and shows it again),
// then pause, quit and confirm back to the front end through the demo
// exit screen; LOAD GAME, slot A and the level select's level into the level again
// (drawn), quit to the title once more, and quit and confirm there: exit code 0 with
// nothing from the sanitizers. Menu steps without a log line wait a few seconds for the
// menu to settle before the next key. Nothing in play writes a slot (the only save in a
// level is the developer menu's, which nothing opens), so slot A holds a save of the
// first level written before the start, as an earlier run's save would be.
TEST_F(ProgramProcess, PlaysFromBootThroughANewGameToQuitOnAnX11Server)
{
    const fs::path xvfb = FindOnPath("Xvfb"), xdotool = FindOnPath("xdotool"), twm = FindOnPath("twm");
    if (xvfb.empty() || xdotool.empty() || twm.empty())
        GTEST_SKIP() << "Xvfb, xdotool or twm is not installed (tools/install-deps.sh installs them)";
    const fs::path screens = work / "screens";
    fs::create_directories(screens);
    XServer server;
    ASSERT_TRUE(server.Start(xvfb, {"-fbdir", screens.string()}));
    WindowManager manager;
    manager.pid = SpawnOnDisplay(twm, server.display, {});
    ASSERT_GT(manager.pid, 0);

    {
        std::vector<uint8_t> image(4, 0);
        const uint32_t tag = 0xEEEEC807;  // a save image's tag
        std::memcpy(image.data(), &tag, 4);
        const std::vector<uint8_t> stream =
            TestSupport::ContinuePointStreamBuilder()
                .Variables({{0x58000006, TestSupport::GameDataSet::kFirstLevel}})
                .End()
                .FillTo(51200)
                .Bytes();
        image.insert(image.end(), stream.begin(), stream.end());
        const std::vector<uint8_t> slot = TestSupport::SaveSlotFile(image);
        fs::create_directories(dataHome / "TovrelDemo");
        std::ofstream(dataHome / "TovrelDemo" / "DATA0", std::ios::binary)
            .write(reinterpret_cast<const char*>(slot.data()), std::streamsize(slot.size()));
    }
    Program p;
    p.Start(dataHome, work, "play",
            {"SDL_VIDEODRIVER=x11", "DISPLAY=" + server.display, X11LeakSuppressions(work), "TOVREL_LOG=1"});
    const auto count = [&](const char* line) {
        const std::string err = p.Stderr();
        int n = 0;
        for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1)) ++n;
        return n;
    };
    const auto changes = [&] { return count("Level change complete"); };
    ASSERT_TRUE(WaitUntil([&] { return changes() >= 1; }, 120s)) << p.Stderr();
    std::string window;
    const fs::path found = work / "window.txt";
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!RunOnDisplay(xdotool, server.display, {"search", "--pid", std::to_string(p.pid)}, found)) return false;
            std::ifstream f(found);
            return bool(std::getline(f, window)) && !window.empty();
        },
        60s));
    // The pointer over the window gives it the focus (the window manager's rule).
    ASSERT_TRUE(RunOnDisplay(xdotool, server.display, {"mousemove", "--window", window, "20", "20"}));
    // A key held long enough for a frame to see it, then a pause for the menu.
    const auto press = [&](const char* key, std::chrono::milliseconds settle = 2500ms) {
        RunOnDisplay(xdotool, server.display, {"keydown", key});
        std::this_thread::sleep_for(400ms);
        RunOnDisplay(xdotool, server.display, {"keyup", key});
        std::this_thread::sleep_for(settle);
    };
    std::this_thread::sleep_for(5s);  // the boot's logos and the title settle
    // The window's place on the screen (xdotool's geometry counts a reparenting window
    // manager's title bar twice).
    XWindows windows;
    ASSERT_TRUE(windows.Open(server.display));
    int area[4] = {};
    ASSERT_TRUE(windows.Area(Window(std::stoul(window)), area));
    const int ax = area[0], ay = area[1], aw = area[2], ah = area[3];
    const auto frame = [&] { return XwdRectangle(screens / "Xvfb_screen0", ax, ay, aw, ah); };

    // Options: the main menu's third item; the music volume (the eighth row) stepped up
    // changes what the screen shows (its slider), and back leads to the main menu. A key
    // a busy machine lost leaves the menus elsewhere: Escape leads back to the title.
    bool volumeShown = false;
    for (int attempt = 0; attempt < 3 && !volumeShown; ++attempt) {
        if (attempt > 0)
            for (int i = 0; i < 3; ++i) press("Escape", 3500ms);
        press("Return", 3500ms);
        press("Down", 3000ms);
        press("Down", 3000ms);
        press("Return", 4000ms);
        for (int i = 0; i < 7; ++i) press("Down", 2000ms);
        const std::vector<uint32_t> before = frame();
        press("Right", 2000ms);
        const std::vector<uint32_t> after = frame();
        volumeShown = !before.empty() && !after.empty() && before != after;
        press("Escape", 3500ms);
        press("Escape", 3500ms);  // the main menu, then the title
    }
    EXPECT_TRUE(volumeShown) << "a volume step changes the options screen";

    // Return on the title opens the main menu; Return there starts a new game (asked
    // again while no level change comes, as a menu still moving takes no key).
    ASSERT_TRUE(WaitUntil(
        [&] {
            press("Return");
            return p.Stderr().find("Level change requested: state 3") != std::string::npos;
        },
        90s))
        << p.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return changes() >= 2; }, 120s)) << p.Stderr();
    // The level's part of the screen is drawn (more than one colour inside the window)
    // with the hero in it.
    const auto levelDrawn = [&] {
        return ColoursInXwdRectangle(screens / "Xvfb_screen0", ax, ay, aw, ah) == 2;
    };
    const auto heroShown = [&] {
        return HeroBlueInXwdRectangle(screens / "Xvfb_screen0", ax, ay, aw, ah);
    };
    EXPECT_TRUE(WaitUntil(heroShown, 5s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(levelDrawn());
    // A part of the window, in fractions of its size.
    const auto part = [&](double x, double y, double w, double h) {
        return XwdRectangle(screens / "Xvfb_screen0", ax + int(x * aw), ay + int(y * ah), int(w * aw), int(h * ah));
    };
    // The level's timed mission shows its timer: grey digits on the black above the
    // walls, left of the middle (the collected count stands right of it).
    const auto timerShown = [&] { return GreyPixelsAtLeast(part(0.28, 0.0, 0.27, 0.06), 0x50) > 10; };
    EXPECT_TRUE(WaitUntil(timerShown, 10s)) << "the mission timer is drawn";
    // Inventory (Tab) held shows the inventory, its page's panel one flat grey in the
    // middle, and hides the timer; let go, the timer is drawn again.
    RunOnDisplay(xdotool, server.display, {"keydown", "Tab"});
    const auto inventoryShown = [&] {
        const std::vector<uint32_t> middle = part(0.45, 0.42, 0.1, 0.1);
        return !middle.empty() && GreyPixelsAtLeast(middle, 0x40) == int(middle.size()) &&
               std::all_of(middle.begin(), middle.end(), [&](uint32_t v) { return v == middle[0]; });
    };
    EXPECT_TRUE(WaitUntil(inventoryShown, 5s)) << "the inventory opens while Inventory is held";
    EXPECT_TRUE(WaitUntil([&] { return !timerShown(); }, 2s)) << "the inventory hides the timer";
    RunOnDisplay(xdotool, server.display, {"keyup", "Tab"});
    EXPECT_TRUE(WaitUntil(timerShown, 5s)) << "the timer is drawn again once the inventory closes";
    EXPECT_FALSE(inventoryShown());

    // Back and right together (S and D) turn the hero to the character that stands
    // diagonally behind the start and walk it there; once it is near, Interact (E) makes
    // the character say a remark, typed out in light grey glyphs on a line below the
    // middle of the screen. A row of glyphs turns from light to dark many times; the floor
    // there stays darker, and the transporter's white parts flying by are one light span a
    // row. The walk goes in short steps, Interact after each, as far as a slow frame rate
    // needs: the character stays in reach for several steps past the first that reaches
    // it, and Interact before that meets nothing that talks.
    const auto remarkLine = [&] {
        const int width = int(0.4 * aw);
        return MostLightDarkTurnsInARow(part(0.3, 0.7, 0.4, 0.06), width);
    };
    std::this_thread::sleep_for(1500ms);  // the inventory closes
    EXPECT_LT(remarkLine(), 6) << "no text before the character talks";
    bool remarkShown = false;
    for (int step = 0; step < 12 && !remarkShown; ++step) {
        RunOnDisplay(xdotool, server.display, {"keydown", "s", "d"});
        std::this_thread::sleep_for(400ms);
        RunOnDisplay(xdotool, server.display, {"keyup", "s", "d"});
        std::this_thread::sleep_for(500ms);
        press("e", 0ms);
        remarkShown = WaitUntil([&] { return remarkLine() >= 10; }, 3s);
    }
    EXPECT_TRUE(remarkShown) << "the character's remark is drawn";
    std::this_thread::sleep_for(4s);  // the remark closes

    // Aim (Left Shift) held opens the aim view, whose first-person camera hides the hero;
    // letting go brings the follow camera and the hero back.
    RunOnDisplay(xdotool, server.display, {"keydown", "Shift_L"});
    EXPECT_TRUE(WaitUntil([&] { return !heroShown(); }, 5s)) << "the aim view opens while Aim is held";
    RunOnDisplay(xdotool, server.display, {"keyup", "Shift_L"});
    EXPECT_TRUE(WaitUntil(heroShown, 5s)) << "the aim view closes when Aim is let go";
    std::this_thread::sleep_for(1s);

    // Pause, quit, confirm: back to the front end.
    const auto quitToTitle = [&](int changesAfter) {
        press("Escape", 3500ms);
        press("Down", 3500ms);
        press("Down", 3500ms);
        press("Return", 3500ms);
        press("Down", 3500ms);
        press("Return", 500ms);
        return WaitUntil([&] { return changes() >= changesAfter; }, 120s);
    };
    ASSERT_TRUE(quitToTitle(3)) << p.Stderr();

    // LOAD GAME: the main menu's second item, slot A once the slots are read, and the
    // level select's level. A key a busy machine lost leaves the menus elsewhere: Escape
    // leads back from any of them to the title, and the steps run again.
    std::this_thread::sleep_for(4s);  // the title settles
    for (int attempt = 0; attempt < 4 && count("Level change requested: state 3") < 2; ++attempt) {
        if (attempt > 0)
            for (int i = 0; i < 3; ++i) press("Escape", 3500ms);
        press("Return", 3500ms);
        press("Down", 3500ms);
        press("Return", 5000ms);  // the load screen reads the slots
        press("Return", 3500ms);  // slot A: the level select
        press("Return", 0ms);
        WaitUntil([&] { return count("Level change requested: state 3") >= 2; }, 10s);
    }
    ASSERT_GE(count("Level change requested: state 3"), 2) << p.Stderr();
    EXPECT_NE(p.Stderr().find("Level change requested: state 3 level 0x01000012 entry 0"), std::string::npos)
        << p.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return changes() >= 4; }, 120s)) << p.Stderr();
    EXPECT_TRUE(WaitUntil(heroShown, 5s));
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(levelDrawn());
    ASSERT_TRUE(quitToTitle(5)) << p.Stderr();
    // The title: the main menu, quit, confirm. A key a busy machine lost leaves the menus
    // elsewhere: Escape leads back from any of them to the title, and the steps run again.
    std::this_thread::sleep_for(4s);  // the title settles
    for (int attempt = 0; attempt < 4 && LockHeld(dataHome); ++attempt) {
        if (attempt > 0)
            for (int i = 0; i < 3; ++i) press("Escape", 3500ms);
        press("Return", 3500ms);
        for (int i = 0; i < 4; ++i) press("Down", 3500ms);
        press("Return", 3500ms);
        press("Down", 3500ms);
        press("Return", 0ms);
        if (WaitUntil([&] { return !LockHeld(dataHome); }, 30s)) break;
    }
    EXPECT_EQ(p.WaitExit(120s), 0) << p.Stderr();
    EXPECT_TRUE(Clean(p.Stderr())) << p.Stderr();
}
