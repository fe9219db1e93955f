// Level file lists: pruning, releasing lists one at a time, emergency deloads on a
// stopped queue, the wanted files and sub-files of a level, and a level file that
// cannot be requested.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/support/ArrayItems.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kA = 0x01000031, kB = 0x01000032, kHuge = 0x01000033, kMissing = 0x01000034;
constexpr HashCode kScreen = 0x010000d9;  // the boot screen's file, which the application keeps

class LevelApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    LevelApp() { Attach(*this); }
};

// A file with three sub-file parts (0x08000001-3), each holding a small entity.
std::vector<uint8_t> FileWithParts(HashCode code)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    for (int i = 0; i < 3; ++i) {
        const int part = b.AddPart();
        b.AddEntityEntry(0x02000010 + uint32_t(i), b.AddEntity(part));
    }
    return GeoFileSet::Bytes(b);
}

class LevelFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        set.Mount({{kA, FileWithParts(kA)},
                   {kB, FileWithParts(kB)},
                   {kHuge, {}, 256 << 20},
                   {kScreen, FileWithParts(kScreen)}});
    }
    static KWGeoFile* Load(HashCode code)
    {
        KWGeoFile* f = LoadGeoFile(code, false, 0);
        return f && f->GetImage() ? f : nullptr;
    }
    // Leaves the load queue stopped: a file too big for the data heap cannot be placed.
    static void StopQueue()
    {
        LoadGeoFile(kHuge, true, 0);
        g_LoadQueue->Pump();
    }
    GeoFileSet set;
};

}  // namespace

TEST_F(LevelFilesTest, PruneRemovesWantedAndNone)
{
    LevelApp app;
    constexpr HashCode kC = 0x01000040, kNone = 0xFFFFFFFF;
    for (HashCode f : {kA, kNone, kB}) app.m_WantedFiles.Add(f);
    for (HashCode f : {kA, kA, kC, kB}) app.m_UnwantedFiles.Add(f);
    for (XFilePair p : {XFilePair{kA, 0x08000001}, XFilePair{kNone, 0x08000002}, XFilePair{kB, kNone}})
        app.m_WantedSubFiles.Add(p);
    for (XFilePair p : {XFilePair{kA, 0x08000001}, XFilePair{kA, 0x08000001}, XFilePair{kC, 0x08000003}})
        app.m_UnwantedSubFiles.Add(p);
    app.PruneLoadLists();
    EXPECT_EQ(Items(app.m_WantedFiles), (std::vector<HashCode>{kA, kB}));
    EXPECT_EQ(Items(app.m_UnwantedFiles), (std::vector<HashCode>{kC}));
    EXPECT_EQ(Items(app.m_WantedSubFiles), (std::vector<XFilePair>{{kA, 0x08000001}}));
    EXPECT_EQ(Items(app.m_UnwantedSubFiles), (std::vector<XFilePair>{{kC, 0x08000003}}));

    // A level that wants no sub-files at all: the never-filled list stays empty and the
    // unwanted one keeps what nothing wants.
    LevelApp bare;
    bare.m_WantedFiles.Add(kA);
    bare.m_UnwantedSubFiles.Add(XFilePair{kC, 0x08000003});
    bare.PruneLoadLists();
    EXPECT_EQ(Items(bare.m_WantedFiles), (std::vector<HashCode>{kA}));
    EXPECT_EQ(bare.m_WantedSubFiles.GetCount(), 0);
    EXPECT_EQ(Items(bare.m_UnwantedSubFiles), (std::vector<XFilePair>{{kC, 0x08000003}}));
}

