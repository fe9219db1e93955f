/*
 * Tests the placement tree: cached world matrices, local matrix building, the child update walk,
 * the texture swap list and the guard against self-parenting. World matrices are computed from the
 * root down, each call taking the parent's matrix and a shared flag word that tells descendants an
 * ancestor was recomputed. Setters clear only the node's own m_WorldValid, so a child learns of a
 * change above it during the walk. Parents own their children, so deleting a root or letting a
 * stack node go out of scope frees the whole tree.
 */
#include "Kordwell/world/KWPlacementItem.h"

#include "Kordwell/render/KWTextureSwapList.h"

#include <gtest/gtest.h>

#include "tests/support/engine/HeapWalker.h"

namespace {

void ExpectMatrixNear(const KWMatrix& a, const KWMatrix& b)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-5f) << "row " << i << " col " << j;
}

KWMatrix Translation(float x, float y, float z)
{
    KWMatrix m = KWMatrix::Identity();
    // The translation sits in row 3, which is why the tests read positions from m[3][0] onwards.
    m.SetRow(3, {x, y, z, 1});
    return m;
}

// Counts updates and can flag itself for removal while it updates.
class CountingNode : public KWPlacementItem {
public:
    void Update() override
    {
        ++m_Updates;
        // Set during the update itself, so a test can see whether the walk looks at the flags
        // again afterwards.
        m_Flags |= m_SetOnUpdate;
    }
    int m_Updates = 0;
    uint16_t m_SetOnUpdate = 0;
};

class KWPlacementItemTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(HeapIsEmpty()) << "node leaked";
        TestHeapFixture::TearDown();
    }
};

TEST_F(KWPlacementItemTest, WorldMatrixCacheFollowsTheParent)
{
    auto* root = new KWPlacementItem;
    auto* mid = new KWPlacementItem;
    auto* leaf = new KWPlacementItem;
    root->m_TransformFlags |= KWPlacementItem::XF_OWN;
    mid->m_TransformFlags |= KWPlacementItem::XF_OWN;
    leaf->m_TransformFlags |= KWPlacementItem::XF_OWN;
    root->AddChild(mid);
    mid->AddChild(leaf);
    root->SetPosition({1, 0, 0, 0});
    mid->SetPosition({0, 2, 0, 0});
    leaf->SetPosition({0, 0, 3, 0});

    // Walks the chain in the order the cache requires: each returned matrix is the parent of the
    // next call, and w carries the recomputed bit down. It starts from 0 each time, so the result
    // describes this walk alone.
    auto walk = [&] {
        const KWMatrix id = KWMatrix::Identity();
        uint32_t w = 0;
        const KWMatrix* m = root->GetWorldMatrix(&id, &w);
        m = mid->GetWorldMatrix(m, &w);
        leaf->GetWorldMatrix(m, &w);
        return w;
    };
    EXPECT_EQ(walk() & KWPlacementItem::WORD_RECOMPUTED, KWPlacementItem::WORD_RECOMPUTED);
    ExpectMatrixNear(leaf->m_WorldMatrix, Translation(1, 2, 3));
    EXPECT_EQ(walk() & KWPlacementItem::WORD_RECOMPUTED, 0u);  // all clean

    // Only the root changes; every descendant recomputes in the same walk.
    root->SetPosition({5, 0, 0, 0});
    // The leaf still claims to be valid although its ancestor moved. It is the recomputed bit from
    // the root that makes it rebuild, from (1, 2, 3) to (5, 2, 3).
    EXPECT_EQ(leaf->m_WorldValid, 1);
    walk();
    ExpectMatrixNear(leaf->m_WorldMatrix, Translation(5, 2, 3));

    // Without its own transform a node takes its parent's matrix.
    mid->m_TransformFlags &= ~KWPlacementItem::XF_OWN;
    // Writing the transform flags directly does not invalidate the cache, so the test does it. The
    // node's own y of 2 then drops out, leaving the root's (5, 0, 0).
    mid->m_WorldValid = 0;
    walk();
    ExpectMatrixNear(mid->m_WorldMatrix, Translation(5, 0, 0));
    ExpectMatrixNear(mid->BuildLocalMatrix(), KWMatrix::Identity());
    delete root;
}

