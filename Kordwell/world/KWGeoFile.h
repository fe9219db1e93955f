#pragma once
// A geometry file. The least form items need until the geometry files land: whether
// its image is loaded. The geometry files' own class replaces it.
#include "Kordwell/core/KWMemory.h"

class KWGeoFile : public KWObject {
public:
    const void* GetImage() const { return m_pImage; }

    const char* GetName() const { return m_pName; }

    const void* m_pImage = nullptr;
    const char* m_pName = "";
};
