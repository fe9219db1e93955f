// The watch registry and info trees.
#include "Kordwell/tools/KWInfoTree.h"
#include "Kordwell/tools/KWWatcher.h"
#include "tests/support/SettingsFileBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ScopedSettingsFile;
using TestSupport::SettingsFileBuilder;

namespace {

// Names of the child sections of a section, in list order.
std::vector<std::string> Children(KWWatchTree& t, uint32_t section)
{
    std::vector<std::string> v;
    for (KWWatchSection* s = t.Section(section).m_pFirstChild; s; s = s->m_pNext) v.emplace_back(s->m_Name);
    return v;
}

std::vector<std::string> Items(KWWatchTree& t, uint32_t section)
{
    std::vector<std::string> v;
    for (KWWatchItem* i = t.Section(section).m_pFirstItem; i; i = i->m_pNext) v.emplace_back(i->m_Name);
    return v;
}

class Watcher : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Watcher = new KWWatcher();
        ASSERT_TRUE(m_Watcher->CreateDefaultSections());
    }
    void TearDown() override { KWWatcher::DeleteInstance(); }

    ScopedSettingsFile m_Settings;
    KWWatcher* m_Watcher = nullptr;
};

}  // namespace

TEST_F(Watcher, SectionsAndItemsFormTheTree)
{
    KWWatcher& w = *m_Watcher;
    EXPECT_EQ(g_Watcher, m_Watcher);
    EXPECT_STREQ(w.Section(0).m_Name, "*ROOT*");
    EXPECT_EQ(Children(w, 0), (std::vector<std::string>{"-Engine-", "-Game-"}));
    const uint32_t engine = w.FindNode("-Engine-", 0);
    EXPECT_EQ(engine, 1u);
    EXPECT_EQ(w.FindNode("*ROOT*", 0), 0u);  // the root is never found

    const uint32_t display = w.AddSectionByName("Display", 0, "-Engine-", 1);
    const uint32_t capture = w.AddSectionByName("Screen Capture", engine, nullptr, 1);
    EXPECT_EQ(Children(w, engine), (std::vector<std::string>{"Display", "Screen Capture"}));
    EXPECT_EQ(w.Section(display).m_Parent, engine);
    EXPECT_EQ(w.FindNode("Display", 1), display);
    EXPECT_EQ(w.FindNode("Display", 2), 0u);
    EXPECT_EQ(w.FindNode("Display", 0), display);

    uint8_t a = 0, b = 0;
    float f = 0;
    const uint32_t ia = w.AddItem("SafeFrame", display, KWWatcher::kBool, &a);
    const uint32_t ib = w.AddItem("VSync", display, KWWatcher::kBool, &b);
    const uint32_t ic = w.AddItem("Continuous", capture, KWWatcher::kFloat, &f);
    EXPECT_EQ(Items(w, display), (std::vector<std::string>{"SafeFrame", "VSync"}));
    EXPECT_EQ(w.Item(ic).m_Parent, capture);
    EXPECT_EQ(w.Item(ia).m_User, ia);
    EXPECT_EQ(w.Value(ib).m_Type, uint32_t(KWWatcher::kBool));
    EXPECT_EQ(w.FindItem("VSync"), ib);
    EXPECT_EQ(w.FindItemInSection("VSync", capture), 0u);
    EXPECT_EQ(w.FindItemInSection("VSync", 999), ib);  // an invalid section searches all

    // Registration under a missing section registers nothing.
    EXPECT_EQ(w.AddItem("Lost", 0, KWWatcher::kBool, &a), 0u);
    EXPECT_EQ(w.AddItem("Lost", 999, KWWatcher::kBool, &a), 0u);
    w.SetItemPersistent(0, true);
    w.SetItemRange(0, 0, 7, 1, true);
}