TEST_F(KWPlacementItemTest, SetScaleCopiesFourFloatsAndRebuildsTheMatrix)
{
    auto* node = new KWPlacementItem;
    node->m_TransformFlags |= KWPlacementItem::XF_OWN | KWPlacementItem::XF_SCALE;
    const KWMatrix id = KWMatrix::Identity();
    uint32_t w = 0;
    // Fills the cache first, so that the 0 expected after SetScale can only come from SetScale.
    node->GetWorldMatrix(&id, &w);
    ASSERT_EQ(node->m_WorldValid, 1);

    node->SetScale({2, 3, 4, 5});
    EXPECT_EQ(node->m_WorldValid, 0);
    EXPECT_EQ(node->m_Scale.x, 2.0f);
    EXPECT_EQ(node->m_Scale.z, 4.0f);
    EXPECT_EQ(node->m_Scale.w, 5.0f);
    node->GetWorldMatrix(&id, &w);
    EXPECT_NEAR(node->m_WorldMatrix.m[1][1], 3.0f, 1e-5f);
    delete node;
}

TEST_F(KWPlacementItemTest, ScaleThreshold)
{
    struct Case {
        KWVector scale;
        float expectX;
    } cases[] = {
        {{1.0009f, 1, 1, 1}, 1.0f},
        {{1.001f, 1, 1, 1}, 1.001f},
        {{2, 1, 1, 1}, 2.0f},
        {{1, 1, 1, 2}, 1.0f},  // w alone triggers the scaling; the translation row stays
    };
    KWPlacementItem n;
    n.m_TransformFlags = KWPlacementItem::XF_OWN | KWPlacementItem::XF_SCALE;
    n.SetPosition({4, 5, 6, 0});
    for (const Case& c : cases) {
        // Direct assignment is enough here, because BuildLocalMatrix returns a matrix built from
        // the current fields and does not use the world cache.
        n.m_Scale = c.scale;
        KWMatrix m = n.BuildLocalMatrix();
        EXPECT_FLOAT_EQ(m.m[0][0], c.expectX);
        EXPECT_FLOAT_EQ(m.m[3][0], 4.0f);
        EXPECT_FLOAT_EQ(m.m[3][3], 1.0f);
    }
}

TEST_F(KWPlacementItemTest, AttachedNodesRecomputeEveryCall)
{
    KWPlacementItem n;
    KWMatrix external = Translation(0, 10, 0);
    n.m_TransformFlags = KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
    // The node reads this matrix through the pointer and gets no notice when it changes, so it
    // cannot rely on its cache. The result joins x = 1 of its own, y from here and z = 100 from
    // the parent.
    n.m_pExternalMatrix = &external;
    n.SetPosition({1, 0, 0, 0});
    const KWMatrix parent = Translation(0, 0, 100);
    uint32_t w = 0;
    n.GetWorldMatrix(&parent, &w);
    ExpectMatrixNear(n.m_WorldMatrix, Translation(1, 10, 100));
    external = Translation(0, 20, 0);
    // Reset so that the recomputed bit checked below comes from the second call.
    w = 0;
    n.GetWorldMatrix(&parent, &w);
    EXPECT_EQ(w & KWPlacementItem::WORD_RECOMPUTED, KWPlacementItem::WORD_RECOMPUTED);
    ExpectMatrixNear(n.m_WorldMatrix, Translation(1, 20, 100));
}

