#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoEntityRenderData.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"
#include "tests/support/engine/HeapWalker.h"

using namespace TestSupport;

namespace {

// An in-place object that counts its Link and Unlink calls.
struct CountingObject {
    KWGeoCommonObject m_Base;
    uint32_t m_Links;
    uint32_t m_Unlinks;
    uint32_t m_Pad;
};
constexpr int32_t kCountingCode = 0x7E01;

void CountLink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    reinterpret_cast<CountingObject*>(self)->m_Links++;
}
void CountUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    reinterpret_cast<CountingObject*>(self)->m_Unlinks++;
}
const KWGeoCommonOps s_CountingOps = {&CountLink, &CountUnlink, &KWGeoCommonObject::BaseDraw,
                                      &KWGeoCommonObject::DataAfterHeader};
const KWClassRecord s_CountingClass = {&KWGeoCommonObject::s_Class, "CountingObject", 16, nullptr, &s_CountingOps};
bool InstallCounting(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_CountingClass); }
struct Registration {
    Registration() { RegisterGeoClass(&InstallCounting, kCountingCode); }
} s_Registration;

int AddCounting(GeoFileBuilder& b, int part)
{
    const int blob = b.AddBlob(part, std::vector<uint8_t>(16, 0));
    b.Put32(blob, 0, kCountingCode);
    return blob;
}

constexpr HashCode Script(uint32_t n) { return 0x04000000u | n; }
constexpr HashCode Entity(uint32_t n) { return 0x02000000u | n; }

TEST(GeoFileLink, EveryObjectResolvesAndLinksOnceOverTwoRelocations)
{
    GeoFileBuilder b;
    std::vector<int> blobs;
    for (uint32_t i = 0; i < 5; ++i) {
        blobs.push_back(AddCounting(b, 0));
        b.AddEntry(kGeoScripts, Script(10 + i), blobs.back());
    }
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    for (uint32_t i = 0; i < 5; ++i) {
        KWGeoTableEntry* e = h->FindScript(Script(10 + i));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Target<uint8_t>(), f.Image() + f.m_Built.blobOffsets.at(blobs[i]));
        EXPECT_TRUE(e->IsInstalled());
        EXPECT_EQ(e->Target<CountingObject>()->m_Base.GetClass(), &s_CountingClass);
    }
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_ALL));
    for (uint32_t i = 0; i < 5; ++i) {
        auto* o = h->FindScript(Script(10 + i))->Target<CountingObject>();
        EXPECT_EQ(o->m_Links, 1u);
        EXPECT_EQ(o->m_Unlinks, 0u);
    }
    auto* first = h->FindScript(Script(10))->Target<CountingObject>();
    h->UnlinkSubFile(0, KW_GEOFLAG_ALL);
    EXPECT_EQ(first->m_Unlinks, 1u);
    EXPECT_EQ(h->FindScript(Script(10))->m_Address, 0u);
    EXPECT_FALSE(h->FindScript(Script(10))->IsInstalled());
}

TEST(GeoFileLink, IndexFormCodesResolveToTheSameEntries)
{
    GeoFileBuilder b;
    for (uint32_t i = 0; i < 5; ++i) b.AddEntityEntry(Entity(100 + 7 * i), b.AddEntity(0));
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    for (uint32_t i = 0; i < 5; ++i) {
        const HashCode code = Entity(100 + 7 * i);
        const HashCode index = h->HashCodeToIndexCode(code);
        EXPECT_EQ(index, 0x80000000u | 0x02000000u | i);
        EXPECT_EQ(h->FindEntity(index), h->FindEntity(code));
        EXPECT_EQ(h->FindEntry(index), &h->FindEntity(code)->m_Entry);
        EXPECT_EQ(h->ResolveHashCode(index), code);
        // The entity's object: by code, by index form and by plain index alike.
        KWGeoCommonObject* object = h->GetEntityObject(code);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object, h->FindEntity(code)->m_Entry.Target<KWGeoCommonObject>());
        EXPECT_EQ(h->GetEntityObject(index), object);
        EXPECT_EQ(h->GetEntityObject(i), object);
    }
    EXPECT_EQ(h->GetEntityObject(5), nullptr);  // a plain index past the count
    EXPECT_EQ(h->GetEntityObject(0x80000000u | 0x02000000u | 5), nullptr);
    EXPECT_EQ(h->GetEntityObject(Entity(101)), nullptr);
    EXPECT_EQ(h->HashCodeToIndexCode(Entity(101)), HashCode(-1));
    EXPECT_EQ(h->ResolveHashCode(Entity(101)), HashCode(-1));
    // An empty table answers null for every code, index forms included.
    EXPECT_EQ(h->FindMap(0x05000001u), nullptr);
    EXPECT_EQ(h->FindMap(0x85000000u), nullptr);
    EXPECT_EQ(h->FindEntry(0x7F000001u), nullptr);
    // A type no table holds has no index form, by code or by index.
    EXPECT_EQ(h->HashCodeToIndexCode(0x7F000001u), HashCode(-1));
    EXPECT_EQ(h->HashCodeToIndexCode(0xFF000000u), HashCode(-1));
    EXPECT_EQ(GetHashCodeEntrySize(KW_HASH_ANIM), 32u);
    EXPECT_EQ(GetHashCodeEntrySize(KW_HASH_SOUND), 0u);
}

// A list names sub-zone objects by their table index; their sorted 16-byte entries are
// searched in list order and the first match is the answer.
TEST(GeoFileLink, SortedEntriesComeFromTheListedSubZonesInListOrder)
{
    GeoFileBuilder b;
    // Sub-zone indices follow the codes: 0x23000001 is 0, 0x23000002 is 1, 0x23000003 is 2.
    b.AddTextTable(0, 0x23000001, {{0x45000010, u"a", true, {}}, {0x45000020, u"b", true, {}}, {0x45000030, u"c", true, {}},
                                   {0x45000040, u"d", true, {}}, {0x45000050, u"e", true, {}}});
    b.AddTextTable(0, 0x23000002, {{0x45000005, u"f", true, {}}, {0x45000030, u"g", true, {}}});
    b.AddTextTable(0, 0x23000003, {{0x45000060, u"h", true, {}}});
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    const KWGeoFileHeader* h = f.Header();
    auto entryOf = [h](uint32_t zone, size_t entry) -> void* {
        return h->FindInTable(KW_GEOTABLE_SUBZONE, zone)->Target<uint8_t>() + 8 + 16 * entry;
    };
    // Sub-zone 1, then sub-zone 0; sub-zone 2 is not listed.
    const uint32_t list[] = {2, 0, 1, 0, 0, 0};
    struct {
        HashCode code;
        void* expected;
    } const cases[] = {
        {0x45000005, entryOf(1, 0)},  // the first listed object's
        {0x45000030, entryOf(1, 1)},  // in both: the first listed object wins
        {0x45000010, entryOf(0, 0)},  // the second object's first, middle and last entries
        {0x45000020, entryOf(0, 1)},
        {0x45000040, entryOf(0, 3)},
        {0x45000050, entryOf(0, 4)},
        {0x45000001, nullptr},        // below, between and above every entry
        {0x45000025, nullptr},
        {0x45000055, nullptr},
        {0x45000060, nullptr},        // only in the sub-zone the list leaves out
    };
    for (const auto& c : cases) EXPECT_EQ(FindSortedHashEntry(c.code, h, list), c.expected) << std::hex << c.code;
    // Indices past the sub-zone table (its count of three and beyond) are passed over; a
    // null list finds nothing.
    for (const uint32_t past : {3u, 9u}) {
        const uint32_t pastTheTable[] = {2, 0, past, 0, 2, 0};
        EXPECT_EQ(FindSortedHashEntry(0x45000060, h, pastTheTable), entryOf(2, 0)) << past;
    }
    EXPECT_EQ(FindSortedHashEntry(0x45000060, h, nullptr), nullptr);
}

