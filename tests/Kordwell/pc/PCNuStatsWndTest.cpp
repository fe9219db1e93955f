// The statistics window: its menu, settings written back unchanged, presses recorded.
#include "Kordwell/app/KWApp.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCNuStatsWnd.h"
#include "Kordwell/render/KWMenu.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::ScopedSettingsFile;

namespace {

// Member order matters: the settings file is in place before a test creates its window, and the
// screen is built last because it refers to the display and the mouse position. Tests move the
// mouse by writing to that member.
class NuStatsWnd : public ::testing::Test {
protected:
    ScopedSettingsFile settings;
    StubDisplay display;
    KWMousePos mouse{0, 0};
    TestSupport::ScopedScreen screen{display, &mouse};
};

// Flattens a menu to text, recursing into submenus: an item gives its text, a colon, its id and a
// semicolon, with any submenu in brackets before the semicolon. An empty submenu still prints its
// brackets, as in Group:0[]; and entries with null m_pData are left out.
std::string Describe(const KWMenu* menu)
{
    std::string out;
    for (KWListNode* n = menu->m_Items.m_pFirst; n; n = n->m_pNext) {
        const KWMenuItem* item = KWMenuItem::FromNode(n);
        if (!item->m_pData) continue;
        out += std::string(item->m_Text.Text()) + ":" + std::to_string(item->m_Id);
        if (item->m_pSubMenu) out += "[" + Describe(item->m_pSubMenu) + "]";
        out += ";";
    }
    return out;
}

TEST_F(NuStatsWnd, MenuTextsAndIds)
{
    PCNuStatsWnd w;
    ASSERT_NE(w.m_pMenu, nullptr);
    // Ids are not unique: Millisecs has 0, the same as the four headings.
    EXPECT_EQ(Describe(w.m_pMenu),
              "Group:0[];View:0[Millisecs:0;%Frame:1;ScanLines:2;];"
              "Timers:0[Current:10;Average:11;Maximum:12;Minimun:13;Reset:14;];"
              "Format:0[Precision++:20;Precision--:21;];");
    EXPECT_TRUE(w.m_pMenu->IsOpen());
    EXPECT_EQ(w.m_Flags, 0x80004d9au);
    EXPECT_EQ(w.m_ClearColour, 0x60101010u);
}

TEST_F(NuStatsWnd, FreshSettingsWrittenBackUnchangedAndCommandsChangeNothing)
{
    auto* w = new PCNuStatsWnd;
    EXPECT_EQ(w->m_Precision, 5);
    EXPECT_EQ(w->m_ViewType, 0u);
    EXPECT_EQ(w->m_TimerViewType, 0u);
    EXPECT_EQ(w->m_GroupNum, 0u);
    // Each command is reported as handled, yet the four settings checked below keep their values.
    for (int id : {0, 1, 2, 10, 11, 12, 13, 14, 20, 21}) EXPECT_TRUE(w->OnMenuCommand(id));
    EXPECT_EQ(w->m_Precision, 5);
    EXPECT_EQ(w->m_ViewType, 0u);
    EXPECT_EQ(w->m_TimerViewType, 0u);
    EXPECT_EQ(w->m_GroupNum, 0u);
    // The press position is built from m_ScreenRect, so the rectangle is brought up to date first.
    w->UpdateScreenRects();
    mouse.x = w->m_ScreenRect[0] + 12 * 4 + 1;
    // Offsets of 49 and 47 pixels, divided by 12 and rounded down, give column 4 and row 3; 47 is
    // the last pixel of that row.
    mouse.y = w->m_ScreenRect[1] + 12 * 3 + 11;
    w->OnMouseDown(1);
    EXPECT_EQ(w->m_ClickCol, 4);
    EXPECT_EQ(w->m_ClickRow, 3);
    EXPECT_EQ(w->m_SavedCol, 4);
    EXPECT_TRUE(w->m_Pressed);
    w->OnMouseUp(1);
    EXPECT_FALSE(w->m_Pressed);
    // Releasing button 4 saves the settings, so the section below can read them while the window
    // is still open.
    w->OnMouseUp(4);
    {
        KWSettingsSection s("PCNuStatsWnd");
        EXPECT_EQ(s.GetUnsigned("Precision", 0), 5u);
        EXPECT_EQ(s.GetUnsigned("ViewType", 9), 0u);
    }
    w->OnClose();
    // Closing only marks the window for deletion; the object stays valid and its owner deletes it.
    EXPECT_TRUE(w->m_Flags & KWWnd::kDeletePending);
    delete w;
    KWSettingsSection s("PCNuStatsWnd");
    const struct {
        const char* key;
        uint32_t value;
    } keys[] = {{"X", 10}, {"Y", 20}, {"W", 500}, {"H", 380}, {"ViewType", 0}, {"TimerViewType", 0}, {"GroupNum", 0},
                {"Precision", 5}};
    // The fallback 999 equals none of the expected values, so a key that was never written fails
    // instead of passing by default.
    for (const auto& k : keys) EXPECT_EQ(s.GetUnsigned(k.key, 999), k.value) << k.key;
}

// Releasing button 4 writes the placement and every setting, as a close does.
TEST_F(NuStatsWnd, ReleaseOfButtonFourWritesAllKeys)
{
    PCNuStatsWnd w;
    // Placement, precision and group all differ from a fresh window's values, so stale or default
    // output cannot match.
    w.SetRectValues(30, 40, 300, 200);
    w.m_Precision = 3;
    w.m_GroupNum = 2;
    w.OnMouseUp(4);
    // The window is still alive here, so the values come from the button release and not from
    // closing or destruction.
    KWSettingsSection s("PCNuStatsWnd");
    const struct {
        const char* key;
        uint32_t value;
    } keys[] = {{"X", 30}, {"Y", 40}, {"W", 300}, {"H", 200}, {"ViewType", 0}, {"TimerViewType", 0}, {"GroupNum", 2},
                {"Precision", 3}};
    for (const auto& k : keys) EXPECT_EQ(s.GetUnsigned(k.key, 999), k.value) << k.key;
}

}  // namespace