TEST_F(LevelFilesTest, OneOnlyReleases)
{
    KWGeoFile* a = Load(kA);
    ASSERT_NE(a, nullptr);
    GrowableArray<HashCode> files{0, 4};
    for (HashCode f : {kMissing, kA}) files.Add(f);
    UnloadGeoFileList(files, "test", true);  // the first element goes, though not loaded
    EXPECT_EQ(Items(files), (std::vector<HashCode>{kA}));
    EXPECT_NE(a->GetImage(), nullptr);
    UnloadGeoFileList(files, "test", true);
    EXPECT_EQ(files.GetCount(), 0);
    EXPECT_EQ(a->GetState(), KWFile::DeLoading);

    KWGeoFile* b = Load(kB);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->GetImage()->LoadSubFile(0x08000002, false, 0));
    GrowableArray<XFilePair> pairs{0, 4};
    for (XFilePair p : {XFilePair{kB, 0x08000000}, XFilePair{kMissing, 0x08000001}, XFilePair{kB, 0x08000002},
                        XFilePair{kB, 0x08000003}})
        pairs.Add(p);
    UnloadGeoSubFileList(pairs, "test", true);
    EXPECT_EQ(Items(pairs), (std::vector<XFilePair>{{kB, 0x08000000}, {kMissing, 0x08000001}, {kB, 0x08000003}}));
    EXPECT_EQ(b->GetImage()->GetSubFileState(0x08000002, false), 4);  // counting down
    UnloadGeoSubFileList(pairs, "test", false);
    EXPECT_EQ(pairs.GetCount(), 0);

    // The current level's own file is never unloaded this way.
    LevelApp app;
    app.m_CurrentLevel = int32_t(kB);
    EXPECT_FALSE(UnloadGeoFile(kB, "test"));
    // A level file that is not in memory has nothing to unload: that is a failure too.
    EXPECT_FALSE(UnloadGeoFile(kMissing, "test"));
    EXPECT_TRUE(UnloadGeoFile(0x01000000, "test"));
    EXPECT_TRUE(UnloadGeoFile(0x02000001, "test"));
}

