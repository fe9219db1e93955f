// The built program as a process: single instance, headless run, clean exit on
// SIGINT and SIGTERM with nothing reported by the sanitizers.
#include "Platform/InstanceLock.h"

#include "tests/support/GameDataSet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Program {
    pid_t pid = -1;
    fs::path errFile;

    // Starts the program with its own user-data folder, stderr to a file; headless unless
    // the video environment says otherwise.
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
        env.insert(env.end(), video.begin(), video.end());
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
    for (int i = 0; i < 1000; ++i) {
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

    bool Start(const fs::path& xvfb)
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
        char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("-displayfd"), const_cast<char*>(fd.c_str()),
                        const_cast<char*>("-screen"),    const_cast<char*>("0"),          const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-nolisten"),  const_cast<char*>("tcp"),        nullptr};
        const bool spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) == 0;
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

    // On X11, SDL's desktop-bus library may leave a block unreferenced at exit: a leak of
    // that library, not of the program.
    const fs::path suppressions = work / "lsan.supp";
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    const std::string lsan = "LSAN_OPTIONS=suppressions=" + suppressions.string();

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
