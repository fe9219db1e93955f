// The debug window list and the trace controls.
#include "Kordwell/tools/KWDebugWndList.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/SettingsFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ScopedSettingsFile;
using TestSupport::SettingsFileBuilder;

namespace {

// Shared record that every RecordingWindow appends to from Open and from its destructor, so tests
// can compare both what happened and in which order. It outlives each test, which is why SetUp
// empties it.
std::vector<std::string> g_Calls;

// Stands in for an engine window: records what the list asks of it.
class RecordingWindow : public KWDebugWindow {
public:
    explicit RecordingWindow(const char* name, bool open = false) : m_Open(open) { m_Name = name; }
    ~RecordingWindow() override { g_Calls.push_back(std::string("delete ") + m_Name.Text()); }
    bool IsOpen() override { return m_Open; }
    void Open() override
    {
        g_Calls.push_back(std::string("open ") + m_Name.Text());
        m_Open = true;
    }
    void GetRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override
    {
        // Fixed placement; the saved X, Y, W and H are compared with these numbers.
        x = 10, y = 20, w = 300, h = 200;
    }
    bool m_Open;
};

class DebugWndList : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Calls.clear();
        (new KWWatcher())->CreateDefaultSections();
        // The list is built in place on MemAlloc storage, so it is ended through
        // DeleteDebugWndList and not with a plain delete.
        m_List = static_cast<KWDebugWndList*>(MemAlloc(sizeof(KWDebugWndList)));
        new (m_List) KWDebugWndList();
        // Needs the watcher and its default sections to exist already, because the controls are
        // registered under "-Engine-".
        ASSERT_TRUE(RegisterTraceControls(m_List));
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: the list goes before the watcher.
        DeleteDebugWndList();
        KWWatcher::DeleteInstance();
        // The switches are globals that stored settings can overwrite. Without this reset, the
        // zeros loaded by one test would reach the next, which expects 1.
        g_TraceSwitches = KWTraceSwitches();
    }

    ScopedSettingsFile m_Settings;
    KWDebugWndList* m_List = nullptr;
};

}  // namespace

TEST_F(DebugWndList, TraceControlsRegisterUnderEngine)
{
    KWWatcher& w = *g_Watcher;
    EXPECT_EQ(g_DebugWndList, m_List);
    // The second argument limits the search to what lies below that section, at any depth:
    // "Engine" is found under 1 although its direct parent is the trace section. A result of 0
    // means not found.
    const uint32_t trace = w.FindNode("TRACE Control", 1);
    ASSERT_NE(trace, 0u);
    EXPECT_EQ(w.Section(trace).m_Parent, w.FindNode("-Engine-", 0));
    const uint32_t engine = w.FindNode("Engine", 1);
    const uint32_t game = w.FindNode("Game", 1);
    EXPECT_EQ(w.Section(engine).m_Parent, trace);
    EXPECT_EQ(w.Section(game).m_Parent, trace);
    std::vector<std::string> names;
    for (KWWatchItem* i = w.Section(engine).m_pFirstItem; i; i = i->m_pNext) names.emplace_back(i->m_Name);
    for (KWWatchItem* i = w.Section(game).m_pFirstItem; i; i = i->m_pNext) names.emplace_back(i->m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"TRACE_INFO On", "Short Messages", "File Messages", "TRACE_INFO On",
                                               "Short Messages"}));
    for (KWWatchItem* i = w.Section(engine).m_pFirstItem; i; i = i->m_pNext) {
        // m_User holds the number of the item's value record.
        EXPECT_EQ(w.Value(i->m_User).m_Type, uint32_t(KWWatcher::kBool));
        EXPECT_EQ(i->m_Flags & 0x30, 0x30);  // editable and persistent
        EXPECT_EQ(*static_cast<uint8_t*>(i->m_pAddress), 1);
    }
}

TEST_F(DebugWndList, StoredSwitchValuesLoad)
{
    // SetUp has already registered the controls, and stored values are loaded during registration.
    // Both objects must therefore go and be rebuilt after the file is written and reloaded.
    DeleteDebugWndList();
    KWWatcher::DeleteInstance();
    SettingsFileBuilder()
        .Section("WatcherItems")
        .Unsigned(SettingsFileBuilder::WatchKey("Engine", "File Messages"), 0)
        .Unsigned(SettingsFileBuilder::WatchKey("Game", "Short Messages"), 0)
        .Write(m_Settings.Path());
    ScopedSettingsFile::Reload();
    (new KWWatcher())->CreateDefaultSections();
    m_List = static_cast<KWDebugWndList*>(MemAlloc(sizeof(KWDebugWndList)));
    new (m_List) KWDebugWndList();
    RegisterTraceControls(m_List);
    // The two stored keys arrive as 0; switches without a key keep their start value of 1.
    EXPECT_EQ(g_TraceSwitches.m_EngineFiles, 0);
    EXPECT_EQ(g_TraceSwitches.m_GameShort, 0);
    EXPECT_EQ(g_TraceSwitches.m_EngineShort, 1);
    EXPECT_EQ(g_TraceSwitches.m_GameInfo, 1);
}

TEST_F(DebugWndList, OpenWindowByMenuIdAndSavePlacement)
{
    auto* a = new RecordingWindow("Alpha");
    auto* b = new RecordingWindow("Beta", true);
    m_List->AddWindow(a);
    m_List->AddWindow(b);
    // Menu ids count up from 900 in the order of adding: 900 is Alpha, 901 is Beta, and 902 has no
    // window.
    m_List->SetOwner(this, 900);

    EXPECT_FALSE(m_List->OpenWindow(899));  // below the base
    EXPECT_TRUE(m_List->OpenWindow(902));   // past the last window
    EXPECT_TRUE(g_Calls.empty());

    EXPECT_TRUE(m_List->OpenWindow(900));
    EXPECT_TRUE(m_List->OpenWindow(901));  // already open: only the placement is written
    EXPECT_EQ(g_Calls, std::vector<std::string>{"open Alpha"});
    ScopedSettingsFile::Reload();
    for (const char* section : {"PCAlphaDebugWnd", "PCBetaDebugWnd"}) {
        KWSettingsSection s(section);
        EXPECT_EQ(s.GetUnsigned("X", 0), 10u);
        EXPECT_EQ(s.GetUnsigned("Y", 0), 20u);
        EXPECT_EQ(s.GetUnsigned("W", 0), 300u);
        EXPECT_EQ(s.GetUnsigned("H", 0), 200u);
        // The default of 9 tells a missing key from a stored 0 or 1.
        EXPECT_EQ(s.GetUnsigned("Visible", 9), 1u);
    }
    {
        // A window that is not shown is written as not visible.
        RecordingWindow closed("Delta");
        KWDebugWndList::SavePlacement(&closed);
        ScopedSettingsFile::Reload();
        EXPECT_EQ(KWSettingsSection("PCDeltaDebugWnd").GetUnsigned("Visible", 9), 0u);
    }

    // A window deleted by its owner leaves the list.
    delete a;
    EXPECT_EQ(m_List->m_pFirst->m_pWindow, b);
    EXPECT_EQ(m_List->m_pLast->m_pWindow, b);
    // Drops "open Alpha", "delete Delta" and "delete Alpha", leaving only what the list itself
    // deletes.
    g_Calls.clear();
    m_List->AddWindow(new RecordingWindow("Gamma"));
    // The list deletes the windows still in it, first to last. TearDown calls this again, so it
    // must accept that no list exists.
    DeleteDebugWndList();
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"delete Beta", "delete Gamma"}));
    EXPECT_EQ(g_DebugWndList, nullptr);
}
