// Writes the game's smallest playable data set (the front-end level, a test level with its
// devices, the level a new game enters with its map file, the font file, the boot and
// loading screens, the language text file and the sound data with music for the levels)
// as DATA/Filelist.bin and its volume below the given folder, so that the program can be
// run on a machine without the game's data.
#include "tests/support/GameDataSet.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        const auto data = TestSupport::GameDataSet::Write(argv[1], TestSupport::GameDataSet::kWithScreens);
        std::printf("%s\n", data.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
