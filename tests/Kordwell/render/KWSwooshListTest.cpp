// Swoosh trails: starting from a definition, subdivision limits, sampling locators
// through the list, the ring step (growth, shrinking, removal), the ribbon's taper and
// colour ramps, the strips the draw hands to the display's batch, and the link checks
// of the definition record.
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/render/PCDrawRecord.h"
#include "Kordwell/render/KWSwooshDef.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWSwooshSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

using TestSupport::GeoFileBuilder;

namespace {

constexpr HashCode kSwoosh = 0x19000001u;
constexpr uint32_t kEdgeA = 0x0B000001u, kEdgeB = 0x0B000002u;

// Answers the locators it holds.
class LocatorAnimator : public KWItemAnimator {
public:
    std::map<uint32_t, KWVector> positions;
    uintptr_t GetLocator(uint32_t hash, KWLocatorRecord* out, uint32_t, void*) override
    {
        auto it = positions.find(hash);
        if (it == positions.end()) return 0;
        *out = {};
        out->m_Position = it->second;
        return 1;
    }
};

// Keeps the records and vertices of the sprite batch.
struct BatchDisplay : StubDisplay {
    struct Record {
        PCDrawRecord record;
        std::vector<KWSwooshDrawVertex> vertices;
    };
    std::vector<Record> records;
    std::vector<KWSwooshDrawVertex> scratch;
    int flushes = 0;
    void* BeginBatchRecord(int32_t kind, const PCDrawRecord& r) override
    {
        EXPECT_EQ(kind, 1);
        records.push_back({r, {}});
        scratch.assign(size_t(r.m_VertexCount), {});
        return scratch.data();
    }
    void EndBatchRecord(int32_t, int32_t) override { records.back().vertices = scratch; }
    void FlushBatch(int32_t) override { ++flushes; }
};

class SwooshFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_Display = &display;
        SetFrameRate(60);
    }
    void TearDown() override
    {
        list.reset();
        delete animator;
        file.reset();
        image.reset();
        g_Display = nullptr;
    }
    void Load(const GeoFileBuilder::SwooshSpec& spec)
    {
        GeoFileBuilder b;
        b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
        record = b.AddSwoosh(kSwoosh, spec);
        image = std::make_unique<TestSupport::GeoImageFixture>(b.Build());
        ASSERT_TRUE(image->Link());
        file.reset(new KWGeoFile);
        file->m_pImage = image->Header();
        list = std::make_unique<KWSwooshList>();
        animator = new LocatorAnimator;
    }
    KWSwooshSys* Trail(uint32_t ring = 0, bool persistent = false)
    {
        KWSwooshSys* t = list->CreateSwoosh();
        EXPECT_TRUE(t->Start(file.get(), kSwoosh, nullptr, animator, 0, persistent, ring));
        return t;
    }
    // One frame: the edges at x = 0 and x = 1, both at height y.
    void Frame(float y)
    {
        animator->positions[kEdgeA] = {0, y, 0, 1};
        animator->positions[kEdgeB] = {1, y, 0, 1};
        list->Update();
    }

    BatchDisplay display;
    std::unique_ptr<TestSupport::GeoImageFixture> image;
    std::unique_ptr<KWGeoFile> file;
    std::unique_ptr<KWSwooshList> list;
    LocatorAnimator* animator = nullptr;
    int record = -1;
};

}  // namespace

