#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/physics/KWPFluid.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"

using namespace TestSupport;

namespace {

constexpr HashCode kMesh = 0x02000001u;

// The mesh entity's vertex-buffer lock belongs to the render code; here the lock hands
// out the entity's own vertex array and counts locks and releases.
int g_Locks = 0, g_Releases = 0;
void* LockOwnVertices(KWGeoBaseEntity* self, uint32_t, uint32_t)
{
    ++g_Locks;
    return reinterpret_cast<KWGeoEntity*>(self)->Vertices();
}
void ReleaseOwnVertices(KWGeoBaseEntity*, uint32_t) { ++g_Releases; }
const KWGeoEntityOps kLockingOps = [] {
    KWGeoEntityOps ops = KWGeoEntity::s_Ops;
    ops.GetVertexBuffer = &LockOwnVertices;
    ops.ReleaseVertexBuffer = &ReleaseOwnVertices;
    return ops;
}();
const KWClassRecord kLockingMesh = {&KWGeoEntity::s_Class, "LockingMesh", 148, nullptr, &kLockingOps};

// A linked file with one fluid mesh, an item showing it and a fluid as its physics.
class FluidTest : public TestHeapFixture {
protected:
    void TearDown() override
    {
        SetFrameRate(60);
        delete m_Item;
        if (m_File) {
            m_File->m_pImage = nullptr;
            delete m_File;
        }
        m_Image.reset();
        EXPECT_TRUE(HeapIsEmpty());
        TestHeapFixture::TearDown();
    }
    bool Load(const FluidMeshSpec& spec, std::vector<std::pair<size_t, uint32_t>> patches = {})
    {
        GeoFileBuilder b;
        const int mesh = b.AddFluidMesh(0, spec);
        for (auto [at, value] : patches) b.Put32(mesh, at, value);
        b.AddEntityEntry(kMesh, mesh);
        m_Image = std::make_unique<GeoImageFixture>(b.Build());
        if (!m_Image->Link()) return false;
        m_File = new KWGeoFile;
        m_File->m_pImage = m_Image->Header();
        m_Image->Header()->m_Owner = Platform::ToAddr32(m_File);
        m_Entity = m_Image->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoEntity>();
        m_Entity->m_Entity.m_Base.m_Class = Platform::ToAddr32(&kLockingMesh);
        m_Item = static_cast<KWItem*>(KWItem::Create());
        m_Item->m_GeoRef.Set(m_File, kMesh);
        m_Fluid = new KWPFluid;
        m_Item->SetPhysics(m_Fluid);
        g_Locks = g_Releases = 0;
        return true;
    }
    float VertexFloat(uint32_t vertex, int index) const
    {
        float f;
        std::memcpy(&f, m_Entity->Vertices() + vertex * 32 + index * 4, 4);
        return f;
    }

    std::unique_ptr<GeoImageFixture> m_Image;
    KWGeoFile* m_File = nullptr;
    KWGeoEntity* m_Entity = nullptr;
    KWItem* m_Item = nullptr;
    KWPFluid* m_Fluid = nullptr;
};

FluidMeshSpec Grid(uint32_t n, float y = 0.0f)
{
    FluidMeshSpec spec;
    spec.columns = spec.rows = n;
    spec.y = y;
    return spec;
}

}  // namespace

