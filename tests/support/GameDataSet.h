#pragma once
// The game's smallest playable data set: the index "Filelist.bin" with its volume,
// holding the front-end level and a test level (each a two-zone map at map-table
// entry 0), the font file with its two font sub-files and the trigger pattern lists.
// The test level's map holds always-live triggers (see TestLevelTriggers). Variants add
// the empty screen files, or leave out a level's file or its map. No sound data.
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
    static constexpr HashCode kPatternFile = 0x01000026;
    static constexpr HashCode kPatternEntity = 0x14000009;
    static constexpr uint32_t kPatternKey = 0x51000001;  // bytes 0x01, 0x02, period 0.5 s

    // Map indices of the test level's triggers, all always live (state bit 0x4): a group,
    // on at start, whose pending outputs start its member, a timer (1 s) that restarts
    // itself through its own link 0 and feeds a counter (target 3) on link 1; the counter fires a relay into a
    // sequence (the relay its one input), whose output switches on a pattern trigger
    // over two members (relays without links).
    enum TestTrigger { kGroup, kTimer, kCounter, kRelay, kSequence, kPattern, kMemberA, kMemberB, kTriggerCount };
    static std::vector<uint8_t> TestLevelTriggers();

    enum Variant { kBase, kWithScreens, kNoTestLevelFile, kTestLevelWithoutMap };

    struct File {
        HashCode code;
        std::vector<uint8_t> bytes;
        uint32_t typeWord;
    };
    static std::vector<File> Files(Variant variant = kBase);
    // A level file: one entity and, with withMap, a two-zone map at map-table entry 0
    // holding the trigger table (none when empty).
    static std::vector<uint8_t> LevelFile(HashCode code, bool withMap = true,
                                          const std::vector<uint8_t>& triggers = {});
    // Writes folder/DATA/Filelist.bin and its volume; returns the DATA folder.
    static std::filesystem::path Write(const std::filesystem::path& folder, Variant variant = kBase);
};

}  // namespace TestSupport
