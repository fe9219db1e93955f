#pragma once
// The watch window: draws the watcher registry as a text tree in the window's text grid
// and lets the developer open sections and step or toggle registered variables with the
// mouse while the game runs. Edits go straight into the variables; persistent items and
// section open states are written to the settings file at once. A held button repeats
// the press after 20 frames, then ever faster down to every frame.
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class KWWatcher;
struct KWWatchItem;

class PCWatchWnd : public KWViewWnd {
public:
    PCWatchWnd();

    bool OnUpdate() override;
    bool OnDraw() override;
    void OnClose() override;
    void OnMouseDown(uint32_t buttons) override;
    void OnMouseUp(uint32_t buttons) override;
    bool OnMenuCommand(int32_t command) override { (void)command; return true; }

    // Writes "X", "Y", "W", "H" and "StartRow" to the "PCWatchWnd" section.
    void SavePlacement();
    // Steps an editable item: `up` for the upper half of its cell; `byte` picks the
    // colour component. Persistent items are written to "WatcherItems".
    static void StepItem(KWWatcher& watcher, uint32_t item, bool up, int byte);

    uint16_t m_StartRow = 0;
    uint16_t m_RowCounter = 0;
    int16_t m_ClickCol = -1, m_ClickRow = -1;
    bool m_ClickUpper = false;
    int16_t m_SavedCol = -1, m_SavedRow = -1;
    bool m_SavedUpper = false;
    int16_t m_RepeatCountdown = -1;
    int16_t m_RepeatInterval = -1;
    bool m_ScrollUp = false, m_ScrollDown = false;

private:
    bool DrawSection(KWWatcher& watcher, uint32_t index, uint32_t depth, uint8_t branch);
    void DrawItem(KWWatcher& watcher, uint32_t index, uint32_t depth, uint8_t branch, int width);
    void PrintPrefix(uint32_t depth, uint8_t branch, bool withBranch);
};
