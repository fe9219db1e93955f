// The buffered disk stream and its buffer base.
#include "Kordwell/core/KWString.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCFileStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

std::vector<std::string> ReadAllLines(const std::string& path, uint32_t bufferSize)
{
    PCFileStream s(bufferSize);
    std::vector<std::string> lines;
    if (!s.Open(path.c_str(), KWFileStream::kModeRead)) return {"<not opened>"};
    KWString line;
    while (s.ReadLine(line)) lines.emplace_back(line.Text());
    return lines;
}

}  // namespace

TEST(KWFileStream, BufferIsAlign64OrEmpty)
{
    PCFileStream s(4096);
    EXPECT_EQ(s.m_BufferSize, 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s.m_pBuffer) % 64, 0u);
    const uint8_t wasOutOfMemory = g_MemOutOfMemory;
    {
        // More than any heap holds: no buffer and size 0. Lines cannot be read; texts
        // are written straight to the file.
        PCFileStream none(0x7FFFFFF0u);
        EXPECT_EQ(none.m_pBuffer, nullptr);
        EXPECT_EQ(none.m_BufferSize, 0u);
        TempDir dir;
        WriteFile(dir / "f.txt", "line\n");
        ASSERT_TRUE(none.Open((dir / "f.txt").c_str(), KWFileStream::kModeRead));
        KWString line;
        EXPECT_FALSE(none.ReadLine(line));
        ASSERT_TRUE(none.Open((dir / "g.txt").c_str(), KWFileStream::kModeWrite));
        EXPECT_TRUE(none.WriteString(KWString("")));
        EXPECT_TRUE(none.WriteString(KWString("abc")));
        EXPECT_TRUE(none.Close());
        EXPECT_EQ(ReadFile(dir / "g.txt"), "abc");
    }
    g_MemOutOfMemory = wasOutOfMemory;
}

TEST(PCFileStream, ReadsLinesAcrossBufferRefills)
{
    TempDir dir;
    const std::string longLine(100, 'x');
    WriteFile(dir / "f.txt", "ab\r\n" + longLine + "\n\nc\rd\r\n\r\nlast");
    const std::vector<std::string> want = {"ab", longLine, "", "cd", "", "last"};
    for (uint32_t size : {1u, 7u, 16u, 4096u}) EXPECT_EQ(ReadAllLines(dir / "f.txt", size), want) << size;
    // A file ending in LF has no extra empty line; an empty file has no line.
    WriteFile(dir / "g.txt", "one\n");
    EXPECT_EQ(ReadAllLines(dir / "g.txt", 16), std::vector<std::string>{"one"});
    WriteFile(dir / "h.txt", "");
    EXPECT_TRUE(ReadAllLines(dir / "h.txt", 16).empty());
}

TEST(PCFileStream, CutsLinesLongerThanAString)
{
    TempDir dir;
    WriteFile(dir / "f.txt", std::string(70000, 'y') + "\nnext\n");
    const auto lines = ReadAllLines(dir / "f.txt", 4096);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), size_t(KW_STRING_MAX_LENGTH));
    EXPECT_EQ(lines[1], "next");
}

TEST(PCFileStream, WritesThroughTheBufferAndCreatesFolders)
{
    TempDir dir;
    const std::string path = dir / "a/b/c/out.txt";
    {
        PCFileStream s(16);
        ASSERT_TRUE(s.Open(path.c_str(), KWFileStream::kModeWrite | KWFileStream::kModePrepare));
        EXPECT_TRUE(s.WriteString(KWString("short\r\n")));
        EXPECT_TRUE(s.WriteString(KWString("a text longer than the sixteen-byte buffer\r\n")));
        EXPECT_TRUE(s.WriteString(KWString("0123456789")));
        EXPECT_TRUE(s.WriteString(KWString("0123456789")));  // does not fit the rest: flushed first
        EXPECT_EQ(s.m_Position, 7u + 44u + 20u);
        EXPECT_TRUE(s.Close());
    }
    EXPECT_EQ(ReadFile(path), "short\r\na text longer than the sixteen-byte buffer\r\n01234567890123456789");

    // Reading after writing and rewinding sees the same bytes.
    PCFileStream rw(8);
    ASSERT_TRUE(rw.Open(path.c_str(), KWFileStream::kModeReadWrite));
    EXPECT_TRUE(rw.WriteString(KWString("x\ny\n")));
    rw.Rewind();
    KWString line;
    ASSERT_TRUE(rw.ReadLine(line));
    EXPECT_STREQ(line.Text(), "x");
    ASSERT_TRUE(rw.ReadLine(line));
    EXPECT_STREQ(line.Text(), "y");
    EXPECT_FALSE(rw.ReadLine(line));
}

