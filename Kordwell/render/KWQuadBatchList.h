#pragma once
// A window's quad batches: the least form the windows and views need until the batches
// are built. It holds no batch; it counts its frames and draws.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWDrawStandInLog.h"

#include <cstdint>

class KWQuadBatchList : public KWObject {
public:
    virtual ~KWQuadBatchList() = default;
    void StartFrame() { ++m_Frames; }
    void Draw()
    {
        ++m_Draws;
        KWDrawStandInLog("QuadBatches", this);
    }
    void Empty() {}

    uint32_t m_Frames = 0;
    uint32_t m_Draws = 0;
};