TEST(GeoFileLink, TextureFlagRebindsOnlyTheTextures)
{
    GeoFileBuilder b;
    GeoFileBuilder::Texture texture;
    texture.images = {std::vector<uint8_t>(texture.ImageBytes(), 0)};
    b.AddTexture(0x06000001u, texture);
    b.AddTexture(0x06000002u, texture);
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, 0));
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link());
    KWGeoFileHeader* h = f.Header();
    KWTexture* second = h->GetTexture(0x06000002u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Id, 0x06000002u);
    EXPECT_EQ(static_cast<void*>(second->m_pRecord), h->FindTextureRecord(0x06000002u));
    EXPECT_EQ(static_cast<void*>(second->m_pImage), h->FindTextureRecord(0x06000002u)->Target());
    // Clear both kinds of address and unbind a texture: only the texture records come
    // back, and the texture is bound to its image again.
    KWTexture* first = h->GetTexture(0x06000001u);
    h->FindTextureRecord(0x06000001u)->m_Address = 0;
    h->FindScript(Script(1))->m_Address = 0;
    first->SetRecord(nullptr);
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_TEXTURE));
    EXPECT_NE(h->FindTextureRecord(0x06000001u)->m_Address, 0u);
    EXPECT_EQ(static_cast<void*>(first->m_pImage), h->FindTextureRecord(0x06000001u)->Target());
    EXPECT_EQ(h->FindScript(Script(1))->m_Address, 0u);
}

TEST(GeoFileLink, EntriesOfAPartWaitForItsDependencies)
{
    GeoFileBuilder b;
    const int p1 = b.AddPart(), p2 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p2)});
    b.SetDependants(p2, {uint16_t(p1)});
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, p1));
    b.AddEntry(kGeoScripts, Script(2), AddCounting(b, p2));
    b.AddEntry(kGeoScripts, Script(3), AddCounting(b, 0));
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    EXPECT_NE(h->FindScript(Script(3))->m_Address, 0u);
    EXPECT_EQ(h->FindScript(Script(1))->m_Address, 0u);
    EXPECT_EQ(h->GetSubFileState(uint32_t(p1), true), 0);

    f.SetPart(p1, KWGeoSubFile::Loaded);
    f.SetPart(p2, KWGeoSubFile::Loading);
    EXPECT_EQ(h->GetSubFileState(uint32_t(p1), true), KWGeoSubFile::Loading);
    EXPECT_EQ(h->GetSubFileState(uint32_t(p1), false), KWGeoSubFile::Loaded);
    EXPECT_EQ(h->GetSubFileInfo(uint32_t(p1), true), nullptr);
    EXPECT_NE(h->GetSubFileInfo(uint32_t(p1), false), nullptr);
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_ALL));
    EXPECT_EQ(h->FindScript(Script(1))->m_Address, 0u);

    f.SetPart(p2, KWGeoSubFile::Loaded);
    EXPECT_EQ(h->GetSubFileState(0x08000000u + uint32_t(p1), true), KWGeoSubFile::Loaded);
    const KWGeoPartHeader* part1 = h->GetSubFileInfo(uint32_t(p1), false);
    ASSERT_NE(part1, nullptr);
    EXPECT_TRUE(h->AreSubFileDependenciesLoaded(part1, uint32_t(p1)));
    f.SetPart(p2, KWGeoSubFile::Loading);
    EXPECT_FALSE(h->AreSubFileDependenciesLoaded(part1, uint32_t(p1)));
    f.SetPart(p2, KWGeoSubFile::Loaded);
    f.SetPart(p1, KWGeoSubFile::Loading);  // its own state first: dependencies loaded or not
    EXPECT_FALSE(h->AreSubFileDependenciesLoaded(part1, uint32_t(p1)));
    f.SetPart(p1, KWGeoSubFile::Loaded);
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_ALL));
    auto* o = h->FindScript(Script(1))->Target<CountingObject>();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_Links, 1u);
    h->UnlinkSubFile(uint32_t(p1), KW_GEOFLAG_ALL);
    EXPECT_EQ(o->m_Unlinks, 1u);
    EXPECT_EQ(h->FindScript(Script(1))->m_Address, 0u);
    EXPECT_TRUE(h->IsValidSubFile(2));
    EXPECT_FALSE(h->IsValidSubFile(3));
    // Past the last part there are no bytes to give.
    KWGeoPartInfo info{};
    EXPECT_FALSE(h->GetPartInfo(3, false, &info));
    EXPECT_EQ(h->GetSubFileInfo(3, false), nullptr);
    EXPECT_TRUE(h->GetPartInfo(2, false, &info));
}

// Part 1 lists itself, part 2 and part 4: each listed part other than itself must be
// loaded, whatever its place in the list; part 3, never loaded, is not listed.
TEST(GeoFileLink, EveryListedDependencyHoldsAPartBack)
{
    GeoFileBuilder b;
    const int p1 = b.AddPart(), p2 = b.AddPart(), p3 = b.AddPart(), p4 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p1), uint16_t(p2), uint16_t(p4)});
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    f.SetPart(p1, KWGeoSubFile::Loaded);
    const KWGeoPartHeader* part1 = h->GetSubFileInfo(uint32_t(p1), false);
    ASSERT_NE(part1, nullptr);
    const struct {
        int32_t second, fourth;
        bool loaded;
    } cases[] = {
        {KWGeoSubFile::Loaded, KWGeoSubFile::Loaded, true},
        {KWGeoSubFile::Loaded, KWGeoSubFile::Loading, false},
        {KWGeoSubFile::Loading, KWGeoSubFile::Loaded, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "part 2 state " << c.second << ", part 4 state " << c.fourth);
        f.SetPart(p2, c.second);
        f.SetPart(p4, c.fourth);
        EXPECT_EQ(h->AreSubFileDependenciesLoaded(part1, uint32_t(p1)), c.loaded);
        EXPECT_EQ(h->GetSubFileState(uint32_t(p1), true), c.loaded ? KWGeoSubFile::Loaded : KWGeoSubFile::Loading);
    }
    EXPECT_EQ(h->GetSubFileState(uint32_t(p3), true), KWGeoSubFile::NotLoaded);
}

// Two parts needing a third (part 1 needs 2 and 3, part 2 needs 3) form no cycle.
TEST(GeoFileLink, PartsSharingADependencyFormNoCycle)
{
    GeoFileBuilder b;
    const int p1 = b.AddPart(), p2 = b.AddPart(), p3 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p2), uint16_t(p3)});
    b.SetDependencies(p2, {uint16_t(p3)});
    b.SetDependants(p2, {uint16_t(p1)});
    b.SetDependants(p3, {uint16_t(p1), uint16_t(p2)});
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, p1));
    GeoImageFixture f(b.Build());
    EXPECT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
}

// A part's state weighs the parts its list names and nothing after the list: the
// padding just past part 1's list {2} reads as part 3, which never loads.
TEST(GeoFileLink, OnlyTheListedDependenciesHoldAPartBack)
{
    GeoFileBuilder b;
    const int p1 = b.AddPart(), p2 = b.AddPart(), p3 = b.AddPart();
    b.SetDependencies(p1, {uint16_t(p2)});
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, p1));
    GeoFileBuilder::Built built = b.Build();
    const size_t h1 = size_t(built.parts[size_t(p1)].first);
    const size_t list = h1 + 8 + int32_t(built.image.Get32(h1 + 8));
    ASSERT_EQ(built.image.Get32(list), uint32_t(1) | uint32_t(p2) << 16);  // count 1, part 2
    built.image.Put32(list + 4, (built.image.Get32(list + 4) & 0xFFFF0000u) | uint32_t(p3));
    GeoImageFixture f(built);
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    f.SetPart(p1, KWGeoSubFile::Loaded);
    f.SetPart(p2, KWGeoSubFile::Loaded);
    EXPECT_EQ(h->GetSubFileState(uint32_t(p1), true), KWGeoSubFile::Loaded);
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_ALL));
    EXPECT_NE(h->FindScript(Script(1))->m_Address, 0u);
}

