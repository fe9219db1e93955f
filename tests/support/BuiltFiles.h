#pragma once
// Files the build writes beside the test programs (the game program, the audio library and
// the test doubles of it), found from the running program's own folder. The compile lines
// carry only their places below the build folder, so a test source compiles alike in every
// build folder and the compiler cache serves it across copies of the tree.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace TestSupport {

// relative: a place below the build folder. The build folder lies at
// TOVREL_BUILD_FOLDER_FROM_PROGRAM from the running program's folder.
inline const char* BuiltFile(const char* relative)
{
    static std::mutex lock;
    static std::map<std::string, std::string> paths;
    std::lock_guard<std::mutex> hold(lock);
    auto [it, added] = paths.try_emplace(relative);
    if (added) {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        it->second = (program.parent_path() / TOVREL_BUILD_FOLDER_FROM_PROGRAM / relative).lexically_normal().string();
    }
    return it->second.c_str();
}

}  // namespace TestSupport

#define TOVREL_EXE_PATH TestSupport::BuiltFile(TOVREL_BUILT_TOVREL)
#define SONVALE_LIB_PATH TestSupport::BuiltFile(TOVREL_BUILT_SONVALE)
#define FAKE_SONVALE_PATH TestSupport::BuiltFile(TOVREL_BUILT_FAKE_SONVALE)
#define FAKE_SONVALE_NOSEND_PATH TestSupport::BuiltFile(TOVREL_BUILT_FAKE_SONVALE_NOSEND)
