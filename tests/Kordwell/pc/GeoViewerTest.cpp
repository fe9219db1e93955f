// The geometry viewer: file lists, history, stepping, commands, loading (good and
// malformed files), camera and model input, previews, the file report and the
// viewer's lifetime against its watch items and report windows.
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/input/KWKeyboard.h"
#include "Kordwell/input/KWPadInput.h"
#include "Kordwell/pc/GeoViewer.h"
#include "Kordwell/pc/GeoViewerInfoWnd.h"
#include "Kordwell/pc/PCNuStatsWnd.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/pc/ResourceWnd.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/tools/KWInfoTree.h"
#include "Kordwell/tools/KWWatcher.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/AnimKeyStreamBuilder.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/TestItemEnv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using TestSupport::GeoFileBuilder;
using TestSupport::GeoFileSet;
using TestSupport::ScopedSettingsFile;

namespace {

struct Keys : KWKeyboard {
    std::set<uint32_t> pressed, down;
    bool Init() override { return true; }
    void Read() override {}
    bool IsPresent() override { return true; }
    bool IsKeyPressed(uint32_t key) const override { return pressed.count(key) != 0; }
    bool IsKeyDown(uint32_t key) const override { return down.count(key) != 0 || pressed.count(key) != 0; }
};

// Key codes.
constexpr uint32_t kLeftCtrl = 0xe0, kLeftAlt = 0xe2, kKey1 = 0x1e, kMinus = 0x2d, kEquals = 0x2e, kOpen = 0x2f,
                   kClose = 0x30, kF = 0x09, kI = 0x0c, kT = 0x17, kE = 0x08;

std::string Describe(const KWMenu* menu)
{
    std::string out;
    if (!menu) return "(none)";
    for (KWListNode* n = menu->m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        if (!item->m_pData) continue;
        out += item->m_Text.Text();
        if (item->m_pSubMenu)
            out += "[" + Describe(item->m_pSubMenu) + "]";
        else {
            char id[16];
            std::snprintf(id, sizeof id, ":%x", unsigned(item->m_Id));
            out += id;
        }
        out += ";";
    }
    return out;
}

// A geometry file with two entities, a 16 x 16 texture, a group sub-file and,
// when asked, a sub-zone.
std::vector<uint8_t> AssetFile(HashCode code, bool subZone)
{
    GeoFileBuilder b(code);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    b.AddEntityEntry(0x02000002, b.AddEntity(0));
    GeoFileBuilder::Texture t;
    t.width = t.height = 16;
    t.format = 6;
    t.images = {std::vector<uint8_t>(GeoFileBuilder::Texture::LevelBytes(6, 16, 16), 0xff)};
    b.AddTexture(0x06000001, t);
    b.AddPart(0x08020001);
    if (subZone) b.AddPart(0x23000001);
    return GeoFileSet::Bytes(b);
}

// The section of that full name anywhere under `from` (0 when none).
uint32_t FindSection(KWInfoTree& t, const char* name, uint32_t from = 0)
{
    for (KWWatchSection* s = t.Section(from).m_pFirstChild; s; s = s->m_pNext) {
        if (std::strcmp(s->m_pName, name) == 0) return t.IndexOf(s);
        if (const uint32_t inner = FindSection(t, name, t.IndexOf(s))) return inner;
    }
    return 0;
}

int32_t InsideFrustum(const KWBox&) { return KW_FRUSTUM_INSIDE; }

std::vector<uint8_t> EmptyFile(HashCode code) { return GeoFileSet::Bytes(GeoFileBuilder(code)); }

class Viewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Keyboard = &keys;
        g_PadInput = &pad;
        watcher = new KWWatcher();
        ASSERT_TRUE(watcher->CreateDefaultSections());
        env = new TestSupport::TestItemEnv;
    }
    void TearDown() override
    {
        CloseAll();
        delete env;
        KWWatcher::DeleteInstance();
        g_PadInput = nullptr;
        g_Keyboard = nullptr;
        g_ParentRenderState.mode = 0;
        g_ParentRenderState.flags &= uint16_t(~1u);
    }
    void CloseAll()
    {
        // Windows go newest first, as the display deletes them.
        while (KWListNode* n = display.m_Windows.m_pLast) {
            display.m_Windows.Remove(n);
            delete KWWnd::FromListNode(n);
        }
        viewer = nullptr;
    }
    void Flush() { display.DeletePendingWindows(); }
    GeoViewer* Open()
    {
        viewer = new GeoViewer;
        viewer->SetRectValues(0, 16, 640, 464);
        display.AddWindow(viewer);
        viewer->UpdateScreenRects();
        viewer->Update();
        return viewer;
    }
    // One frame: the update (input), the draw (preview), keys released.
    void Frame(bool draw = true)
    {
        viewer->OnUpdate();
        if (draw) {
            viewer->ClearText();
            viewer->OnDraw();
        }
        keys.pressed.clear();
    }
    std::string Row(KWWnd* w, uint32_t r)
    {
        char text[512];
        w->RowText(r, text, sizeof text);
        return text;
    }
    std::string AllRows(KWWnd* w)
    {
        std::string s;
        for (uint32_t r = 0; r < w->m_Rows; ++r) s += Row(w, r) + "\n";
        return s;
    }
    int WindowCount() const
    {
        int n = 0;
        for (KWListNode* node = display.m_Windows.m_pFirst; node; node = node->m_pNext) ++n;
        return n;
    }
    template <typename T>
    int CountOf() const
    {
        int n = 0;
        for (KWListNode* node = display.m_Windows.m_pFirst; node; node = node->m_pNext)
            if (dynamic_cast<T*>(KWWnd::FromListNode(node))) ++n;
        return n;
    }

    ScopedSettingsFile settings;
    StubDisplay display;
    Keys keys;
    KWPadInput pad;
    KWMousePos mouse{0, 0};
    KWWatcher* watcher = nullptr;
    TestSupport::TestItemEnv* env = nullptr;
    GeoViewer* viewer = nullptr;
    TestSupport::ScopedScreen screen{display, &mouse};
};

// ---- File lists --------------------------------------------------------------------

