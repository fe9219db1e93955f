#pragma once
// KWGeoSubFile: one optional part of a geometry file, loaded and released on demand.
// The header's sub-file table holds its 32-bit address (the object lives in an
// engine heap).
#include <cstdint>

#include "Kordwell/core/KWMemory.h"

class KWGeoFile;

class KWGeoSubFile : public KWObject {
public:
    enum State : int32_t { NotLoaded = 0, Queued = 1, Loading = 2, Loaded = 3, DeLoading = 4, Failed = 5 };

    int32_t GetState() const { return m_State; }
    void* GetData() const { return m_pData; }

    int32_t m_State = NotLoaded;
    void* m_pData = nullptr;
    uint16_t m_PartIndex = 0;
    KWGeoFile* m_pOwner = nullptr;
    uint8_t m_Countdown = 0;
    uint8_t m_Marked = 0;
};
