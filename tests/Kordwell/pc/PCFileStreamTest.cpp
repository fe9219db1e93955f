// The buffered disk stream and its buffer base.
#include "Kordwell/core/KWString.h"
#include "Kordwell/pc/PCApp.h"
#include "Kordwell/pc/PCFileStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

TEST(PCFileStream, OpenFailures)
{
    TempDir dir;
    PCFileStream s(16);
    EXPECT_FALSE(s.Open((dir / "missing.txt").c_str(), KWFileStream::kModeRead));
    // A file where a folder must go fails the preparation.
    WriteFile(dir / "file", "x");
    EXPECT_FALSE(s.Open((dir / "file/sub/out.txt").c_str(), KWFileStream::kModeWrite));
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
}