TEST_F(Viewer, FileListsByKindTypeBitsAndLetterWithTheIndexUnchanged)
{
    GeoFileSet set;
    set.Mount({{0x01000002, {}, 10, "LEVELS\\BETA.GEO", 248, 0},
               {0x01000001, {}, 10, "LEVELS\\ALPHA.GEO", 248, 0x4 | 0x10},
               {0x01000003, {}, 10, "JUNGLE.GEO", 248, 0},
               {0x01000004, {}, 10, "0ZONE.GEO", 248, 0x4},
               {0x01000005, {}, 10, "HIDDEN.GEO", 248, 0x40000000},
               {0x01000006, {}, 10, "OLD.GEO", 7, 0},
               {0x01000007, {}, 10, "ZERO.GEO", 0, 0},
               {0x2100e001, {}, 10, "SOUND\\FX1.STR", 5, 0},
               {0x21000002, {}, 10, "SOUND\\MUSIC.STR", 5, 0}});
    KWPackedFileIndex& index = *g_LoadQueue->m_Indexes.GetData()[0];
    std::vector<HashCode> order;
    for (int i = 0; i < index.GetEntryCount(); ++i) order.push_back(index.GetEntry(i).m_HashCode);

    GeoViewer* v = Open();
    struct Case {
        int list;
        const char* items;
    } const cases[] = {
        {GeoViewer::kAllFiles,
         "+Full List:40000;0ZONE.GEO:1000004;JUNGLE.GEO:1000003;ALPHA.GEO:1000001;BETA.GEO:1000002;"},
        {GeoViewer::kAnmFiles, "JUNGLE.GEO:1000003;BETA.GEO:1000002;"},
        {GeoViewer::kMapFiles, "0ZONE.GEO:1000004;ALPHA.GEO:1000001;"},
        {GeoViewer::kErrFiles, "ALPHA.GEO:1000001;"},
        {GeoViewer::kAbcFiles,
         "'0' List[0ZONE.GEO:1000004;JUNGLE.GEO:1000003;];'A' List[ALPHA.GEO:1000001;];'B' List[BETA.GEO:1000002;];"},
        {GeoViewer::kOldFiles, "OLD.GEO      - 0007:0;"},
        {GeoViewer::kSfxFiles, "FX1.STR:2100e001;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Describe(v->m_pFileLists[c.list]), c.items) << c.list;
    EXPECT_EQ(v->m_pFileLists[GeoViewer::kUnusedList], nullptr);

    // The full list adds the hidden file and offers the small list.
    v->OnCommand(GeoViewer::kCmdFullList);
    EXPECT_EQ(Describe(v->m_pFileLists[GeoViewer::kAllFiles]),
              "+Small List:40000;0ZONE.GEO:1000004;HIDDEN.GEO:1000005;JUNGLE.GEO:1000003;ALPHA.GEO:1000001;"
              "BETA.GEO:1000002;");
    v->OnCommand(GeoViewer::kCmdFullList);
    EXPECT_EQ(Describe(v->m_pFileLists[GeoViewer::kAllFiles]).substr(0, 16), "+Full List:40000");

    // The mounted index keeps its order and its lookups.
    for (int i = 0; i < index.GetEntryCount(); ++i) EXPECT_EQ(index.GetEntry(i).m_HashCode, order[size_t(i)]);
    EXPECT_NE(g_LoadQueue->FindEntryByHash(0x01000003), nullptr);
    EXPECT_NE(index.FindByName("JUNGLE.GEO"), nullptr);
    CloseAll();
}

// ---- History -----------------------------------------------------------------------

TEST_F(Viewer, HistoryOrderDropsAndShortcuts)
{
    {
        // Without a load queue no history code can be looked up: no history items.
        KWSettingsSection s("FileHistory");
        s.SetUnsigned("FileHistory0", 0x01000002);
    }
    ASSERT_EQ(g_LoadQueue, nullptr);
    const std::string withoutQueue = Describe(Open()->m_pFileMenu);
    EXPECT_EQ(withoutQueue.substr(withoutQueue.size() - 12), "---------:0;") << withoutQueue;
    CloseAll();

    GeoFileSet set;
    std::vector<GeoFileSet::File> files;
    for (HashCode c = 0x01000001; c <= 0x01000006; ++c) files.push_back({c, EmptyFile(c), -1, "", 248, 0});
    set.Mount(files);
    {
        KWSettingsSection s("FileHistory");
        s.SetUnsigned("FileHistory0", 0x01000099);  // names no present file
        s.SetUnsigned("FileHistory1", 0x01000002);
    }
    GeoViewer* v = Open();
    auto history = [&] {
        std::string out;
        for (HashCode c : v->m_History) out += std::to_string(c & 0xff);
        return out;
    };
    auto items = [&] {
        // The history items follow the second separator of "File".
        const std::string all = Describe(v->m_pFileMenu);
        return all.substr(all.rfind("---------:0;") + 12);
    };
    EXPECT_EQ(items(), "F01000002.GEO:1000002;");  // the absent code adds no item

    struct Step {
        HashCode load;
        const char* history;
    } const steps[] = {
        {0x01000001, "12000"},  // the absent code is dropped at the write
        {0x01000001, "12000"},  // already first: unchanged
        {0x01000002, "21000"},
        {0x01000003, "32100"}, {0x01000004, "43210"}, {0x01000005, "54321"},
        {0x01000006, "65432"},  // a sixth drops the oldest
    };
    for (const Step& s : steps) {
        v->OnCommand(int32_t(s.load));
        EXPECT_EQ(history(), s.history) << std::hex << s.load;
        EXPECT_EQ(v->m_FileHash, s.load);
    }
    EXPECT_EQ(items(), "F01000006.GEO:1000006;F01000005.GEO:1000005;F01000004.GEO:1000004;F01000003.GEO:1000003;"
                       "F01000002.GEO:1000002;");
    // Rebuilding the history items leaves the file lists whole.
    EXPECT_EQ(Describe(v->m_pFileLists[GeoViewer::kAllFiles]),
              "+Full List:40000;F01000001.GEO:1000001;F01000002.GEO:1000002;F01000003.GEO:1000003;"
              "F01000004.GEO:1000004;F01000005.GEO:1000005;F01000006.GEO:1000006;");
    {
        KWSettingsSection s("FileHistory");
        EXPECT_EQ(s.GetUnsigned("FileHistory0", 0), 0x01000006u);
        EXPECT_EQ(s.GetUnsigned("FileHistory4", 0), 0x01000002u);
    }

    // Left Ctrl + 3 loads the third without touching the history.
    keys.down = {kLeftCtrl};
    keys.pressed = {kKey1 + 2};
    Frame(false);
    EXPECT_EQ(v->m_FileHash, 0x01000004u);
    EXPECT_EQ(history(), "65432");
    // An empty slot does nothing.
    v->m_History[4] = 0;
    keys.pressed = {kKey1 + 4};
    Frame(false);
    EXPECT_EQ(v->m_FileHash, 0x01000004u);
    EXPECT_NE(GetGeoFile(0x01000004)->GetImage(), nullptr);
    // Left Ctrl + 6 names no slot, with every option of the viewer on.
    v->m_Paused = v->m_FullList = v->m_ApplyMotion = v->m_DisplayMotion = v->m_ApplyLights = 1;
    keys.pressed = {kKey1 + 5};
    Frame(false);
    EXPECT_EQ(v->m_FileHash, 0x01000004u);
    keys.down.clear();
    CloseAll();
}

// ---- Stepping ----------------------------------------------------------------------

TEST_F(Viewer, StepFileWrapsInNameOrderSkippingOtherEntries)
{
    GeoFileSet set;
    set.Mount({{0x01000003, EmptyFile(0x01000003), -1, "C.GEO", 248, 0},
               {0x01000001, EmptyFile(0x01000001), -1, "A.GEO", 248, 0},
               {0x21000001, {}, 10, "B.STR", 5, 0},
               {0x01000009, {}, 10, "BB.GEO", 7, 0},  // not a present geometry file
               {0x01000004, EmptyFile(0x01000004), -1, "D.GEO", 248, 0}});
    GeoViewer* v = Open();
    struct Case {
        uint32_t key;
        HashCode expected;
    } const cases[] = {{kClose, 0x01000001}, {kClose, 0x01000003}, {kClose, 0x01000004},
                       {kClose, 0x01000001}, {kOpen, 0x01000004},  {kOpen, 0x01000003}};
    for (const Case& c : cases) {
        keys.pressed = {c.key};
        Frame(false);
        EXPECT_EQ(v->m_FileHash, c.expected);
    }
    // With no file loaded "[" starts at the last entry; stepping keeps the history.
    CloseAll();
    v = Open();
    keys.pressed = {kOpen};
    Frame(false);
    EXPECT_EQ(v->m_FileHash, 0x01000004u);
    EXPECT_EQ(v->m_History[0], 0u);
    // ... and "]" at the first.
    CloseAll();
    v = Open();
    keys.pressed = {kClose};
    Frame(false);
    EXPECT_EQ(v->m_FileHash, 0x01000001u);
    CloseAll();
}

TEST_F(Viewer, StepFileWithoutGeometryFilesLoadsNothing)
{
    GeoFileSet set;
    set.Mount({{0x21000001, {}, 10, "B.STR", 5, 0}, {0x01000009, {}, 10, "OLD.GEO", 7, 0}});
    GeoViewer* v = Open();
    v->StepFile(1);
    v->StepFile(-1);
    EXPECT_EQ(v->m_FileHash, 0xffffffffu);
    CloseAll();
}

TEST_F(Viewer, AssetStepsByKeysPadAndPointer)
{
    GeoViewer* v = Open();
    // "=" held: one step at the press, still one at frame 52, two at frame 53.
    keys.down = {kEquals};
    for (int frame = 1; frame <= 53; ++frame) {
        Frame(false);
        if (frame == 1 || frame == 52) {
            EXPECT_EQ(v->m_AssetIndex, 1) << frame;
        }
    }
    EXPECT_EQ(v->m_AssetIndex, 2);
    keys.down.clear();
    Frame(false);
    // The pad's button steps back the same way; a release starts over.
    pad.m_Raw[0] = 0x100000;
    Frame(false);
    EXPECT_EQ(v->m_AssetIndex, 1);
    Frame(false);
    EXPECT_EQ(v->m_AssetIndex, 1);
    pad.m_Raw[0] = 0;
    Frame(false);
    keys.down = {kMinus};
    Frame(false);
    EXPECT_EQ(v->m_AssetIndex, 0);
    keys.down.clear();
    // Side buttons step unless paused (event 2 toggles the pause).
    v->OnMouseDown(16);
    EXPECT_EQ(v->m_AssetIndex, 1);
    v->OnMouseDown(8);
    EXPECT_EQ(v->m_AssetIndex, 0);
    v->OnMouseDown(2);
    v->OnMouseDown(16);
    EXPECT_EQ(v->m_AssetIndex, 0);
    EXPECT_EQ(v->m_Paused, 1);
    CloseAll();
}

// ---- Commands ----------------------------------------------------------------------

TEST_F(Viewer, RenderModeCommandsChangeOnlyModeAndFlag)
{
    GeoViewer* v = Open();
    struct Case {
        int32_t id;
        uint8_t mode;
        int flag;  // -1: unchanged
    } const cases[] = {{0x30000, 0, 0}, {0x30001, 6, 1}, {0x30002, 1, 0}, {0x30003, 0, 1},
                       {0x30004, 2, 0}, {0x30005, 3, 1}, {0x30006, 7, -1}};
    for (int before : {0, 1}) {
        for (const Case& c : cases) {
            g_ParentRenderState.flags = uint16_t(0x8000 | before);
            g_ParentRenderState.mode = 9;
            const uint32_t kind = v->m_AssetKind;
            EXPECT_TRUE(v->OnCommand(c.id));
            EXPECT_EQ(g_ParentRenderState.mode, c.mode) << std::hex << c.id;
            EXPECT_EQ(g_ParentRenderState.flags, uint16_t(0x8000 | (c.flag < 0 ? before : c.flag))) << c.id;
            EXPECT_EQ(v->m_AssetKind, kind);
        }
    }
    g_ParentRenderState.flags = 0;
    CloseAll();
}

TEST_F(Viewer, WindowCommandsOpenOneEachAndAnotherAfterAClose)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    const int before = WindowCount();
    // Ctrl+F and Ctrl+I open the two reports on their own; the commands then open no second one.
    keys.down = {kLeftCtrl};
    keys.pressed = {kF, kI};
    Frame(false);
    keys.down.clear();
    EXPECT_EQ(WindowCount(), before + 2);
    EXPECT_NE(v->m_pFileInfoWnd, nullptr);
    EXPECT_NE(v->m_pInfoWnd, nullptr);
    v->OnCommand(GeoViewer::kCmdFileReport);
    v->OnCommand(GeoViewer::kCmdFileReport);
    v->OnCommand(GeoViewer::kCmdAssetReport);
    EXPECT_EQ(WindowCount(), before + 2);
    ASSERT_NE(v->m_pFileInfoWnd, nullptr);
    ASSERT_NE(v->m_pInfoWnd, nullptr);
    EXPECT_EQ(v->m_pInfoWnd->m_Which, GeoViewerInfoWnd::kAssetReport);
    EXPECT_EQ(v->m_pInfoWnd->m_Flags & 0xffffu, 0x451eu);
    EXPECT_EQ(v->m_pFileInfoWnd->m_Rect[3], 480 - 38);
    // Opened on a loaded file, the file report shows that file at once.
    KWInfoTree& report = *v->m_pFileInfoWnd->m_pTree;
    EXPECT_EQ(report.GetValue(report.FindItem("HashCode")), 0x01000001u);
    // Closed, the field empties; the next command opens a new one.
    v->m_pInfoWnd->OnClose();
    Flush();
    EXPECT_EQ(v->m_pInfoWnd, nullptr);
    v->OnCommand(GeoViewer::kCmdAssetReport);
    EXPECT_NE(v->m_pInfoWnd, nullptr);

    // Each debug-window command opens its own kind of window.
    struct Open {
        int32_t id;
        int watch, resource, stats;
    } const opens[] = {{int32_t(GeoViewer::kCmdResourceWnd), 0, 1, 0},
                       {int32_t(GeoViewer::kCmdStatsWnd), 0, 1, 1},
                       {int32_t(GeoViewer::kCmdWatchWnd), 1, 1, 1}};
    for (const Open& o : opens) {
        v->OnCommand(o.id);
        EXPECT_EQ(CountOf<PCWatchWnd>(), o.watch) << std::hex << o.id;
        EXPECT_EQ(CountOf<PCResourceWnd>(), o.resource) << std::hex << o.id;
        EXPECT_EQ(CountOf<PCNuStatsWnd>(), o.stats) << std::hex << o.id;
    }
    // Nothing for the items without an action, or for ids of no asset kind.
    const int now = WindowCount();
    const HashCode file = v->m_FileHash;
    for (int32_t id : {0, int32_t(GeoViewer::kCmdLoadElf), int32_t(GeoViewer::kCmdOpenWnd), 0x10001, 0x9000}) EXPECT_TRUE(v->OnCommand(id));
    EXPECT_EQ(WindowCount(), now);
    EXPECT_EQ(v->m_FileHash, file);
    EXPECT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kEntity));
    // 0xffffffff closes the viewer.
    EXPECT_TRUE(v->OnCommand(GeoViewer::kCmdClose));
    EXPECT_TRUE(v->m_Flags & KWWnd::kDeletePending);
    CloseAll();
}

