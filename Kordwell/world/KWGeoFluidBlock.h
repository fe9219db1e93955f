#pragma once
// KWGeoFluidBlock: a mesh entity's optional block of kind 3, the map from the cells of
// a fluid surface's height grid to the mesh's vertices, used in place.
//
//   +0  u16 cell count (columns x rows of the grid that drives the mesh)
//   +2  u16 (unused)
//   +4  i32 self-relative offset of the cell table: one u32 entry per cell, row by row;
//       the cell's vertex index is the entry's second half (its upper 16 bits)
//   +8  i32 self-relative offset of the duplicate pairs: u16 pair count, then pairs of
//       u16 vertex indices {source, destination}; a destination vertex repeats its
//       source (a seam or a second texture coordinate)
//
// The mesh entity's link checks it (KWGeoEntity::CheckFluidBlock): the block, both
// tables inside the part and every vertex index below the entity's vertex count.
#include <cstdint>
#include <cstring>

#include "Kordwell/core/HashCode.h"

struct KWGeoFluidBlock {
    uint16_t m_CellCount;
    uint16_t m_Unused;
    int32_t m_Cells;
    int32_t m_Pairs;

    static constexpr int kKind = 3;

    uint16_t CellVertex(uint32_t cell) const
    {
        uint16_t v;
        std::memcpy(&v, SelfRelative<const uint8_t>(&m_Cells, m_Cells) + size_t(cell) * 4 + 2, 2);
        return v;
    }
    uint16_t PairCount() const
    {
        uint16_t n;
        std::memcpy(&n, SelfRelative<const uint8_t>(&m_Pairs, m_Pairs), 2);
        return n;
    }
    // Pair i: {source, destination}.
    void Pair(uint32_t i, uint16_t* source, uint16_t* destination) const
    {
        const uint8_t* p = SelfRelative<const uint8_t>(&m_Pairs, m_Pairs) + 2 + size_t(i) * 4;
        std::memcpy(source, p, 2);
        std::memcpy(destination, p + 2, 2);
    }
};
static_assert(sizeof(KWGeoFluidBlock) == 12);
