#include "tests/support/GameDataSet.h"

#include "tests/support/GeoFileBuilder.h"
#include "tests/support/PackedIndexBuilder.h"
#include "tests/support/TriggerTableBuilder.h"

#include <cstdio>
#include <cstring>

namespace TestSupport {

namespace {

std::vector<uint8_t> Bytes(const GeoFileBuilder& builder)
{
    const GeoFileBuilder::Built built = builder.Build();
    std::vector<uint8_t> v(built.size);
    std::memcpy(v.data(), built.image.words.data(), built.size);
    return v;
}

// Level entries carry the type bits that list them in the developer's "Level" menu.
constexpr uint32_t kLevelTypeWord = 0x80000000u | 0x4u;

std::vector<uint8_t> FontFile()
{
    GeoFileBuilder b(GameDataSet::kFontFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    // Parts 1-5 are the sub-files 0x08000001-0x08000005.
    for (int i = 0; i < 5; ++i) b.AddEntityEntry(0x02000010 + uint32_t(i), b.AddEntity(b.AddPart()));
    return Bytes(b);
}

std::vector<uint8_t> EmptyFile(HashCode code)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    return Bytes(b);
}

// The pattern lists: item 0 {key, period}, item 1 {key, pattern byte} in order.
std::vector<uint8_t> PatternFile()
{
    const auto pairs = [](const std::vector<uint32_t>& words) {
        GeoFileBuilder::DataItem item{true, uint32_t(words.size() / 2), std::vector<uint8_t>(4 * words.size())};
        std::memcpy(item.bytes.data(), words.data(), item.bytes.size());
        return item;
    };
    GeoFileBuilder b(GameDataSet::kPatternFile);
    const uint32_t halfSecond = 0x3F000000;
    b.AddEntry(kGeoType20, GameDataSet::kPatternEntity,
               b.AddItemList(0, {pairs({GameDataSet::kPatternKey, halfSecond}),
                                 pairs({GameDataSet::kPatternKey, 0x01, GameDataSet::kPatternKey, 0x02})}));
    return Bytes(b);
}

}  // namespace

std::vector<uint8_t> GameDataSet::TestLevelTriggers()
{
    // Class-table rows: 5 timer, 6 counter, 13 relay, 14 group, 38 sequence, 43 pattern.
    constexpr uint32_t kLive = 0x4;
    const uint32_t oneSecond = 0x3F800000;
    TriggerTableBuilder t;
    // The group's outputs are pending from the start (0x100000): its first update sends
    // its timer 0x101 (enable and on). Its own on state reaches no member at the level
    // start: removing the items first disables them, and "on" goes out before "enable".
    t.Add(TriggerSpec().Row(14).State(kLive | 0x100000).Param(0, 1).Target(0, kTimer));
    t.Add(TriggerSpec().Row(5).State(kLive).Param(0, oneSecond).Target(0, kTimer).Target(1, kCounter));
    t.Add(TriggerSpec().Row(6).State(kLive).Param(0, 3).Target(0, kRelay));
    t.Add(TriggerSpec().Row(13).State(kLive).Target(0, kSequence));
    t.Add(TriggerSpec().Row(38).State(kLive).Target(0, kRelay).Target(7, kPattern));
    t.Add(TriggerSpec().Row(43).State(kLive).Param(1, kPatternKey).Target(0, kMemberA).Target(1, kMemberB));
    t.Add(TriggerSpec().Row(13).State(kLive));
    t.Add(TriggerSpec().Row(13).State(kLive));
    return t.Build();
}

std::vector<uint8_t> GameDataSet::LevelFile(HashCode code, bool withMap, const std::vector<uint8_t>& triggers)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    if (withMap) {
        MapSpec map = MapSpec::Row(2);
        map.triggerTable = triggers;
        b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, map));
    }
    return Bytes(b);
}

std::vector<GameDataSet::File> GameDataSet::Files(Variant variant)
{
    std::vector<File> files;
    files.push_back({kFrontEndLevel, LevelFile(kFrontEndLevel), kLevelTypeWord});
    if (variant != kNoTestLevelFile)
        files.push_back(
            {kTestLevel, LevelFile(kTestLevel, variant != kTestLevelWithoutMap, TestLevelTriggers()), kLevelTypeWord});
    files.push_back({kFontFile, FontFile(), 0});
    files.push_back({kPatternFile, PatternFile(), 0});
    if (variant == kWithScreens)
        for (HashCode screen : {HashCode(0x010000d9), HashCode(0x010000d8), HashCode(0x010000d7)})
            files.push_back({screen, EmptyFile(screen), 0});
    return files;
}

std::filesystem::path GameDataSet::Write(const std::filesystem::path& folder, Variant variant)
{
    PackedIndexBuilder index;
    for (const File& f : Files(variant)) {
        char name[32];
        std::snprintf(name, sizeof name, "F%08X.GEO", f.code);
        index.AddFile(name, f.code, 0, f.bytes).TypeWord(f.typeWord);
    }
    const std::filesystem::path data = folder / "DATA";
    std::filesystem::create_directories(data);
    index.WriteTo(data, "Filelist.bin");
    return data;
}

}  // namespace TestSupport
