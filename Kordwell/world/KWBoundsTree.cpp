/*
 * Answers sphere and segment queries on bounds trees and checks such trees before use. Both
 * queries run through Walk, which takes a sphere test for children and a box test for leaves and
 * stops at the first leaf that answers, so a hit is not necessarily the nearest one. The walks
 * follow offsets and record numbers without testing them against the data's extent, so
 * CheckBoundsTree or CheckFaceTreeBlock has to accept the data first.
 */
#include "Kordwell/world/KWBoundsTree.h"

#include "Kordwell/math/KWBox.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

// With m_First 6, record 6 is the minimum corner and record 7 the maximum.
KWBox LeafBox(const KWBoundsTreeNode* leaf, const KWBoundsTreeRecord* records)
{
    const float* lo = records[leaf->m_First];
    const float* hi = records[leaf->m_First + 1];
    return {{lo[0], lo[1], lo[2], lo[3]}, {hi[0], hi[1], hi[2], hi[3]}};
}

// Projects c onto the line and clamps to the segment's ends. For a = (0,0,0), b = (10,0,0), c =
// (13,4,0), t is 1.3, clamped to 1, which leaves (3,4,0) and returns 25.
float SegmentDistanceSquared(const float c[3], const KWVector& a, const KWVector& b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    const float px = c[0] - a.x, py = c[1] - a.y, pz = c[2] - a.z;
    const float len = dx * dx + dy * dy + dz * dz;
    // A segment of no length keeps t at 0, which avoids the division and measures the distance to
    // a.
    float t = len > 0.0f ? (px * dx + py * dy + pz * dz) / len : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float ex = px - t * dx, ey = py - t * dy, ez = pz - t * dz;
    return ex * ex + ey * ey + ez * ez;
}

// The depth-first walk shared by both queries: `enter` tests child sphere records,
// `leafTest` answers a leaf.
template <typename Enter, typename LeafTest>
bool Walk(const KWBoundsTreeNode* root, const KWBoundsTreeRecord* records, Enter enter, LeafTest leafTest,
          int* leafRecord)
{
    auto answer = [&](const KWBoundsTreeNode* leaf) {
        if (!leafTest(LeafBox(leaf, records))) return false;
        if (leafRecord) *leafRecord = leaf->m_First;
        return true;
    };
    // No parent record holds a sphere for the root, so a root leaf goes straight to its box test.
    if (root->m_ChildCount == 0) return answer(root);

    struct Entry {
        const KWBoundsTreeNode* node;
        uint16_t mask;  // children that passed the node's test
        uint16_t left;  // children not yet taken
    };
    // Tests all children once, when the node is pushed. If children 0 and 2 of three pass, the
    // mask is binary 101 and left is 3. Clamping the count to 16 keeps every bit inside the 16-bit
    // mask.
    auto maskOf = [&](const KWBoundsTreeNode* n) {
        uint16_t mask = 0;
        const int count = n->m_ChildCount < KWBoundsTreeNode::kMaxChildren ? n->m_ChildCount
                                                                            : KWBoundsTreeNode::kMaxChildren;
        for (int k = 0; k < count; ++k)
            if (enter(records[n->m_First + k])) mask = uint16_t(mask | (1u << k));
        return Entry{n, mask, uint16_t(count)};
    };
    Entry stack[KWBoundsTreeNode::kMaxDepth];
    int top = 0;
    stack[top++] = maskOf(root);
    while (top > 0) {
        Entry& e = stack[top - 1];
        if (e.left == 0) {
            --top;
            continue;
        }
        // The decrement goes through the reference into the stack, so after a child's subtree is
        // finished the walk resumes at the next lower child.
        const int k = --e.left;
        if (!(e.mask >> k & 1)) continue;
        const KWBoundsTreeNode* child = e.node->Child(k);
        if (child->m_ChildCount == 0) {
            if (answer(child)) return true;
            continue;
        }
        // A full stack skips the subtree instead of writing past the array. In a checked tree,
        // nodes with children lie at most 31 levels deep, so none is skipped.
        if (top < KWBoundsTreeNode::kMaxDepth) stack[top++] = maskOf(child);
    }
    return false;
}

}  // namespace

bool SphereTouchesBoundsTree(const KWBoundsTreeNode* tree, const KWBoundsTreeRecord* records,
                             const KWVector& centre, float radius, int* leafRecord)
{
    return Walk(
        tree, records,
        [&](const float* s) {
            const float dx = s[0] - centre.x, dy = s[1] - centre.y, dz = s[2] - centre.z;
            // With a record radius of 5, centre.w of 1 and a query radius of 2, the child is
            // entered up to a distance of 6.
            const float r = s[3] - centre.w + radius;
            return dx * dx + dy * dy + dz * dz <= r * r;
        },
        [&](const KWBox& box) { return box.ContainsPointWithMargin(centre, radius); }, leafRecord);
}

// The sphere test is strict, so a segment that just touches a child's sphere does not enter it.
bool SegmentTouchesBoundsTree(const KWBoundsTreeNode* tree, const KWBoundsTreeRecord* records,
                              const KWVector& start, const KWVector& end, int* leafRecord)
{
    const KWVector delta = end - start;
    return Walk(
        tree, records, [&](const float* s) { return SegmentDistanceSquared(s, start, end) < s[3] * s[3]; },
        [&](const KWBox& box) { return box.IntersectsSegment(start, delta); }, leafRecord);
}