TEST_F(SwooshFixture, StartReadsTheDefinitionAndFailsSoundly)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.duration = 2.0f;
    spec.uStep = 0.25f;
    spec.vExtent = 1.0f;
    spec.colourA[0] = 128.0f;
    spec.taper = 1;
    Load(spec);
    KWSwooshSys* t = Trail();
    EXPECT_EQ(t->m_RingSize, 8u);
    EXPECT_EQ(t->m_EdgeCount, 2u);
    EXPECT_NEAR(t->m_AgeStep, 100.0f / 2.0f / 60.0f, 1e-6f);
    EXPECT_EQ(t->m_ColourA[0], 0.5f);
    EXPECT_EQ(t->m_Flags, uint32_t(KWBaseSwooshSys::kTaper));
    EXPECT_EQ(t->Row(1)[3].u, 0.75f);
    EXPECT_EQ(t->Row(1)[3].v, 1.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->Row(0)) % 16, 0u);
    KWSwooshSys* other = list->CreateSwoosh();
    EXPECT_FALSE(other->Start(nullptr, kSwoosh, nullptr, nullptr, 0, false, 0));
    EXPECT_FALSE(other->Start(file.get(), kSwoosh + 1, nullptr, nullptr, 0, false, 0));
    // Ring x edges x 64 bytes past 32 bits (2^33 and 2^33 + 128, which a 32-bit size
    // would wrap to 0 and 128) makes no trail either.
    for (uint32_t ring : {1u << 26, (1u << 26) + 1})
        EXPECT_FALSE(other->Start(file.get(), kSwoosh, nullptr, nullptr, 0, false, ring)) << ring;
    // A ring of 0 (given and in the definition) makes no trail.
    KWSwooshDef* def = image->At<KWSwooshDef>(image->m_Built.blobOffsets.at(record));
    def->m_RingSize = 0;
    EXPECT_FALSE(other->Start(file.get(), kSwoosh, nullptr, nullptr, 0, false, 0));
    // A v extent alone still spreads v across the edges (u stays 0).
    def->m_UStep = 0.0f;
    def->m_VExtent = 2.0f;
    EXPECT_TRUE(other->Start(file.get(), kSwoosh, nullptr, nullptr, 0, false, 3));
    EXPECT_EQ(other->Row(0)[2].v, 0.0f);
    EXPECT_EQ(other->Row(1)[2].v, 2.0f);
    EXPECT_EQ(other->Row(1)[2].u, 0.0f);
}

// Starting a trail again makes it new: no age, no points, not stopped, the ring from
// slot 0, and the old block given back rather than kept beside the new one.
TEST_F(SwooshFixture, StartingAgainBeginsAFreshTrail)
{
    Load({});
    KWSwooshSys* t = Trail(64);
    for (int f = 0; f < 5; ++f) Frame(float(f));
    t->Stop();
    list->Update();
    ASSERT_GT(t->m_Age, 0.0f);
    ASSERT_GT(t->m_Count, 0.0f);
    const uint32_t largestFree = g_CurrentHeap->GetLargestFreeBlock();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(t->Start(file.get(), kSwoosh, nullptr, animator, 0, false, 64));
        EXPECT_EQ(t->m_Age, 0.0f);
        EXPECT_EQ(t->m_Count, 0.0f);
        EXPECT_EQ(t->m_RingPos, 0u);
        EXPECT_EQ(t->m_Stopped, 0);
        EXPECT_EQ(t->m_Finished, 0);
    }
    EXPECT_EQ(g_CurrentHeap->GetLargestFreeBlock(), largestFree);
    // It samples and grows again.
    Frame(0);
    Frame(1);
    EXPECT_EQ(t->m_Count, 2.0f);
}

// The first frame of a trail whose locators are not found yet does not finish it: the
// age is still 0, so nothing shrinks, and the samples that follow grow the trail.
TEST_F(SwooshFixture, AFirstFrameWithoutSamplesKeepsTheTrail)
{
    Load({});
    KWSwooshSys* t = Trail(8);
    list->Update();  // no locator answers
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(t->m_Finished, 0);
    Frame(0);
    Frame(1);
    EXPECT_EQ(t->m_Count, 2.0f);
}

TEST_F(SwooshFixture, SubdivisionStaysBelow180PerRing)
{
    Load({});
    struct Case {
        uint32_t ring, asked, got;
    } cases[] = {{50, 4, 3}, {180, 4, 1}, {8, 0, 1}, {8, 9, 4}, {44, 4, 4}, {45, 4, 3}};
    for (const Case& c : cases) {
        KWSwooshSys* t = Trail(c.ring);
        t->SetSubdivision(c.asked);
        EXPECT_EQ(t->m_Subdivision, c.got) << c.ring << " " << c.asked;
    }
}

TEST_F(SwooshFixture, SamplesGrowTheCountUntilTheRingIsFull)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.centre = 0.0f;
    Load(spec);
    KWSwooshSys* t = Trail(4);
    for (int f = 0; f < 6; ++f) Frame(float(f));
    EXPECT_EQ(t->m_Count, 4.0f);
    // Newest first in the rows: the ribbon rebuilt in the last frame holds frames 5 to 2.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t->Row(0)[k].y, float(5 - k)) << k;
        EXPECT_EQ(t->Row(1)[k].x, 1.0f) << k;
    }
}

