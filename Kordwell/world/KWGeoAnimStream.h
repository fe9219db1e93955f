#pragma once
// The animation-data stream list of a geometry file (header slot 60): the file ranges
// of animation key data that the main part's animations registered while the file was
// linked, and the chunk files that stream them into the animation cache afterwards.
#include <cstdint>

#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"

class KWGeoAnimDataFile;

struct KWGeoAnimRange {
    int32_t m_Start;
    int32_t m_End;
    HashCode m_Code;  // the animation's hash code
};

// A chunk: consecutive ranges read in one go.
struct KWGeoAnimChunk {
    int32_t m_FirstRange;
    int32_t m_RangeCount;
    int32_t m_Start;  // file offset
    int32_t m_End;    // file offset past the last range
};

class KWGeoAnimStream : public KWObject {
public:
    static constexpr int32_t kMaxChunk = 0x20000;

    // Sorts the ranges by start (before the first chunk).
    void SortRanges();
    // The chunk that starts at range `first`: following ranges join while each starts
    // where the previous ended and the chunk would end less than kMaxChunk bytes after
    // its start. False when no range is left.
    bool ChunkAt(int32_t first, KWGeoAnimChunk* out) const;

    int32_t m_NextRange = 0;
    int32_t m_ChunkFirst = 0;
    GrowableArray<KWGeoAnimRange> m_Ranges{0, 16};
    GrowableArray<KWGeoAnimDataFile*> m_ChunkFiles{0, 4};
};
