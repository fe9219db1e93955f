#pragma once
// The game's smallest playable data set: the index "Filelist.bin" with its volume,
// holding the front-end level and a test level (each a two-zone map at map-table
// entry 0), the font file with its two font sub-files (the HUD's text and button
// fonts), and the sound data: the sound project file, the stream-initialisation file,
// the sample information file, the common bank and the level bank that both levels
// load (a click, a chime and a noise burst, synthesised and stored as IMA ADPCM) and a
// music stream for each level (a few seconds of a chord, looping). The first zone of
// each level's map plays its music; the front end's also plays the chime, again every
// few seconds. Variants add the empty screen files, or leave out a level's file or its
// map. The test level's map holds always-live triggers (see TestLevelTriggers); the
// pattern lists are a file of their own.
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
    // The HUD's text font (sub-file 0x08000005) and button font (sub-file 0x08000001):
    // ASCII glyphs kGlyphWidth x kGlyphHeight, and page 0xFF with the frame U+FF40
    // (24 x 24) and the buttons U+FF41 and U+FF42 (16 x 16).
    static constexpr HashCode kTextFont = 0x07000001;
    static constexpr HashCode kButtonFont = 0x07000007;
    static constexpr uint16_t kGlyphWidth = 8, kGlyphHeight = 11;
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

    // Sound banks and sounds: the common bank holds the click (the menu confirm sound)
    // and the chime, the level bank the noise burst.
    static constexpr HashCode kCommonBank = 0x1ae00001;
    static constexpr HashCode kLevelBank = 0x1ae00010;
    static constexpr HashCode kClickSound = 0x1af002b0;
    static constexpr HashCode kChimeSound = 0x1af00001;
    static constexpr HashCode kNoiseSound = 0x1a000002;
    static constexpr double kChimeHz = 1760.0;
    // Music: each level's chord (Hz) at the music streams' rate.
    static constexpr HashCode kFrontEndMusic = 0x1b000026;
    static constexpr HashCode kTestLevelMusic = 0x1b000001;
    static constexpr uint32_t kMusicRate = 44100;
    static constexpr double kFrontEndChord[3] = {220.0, 275.0, 330.0};
    static constexpr double kTestLevelChord[3] = {196.0, 245.0, 294.0};

    enum Variant { kBase, kWithScreens, kNoTestLevelFile, kTestLevelWithoutMap };

    struct File {
        HashCode code;
        std::vector<uint8_t> bytes;
        uint32_t typeWord;
    };
    static std::vector<File> Files(Variant variant = kBase);
    // A level file: one entity and, with withMap, a two-zone map at map-table entry 0
    // whose first zone plays the level's sounds (the two levels above), holding the trigger
    // table (none when empty).
    static std::vector<uint8_t> LevelFile(HashCode code, bool withMap = true,
                                          const std::vector<uint8_t>& triggers = {});
    // Writes folder/DATA/Filelist.bin and its volume; returns the DATA folder.
    static std::filesystem::path Write(const std::filesystem::path& folder, Variant variant = kBase);
};

}  // namespace TestSupport