// Two 16-byte objects 8 bytes apart: the report names both ranges by their offsets in
// the file, the one claimed first (the lower code's) first.
TEST(GeoFileLink, AnOverlapIsReportedByTheFileOffsetsOfBothRanges)
{
    GeoFileBuilder b;
    const int blob = b.AddBlob(0, std::vector<uint8_t>(32, 0));
    b.Put32(blob, 0, kCountingCode);
    b.Put32(blob, 8, kCountingCode);
    b.AddEntry(kGeoScripts, Script(1), blob);
    b.AddEntry(kGeoScripts, Script(2), blob, 8);
    GeoImageFixture f(b.Build());
    EXPECT_FALSE(f.Link());
    const size_t at = f.m_Built.blobOffsets.at(blob);
    const std::string expected = "bytes " + std::to_string(at) + "-" + std::to_string(at + 16) + " and " +
                                 std::to_string(at + 8) + "-" + std::to_string(at + 24) + " of the file are claimed twice";
    EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find(expected), std::string::npos)
        << GetGeoLinkContext().m_Message << "\nexpected: " << expected;
}

// Overlaps are looked for only while a part links: outside a link a claim records
// nothing, so overlapping claims of two owners report no fault.
TEST(GeoFileLink, ClaimsOutsideALinkAreNotRecorded)
{
    GeoFileBuilder b;
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, 0));
    GeoImageFixture f(b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    ASSERT_FALSE(KWGeoLinkHasFailed());
    alignas(16) uint8_t bytes[32] = {};
    KWGeoLinkClaim(bytes, 16, &bytes[0]);
    KWGeoLinkClaim(bytes + 8, 16, &bytes[8]);
    EXPECT_FALSE(KWGeoLinkHasFailed()) << GetGeoLinkContext().m_Message;
    // The image links again as before.
    EXPECT_TRUE(f.Header()->RelocateTables(KW_GEOFLAG_ALL));
}

// ----- Malformed files -----

// A valid file with one of everything the corruptions below touch.
struct SampleFile {
    GeoFileBuilder b;
    int mesh, split, nav, particle, leafA, leafB, p1, p2, map, faceTree, playList, commandSet, texture, animTextures;
    GeoFileBuilder::MapBlobs mapBlobs;
    MeshLayout meshLayout;
    SampleFile()
    {
        // A mesh of two strips with vertex colours, a morph target and a second colour set.
        MeshSpec ms;
        ms.textures = {0, 0};
        ms.groups = {MeshGroupSpec{1, 0}, MeshGroupSpec{2, 1}};
        ms.vertices.resize(4);
        ms.colours = {1, 2, 3, 4};
        ms.morphs = {std::vector<std::array<float, 4>>(4)};
        ms.colourSets = {{5, 6, 7, 8}};
        mesh = b.AddMesh(0, ms, &meshLayout);
        b.AddEntityEntry(Entity(1), mesh);
        // Its face tree: a root (block offset 4) over two leaves (12 and 16).
        BoundsTreeSpec tree;
        tree.nodes = {{0, {1, 2}}, {2, {}}, {4, {}}};
        tree.records.resize(6);
        faceTree = b.AddBoundsTree(0, tree);
        b.PointTo(mesh, 68, faceTree);
        leafA = b.AddEntity(0);
        leafB = b.AddEntity(0);
        SplitNodeSpec l0, l1;
        l0.subEntity = 0;
        l1.subEntity = 1;
        split = b.AddSplitEntity(0, {leafA, leafB}, {l0, l1});
        b.AddEntityEntry(Entity(2), split);
        NavMeshSpec grid = NavMeshSpec::Grid(3, 2);
        grid.edgeCosts.assign(grid.triangles.size() * 3, 1.0f);
        nav = b.AddNavMesh(0, grid);
        b.AddEntityEntry(Entity(3), nav, b.AddLevelList({{Entity(1), 10, 0, 0, 0, 0, 0}}));
        particle = b.AddBlob(0, std::vector<uint8_t>(320, 0), 16);
        b.Put32(particle, 0, 0x700);
        b.AddEntry(kGeoParticles, 0x11000001u, particle);
        p1 = b.AddPart();
        p2 = b.AddPart();
        b.SetDependencies(p1, {uint16_t(p2)});
        b.SetDependencies(p2, {uint16_t(p2)});  // a part may name itself
        b.AddEntry(kGeoScripts, Script(1), AddCounting(b, p1));
        // A map of three zones with an outline, lights, placements and an object tree.
        MapSpec m = MapSpec::Row(3);
        m.portals[0].outline = {{10, 0, -5, 1, 0, 0, 0xFF000000u}, {10, 10, -5, 1, 0, 1, 0xFF000000u},
                                {10, 10, 5, 1, 1, 1, 0xFF000000u}, {10, 0, 5, 1, 1, 0, 0xFF000000u}};
        m.lights.resize(2);
        m.zones[1].lights = {0, 1};
        m.placements.resize(3);
        m.placements[2].entity = Entity(1);
        m.placements[1].frames = {1, 2, 3};
        m.zones[1].objects = {0, 2};
        m.zones[1].hasTree = true;
        MapSpec::ObjectNode leaf;
        leaf.leaves = {{0, 8}, {2, 8}};
        m.zones[1].tree.children.push_back({leaf, {0, 0, 0, 0, 0, 0}});
        m.emitters.resize(1);
        m.zones[1].soundRefs = {{0, 0}};
        m.zones[1].info.backdrop = -1;
        m.paths = {MapSpec::Path::Network(0x0B000001u, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}),
                   MapSpec::Path(0xFFFFFFFFu)};
        map = b.AddMap(0, m, &mapBlobs);
        b.AddEntry(kGeoMaps, 0x05000001u, map);
        // A play list of two groups and a command set of one block of two commands.
        playList = b.AddPlayList(0, 0x0a000001u, {{0, 1.0f, {{0x03000001u}}}, {2, 0.5f, {{0x03000002u}, {0x03000003u}}}});
        commandSet = b.AddCommandSet(0, 0x09000001u,
                                     {{0, {{0x0c000002u, 0x0a000001u, 0, 0x5, {1, 2}}, {0x0c000005u, 0, 1}}}});
        // A texture of one 4x4 image.
        GeoFileBuilder::Texture t;
        t.images = {std::vector<uint8_t>(t.ImageBytes(), 0)};
        texture = b.AddTexture(0x06000001u, t);
        // Its animated texture list: texture 0 four times.
        animTextures = b.SetAnimatedTextures({0, 0, 0, 0});
    }
};

struct Corruption {
    const char* name;
    std::function<void(GeoFileBuilder::Built&, SampleFile&)> apply;
    const char* expected;  // part of the message
};

void Put(GeoFileBuilder::Built& f, size_t at, uint32_t v) { f.image.Put32(at, v); }
uint32_t Get(GeoFileBuilder::Built& f, size_t at) { return f.image.Get32(at); }
void PutF(GeoFileBuilder::Built& f, size_t at, float v)
{
    uint32_t w;
    std::memcpy(&w, &v, 4);
    f.image.Put32(at, w);
}