TEST_F(FluidTest, CreateGridComputesTheCoefficientsAndFillsTheGrid)
{
    ASSERT_TRUE(Load(Grid(4, 2.5f)));
    EXPECT_FALSE(m_Fluid->Update());  // not ready yet
    ASSERT_TRUE(m_Fluid->CreateGrid(4, 4, 0.5f, 6.0f, 3.0f, true));
    const float t = 1.0f / 60.0f, f = (t * t * 36.0f) / 0.25f, m = t * 3.0f, s = 1.0f / (m + 2.0f);
    EXPECT_FLOAT_EQ(m_Fluid->m_CoeffSelf, (4.0f - 8.0f * f) * s);
    EXPECT_FLOAT_EQ(m_Fluid->m_CoeffPrev, (m - 2.0f) * s);
    EXPECT_FLOAT_EQ(m_Fluid->m_CoeffNeighbours, 2.0f * f * s);
    EXPECT_EQ(m_Fluid->m_Ready, 1);
    EXPECT_EQ(m_Fluid->m_HasNormals, 1);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m_Fluid->CurrentHeights()[i], 2.5f);
        EXPECT_EQ(m_Fluid->PreviousHeights()[i], 2.5f);
        EXPECT_EQ(m_Fluid->m_pNormals[i].y, 1.0f);
    }

    // Made again without normals: none kept, none written.
    ASSERT_TRUE(m_Fluid->CreateGrid(4, 4, 0.5f, 6.0f, 3.0f, false));
    EXPECT_EQ(m_Fluid->m_pNormals, nullptr);
    EXPECT_EQ(m_Fluid->m_HasNormals, 0);
    EXPECT_TRUE(m_Fluid->Update());
    // Made again for a grid the mesh does not match: no longer ready.
    EXPECT_FALSE(m_Fluid->CreateGrid(5, 4, 0.5f, 6.0f, 3.0f, false));
    EXPECT_EQ(m_Fluid->m_Ready, 0);
    EXPECT_FALSE(m_Fluid->Update());
    EXPECT_FALSE(m_Fluid->DisturbSurface(1, 1, 1.0f, 0.5f));
}

// Room for one height buffer but not the second: refused, nothing kept.
TEST_F(FluidTest, RoomForOneHeightBufferOnly)
{
    ASSERT_TRUE(Load(Grid(4)));
    std::vector<void*> filler;
    while (void* p = MemAlloc(16 * sizeof(float), KW_ALLOC_NO_RETRY)) filler.push_back(p);
    ASSERT_FALSE(filler.empty());
    MemFree(filler.back());
    filler.pop_back();
    EXPECT_FALSE(m_Fluid->CreateGrid(4, 4, 1.0f, 1.0f, 0.0f, false));
    EXPECT_EQ(m_Fluid->m_Ready, 0);
    EXPECT_EQ(m_Fluid->m_pHeights[0], nullptr);
    EXPECT_EQ(m_Fluid->m_pHeights[1], nullptr);
    for (void* p : filler) MemFree(p);
    g_MemOutOfMemory = 0;
}

// The class record's create function gives a fresh, unready fluid on the engine heap.
TEST_F(FluidTest, CreateMakesAnUnreadyFluid)
{
    auto* fluid = static_cast<KWPFluid*>(KWPFluid::s_Class.m_Create());
    ASSERT_NE(fluid, nullptr);
    EXPECT_EQ(fluid->m_Ready, 0);
    EXPECT_EQ(fluid->m_Rate, 1.0f);
    EXPECT_EQ(fluid->m_Phase, 0.0f);
    EXPECT_EQ(fluid->m_pHeights[0], nullptr);
    EXPECT_FALSE(fluid->Update());
    delete fluid;
}

// What leaves the fluid unready: grids below 1 x 1, a mesh that is not deformable, and
// a cell count that differs from the grid. Nothing is then stepped or written.
TEST_F(FluidTest, MismatchesLeaveTheFluidUnready)
{
    struct Case {
        const char* what;
        int32_t columns, rows;
        uint32_t flags;
    } cases[] = {
        {"no columns", 0, 4, 0x08}, {"negative rows", 4, -1, 0x08}, {"cell count differs", 5, 4, 0x08},
        {"not deformable", 4, 4, 0x00}, {"huge grid", 0x7fffffff, 0x7fffffff, 0x08},
        {"no room for the grid on the heap", 1000, 1000, 0x08},
    };
    for (const Case& c : cases) {
        FluidMeshSpec spec = Grid(4);
        spec.flags = c.flags;
        ASSERT_TRUE(Load(spec)) << c.what;
        EXPECT_FALSE(m_Fluid->CreateGrid(c.columns, c.rows, 1.0f, 1.0f, 0.0f, true)) << c.what;
        EXPECT_EQ(m_Fluid->m_Ready, 0) << c.what;
        EXPECT_FALSE(m_Fluid->Update()) << c.what;
        EXPECT_FALSE(m_Fluid->DisturbSurface(1, 1, 1.0f, 0.5f)) << c.what;
        EXPECT_EQ(g_Locks, 0) << c.what;
        delete m_Item;
        m_Item = nullptr;
        m_File->m_pImage = nullptr;
        delete m_File;
        m_File = nullptr;
        m_Image.reset();
    }
    g_MemOutOfMemory = 0;
}

