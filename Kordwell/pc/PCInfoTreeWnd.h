#pragma once
// The base of the report windows: owns an info tree and draws it as a collapsible text
// tree with the scroll bar, close box and presses of the watch window. Leaves are shown
// by kind and never edited; section toggles are written to "StatsSections".
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWInfoTree;

class PCInfoTreeWnd : public KWViewWnd {
public:
    PCInfoTreeWnd();
    ~PCInfoTreeWnd() override;

    bool OnDraw() override;
    void OnClose() override;
    void OnMouseDown(uint32_t buttons) override;
    void OnMouseUp(uint32_t buttons) override;
    bool OnMenuCommand(int32_t command) override { (void)command; return true; }

    // Writes "X", "Y", "W", "H" and "StartRow" to the "PCInfoTreeWnd" section.
    void SavePlacement();
    // Draws the tree, scroll bar and title row (the text pass of the tree views).
    void DrawTree(const char* title);

    uint16_t m_StartRow = 0;
    uint16_t m_RowCounter = 0;
    int16_t m_ClickCol = -1, m_ClickRow = -1;
    bool m_ScrollUp = false, m_ScrollDown = false;
    KWInfoTree* m_pTree = nullptr;

private:
    bool DrawSection(uint32_t index, uint32_t depth, uint8_t branch);
    void DrawLeaf(uint32_t index, uint32_t depth, uint8_t branch, int width);
    void PrintPrefix(uint32_t depth, uint8_t branch, bool withBranch);
};
