#pragma once
// A window's swoosh trails: the least form the windows and views need until the trails
// are built. It holds no trail; it counts its updates and draws.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWDrawStandInLog.h"

#include <cstdint>

class KWSwooshList : public KWObject {
public:
    virtual ~KWSwooshList() = default;
    void Update() { ++m_Updates; }
    void Draw()
    {
        ++m_Draws;
        KWDrawStandInLog("Swooshes", this);
    }
    void DeleteAll() {}

    uint8_t m_Paused = 0;
    uint32_t m_Updates = 0;
    uint32_t m_Draws = 0;
};
