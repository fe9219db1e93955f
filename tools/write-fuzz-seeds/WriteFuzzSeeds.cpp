// Writes the seed inputs of the fuzz targets below the given folder, one folder per
// target (geo_file_fuzz, audio_data_fuzz, game_data_fuzz), one file per seed.
#include "tests/support/FuzzSeeds.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

// Writes each seed to a file under its own name. Files of the same name are overwritten, but other
// files already in the folder stay, so seeds that were since renamed remain beside the new ones.
void WriteSeeds(const std::filesystem::path& folder, const std::vector<TestSupport::FuzzSeed>& seeds)
{
    std::filesystem::create_directories(folder);
    for (const TestSupport::FuzzSeed& s : seeds) {
        std::ofstream out(folder / s.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
        // The first failure stops the run through main's handler; seeds written before it stay on
        // disk.
        if (!out) throw std::runtime_error("cannot write " + (folder / s.name).string());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means wrong usage, 1 a failure while making or writing seeds, and 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path root = argv[1];
        WriteSeeds(root / "geo_file_fuzz", TestSupport::FuzzSeeds::GeoFiles());
        WriteSeeds(root / "audio_data_fuzz", TestSupport::FuzzSeeds::AudioFiles());
        WriteSeeds(root / "game_data_fuzz", TestSupport::FuzzSeeds::GameData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
