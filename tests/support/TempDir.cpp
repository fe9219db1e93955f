/*
 * Gives each test its own folder, deleted when its TempDir goes, plus free helpers that write,
 * read and generate file contents independently of that folder.
 */
#include "tests/support/TempDir.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {

TempDir::TempDir(const std::string& base)
{
    static std::atomic<int> s_Counter{0};
    const std::filesystem::path root = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    // The process id separates test processes running at once, and the atomic counter separates
    // folders within one process.
    m_Path = root / ("tovrel_test_" + std::to_string(::getpid()) + "_" + std::to_string(s_Counter++));
    // A folder left by an earlier process with the same id would otherwise leak its files into
    // this test.
    std::filesystem::remove_all(m_Path);
    std::filesystem::create_directories(m_Path);
}

TempDir::~TempDir()
{
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    const std::filesystem::path p = m_Path / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
    return p;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a power-of-two generator repeat quickly;
        // seed 0 starts x at 1 and gives 60 first.
        v[i] = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace TestSupport