bool CheckBoundsTree(const void* tree, const void* records, const KWDataExtent& extent)
{
    // Tests the whole run from the first record on: first 10 with count 2 needs 12 records, 192
    // bytes. The records are floats, hence the four-byte alignment.
    const auto recordsInside = [&](uint32_t first, uint32_t count) {
        const auto* base = static_cast<const uint8_t*>(records);
        return (reinterpret_cast<uintptr_t>(records) & 3) == 0 &&
               extent.Contains(base, (size_t(first) + count) * sizeof(KWBoundsTreeRecord));
    };
    // Every node visit costs one step: a tree that takes more steps than its part could
    // hold nodes is built of shared branches and rejected rather than walked.
    const auto span = size_t(static_cast<const uint8_t*>(extent.end) - static_cast<const uint8_t*>(extent.begin));
    // A node takes at least 4 bytes, so an extent of 400 bytes allows 101 visits. This also ends a
    // walk whose offsets form a loop.
    size_t budget = span / 4 + 1;

    struct Entry {
        const KWBoundsTreeNode* node;
        int depth;
    };
    // Each level pops one node and pushes at most 16, and nodes at the last level push none, so
    // the 513 entries cannot overflow.
    Entry stack[KWBoundsTreeNode::kMaxDepth * KWBoundsTreeNode::kMaxChildren + 1];
    int top = 0;
    stack[top++] = {static_cast<const KWBoundsTreeNode*>(tree), 1};
    while (top > 0) {
        const Entry e = stack[--top];
        const KWBoundsTreeNode* n = e.node;
        // Only the 4-byte head is tested here, because the child count must be read before the
        // node's full size is known.
        if ((reinterpret_cast<uintptr_t>(n) & 1) || !extent.Contains(n, 4)) {
            KWGeoLinkFailed("a bounds-tree node lies outside its part");
            return false;
        }
        if (budget-- == 0) {
            KWGeoLinkFailed("a bounds tree reaches its nodes more often than its part holds them");
            return false;
        }
        const uint32_t count = n->m_ChildCount;
        if (count == 0) {
            if (!recordsInside(n->m_First, 2)) {
                KWGeoLinkFailed("a bounds-tree leaf names a box outside its part");
                return false;
            }
            continue;
        }
        if (count > uint32_t(KWBoundsTreeNode::kMaxChildren)) {
            KWGeoLinkFailed("a bounds-tree node has %u children (at most %d)", count, KWBoundsTreeNode::kMaxChildren);
            return false;
        }
        // A node on level 32 is accepted only as a leaf, since its children would be on level 33.
        if (e.depth >= KWBoundsTreeNode::kMaxDepth) {
            KWGeoLinkFailed("a bounds tree is deeper than %d levels", KWBoundsTreeNode::kMaxDepth);
            return false;
        }
        // Must precede the loop below, which reads the offsets; 16 children make a node of 36
        // bytes.
        if (!extent.Contains(n, 4 + 2 * size_t(count)) || !recordsInside(n->m_First, count)) {
            KWGeoLinkFailed("a bounds-tree node or its spheres lie outside its part");
            return false;
        }
        for (uint32_t k = 0; k < count; ++k) {
            // The sum is done on integers because an unchecked offset may lead anywhere; the
            // address is tested when it is popped, before it is read.
            const auto at = reinterpret_cast<uintptr_t>(&n->m_Children[k]) + uintptr_t(intptr_t(n->m_Children[k]));
            stack[top++] = {reinterpret_cast<const KWBoundsTreeNode*>(at), e.depth + 1};
        }
    }
    return true;
}

bool CheckFaceTreeBlock(const void* block, const KWDataExtent& extent)
{
    // Eight bytes cover the records offset and the smallest root, a leaf's 4-byte head.
    if ((reinterpret_cast<uintptr_t>(block) & 3) || !extent.Contains(block, 8)) {
        KWGeoLinkFailed("a face tree lies outside its part");
        return false;
    }
    const auto* rel = static_cast<const int32_t*>(block);
    // The offset counts from the start of the block, as in RayCastFaceTree, so both must derive
    // the same address.
    const auto records = reinterpret_cast<uintptr_t>(rel) + uintptr_t(intptr_t(*rel));
    return CheckBoundsTree(rel + 1, reinterpret_cast<const void*>(records), extent);
}

bool RayCastFaceTree(const void* block, KWRayQuery* query)
{
    const auto* rel = static_cast<const int32_t*>(block);
    const auto* records = reinterpret_cast<const KWBoundsTreeRecord*>(reinterpret_cast<const uint8_t*>(rel) + *rel);
    // The direction carries the ray's length: the segment ends at origin plus direction, with
    // nothing beyond it tested.
    const KWVector end = query->m_LocalOrigin + query->m_LocalDirection;
    return SegmentTouchesBoundsTree(reinterpret_cast<const KWBoundsTreeNode*>(rel + 1), records, query->m_LocalOrigin,
                                    end);
}
