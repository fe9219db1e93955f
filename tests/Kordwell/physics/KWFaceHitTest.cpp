#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

constexpr HashCode kMesh = 0x02000001u;

// A mesh with one face whose render vertices sit at index-list offset 1 (indices
// 3, 0, 1, 2), vertex colours, and one texture whose record carries a colour word.
class FaceHits : public testing::Test {
protected:
    void SetUp() override
    {
        GeoFileBuilder b;
        GeoFileBuilder::Texture t;
        t.images = {std::vector<uint8_t>(t.ImageBytes(), 0)};
        t.colourWord = 0xFF804020u;  // bytes 0x20, 0x40, 0x80, 0xFF
        b.AddTexture(0x06000001u, t);
        MeshSpec m;
        m.vertices = {{0, 0, 0, 0, 1, 0, 0.0f, 0.0f},
                      {2, 0, 0, 0, 1, 0, 1.0f, 0.0f},
                      {0, 0, 2, 0, 1, 0, 0.0f, 1.0f},
                      {9, 9, 9, 0, 1, 0, 0.5f, 0.5f}};
        // B, G, R, A: vertex 0 red 128, vertex 1 green 128, vertex 2 blue 128, alpha 127.
        m.colours = {0x7F800000u, 0x7F008000u, 0x7F000080u, 0};
        m.indices = {3, 0, 1, 2};
        m.textures = {0};
        m.faceGroups = {{0, {{{0, 1, 2}, 0x0005, 1}}}};
        b.AddEntityEntry(kMesh, b.AddMesh(0, m));
        m_File = std::make_unique<GeoImageFixture>(b.Build());
        ASSERT_TRUE(m_File->Link()) << GetGeoLinkContext().m_Message;
        m_Geo = new KWGeoFile(0x01000001u);
        m_Geo->m_Generation = 7;
        m_Geo->m_pImage = m_File->Header();
        m_Entity = m_File->Header()->FindEntity(kMesh)->m_Entry.Target<KWGeoBaseEntity>();
        m_Entity->m_File = Platform::ToAddr32(m_Geo);
        const uint8_t* group = reinterpret_cast<KWGeoEntity*>(m_Entity)->FacesBlock() + 8;
        m_Hit.Init(m_Entity, nullptr, group, group + 4);
    }
    void TearDown() override
    {
        m_Geo->m_pImage = nullptr;
        delete m_Geo;
    }
    std::unique_ptr<GeoImageFixture> m_File;
    KWGeoFile* m_Geo = nullptr;
    KWGeoBaseEntity* m_Entity = nullptr;
    KWFaceHit m_Hit;
};

void ExpectVector(const KWVector& v, float x, float y, float z, float w)
{
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
    EXPECT_NEAR(v.w, w, 1e-6f);
}