const std::vector<Corruption>& Corruptions()
{
    static const std::vector<Corruption> list = {
        {"truncated header", [](auto& f, auto&) { f.size = 100; }, "truncated header"},
        {"table past the end", [](auto& f, auto&) { Put(f, 64 + 8 * kGeoEntities + 4, 0x100000); }, "table 2"},
        {"table count past the end", [](auto& f, auto&) { Put(f, 64 + 8 * kGeoEntities, 0x7000 | (3u << 16)); },
         "table 2"},
        {"entry offset past its part",
         [](auto& f, auto&) { Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, uint32_t(f.residentEnds[0])); },
         "outside its part"},
        {"entry names a missing part",
         [](auto& f, auto&) { Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 4, 9); }, "names part 9"},
        {"object too small for its class",
         [](auto& f, auto&) {
             const uint32_t at = uint32_t(f.residentEnds[0] - 100);
             Put(f, at, 0x601);
             Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, at);
         },
         "does not fit"},
        {"mesh face groups outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + 88, 0x100000); }, "face groups lie outside"},
        {"mesh vertices outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + 120, 0x100000); }, "vertices lie outside"},
        {"mesh strips longer than the indices",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + 128, 6); }, "strips need 7 indices of 6"},
        {"mesh index beyond the vertices",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.indices, 4); }, "names vertex 4 of 4"},
        {"mesh material beyond the texture list",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.groups + 16 + 4, 2); },
         "names material 2 of 2"},
        {"mesh negative primitive count",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.groups, 0xFFFFFFF0u); },
         "-16 primitives"},
        {"mesh morph targets without a morph block",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + 136, 1u << 5); }, "no morph block"},
        {"mesh block outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + 144, 2u | 0x100000u << 8); },
         "block of kind 2 lies outside"},
        {"mesh colour set outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.colourSets + 8, 0x100000); },
         "colour set 1 lies outside"},
        {"mesh colour-set count past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.colourSets, 0x100000); },
         "colour set table"},
        {"mesh morph target outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh) + s.meshLayout.morphs, 0x100000); },
         "morph target 0 lies outside"},
        {"mesh texture list running past the part",
         [](auto& f, auto& s) {
             const size_t field = f.blobOffsets.at(s.mesh) + offsetof(KWGeoEntity, m_TextureList);
             const size_t list = field + int32_t(Get(f, field));
             const size_t word = list & ~size_t(3);
             const uint32_t shift = list == word ? 0 : 16;
             Put(f, word, (Get(f, word) & ~(0xFFFFu << shift)) | (0xFFFFu << shift));  // 65535 textures
         },
         "a mesh entity's texture list lies outside its part"},
        {"entity of a class that is no entity",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mesh), kCountingCode); }, "no entity class"},
        {"two entries share one object",
         [](auto& f, auto& s) { Put(f, f.EntryOffset(kGeoEntities, Entity(2)) + 8, uint32_t(f.blobOffsets.at(s.mesh))); },
         "no class code"},
        {"neighbour index out of range",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             const size_t neighbours = nav + 128 + int32_t(Get(f, nav + 128));
             Put(f, neighbours + 4, 500);
         },
         "neighbour 500"},
        {"vertex index past the vertices",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             const size_t tris = nav + 124 + int32_t(Get(f, nav + 124));
             Put(f, tris + 16 + 8, 0xFFFFF);
         },
         "names vertex"},
        {"negative edge cost",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             PutF(f, nav + 144 + int32_t(Get(f, nav + 144)), -1.0f);
         },
         "edge cost"},
        {"edge cost not a number",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             PutF(f, nav + 144 + int32_t(Get(f, nav + 144)) + 12, std::nanf(""));
         },
         "edge cost"},
        {"triangle array past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.nav) + 112, 100000); }, "triangle array"},
        {"region past the triangles",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             Put(f, nav + 116, 1);
             Put(f, nav + 132, 0x20 - 132);  // region record over the nav mesh's own bytes 16-23
             Put(f, nav + 16, 5);
             Put(f, nav + 20, 10);
         },
         "region 0"},
        {"dependency cycle",
         [](auto& f, auto& s) {
             // Part 2's list {2} (itself) becomes {1}: 1 needs 2 needs 1.
             const size_t h2 = size_t(f.parts[size_t(s.p2)].first);
             const size_t list = h2 + 8 + int32_t(Get(f, h2 + 8));
             Put(f, list, (Get(f, list) & 0xFFFF) | (uint32_t(s.p1) << 16));
         },
         "cycle"},
        {"dependency list names a missing part",
         [](auto& f, auto& s) {
             const size_t h1 = size_t(f.parts[size_t(s.p1)].first);
             const size_t list = h1 + 8 + int32_t(Get(f, h1 + 8));
             Put(f, list, (Get(f, list) & 0xFFFF) | (40u << 16));
         },
         "names part 40"},
        {"dependency list running two bytes past its part",
         [](auto& f, auto& s) {
             const size_t h1 = size_t(f.parts[size_t(s.p1)].first);
             const size_t list = h1 + 8 + int32_t(Get(f, h1 + 8));
             const size_t residentEnd = Get(f, h1);
             Put(f, list, (Get(f, list) & 0xFFFF0000u) | uint32_t((residentEnd - list) / 2));
         },
         "a dependency list lies outside its part"},
        {"misaligned node group",
         [](auto& f, auto& s) {
             const size_t split = f.blobOffsets.at(s.split);
             Put(f, split + 88, Get(f, split + 88) + 4);
         },
         "16-byte aligned"},
        {"split leaf names no sub-entity",
         [](auto& f, auto& s) {
             const size_t split = f.blobOffsets.at(s.split);
             const size_t root = split + 88 + int32_t(Get(f, split + 88));
             Put(f, root + 28, Get(f, root + 28) + 16);
         },
         "names no sub-entity"},
        {"split tree loops",
         [](auto& f, auto& s) {
             const size_t split = f.blobOffsets.at(s.split);
             const size_t root = split + 88 + int32_t(Get(f, split + 88));
             Put(f, root + 12, 2);                    // the first node becomes an inner node
             Put(f, root + 28, uint32_t(-28));        // whose child group is its own group
         },
         "deeper"},
        {"split leaf names a sub-entity twice",
         [](auto& f, auto& s) {
             const size_t split = f.blobOffsets.at(s.split);
             const size_t root = split + 88 + int32_t(Get(f, split + 88));
             Put(f, root + 48 + 28, Get(f, root + 28) - 48);  // the second leaf names the first's sub
         },
         "twice"},
        {"split node group longer than the part",
         [](auto& f, auto& s) {
             const size_t split = f.blobOffsets.at(s.split);
             const size_t root = split + 88 + int32_t(Get(f, split + 88));
             Put(f, root + 12, uint32_t(-100000));  // a leaf group of 100000 nodes
         },
         "lies outside its part"},
        {"split sub-entity table past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.split) + 84, 0x10000); }, "sub-entity table"},
        {"misaligned particle definition",
         [](auto& f, auto& s) {
             const size_t e = f.EntryOffset(kGeoParticles, 0x11000001u);
             const size_t p = f.blobOffsets.at(s.particle);
             Put(f, p + 4, 0x700);
             Put(f, e + 8, uint32_t(p + 4));
         },
         "16-byte aligned"},
        {"misaligned particle texture list",
         [](auto& f, auto& s) {
             const size_t p = f.blobOffsets.at(s.particle);
             Put(f, p + offsetof(KWGeoParticle, m_TextureCount), 1);
             Put(f, p + offsetof(KWGeoParticle, m_TextureList), 1);  // one byte past the field
         },
         "texture list lies outside its part or is misaligned"},
        {"misaligned particle entity list",
         [](auto& f, auto& s) {
             const size_t p = f.blobOffsets.at(s.particle);
             Put(f, p + offsetof(KWGeoParticle, m_MeshParticles), 1);
             Put(f, p + offsetof(KWGeoParticle, m_EntityList), 6);  // inside the definition
         },
         "entity list lies outside its part or is misaligned"},
        {"particle entity list past the part",
         [](auto& f, auto& s) {
             const size_t p = f.blobOffsets.at(s.particle);
             Put(f, p + offsetof(KWGeoParticle, m_MeshParticles), 1);
             Put(f, p + offsetof(KWGeoParticle, m_EntityList), uint32_t(f.size + 64));  // word-aligned
         },
         "entity list lies outside its part or is misaligned"},
        {"level record names no entity entry",
         [](auto& f, auto&) {
             const size_t e = f.EntryOffset(kGeoEntities, Entity(3)) + 16;
             const size_t list = e + (int32_t(Get(f, e)) >> 8);
             Put(f, list, Get(f, list) + 4);
         },
         "names no entity entry"},
        {"level record past the main part's resident end",
         [](auto& f, auto&) {
             // The record's first word (a nonzero offset) is the main part's last word.
             const size_t end = Get(f, size_t(f.parts[0].first));
             Put(f, end - 4, 24);
             const size_t e = f.EntryOffset(kGeoEntities, Entity(3)) + 16;
             Put(f, e, uint32_t(end - 4 - e) << 8);
         },
         "level record lies outside the main part"},
        {"level list runs off the part",
         [](auto& f, auto&) {
             const size_t e = f.EntryOffset(kGeoEntities, Entity(3)) + 16;
             Put(f, e, uint32_t(f.size - e + 64) << 8);
         },
         "level list"},
        {"optional part outside the part",
         [](auto& f, auto& s) {
             const size_t mesh = f.blobOffsets.at(s.mesh);
             Put(f, mesh + 64, (uint32_t(0x100000) << 8) | 1);
         },
         "optional part"},
        {"sub-file range past the file",
         [](auto& f, auto& s) { Put(f, f.tableEntries[kGeoSubFiles] + 16 * size_t(s.p2) + 8, uint32_t(f.size + 64)); },
         "outside the file"},
        {"part's resident end past its range",
         [](auto& f, auto& s) {
             const auto [start, end] = f.parts[size_t(s.p2)];
             Put(f, size_t(start), uint32_t(end + 4));
         },
         "resident end"},
        {"part's resident end inside its header",
         [](auto& f, auto& s) { Put(f, size_t(f.parts[size_t(s.p2)].first), uint32_t(f.parts[size_t(s.p2)].first + 8)); },
         "resident end"},
        {"main part's resident end past the image",
         [](auto& f, auto&) { Put(f, size_t(f.parts[0].first), uint32_t(f.size + 16)); }, "resident end"},
        {"misaligned entry offset",
         [](auto& f, auto&) { Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, Get(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8) + 2); },
         "misaligned"},
        {"object over the header",
         [](auto& f, auto&) {
             Put(f, 8, 0x601);
             Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, 8);
         },
         "does not fit"},
        {"triangle array over the tables",
         [](auto& f, auto& s) {
             const size_t nav = f.blobOffsets.at(s.nav);
             Put(f, nav + 124, uint32_t(int32_t(f.tableEntries[kGeoEntities]) - int32_t(nav + 124)));
         },
         "overlaps the file's tables"},
        {"no main-part entry", [](auto& f, auto&) { Put(f, 64, 0); }, "main-part entry"},
        {"main part starting off a word boundary",
         [](auto& f, auto&) {
             const size_t start = f.tableEntries[kGeoSubFiles] + 4;  // entry 0's first byte
             Put(f, start, Get(f, start) + 2);
         },
         "main part's range"},
        {"main part starting in the image's last 16 bytes",
         [](auto& f, auto&) {
             const size_t entry = f.tableEntries[kGeoSubFiles];
             Put(f, entry + 4, uint32_t(f.size - 12) & ~3u);
             Put(f, entry + 8, uint32_t(f.size));
         },
         "main part's range"},
        // Maps.
        {"map of 300 zones", [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.map) + 132, 300); }, "at most 256"},
        {"map zone records past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.map) + 132, 200); }, "zone records"},
        {"lookup tree cycle",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t tree = m + 4 + int32_t(Get(f, m + 4));
             Put(f, tree + 32 + 16, (Get(f, tree + 32 + 16) & 0xFFFF0000u) | 1u);  // node 1's front is node 1
         },
         "cycle"},
        {"lookup tree leaf outside the zones",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t tree = m + 4 + int32_t(Get(f, m + 4));
             Put(f, tree + 32 + 16, (Get(f, tree + 32 + 16) & 0x0000FFFFu) | (uint32_t(uint16_t(-9)) << 16));
         },
         "names zone 9"},
        {"lookup tree leaf one past the last zone",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t tree = m + 4 + int32_t(Get(f, m + 4));
             Put(f, tree + 32 + 16, (Get(f, tree + 32 + 16) & 0x0000FFFFu) | (uint32_t(uint16_t(-3)) << 16));
         },
         "names zone 3 of 3"},
        {"lookup tree node outside the part",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t tree = m + 4 + int32_t(Get(f, m + 4));
             Put(f, tree + 16, (Get(f, tree + 16) & 0xFFFF0000u) | 0x7000u);
         },
         "node 28672 lies outside"},
        {"portal names a zone outside the map",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t portals = m + 60 + int32_t(Get(f, m + 60));
             Put(f, portals, 7);
         },
         "portal 0 names zones"},
        {"portal entry names the portal past the last",
         [](auto& f, auto& s) {
             const size_t zone0 = f.blobOffsets.at(s.map) + 136;
             const size_t list = zone0 + 28 + int32_t(Get(f, zone0 + 28));
             Put(f, list + 4, (Get(f, list + 4) & 0xFFFF0000u) | 2u);  // portal 2 of 2
         },
         "and portal 2"},
        {"map lights outside the part",
         [](auto& f, auto& s) {
             const size_t field = f.blobOffsets.at(s.map) + offsetof(KWGeoMap, m_Lights);
             Put(f, field, 0x100000);
         },
         "lights lie outside"},
        {"portal group runs past its list",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             const size_t zone0 = m + 136;
             const size_t list = zone0 + 28 + int32_t(Get(f, zone0 + 28));
             Put(f, list + 4, (Get(f, list + 4) & 0x0000FFFFu) | (1u << 16));
         },
         "runs past"},
        // Zone 1 lists two groups of one entry each: the second claims one more.
        {"second portal group runs past its list",
         [](auto& f, auto& s) {
             const size_t zone1 = f.blobOffsets.at(s.map) + 136 + 132;
             const size_t list = zone1 + 28 + int32_t(Get(f, zone1 + 28));
             Put(f, list + 12, (Get(f, list + 12) & 0xFF00FFFFu) | (1u << 16));
         },
         "zone 1's portal group 1 runs past"},
        {"zone names a light outside the map",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.map) + 16, 1); }, "names light 1"},
        {"object tree loops",
         [](auto& f, auto& s) {
             const size_t root = f.blobOffsets.at(s.mapBlobs.trees[0]);
             Put(f, root + 4, uint32_t(-4));  // the child is the node itself
         },
         "deeper"},
        // Without emitters nothing stops the link before the trees' bounds are computed:
        // the loop must stop it first (walking it would never end).
        {"object tree loops in a map without emitters",
         [](auto& f, auto& s) {
             const size_t m = f.blobOffsets.at(s.map);
             Put(f, m + 48, 0);  // no emitters
             Put(f, m + 136 + 132 + offsetof(KWGeoMapZone, m_SoundRefCount), 0);  // zone 1 names none
             Put(f, f.blobOffsets.at(s.mapBlobs.trees[0]) + 4, uint32_t(-4));
         },
         "deeper"},
        {"placement frame track past the part",
         [](auto& f, auto& s) {
             const size_t track = f.blobOffsets.at(s.mapBlobs.frameTracks.at(0));
             Put(f, track, (Get(f, track) & 0xFFFF0000u) | 0x7FFFu);  // 32767 keys
         },
         "placement 1 frame track lies outside"},
        {"object tree names a missing object",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.map) + 72, 2); }, "names object 2"},
        {"zone object list names a missing object while its tree stays sound",
         [](auto& f, auto& s) {
             const size_t field = f.blobOffsets.at(s.map) + 136 + 132 + 32;  // zone 1's object list
             const size_t list = field + int32_t(Get(f, field));
             const size_t indices = list + 4 + int32_t(Get(f, list + 4));
             Put(f, indices, 0x00020003u);  // objects {3, 2} of three placements
         },
         "zone 1 names object 3 of 3"},
        {"outline without a class code",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.outlines[0]), 0x12345678u); }, "is no face"},
        {"outline of another class",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.outlines[0]), 0x601u); }, "is no face"},
        {"outline of too many points",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.outlines[0]) + 8, 100000); }, "outline"},
        {"zone names a missing backdrop",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.infos[0]) + 56, 0); }, "backdrop 0"},
        {"zone sound reference names a missing emitter",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.map) + 48, 0); }, "emitter 0"},
        // Path records (record 0 a network of three points and two links; record 1 empty).
        {"path point count wider than 16 bits",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.paths) + 72, 0x10003); }, "point count of 65539"},
        {"path points outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.paths) + 76, 0x100000); }, "3 points outside"},
        {"path point count past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.paths) + 72, 0xFFFF); }, "65535 points outside"},
        {"network links outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.mapBlobs.paths) + 68, 0x100000); }, "2 links outside"},
        {"network link names a point past the count",
         [](auto& f, auto& s) {
             const size_t field = f.blobOffsets.at(s.mapBlobs.paths) + 68;
             Put(f, field + int32_t(Get(f, field)) + 28, 0x00030001);
         },
         "link 1 joins points 1 and 3 of 3"},
        // Face bounds trees of meshes.
        {"bounds-tree node of 17 children",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.faceTree) + 4, 17); }, "17 children"},
        {"bounds tree loops",
         [](auto& f, auto& s) {
             const size_t child = f.blobOffsets.at(s.faceTree) + 8;
             Put(f, child, (Get(f, child) & 0xFFFF0000u) | 0xFFFCu);  // the root's first child is the root
         },
         "deeper than 32"},
        {"bounds-tree leaf box outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.faceTree) + 12, 0x7000u << 16); }, "box outside"},
        {"bounds-tree child outside the part",
         [](auto& f, auto& s) {
             const size_t child = f.blobOffsets.at(s.faceTree) + 8;
             Put(f, child, (Get(f, child) & 0xFFFF0000u) | 0x7FF0u);
         },
         "node lies outside"},
        // Play lists and command sets.
        {"play-list group of layer 3",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.playList) + 8 + 12, 3u | 2u << 16); }, "layer above 2"},
        {"play-list entries past the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.playList), 0xFFFFu << 16); }, "play-list entries lie outside"},
        {"play-list groups past the part",
         [](auto& f, auto&) { Put(f, f.EntryOffset(kGeoType10, 0x0a000001u) + 16, 100000); }, "play-list"},
        {"command-set pairs past the part",
         [](auto& f, auto&) { Put(f, f.EntryOffset(kGeoType9, 0x09000001u) + 16, 0x10000000u); }, "pairs lie outside"},
        {"command block outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.commandSet) + 4, 0x7FF00000u); }, "command block lies outside"},
        {"command block of too many records",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.commandSet) + 8, 0x3FFFFFFFu); }, "command block lies outside"},
        {"command record outside the part",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.commandSet) + 12, 0x7FF00000u); }, "command record lies outside"},
        {"misaligned command record",
         [](auto& f, auto& s) { Put(f, f.blobOffsets.at(s.commandSet) + 12, 2); }, "command record lies outside"},
        // The animated texture list (texture 0 four times; the file has one texture).
        {"animated texture list naming the texture past the table",
         [](auto& f, auto& s) {
             // Its last two words become the list {0, 1}; the two before stay 0.
             const size_t list = f.blobOffsets.at(s.animTextures);
             Put(f, 192, 2);
             Put(f, 196, Get(f, 196) + 4);
             Put(f, list + 4, 1u << 16);
         },
         "names a texture the file lacks"},
        {"misaligned animated texture list",
         [](auto& f, auto&) { Put(f, 196, Get(f, 196) + 1); }, "animated texture list lies outside"},
        {"animated texture list running past the main part",
         [](auto& f, auto&) { Put(f, 192, 0x100000); }, "animated texture list lies outside"},
        // Texture images.
        {"texture levels running 4 bytes past the main part's resident end",
         [](auto& f, auto& s) {
             const size_t slot = f.blobOffsets.at(s.texture) + offsetof(KWTextureImage, m_Images);
             GeoFileBuilder::Texture t;
             const size_t data = size_t(f.residentEnds[0]) - t.ImageBytes() + 4;
             Put(f, slot, uint32_t(data - slot));
         },
         "levels lie outside"},
        // Overlapping objects.
        {"two entities 8 bytes apart",
         [](auto& f, auto& s) {
             // The split entity's entry now names a base entity 8 bytes into the mesh.
             const size_t mesh = f.blobOffsets.at(s.mesh);
             Put(f, mesh + 8, 0x600);
             Put(f, f.EntryOffset(kGeoEntities, Entity(2)) + 8, uint32_t(mesh + 8));
         },
         "overlap"},
        // A base entity laid over the linked mesh from its part word on: installing it
        // would write its class over that word and its link the file word over the mesh's
        // render-data word, both read again when the mesh is unlinked. It is refused
        // before either write, so the mesh unlinks as it linked.
        {"entity over a linked mesh's part and render-data words",
         [](auto& f, auto& s) {
             const size_t mesh = f.blobOffsets.at(s.mesh);
             static_assert(offsetof(KWGeoBaseEntity, m_OptionalParts) + offsetof(KWGeoBaseEntity, m_File) ==
                           offsetof(KWGeoEntity, m_RenderData));
             Put(f, mesh + 64, 0x600);  // a base entity; for the mesh: no optional parts
             Put(f, f.EntryOffset(kGeoEntities, Entity(2)) + 8, uint32_t(mesh + 64));
         },
         "overlap"},
        {"object tree laid over an entity",
         [](auto& f, auto& s) {
             const size_t list = f.blobOffsets.at(s.map) + 136 + 132 + 32;
             const size_t objects = list + int32_t(Get(f, list));
             const size_t mesh = f.blobOffsets.at(s.mesh);
             // A leaf node over the mesh's own bytes: {0 children, enabled, 0 leaves}.
             Put(f, mesh + 124, 0x00000800u);
             Put(f, objects + 8, uint32_t(int32_t(mesh + 124) - int32_t(objects + 8)));
         },
         "overlap"},
    };
    return list;
}