// The helpers by code: loading on request (at once or through the queue), the loaded
// image, releasing sub-files, removing codes from lists, what the queue knows and
// whether anything is unloading.
TEST_F(LevelFilesTest, FileHelpersByCode)
{
    constexpr HashCode kNone = 0xFFFFFFFF;
    for (HashCode code : {HashCode(0), kNone}) {
        EXPECT_TRUE(EnsureGeoFileLoading(code, "test")) << code;
        EXPECT_TRUE(EnsureGeoFileLoadingAsync(code, "test")) << code;
        EXPECT_EQ(GetOrLoadGeoFile(code, "test"), nullptr) << code;
    }
    EXPECT_EQ(GetLoadedGeoImage(nullptr), nullptr);
    EXPECT_FALSE(EnsureGeoFileLoading(kMissing, "test"));
    EXPECT_FALSE(EnsureGeoFileLoadingAsync(kMissing, "test"));
    EXPECT_EQ(GetOrLoadGeoFile(kMissing, "test"), nullptr);

    // Asynchronous: requested now, loaded by the queue.
    EXPECT_TRUE(EnsureGeoFileLoadingAsync(kA, "test"));
    KWGeoFile* a = GetGeoFile(kA);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLoadedGeoImage(a), nullptr);
    EXPECT_FALSE(EnsureGeoSubFileLoading(kA, 0x08000001, "test"));  // the file is not there yet
    EXPECT_FALSE(ReleaseGeoSubFile(kA, 0x08000001));
    GeoFileSet::PumpAll();
    ASSERT_NE(a->GetImage(), nullptr);
    EXPECT_EQ(GetLoadedGeoImage(a), a->GetImage());
    EXPECT_TRUE(EnsureGeoFileLoading(kA, "test"));
    EXPECT_EQ(GetOrLoadGeoFile(kA, "test"), a);
    // At once: loaded when the call returns.
    KWGeoFile* b = GetOrLoadGeoFile(kB, "test");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->GetImage(), nullptr);

    // Sub-files: -1 loads nothing; a started load counts as loading.
    EXPECT_FALSE(EnsureGeoSubFileLoading(kA, kNone, "test"));
    EXPECT_FALSE(EnsureGeoSubFileLoading(kMissing, 0x08000001, "test"));
    EnsureGeoSubFileLoading(kA, 0x08000001, "test");
    EXPECT_NE(a->GetImage()->GetSubFileState(0x08000001, false), 0);
    EXPECT_TRUE(EnsureGeoSubFileLoading(kA, 0x08000001, "test"));
    GeoFileSet::PumpAll();
    EXPECT_EQ(a->GetImage()->GetSubFileState(0x08000001, false), 3);
    ASSERT_TRUE(b->GetImage()->LoadSubFile(0x08000002, false, 0));

    // Only valid level codes of a loaded file release a sub-file.
    const struct {
        HashCode file, subFile;
    } invalid[] = {{0x01000000, 0x08000001}, {0x01010000, 0x08000001}, {kA, 0x08000000},
                   {kA, 0x08010001}, {kMissing, 0x08000001}, {kNone, 0x08000001}};
    for (const auto& c : invalid) EXPECT_FALSE(ReleaseGeoSubFile(c.file, c.subFile)) << std::hex << c.file << " " << c.subFile;
    EXPECT_EQ(a->GetImage()->GetSubFileState(0x08000001, false), 3);

    // Both files are known to the queue; nothing is unloading yet.
    GrowableArray<HashCode> known{0, 4};
    known.Add(0x01000077);
    CollectLoadedGeoFiles(known);
    EXPECT_EQ(Items(known), (std::vector<HashCode>{kA, kB}));
    EXPECT_FALSE(IsAnythingLoading(true));
    EXPECT_TRUE(ReleaseGeoSubFile(kA, 0x08000001));
    EXPECT_EQ(a->GetImage()->GetSubFileState(0x08000001, false), 4);
    EXPECT_FALSE(IsAnythingLoading(false));
    EXPECT_TRUE(IsAnythingLoading(true));

    // Unloading a level file releases its sub-files with it.
    KWGeoFileHeader* imageB = b->GetImage();
    EXPECT_TRUE(UnloadGeoFile(kB, "test"));
    EXPECT_EQ(b->GetState(), KWFile::DeLoading);
    EXPECT_NE(imageB->GetSubFileState(0x08000002, false), KWFile::Loaded);
    // A request slot holding a file that unloads counts too; one that holds a loaded file not.
    g_LoadQueue->m_Slots[5] = a;
    EXPECT_FALSE(IsAnythingLoading(false));
    g_LoadQueue->m_Slots[5] = b;
    EXPECT_TRUE(IsAnythingLoading(false));
    g_LoadQueue->m_Slots[5] = nullptr;

    // Every occurrence goes, and only that.
    GrowableArray<HashCode> codes{0, 4};
    for (HashCode f : {kA, kB, kA, kMissing}) codes.Add(f);
    RemoveCodeFromList(codes, kA);
    EXPECT_EQ(Items(codes), (std::vector<HashCode>{kB, kMissing}));
    GrowableArray<XFilePair> pairs{0, 4};
    for (XFilePair p : {XFilePair{kA, 0x08000001}, XFilePair{kA, 0x08000002}, XFilePair{kB, 0x08000001},
                        XFilePair{kA, 0x08000001}})
        pairs.Add(p);
    RemovePairFromList(pairs, {kA, 0x08000001});
    EXPECT_EQ(Items(pairs), (std::vector<XFilePair>{{kA, 0x08000002}, {kB, 0x08000001}}));
}

