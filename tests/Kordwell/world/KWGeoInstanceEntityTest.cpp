// The instance entity on the recording device: its placement matrix, the batch draw on
// both paths (states, blend modes, one draw per instance with its transform and
// colour, the batch matrix of local-space sources), the direct draw, and the link
// checks of its vertices and texture.
#include "Kordwell/pc/PCStateCache.h"
#include "Kordwell/render/KWEffectsSys.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "tests/support/engine/RecordedDisplay.h"
#include "tests/support/engine/GeoImageFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace PCDev;
using TestSupport::GeoFileBuilder;

namespace {

// InstanceFile registers the instance entity under this code, and Reserve and FindEntity ask for
// it by the same one, so the two sides must agree.
constexpr HashCode kEntity = 0x02000021u;

// A minimal effect system whose answer on local space is a plain flag, so a test can change it
// between two batches without a new source.
struct Source : KWEffectsSys {
    bool local = false;
    bool IsLocalSpace() const override { return local; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
};

// Compares element by element with non-fatal checks, so one run reports each differing element
// with its row and column.
void ExpectNear(const KWMatrix& a, const KWMatrix& b, float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << i << "," << j;
}

// The file holds a single texture, so index 0 is valid and 1 is already past the table. A
// primitive count of -1 leaves the count to the builder, and other values put a false one in the
// file.
GeoFileBuilder InstanceFile(int16_t blend, int64_t primitives = -1, uint32_t texture = 0)
{
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    const int e = b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad(), texture, blend, primitives);
    b.AddEntityEntry(kEntity, e);
    return b;
}

class InstanceDrawFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorded.Open());
        // The transforms are globals that tests here change, so each test starts from identity and
        // its expected matrices hold only what it sets itself.
        g_Transforms.View = KWMatrix::Identity();
        g_Transforms.Projection = KWMatrix::Identity();
        g_Transforms.World = KWMatrix::Identity();
    }
    void TearDown() override
    {
        // Released from user to used: the source's definition refers to the file, the file points
        // at the image's header, and the device goes last.
        source.reset();
        file.reset();
        image.reset();
        recorded.Uninstall();
    }
    void Load(int16_t blend)
    {
        // Load may run several times in one test, so the old source and file go before the image
        // they depend on is replaced.
        source.reset();
        file.reset();
        image = std::make_unique<TestSupport::GeoImageFixture>(InstanceFile(blend).Build());
        ASSERT_TRUE(image->Link());
        file.reset(new KWGeoFile);
        file->m_pImage = image->Header();
        source = std::make_unique<Source>();
        source->m_Definition.Set(file.get(), 0x0A000001u);
    }
    // Returns null when the list gives no room, which callers must check. Records come cleared,
    // with scale and matrix flags off, so a caller sets only what its test is about.
    KWQuadInstance* Reserve(uint32_t n)
    {
        auto* r = static_cast<KWQuadInstance*>(list.Reserve(source.get(), kEntity, 0, n));
        for (uint32_t i = 0; r && i < n; ++i) {
            r[i] = {};
            r[i].m_Scale = {1, 1, 1, 1};
            // Each channel differs, so swapped channels would show in the colour checks.
            r[i].m_Colour = {0.25f, 0.5f, 0.75f, 1.0f};
        }
        return r;
    }
    PCDeviceRecorder& Device() { return recorded.Device(); }
    // Copies 64 bytes from constant 0 on, four constants of four floats, taken as the rows of the
    // transform that the shader path uploads.
    KWMatrix Constants() const
    {
        KWMatrix m;
        std::memcpy(m.m, platform.device->m_Constants[0], sizeof m.m);
        return m;
    }

    // Declared ahead of the rest because display and platform are references into it, and members
    // are initialised in declaration order.
    TestSupport::RecordedDisplay<> recorded{TestSupport::kRecordingOwners};
    PCDisplay& display = recorded.display;
    displaytest::FakePlatform& platform = recorded.platform;
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    std::unique_ptr<KWGeoFile> file;
    std::unique_ptr<Source> source;
    KWQuadBatchList list;
};

}  // namespace

TEST(InstanceMatrix, RotationRowsAreTheZYXEulerMatrix)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    for (int k = 0; k < 20; ++k) {
        KWQuadInstance r = {};
        r.m_Angles = {angle(rng), angle(rng), angle(rng), 0};
        KWMatrix expected = KWMatrix::FromRotation(r.m_Angles, KW_EULER_ZYX);
        // Only the rotation is under test. With a zero position the last row must be 0, 0, 0, 1,
        // whatever FromRotation leaves there.
        expected.m[3][0] = expected.m[3][1] = expected.m[3][2] = 0.0f;
        expected.m[3][3] = 1.0f;
        ExpectNear(KWGeoInstanceEntity::InstanceMatrix(r), expected);
    }
}