// Every mode but plain reading creates or empties the file before opening it; plain
// reading keeps what is there.
TEST(PCFileStream, OpenModesPrepareOrKeepTheFile)
{
    TempDir dir;
    const struct {
        uint32_t mode;
        const char* left;  // the file's bytes after opening and closing
    } cases[] = {
        {KWFileStream::kModeRead, "old\n"},
        {KWFileStream::kModePrepare, ""},
        {KWFileStream::kModePrepare | KWFileStream::kModeRead, ""},
        {KWFileStream::kModeWrite, ""},
        {KWFileStream::kModeReadWrite, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        WriteFile(dir / "f.txt", "old\n");
        PCFileStream s(16);
        ASSERT_TRUE(s.Open((dir / "f.txt").c_str(), c.mode));
        EXPECT_EQ(s.m_Position, 0u);
        EXPECT_TRUE(s.Close());
        EXPECT_EQ(ReadFile(dir / "f.txt"), c.left);
    }
    // Preparing alone makes the missing folders and an empty file, then reads it.
    PCFileStream s(16);
    ASSERT_TRUE(s.Open((dir / "new\\deep/f.txt").c_str(), KWFileStream::kModePrepare));
    KWString line("stale");
    EXPECT_FALSE(s.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(ReadFile(dir / "new/deep/f.txt"), "");
}

// A write after reading goes where the reader stopped, not after the bytes read ahead;
// reopening starts again at the first byte.
TEST(PCFileStream, WriteAfterReadGoesAtTheLogicalPosition)
{
    TempDir dir;
    const std::string path = dir / "rw.txt";
    PCFileStream s(64);
    ASSERT_TRUE(s.Open(path.c_str(), KWFileStream::kModeReadWrite));
    ASSERT_TRUE(s.WriteString(KWString("one\ntwo\nthree\n")));
    s.Rewind();
    EXPECT_EQ(s.m_Position, 0u);
    KWString line;
    ASSERT_TRUE(s.ReadLine(line));
    EXPECT_STREQ(line.Text(), "one");
    EXPECT_EQ(s.m_Position, 4u);
    ASSERT_TRUE(s.WriteString(KWString("X")));
    EXPECT_EQ(s.m_Position, 5u);
    ASSERT_TRUE(s.ReadLine(line));  // reading again after the write
    EXPECT_STREQ(line.Text(), "wo");
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(ReadFile(path), "one\nXwo\nthree\n");

    ASSERT_TRUE(s.Open(path.c_str(), KWFileStream::kModeRead));
    EXPECT_EQ(s.m_Position, 0u);
    ASSERT_TRUE(s.ReadLine(line));
    EXPECT_STREQ(line.Text(), "one");
}

TEST(PCFileStream, MakeFoldersCreatesEveryMissingLevel)
{
    TempDir dir;
    EXPECT_TRUE(PCMakeFolders(""));
    EXPECT_TRUE(PCMakeFolders(nullptr));
    EXPECT_TRUE(PCMakeFolders((dir / "a\\b/c//").c_str()));
    struct stat st;
    EXPECT_EQ(::stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(PCMakeFolders((dir / "a/b").c_str()));  // already there
    WriteFile(dir / "a/file", "x");
    EXPECT_FALSE(PCMakeFolders((dir / "a/file").c_str()));  // a file is no folder
    EXPECT_FALSE(PCMakeFolders((dir / "a/file/sub").c_str()));
    // A level that cannot be made fails every level below it: "dead" is a link to a missing
    // folder, so "dead/sub" has nowhere to go.
    std::filesystem::create_symlink(dir / "nowhere/x", dir / "dead");
    EXPECT_FALSE(PCMakeFolders((dir / "dead/sub").c_str()));
    EXPECT_FALSE(PCMakeFolders((dir / "dead/sub/leaf").c_str()));
}

TEST(PCFileStream, OpenFailures)
{
    TempDir dir;
    PCFileStream s(16);
    EXPECT_FALSE(s.Open((dir / "missing.txt").c_str(), KWFileStream::kModeRead));
    // A file where a folder must go fails the preparation.
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(s.Open((dir / "file/sub/out.txt").c_str(), KWFileStream::kModeWrite));
    // A folder where the file must go cannot be created as a file.
    std::filesystem::create_directories(dir / "folder");
    for (uint32_t mode : {KWFileStream::kModePrepare, KWFileStream::kModeWrite, KWFileStream::kModeReadWrite})
        EXPECT_FALSE(s.Open((dir / "folder").c_str(), mode)) << mode;
    EXPECT_EQ(s.m_pFile, nullptr);
    KWString line;
    EXPECT_FALSE(s.ReadLine(line));
    EXPECT_FALSE(s.WriteString(KWString("x")));
}

TEST(PCFileStream, CloseReportsAFailedFinalWrite)
{
    // A device that refuses every byte: the text fits the stream's buffers, so the failure only
    // shows when the file is closed, and Close must report it.
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no full device";
    PCFileStream s(16);
    ASSERT_TRUE(s.Open("/dev/full", KWFileStream::kModeWrite));
    EXPECT_TRUE(s.WriteString(KWString("x")));
    EXPECT_FALSE(s.Close());
}

namespace {
class DataRootApp : public PCApp {
public:
    bool InitGame() override { return true; }
    void ShutdownGame() override {}
};
}  // namespace

TEST(PCFileStream, GetFileSizeReadsLooseDataFiles)
{
    TempDir dir;
    WriteFile(dir / "DATA/Levels/MAP01.GEO", std::string(1234, 'g'));
    DataRootApp app;
    app.SetDataRoot(dir.Path().c_str());
    EXPECT_EQ(PCFileStream::GetFileSize("LEVELS\\map01.geo"), 1234u);
    EXPECT_EQ(PCFileStream::GetFileSize("Levels\\missing.geo"), 0u);
    EXPECT_EQ(PCFileStream::GetFileSize("..\\DATA\\Levels\\MAP01.GEO"), 0u);
    EXPECT_EQ(PCFileStream::GetFileSize("Levels"), 0u);  // a folder is no file
    EXPECT_EQ(PCFileStream::GetFileSize(nullptr), 0u);
}
