#pragma once
// Bounds trees: the sphere trees over the faces of meshes and collision meshes. A node
// is {uint16 child count (0: leaf), uint16 first record, then one int16 offset per
// child, relative to the offset's own position}; the records are 16 bytes each. The
// records first + k hold the bounding spheres {x, y, z, radius} of a node's children;
// a leaf's first record and the one after it hold its box (minimum, maximum).
//
// The walks go depth first, children from the last to the first, on an explicit
// stack of 32 entries: trees are at most 32 levels deep, a node has at most 16
// children. The link-time checker rejects trees that break those limits or reach
// outside their part; the walks keep the same guards.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

struct KWBoundsTreeNode {
    uint16_t m_ChildCount;  // 0: a leaf
    uint16_t m_First;       // first record
    int16_t m_Children[1];  // offsets relative to their own position

    const KWBoundsTreeNode* Child(int k) const
    {
        return reinterpret_cast<const KWBoundsTreeNode*>(reinterpret_cast<const uint8_t*>(&m_Children[k]) +
                                                         m_Children[k]);
    }
    static constexpr int kMaxChildren = 16;
    static constexpr int kMaxDepth = 32;
};

using KWBoundsTreeRecord = float[4];

// Checks the tree against the part's bytes: nodes and child offsets inside, at most 16
// children a node and 32 levels, every record a node names (first + k, a leaf's two)
// inside. Reports the fault (KWGeoLinkFailed) and returns false.
bool CheckBoundsTree(const void* tree, const void* records, const KWDataExtent& extent);

// True when some leaf box, grown by the radius, holds the centre; a child is entered
// when |c - centre|^2 <= (r - centre.w + radius)^2 over x, y, z. A root leaf is the box
// test alone. When given, *leafRecord gets the first record of the leaf that answered.
bool SphereTouchesBoundsTree(const KWBoundsTreeNode* tree, const KWBoundsTreeRecord* records,
                             const KWVector& centre, float radius, int* leafRecord = nullptr);
// True when some leaf box meets the segment; a child is entered when the squared
// distance from its centre to the segment is below r^2.
bool SegmentTouchesBoundsTree(const KWBoundsTreeNode* tree, const KWBoundsTreeRecord* records,
                              const KWVector& start, const KWVector& end, int* leafRecord = nullptr);

// A mesh's face-tree block: {rel records, the root node}. The ray test over it (true
// when no leaf meets the ray's segment is false).
struct KWRayQuery;
bool RayCastFaceTree(const void* block, KWRayQuery* query);
// Checks a face-tree block inside the extent.
bool CheckFaceTreeBlock(const void* block, const KWDataExtent& extent);