// A continue point's lists hold what is resident but the files every level loads.
TEST(LevelFileLists, ContinuePointsLeaveOutTheCommonFiles)
{
    const HashCode common[] = {0x01000025, 0x01000042, 0x01000006, 0x01000003, 0x0100002b, 0x01000038, 0x0100002c,
                               0x0100004a, 0x01000023, 0x0100005d, 0x0100007d, 0x010000aa, 0x010000c2};
    std::vector<GeoFileSet::File> mounted;
    for (HashCode code : common) mounted.push_back({code, FileWithParts(code)});
    mounted.push_back({kA, FileWithParts(kA)});
    GeoFileSet set;
    set.Mount(mounted);
    for (const GeoFileSet::File& f : mounted) {
        KWGeoFile* file = LoadGeoFile(f.code, false, 0);
        ASSERT_TRUE(file && file->GetImage()) << std::hex << f.code;
        ASSERT_TRUE(file->GetImage()->LoadSubFile(0x08000002, false, 0)) << std::hex << f.code;
    }
    GrowableArray<HashCode> files{0, 4};
    GrowableArray<XFilePair> subFiles{0, 4};
    CollectLevelFileLists(files, subFiles);
    EXPECT_EQ(Items(files), (std::vector<HashCode>{kA}));
    EXPECT_EQ(Items(subFiles), (std::vector<XFilePair>{{kA, 0x08000002}}));
}

TEST_F(LevelFilesTest, EmergencyDeloadReleasesOneUnwantedPerCallWhileStopped)
{
    KWGeoFile* a = Load(kA);
    KWGeoFile* b = Load(kB);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(b->GetImage()->LoadSubFile(0x08000001, false, 0));
    ASSERT_TRUE(b->GetImage()->LoadSubFile(0x08000003, false, 0));
    GrowableArray<HashCode> files{0, 4};
    files.Add(kA);
    files.Add(kB);
    GrowableArray<XFilePair> subFiles{0, 4};
    subFiles.Add({kB, 0x08000001});
    subFiles.Add({kB, 0x08000003});
    EXPECT_TRUE(EmergencyDeload(&files, &subFiles, false));  // idle queue

    StopQueue();
    ASSERT_EQ(g_LoadQueue->m_State, KWLoadQueue::kStopped);
    EXPECT_FALSE(EmergencyDeload(&files, &subFiles, false));
    EXPECT_EQ(subFiles.GetCount(), 1);
    EXPECT_EQ(b->GetImage()->GetSubFileState(0x08000001, false), 4);
    EXPECT_EQ(b->GetImage()->GetSubFileState(0x08000003, false), 3);
    EXPECT_FALSE(EmergencyDeload(&files, &subFiles, false));
    EXPECT_EQ(subFiles.GetCount(), 0);
    EXPECT_EQ(files.GetCount(), 2);
    // Then the files, one a call.
    EXPECT_FALSE(EmergencyDeload(&files, &subFiles, false));
    EXPECT_EQ(files.GetCount(), 1);
    EXPECT_EQ(a->GetState(), KWFile::DeLoading);
    EXPECT_NE(b->GetState(), KWFile::DeLoading);
    EXPECT_FALSE(EmergencyDeload(&files, &subFiles, false));
    EXPECT_EQ(files.GetCount(), 0);
    EXPECT_EQ(b->GetState(), KWFile::DeLoading);
    EXPECT_FALSE(EmergencyDeload(&files, &subFiles, false));  // nothing left: keeps waiting
    g_LoadQueue->Cancel(GetGeoFile(kHuge));
}

namespace {

// A window that answers whether it is ready for a movie.
class MovieReadyWnd : public KWViewWnd {
public:
    bool ReservedQuery() override { return ready; }
    bool ready = false;
};

}  // namespace

