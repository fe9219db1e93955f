#pragma once
// Seed inputs of the fuzz targets, built with the format builders: valid files of each
// kind a target reads, so that fuzzing starts from inputs that pass the first checks.
// The seed writer puts them in one folder per target; the corpus tests feed them (and
// their corruptions) to the entry points.
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct FuzzSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};

class FuzzSeeds {
public:
    // Geometry files: the playable data set's level and font files, the game data file
    // and a keyframe script file; and the playable data set's packed index (PackedIndex).
    static std::vector<FuzzSeed> GeoFiles();
    // A sound bank, a sound project, a stream-initialisation file and a music stream.
    static std::vector<FuzzSeed> AudioFiles();
    // The game data file (definition records, patterns, random picks, ids, keyed texts),
    // continue-point streams of every block type and a save image.
    static std::vector<FuzzSeed> GameData();

    // The game data file alone.
    static std::vector<uint8_t> GameDataFile();
    // A keyframe script with a track of every record kind (time, blend pairs with a table
    // and with map values, texture swaps and frames) and a texture for them to name.
    static std::vector<uint8_t> ScriptFile();
    // The playable data set's packed index with the size of its volume, as the packed
    // index's fuzz entry point reads them: u32 length, the index, u32 volume size.
    static std::vector<uint8_t> PackedIndex();
    // A continue-point stream with a block of each type: trigger records, variables (the
    // stored level among them), the three inventory tables and the file lists.
    static std::vector<uint8_t> ContinuePointStream();
};

}  // namespace TestSupport
