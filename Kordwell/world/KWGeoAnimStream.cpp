/*
 * Sorts file ranges by start, then cuts adjoining ones into chunks, each located from the index of
 * its first range.
 */
#include "Kordwell/world/KWGeoAnimStream.h"

#include <algorithm>

void KWGeoAnimStream::SortRanges()
{
    std::stable_sort(m_Ranges.begin(), m_Ranges.end(),
                     [](const KWGeoAnimRange& a, const KWGeoAnimRange& b) { return a.m_Start < b.m_Start; });
}

bool KWGeoAnimStream::ChunkAt(int32_t first, KWGeoAnimChunk* out) const
{
    if (first < 0 || first >= m_Ranges.GetCount()) return false;
    const int32_t start = m_Ranges[first].m_Start;
    int32_t end = m_Ranges[first].m_End;
    int32_t n = 1;
    while (first + n < m_Ranges.GetCount()) {
        const KWGeoAnimRange& r = m_Ranges[first + n];
        // Only joining ranges meet the size limit, so a first range of 0x20000 bytes or more forms
        // a chunk alone.
        if (r.m_Start != end || int64_t(r.m_End) - start >= kMaxChunk) break;
        end = r.m_End;
        ++n;
    }
    *out = {first, n, start, end};
    return true;
}