TEST(InstanceMatrix, ScaleThenRotateThenMoveAndTheOwnMatrix)
{
    KWQuadInstance r = {};
    // The w values 9 and 7 are decoys: the position's 7 reaching the matrix would break the check
    // that the moved point keeps w at 1.
    r.m_Scale = {2, 3, 4, 9};
    r.m_Angles = {0, 0, 1.5707964f, 0};
    r.m_Position = {10, 20, 30, 7};
    // Without the scale flag the scale is ignored.
    KWMatrix m = KWGeoInstanceEntity::InstanceMatrix(r);
    // A quarter turn about z takes x to y, so this element is sin 90 = 1. It would be 2 if the
    // scale leaked in.
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);
    r.m_ScaleOn = 1;
    m = KWGeoInstanceEntity::InstanceMatrix(r);
    // (1, 0, 0) scaled to (2, 0, 0), turned about z to (0, 2, 0), moved.
    const KWVector v = {1, 0, 0, 1};
    float out[4] = {};
    // Row vector times matrix, so the point's w of 1 adds the translation row: (0, 2, 0) + (10,
    // 20, 30) = (10, 22, 30).
    for (int j = 0; j < 4; ++j) out[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
    EXPECT_NEAR(out[0], 10.0f, 1e-5f);
    EXPECT_NEAR(out[1], 22.0f, 1e-5f);
    EXPECT_NEAR(out[2], 30.0f, 1e-5f);
    EXPECT_EQ(out[3], 1.0f);
    // Scale, angles and position stay set on purpose: the record's own matrix must replace them,
    // not combine with them.
    r.m_MatrixOn = 1;
    r.m_Matrix = KWMatrix::Scaling(5, 5, 5);
    ExpectNear(KWGeoInstanceEntity::InstanceMatrix(r), KWMatrix::Scaling(5, 5, 5));
}

TEST_F(InstanceDrawFixture, OneDrawPerInstanceWithItsTransformAndColour)
{
    Load(0);
    // A scaling view exposes the multiplication order: the last instance at x = 2 must end at 4,
    // while view x M would leave it at 2.
    g_Transforms.View = KWMatrix::Scaling(2, 2, 2);
    for (bool shaders : {true, false}) {
        display.m_UseShaders = shaders;
        // The recorder accumulates draws, so without this the second path would also count the
        // first one's.
        Device().m_BufferDraws.clear();
        KWQuadInstance* r = Reserve(3);
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 3; ++i) r[i].m_Position = {float(i), 0, 0, 0};
        list.Draw();
        ASSERT_EQ(Device().m_BufferDraws.size(), 3u) << shaders;
        for (const auto& d : Device().m_BufferDraws) {
            EXPECT_EQ(d.type, PT_TRIANGLESTRIP);
            EXPECT_EQ(d.count, 2u);
            EXPECT_EQ(d.stride, 36u);
            EXPECT_NE(d.buffer, nullptr);
            // On the shader path the instances draw at four times texture x colour.
            if (shaders) {
                EXPECT_EQ(d.colourOp0, TOP_MODULATE4X);
            }
        }
        // The last instance's transform: M x view x projection, or WORLD and VIEW.
        KWMatrix m = KWMatrix::Identity();
        m.m[3][0] = 2.0f;
        if (shaders) {
            ExpectNear(Constants(), m * g_Transforms.View);
            EXPECT_EQ(Device().m_Constants[12][1], 0.5f);  // global diffuse = the colour
            EXPECT_EQ(Device().m_Constants[13][0], 1.0f);  // global ambient = white
        } else {
            // The fixed path carries the whole product in VIEW and keeps WORLD at identity.
            ExpectNear(Device().m_Transforms[TS_VIEW], m * g_Transforms.View);
            ExpectNear(Device().m_Transforms[TS_WORLD], KWMatrix::Identity());
            // The colour packed as ARGB with fractions dropped: 0.25 x 255 = 63.75 gives 3F, 127.5
            // gives 7F, 191.25 gives BF, and alpha 1 gives FF.
            EXPECT_EQ(CachedRenderState(RS_TEXTUREFACTOR), 0xFF3F7FBFu);
        }
        // After the batch stage 0 must be back at the 2x modulate, although the shader path drew
        // at 4x.
        EXPECT_EQ(CachedTextureStageState(0, TSS_COLOROP), TOP_MODULATE2X);
        EXPECT_EQ(CachedTextureStageState(0, TSS_ALPHAOP), TOP_MODULATE);
        // The fixed path's colour goes through stage 1 afterwards.
        if (shaders) {
            EXPECT_EQ(CachedTextureStageState(1, TSS_COLOROP), TOP_DISABLE);
        }
        EXPECT_EQ(CachedRenderState(RS_CULLMODE), 1u);
        EXPECT_EQ(list.GetBatch(0).m_Records, 0u);
        list.BeginFrame();
    }
}