TEST_F(Viewer, AssetCommandsSkinsAndKindChanges)
{
    GeoViewer* v = Open();
    struct Case {
        int32_t id;
        uint32_t kind;
        int32_t index, skin;
    } const cases[] = {
        {0x5003, GeoViewer::kEntity, 0, 0},   // a skin id without an animation: nothing
        {0x1002, GeoViewer::kEntity, 2, 0},
        {0x2001, GeoViewer::kAnim, 1, 0},
        {0x5003, GeoViewer::kAnim, 1, 3},     // with an animation: only the skin
        {0x5000, GeoViewer::kAnim, 1, 0},
        {0x7004, GeoViewer::kTexture, 4, 0},
    };
    for (const Case& c : cases) {
        v->OnCommand(c.id);
        EXPECT_EQ(v->m_AssetKind, c.kind) << std::hex << c.id;
        EXPECT_EQ(v->m_AssetIndex, c.index) << std::hex << c.id;
        EXPECT_EQ(v->m_ShownIndex, c.index) << std::hex << c.id;
        EXPECT_EQ(v->m_SkinIndex, c.skin) << std::hex << c.id;
    }
    // A change of kind resets the view (zoom and camera).
    v->m_Zoom = 7;
    v->m_Camera.m_Position = {3, 3, 3, 0};
    v->OnCommand(0x7001);
    EXPECT_EQ(v->m_Zoom, 7.0f);
    v->OnCommand(0x1000);
    EXPECT_EQ(v->m_Zoom, 1.0f);
    EXPECT_EQ(v->m_Camera.m_Position.z, -5.0f);
    CloseAll();
}

