#pragma once
// The timing statistics window of the developer menu: carries the statistics menu and
// remembers its placement and view choices in the settings file. It draws nothing of
// its own (the resource window's histogram view shows the timings); its commands have
// no effect and a press only records the pressed text cell.
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWMenu;

class PCNuStatsWnd : public KWViewWnd {
public:
    PCNuStatsWnd();

    void OnClose() override;
    void OnMouseDown(uint32_t buttons) override;
    void OnMouseUp(uint32_t buttons) override;
    bool OnMenuCommand(int32_t command) override { (void)command; return true; }

    // Writes the placement and the view choices to the "PCNuStatsWnd" section.
    void SaveSettings();

    KWMenu* m_pGroupMenu = nullptr;
    uint32_t m_GroupNum = 0;
    uint32_t m_ViewType = 0;
    uint32_t m_TimerViewType = 0;
    int16_t m_ClickCol = -1, m_ClickRow = -1, m_SavedCol = -1, m_SavedRow = -1;
    bool m_ScrollUp = false, m_ScrollDown = false;
    uint8_t m_Precision = 5;
    bool m_Pressed = false;
};
