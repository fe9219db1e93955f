/*
 * Checks how animation key data travels from a geometry file into the global animation cache.
 * Linking a file gathers the key-data ranges that lie beyond the resident end of its main part;
 * SortRanges puts them in file order, ChunkAt joins neighbours into chunks, and UploadAnimChunk
 * copies a chunk's bytes to the cached places of its animations. Sorting has to come before
 * chunking, because only adjacent ranges are joined. The tests that link a file open an
 * AnimCacheScope first, since linking adds entries to the shared g_AnimCache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/world/KWGeoAnimStream.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoSubFile.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AnimCacheScope.h"
#include "tests/support/engine/GeoImageFixture.h"

using namespace TestSupport;

namespace {

// The low byte of the code matters to the tests, which work out an animation's fill byte from it.
constexpr HashCode Anim(uint32_t n) { return 0x03000000u | n; }

TEST(GeoAnimStream, RangesFormTheDocumentedChunks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> ranges;  // {start, size}, in the order added
        std::vector<int32_t> chunkRanges;                  // ranges per chunk
    };
    // Three ranges of 0x8000 join to 0x18000 bytes, but a fourth would make 0x20000 and so starts
    // its own chunk; two of 0x10000 reach the same 0x20000 and stay apart. A single range of
    // 0x28000 is not split.
    const std::vector<Case> cases = {
        {"four of 0x8000", {{0x1000, 0x8000}, {0x9000, 0x8000}, {0x11000, 0x8000}, {0x19000, 0x8000}}, {3, 1}},
        {"three of 0x10000", {{0, 0x10000}, {0x10000, 0x10000}, {0x20000, 0x10000}}, {1, 1, 1}},
        {"one of 0x28000", {{0x400, 0x28000}}, {1}},
        {"a gap", {{0, 0x100}, {0x200, 0x100}}, {1, 1}},
        {"added out of order", {{0x300, 0x100}, {0x100, 0x100}, {0x200, 0x100}}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KWGeoAnimStream stream;
        // The cases give sizes while a range stores its end, hence start + size. One code serves
        // for all ranges because chunking is judged here by position alone.
        for (auto [start, size] : c.ranges) stream.m_Ranges.Add({start, start + size, 0x03000000u});
        stream.SortRanges();
        std::vector<int32_t> got;
        KWGeoAnimChunk chunk;
        // Each chunk tells how many ranges it took, so adding that count leads to the first range
        // of the next one. ChunkAt returns false once the ranges are used up.
        for (int32_t next = 0; stream.ChunkAt(next, &chunk); next += chunk.m_RangeCount) {
            got.push_back(chunk.m_RangeCount);
            // The size limit binds joined ranges only; a lone range may exceed it, so it gets a
            // bound it cannot reach.
            EXPECT_LT(chunk.m_End - chunk.m_Start, chunk.m_RangeCount > 1 ? KWGeoAnimStream::kMaxChunk : 0x7FFFFFFF);
        }
        EXPECT_EQ(got, c.chunkRanges);
    }
}

// A file with three animations in the main part (key data beyond its resident end)
// and one in a sub-file part. The anims have no bones: their key bytes are only moved.
struct AnimFile {
    GeoFileBuilder b;
    int part;
    AnimFile()
    {
        part = b.AddPart();
        GeoFileBuilder::AnimSpec spec;
        spec.boneCount = 0;
        spec.translated.clear();
        for (uint32_t i = 0; i < 3; ++i) {
            spec.key = 0x50 + i;
            const int object = b.AddAnim(0, spec);
            // Sizes are 64, 80 and 96 bytes, filled with 1, 2 and 3. The codes run the other way,
            // from Anim(3) to Anim(1), so file order differs from code order and the fill byte is
            // 4 minus the code's low byte.
            std::vector<uint8_t> keys(64 + 16 * i, uint8_t(i + 1));
            const int key = b.AddBlob(0, keys, 4, false);
            b.AddAnimEntry(Anim(3 - i), object, key, uint32_t(keys.size()));
        }
        spec.key = 0x59;
        const int object = b.AddAnim(part, spec);
        b.AddAnimEntry(Anim(9), object, b.AddBlob(part, std::vector<uint8_t>(20, 7), 4), 20);
    }
};

// Reads the cache entry without a null check, so the animation must already have its place in the
// cache.
const uint8_t* CachedBytes(const KWGeoAnim* anim) { return g_AnimCache.DataArea() + anim->CacheEntry()->m_Offset; }

TEST(GeoAnimStream, LinkingGathersRangesAndChunksUploadInOrder)
{
    // Declared before the fixture: locals are destroyed in reverse order, so the scope outlasts
    // the linked image.
    AnimCacheScope cache;
    AnimFile a;
    GeoImageFixture f(a.b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    KWGeoAnimStream* stream = h->AnimStream();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->m_Ranges.GetCount(), 3);
    // Three, not four: the sub-file part is not loaded yet, so Anim(9) has no entry.
    EXPECT_EQ(g_AnimCache.EntryCount(), 3);
    for (const KWGeoAnimRange& r : stream->m_Ranges) EXPECT_GE(r.m_Start, f.m_Built.residentEnds[0]);

    // The three key blocks lie back to back: one chunk, uploaded in range order.
    stream->SortRanges();
    KWGeoAnimChunk chunk;
    ASSERT_TRUE(stream->ChunkAt(0, &chunk));
    ASSERT_EQ(chunk.m_RangeCount, 3);
    // The source pointer is that of the chunk's first byte, not of the image, hence the added
    // m_Start.
    h->UploadAnimChunk(chunk, f.Image() + chunk.m_Start);
    for (uint32_t i = 0; i < 3; ++i) {
        const KWGeoAnimRange& r = stream->m_Ranges[int(i)];
        const auto* anim = h->FindAnim(r.m_Code)->m_Entry.Target<KWGeoAnim>();
        const uint32_t size = uint32_t(r.m_End - r.m_Start);
        EXPECT_EQ(anim->m_Cache.m_Size, size);
        const uint8_t* bytes = CachedBytes(anim);
        // For code 0x03000001 the expected fill is 4 - 1 = 3, over 96 bytes.
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), std::vector<uint8_t>(size, uint8_t(4 - (r.m_Code & 0xFF))));
        // The rest of the rounded place is zero.
        for (uint32_t k = size; k < anim->CacheEntry()->m_Size; ++k) EXPECT_EQ(bytes[k], 0) << k;
    }

    // An animation of a sub-file part is copied as soon as the part is linked.
    f.SetPart(a.part, KWGeoSubFile::Loaded);
    // Relocating again after the part is marked loaded links its animation. No chunk is uploaded
    // for it, yet its 20 bytes are in the cache right after.
    ASSERT_TRUE(h->RelocateTables(KW_GEOFLAG_ALL));
    const auto* sub = h->FindAnim(Anim(9))->m_Entry.Target<KWGeoAnim>();
    EXPECT_EQ(std::vector<uint8_t>(CachedBytes(sub), CachedBytes(sub) + 20), std::vector<uint8_t>(20, 7));
    // Seen through the common base, an animation's data starts 64 bytes past the object.
    EXPECT_EQ(h->FindAnim(Anim(9))->m_Entry.Target<KWGeoCommonObject>()->GetData(),
              h->FindAnim(Anim(9))->m_Entry.Target<uint8_t>() + 64);
    f.Header()->UnlinkSubFile(uint32_t(a.part), KW_GEOFLAG_ALL);

    // An empty or reversed key-data range is refused and gathers nothing (a refusal
    // fails the link context).
    const int ranges = stream->m_Ranges.GetCount();
    EXPECT_FALSE(h->AddAnimDataRange(400, 400, Anim(7)));
    EXPECT_FALSE(h->AddAnimDataRange(400, 396, Anim(7)));
    EXPECT_EQ(stream->m_Ranges.GetCount(), ranges);
    // A header not linked has no stream to gather into.
    GeoImageFixture unlinked(a.b.Build());
    ASSERT_EQ(unlinked.Header()->AnimStream(), nullptr);
    EXPECT_FALSE(unlinked.Header()->AddAnimDataRange(400, 416, Anim(7)));
}

// A chunk arriving after one of its animations was unlinked, and with a range whose
// code names no animation, fills the others and leaves those two alone.
TEST(GeoAnimStream, AChunkSkipsRangesOfAnimsNoLongerThere)
{
    AnimCacheScope cache;
    AnimFile a;
    GeoImageFixture f(a.b.Build());
    ASSERT_TRUE(f.Link()) << GetGeoLinkContext().m_Message;
    KWGeoFileHeader* h = f.Header();
    KWGeoAnimStream* stream = h->AnimStream();
    ASSERT_NE(stream, nullptr);
    stream->SortRanges();
    KWGeoAnimChunk chunk;
    ASSERT_TRUE(stream->ChunkAt(0, &chunk));
    ASSERT_EQ(chunk.m_RangeCount, 3);
    // A copy, so the expected code and size do not depend on what later happens to the stream.
    const KWGeoAnimRange kept = stream->m_Ranges[0];
    KWGeoAnimEntry* unlinked = h->FindAnim(stream->m_Ranges[1].m_Code);
    // Fetched before the address is cleared, because its cached bytes are still compared after the
    // upload.
    const auto* unlinkedAnim = unlinked->m_Entry.Target<KWGeoAnim>();
    unlinked->m_Entry.m_Address = 0;
    const auto* missingAnim = h->FindAnim(stream->m_Ranges[2].m_Code)->m_Entry.Target<KWGeoAnim>();
    stream->m_Ranges[2].m_Code = Anim(0x77);
    ASSERT_EQ(h->FindAnim(Anim(0x77)), nullptr);
    // Copies the bytes out; keeping a pointer would compare the cache with itself after the
    // upload.
    const auto cached = [](const KWGeoAnim* x) {
        return std::vector<uint8_t>(CachedBytes(x), CachedBytes(x) + x->m_Cache.m_Size);
    };
    const std::vector<uint8_t> unlinkedBefore = cached(unlinkedAnim), missingBefore = cached(missingAnim);

    // The chunk was formed while all three animations were in place, so the upload has to judge
    // each range by the state of the stream and the table at this moment.
    h->UploadAnimChunk(chunk, f.Image() + chunk.m_Start);
    const auto* anim = h->FindAnim(kept.m_Code)->m_Entry.Target<KWGeoAnim>();
    const uint32_t size = uint32_t(kept.m_End - kept.m_Start);
    EXPECT_EQ(std::vector<uint8_t>(CachedBytes(anim), CachedBytes(anim) + size),
              std::vector<uint8_t>(size, uint8_t(4 - (kept.m_Code & 0xFF))));
    EXPECT_EQ(cached(unlinkedAnim), unlinkedBefore);
    EXPECT_EQ(cached(missingAnim), missingBefore);
}

TEST(GeoAnimStream, AnEmptyRangeOfAnAnimWithBonesIsRejected)
{
    AnimCacheScope cache;
    GeoFileBuilder b;
    GeoFileBuilder::AnimSpec spec;
    for (uint32_t i = 0; i < 2; ++i) {
        spec.key = 0x70 + i;
        b.AddAnimEntry(Anim(i + 1), b.AddAnim(0, spec), b.AddBlob(0, std::vector<uint8_t>(64, 0), 4, false), 64);
    }
    GeoFileBuilder::Built built = b.Build();
    // Clears a field in the second entry only. The first animation is intact and gets linked
    // before the failure, which gives the count of 0 below its meaning: the failed link has to
    // take that entry back.
    built.image.Put32(built.EntryOffset(kGeoAnims, Anim(2)) + 24, 0);
    GeoImageFixture f(built);
    EXPECT_FALSE(f.Link());
    EXPECT_NE(std::string(GetGeoLinkContext().m_Message).find("empty key-data range"), std::string::npos);
    EXPECT_EQ(g_AnimCache.EntryCount(), 0);  // the animation linked before was unlinked
}

}  // namespace