TEST_F(LevelFilesTest, EmergencyMovieDeloadWaitsForTheWindowOrReleases)
{
    KWGeoFile* a = Load(kA);
    ASSERT_NE(a, nullptr);
    GrowableArray<HashCode> files{0, 4};
    files.Add(kA);
    MovieReadyWnd window;
    EXPECT_TRUE(EmergencyMovieDeload(nullptr, &files, nullptr, false));
    window.ready = true;
    EXPECT_TRUE(EmergencyMovieDeload(&window, &files, nullptr, false));  // idle and ready
    // Not ready with the queue idle: one unwanted file goes each call.
    window.ready = false;
    EXPECT_FALSE(EmergencyMovieDeload(&window, &files, nullptr, false));
    EXPECT_EQ(files.GetCount(), 0);
    EXPECT_EQ(a->GetState(), KWFile::DeLoading);
    // A busy queue that still runs releases nothing, even for a ready window.
    files.Add(kB);
    window.ready = true;
    LoadGeoFile(kHuge, true, 0);
    ASSERT_TRUE(g_LoadQueue->IsBusy());
    ASSERT_NE(g_LoadQueue->m_State, KWLoadQueue::kStopped);
    EXPECT_FALSE(EmergencyMovieDeload(&window, &files, nullptr, false));
    EXPECT_EQ(files.GetCount(), 1);
    g_LoadQueue->Pump();  // the huge file stops the queue: now one goes
    ASSERT_EQ(g_LoadQueue->m_State, KWLoadQueue::kStopped);
    EXPECT_FALSE(EmergencyMovieDeload(&window, &files, nullptr, false));
    EXPECT_EQ(files.GetCount(), 0);
    g_LoadQueue->Cancel(GetGeoFile(kHuge));
}

TEST_F(LevelFilesTest, WantedFilesAndSubFiles)
{
    LevelApp app;
    app.m_Loading = 1;
    app.m_CurrentLevel = int32_t(kMissing);
    app.m_WantedFiles.Add(kA);
    app.m_WantedFiles.Add(kMissing);
    EXPECT_FALSE(app.LoadWantedFiles());  // requested: the queue is busy
    EXPECT_EQ(app.m_LevelLoadFailed, 1);  // the level's own file has no entry
    EXPECT_EQ(app.m_FailedLevelFile, kMissing);
    GeoFileSet::PumpAll();
    EXPECT_TRUE(app.LoadWantedFiles());
    ASSERT_NE(GetGeoFile(kA)->GetImage(), nullptr);
    // A level whose own file is there has not failed.
    app.m_LevelLoadFailed = 0;
    app.m_CurrentLevel = int32_t(kA);
    app.m_WantedFiles.Add(kA);
    EXPECT_TRUE(app.LoadWantedFiles());
    EXPECT_EQ(app.m_LevelLoadFailed, 0);

    // A null sub-file loads nothing; a wanted sub-file of an unloaded file loads both.
    app.m_LevelLoadFailed = 0;
    app.m_WantedSubFiles.Add({kB, 0x08000000});
    EXPECT_TRUE(app.LoadWantedSubFiles());
    EXPECT_EQ(GetGeoFile(kB)->GetState(), KWFile::NotLoaded);
    app.m_WantedSubFiles.Add({kB, 0x08000002});
    app.m_WantedSubFiles.Add({kA, 0x08000001});
    EXPECT_FALSE(app.LoadWantedSubFiles());  // started: the queue is busy
    EXPECT_EQ(app.m_WantedSubFiles.GetCount(), 0);
    EXPECT_NE(GetGeoFile(kB)->GetImage(), nullptr);
    GeoFileSet::PumpAll();
    EXPECT_TRUE(app.LoadWantedSubFiles());
    EXPECT_EQ(GetGeoFile(kB)->GetImage()->GetSubFileState(0x08000002, false), 3);
    EXPECT_EQ(GetGeoFile(kA)->GetImage()->GetSubFileState(0x08000001, false), 3);
    EXPECT_EQ(app.m_LevelLoadFailed, 0);

    // What is resident goes into a continue point's lists (common files excluded).
    GrowableArray<HashCode> files{0, 4};
    GrowableArray<XFilePair> subFiles{0, 4};
    CollectLevelFileLists(files, subFiles);
    EXPECT_EQ(Items(files), (std::vector<HashCode>{kA, kB}));
    EXPECT_EQ(Items(subFiles), (std::vector<XFilePair>{{kA, 0x08000001}, {kB, 0x08000002}}));

    // A sub-file still counting down its release keeps the load waiting until it is gone.
    KWGeoFileHeader* image = GetGeoFile(kB)->GetImage();
    ASSERT_TRUE(image->ReleaseSubFile(0x08000002));
    ASSERT_EQ(image->GetSubFileState(0x08000002, false), 4);  // counting down
    EXPECT_FALSE(app.WaitForLoads());
    for (int frame = 0; frame < 1000 && image->GetSubFileState(0x08000002, false) == 4; ++frame)
        image->UpdateSubFileUnloads();
    EXPECT_TRUE(app.WaitForLoads());
    // A stopped queue keeps it waiting too.
    StopQueue();
    EXPECT_FALSE(app.WaitForLoads());
    g_LoadQueue->Cancel(GetGeoFile(kHuge));
}

