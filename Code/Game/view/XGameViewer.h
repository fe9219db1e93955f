#pragma once
// The viewer layout's window: the geometry viewer with a background colour that the
// second controller cycles, and the "Game" (back to the game) and "Restart" commands on
// its menu bar. Every other command and the per-frame update go to the viewer.
#include "Kordwell/pc/GeoViewer.h"

#include <cstdint>

class XGameViewer : public GeoViewer {
public:
    enum : int32_t { kCmdSeparator = 65537, kCmdGame = 65538, kCmdRestart = 65539 };
    static constexpr uint32_t kBackgrounds[4] = {0x80404040u, 0x80000000u, 0x80ffffffu, 0x80000080u};

    XGameViewer();

    bool OnUpdate() override;
    bool OnMenuCommand(int32_t command) override;

    uint8_t m_Background = 0;
};