TEST_F(SwooshFixture, AStoppedTrailShrinksAPointAFrameAndGoesAtZero)
{
    Load({});
    KWSwooshSys* t = Trail(8, true);
    for (int f = 0; f < 5; ++f) Frame(0);
    ASSERT_EQ(t->m_Count, 5.0f);
    t->Stop();
    for (int f = 0; f < 4; ++f) {
        Frame(0);
        ASSERT_EQ(list->GetCount(), 1);
        EXPECT_EQ(t->m_Count, float(4 - f));
    }
    Frame(0);
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(SwooshFixture, APersistentTrailOutlivesItsDuration)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.duration = 0.05f;  // 3 frames
    Load(spec);
    KWSwooshSys* persistent = Trail(8, true);
    Trail(8, false);
    for (int f = 0; f < 10; ++f) Frame(0);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetTrail(0), persistent);
    EXPECT_GT(persistent->m_Age, 100.0f);
    // Stopped, it shrinks away.
    persistent->Stop();
    for (int f = 0; f < 20 && list->GetCount(); ++f) list->Update();
    EXPECT_EQ(list->GetCount(), 0);
}

// Detaching a trail from its item moves the ring position on by one (wrapping past the
// last slot), lets the item go and stops the trail; a trail that follows no item is left
// as it is. The list detaches exactly the trails that follow the item it is given.
TEST_F(SwooshFixture, DetachingLetsTheItemGoAndStopsTheTrail)
{
    Load({});
    KWItem* item = static_cast<KWItem*>(KWItem::Create());
    KWItem* otherItem = static_cast<KWItem*>(KWItem::Create());
    KWSwooshSys* t = list->CreateSwoosh();
    ASSERT_TRUE(t->Start(file.get(), kSwoosh, item, animator, 0, false, 4));
    struct Case {
        uint32_t at, after;
    } cases[] = {{0, 1}, {2, 3}, {3, 0}};
    for (const Case& c : cases) {
        t->m_pItem = item;
        t->m_Stopped = 0;
        t->m_RingPos = c.at;
        t->Detach();
        EXPECT_EQ(t->m_RingPos, c.after) << c.at;
        EXPECT_EQ(t->m_pItem, nullptr) << c.at;
        EXPECT_EQ(t->m_Stopped, 1) << c.at;
    }
    KWSwooshSys* loose = Trail(4);
    loose->m_RingPos = 2;
    loose->Detach();
    EXPECT_EQ(loose->m_RingPos, 2u);
    EXPECT_EQ(loose->m_Stopped, 0);

    KWSwooshSys* other = list->CreateSwoosh();
    ASSERT_TRUE(other->Start(file.get(), kSwoosh, otherItem, animator, 0, false, 4));
    t->m_pItem = item;
    t->m_Stopped = 0;
    list->StopForAnimator(item);
    EXPECT_EQ(t->m_pItem, nullptr);
    EXPECT_EQ(t->m_Stopped, 1);
    EXPECT_EQ(other->m_pItem, otherItem);
    EXPECT_EQ(other->m_Stopped, 0);
    EXPECT_EQ(loose->m_Stopped, 0);
    other->m_pItem = nullptr;
    delete item;
    delete otherItem;
}

