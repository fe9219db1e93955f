#include "tests/support/GameDataSet.h"

#include "tests/support/GeoFileBuilder.h"
#include "tests/support/PackedIndexBuilder.h"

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

}  // namespace

std::vector<uint8_t> GameDataSet::LevelFile(HashCode code, bool withMap)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    if (withMap) b.AddEntry(kGeoMaps, 0x05000000, b.AddMap(0, MapSpec::Row(2)));
    return Bytes(b);
}

std::vector<GameDataSet::File> GameDataSet::Files(Variant variant)
{
    std::vector<File> files;
    files.push_back({kFrontEndLevel, LevelFile(kFrontEndLevel), kLevelTypeWord});
    if (variant != kNoTestLevelFile)
        files.push_back({kTestLevel, LevelFile(kTestLevel, variant != kTestLevelWithoutMap), kLevelTypeWord});
    files.push_back({kFontFile, FontFile(), 0});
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
