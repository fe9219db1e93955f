#pragma once
// The game's smallest playable data set: the index "Filelist.bin" with its volume,
// holding the front-end level and a test level (each a two-zone map at map-table
// entry 0) and the font file with its two font sub-files. Variants add the empty
// screen files, or leave out a level's file or its map. No sound data.
#include "Kordwell/core/HashCode.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace TestSupport {

class GameDataSet {
public:
    static constexpr HashCode kFrontEndLevel = 0x0100000d;
    static constexpr HashCode kTestLevel = 0x01000001;
    static constexpr HashCode kFontFile = 0x01000042;

    enum Variant { kBase, kWithScreens, kNoTestLevelFile, kTestLevelWithoutMap };

    struct File {
        HashCode code;
        std::vector<uint8_t> bytes;
        uint32_t typeWord;
    };
    static std::vector<File> Files(Variant variant = kBase);
    // A level file: one entity and, with withMap, a two-zone map at map-table entry 0.
    static std::vector<uint8_t> LevelFile(HashCode code, bool withMap = true);
    // Writes folder/DATA/Filelist.bin and its volume; returns the DATA folder.
    static std::filesystem::path Write(const std::filesystem::path& folder, Variant variant = kBase);
};

}  // namespace TestSupport