TEST_F(SwooshFixture, AMissingLocatorReferenceRemovesTheTrail)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.locators = {kEdgeA, 0};
    Load(spec);
    Trail();
    Frame(0);
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(SwooshFixture, TaperAndColourRamps)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.taper = 1;
    spec.headWidth = 2.0f;
    spec.tailWidth = 0.0f;
    spec.centre = 0.5f;
    spec.colourRamp = 1;
    spec.alphaRamp = 1;
    spec.colours = {{200, 100, 50, 255}, {200, 100, 50, 255}};
    spec.colourA[0] = spec.colourA[1] = spec.colourA[2] = 256.0f;
    Load(spec);
    KWSwooshSys* t = Trail(4);
    for (int f = 0; f < 5; ++f) Frame(0);
    ASSERT_EQ(t->m_Count, 4.0f);
    // Width 2 at the head, then 1.5, 1, 0.5 about the centre x = 0.5.
    const float widths[4] = {2.0f, 1.5f, 1.0f, 0.5f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(t->Row(0)[k].x, 0.5f - 0.5f * widths[k]) << k;
        EXPECT_FLOAT_EQ(t->Row(1)[k].x, 0.5f + 0.5f * widths[k]) << k;
    }
    // Colour ramp (A 1, B 0): channel x t with t = 1, 0.75, ...; alpha (A 255/256, B 0).
    EXPECT_EQ(t->Row(0)[0].r, 200);
    EXPECT_EQ(t->Row(0)[1].r, 150);
    EXPECT_EQ(t->Row(0)[1].g, 75);
    EXPECT_EQ(t->Row(0)[2].b, 25);
    EXPECT_EQ(t->Row(0)[0].a, 254);
    // Scales A = B: black.
    t->m_ColourB[0] = t->m_ColourB[1] = t->m_ColourB[2] = 1.0f;
    t->RebuildRibbon();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t->Row(0)[k].r, 0);
        EXPECT_EQ(t->Row(1)[k].g, 0);
        EXPECT_EQ(t->Row(1)[k].b, 0);
    }
}

// Both scales of a ramp count: each colour channel x (A - B) x t, alpha x (alpha A -
// alpha B) x t; at the head t = 1.
TEST_F(SwooshFixture, RampsTakeTheDifferenceOfTheirTwoScales)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.colourRamp = 1;
    spec.alphaRamp = 1;
    spec.colourA[0] = spec.colourA[1] = spec.colourA[2] = 256.0f;
    spec.colourB[0] = 64.0f;
    spec.colourB[1] = 128.0f;
    spec.colourB[2] = 192.0f;
    spec.alphaA = 256.0f;
    spec.alphaB = 128.0f;
    spec.colours = {{200, 200, 200, 200}, {200, 200, 200, 200}};
    Load(spec);
    KWSwooshSys* t = Trail(4);
    Frame(0);
    Frame(0);
    ASSERT_EQ(t->m_Count, 2.0f);
    for (uint32_t e = 0; e < 2; ++e) {
        const KWSwooshVertex& head = t->Row(e)[0];
        EXPECT_EQ(head.r, 150) << e;
        EXPECT_EQ(head.g, 100) << e;
        EXPECT_EQ(head.b, 50) << e;
        EXPECT_EQ(head.a, 100) << e;
    }
}

TEST_F(SwooshFixture, DrawHandsStripsToTheBatch)
{
    GeoFileBuilder::SwooshSpec spec;
    spec.blendFlags = 0x10;
    spec.centre = 0.0f;
    spec.locators = {kEdgeA, kEdgeB, kEdgeA};
    spec.colours = {{10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}};
    Load(spec);
    KWSwooshSys* t = Trail(8);
    Frame(0);
    Frame(1);
    ASSERT_EQ(t->m_Count, 2.0f);
    list->Draw();
    EXPECT_TRUE(display.records.empty());  // fewer than 3 points
    Frame(2);
    Frame(3);
    Frame(4);
    ASSERT_EQ(t->m_Count, 5.0f);
    list->Draw();
    // Two edge pairs, 2n vertices each (n = 4 points used), flushed after each pair.
    ASSERT_EQ(display.records.size(), 2u);
    EXPECT_EQ(display.flushes, 2);
    const auto& r = display.records[0];
    EXPECT_EQ(r.record.m_VertexCount, 8);
    EXPECT_EQ(r.record.m_Primitive, int32_t(PCDrawRecord::kTriangleStrip));
    EXPECT_EQ(r.record.m_Blend, 16);
    EXPECT_EQ(r.record.m_ShaderType, 5);
    EXPECT_NE(r.record.m_pTexture, nullptr);
    EXPECT_EQ(r.vertices[0].x, 0.0f);
    EXPECT_EQ(r.vertices[1].x, 1.0f);
    EXPECT_EQ(r.vertices[2].y, r.vertices[0].y - 1.0f);
    EXPECT_EQ(r.vertices[0].argb, 0x280A141Eu);  // A, R, G, B
    // Subdivision s: s (n - 1) x 2 vertices; at t = 0 the spline gives the point itself.
    display.records.clear();
    t->SetSubdivision(3);
    list->Draw();
    ASSERT_EQ(display.records.size(), 2u);
    const auto& s = display.records[0];
    ASSERT_EQ(s.record.m_VertexCount, 3 * 3 * 2);
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(s.vertices[j * 6].y, t->Row(0)[j].y) << j;
        EXPECT_FLOAT_EQ(s.vertices[j * 6 + 1].x, t->Row(1)[j].x) << j;
        EXPECT_EQ(s.vertices[j * 6].w, 1.0f);
    }
    // In between, the samples' straight line is kept (equal steps).
    EXPECT_FLOAT_EQ(s.vertices[8].y, t->Row(0)[1].y - 1.0f / 3.0f);
    // A trail following a hidden item draws nothing; once the item shows, it draws.
    KWItem* item = static_cast<KWItem*>(KWItem::Create());
    t->m_pItem = item;
    item->m_Flags = static_cast<decltype(item->m_Flags)>(item->m_Flags & ~KWPlacementItem::FLAG_VISIBLE);
    display.records.clear();
    list->Draw();
    EXPECT_TRUE(display.records.empty());
    item->m_Flags = static_cast<decltype(item->m_Flags)>(item->m_Flags | KWPlacementItem::FLAG_VISIBLE);
    list->Draw();
    EXPECT_EQ(display.records.size(), 2u);
    t->m_pItem = nullptr;
    delete item;
    // A hidden list draws nothing.
    display.records.clear();
    list->m_Hidden = 1;
    list->Draw();
    EXPECT_TRUE(display.records.empty());
}