TEST_F(FluidTest, DisturbanceKeepsOffTheBorder)
{
    ASSERT_TRUE(Load(Grid(6)));
    ASSERT_TRUE(m_Fluid->CreateGrid(6, 6, 1.0f, 1.0f, 0.0f, false));
    for (auto [x, y] : {std::pair{0, 2}, {5, 2}, {2, 0}, {2, 5}}) EXPECT_FALSE(m_Fluid->DisturbSurface(x, y, 1.0f, 0.5f));
    const float* h = m_Fluid->CurrentHeights();
    for (int i = 0; i < 36; ++i) EXPECT_EQ(h[i], 0.0f);

    // Next to the border: the cell and its interior neighbours only.
    ASSERT_TRUE(m_Fluid->DisturbSurface(1, 1, 1.0f, 0.5f));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const float expected = (x == 1 && y == 1) ? -1.0f : (x >= 1 && x <= 2 && y >= 1 && y <= 2) ? -0.5f : 0.0f;
            EXPECT_EQ(h[y * 6 + x], expected) << x << "," << y;
        }
    }
    // In the middle: all eight neighbours.
    ASSERT_TRUE(m_Fluid->DisturbSurface(3, 3, 1.0f, 0.25f));
    EXPECT_EQ(h[2 * 6 + 2], -0.5f - 0.25f);
    EXPECT_EQ(h[4 * 6 + 4], -0.25f);
    EXPECT_EQ(h[3 * 6 + 4], -0.25f);

    // Next to the far corner on a fresh grid: again only interior cells.
    ASSERT_TRUE(m_Fluid->CreateGrid(6, 6, 1.0f, 1.0f, 0.0f, false));
    h = m_Fluid->CurrentHeights();
    ASSERT_TRUE(m_Fluid->DisturbSurface(4, 4, 1.0f, 0.5f));
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const float expected = (x == 4 && y == 4) ? -1.0f : (x >= 3 && x <= 4 && y >= 3 && y <= 4) ? -0.5f : 0.0f;
            EXPECT_EQ(h[y * 6 + x], expected) << x << "," << y;
        }
    }
}

// Still water stays still; a disturbance spreads and, damped, dies down.
TEST_F(FluidTest, RipplesSpreadAndDecay)
{
    ASSERT_TRUE(Load(Grid(12)));
    ASSERT_TRUE(m_Fluid->CreateGrid(12, 12, 1.0f, 20.0f, 0.0f, false));
    for (int i = 0; i < 30; ++i) m_Fluid->StepRipples();
    for (int i = 0; i < 144; ++i) EXPECT_EQ(m_Fluid->CurrentHeights()[i], 0.0f);

    ASSERT_TRUE(m_Fluid->CreateGrid(12, 12, 1.0f, 20.0f, 6.0f, false));
    ASSERT_TRUE(m_Fluid->DisturbSurface(6, 6, 1.0f, 0.0f));
    m_Fluid->StepRipples();
    EXPECT_LT(m_Fluid->CurrentHeights()[6 * 12 + 7], 0.0f);  // reached the neighbour
    auto energy = [&] {
        float e = 0;
        for (int i = 0; i < 144; ++i) e += m_Fluid->CurrentHeights()[i] * m_Fluid->CurrentHeights()[i];
        return e;
    };
    const float early = energy();
    for (int i = 0; i < 300; ++i) m_Fluid->StepRipples();
    EXPECT_LT(energy(), early * 0.1f);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m_Fluid->CurrentHeights()[i], 0.0f);  // border row untouched
}

