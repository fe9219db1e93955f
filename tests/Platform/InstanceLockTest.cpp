#include "Platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

TEST(InstanceLock, SecondHolderIsRefusedUntilRelease)
{
    const std::string dir = (std::filesystem::temp_directory_path() /
                             ("tovrel_lock_" + std::to_string(::getpid())) / "sub")
                                .string();
    Platform::InstanceLock a, b;
    ASSERT_EQ(a.Acquire(dir, "Tovrel mutex"), Platform::InstanceLock::Acquired);  // makes the folders
    EXPECT_EQ(b.Acquire(dir, "Tovrel mutex"), Platform::InstanceLock::AlreadyRunning);
    EXPECT_EQ(b.Acquire(dir, "Other mutex"), Platform::InstanceLock::Acquired);
    // A different name of the same length is a lock of its own; a '/' in the name stays in the
    // folder instead of pointing into a missing subfolder.
    Platform::InstanceLock d, e;
    EXPECT_EQ(d.Acquire(dir, "Tovrel mutey"), Platform::InstanceLock::Acquired);
    EXPECT_EQ(e.Acquire(dir, "Tovrel/mutex"), Platform::InstanceLock::Acquired);
    a.Release();
    Platform::InstanceLock c;
    EXPECT_EQ(c.Acquire(dir, "Tovrel mutex"), Platform::InstanceLock::Acquired);
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path());
}

TEST(InstanceLock, UnusableFolderFails)
{
    Platform::InstanceLock a;
    EXPECT_EQ(a.Acquire("/proc/no-such-folder", "x"), Platform::InstanceLock::Failed);
    EXPECT_FALSE(a.Held());
}