TEST(SwooshLink, MalformedRecordsAreRejected)
{
    struct Case {
        const char* what;
        void (*spoil)(GeoFileBuilder::SwooshSpec&);
        bool ok;
    } cases[] = {
        {"sound", [](GeoFileBuilder::SwooshSpec&) {}, true},
        {"no edge", [](GeoFileBuilder::SwooshSpec& s) { s.edgeCount = 0; }, false},
        {"tables past the part", [](GeoFileBuilder::SwooshSpec& s) { s.edgeCount = 1000; }, false},
        {"texture past the table", [](GeoFileBuilder::SwooshSpec& s) { s.texture = 1; }, false},
    };
    for (const Case& c : cases) {
        GeoFileBuilder::SwooshSpec spec;
        c.spoil(spec);
        GeoFileBuilder b;
        b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
        b.AddSwoosh(kSwoosh, spec);
        TestSupport::GeoImageFixture image(b.Build());
        EXPECT_EQ(image.Link(), c.ok) << c.what;
    }
    // A table offset far outside.
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    const int record = b.AddSwoosh(kSwoosh, {});
    GeoFileBuilder::Built built = b.Build();
    const uint32_t far = 0x7FFFFF00u;
    std::memcpy(built.Data() + built.blobOffsets.at(record) + 92, &far, 4);
    TestSupport::GeoImageFixture image(built);
    EXPECT_FALSE(image.Link());

    // An edge count whose colour table runs at most one colour past the part's resident end.
    GeoFileBuilder::Built tight = b.Build();
    const size_t at = tight.blobOffsets.at(record);
    int32_t coloursRel, residentEnd;
    std::memcpy(&coloursRel, tight.Data() + at + 92, 4);
    std::memcpy(&residentEnd, tight.Data() + tight.parts[0].first, 4);
    const int64_t colours = int64_t(at) + 92 + coloursRel;
    const uint32_t edges = uint32_t((residentEnd - colours) / 16 + 1);
    std::memcpy(tight.Data() + at + 84, &edges, 4);
    TestSupport::GeoImageFixture tightImage(tight);
    EXPECT_FALSE(tightImage.Link()) << edges << " edges";
}

TEST(SwooshLink, ARelinkMovesTheTableAddressesAlong)
{
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    const int record = b.AddSwoosh(kSwoosh, {});
    TestSupport::GeoImageFixture image(b.Build());
    ASSERT_TRUE(image.Link());
    auto* def = image.At<KWSwooshDef>(image.m_Built.blobOffsets.at(record));
    const uint32_t locators = def->m_Locators;
    EXPECT_EQ(def->Locators()[1], kEdgeB);
    // Relinking in place (nothing moved) keeps the addresses.
    ASSERT_TRUE(image.Header()->RelocateTables(KW_GEOFLAG_ALL));
    EXPECT_EQ(def->m_Locators, locators);
    EXPECT_EQ(def->Colour(1)[3], 128.0f);
}