// The release steps of a level change: the last one keeps the preload files and
// sub-files; the first lets go of everything resident but the screens' files, and
// waits for an idle queue.
TEST_F(LevelFilesTest, ReleaseStepsLetGoOfWhatIsNotKept)
{
    LevelApp app;
    KWGeoFile* a = Load(kA);
    KWGeoFile* b = Load(kB);
    KWGeoFile* screen = Load(kScreen);
    ASSERT_TRUE(a && b && screen);
    for (HashCode part : {0x08000002u, 0x08000003u}) ASSERT_TRUE(b->GetImage()->LoadSubFile(part, false, 0));

    for (HashCode f : {kA, kB}) app.m_UnwantedFiles.Add(f);
    app.m_PreloadFiles.Add(kB);
    for (HashCode part : {0x08000002u, 0x08000003u}) app.m_UnwantedSubFiles.Add({kB, part});
    app.m_PreloadSubFiles.Add({kB, 0x08000003});
    EXPECT_TRUE(app.ReleaseUnwanted());
    EXPECT_EQ(a->GetState(), KWFile::DeLoading);
    EXPECT_NE(b->GetState(), KWFile::DeLoading);
    EXPECT_EQ(b->GetImage()->GetSubFileState(0x08000002, false), 4);  // counting down
    EXPECT_EQ(b->GetImage()->GetSubFileState(0x08000003, false), 3);  // kept
    EXPECT_EQ(app.m_UnwantedFiles.GetCount(), 0);
    EXPECT_EQ(app.m_UnwantedSubFiles.GetCount(), 0);
    EXPECT_EQ(app.m_PreloadFiles.GetCount(), 0);
    EXPECT_EQ(app.m_PreloadSubFiles.GetCount(), 0);

    // A stopped queue holds the first step back, the music still locked.
    g_GameItemEnv.m_MusicLock = 1;
    StopQueue();
    EXPECT_FALSE(app.ReleasePreloadUnwanted());
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 1);
    EXPECT_NE(b->GetState(), KWFile::DeLoading);
    g_LoadQueue->Cancel(GetGeoFile(kHuge));
    GeoFileSet::PumpAll();
    ASSERT_FALSE(g_LoadQueue->IsBusy());

    app.m_UnwantedFiles.Add(kMissing);  // stale: the list is rebuilt
    EXPECT_TRUE(app.ReleasePreloadUnwanted());
    EXPECT_EQ(g_GameItemEnv.m_MusicLock, 0);
    EXPECT_EQ(b->GetState(), KWFile::DeLoading);
    EXPECT_EQ(b->GetImage() ? b->GetImage()->GetSubFileState(0x08000003, false) : 4, 4);
    EXPECT_NE(screen->GetState(), KWFile::DeLoading);
    EXPECT_NE(screen->GetImage(), nullptr);
    EXPECT_EQ(app.m_UnwantedFiles.GetCount(), 0);
    EXPECT_EQ(app.m_UnwantedSubFiles.GetCount(), 0);
}