TEST_F(KWPlacementItemTest, ComputeFromRootLeavesStaleNodesStale)
{
    auto* root = new KWPlacementItem;
    auto* child = new KWPlacementItem;
    root->m_TransformFlags |= KWPlacementItem::XF_OWN;
    child->m_TransformFlags |= KWPlacementItem::XF_OWN;
    root->AddChild(child);
    root->SetPosition({1, 0, 0, 0});
    child->SetPosition({0, 1, 0, 0});
    child->ComputeWorldMatrixFromRoot();
    ExpectMatrixNear(child->m_WorldMatrix, Translation(1, 1, 0));
    // The matrix is filled in, but neither node is marked valid, so a later walk from the root
    // still recomputes both.
    EXPECT_EQ(child->m_WorldValid, 0);
    EXPECT_EQ(root->m_WorldValid, 0);
    delete root;
}

TEST_F(KWPlacementItemTest, ComputeFromRootTooDeepComputesNothing)
{
    auto* root = new KWPlacementItem;
    KWPlacementItem* n = root;
    // Adds MAX_ROOT_DEPTH nodes below the root, which makes the chain one level longer than the
    // limit. The marker differs from any sum of these x steps, so it would show if a matrix had
    // been written.
    for (int i = 0; i < KWPlacementItem::MAX_ROOT_DEPTH; ++i) {
        auto* c = new KWPlacementItem;
        c->m_TransformFlags |= KWPlacementItem::XF_OWN;
        c->SetPosition({1, 0, 0, 0});
        n->AddChild(c);
        n = c;
    }
    const KWMatrix marker = Translation(7, 7, 7);
    n->m_WorldMatrix = marker;
    n->ComputeWorldMatrixFromRoot();  // 33 levels: a warning, the cache stays
    ExpectMatrixNear(n->m_WorldMatrix, marker);
    delete root;
}

TEST_F(KWPlacementItemTest, UpdateWalkRemovalRule)
{
    struct Case {
        uint16_t flags;
        uint16_t setOnUpdate;
        bool removed;
        int updates;
    } cases[] = {
        {0x0002, 0, false, 1}, {0x0012, 0, true, 1},    {0x0092, 0, false, 1},
        {0x0010, 0, true, 0},  {0x0090, 0, false, 0},   {0x0002, 0x10, true, 1},
        {0x0082, 0x10, false, 1},
    };
    for (const Case& c : cases) {
        KWPlacementItem parent;
        auto* node = new CountingNode;
        node->m_Flags = c.flags | KWPlacementItem::FLAG_FRESH;
        node->m_SetOnUpdate = c.setOnUpdate;
        parent.AddChild(node);
        parent.UpdateChildList(parent.GetFirstChild());
        EXPECT_EQ(parent.m_Children.IsEmpty(), c.removed) << std::hex << c.flags;
        // A removed node has been freed, so its counters may be read only when it stayed. A child
        // that was not updated keeps its fresh bit, unlike an inactive item in UpdateItem.
        if (!c.removed) {
            EXPECT_EQ(node->m_Updates, c.updates);
            EXPECT_EQ((node->m_Flags & KWPlacementItem::FLAG_FRESH) != 0, c.updates == 0);
        }
    }
}

TEST_F(KWPlacementItemTest, TextureSwapListIsCreatedOnceAndOwned)
{
    auto* n = new KWPlacementItem;
    KWTextureSwapList* list = n->GetTextureSwapList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(n->GetTextureSwapList(), list);
    // Creating the list also sets this render state bit and the ownership bit that makes the node
    // free the list.
    EXPECT_EQ(n->m_RenderState.flags & 0x0080, 0x0080);
    EXPECT_EQ(n->m_OwnedBlocks & 2, 2);
    EXPECT_EQ(list->m_Entries.GetGrowStep(), 16);
    delete n;  // the fixture checks that the list went with it
}

// Uses no heap fixture: the statement runs in a child process that is expected to die, with a
// message containing the given text.
TEST(KWPlacementItemDeathTest, AddChildToItselfStops)
{
    EXPECT_DEATH(
        {
            KWPlacementItem n;
            n.AddChild(&n);
        },
        "own child");
}

}  // namespace