TEST_F(Watcher, NamesAreCutTo14CharactersAndFoundByThoseCharacters)
{
    KWWatcher& w = *m_Watcher;
    // Sections and items registered under names around the 14-character copy, then
    // looked up by a different text of the same characters (the text pass) and by the
    // registered pointer.
    const struct {
        const char* name;
        const char* copy;
    } cases[] = {
        {"Thirteen Char", "Thirteen Char"},
        {"Fourteen Chars", "Fourteen Chars"},
        {"Fifteen Chars!!", "Fifteen Chars!"},
        {"A Very Long Section Name", "A Very Long Se"},
    };
    uint8_t v = 0;
    for (const auto& c : cases) {
        const uint32_t s = w.AddSection(c.name, 1);
        EXPECT_STREQ(w.Section(s).m_Name, c.copy) << c.name;
        EXPECT_EQ(w.Section(s).m_pName, c.name);
        const std::string same = c.name;
        EXPECT_EQ(w.FindNode(c.name, 0), s) << c.name;
        EXPECT_EQ(w.FindNode(same.c_str(), 0), s) << c.name;
        EXPECT_EQ(w.InsertSection(same.c_str(), 1, KWWatchTree::FindOrAdd), s) << c.name;
        // A shorter text is a different name.
        EXPECT_EQ(w.FindNode(std::string(c.copy, 12).c_str(), 0), 0u) << c.name;

        const uint32_t i1 = w.AddItem(c.name, s, KWWatcher::kU8, &v);
        EXPECT_STREQ(w.Item(i1).m_Name, c.copy);
        EXPECT_EQ(w.AddItem(same.c_str(), s, KWWatcher::kU8, &v), i1) << c.name;
        EXPECT_EQ(w.FindItem(same.c_str()), i1) << c.name;
        EXPECT_EQ(w.FindItemInSection(same.c_str(), s), i1) << c.name;
    }
    // Names that differ only after their 14th character share one record's copy; the
    // pointer pass still tells registered texts apart.
    const char* first = "A Very Long Section";
    const char* second = "A Very Long Second";
    EXPECT_EQ(w.FindNode(first, 0), w.FindNode("A Very Long Section Name", 0));
    const uint32_t other = w.AddSection(second, 1);
    EXPECT_EQ(w.FindNode(second, 0), other);
    // Two items of one section under such names: each is found by its own registered text,
    // in the section and over all items, whichever was registered first.
    const uint32_t firstItem = w.InsertItem(first, other, 1, KWWatchTree::AlwaysAdd);
    const uint32_t secondItem = w.InsertItem(second, other, 2, KWWatchTree::AlwaysAdd);
    ASSERT_NE(firstItem, secondItem);
    EXPECT_EQ(w.FindItemInSection(second, other), secondItem);
    EXPECT_EQ(w.FindItemInSection(first, other), firstItem);
    EXPECT_EQ(w.FindItem(second), secondItem);
    // Another text of those characters finds the first in the section's list.
    EXPECT_EQ(w.FindItemInSection(std::string(second).c_str(), other), firstItem);
}