// One step on a 4 x 4 grid: each interior cell of the previous buffer becomes
// CoeffPrev x itself + CoeffSelf x the current cell + CoeffNeighbours x the current cells
// above, below, left and right; the border keeps its values and the written buffer
// becomes the current one.
TEST_F(FluidTest, OneRippleStep)
{
    KWPFluid fluid;  // no mesh: the grid is set by hand
    std::vector<float> current(16), previous(16);
    for (int i = 0; i < 16; ++i) {
        current[size_t(i)] = float(i * i);
        previous[size_t(i)] = float(10 * i);
    }
    fluid.m_Columns = fluid.m_Rows = 4;
    fluid.m_pHeights[0] = previous.data();
    fluid.m_pHeights[1] = current.data();
    fluid.m_Current = 1;
    fluid.m_CoeffSelf = 2.0f;
    fluid.m_CoeffPrev = 3.0f;
    fluid.m_CoeffNeighbours = 0.5f;
    fluid.StepRipples();
    EXPECT_EQ(fluid.m_Current, 0);
    EXPECT_EQ(fluid.CurrentHeights(), previous.data());
    // Cell 5: 3 x 50 + 2 x 25 + 0.5 x (1 + 81 + 16 + 36), and so on.
    const std::pair<int, float> interior[] = {{5, 267.0f}, {6, 341.0f}, {9, 611.0f}, {10, 717.0f}};
    for (auto [i, expected] : interior) EXPECT_EQ(previous[size_t(i)], expected) << i;
    for (int i : {0, 1, 2, 3, 4, 7, 8, 11, 12, 13, 14, 15}) EXPECT_EQ(previous[size_t(i)], float(10 * i)) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(current[size_t(i)], float(i * i)) << i;
    fluid.m_pHeights[0] = fluid.m_pHeights[1] = nullptr;
}

// Steps per frame follow the frame factor and Rate; the mesh is rewritten every frame.
TEST_F(FluidTest, StepsPerFrame)
{
    ASSERT_TRUE(Load(Grid(8)));
    KWPFluid reference;
    struct Case {
        uint32_t fps;
        float rate;
        int frames;
        int steps;
    } cases[] = {{60, 1.0f, 3, 3}, {30, 1.0f, 2, 4}, {60, 0.5f, 3, 1}, {40, 1.0f, 2, 3}};
    for (const Case& c : cases) {
        SetFrameRate(c.fps);
        m_Fluid->m_Rate = reference.m_Rate = c.rate;
        m_Fluid->m_Phase = 0.0f;
        ASSERT_TRUE(m_Fluid->CreateGrid(8, 8, 1.0f, 10.0f, 1.0f, false));
        m_Fluid->DisturbSurface(3, 3, 1.0f, 0.5f);
        // The same grid stepped by hand (the reference has no mesh, so it stays unready).
        reference.m_Ready = 0;
        reference.m_Columns = reference.m_Rows = 8;
        std::vector<float> a(m_Fluid->CurrentHeights(), m_Fluid->CurrentHeights() + 64), b(64, 0.0f);
        reference.m_pHeights[0] = a.data();
        reference.m_pHeights[1] = b.data();
        reference.m_Current = 0;
        reference.m_CoeffSelf = m_Fluid->m_CoeffSelf;
        reference.m_CoeffPrev = m_Fluid->m_CoeffPrev;
        reference.m_CoeffNeighbours = m_Fluid->m_CoeffNeighbours;
        for (int s = 0; s < c.steps; ++s) reference.StepRipples();
        g_Locks = g_Releases = 0;
        for (int f = 0; f < c.frames; ++f) EXPECT_TRUE(m_Fluid->Update());
        EXPECT_EQ(g_Locks, c.frames);
        EXPECT_EQ(g_Releases, g_Locks);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(m_Fluid->CurrentHeights()[i], reference.CurrentHeights()[i]) << c.fps;
        reference.m_pHeights[0] = reference.m_pHeights[1] = nullptr;
    }
    // Suspended: no steps, the mesh is still written.
    m_Fluid->m_Flags |= KWItemPhysics::FLAG_SUSPENDED;
    const float before = m_Fluid->CurrentHeights()[3 * 8 + 4];
    g_Locks = 0;
    EXPECT_TRUE(m_Fluid->Update());
    EXPECT_EQ(m_Fluid->CurrentHeights()[3 * 8 + 4], before);
    EXPECT_EQ(g_Locks, 1);
}