TEST_F(FaceHits, TextureColourTriangleAndVertexColours)
{
    EXPECT_EQ(m_Hit.GetMaterial(), 0x0005);
    ASSERT_NE(m_Hit.GetTextureEntry(), nullptr);
    EXPECT_EQ(m_Hit.GetTextureEntry()->m_Id, 0x06000001u);
    EXPECT_EQ(m_Hit.GetColourWord(), 0xFF804020u);
    ExpectVector(m_Hit.GetColour(), 32 / 255.0f, 64 / 255.0f, 128 / 255.0f, 1.0f);

    KWVector p[3];
    float uv[3][2];
    ASSERT_TRUE(m_Hit.GetTriangle(p, uv));
    ExpectVector(p[1], 2, 0, 0, 1);
    EXPECT_EQ(uv[1][0], 1.0f);
    EXPECT_EQ(uv[2][1], 1.0f);

    // x, y, z = bytes 2, 1, 0 / 128, w = byte 3 / 127, by the point's weights.
    ExpectVector(m_Hit.GetVertexColourAt({0, 5, 0, 1}), 1, 0, 0, 1);
    ExpectVector(m_Hit.GetVertexColourAt({2, 0, 0, 0}), 0, 1, 0, 1);
    ExpectVector(m_Hit.GetVertexColourAt({0.5f, -3, 0.5f, 0}), 0.5f, 0.25f, 0.25f, 1);
    ExpectVector(m_Hit.GetVertexColourAt({-4, 0, -4, 0}), 1, 0, 0, 1);  // nearest point: vertex 0

    struct Case {
        uint32_t flags;
        KWVector expected;
    } cases[] = {
        {0, m_Hit.GetColour()},
        {1, m_Hit.GetColour()},
        {2, {0, 1, 0, 1}},
        {3, {0, 64 / 255.0f, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ExpectVector(m_Hit.GetColourAt({2, 0, 0, 0}, c.flags), c.expected.x, c.expected.y, c.expected.z, c.expected.w);
    }
}

// A render instance replaces the entity's vertices only with its animated-vertices
// flag (bit 0 of its flag word): without it the entity's own array is read; with it
// the entity's vertex-buffer lock is asked.
TEST_F(FaceHits, AnimatedVerticesOnlyWithInstanceBit0)
{
    auto* instance = new PCEntityCache;
    m_Hit.m_pInstance = instance;
    KWVector p[3];
    float uv[3][2];
    instance->m_Words[0] = 0x6;  // in use elsewhere, but no animated vertices
    EXPECT_TRUE(m_Hit.GetTriangle(p, uv));
    EXPECT_EQ(p[1].x, 2.0f);
    // With bit 0 the triangle comes from the instance's lent vertex copy, which is
    // given back afterwards.
    instance->m_Words[0] = 0x1;
    ASSERT_TRUE(m_Hit.GetTriangle(p, uv));
    EXPECT_EQ(p[1].x, 2.0f);
    ASSERT_NE(instance->m_pBlockA, nullptr);
    const float moved = 7.0f;
    std::memcpy(static_cast<uint8_t*>(instance->m_pBlockA) + KWGeoEntity::kVertexSize, &moved, sizeof moved);
    ASSERT_TRUE(m_Hit.GetTriangle(p, uv));
    EXPECT_EQ(p[1].x, 7.0f);
    EXPECT_EQ(instance->Flags() & PCEntityCache::kCopyLent, 0u);
    delete instance;  // frees its copy
}

// A lock that gives no vertices (no room left for the instance's copy) gives no
// triangle and no vertex colour, and the lock is still given back.
TEST_F(FaceHits, NoTriangleWhenTheLockGivesNoVertices)
{
    static constinit KWHeap full;
    alignas(64) static uint8_t buffer[4096];
    auto* instance = new PCEntityCache;
    instance->m_Words[0] = 0x1;
    m_Hit.m_pInstance = instance;
    KWHeap* saved = g_CurrentHeap;
    CreateHeap(&full, 3, buffer, sizeof buffer, "Full Heap");
    g_CurrentHeap = &full;
    while (MemAlloc(16, KW_ALLOC_NO_RETRY)) {
    }
    KWVector p[3] = {};
    float uv[3][2];
    const bool made = m_Hit.GetTriangle(p, uv);
    const KWVector colour = m_Hit.GetVertexColourAt({2, 0, 0, 0});
    g_CurrentHeap = saved;
    DestroyHeap(&full);
    g_MemOutOfMemory = 0;
    EXPECT_FALSE(made);
    ExpectVector(colour, 0, 0, 0, 0);
    EXPECT_EQ(instance->m_pBlockA, nullptr);
    EXPECT_EQ(instance->Flags() & PCEntityCache::kCopyLent, 0u);
    delete instance;
}

// After a reload every accessor answers as for an empty record.
TEST_F(FaceHits, StaleRecordAnswersNothing)
{
    m_Geo->m_Generation = 8;
    EXPECT_EQ(m_Hit.GetEntity(), nullptr);
    EXPECT_EQ(m_Hit.GetMaterial(), 0);
    EXPECT_EQ(m_Hit.GetTextureEntry(), nullptr);
    EXPECT_EQ(m_Hit.GetColourWord(), 0u);
    ExpectVector(m_Hit.GetColour(), 0, 0, 0, 0);
    ExpectVector(m_Hit.GetVertexColourAt({0, 0, 0, 0}), 0, 0, 0, 0);
    ExpectVector(m_Hit.GetColourAt({0, 0, 0, 0}, 3), 0, 0, 0, 0);
    KWVector p[3];
    float uv[3][2];
    EXPECT_FALSE(m_Hit.GetTriangle(p, uv));

    // The image gone (unloaded): no texture entry even for a fresh record.
    m_Geo->m_Generation = 7;
    m_Geo->m_pImage = nullptr;
    EXPECT_EQ(m_Hit.GetTextureEntry(), nullptr);
    EXPECT_EQ(m_Hit.GetColourWord(), 0u);
    EXPECT_TRUE(m_Hit.GetTriangle(p, uv));
}

}  // namespace

namespace {

// A mesh's faces block is checked at link: each corruption rejects the file, also
// through the fuzz entry point.
TEST(FaceLinkChecks, CorruptionsAreRejected)
{
    struct Corruption {
        const char* name;
        size_t at;  // byte in the faces block
        uint16_t value;
        const char* expected;
    } corruptions[] = {
        {"", 0, 0, nullptr},                                              // the good file
        {"texture index past the table", 8, 2, "names texture 2 of 2"},
        {"face vertex past the vertices", 12 + 2, 4, "names vertex 4"},
        {"index-list offset + 2 past the list", 12 + 8, 3, "index-list offset 3 of 5"},
        {"face count past the part", 10, 0x7FFF, "face group 0 lies outside"},
        {"shadow group count past the part", 2, 40, "lies outside its part"},
    };
    for (const Corruption& c : corruptions) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder b;
        GeoFileBuilder::Texture t;
        t.images = {std::vector<uint8_t>(t.ImageBytes(), 0)};
        b.AddTexture(0x06000001u, t);
        b.AddTexture(0x06000002u, t);
        MeshSpec m;
        m.vertices = {{0, 0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 1, 0, 0, 0},
                      {1, 0, 1, 0, 1, 0, 0, 0}};
        m.indices = {0, 1, 2, 3, 1};
        m.faceGroups = {{1, {{{0, 1, 2}, 0, 2}}}};
        MeshLayout layout;
        const int blob = b.AddMesh(0, m, &layout);
        b.AddEntityEntry(kMesh, blob);
        GeoFileBuilder::Built built = b.Build();
        if (c.expected) {
            uint8_t* at = built.Data() + built.blobOffsets.at(blob) + layout.faces + c.at;
            std::memcpy(at, &c.value, 2);
        }
        GeoImageFixture f(built);
        EXPECT_EQ(f.Link("faces.geo"), c.expected == nullptr) << GetGeoLinkContext().m_Message;
        if (!c.expected) continue;
        EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find(c.expected), std::string::npos)
            << GetGeoLinkContext().m_Message;
        EXPECT_FALSE(FuzzLinkGeoImage(built.Data(), built.size));
    }
}

}  // namespace