TEST_F(Watcher, InsertModes)
{
    KWWatcher& w = *m_Watcher;
    // Two AddSection calls with one name make two sections; lookups find the lower.
    const uint32_t s1 = w.AddSection("Same", 1);
    const uint32_t s2 = w.AddSection("Same", 2);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(w.FindNode("Same", 0), s1);
    // FindOrAdd finds a section of that name anywhere; Refresh re-points its name.
    EXPECT_EQ(w.InsertSection("Same", 0, KWWatchTree::FindOrAdd), s1);
    const std::string other = "Same";
    EXPECT_EQ(w.InsertSection(other.c_str(), 0, KWWatchTree::Refresh), s1);
    EXPECT_EQ(w.Section(s1).m_pName, other.c_str());
    // s1 no longer holds this very text, s2 does: the pointer pass finds s2 first.
    const uint32_t child = w.InsertSectionUnder("Child", "Same");
    EXPECT_EQ(w.FindNode("Child", 0), child);
    EXPECT_EQ(w.Section(child).m_Parent, s2);

    // Items: FindOrAdd returns the existing one, Refresh overwrites its user word,
    // AlwaysAdd makes another.
    const uint32_t i1 = w.InsertItem("leaf", s1, 5, KWWatchTree::FindOrAdd);
    EXPECT_EQ(w.InsertItem("leaf", s1, 6, KWWatchTree::FindOrAdd), i1);
    EXPECT_EQ(w.Item(i1).m_User, 5u);
    EXPECT_EQ(w.InsertItem("leaf", s1, 7, KWWatchTree::Refresh), i1);
    EXPECT_EQ(w.Item(i1).m_User, 7u);
    EXPECT_NE(w.InsertItem("leaf", s1, 8, KWWatchTree::AlwaysAdd), i1);
    const uint32_t leaf2 = w.InsertItemUnder("leaf2", "Same", 1);
    EXPECT_EQ(w.FindItem("leaf2"), leaf2);
    EXPECT_EQ(w.Item(leaf2).m_Parent, s2);
    EXPECT_EQ(w.InsertItemUnder("leaf3", "Nowhere", 1), 0u);

    // AddItem twice with one name in one section re-points the same item.
    int32_t x = 0;
    uint16_t y = 0;
    const uint32_t a = w.AddItem("var", s2, KWWatcher::kS32, &x);
    EXPECT_EQ(w.AddItem("var", s2, KWWatcher::kU16, &y), a);
    EXPECT_EQ(w.Item(a).m_pAddress, &y);
    EXPECT_EQ(w.Value(a).m_Type, uint32_t(KWWatcher::kU16));
}

TEST_F(Watcher, RemovedRecordsAreReusedLowestFirst)
{
    KWWatcher& w = *m_Watcher;
    uint8_t v = 0;
    const uint32_t s = w.AddSection("S", 1);
    const uint32_t sub = w.AddSection("Sub", s);
    const uint32_t keep = w.AddSection("Keep", 1);
    const uint32_t i1 = w.AddItem("one", s, KWWatcher::kU8, &v);
    const uint32_t i2 = w.AddItem("two", sub, KWWatcher::kU8, &v);
    const uint32_t i3 = w.AddItem("three", keep, KWWatcher::kU8, &v);
    w.RemoveSection(s);
    EXPECT_EQ(Children(w, 1), (std::vector<std::string>{"Keep"}));
    EXPECT_FALSE(w.IsSection(s));
    EXPECT_FALSE(w.IsItem(i1));
    EXPECT_FALSE(w.IsItem(i2));
    EXPECT_EQ(w.FindNode("Sub", 0), 0u);
    w.RemoveSection(s);  // again: nothing happens
    w.RemoveSection(0);
    w.RemoveSection(12345);
    // The lowest free records come back first.
    EXPECT_EQ(w.AddSection("New1", 1), std::min(s, sub));
    EXPECT_EQ(w.AddSection("New2", 1), std::max(s, sub));
    EXPECT_EQ(w.AddItem("n1", keep, KWWatcher::kU8, &v), std::min(i1, i2));
    w.RemoveItem(i3);
    EXPECT_EQ(Items(w, keep), (std::vector<std::string>{"n1"}));
    EXPECT_EQ(w.Item(i3).m_pAddress, nullptr);
}

