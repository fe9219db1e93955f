/*
 * Builds byte images that serve as well-formed starting inputs for fuzz targets, in groups for
 * geometry, audio and game data. Each image comes from a format builder or from the generated data
 * set, and the group functions pair it with a name. Larger seeds reuse smaller ones: the
 * continue-point stream also becomes the body of the save image, and the data file appears in both
 * the geometry and the game data groups. No state is kept between calls.
 */
#include "tests/support/FuzzSeeds.h"

#include "Kordwell/anim/KWGeoScript.h"

#include "tests/support/AudioBankFileBuilder.h"
#include "tests/support/AudioMusicStreamBuilder.h"
#include "tests/support/AudioProjectFileBuilder.h"
#include "tests/support/AudioStreamInitBuilder.h"
#include "tests/support/ContinuePointStreamBuilder.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/TriggerTableBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstring>

namespace TestSupport {

namespace {

using B = ContinuePointStreamBuilder;

// The image is held in words, so the length comes from built.size, the byte count, and not from
// the number of words.
std::vector<uint8_t> Bytes(const GeoFileBuilder& builder)
{
    const GeoFileBuilder::Built built = builder.Build();
    std::vector<uint8_t> v(built.size);
    std::memcpy(v.data(), built.image.words.data(), built.size);
    return v;
}

// A file of two fonts over one texture, as the HUD binds them: ASCII glyphs and a
// page-0xFF button glyph.
std::vector<uint8_t> FontFile()
{
    GeoFileBuilder b(GameDataSet::kFontFile);
    GeoFileBuilder::Texture texture;
    // ImageBytes() is asked of the same texture object, so the pixel buffer matches the size that
    // texture declares.
    texture.images = {std::vector<uint8_t>(texture.ImageBytes(), 0x7F)};
    b.AddTexture(0x06000001, texture);
    b.AddFont(GameDataSet::kTextFont, GeoFileBuilder::FontSpec::Ascii(10, 13));
    GeoFileBuilder::FontSpec button;
    button.glyphs = {{u'\uFF40', 24, 27, 0}};
    b.AddFont(GameDataSet::kButtonFont, button);
    return Bytes(b);
}

// Pads to eight lower-case digits, so 0x01000003 gives "01000003". With the terminator that is 9
// of the 16 bytes, so no 32-bit code is cut short.
std::string Hex(uint32_t code)
{
    char name[16];
    std::snprintf(name, sizeof name, "%08x", code);
    return name;
}

// Entities of the data file and the sources the game reads at fixed codes.
constexpr uint32_t kDataFile = 0x01000003;
constexpr uint32_t kPickups = 0x14000002, kUpgrades = 0x14000003, kPatterns = 0x14000009, kExplosions = 0x1400000a,
                   kPicks = 0x1400000c, kMissions = 0x1400000d, kAmbient = 0x14000011, kTexts = 0x14000020;

}  // namespace

// Row counts are passed apart from the row bytes and must be changed with them: three pickup rows
// of seven words are 84 bytes. Keys repeat on purpose in the lists: random pick key 1 has the
// values 7 and 9 while key 2 has only 3, and pattern key 5 has two entries in item 1.
std::vector<uint8_t> FuzzSeeds::GameDataFile()
{
    GeoFileBuilder b(kDataFile);
    // Pickup definitions (28 bytes): {id, 0, model, file, 0, flags, maximum | 0}.
    b.AddEntry(kGeoType20, kPickups,
               b.AddItemList(0, {{true, 3,
                                  B::Words({0x47000001, 0, 0x14000001, 0x01000040, 0, 0x4, 999,
                                            0x47000002, 0, 0x14000001, 0x01000040, 0, 0x1, 8,
                                            0xFFFFFFFF, 0, 0, 0, 0, 0, 0})}}));
    // Upgrade definitions (12 bytes): {id, 0, flags}.
    b.AddEntry(kGeoType20, kUpgrades, b.AddItemList(0, {{true, 2, B::Words({0x48000001, 0, 1, 0x48000002, 0, 0})}}));
    // Mission definitions (16 bytes): {id, counter item, 0, 0}.
    b.AddEntry(kGeoType20, kMissions, b.AddItemList(0, {{true, 1, B::Words({0x54000001, 0x47000002, 0, 0})}}));
    // Explosion kinds (68 bytes) in item 0, drops (32 bytes) in item 1.
    std::vector<uint32_t> kind(17, 0), drop(8, 0);
    // Only the first word of each row is set. The vector lengths give the row sizes: 17 words are
    // 68 bytes, 8 words are 32.
    kind[0] = 0x5a000001;
    drop[0] = 0x47000001;
    b.AddEntry(kGeoType20, kExplosions,
               b.AddItemList(0, {{true, 1, B::Words(kind)}, {true, 1, B::Words(drop)}}));
    // Patterns: item 0 {key, value} pairs, item 1 {key, byte} pairs.
    b.AddEntry(kGeoType20, kPatterns,
               b.AddItemList(0, {{true, 2, B::Words({5, 0x3f800000, 6, 0})}, {true, 3, B::Words({5, 1, 5, 0x102, 6, 7})}}));
    // Random picks: {value, key} pairs.
    b.AddEntry(kGeoType20, kPicks, b.AddItemList(0, {{true, 3, B::Words({7, 1, 9, 1, 3, 2})}}));
    // Sound ids in item 1.
    b.AddEntry(kGeoType20, kAmbient, b.AddItemList(0, {{false, 0, {}}, {true, 2, B::Words({0x2100c001, 0x2100c002})}}));
    // Keyed texts in a sub-zone object.
    b.AddTextTable(0, 0x23000001, {{0x45000001, u"Scrap", true, B::Words({1})}, {0x49000070, u"SCRAP:", true, {}}});
    // The 0 in the list is the index of the text table added just above, the first in this file. A
    // further table needs its own index here.
    b.AddEntry(kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    return Bytes(b);
}

// The inventory ids are ones that GameDataFile defines, so the two seeds agree with each other.
// The 0xFB byte is added after End() and so is part of the returned bytes, and of the save image
// too.
std::vector<uint8_t> FuzzSeeds::ContinuePointStream()
{
    ContinuePointStreamBuilder s;
    s.Triggers(0x01000001, {{0, {1, 2, 3, 4}}, {3, {}}})
        .Variables({{0x58000006, GameDataSet::kTestLevel}, {0x58000001, 2}, {0x58000010, 1}})
        .Inventory(0, 8, 2, B::Words({0x47000001, 25, 0x47000002, 5}))
        .Inventory(1, 8, 1, B::Words({0x48000001, 1}))
        .Inventory(2, 8, 1, B::Words({0x54000001, 1}))
        .FileLists({0x01000001, 0x01000003}, {{0x01000001, 0x08000001}})
        .End()
        .Raw({0xFB});
    return s.Bytes();
}

std::vector<uint8_t> FuzzSeeds::ScriptFile()
{
    using Spec = ScriptSpec;
    using Track = Spec::Track;
    // There is one counter, one channel and one curve set, so 0 is the only index the events below
    // can use for them.
    Spec s;
    s.counters = 1;
    s.channelStates = {9};
    // A position key is a frame followed by three coordinates: {0, 0, 0, 0} and {10, 10, 0, 0}
    // move x from 0 to 10 over ten frames.
    s.curves = {{0,
                 {Track{KW_CURVE_LOCAL_TIME, 2, {0, 0, 10, 10}, Spec::TimeRecord(1, 0, 10)},
                  Track{KW_CURVE_POSITION, -2, {0, 0, 0, 0, 10, 10, 0, 0}, {}},
                  Track{KW_CURVE_ALPHA, 2, {0, 1, 10, 0}, {}},
                  Track{KW_CURVE_BLEND1, 2, {0, -0.5f, 10, 1.5f}, Spec::MapValueRecord(0, {{0x05000009u, {0, 2}}})},
                  Track{KW_CURVE_BLEND2, 0, {}, Spec::BlendRecord(2, 3, 2, {7, 8, 9})},
                  Track{KW_CURVE_TEX_SWAPS, 0, {}, Spec::SwapRecord({{0, {0, 0}, {0, 1}}})},
                  Track{KW_CURVE_TEX_FRAMES, 0, {}, Spec::FrameRecord({{0, 1, 0, 0.1f}})}}}};
    s.events = {Spec::Event(9, 0, 10, 0, 0), Spec::Loop(2, 0, 0, 1, 0), Spec::Stop(3, {0}), Spec::Short(18, 9)};
    return Bytes(GeoFileBuilder::ScriptFile(0x04000001u, s));
}

std::vector<FuzzSeed> FuzzSeeds::GeoFiles()
{
    std::vector<FuzzSeed> seeds;
    // The kWithScreens variant adds the boot and loading screen files. Every file of the set gets
    // the "geo-" prefix, its sound files included.
    for (const GameDataSet::File& f : GameDataSet::Files(GameDataSet::kWithScreens))
        seeds.push_back({"geo-" + Hex(f.code), f.bytes});
    seeds.push_back({"geo-data", GameDataFile()});
    seeds.push_back({"geo-script", ScriptFile()});
    seeds.push_back({"packed-index", PackedIndex()});
    return seeds;
}

std::vector<uint8_t> FuzzSeeds::PackedIndex()
{
    // The folder must stay in scope until both the index and the volume's size have been read.
    TempDir folder;
    const std::filesystem::path data = GameDataSet::Write(folder.Path());
    const std::string index = ReadFile((data / "Filelist.bin").string());
    const std::vector<uint8_t> bytes(index.begin(), index.end());
    std::vector<uint8_t> seed;
    // For an index of n bytes the seed is n + 8 long: the length at 0, the index at 4, the volume
    // size at 4 + n. The volume's contents are left out.
    B::Put32(seed, uint32_t(bytes.size()));
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    B::Put32(seed, uint32_t(std::filesystem::file_size(data / "FILELIST.000")));
    return seed;
}

std::vector<FuzzSeed> FuzzSeeds::AudioFiles()
{
    AudioBankFileBuilder bank;
    AudioBankFileBuilder::Sample a, c;
    a.data = PatternBytes(64);
    c.data = PatternBytes(32, 2);
    c.loopStart = 8;
    bank.AddSample(a).AddSample(c);
    // Refers to a sample by its place in the order added: 1 is c, the one with a loop start.
    bank.AddEffect(0x1001).Add({1});
    AudioMusicStreamBuilder music;
    music.header.sections = {{0, 0}, {128, 1}};
    // The marker positions 64 and 192 lie within the 256 data bytes, one in each of the sections
    // starting at 0 and 128.
    music.header.markers = {{0, 64, 6, 0, 1}, {1, 192, 5, 0, 0}};
    music.Data(PatternBytes(256));
    return {
        {"bank", bank.Build()},
        {"project", AudioProjectFileBuilder().Slot(1, 4, 1).Pair(1, 1).Build()},
        {"stream-init", AudioStreamInitBuilder().Stream().AbsentStream().Build()},
        {"music", music.Build()},
    };
}

std::vector<FuzzSeed> FuzzSeeds::GameData()
{
    const std::vector<uint8_t> stream = ContinuePointStream();
    // A save image: its tag word, then the stream in an area filled as the game fills it.
    std::vector<uint8_t> save;
    B::Put32(save, 0xEEEEC807u);
    B image;
    // The tag word is in a separate vector, so it does not count towards the 51200: the whole
    // image is 51204 bytes.
    image.Raw(stream).FillTo(51200);
    // Bytes() is called twice, so it has to return a reference to one vector; iterators from two
    // copies would not form a range.
    save.insert(save.end(), image.Bytes().begin(), image.Bytes().end());
    return {
        {"data-file", GameDataFile()},
        {"continue-point", stream},
        {"save-image", save},
        {"trigger-table", GameDataSet::TestLevelTriggers()},
        {"font-file", FontFile()},
    };
}

}  // namespace TestSupport