TEST_F(Viewer, SfxEntryLoadsItsBankAndKeepsTheShownFile)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0},
               {0x2103e005, {}, 10, "FX.STR", 5, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    v->OnCommand(0x2103e005);
    EXPECT_EQ(v->m_FileHash, 0x01000001u);
    EXPECT_NE(GetGeoFile(0x01000001)->GetImage(), nullptr);
    EXPECT_EQ(v->m_History[0], 0x01000001u);
    CloseAll();
}

// ---- Loading -----------------------------------------------------------------------

TEST_F(Viewer, MalformedFilesShowTheirLineAndNoMenusThenTheNextLoads)
{
    std::vector<uint8_t> truncated = AssetFile(0x01000002, false);
    truncated.resize(100);
    std::vector<uint8_t> badTable = AssetFile(0x01000003, false);
    const uint32_t huge = 0x7fff;  // entity table count far past the file
    std::memcpy(badTable.data() + 64 + 8 * 2, &huge, 2);
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "GOOD.GEO", 248, 0},
               {0x01000002, truncated, -1, "SHORT.GEO", 248, 0},
               {0x01000003, badTable, -1, "TABLE.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    EXPECT_EQ(Describe(v->m_pViewMenu).substr(0, 20), "Load Elf:50000;Entit");
    for (HashCode bad : {0x01000002u, 0x01000003u}) {
        v->OnCommand(int32_t(bad));
        EXPECT_EQ(Describe(v->m_pViewMenu), "");
        Frame();
        const std::string line = Row(v, 1);
        EXPECT_EQ(line.substr(0, bad == 0x01000002u ? 9 : 9), bad == 0x01000002u ? "SHORT.GEO" : "TABLE.GEO");
        EXPECT_NE(line.find(" : "), std::string::npos) << line;
        if (bad == 0x01000002u) {
            EXPECT_NE(line.find("truncated header"), std::string::npos) << line;
        }
        // The text is red.
        EXPECT_EQ(v->m_pText[v->m_Columns * 1] >> 8 & 0x3f, 0x30) << std::hex << v->m_pText[v->m_Columns];
    }
    v->OnCommand(0x01000001);
    Frame();
    EXPECT_EQ(Row(v, 1).find("GOOD.GEO"), std::string::npos);
    EXPECT_NE(Describe(v->m_pViewMenu).find("Entity["), std::string::npos);
    CloseAll();
}

// The first update opens the menu bar, unless flag bit 0 of the window is set.
TEST_F(Viewer, FirstUpdateOpensTheMenuBarUnlessFlagBitZeroIsSet)
{
    for (bool flagged : {false, true}) {
        viewer = new GeoViewer;
        if (flagged) viewer->m_Flags |= 1;
        viewer->SetRectValues(0, 16, 640, 464);
        display.AddWindow(viewer);
        viewer->UpdateScreenRects();
        viewer->Update();
        ASSERT_NE(viewer->m_pMenu, nullptr);
        EXPECT_EQ(viewer->m_pMenu->IsOpen(), !flagged) << flagged;
        CloseAll();
    }
}

TEST_F(Viewer, LoadingBuildsTheAssetMenusInViewOrder)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0},
               {0x01000000, EmptyFile(0x01000000), -1, "FIRST.GEO", 248, 0}});
    GeoViewer* v = Open();
    EXPECT_EQ(Describe(v->m_pViewMenu), "");
    v->OnCommand(0x01000001);
    EXPECT_EQ(Describe(v->m_pViewMenu), "Load Elf:50000;Entity[*Entity_0:1000;*Entity_1:1001;];"
                                        "Texture[*Texture_0:7000;];");
    EXPECT_EQ(Describe(v->m_pMenu).substr(0, 5), "File[");
    const std::string file = Describe(v->m_pFileMenu);
    EXPECT_NE(file.find("---------:0;Game:10002;Restart:10003;---------:0;"), std::string::npos) << file;
    // Every id from the first geometry file code up names a file, the first code too.
    v->OnCommand(0x01000000);
    EXPECT_EQ(v->m_FileHash, 0x01000000u);
    EXPECT_NE(v->GetImage(), nullptr);
    CloseAll();
}

// The display's draw walk goes on past the viewer to the windows after it: with no file,
// with a file that is not there, with a file shown.
TEST_F(Viewer, WindowsAfterTheViewerKeepUpdatingAndDrawing)
{
    struct Counting : KWWnd {
        int draws = 0, updates = 0;
        bool OnDraw() override
        {
            ++draws;
            return true;
        }
        bool OnUpdate() override
        {
            ++updates;
            return true;
        }
    };
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0}});
    GeoViewer* v = Open();
    auto* after = new Counting;
    after->m_Flags = v->m_Flags;  // placed like the viewer, so after it
    after->SetRectValues(0, 0, 40, 40);
    display.AddWindow(after);
    bool viewerFirst = false;
    for (KWListNode* n = display.m_Windows.m_pFirst; n && KWWnd::FromListNode(n) != after; n = n->m_pNext)
        viewerFirst = viewerFirst || KWWnd::FromListNode(n) == v;
    ASSERT_TRUE(viewerFirst);
    for (int32_t file : {0, 0x01000009, 0x01000001}) {
        if (file) v->OnCommand(file);
        const int before = after->draws, updatesBefore = after->updates;
        display.UpdateWindows();
        EXPECT_EQ(after->updates, updatesBefore + 1) << std::hex << file;
        display.DrawWindows();
        EXPECT_EQ(after->draws, before + 1) << std::hex << file;
    }
    CloseAll();
}

