#pragma once
// A fresh folder for one test's files, removed with everything in it at the end.
#include <cstdint>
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
    // The path of a name below the folder, as text.
    std::string operator/(const std::string& name) const { return (m_Path / name).string(); }
    // Writes a file (folders created) below the folder; returns its path.
    std::filesystem::path Write(const std::string& relative, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path m_Path;
};

// Writes bytes to a file, creating its folders; reads a whole file ("" when missing).
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// n bytes of a position-dependent pattern (seeded), for checking where data landed.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed = 1);

}  // namespace TestSupport
