#pragma once
// A window's menu: the least form the windows need until the menus are built (whether
// its menu window is open, whether it is a menu bar, closing it).
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWMenu : public KWObject {
public:
    virtual ~KWMenu() = default;
    bool IsOpen() const { return m_Open != 0; }
    bool IsMenuBar() const { return m_IsBar != 0; }
    void Close() { m_Open = 0; }

    uint8_t m_Open = 0;
    uint8_t m_IsBar = 0;
};