TEST_F(InstanceDrawFixture, TheBatchMatrixPlacesOnlyLocalSpaceSources)
{
    Load(0);
    KWMatrix batchMatrix = KWMatrix::Identity();
    // The batch moves along y and the instance along x, so each contribution shows separately: (1,
    // 5, 0) for a local source, (1, 0, 0) otherwise.
    batchMatrix.m[3][1] = 5.0f;
    for (bool local : {true, false}) {
        source->local = local;
        KWQuadInstance* r = Reserve(1);
        ASSERT_NE(r, nullptr);
        r->m_Position = {1, 0, 0, 0};
        list.SetMatrix(&batchMatrix.m[0][0]);
        list.Draw();
        KWMatrix expected = KWMatrix::Identity();
        expected.m[3][0] = 1.0f;
        if (local) expected.m[3][1] = 5.0f;
        ExpectNear(Constants(), expected);
        list.BeginFrame();
    }
}

TEST_F(InstanceDrawFixture, BlendModesAndAnEmptyBatch)
{
    struct Case {
        int16_t mode;
        uint32_t op, dest;
    } cases[] = {{1, 1, 2}, {2, 3, 2}, {3, 1, 6}, {0, 1, 6}};
    for (const Case& c : cases) {
        Load(c.mode);
        Device().m_BufferDraws.clear();
        ASSERT_NE(Reserve(1), nullptr);
        list.Draw();
        ASSERT_EQ(Device().m_BufferDraws.size(), 1u);
        // The states as they stood at the draw itself. Slots 0 and 2 are the same for each mode,
        // slots 1 and 3 follow it, and modes 0 and 3 expect the same pair.
        const uint32_t* rs = Device().m_BufferDraws[0].renderStates;
        EXPECT_EQ(rs[0], 1u) << c.mode;
        EXPECT_EQ(rs[1], c.op) << c.mode;
        EXPECT_EQ(rs[2], 5u) << c.mode;
        EXPECT_EQ(rs[3], c.dest) << c.mode;
        list.BeginFrame();
    }
    // A batch whose records were all given back sets its states and draws nothing.
    Device().m_BufferDraws.clear();
    ASSERT_NE(Reserve(2), nullptr);
    list.GiveBack(2);
    auto* e = image->Header()->FindEntity(kEntity)->m_Entry.Target<KWGeoInstanceEntity>();
    KWQuadBatch batch = list.GetBatch(0);
    // A value other than the expected 1, so the last check proves that DrawBatch set the state and
    // that it is not left from an earlier draw.
    SetRenderStateCached(RS_CULLMODE, 3);
    e->DrawBatch(batch);
    EXPECT_TRUE(Device().m_BufferDraws.empty());
    EXPECT_EQ(CachedRenderState(RS_CULLMODE), 1u);
}

TEST_F(InstanceDrawFixture, TheDirectDrawDrawsTheStripOnceUnderTheIdentity)
{
    Load(1);
    auto* e = image->Header()->FindEntity(kEntity)->m_Entry.Target<KWGeoBaseEntity>();
    // A world transform left by someone else, which the direct draw must replace with identity
    // instead of drawing under it.
    g_Transforms.World = KWMatrix::Scaling(3, 3, 3);
    Device().m_Draws.clear();
    e->Draw(nullptr, 0);
    ASSERT_EQ(Device().m_Draws.size(), 1u);
    EXPECT_EQ(Device().m_Draws[0].type, PT_TRIANGLESTRIP);
    EXPECT_EQ(Device().m_Draws[0].count, 2u);
    EXPECT_EQ(Device().m_Draws[0].stride, 36u);
    EXPECT_EQ(CachedRenderState(RS_ZWRITEENABLE), 0u);
    EXPECT_EQ(CachedRenderState(RS_DESTBLEND), 2u);
    ExpectNear(g_Transforms.World, KWMatrix::Identity());
}

TEST(InstanceEntityLink, VerticesAndTextureAreChecked)
{
    struct Case {
        const char* what;
        // Signed 64 bits hold both the -1 marker and a full unsigned 32-bit count. A strip of n
        // triangles needs n + 2 vertices, so 0xFFFFFFFE would wrap to 0 in 32-bit arithmetic and
        // seem to fit; the link must still refuse it.
        int64_t primitives;
        uint32_t texture;
        bool ok;
    } cases[] = {{"sound", -1, 0, true},
                 {"vertices past the part", 5000, 0, false},
                 {"huge count", 0xFFFFFFFEll, 0, false},
                 {"texture past the table", -1, 1, false}};
    for (const Case& c : cases) {
        TestSupport::GeoImageFixture image(InstanceFile(0, c.primitives, c.texture).Build());
        EXPECT_EQ(image.Link(), c.ok) << c.what;
    }
}
