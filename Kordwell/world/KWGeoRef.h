#pragma once
// A reference to an entry of a geometry file: {file, hash code, generation seen,
// cached entry}. The least form items and controllers need until the geometry files
// land; the geometry files' own reference replaces it.
#include <cstdint>

class KWGeoFile;

struct KWGeoRef {
    KWGeoFile* m_pFile = nullptr;
    uint32_t m_HashCode = 0xffffffffu;
    int32_t m_Generation = -1;
    void* m_pEntry = nullptr;
};
