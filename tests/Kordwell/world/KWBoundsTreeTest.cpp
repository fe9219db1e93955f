// Bounds-tree queries over a small tree: spheres decide which children are entered,
// children go from the last to the first, leaves answer with their boxes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWBoundsTree.h"
#include "tests/support/GeoFileBuilder.h"

namespace {

using TestSupport::BoundsTreeSpec;

// Root {A, inner {B, C}, D}: boxes A [0, 1], B [10, 11], C [10.5, 12], D [0.5, 2].
BoundsTreeSpec SmallTree()
{
    BoundsTreeSpec t;
    t.nodes = {{0, {1, 2, 3}}, {3, {}}, {5, {4, 5}}, {11, {}}, {7, {}}, {9, {}}};
    t.records = {
        {0.5f, 0.5f, 0.5f, 0.9f},    {11, 11, 11, 2},  {1.25f, 1.25f, 1.25f, 1.3f},  // root's children
        {0, 0, 0, 0},                {1, 1, 1, 0},                                   // A
        {10.5f, 10.5f, 10.5f, 0.9f}, {11.25f, 11.25f, 11.25f, 1.3f},                 // B, C spheres
        {10, 10, 10, 0},             {11, 11, 11, 0},                                // B
        {10.5f, 10.5f, 10.5f, 0},    {12, 12, 12, 0},                                // C
        {0.5f, 0.5f, 0.5f, 0},       {2, 2, 2, 0},                                   // D
    };
    return t;
}

// The encoded block in engine memory (records 16-byte aligned).
struct Block {
    explicit Block(const BoundsTreeSpec& spec)
    {
        const std::vector<uint8_t> bytes = spec.Encode();
        m_Size = bytes.size();
        m_p = static_cast<uint8_t*>(MemAlloc(uint32_t(m_Size), KW_ALLOC_ALIGN128));
        std::memcpy(m_p, bytes.data(), m_Size);
    }
    ~Block() { MemFree(m_p); }
    const KWBoundsTreeNode* Root() const { return reinterpret_cast<const KWBoundsTreeNode*>(m_p + 4); }
    const KWBoundsTreeRecord* Records() const
    {
        int32_t rel;
        std::memcpy(&rel, m_p, 4);
        return reinterpret_cast<const KWBoundsTreeRecord*>(m_p + rel);
    }
    KWDataExtent Extent() const { return {m_p, m_p + m_Size}; }
    uint8_t* m_p;
    size_t m_Size;
};

TEST(BoundsTree, SphereQueryTakesChildrenLastToFirst)
{
    Block b(SmallTree());
    struct Case {
        KWVector centre;
        float radius;
        bool hit;
        int leaf;  // first record of the answering leaf
    } cases[] = {
        {{0.8f, 0.8f, 0.8f, 0}, 0, true, 11},       // in A and D: D is the later child
        {{0.2f, 0.2f, 0.2f, 0}, 0, true, 3},        // in A only
        {{10.7f, 10.7f, 10.7f, 0}, 0, true, 9},     // in B and C: C first
        {{5, 5, 5, 0}, 0, false, -1},
        {{5, 5, 5, 0}, 5, false, -1},               // no sphere reached
        {{5, 5, 5, 0}, 6, true, 11},                // D's sphere reached, its box within 6
        {{0.2f, 0.2f, 0.2f, 1.0f}, 0, false, -1},   // the centre's w shrinks the spheres: A is not entered
    };
    for (const Case& c : cases) {
        int leaf = -1;
        EXPECT_EQ(SphereTouchesBoundsTree(b.Root(), b.Records(), c.centre, c.radius, &leaf), c.hit) << c.centre.x;
        EXPECT_EQ(leaf, c.leaf) << c.centre.x;
    }
}

TEST(BoundsTree, SegmentQueryAndARootLeaf)
{
    Block b(SmallTree());
    int leaf = -1;
    EXPECT_TRUE(SegmentTouchesBoundsTree(b.Root(), b.Records(), {-1, 0.2f, 0.2f, 0}, {0.1f, 0.2f, 0.2f, 0}, &leaf));
    EXPECT_EQ(leaf, 3);
    EXPECT_TRUE(SegmentTouchesBoundsTree(b.Root(), b.Records(), {10.7f, 10.7f, -5, 0}, {10.7f, 10.7f, 20, 0}, &leaf));
    EXPECT_EQ(leaf, 9);
    EXPECT_FALSE(SegmentTouchesBoundsTree(b.Root(), b.Records(), {5, -5, 5, 0}, {5, 20, 5, 0}));

    BoundsTreeSpec single;
    single.nodes = {{0, {}}};
    single.records = {{0, 0, 0, 0}, {1, 1, 1, 0}};
    Block s(single);
    EXPECT_TRUE(SphereTouchesBoundsTree(s.Root(), s.Records(), {1.5f, 0.5f, 0.5f, 0}, 0.6f));
    EXPECT_FALSE(SphereTouchesBoundsTree(s.Root(), s.Records(), {1.5f, 0.5f, 0.5f, 0}, 0.4f));
}

// One child sphere over one leaf box: the entry tests at their edges. Every box here
// answers the query on its own, so only the sphere decides.
TEST(BoundsTree, ChildSpheresDecideAtTheirEdges)
{
    struct Case {
        const char* name;
        std::array<float, 4> sphere, boxMin, boxMax;
        bool segment;  // else a sphere query of centre `from` and radius `radius`
        KWVector from, to;
        float radius;
        bool hit;
    } cases[] = {
        {"sphere query touching the child sphere", {3, 0, 0, 1}, {1.5f, -1, -1, 0}, {3, 1, 1, 0}, false, {0, 0, 0, 0}, {}, 2.0f, true},
        {"sphere query short of it", {3, 0, 0, 1}, {1.5f, -1, -1, 0}, {3, 1, 1, 0}, false, {0, 0, 0, 0}, {}, 1.99f, false},
        {"segment at exactly the radius", {0, 0, 0, 1}, {-1, 0, -1, 0}, {1, 2, 1, 0}, true, {-5, 1, 0, 0}, {5, 1, 0, 0}, 0, false},
        {"segment inside the radius", {0, 0, 0, 1}, {-1, 0, -1, 0}, {1, 2, 1, 0}, true, {-5, 0.5f, 0, 0}, {5, 0.5f, 0, 0}, 0, true},
        {"segment through the centre across x and y", {0, 0, 0, 1}, {-1, -1, -1, 0}, {1, 1, 1, 0}, true, {-5, -5, 0, 0}, {5, 5, 0, 0}, 0, true},
        {"segment through the centre across y and z", {0, 0, 0, 1}, {-1, -1, -1, 0}, {1, 1, 1, 0}, true, {0, -5, -5, 0}, {0, 5, 5, 0}, 0, true},
        // Lines through the centre, but the segments start (or end) 2 away from it.
        {"segment leading away", {0, 0, 0, 1.5f}, {-1, -1, -1, 0}, {2.5f, 1, 1, 0}, true, {2, 0, 0, 0}, {10, 0, 0, 0}, 0, false},
        {"segment arriving", {0, 0, 0, 1.5f}, {-1, -1, -1, 0}, {2.5f, 1, 1, 0}, true, {10, 0, 0, 0}, {2, 0, 0, 0}, 0, false},
        {"diagonal segment leading away", {0, 0, 0, 1.5f}, {-1, -1, -1, 0}, {2.5f, 2.5f, 2.5f, 0}, true, {2, 2, 2, 0}, {10, 10, 10, 0}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundsTreeSpec t;
        t.nodes = {{0, {1}}, {1, {}}};
        t.records = {c.sphere, c.boxMin, c.boxMax};
        Block b(t);
        int leaf = -1;
        const bool hit = c.segment ? SegmentTouchesBoundsTree(b.Root(), b.Records(), c.from, c.to, &leaf)
                                   : SphereTouchesBoundsTree(b.Root(), b.Records(), c.from, c.radius, &leaf);
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(leaf, c.hit ? 1 : -1);
    }
}

TEST(BoundsTree, CheckerKeepsTheLimits)
{
    Block ok(SmallTree());
    EXPECT_TRUE(CheckBoundsTree(ok.Root(), ok.Records(), ok.Extent()));

    // A chain of 32 levels passes, 33 do not.
    auto chain = [](int levels) {
        BoundsTreeSpec t;
        for (int i = 0; i + 1 < levels; ++i) t.nodes.push_back({0, {i + 1}});
        t.nodes.push_back({0, {}});
        t.records.resize(2);
        return t;
    };
    Block deep32(chain(32)), deep33(chain(33));
    EXPECT_TRUE(CheckBoundsTree(deep32.Root(), deep32.Records(), deep32.Extent()));
    EXPECT_FALSE(CheckBoundsTree(deep33.Root(), deep33.Records(), deep33.Extent()));
    // The walk on the deepest tree the checker accepts still reaches its leaf.
    EXPECT_TRUE(SphereTouchesBoundsTree(deep32.Root(), deep32.Records(), {0, 0, 0, 0}, 1.0f));

    BoundsTreeSpec wide;
    wide.nodes.push_back({0, {}});
    for (int k = 1; k <= 16; ++k) {
        wide.nodes[0].children.push_back(k);
        wide.nodes.push_back({0, {}});
    }
    wide.records.resize(18);
    Block w16(wide);
    EXPECT_TRUE(CheckBoundsTree(w16.Root(), w16.Records(), w16.Extent()));
    wide.nodes[0].children.push_back(17);
    wide.nodes.push_back({0, {}});
    Block w17(wide);
    EXPECT_FALSE(CheckBoundsTree(w17.Root(), w17.Records(), w17.Extent()));

    // Records past the block.
    BoundsTreeSpec shortRecords = SmallTree();
    shortRecords.records.resize(12);  // D's box needs records 11 and 12
    Block sr(shortRecords);
    EXPECT_FALSE(CheckBoundsTree(sr.Root(), sr.Records(), sr.Extent()));

    // A child offset that lands on an odd address, or past the block.
    for (int16_t offset : {int16_t(1), int16_t(4000)}) {
        Block bad(SmallTree());
        int16_t field;
        std::memcpy(&field, bad.m_p + 8, 2);  // the root's first child offset
        field = int16_t(field + offset);
        std::memcpy(bad.m_p + 8, &field, 2);
        EXPECT_FALSE(CheckBoundsTree(bad.Root(), bad.Records(), bad.Extent())) << offset;
    }
    // A node's spheres past the records, though its leaves' boxes are inside.
    BoundsTreeSpec spheresOutside;
    spheresOutside.nodes = {{10, {1, 2}}, {0, {}}, {0, {}}};
    spheresOutside.records.resize(2);
    Block so(spheresOutside);
    EXPECT_FALSE(CheckBoundsTree(so.Root(), so.Records(), so.Extent()));
    // Records off their 4-byte alignment (a spare record keeps them inside the block).
    BoundsTreeSpec spare = SmallTree();
    spare.records.push_back({0, 0, 0, 0});
    Block sp(spare);
    const auto* shifted = reinterpret_cast<const uint8_t*>(sp.Records()) + 2;
    EXPECT_FALSE(CheckBoundsTree(sp.Root(), shifted, sp.Extent()));
    EXPECT_TRUE(CheckBoundsTree(sp.Root(), shifted + 2, sp.Extent()));
    // Twenty levels of two children that both name the next node: a million visits from
    // a few dozen bytes.
    BoundsTreeSpec shared;
    for (int i = 0; i < 20; ++i) shared.nodes.push_back({0, {i + 1, i + 1}});
    shared.nodes.push_back({0, {}});
    shared.records.resize(2);
    Block sh(shared);
    EXPECT_FALSE(CheckBoundsTree(sh.Root(), sh.Records(), sh.Extent()));
}

}  // namespace
