#pragma once
// A fresh folder for one test's files, removed with everything in it at the end.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

class TempDir {
public:
    // Below the system's temporary folder, or below base when given (relative
    // bases stay relative, for code that reads paths from the working directory).
    explicit TempDir(const std::string& base = std::string());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // Writes a file (folders created) below the folder; returns its path.
    std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path m_Path;
};

// n bytes of a position-dependent pattern (seeded), for checking where data landed.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1);

}  // namespace TestSupport

// The header-only form used by the settings and file-stream tests.
// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.

namespace testsupport {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tovrel_XXXXXX").string();
        if (char* p = ::mkdtemp(pattern.data())) m_Path = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_Path.empty()) std::filesystem::remove_all(m_Path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