// ---- Camera and model --------------------------------------------------------------

TEST_F(Viewer, ResetZoomAndMapTurns)
{
    GeoViewer* v = Open();
    KWString trace;
    v->m_Camera.m_pTrace = &trace;
    v->m_Camera.m_TraceFlags = 1;
    v->OnCommand(0x2000);  // an animation: reset turns it to face the camera
    EXPECT_EQ(v->m_Camera.m_Position.y, 1.0f);
    EXPECT_EQ(v->m_Camera.m_Position.z, -5.0f);
    EXPECT_EQ(v->m_Camera.m_Target.z, 0.0f);
    EXPECT_NE(std::string(trace.Text()).find("SetPosition(0.000000,1.000000,-5.000000,0.000000)"), std::string::npos);
    EXPECT_NE(std::string(trace.Text()).find("SetTarget(0.000000,1.000000,0.000000,0.000000)"), std::string::npos);
    EXPECT_NEAR(v->m_ModelMatrix.m[0][0], -1.0f, 1e-5f);
    EXPECT_NEAR(v->m_ModelMatrix.m[2][2], -1.0f, 1e-5f);
    v->m_Camera.m_pTrace = nullptr;

    // Texture zoom within 1..25.
    v->OnCommand(0x7000);
    for (int i = 0; i < 60; ++i) {
        v->OnMouseDown(64);
        Frame(false);
    }
    EXPECT_EQ(v->m_Zoom, 25.0f);
    for (int i = 0; i < 60; ++i) {
        v->OnMouseDown(32);
        Frame(false);
    }
    EXPECT_EQ(v->m_Zoom, 1.0f);

    // Map turns in whole degrees of pointer movement (640 pixels wide).
    v->OnCommand(0x4000);
    v->OnMouseDown(1);
    for (int dx : {3, 4}) {
        v->ResetView();
        v->OnMouseMove(dx, 0);
        Frame(false);
        const float turned = std::atan2(v->m_Camera.m_Target.x - v->m_Camera.m_Position.x,
                                        v->m_Camera.m_Target.z - v->m_Camera.m_Position.z) * 180.0f / 3.14159265f;
        EXPECT_NEAR(std::fabs(turned), dx == 3 ? 0.0f : 1.0f, 1e-3f) << dx;
        EXPECT_EQ(v->m_MouseDelta[0], 0);
    }
    v->OnMouseUp(1);
    // The pad turns it 3 degrees a frame.
    v->ResetView();
    pad.m_Analog[0][2] = 1.0f;
    Frame(false);
    pad.m_Analog[0][2] = 0.0f;
    const float turned = std::atan2(v->m_Camera.m_Target.x - v->m_Camera.m_Position.x,
                                    v->m_Camera.m_Target.z - v->m_Camera.m_Position.z) * 180.0f / 3.14159265f;
    EXPECT_NEAR(std::fabs(turned), 3.0f, 1e-3f);
    // A wheel notch moves the camera forward for one frame only.
    v->ResetView();
    v->OnMouseDown(32);
    Frame(false);
    EXPECT_NEAR(v->m_Camera.m_Position.z, -4.75f, 1e-5f);
    Frame(false);
    EXPECT_NEAR(v->m_Camera.m_Position.z, -4.75f, 1e-5f);
    CloseAll();
}

// ---- Previews ----------------------------------------------------------------------

TEST_F(Viewer, PreviewLinesClampAndSelectors)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    Frame();
    const uint32_t row = v->m_Rows - 7u;
    EXPECT_EQ(Row(v, row), " Draw Entity : 1/2") << AllRows(v);
    EXPECT_EQ(Row(v, row + 2), " Zdist : 5.0000  : Ls 0.00 : Vs 0.00");
    ASSERT_NE(v->m_pPreview, nullptr);
    // Past the end shows the last one.
    v->m_AssetIndex = 9;
    Frame();
    EXPECT_EQ(Row(v, row), " Draw Entity : 2/2");
    EXPECT_EQ(v->m_AssetIndex, 1);
    // The selectors: "." up, Ctrl + "," down (not below 0); flags on the item above 0.
    keys.pressed = {0x37};
    Frame();
    keys.pressed = {0x37};
    Frame();
    EXPECT_EQ(v->m_LsSelect, 0.5f);
    keys.down = {kLeftCtrl};
    keys.pressed = {0x36};
    Frame();
    keys.down.clear();
    EXPECT_EQ(v->m_VsSelect, 0.0f);
    Frame();
    ASSERT_NE(v->m_pPreview, nullptr);
    EXPECT_EQ(v->m_pPreview->m_RenderState.flags & 0x1800, 0x800);
    EXPECT_EQ(v->m_pPreview->m_RenderState.blendA, 128);
    EXPECT_EQ(v->m_pPreview->m_RenderState.keyA[1], 1);

    // A kind the file lacks: only the header lines (into the asset report window).
    v->OnCommand(GeoViewer::kCmdAssetReport);
    v->OnCommand(0x3000);
    Frame();
    EXPECT_EQ(Row(v, row), "");
    EXPECT_EQ(v->m_pPreview, nullptr);
    EXPECT_EQ(Row(v->m_pInfoWnd, 0).substr(0, 13), " Name    : A.");

    // The texture line; Alt+T selects it.
    keys.down = {kLeftAlt};
    keys.pressed = {kT};
    Frame();
    keys.down.clear();
    EXPECT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kTexture));
    EXPECT_EQ(Row(v, row), " Draw Texture: 1/1");
    keys.down = {kLeftAlt};
    keys.pressed = {kE};
    Frame();
    keys.down.clear();
    EXPECT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kEntity));
    CloseAll();
}