// An interior normal leans away from the higher neighbours: along x from the cell before
// toward the cell after, along z from the row before toward the row after, over 2 x spacing.
TEST_F(FluidTest, RippleNormalsLeanAwayFromTheHigherSide)
{
    ASSERT_TRUE(Load(Grid(6)));
    ASSERT_TRUE(m_Fluid->CreateGrid(6, 6, 0.5f, 10.0f, 0.0f, true));
    ASSERT_TRUE(m_Fluid->DisturbSurface(2, 3, 1.0f, 0.5f));
    m_Fluid->StepRipples();
    const float* h = m_Fluid->CurrentHeights();
    int leaning = 0;
    for (int row = 1; row < 5; ++row) {
        for (int col = 1; col < 5; ++col) {
            const int i = row * 6 + col;
            const float dx = h[i - 1] - h[i + 1], dz = h[i - 6] - h[i + 6];
            const float len = std::sqrt(dx * dx + 1.0f + dz * dz);  // 2 x spacing = 1
            EXPECT_NEAR(m_Fluid->m_pNormals[i].x, dx / len, 1e-5f) << row << " " << col;
            EXPECT_NEAR(m_Fluid->m_pNormals[i].y, 1.0f / len, 1e-5f) << row << " " << col;
            EXPECT_NEAR(m_Fluid->m_pNormals[i].z, dz / len, 1e-5f) << row << " " << col;
            if (dx != 0.0f) ++leaning;
        }
    }
    EXPECT_GT(leaning, 0);
    // The border's normals stay straight up.
    for (int i = 0; i < 36; ++i) {
        const int row = i / 6, col = i % 6;
        if (row != 0 && row != 5 && col != 0 && col != 5) continue;
        EXPECT_EQ(m_Fluid->m_pNormals[i].x, 0.0f) << i;
        EXPECT_EQ(m_Fluid->m_pNormals[i].y, 1.0f) << i;
    }
}

TEST_F(FluidTest, UpdateMeshWritesHeightsNormalsAndDuplicates)
{
    FluidMeshSpec spec = Grid(4);
    spec.extraVertices = 2;
    spec.pairs = {{5, 16}, {10, 17}};
    // The bytes right after the pair list read as one more pair (5, 0); they are not one.
    ASSERT_TRUE(Load(spec, {{FluidMeshSpec::kCells + 16 * 4 + 2 + 2 * 4, 5u}}));
    ASSERT_TRUE(m_Fluid->CreateGrid(4, 4, 1.0f, 10.0f, 0.0f, true));
    ASSERT_TRUE(m_Fluid->DisturbSurface(1, 1, 1.0f, 0.5f));
    m_Fluid->StepRipples();
    m_Fluid->UpdateMesh();
    EXPECT_EQ(g_Locks, 1);
    EXPECT_EQ(g_Releases, 1);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(VertexFloat(i, 1), m_Fluid->CurrentHeights()[i]) << i;
        EXPECT_EQ(VertexFloat(i, 3), m_Fluid->m_pNormals[i].x) << i;
        EXPECT_EQ(VertexFloat(i, 4), m_Fluid->m_pNormals[i].y) << i;
        EXPECT_EQ(VertexFloat(i, 5), m_Fluid->m_pNormals[i].z) << i;
    }
    EXPECT_NE(m_Fluid->m_pNormals[5].x, 0.0f);  // a tilted interior normal
    for (auto [source, destination] : spec.pairs) {
        for (int k = 0; k < 6; ++k) EXPECT_EQ(VertexFloat(destination, k), VertexFloat(source, k)) << destination;
    }
    EXPECT_EQ(VertexFloat(16, 6), 0.0f);  // the texture coordinates stay
}

// The fluid block is checked when the mesh is linked: a malformed one rejects the file.
TEST_F(FluidTest, MalformedFluidBlocksAreRejectedAtLink)
{
    FluidMeshSpec spec = Grid(4);
    spec.pairs = {{1, 2}};
    const size_t pairsAt = FluidMeshSpec::kCells + 16 * 4;
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint32_t>> patches;
    } cases[] = {
        {"cell vertex beyond the vertices", {{FluidMeshSpec::kCells + 4 * 3, 16u << 16}}},
        {"pair destination beyond the vertices", {{pairsAt, 1u | 2u << 16}, {pairsAt + 4, 40}}},
        {"pair count runs out of the part", {{pairsAt, 0xffffu}}},
        {"block outside the part", {{FluidMeshSpec::kTableEntry, 3u | 0x100000u << 8}}},
        {"misaligned block", {{FluidMeshSpec::kTableEntry, 3u | 18u << 8}}},
        {"cell table outside the part", {{FluidMeshSpec::kBlock + 4, 0x40000000u}}},
        {"no cell table", {{FluidMeshSpec::kBlock + 4, 0}}},
        {"too many cells", {{FluidMeshSpec::kBlock, 0xffffu}}},
        {"vertices outside the part", {{FluidMeshSpec::kVertexCount, 0x100000u}}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(spec, c.patches)) << c.what;
        m_Image.reset();
    }
    ASSERT_TRUE(Load(spec));  // the untouched file links
}