TEST(GeoFileLink, SampleFileLinks)
{
    SampleFile s;
    GeoImageFixture f(s.b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
}

// The image is rejected with the expected fault, under its name.
void ExpectRejected(const GeoFileBuilder::Built& built, const char* expected)
{
    GeoImageFixture f(built);
    EXPECT_FALSE(f.Link("broken.geo"));
    const KWGeoLinkContext& ctx = GetGeoLinkContext();
    EXPECT_TRUE(ctx.m_Failed);
    EXPECT_STREQ(ctx.m_Name, "broken.geo");
    EXPECT_NE(std::string(ctx.m_Message).find(expected), std::string::npos) << ctx.m_Message;
    // Nothing of the rejected image stays linked: the fuzz entry point agrees, and the
    // engine heap holds what it held before (a rejected link leaves nothing behind).
    const auto inUse = [] {
        std::pair<size_t, uint64_t> blocks{0, 0};
        for (const HeapBlockInfo& b : HeapBlocks(*g_CurrentHeap))
            if (!b.free) blocks = {blocks.first + 1, blocks.second + b.size};
        return blocks;
    };
    const auto before = inUse();
    const int32_t renderData = GetEntityRenderDataCount();
    EXPECT_FALSE(FuzzLinkGeoImage(f.m_Built.image.Data(), built.size));
    EXPECT_EQ(inUse(), before) << "blocks and bytes in use after the rejected link";
    EXPECT_EQ(GetEntityRenderDataCount(), renderData);
}

TEST(GeoFileLink, MalformedFilesAreRejectedCleanly)
{
    AnimCacheScope cache;
    for (const Corruption& c : Corruptions()) {
        SCOPED_TRACE(c.name);
        SampleFile s;
        GeoFileBuilder::Built built = s.b.Build();
        c.apply(built, s);
        ExpectRejected(built, c.expected);
    }
}

// A part that is not loaded installs nothing at link, yet the faults of its range, its
// header and its entries reject the file all the same: no object of the file is
// installed to stop the link later.
TEST(GeoFileLink, FaultsOfAnUnloadedPartRejectTheFile)
{
    AnimCacheScope cache;
    const HashCode kAnim = 0x03000001u;
    struct Case {
        const char* name;
        void (*apply)(GeoFileBuilder::Built&, HashCode anim, int part);
        const char* expected;
    } cases[] = {
        {"animation key data past its part",
         [](auto& f, HashCode anim, int) {
             Put(f, f.EntryOffset(kGeoAnims, anim) + offsetof(KWGeoAnimEntry, m_KeySize), uint32_t(f.size) + 64);
         },
         "key data"},
        {"entity level list running off the main part",
         [](auto& f, HashCode, int) {
             const size_t e = f.EntryOffset(kGeoEntities, Entity(1)) + 16;
             Put(f, e, uint32_t(f.size - e + 64) << 8);
         },
         "level list"},
        {"part's resident end past its range",
         [](auto& f, HashCode, int part) {
             const auto [start, end] = f.parts[size_t(part)];
             Put(f, size_t(start), uint32_t(end + 4));
         },
         "resident end"},
        {"part's range past the file",
         [](auto& f, HashCode, int part) {
             Put(f, f.tableEntries[kGeoSubFiles] + 16 * size_t(part) + 8, uint32_t(f.size + 64));
         },
         "outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder b;
        const int part = b.AddPart();
        b.AddEntityEntry(Entity(1), b.AddEntity(part), b.AddLevelList({{Entity(1), 10, 0, 0, 0, 0, 0}}));
        const std::vector<uint8_t> keys(16, 0);
        b.AddAnimEntry(kAnim, b.AddAnim(part, GeoFileBuilder::AnimSpec{}), b.AddBlob(part, keys, 4),
                       uint32_t(keys.size()));
        {
            GeoImageFixture whole(b.Build());
            ASSERT_TRUE(whole.Link()) << GetGeoLinkContext().m_Message;
            EXPECT_EQ(whole.Header()->FindEntity(Entity(1))->m_Entry.m_Address, 0u);  // its part is not loaded
        }
        GeoFileBuilder::Built built = b.Build();
        c.apply(built, kAnim, part);
        ExpectRejected(built, c.expected);
    }
}

// An entity's locator block (optional part 5) is read in place: a block whose 8-byte
// head runs past the part is rejected (its records are checked by the entity tests).
TEST(GeoFileLink, ALocatorBlockWhoseHeadRunsPastThePartIsRejected)
{
    AnimCacheScope cache;
    GeoFileBuilder b;
    const int entity = b.AddEntity(0);
    b.SetOptionalParts(entity, {{5, b.AddBlob(0, std::vector<uint8_t>(16, 0), 4)}});
    b.AddEntityEntry(Entity(1), entity);
    {
        GeoImageFixture whole(b.Build());
        ASSERT_TRUE(whole.Link()) << GetGeoLinkContext().m_Message;
    }
    GeoFileBuilder::Built built = b.Build();
    // The part's slot now names the last word of the main part's resident data.
    const size_t word = size_t(built.blobOffsets.at(entity)) + 64;
    const size_t slot = word + size_t(int32_t(Get(built, word)) >> 8);
    const size_t at = size_t(built.residentEnds[0]) - 4;
    Put(built, slot, uint32_t(int32_t(at) - int32_t(slot)) << 8);
    ExpectRejected(built, "locator block lies outside");
}

// A file of one entity: a fault of that object alone rejects the file (no other object
// follows it to stop the link).
TEST(GeoFileLink, TheOnlyObjectsFaultRejectsTheFile)
{
    AnimCacheScope cache;
    struct Case {
        const char* name;
        void (*apply)(GeoFileBuilder::Built&, size_t object);
        const char* expected;
    } cases[] = {
        {"no class code", [](auto& f, size_t object) { Put(f, object, 0x12345678u); }, "holds no class code"},
        {"a class that is no entity", [](auto& f, size_t object) { Put(f, object, kCountingCode); }, "no entity class"},
        {"too small for its class",
         [](auto& f, size_t) {
             const uint32_t at = uint32_t(f.residentEnds[0] - 8);
             Put(f, at, 0x601);
             Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, at);
         },
         "does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeoFileBuilder b;
        const int entity = b.AddEntity(0);
        b.AddEntityEntry(Entity(1), entity);
        {
            GeoImageFixture whole(b.Build());
            ASSERT_TRUE(whole.Link()) << GetGeoLinkContext().m_Message;
        }
        GeoFileBuilder::Built built = b.Build();
        c.apply(built, size_t(built.blobOffsets.at(entity)));
        ExpectRejected(built, c.expected);
    }
}

// An instance entity's vertices run past its nominal end and belong to it: an object
// placed over its last vertex overlaps it.
TEST(GeoFileLink, AnObjectOverAnInstanceEntitysVerticesIsRejected)
{
    AnimCacheScope cache;
    GeoFileBuilder b;
    b.AddTexture(0x06000001u, GeoFileBuilder::Texture{});
    const int entity = b.AddInstanceEntity(0, GeoFileBuilder::InstanceQuad());  // 4 vertices
    b.AddEntityEntry(Entity(1), entity);
    b.AddEntry(kGeoScripts, Script(1), AddCounting(b, 0));
    GeoImageFixture whole(b.Build());
    ASSERT_TRUE(whole.Link()) << GetGeoLinkContext().m_Message;

    GeoFileBuilder::Built built = b.Build();
    const size_t lastVertex = size_t(built.blobOffsets.at(entity)) + offsetof(KWGeoInstanceEntity, m_Vertices) +
                              3 * size_t(KWGeoInstanceEntity::kVertexSize);
    Put(built, lastVertex, uint32_t(kCountingCode));
    Put(built, built.EntryOffset(kGeoScripts, Script(1)) + 8, uint32_t(lastVertex));
    ExpectRejected(built, "overlap");
}

// Inputs the fuzz target crashed the linker with, rebuilt on a level file (an entity and
// a two-zone map): each is rejected with its fault named, and nothing of it stays linked.
TEST(GeoFileLink, InputsTheFuzzerFoundAreRejected)
{
    AnimCacheScope cache;
    struct Level {
        GeoFileBuilder b;
        int entity, map;
        Level() : entity(b.AddEntity(0)), map(b.AddMap(0, MapSpec::Row(2)))
        {
            b.AddEntityEntry(Entity(1), entity);
            b.AddEntry(kGeoMaps, 0x05000000u, map);
        }
    };
    struct Case {
        const char* name;
        std::function<void(GeoFileBuilder::Built&, const Level&)> apply;
        const char* expected;
    } cases[] = {
        // A table whose entry lies over the header: relocating it wrote the entry's
        // address over the next table's offset, and that table was read at a wild address.
        {"table entries over the header",
         [](auto& f, const Level& l) {
             const size_t zeros = f.blobOffsets.at(l.entity) + 64;  // the entity's zero words
             Put(f, size_t(f.parts[0].first) + 4, KW_GEOFLAG_ALL);
             Put(f, 64 + 8 * kGeoType37, 1u | 1u << 16);           // one entry, at byte 160
             Put(f, 64 + 8 * kGeoType37 + 4, uint32_t(160 - (64 + 8 * kGeoType37 + 4)));
             Put(f, 64 + 8 * kGeoForceFeedback, 4);                // four zero entries, whose offset
             Put(f, 64 + 8 * kGeoForceFeedback + 4, uint32_t(zeros - (64 + 8 * kGeoForceFeedback + 4)));
         },
         "table 14's entries lie over the file header"},
        // An entity part laid over its own slot in the part table: installing it changed
        // the slot, and unlinking the entity (the map fails after it) found a wild part.
        {"entity part over its own part-table slot",
         [](auto& f, const Level& l) {
             const size_t e = f.blobOffsets.at(l.entity);
             Put(f, e, 0x600);
             Put(f, e + 64, 20u << 8 | 1u << 3);  // part 3: the slot at byte 84 holds 0
             Put(f, f.blobOffsets.at(l.map), 0x8000003F);
         },
         "optional part"},
        // An object installed over the main part's header wrote its class over the resident
        // end, and every later bound on the part's data was read from that.
        {"object over the main part's header",
         [](auto& f, const Level&) { Put(f, f.EntryOffset(kGeoEntities, Entity(1)) + 8, uint32_t(f.parts[0].first)); },
         "does not fit"},
        // A collision mesh one byte past a word boundary was read as a mesh in place.
        {"misaligned collision mesh part",
         [](auto& f, const Level& l) {
             const size_t e = f.blobOffsets.at(l.entity);
             Put(f, e + 64, 20u << 8 | 1u << 6);  // part 6: its slot at byte 84
             Put(f, e + 84, 1u << 8);             // one byte past the slot
         },
         "optional part 6 is misaligned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Level l;
        GeoFileBuilder::Built built = l.b.Build();
        c.apply(built, l);
        ExpectRejected(built, c.expected);
    }
}

// An entity rejected part-way is never unlinked, so its link undoes what it linked:
// mesh entities nested in its parts or sub-entities, which hold render data from the
// engine heap. Left linked, each rejected file kept some, until a long fuzz run found
// the heap too broken up for a map's lookup scratch. ExpectRejected checks the heap.
TEST(GeoFileLink, RejectedEntitiesUnlinkWhatTheyLinked)
{
    AnimCacheScope cache;
    // A level entity (a mesh) with two further meshes that link on their own.
    struct Nest {
        GeoFileBuilder b;
        int outer = b.AddEntity(0), meshA = b.AddEntity(0), meshB = b.AddEntity(0);
    };
    // A mesh whose face tree lies outside the part fails after its parts linked.
    const auto badFaceTree = [](GeoFileBuilder::Built& f, int mesh) { Put(f, f.blobOffsets.at(mesh) + 68, 0x100000); };
    struct Case {
        const char* name;
        std::function<int(Nest&)> build;  // returns the entity of the table entry
        std::function<void(GeoFileBuilder::Built&, const Nest&)> apply;
        const char* expected;
    } cases[] = {
        {"mesh fails after its part linked",
         [](Nest& n) {
             n.b.SetOptionalParts(n.outer, {{0, n.meshA}});
             return n.outer;
         },
         [&](auto& f, const Nest& n) { badFaceTree(f, n.outer); }, "face tree lies outside"},
        {"second part fails after the first linked",
         [](Nest& n) {
             n.b.SetOptionalParts(n.outer, {{0, n.meshA}, {1, n.meshB}});
             return n.outer;
         },
         [&](auto& f, const Nest& n) { badFaceTree(f, n.meshB); }, "face tree lies outside"},
        {"part nested two deep, outer fails",
         [](Nest& n) {
             n.b.SetOptionalParts(n.outer, {{0, n.meshA}});
             n.b.SetOptionalParts(n.meshA, {{0, n.meshB}});
             return n.outer;
         },
         [&](auto& f, const Nest& n) { badFaceTree(f, n.outer); }, "face tree lies outside"},
        // The inner entity's part lies over the outer entity: the outer's guard refuses
        // it (nested guards once called themselves without end).
        {"nested part over the entity around it",
         [](Nest& n) {
             n.b.SetOptionalParts(n.outer, {{0, n.meshA}});
             n.b.SetOptionalParts(n.meshA, {{0, n.meshB}});
             return n.outer;
         },
         [](auto& f, const Nest& n) {
             // meshA's one part-table slot is pointed at an entity class code inside
             // the outer mesh's own fields.
             const size_t inside = f.blobOffsets.at(n.outer) + 8;
             Put(f, inside, 0x600);
             const size_t word = f.blobOffsets.at(n.meshA) + 64;
             const size_t slot = word + size_t(int32_t(Get(f, word)) >> 8);
             Put(f, slot, uint32_t(int32_t(inside) - int32_t(slot)) << 8);
         },
         "an entity's optional part of class 0x600 does not fit"},
        {"split: second sub fails after the first linked",
         [](Nest& n) { return n.b.AddSplitEntity(0, {n.meshA, n.meshB}); },
         [&](auto& f, const Nest& n) { badFaceTree(f, n.meshB); }, "face tree lies outside"},
        {"split tree: second leaf fails after the first linked",
         [](Nest& n) {
             SplitNodeSpec l0, l1;
             l0.subEntity = 0;
             l1.subEntity = 1;
             return n.b.AddSplitEntity(0, {n.meshA, n.meshB}, {l0, l1});
         },
         [&](auto& f, const Nest& n) { badFaceTree(f, n.meshB); }, "face tree lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nest n;
        n.b.AddEntityEntry(Entity(1), c.build(n));
        GeoFileBuilder::Built built = n.b.Build();
        {
            // The file links as built: each case's fault is the one it plants.
            GeoImageFixture valid(built);
            ASSERT_TRUE(valid.Link()) << GetGeoLinkContext().m_Message;
        }
        c.apply(built, n);
        ExpectRejected(built, c.expected);
    }
}

// The first crash the fuzz target found from an empty corpus, as it found it: 256 bytes
// whose tables lie over the header, so that relocating one table moved another.
TEST(GeoFileLink, TheFirstFuzzFoundFileIsRejected)
{
    AnimCacheScope cache;
    const uint32_t words[64] = {
        0x000000ff, 0xd2dd00a0, 0x00000018, 0x00000000, 0x00012600, 0x00040000, 0x00000000, 0x41060000,
        0x00000000, 0xffffffff, 0x810000ed, 0xffff2800, 0x00a0ffff, 0x00000000, 0x00000000, 0x00260000,
        0x00000001, 0x00000004, 0x00000000, 0x00000000, 0x00402d00, 0x00000000, 0xc0000021, 0x00000000,
        0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0x00000010, 0x00000002, 0x00000008,
        0x00002d00, 0x00000000, 0xf8000000, 0x00000000, 0x002d0000, 0x00000000, 0x21000000, 0x00000000,
        0x00000040, 0x00000000, 0x00000001, 0x00000010, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
        0x00000000, 0x00000004, 0x00000000, 0x00000000, 0x00000000, 0x00000004, 0xd5d5d5d5, 0xd5d5d5d5,
        0xd5d5d5d5, 0xd5d5d557, 0xd5d5d5d5, 0xd5d5d5d5, 0xd5dcd5d5, 0x00000002, 0x2600fffb, 0x00000001,
    };
    EXPECT_FALSE(FuzzLinkGeoImage(reinterpret_cast<const uint8_t*>(words), sizeof words));
    EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("lie over"), std::string::npos)
        << GetGeoLinkContext().m_Message;
}

// The fuzz entry point links a copy on the engine heap: an image too large for the heap
// to copy is not linked (a valid file at its start changes nothing).
TEST(GeoFileLink, FuzzEntryPointLinksNothingItCannotCopy)
{
    AnimCacheScope cache;
    SampleFile s;
    const GeoFileBuilder::Built valid = s.b.Build();
    std::vector<uint8_t> bytes(2 * size_t(KW_DEFAULT_HEAP_SIZE) + 64, 0);
    std::memcpy(bytes.data(), valid.image.words.data(), valid.size);
    EXPECT_FALSE(FuzzLinkGeoImage(bytes.data(), bytes.size()));
    g_MemOutOfMemory = 0;
    EXPECT_TRUE(FuzzLinkGeoImage(bytes.data(), valid.size));
}

// The fuzz entry point over a corpus: the corruptions above, every truncation of a
// valid file and random byte changes of it. Nothing may crash or overrun (the
// sanitizers watch); the valid file is accepted.
TEST(GeoFileLink, FuzzEntryPointSurvivesTheCorpus)
{
    AnimCacheScope cache;  // one cache for the whole corpus
    SampleFile s;
    const GeoFileBuilder::Built valid = s.b.Build();
    EXPECT_TRUE(FuzzLinkGeoImage(valid.image.words.empty() ? nullptr : reinterpret_cast<const uint8_t*>(valid.image.words.data()),
                                 valid.size));
    std::vector<uint8_t> bytes(valid.size);
    std::memcpy(bytes.data(), valid.image.words.data(), valid.size);
    for (size_t n = 0; n < bytes.size(); n += 4) FuzzLinkGeoImage(bytes.data(), n);
    KWRandom random(77);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> m = bytes;
        const int changes = 1 + int(random.Next() % 4);
        for (int k = 0; k < changes; ++k) {
            const size_t at = random.Next() % m.size();
            const uint32_t kind = random.Next() % 3;
            if (kind == 0) m[at] = uint8_t(random.Next());
            else if (kind == 1) m[at] ^= uint8_t(1u << (random.Next() % 8));
            else if (at + 4 <= m.size()) {
                const uint32_t w = random.Next() & 0x3FF;
                std::memcpy(&m[at & ~size_t(3)], &w, 4);
            }
        }
        FuzzLinkGeoImage(m.data(), m.size());
    }
}

}  // namespace