// A map is drawn from the viewer's camera (its position is where the environment
// looks from), and "=" steps to the next map, drawn from the frame after the step.
TEST_F(Viewer, MapsDrawFromTheViewerCameraAndStepToTheNext)
{
    GeoFileBuilder b(0x01000001);
    b.AddEntry(TestSupport::kGeoMaps, 0x05000001, b.AddMap(0, TestSupport::MapSpec::Row(1)));
    b.AddEntry(TestSupport::kGeoMaps, 0x05000002, b.AddMap(0, TestSupport::MapSpec::Row(1)));
    GeoFileSet set;
    set.Mount({{0x01000001, GeoFileSet::Bytes(b), -1, "M.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    v->OnCommand(int32_t(GeoViewer::kMap));
    Frame();
    // The map's view is drawn with the fog back at its start values.
    g_FogState.on = 1;
    g_FogState.colour = 0xff0000ffu;
    g_FogOverride.on = 1;
    Frame();
    EXPECT_EQ(g_FogState.on, 0);
    EXPECT_EQ(g_FogState.colour, 0x80808080u);
    EXPECT_EQ(g_FogOverride.on, 0);
    KWGeoFile* file = v->GetFile();
    ASSERT_NE(file, nullptr);
    const HashCode first = 0x80000000u | (GetGeoTableInfo(KW_GEOTABLE_MAP).m_HashType << 24);
    EXPECT_NE(env->FindMapItemByRef(file, first), nullptr);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.x, v->m_Camera.m_Position.x);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.y, v->m_Camera.m_Position.y);
    EXPECT_EQ(KWItemEnv::s_CameraPosition.z, v->m_Camera.m_Position.z);
    EXPECT_EQ(Row(v, v->m_Rows - 7u), " Draw Map : 1/2") << AllRows(v);
    keys.pressed = {kEquals};
    keys.down = {kEquals};
    Frame();
    keys.down.clear();
    Frame();
    EXPECT_EQ(v->m_AssetIndex, 1);
    EXPECT_NE(env->FindMapItemByRef(file, first | 1u), nullptr);
    EXPECT_EQ(Row(v, v->m_Rows - 7u), " Draw Map : 2/2") << AllRows(v);
    CloseAll();
}

// Alt with a kind's letter selects that kind's first asset.
TEST_F(Viewer, AltLettersSelectTheirKind)
{
    GeoFileBuilder b(0x01000001);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    TestSupport::ScriptSpec script;
    script.channelStates = {0};
    script.curves = {{0, {}}};
    script.events = {TestSupport::ScriptSpec::Short(12, 2), TestSupport::ScriptSpec::Short(18, 40)};
    b.AddScript(0x04000001, script);
    b.AddParticle(0x11000001, {});
    GeoFileSet set;
    set.Mount({{0x01000001, GeoFileSet::Bytes(b), -1, "K.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    Frame();
    ASSERT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kEntity));
    ASSERT_EQ(v->CountAssets(GeoViewer::kScript), 1) << AllRows(v);
    ASSERT_EQ(v->CountAssets(GeoViewer::kParticle), 1);
    const struct {
        uint32_t key;
        GeoViewer::AssetKind kind;
    } cases[] = {{0x16, GeoViewer::kScript}, {0x08, GeoViewer::kEntity}, {0x13, GeoViewer::kParticle}};
    for (const auto& c : cases) {
        keys.down = {kLeftAlt};
        keys.pressed = {c.key};
        Frame(false);
        keys.down.clear();
        EXPECT_EQ(v->m_AssetKind, uint32_t(c.kind)) << std::hex << c.key;
    }
    CloseAll();
}

// A drag turns the model by mouseDelta x -180 / extent whole degrees: 4 pixels of a
// 640-wide window turn it -1 degree about the vertical axis, 4 of a 464-high one -1
// degree about the horizontal axis; 3 pixels do not turn it.
TEST_F(Viewer, PointerDragTurnsTheModelAgainstTheDrag)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    ASSERT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kEntity));
    constexpr float kDegree = 3.14159265f / 180.0f;
    const struct {
        int32_t dx, dy;
        KWVector euler;
    } cases[] = {{4, 0, {0, -kDegree, 0, 0}},
                 {-4, 0, {0, kDegree, 0, 0}},
                 {0, 4, {-kDegree, 0, 0, 0}},
                 {3, 0, {0, 0, 0, 0}}};
    v->OnMouseDown(1);
    for (const auto& c : cases) {
        v->ResetView();
        v->OnMouseMove(c.dx, c.dy);
        Frame(false);
        const KWMatrix expected = KWMatrix::FromRotation(c.euler, KWEulerOrder(4));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(v->m_ModelMatrix.m[r][k], expected.m[r][k], 1e-5f) << c.dx << "," << c.dy << " [" << r << "][" << k << "]";
    }
    v->OnMouseUp(1);
    CloseAll();
}