TEST_F(Watcher, ListsSurviveGrowthPastTheFirstStorage)
{
    KWWatcher& w = *m_Watcher;
    static uint32_t values[700];
    static char names[700][8];
    std::vector<uint32_t> sections;
    for (int i = 0; i < 450; ++i) {
        std::snprintf(names[i], sizeof names[i], "s%d", i);
        sections.push_back(w.AddSection(names[i], i < 10 ? 1 : sections[size_t(i % 10)]));
    }
    for (int i = 0; i < 700; ++i) {
        if (i >= 450) std::snprintf(names[i], sizeof names[i], "s%d", i);
        w.AddItem(names[i], sections[size_t(i % 3)], KWWatcher::kU32, &values[i]);
    }
    EXPECT_GE(w.m_Sections.m_Capacity, 452);
    EXPECT_GE(w.m_Items.m_Capacity, 701);
    // Every list still links what was registered, in order.
    EXPECT_EQ(Children(w, 1).size(), 10u);  // s0..s9
    size_t children = 0;
    for (uint32_t s : sections) children += Children(w, s).size();
    EXPECT_EQ(children, 440u);
    EXPECT_EQ(Items(w, sections[0]).size() + Items(w, sections[1]).size() + Items(w, sections[2]).size(), 700u);
    const auto first = Items(w, sections[1]);
    EXPECT_EQ(first.front(), "s1");
    EXPECT_EQ(first.back(), "s697");
    for (KWWatchItem* it = w.Section(sections[2]).m_pFirstItem; it; it = it->m_pNext)
        if (it->m_pNext) {
            EXPECT_EQ(it->m_pNext->m_pPrev, it);
        }
    EXPECT_EQ(w.Section(sections[2]).m_pLastItem->m_pNext, nullptr);
}

TEST_F(Watcher, PersistentValuesLoadWithTheirWidthAndSign)
{
    // Stored the way the watch window writes them: "%u" of the variable's bits.
    SettingsFileBuilder()
        .Section("WatcherSections")
        .Unsigned("Load Activity-Open", 1)
        .Section("WatcherItems")
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Display"), 1)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Position"), 5)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Signed8"), 255)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Signed16"), 65535)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Unsigned16"), 0x12345)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Float"), 0x3F000000)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "Colour"), 0x80402010)
        .Unsigned(SettingsFileBuilder::WatchKey("Load Activity", "NotPersistent"), 9)
        .Write(m_Settings.Path());
    ScopedSettingsFile::Reload();  // start-up read the file before it was written
    const std::string before = TestSupport::ReadFile(m_Settings.Path());
    KWWatcher& w = *m_Watcher;
    const uint32_t s = w.AddSectionByName("Load Activity", 0, "-Engine-", 1);
    EXPECT_TRUE(w.Section(s).m_Flags & KWWatchSection::kOpen);
    EXPECT_FALSE(w.Section(1).m_Flags & KWWatchSection::kOpen);  // no stored state: closed

    uint8_t display = 0, position = 2, alpha = 80, notPersistent = 3;
    int8_t s8 = 0;
    int16_t s16 = 0;
    uint16_t u16 = 0;
    float f = 0.25f;
    uint32_t colour = 0;
    w.SetItemPersistent(w.AddItem("Display", s, KWWatcher::kBool, &display), true);
    w.SetItemRange(w.AddItem("Position", s, KWWatcher::kU8, &position), 0, 7, 1, true);
    w.SetItemRange(w.AddItem("Alpha", s, KWWatcher::kU8, &alpha), 0, 255, 1, true);
    w.SetItemPersistent(w.AddItem("Signed8", s, KWWatcher::kS8, &s8), true);
    w.SetItemPersistent(w.AddItem("Signed16", s, KWWatcher::kS16, &s16), true);
    w.SetItemPersistent(w.AddItem("Unsigned16", s, KWWatcher::kU16, &u16), true);
    const uint32_t fi = w.AddItem("Float", s, KWWatcher::kFloat, &f);
    w.SetItemRange(fi, 0.0f, 1.0f, 0.01f, true);
    w.SetItemPersistent(w.AddItem("Colour", s, KWWatcher::kColour, &colour), true);
    const uint32_t np = w.AddItem("NotPersistent", s, KWWatcher::kU8, &notPersistent);
    w.SetItemPersistent(np, false);

    EXPECT_EQ(display, 1);
    EXPECT_EQ(position, 5);
    EXPECT_EQ(alpha, 80);  // no key: the start value stays
    EXPECT_EQ(s8, -1);
    EXPECT_EQ(s16, -1);
    EXPECT_EQ(u16, 0x2345);  // only the variable's width is stored
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(colour, 0x80402010u);
    EXPECT_EQ(notPersistent, 3);
    EXPECT_EQ(w.Item(np).m_Flags & (KWWatchItem::kEditable | KWWatchItem::kPersistent), KWWatchItem::kEditable);
    const KWWatchValue& range = w.Value(fi);
    EXPECT_EQ(range.m_Maximum, 0x3F800000u);
    EXPECT_EQ(w.Item(fi).m_Flags & 0x30, 0x30);
    // The registry reads the settings file and never writes it.
    KWWatcher::DeleteInstance();
    EXPECT_EQ(TestSupport::ReadFile(m_Settings.Path()), before);
}

