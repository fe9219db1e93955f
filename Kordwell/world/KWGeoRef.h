#pragma once
// A reference to an entry of a geometry file: {file, hash code, generation seen,
// cached entry}. The least form items and controllers need until the geometry files
// land; the geometry files' own reference replaces it.
#include <cstdint>

#include "Kordwell/core/HashCode.h"

class KWGeoFile;
struct KWGeoTableEntry;

struct KWGeoRef {
    KWGeoFile* m_pFile = nullptr;
    HashCode m_Code = 0xffffffffu;
    int32_t m_Generation = -1;  // generation seen; -1 = stale
    KWGeoTableEntry* m_pEntry = nullptr;
};