// Without the pointer the pad drives the model: axes 0 and 1 move it by 0.05 a frame
// (up for the stick pushed down), axes 2 and 3 turn it by -2 degrees a frame.
TEST_F(Viewer, PadAxesMoveAndTurnTheModel)
{
    GeoFileSet set;
    set.Mount({{0x01000001, AssetFile(0x01000001, false), -1, "A.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    ASSERT_EQ(v->m_AssetKind, uint32_t(GeoViewer::kEntity));
    constexpr float kDegree = 3.14159265f / 180.0f;
    const struct {
        int axis;
        float value;
        KWVector euler, move;
    } cases[] = {{0, 1.0f, {0, 0, 0, 0}, {0.05f, 0, 0, 0}},
                 {1, 1.0f, {0, 0, 0, 0}, {0, -0.05f, 0, 0}},
                 {2, 1.0f, {0, -2 * kDegree, 0, 0}, {0, 0, 0, 0}},
                 {3, 1.0f, {-2 * kDegree, 0, 0, 0}, {0, 0, 0, 0}},
                 {3, -0.5f, {kDegree, 0, 0, 0}, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        v->ResetView();
        pad.m_Analog[0][c.axis] = c.value;
        Frame(false);
        pad.m_Analog[0][c.axis] = 0.0f;
        const KWMatrix expected = KWMatrix::FromRotation(c.euler, KWEulerOrder(4));
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(v->m_ModelMatrix.m[r][k], expected.m[r][k], 1e-5f) << c.axis << " [" << r << "][" << k << "]";
        EXPECT_NEAR(v->m_ModelMatrix.m[3][0], c.move.x, 1e-6f) << c.axis;
        EXPECT_NEAR(v->m_ModelMatrix.m[3][1], c.move.y, 1e-6f) << c.axis;
        EXPECT_NEAR(v->m_ModelMatrix.m[3][2], 0.0f, 1e-6f) << c.axis;
    }
    CloseAll();
}

// The skin chosen in the menu is bound to each animation preview; "Default" keeps the
// animation's own skin. "Apply Motion" moves the preview by the animation's root travel.
TEST_F(Viewer, ChosenSkinIsBoundToTheAnimationPreview)
{
    constexpr HashCode kSkin = 0x0D000001u, kOther = 0x0D000002u, kApart = 0x0D000003u, kWalk = 0x03000001u;
    TestSupport::AnimCacheScope cache;
    GeoFileBuilder b(0x01000001);
    GeoFileBuilder::SkinSpec skin;
    skin.parents = {0xFFFF, 0};
    b.AddEntry(TestSupport::kGeoAnimSkins, kSkin, b.AddSkin(0, skin));
    b.AddEntry(TestSupport::kGeoAnimSkins, kOther, b.AddSkin(0, skin));
    const int part = b.AddPart();
    // A skin in a part of its own, which the viewer loads before binding it.
    b.AddEntry(TestSupport::kGeoAnimSkins, kApart, b.AddSkin(b.AddPart(), skin));
    GeoFileBuilder::AnimSpec spec;
    spec.boneCount = 2;
    spec.key = kWalk;
    // The root travels along x as the animation plays.
    spec.rootAxes = KW_ROOT_TX;
    spec.endTranslation[0] = 10.0f;
    std::vector<TestSupport::KeyChannel> channels;
    const float travel[6] = {0, 10, 0, 0, 0, 0};
    channels.push_back(TestSupport::PolynomialChannel(travel, 10));
    for (int i = 1; i < 9; ++i) channels.push_back(TestSupport::ConstantChannel(0, 10));
    const std::vector<uint8_t> keys = TestSupport::EncodeKeyBlock(channels, 0, 10);
    b.AddAnimEntry(kWalk, b.AddAnim(part, spec), b.AddBlob(part, keys, 4), uint32_t(keys.size()));
    GeoFileBuilder::Built built = b.Build();
    built.image.Put32(built.EntryOffset(TestSupport::kGeoAnims, kWalk) + 28, kSkin);
    built.image.Put32(built.EntryOffset(TestSupport::kGeoAnimSkins, kSkin) + 16, kSkin);
    std::vector<uint8_t> bytes(built.size);
    std::memcpy(bytes.data(), built.image.words.data(), built.size);
    GeoFileSet set;
    set.Mount({{0x01000001, bytes, -1, "K.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    v->OnCommand(int32_t(GeoViewer::kAnim));
    Frame();  // the animation's part is loaded on the spot for its preview
    EXPECT_NE(v->m_pPreview, nullptr);
    EXPECT_EQ(v->GetImage()->GetSubFileState(uint32_t(part), false), KWFile::Loaded);
    auto model = [&]() -> HashCode {
        for (int i = 0; i < 20 && !v->m_pPreview; ++i) {
            Frame();
            GeoFileSet::PumpAll();
        }
        if (!v->m_pPreview) return 0;
        KWItemRender_SkinAnim* skel = static_cast<KWItemAnimator_Anim*>(v->m_pPreview)->m_pSkeleton;
        return skel ? skel->m_SlotRefs[3].m_Code : 0;
    };
    EXPECT_EQ(model(), kSkin);
    // The preview's lines: its place in the list, and the animation's time at the right,
    // marked as paused while the viewer is paused.
    const uint32_t row = v->m_Rows - 7u;
    EXPECT_EQ(Row(v, row).substr(0, 21), " Draw Animation : 1/1") << AllRows(v);
    EXPECT_EQ(Row(v, row).find("Frame  "), size_t(v->m_Columns - 14)) << AllRows(v);
    v->OnMouseDown(2);
    Frame();
    EXPECT_EQ(Row(v, row).find("Paused "), size_t(v->m_Columns - 14)) << AllRows(v);
    v->OnMouseDown(2);
    v->OnCommand(int32_t(GeoViewer::kSkin) | 2);  // "Animskin2"
    EXPECT_EQ(v->m_pPreview, nullptr);
    EXPECT_EQ(model(), kOther);
    v->OnCommand(int32_t(GeoViewer::kSkin) | 3);  // "Animskin3", from the other part
    EXPECT_EQ(model(), kApart);
    v->OnCommand(int32_t(GeoViewer::kSkin));  // "Default"
    EXPECT_EQ(model(), kSkin);
    // "Apply Motion" off: the playing preview stays where it stands; on, the root's
    // travel moves it.
    auto travelled = [&] {
        const float x = v->m_pPreview->m_Position.x;
        for (int i = 0; i < 3; ++i) Frame();
        return v->m_pPreview->m_Position.x - x;
    };
    EXPECT_EQ(travelled(), 0.0f);
    v->m_ApplyMotion = 1;
    EXPECT_NE(travelled(), 0.0f);
    CloseAll();
}

TEST_F(Viewer, PausedScriptStepsFrameByFrameAndLightsFillTheirRecord)
{
    GeoFileBuilder b(0x01000001);
    TestSupport::ScriptSpec script;
    script.channelStates = {0};
    script.curves = {{0, {}}};
    script.events = {TestSupport::ScriptSpec::Short(12, 2), TestSupport::ScriptSpec::Short(18, 40)};
    b.AddScript(0x04000001, script);
    GeoFileSet set;
    set.Mount({{0x01000001, GeoFileSet::Bytes(b), -1, "S.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    v->OnCommand(int32_t(GeoViewer::kScript));
    Frame();
    ASSERT_NE(v->m_pPreview, nullptr);
    v->OnMouseDown(2);  // pause
    // Right held: a step at the press, then every frame after 20 frames held.
    keys.down = {0x4f};
    std::vector<float> frames;
    for (int i = 0; i < 23; ++i) {
        Frame();
        frames.push_back(v->m_ScriptFrame);
    }
    keys.down.clear();
    EXPECT_EQ(frames[0], 1.0f);
    EXPECT_EQ(frames[19], 1.0f);
    EXPECT_EQ(frames[20], 2.0f);
    EXPECT_EQ(frames[22], 4.0f);
    Frame();
    EXPECT_EQ(Row(v, v->m_Rows - 7u).substr(v->m_Columns - 14), "Paused 4.0");
    keys.down = {0x50};  // Left steps back
    Frame();
    keys.down.clear();
    EXPECT_EQ(v->m_ScriptFrame, 3.0f);

    // "Apply Lights": three lights straight ahead in dim grey and a grey ambient colour.
    v->m_ApplyLights = 1;
    Frame();
    const KWDrawLighting& r = v->m_LightRecord;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.m_Directions[i][2], 1.0f);
        EXPECT_EQ(r.m_Colours[i][0], 0.2f);
        EXPECT_EQ(r.m_Colours[i][3], 1.0f);
    }
    EXPECT_EQ(r.m_Ambient[0], 0.4f);
    EXPECT_EQ(r.m_Ambient[3], 0.0f);
    CloseAll();
}

// "Apply Lights" hands the viewer's light record to the drawing of a mesh that takes
// directional lights, as its lighting block; turned off again, the mesh draws with the
// default block and without the three lights.
TEST_F(Viewer, ApplyLightsLightsTheMeshWithTheLightRecord)
{
    GeoFileBuilder b(0x01000001);
    TestSupport::MeshSpec mesh;
    mesh.flags |= KWGeoEntity::kFlagDirectionalLights;
    b.AddEntityEntry(0x02000001, b.AddMesh(0, mesh));
    GeoFileSet set;
    set.Mount({{0x01000001, GeoFileSet::Bytes(b), -1, "L.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000001);
    SetFrustumScript(InsideFrustum);
    // The window's draw pass queues the preview's meshes.
    const uint32_t savedPass = g_RenderPassFlags;
    g_RenderPassFlags = 3;
    for (bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        v->m_ApplyLights = on;
        for (KWRenderBucket& bucket : v->m_Buckets) bucket.Empty();
        SetCurrentView(v);
        Frame();
        const KWDrawRecord* drawn = nullptr;
        for (KWRenderBucket& bucket : v->m_Buckets)
            if (bucket.GetCount()) drawn = &bucket[0];
        if (!drawn) {
            ADD_FAILURE() << "the mesh queued no record";
            break;
        }
        EXPECT_EQ(drawn->m_Lighting.m_Ambient[0], on ? 0.4f : 0.5f);
        EXPECT_EQ(drawn->m_Lighting.m_Directions[1][2], on ? 1.0f : 0.0f);
        EXPECT_EQ(drawn->m_Lighting.m_Colours[2][0], on ? 0.2f : 0.0f);
        EXPECT_EQ(drawn->m_DirectionalCount, on ? 3 : 0);
    }
    g_RenderPassFlags = savedPass;
    SetFrustumScript(nullptr);
    CloseAll();
}

// ---- File report -------------------------------------------------------------------

TEST_F(Viewer, FileReportHeaderCountsAndSections)
{
    GeoFileSet set;
    const std::vector<uint8_t> plain = AssetFile(0x01000001, false);
    set.Mount({{0x01000001, plain, -1, "A.GEO", 248, 0},
               {0x01000002, AssetFile(0x01000002, true), -1, "Z.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(GeoViewer::kCmdFileReport);
    ASSERT_NE(v->m_pFileInfoWnd, nullptr);
    KWInfoTree& t = *v->m_pFileInfoWnd->m_pTree;
    EXPECT_EQ(FindSection(t, "Header Info"), 0u);  // no file: an empty tree
    v->OnCommand(0x01000001);
    auto value = [&t](const char* name) { return t.GetValue(t.FindItem(name)); };
    EXPECT_EQ(value("HashCode"), 0x01000001u);
    EXPECT_EQ(value("File Size"), uint32_t(plain.size()));
    EXPECT_EQ(value("Num Sections"), 2u);
    EXPECT_EQ(value("Num Entity's"), 2u);
    EXPECT_EQ(value("Num Textures"), 1u);
    EXPECT_EQ(value("Num Maps"), 0u);
    EXPECT_EQ(value("Mem Entity's"), 0u);
    EXPECT_STREQ(t.GetText(t.FindItem("Output User")), "");
    // The header's leaves show their names.
    for (const char* name : {"Version", "HashCode", "File Size", "File Time", "Num Sections", "Output User", "Elf Name"})
        EXPECT_NE(t.Item(t.FindItem(name)).m_User & KWInfoTree::kShowName, 0u) << name;
    EXPECT_NE(FindSection(t, "Base Section"), 0u);
    EXPECT_NE(FindSection(t, "SubFileGroup00"), 0u);
    EXPECT_NE(FindSection(t, "0:Memory Usage"), 0u);
    // The memory branch's total line shows its label alone, keyed by the sub-file.
    const uint32_t total = t.FindItem("0: ");
    ASSERT_NE(total, 0u);
    EXPECT_EQ(t.Item(total).m_User & KWInfoTree::kShowName, 0u);
    EXPECT_EQ(std::string(t.GetText(total)).substr(0, 19), "~C222Section Total:");
    EXPECT_EQ(FindSection(t, "MapSubZone Info"), 0u);
    EXPECT_EQ(t.FindItem("SubZoneSize"), 0u);
    EXPECT_EQ(FindSection(t, "Dependacy Info"), 0u);
    EXPECT_EQ(std::string(t.GetText(t.FindItem("SecSiz 0"))).substr(0, 20), "Base Section        ");
    EXPECT_EQ(std::string(t.GetText(t.FindItem("SecSiz 1"))).substr(0, 20), "SubFileGroup_000    ");

    v->OnCommand(0x01000002);
    ASSERT_NE(v->GetImage(), nullptr) << GetGeoFile(0x01000002)->m_LoadError.Text();
    EXPECT_NE(FindSection(t, "MapSubZone Info"), 0u);
    EXPECT_EQ(std::string(t.GetText(t.FindItem("SubZone0 :"))).substr(0, 22), "SubZone 0x23000001 : (");
    EXPECT_EQ(std::string(t.GetText(t.FindItem("SubZoneSize"))).substr(0, 20), "MapSubZone Sections ");
    CloseAll();
}

// Each preview kind heads the view with its name and "index/count".
TEST_F(Viewer, PreviewHeadingsOfParticlesAndSwooshes)
{
    GeoFileBuilder b(0x01000003);
    GeoFileBuilder::Texture t;  // the swooshes' texture
    t.width = t.height = 16;
    t.format = 6;
    t.images = {std::vector<uint8_t>(GeoFileBuilder::Texture::LevelBytes(6, 16, 16), 0xff)};
    b.AddTexture(0x06000001, t);
    b.AddParticle(0x11000001, {});
    b.AddParticle(0x11000002, {});
    b.AddSwoosh(0x19000001, {});
    b.AddSwoosh(0x19000002, {});
    b.AddSwoosh(0x19000003, {});
    GeoFileSet set;
    set.Mount({{0x01000003, GeoFileSet::Bytes(b), -1, "P.GEO", 248, 0}});
    GeoViewer* v = Open();
    v->OnCommand(0x01000003);
    ASSERT_NE(v->GetImage(), nullptr) << GetGeoFile(0x01000003)->m_LoadError.Text();
    const struct {
        int32_t id;
        const char* heading;
    } cases[] = {{0x6000, " Draw Particle : 1/2"}, {0x6001, " Draw Particle : 2/2"},
                 {0x8000, " Draw Swoosh : 1/3"},   {0x8002, " Draw Swoosh : 3/3"}};
    for (const auto& c : cases) {
        v->OnCommand(c.id);
        Frame();
        EXPECT_EQ(Row(v, v->m_Rows - 7u), c.heading) << AllRows(v);
    }
    CloseAll();
}

// ---- Lifetime ----------------------------------------------------------------------

TEST_F(Viewer, LifetimeRemovesWatchItemsAndOutlivesReportWindows)
{
    const bool autoLoad = g_GeoAutoLoad, subFileRelease = g_GeoSubFileRelease;
    GeoViewer* v = Open();
    EXPECT_TRUE(g_GeoAutoLoad);
    EXPECT_FALSE(g_GeoSubFileRelease);
    const uint32_t section = watcher->FindNode("GeoViewer", 1);
    ASSERT_NE(section, 0u);
    EXPECT_NE(watcher->FindItemInSection("Apply Motion", section), 0u);
    EXPECT_NE(watcher->FindItemInSection("Apply Lights", section), 0u);
    v->OnCommand(GeoViewer::kCmdFileReport);
    v->OnCommand(GeoViewer::kCmdAssetReport);
    GeoViewerInfoWnd* report = v->m_pFileInfoWnd;
    GeoViewerInfoWnd* asset = v->m_pInfoWnd;

    // The viewer goes first; its report windows stay and close later.
    display.m_Windows.Remove(&v->m_ListNode);
    delete v;
    viewer = nullptr;
    EXPECT_EQ(report->m_pViewer, nullptr);
    EXPECT_EQ(asset->m_pViewer, nullptr);
    EXPECT_EQ(watcher->FindItemInSection("Apply Motion", section), 0u);
    EXPECT_EQ(watcher->FindItemInSection("Display Motion", section), 0u);
    EXPECT_EQ(watcher->FindItemInSection("Apply Lights", section), 0u);
    EXPECT_EQ(g_GeoAutoLoad, autoLoad);
    EXPECT_EQ(g_GeoSubFileRelease, subFileRelease);
    report->OnClose();
    asset->OnClose();
    Flush();
    EXPECT_EQ(WindowCount(), 0);

    // A watch window still shows the section, without items.
    watcher->Section(watcher->FindNode("-Engine-", 0)).m_Flags |= KWWatchSection::kOpen;
    auto* watch = new PCWatchWnd;
    display.AddWindow(watch);
    watch->UpdateScreenRects();
    watch->Update();
    watch->OnDraw();
    EXPECT_NE(AllRows(watch).find("GeoViewer"), std::string::npos);
    EXPECT_EQ(AllRows(watch).find("Apply Motion"), std::string::npos);
    CloseAll();
}

}  // namespace