TEST_F(LevelFilesTest, LevelFileListsByStateAndEntry)
{
    LevelApp app;
    app.m_Loading = 1;
    const std::vector<HashCode> common = {0x0100000d, 0x01000025, 0x01000042, 0x01000042};
    const std::vector<XFilePair> fonts = {{0x01000042, 0x08000005}, {0x01000042, 0x08000001}};
    struct Case {
        int32_t state, level, entry;
        std::vector<XFilePair> extra;  // after the fonts
    } cases[] = {
        // The level's mission with a picture row (row 6) brings the row's HUD sub-file.
        {3, 0x01000071, 9, {{0x01000006, 0x08000004}, {0x01000006, 0x08000009}, {0x010000c2, 0x08000003}}},
        {3, 0x01000071, 10, {{0x01000006, 0x08000004}, {0x01000006, 0x08000009}, {0x010000c2, 0x08000003}}},
        {3, 0x01000071, 0, {{0x01000006, 0x08000004}, {0x010000c2, 0x08000003}}},
        {3, 0x01000001, 0, {}},  // no missions, triples or shared sub-file
    };
    for (const Case& c : cases) {
        app.m_WantedFiles.ClearGrowableArray(true);
        app.m_WantedSubFiles.ClearGrowableArray(true);
        app.m_CurrentState = c.state;
        app.m_CurrentLevel = c.level;
        app.m_RequestedEntry = c.entry;
        ASSERT_TRUE(app.BuildLevelFileList());
        std::vector<HashCode> files = {HashCode(c.level), 0x01000025, 0x01000042, 0x01000042,
                                       0x01000006, 0x01000003, 0x0100002b, 0x01000038, 0x0100002c,
                                       0x0100004a, 0x01000023, 0x0100005d, 0x0100007d, 0x010000aa, 0x010000c2};
        EXPECT_EQ(Items(app.m_WantedFiles), files) << c.entry;
        std::vector<XFilePair> subs = fonts;
        subs.insert(subs.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Items(app.m_WantedSubFiles), subs) << c.entry;
    }

    // The front end, and codes outside 0x01000000-0x010000d9, which load the front end.
    const struct {
        int32_t level, loaded;
    } levels[] = {{0x0100000d, 0x0100000d}, {0x010000da, 0x0100000d}, {0x00ffffff, 0x0100000d},
                  {0x010000d9, 0x010000d9}, {0x01000000, 0x01000000}};
    for (const auto [level, loaded] : levels) {
        app.m_WantedFiles.ClearGrowableArray(true);
        app.m_WantedSubFiles.ClearGrowableArray(true);
        app.m_CurrentState = XGameApp::kStateFrontEnd;
        app.m_CurrentLevel = level;
        ASSERT_TRUE(app.BuildLevelFileList());
        EXPECT_EQ(app.m_CurrentLevel, loaded) << std::hex << level;
        std::vector<HashCode> files = common;
        files[0] = HashCode(loaded);
        files.insert(files.end(), {0x0100000a, 0x0100002b});
        EXPECT_EQ(Items(app.m_WantedFiles), files);
        EXPECT_EQ(Items(app.m_WantedSubFiles), fonts);
    }

    // Nothing is wanted outside a level change.
    app.m_Loading = 0;
    app.m_WantedFiles.ClearGrowableArray(true);
    EXPECT_TRUE(app.BuildLevelFileList());
    app.AddWantedSubFile(kA, 0x08000001);
    EXPECT_EQ(app.m_WantedFiles.GetCount(), 0);
    EXPECT_EQ(app.m_WantedSubFiles.GetCount(), 2);

    // The continue point's stored lists join the wanted lists unless a full load replays.
    app.m_Loading = 1;
    g_ContinuePointManager.Clear(false);
    g_ContinuePointManager.m_Files.Add(kB);
    g_ContinuePointManager.m_SubFiles.Add({kB, 0x08000002});
    app.m_WantedFiles.ClearGrowableArray(true);
    app.m_WantedSubFiles.ClearGrowableArray(true);
    app.m_CurrentState = XGameApp::kStateLevel;
    app.m_CurrentLevel = 0x01000071;
    app.m_WantedFiles.Add(0x01000002);
    // The level's weapons (0x48000026, 0x48000005, 0x48000001, 0x48000008) want their slot
    // rows' {file, sub-file}: slots 0, 3, 0 (no sub-file) and 4.
    EXPECT_TRUE(app.AddUpgradeResources());
    EXPECT_EQ(Items(app.m_WantedFiles), (std::vector<HashCode>{0x01000002, kB}));
    constexpr HashCode kPlayer = 0x01000002, kNoSub = 0xFFFFFFFFu;
    EXPECT_EQ(Items(app.m_WantedSubFiles), (std::vector<XFilePair>{{kB, 0x08000002},
                                                                    {kPlayer, kNoSub},
                                                                    {kPlayer, kNoSub},
                                                                    {kPlayer, kNoSub},
                                                                    {kPlayer, 0x08000001}}));
    // A full load or a replay alone keeps them.
    for (auto [full, replay] : {std::pair{1, 0}, std::pair{0, 1}}) {
        app.m_FullLoad = uint8_t(full);
        app.m_Replay = uint8_t(replay);
        app.m_WantedFiles.ClearGrowableArray(true);
        app.m_WantedFiles.Add(0x01000002);
        EXPECT_TRUE(app.AddUpgradeResources());
        EXPECT_EQ(Items(app.m_WantedFiles), (std::vector<HashCode>{0x01000002, kB})) << full << replay;
        EXPECT_EQ(g_ContinuePointManager.m_Files.GetCount(), 1);
    }
    app.m_FullLoad = 1;
    app.m_Replay = 1;
    EXPECT_TRUE(app.XGameApp::AddUpgradeResources());  // the base step succeeds on its own
    EXPECT_TRUE(app.AddUpgradeResources());
    EXPECT_EQ(g_ContinuePointManager.m_Files.GetCount(), 0);
    EXPECT_EQ(app.m_WantedFiles.GetCount(), 2);

    // No upgrade sub-files, and still done, for a level the level table lacks and in the
    // front end (whose level has a row), with the player's file wanted.
    constexpr HashCode kNoRowLevel = 0x010000d5;
    ASSERT_EQ(FindLevelTableRow(kNoRowLevel), nullptr);
    for (auto [state, level] : {std::pair{XGameApp::kStateLevel, kNoRowLevel},
                                {XGameApp::kStateFrontEnd, HashCode(0x01000071)}}) {
        app.m_CurrentState = state;
        app.m_CurrentLevel = level;
        app.m_WantedSubFiles.ClearGrowableArray(true);
        EXPECT_TRUE(app.AddUpgradeResources()) << state;
        EXPECT_EQ(app.m_WantedSubFiles.GetCount(), 0) << state;
    }
    g_ContinuePointManager.Clear(false);
}

TEST_F(LevelFilesTest, LevelFrameRateFromTheDivisor)
{
    LevelApp app;
    const KWFrameRate saved = g_FrameRate;
    struct Case {
        HashCode level;
        uint32_t max, min;
    } cases[] = {{0x01000012, 30, 15}, {0x01000015, 60, 30}, {0x0100000d, 60, 30}};
    for (const Case& c : cases) {
        app.SetLevelFrameRate(c.level);
        EXPECT_EQ(g_FrameRate.maxRate, c.max) << std::hex << c.level;
        EXPECT_EQ(g_FrameRate.minRate, c.min) << std::hex << c.level;
        EXPECT_EQ(app.m_LogicRate, int32_t(c.max));
    }
    g_FrameRate = saved;
}
