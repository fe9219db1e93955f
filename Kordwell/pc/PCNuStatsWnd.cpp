/*
 * Sets up a developer window whose placement and view choices are loaded from one settings section
 * in the constructor and written back by SaveSettings, on closing or when a mouse release reports
 * the value 4. The menu is built once, and mouse presses only record state.
 */
#include "Kordwell/pc/PCNuStatsWnd.h"

#include "Kordwell/app/KWSettingsFile.h"
#include "Kordwell/pc/PCToolPlacement.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"

namespace {
constexpr const char* kSection = "PCNuStatsWnd";
}

PCNuStatsWnd::PCNuStatsWnd()
{
    m_Flags = 0x80004d9au;
    m_ClearColour = 0x60101010u;
    int32_t rect[4] = {10, 20, 500, 380};
    PCToolPlacement::ReadRect(kSection, rect);
    {
        KWSettingsSection section(kSection);
        m_ViewType = section.GetUnsigned("ViewType", 0);
        m_TimerViewType = section.GetUnsigned("TimerViewType", 0);
        m_GroupNum = section.GetUnsigned("GroupNum", 0);
        // The value is cut to eight bits, so a stored 261 would load as 5.
        m_Precision = uint8_t(section.GetUnsigned("Precision", 5));
    }
    SetRect(rect);

    auto* menu = new KWMenu;
    if (!menu) return;
    m_pGroupMenu = menu->AddSubMenu("Group", 0);
    // The item numbers are spaced so that no two submenus share one: 0-2, 10-14 and 20-21.
    if (KWMenu* view = menu->AddSubMenu("View", 0)) {
        view->AddItem("Millisecs", 0);
        view->AddItem("%Frame", 1);
        view->AddItem("ScanLines", 2);
    }
    if (KWMenu* timers = menu->AddSubMenu("Timers", 0)) {
        timers->AddItem("Current", 10);
        timers->AddItem("Average", 11);
        timers->AddItem("Maximum", 12);
        timers->AddItem("Minimun", 13);
        timers->AddItem("Reset", 14);
    }
    if (KWMenu* format = menu->AddSubMenu("Format", 0)) {
        format->AddItem("Precision++", 20);
        format->AddItem("Precision--", 21);
    }
    m_pMenu = menu;
    menu->Open(this, 0, 0);
}

// The keys match those read by the constructor, so renaming one here needs the same change there.
void PCNuStatsWnd::SaveSettings()
{
    PCToolPlacement::WriteRect(kSection, *this, -1);
    KWSettingsSection section(kSection);
    section.SetUnsigned("ViewType", m_ViewType);
    section.SetUnsigned("TimerViewType", m_TimerViewType);
    section.SetUnsigned("GroupNum", m_GroupNum);
    section.SetUnsigned("Precision", m_Precision);
}

void PCNuStatsWnd::OnClose()
{
    SaveSettings();
    if (g_Display) g_Display->CloseWindow(this);
}

void PCNuStatsWnd::OnMouseDown(uint32_t buttons)
{
    // The value is compared as a whole, so a combination such as 33 matches none of these tests.
    if (buttons == 32) m_ScrollUp = true;
    if (buttons == 64) m_ScrollDown = true;
    if (buttons != 1) return;
    int32_t col, row;
    // When no cell is found, the earlier cell and m_Pressed stay as they were.
    if (!PCToolPlacement::PointerCell(*this, &col, &row, nullptr)) return;
    m_ClickCol = m_SavedCol = int16_t(col);
    m_ClickRow = m_SavedRow = int16_t(row);
    m_Pressed = true;
}

void PCNuStatsWnd::OnMouseUp(uint32_t buttons)
{
    if (buttons == 4) SaveSettings();
    m_Pressed = false;
}