TEST_F(Watcher, BooleanDefaultIsSignExtended)
{
    // No stored value: a boolean's start value is read back unchanged, also with its
    // top bit set.
    KWWatcher& w = *m_Watcher;
    uint8_t b = 0xFF;
    w.SetItemPersistent(w.AddItem("B", 1, KWWatcher::kBool, &b), true);
    EXPECT_EQ(b, 0xFF);
}

TEST(KWInfoTree, ValuesTextsAndClear)
{
    KWInfoTree t;
    EXPECT_EQ(t.m_Sections.m_Capacity, 500);
    EXPECT_EQ(t.m_Items.m_Capacity, 1000);
    const uint32_t s = t.InsertSection("Heaps", 0, KWWatchTree::FindOrAdd);
    const uint32_t v = t.AddValue("Free", s, 1234, true, KWWatchTree::FindOrAdd);
    const uint32_t f = t.AddFloat("Ratio", s, 0.5f, false, KWWatchTree::FindOrAdd);
    const uint32_t x = t.AddText("Name", s, "Default Heap", true, KWWatchTree::FindOrAdd);
    EXPECT_EQ(t.Item(v).m_User, 0x80000000u);
    EXPECT_EQ(t.Item(f).m_User, 1u);
    EXPECT_EQ(t.Item(x).m_User, 0x80000002u);
    EXPECT_EQ(t.GetValue(v), 1234u);
    EXPECT_EQ(t.GetFloat(f), 0.5f);
    EXPECT_STREQ(t.GetText(x), "Default Heap");
    // Rebuilding the frame's tree reuses the leaf and its holder.
    void* holder = t.Item(x).m_pAddress;
    EXPECT_EQ(t.AddText("Name", s, "Large Data Heap", true, KWWatchTree::FindOrAdd), x);
    EXPECT_EQ(t.Item(x).m_pAddress, holder);
    EXPECT_STREQ(t.GetText(x), "Large Data Heap");
    // A text leaf turned into a value gives its holder up (the sanitiser reports a leak
    // otherwise), and back.
    EXPECT_EQ(t.AddValue("Name", s, 7, false, KWWatchTree::Refresh), x);
    EXPECT_EQ(t.GetValue(x), 7u);
    EXPECT_EQ(t.AddText("Name", s, "again", false, KWWatchTree::FindOrAdd), x);
    EXPECT_STREQ(t.GetText(x), "again");
    const uint32_t sub = t.InsertSection("Sub", s, KWWatchTree::AlwaysAdd);
    t.AddText("Deep", sub, "text", false, KWWatchTree::FindOrAdd);
    t.Clear();
    EXPECT_FALSE(t.IsSection(s));
    EXPECT_FALSE(t.IsItem(x));
    EXPECT_EQ(t.Section(0).m_pFirstChild, nullptr);
    EXPECT_EQ(t.InsertSection("Again", 0, KWWatchTree::FindOrAdd), s);
}
