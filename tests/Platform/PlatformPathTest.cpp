/*
 * Checks which data file names count as safe relative paths, how such names resolve against a real
 * directory tree, and how pointers pack into 32 bits. The resolver test builds a small tree on
 * disk and removes it at the end; the other tests create no files. The last test expects its call
 * to end the process, so GoogleTest runs that call in a child.
 */
#include "Platform/Address32.h"
#include "Platform/PlatformPath.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(PlatformPath, SafeRelativeNames)
{
    // A parent step is refused wherever it stands: a/../b fails although it would stay under the
    // root.
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"DATA\\FILELIST.BIN", true}, {"a/b/c", true},      {"./x", true},
        {"", false},                  {"/etc/passwd", false}, {"\\x", false},
        {"C:\\x", false},             {"c:x", false},         {"a/../b", false},
        {"..", false},                {"a\\..\\..\\b", false}, {".", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Platform::IsSafeRelativeName(c.name), c.safe) << c.name;
}

TEST(PlatformPath, ResolvesCaseInsensitivelyUnderRoot)
{
    fs::path root = fs::temp_directory_path() / ("tovrel_path_" + std::to_string(::getpid()));
    fs::create_directories(root / "data" / "Levels");
    std::ofstream(root / "data" / "Levels" / "level1.geo") << "x";

    std::string out;
    ASSERT_TRUE(Platform::ResolveDataPath(root.string(), "DATA\\LEVELS\\LEVEL1.GEO", out));
    EXPECT_EQ(out, (root / "data" / "Levels" / "level1.geo").string());
    EXPECT_FALSE(Platform::ResolveDataPath(root.string(), "DATA\\LEVELS\\MISSING.GEO", out));
    EXPECT_FALSE(Platform::ResolveDataPath(root.string(), "DATA\\..\\..\\etc", out));
    fs::remove_all(root);
}

TEST(Address32, RoundTripsLowAddresses)
{
    static int s_value;  // statics lie below 4 GiB in a program linked without PIE
    uint32_t w = Platform::ToAddr32(&s_value);
    EXPECT_EQ(Platform::FromAddr32<int>(w), &s_value);
    EXPECT_EQ(Platform::ToAddr32(nullptr), 0u);
}

TEST(Address32DeathTest, HighAddressStops)
{
    // 0x123456789 needs 33 bits, one more than the field holds.
    const void* high = reinterpret_cast<const void*>(uintptr_t{0x123456789});
    EXPECT_DEATH(Platform::ToAddr32(high), "does not fit a 32-bit field");
}
