#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWKeyBlockRequest.h"
#include "Kordwell/anim/KWScratchBuffer.h"
#include "Kordwell/core/KWTimer.h"
#include "tests/support/engine/AnimCacheScope.h"

using namespace TestSupport;

namespace {

KWAnimCacheEntry* Entry(uint32_t cell) { return Platform::FromAddr32<KWAnimCacheEntry>(cell); }

// Registers and uploads a stream of `size` bytes of value `fill`.
KWAnimCacheEntry* Add(uint32_t key, uint32_t size, uint8_t fill, uint32_t key2 = 0x01000001u)
{
    static uint32_t cells[64];
    uint32_t* cell = &cells[key % 64];
    EXPECT_TRUE(g_AnimCache.Register(nullptr, size, key, key2, cell));
    std::vector<uint8_t> bytes(size, fill);
    g_AnimCache.CopyIntoEntry(Entry(*cell), bytes.data(), size);
    return Entry(*cell);
}

using AnimCacheDeathTest = ::testing::Test;

TEST(AnimCacheDeathTest, InitAndSubcacheStopTheProgramForBadSizes)
{
    g_AnimCache.Shutdown();
    EXPECT_DEATH(g_AnimCache.Init(1000, 0x10000), "power of two");
    EXPECT_DEATH(g_AnimCache.Init(4096, 0x10000), "power of two");
    ASSERT_TRUE(g_AnimCache.Init(2048, 0x10000));
    EXPECT_DEATH(g_AnimCache.Init(16, 0x10000), "exists already");
    EXPECT_DEATH(g_AnimCache.CreateSubcache(0xFFFF, 8), "minimum");
    EXPECT_TRUE(g_AnimCache.CreateSubcache(0x10000, 8));
    g_AnimCache.Shutdown();
    uint32_t cell = 0;
    EXPECT_DEATH(g_AnimCache.Register(nullptr, 32, 1, 2, &cell), "no slot table");
}

TEST(AnimCache, RegistrationSharesRoundsAndRestartsAtZero)
{
    AnimCacheScope cache(16, 0x1000);
    uint32_t a = 0, b = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 33, 0x11, 0x22, &a));
    EXPECT_EQ(Entry(a)->m_Size, 64u);  // 33 bytes take 64
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 33, 0x11, 0x22, &b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(Entry(a)->m_RefCount, 2);
    g_AnimCache.Release(Entry(a));
    EXPECT_EQ(Entry(a)->m_Key1, 0x11u);  // still held once
    uint32_t c = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 100, 0x33, 0x22, &c));
    EXPECT_EQ(Entry(c)->m_Offset, 64u);
    g_AnimCache.Release(Entry(a));
    g_AnimCache.Release(Entry(c));
    EXPECT_EQ(g_AnimCache.EntryCount(), 0);
    uint32_t d = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 10, 0x44, 0x22, &d));
    EXPECT_EQ(Entry(d)->m_Offset, 0u);  // the last release reset the data area
}

TEST(AnimCache, FullSlotsOrDataLeaveTheAnimWithoutAnEntry)
{
    AnimCacheScope cache(2, 0x1000);
    uint32_t a = 0, b = 0, c = 0xDEAD;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 32, 1, 1, &a));
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 32, 2, 1, &b));
    EXPECT_FALSE(g_AnimCache.Register(nullptr, 32, 3, 1, &c));
    EXPECT_EQ(c, 0u);
    g_AnimCache.Release(Entry(b));
    c = 0xDEAD;
    EXPECT_FALSE(g_AnimCache.Register(nullptr, 0x2000, 3, 1, &c));  // no room even after Compact
    EXPECT_EQ(c, 0u);
    // Releasing what a failed registration left (no entry), or an entry again, changes
    // nothing.
    g_AnimCache.Release(Entry(c));
    g_AnimCache.Release(Entry(b));
    EXPECT_EQ(g_AnimCache.EntryCount(), 1);
}

TEST(AnimCache, RegisterCompactsWhenOnlyReleasedHolesLeaveRoom)
{
    AnimCacheScope cache(4, 0x1000);
    KWAnimCacheEntry* hole = Add(1, 0x800, 1);
    KWAnimCacheEntry* kept = Add(2, 0x800, 2);
    g_AnimCache.Release(hole);
    uint32_t c = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 0x800, 3, 1, &c));
    EXPECT_EQ(kept->m_Offset, 0u);
    EXPECT_EQ(Entry(c)->m_Offset, 0x800u);
    EXPECT_EQ(g_AnimCache.DataArea()[0x7FF], 2);
    // The area is full now, nothing released: not even 32 bytes more find room.
    uint32_t d = 0xDEAD;
    EXPECT_FALSE(g_AnimCache.Register(nullptr, 32, 4, 1, &d));
    EXPECT_EQ(d, 0u);
    EXPECT_EQ(g_AnimCache.DataUsed(), 0x1000u);
}

TEST(AnimCache, CompactKeepsEveryEntrysBytesAcrossOverlappingMoves)
{
    AnimCacheScope cache(16, 0x100000, 0x10000);
    // Entries larger than the 64 KB bounce pieces, with holes in front of them.
    KWAnimCacheEntry* hole1 = Add(1, 0x8000, 1);
    KWAnimCacheEntry* big = Add(2, 0x2A000, 2);
    KWAnimCacheEntry* hole2 = Add(3, 0x100, 3);
    KWAnimCacheEntry* tail = Add(4, 0x18020, 4);
    // Distinct bytes so that a misplaced piece shows. Both move down by less than their
    // size (big by 0x8000, tail by 0x8100), so each piece lands over bytes of its own.
    std::vector<uint8_t> pattern(0x2A000), tailPattern(0x18020);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + (i >> 9));
    for (size_t i = 0; i < tailPattern.size(); ++i) tailPattern[i] = uint8_t(i * 13 + (i >> 8) + 1);
    g_AnimCache.CopyIntoEntry(big, pattern.data(), uint32_t(pattern.size()));
    g_AnimCache.CopyIntoEntry(tail, tailPattern.data(), uint32_t(tailPattern.size()));
    g_AnimCache.Release(hole1);
    g_AnimCache.Release(hole2);
    g_AnimCache.Compact();
    EXPECT_EQ(big->m_Offset, 0u);
    EXPECT_EQ(tail->m_Offset, 0x2A000u);
    EXPECT_EQ(g_AnimCache.DataUsed(), 0x2A000u + 0x18020u);
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea(), pattern.data(), pattern.size()), 0);
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + 0x2A000, tailPattern.data(), tailPattern.size()), 0);
    // A second compaction has nothing to move and keeps the bytes.
    g_AnimCache.Compact();
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + 0x2A000, tailPattern.data(), tailPattern.size()), 0);

    // A short move (64 bytes) of an entry over two subcache pieces, the second a short
    // one, and of a small entry right behind it: neither move touches the other's bytes.
    KWAnimCacheEntry* hole3 = Add(5, 0x40, 5);
    KWAnimCacheEntry* last = Add(6, 0x14000, 6);
    KWAnimCacheEntry* behind = Add(7, 0x100, 7);
    std::vector<uint8_t> lastPattern(0x14000), behindPattern(0x100);
    for (size_t i = 0; i < lastPattern.size(); ++i) lastPattern[i] = uint8_t(i * 5 + (i >> 10) + 3);
    for (size_t i = 0; i < behindPattern.size(); ++i) behindPattern[i] = uint8_t(i * 3 + 11);
    g_AnimCache.CopyIntoEntry(last, lastPattern.data(), uint32_t(lastPattern.size()));
    g_AnimCache.CopyIntoEntry(behind, behindPattern.data(), uint32_t(behindPattern.size()));
    g_AnimCache.Release(hole3);
    g_AnimCache.Compact();
    EXPECT_EQ(last->m_Offset, 0x2A000u + 0x18020u);
    EXPECT_EQ(behind->m_Offset, 0x2A000u + 0x18020u + 0x14000u);
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + last->m_Offset, lastPattern.data(), lastPattern.size()), 0);
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + behind->m_Offset, behindPattern.data(), behindPattern.size()), 0);
    EXPECT_EQ(std::memcmp(g_AnimCache.DataArea() + 0x2A000, tailPattern.data(), tailPattern.size()), 0);
}

TEST(AnimCache, KeyBlocksComeWithTheirOverlapFrameAndAgeOut)
{
    AnimCacheScope cache(16, 0x10000, 0x10000, 8);
    // 30 frames in blocks ending at 9, 19, 29; 64 bytes a block.
    KWAnimCacheEntry* e = Add(5, 192, 0);
    std::vector<uint8_t> bytes(192);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / 64 + 1);
    g_AnimCache.CopyIntoEntry(e, bytes.data(), 192);
    const uint8_t table[] = {64, 0, 0, 0, 9, 0, 19, 0, 29, 0};
    struct Case {
        int frame;
        int first, frames, within;
        uint8_t fill;
    };
    // Frames before 0 and past the last (29) take the first and the last frame.
    for (const Case& c : {Case{0, 0, 11, 0, 1}, Case{10, 10, 11, 0, 2}, Case{19, 10, 11, 9, 2}, Case{25, 20, 10, 5, 3},
                          Case{29, 20, 10, 9, 3}, Case{30, 20, 10, 9, 3}, Case{31, 20, 10, 9, 3}, Case{99, 20, 10, 9, 3},
                          Case{-1, 0, 11, 0, 1}}) {
        KWKeyBlockRequest r;
        r.m_Frame = c.frame;
        r.m_FrameCount = 30;
        r.m_pTable = table;
        r.m_TableBlocks = 3;
        const uint8_t* block = g_AnimCache.GetKeyBlock(e, &r);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(r.m_FirstFrame, c.first) << c.frame;
        EXPECT_EQ(r.m_BlockFrames, c.frames) << c.frame;
        EXPECT_EQ(r.m_FrameInBlock, c.within) << c.frame;
        EXPECT_EQ(block[0], c.fill) << c.frame;
        EXPECT_EQ(e->m_SubSize, 64u);
    }
    // Used 8 frames ago: kept; 9 frames ago: dropped.
    const int32_t saved = g_Timer.m_FrameCount;
    e->m_LastUse = uint32_t(saved);
    g_Timer.m_FrameCount = saved + 8;
    g_AnimCache.DropOldEntries();
    EXPECT_NE(e->m_pSubBlock, nullptr);
    g_Timer.m_FrameCount = saved + 9;
    g_AnimCache.DropOldEntries();
    EXPECT_EQ(e->m_pSubBlock, nullptr);
    EXPECT_EQ(g_AnimCache.SubcacheUsed(), 0u);
    g_Timer.m_FrameCount = saved;
}

TEST(AnimCache, DropOldEntriesPacksTheBlocksThatStay)
{
    AnimCacheScope cache(16, 0x10000, 0x10000, 8);
    KWAnimCacheEntry* a = Add(1, 96, 0xA);
    KWAnimCacheEntry* b = Add(2, 64, 0xB);
    const int32_t saved = g_Timer.m_FrameCount;
    KWKeyBlockRequest r;
    r.m_FrameCount = 1;
    ASSERT_NE(g_AnimCache.GetKeyBlock(a, &r), nullptr);
    ASSERT_NE(g_AnimCache.GetKeyBlock(b, &r), nullptr);
    a->m_LastUse = uint32_t(saved - 20);
    g_AnimCache.DropOldEntries();
    EXPECT_EQ(a->m_pSubBlock, nullptr);
    EXPECT_EQ(b->m_pSubBlock, g_AnimCache.Subcache());
    EXPECT_EQ(b->m_pSubBlock[63], 0xB);
    EXPECT_EQ(g_AnimCache.SubcacheUsed(), 64u);
}

// A block that does not fit first drops the blocks not used within the threshold; the
// recent ones stay, packed, and the new block follows them.
TEST(AnimCache, ARecentBlockStaysWhenRoomIsMadeForANewOne)
{
    AnimCacheScope cache(16, 0x40000, 0x10000, 8);
    KWAnimCacheEntry* recent = Add(1, 0x6000, 0xA);
    KWAnimCacheEntry* old = Add(2, 0x6000, 0xB);
    KWAnimCacheEntry* added = Add(3, 0x6000, 0xC);
    KWKeyBlockRequest r;
    r.m_FrameCount = 1;
    ASSERT_NE(g_AnimCache.GetKeyBlock(old, &r), nullptr);
    ASSERT_NE(g_AnimCache.GetKeyBlock(recent, &r), nullptr);
    EXPECT_EQ(recent->m_pSubBlock, g_AnimCache.Subcache() + 0x6000);
    old->m_LastUse = uint32_t(g_Timer.m_FrameCount - 20);
    // 0x4000 bytes are free, 0x6000 needed.
    const uint8_t* block = g_AnimCache.GetKeyBlock(added, &r);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(old->m_pSubBlock, nullptr);
    EXPECT_EQ(recent->m_pSubBlock, g_AnimCache.Subcache());
    EXPECT_EQ(recent->m_pSubBlock[0x5FFF], 0xA);
    EXPECT_EQ(block, g_AnimCache.Subcache() + 0x6000);
    EXPECT_EQ(block[0], 0xC);
    EXPECT_EQ(g_AnimCache.SubcacheUsed(), 0xC000u);
}

// A registered stream's place holds stale bytes until its own arrive (a main-part anim's
// keys are streamed after its file links): no key block is served from it before.
TEST(AnimCache, NoKeyBlockBeforeTheStreamArrives)
{
    AnimCacheScope cache(16, 0x10000, 0x10000, 8);
    // An earlier entry leaves its bytes where the next one is placed.
    KWAnimCacheEntry* old = Add(1, 64, 0xEE);
    g_AnimCache.Release(old);
    uint32_t cell = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 64, 2, 0x01000001u, &cell));
    KWAnimCacheEntry* e = Entry(cell);
    ASSERT_EQ(e->m_Offset, 0u);
    KWKeyBlockRequest r;
    r.m_FrameCount = 1;
    EXPECT_EQ(g_AnimCache.GetKeyBlock(e, &r), nullptr);
    // A second holder of the same stream waits for it too.
    uint32_t shared = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 64, 2, 0x01000001u, &shared));
    EXPECT_EQ(g_AnimCache.GetKeyBlock(Entry(shared), &r), nullptr);
    const std::vector<uint8_t> bytes(64, 0x5A);
    g_AnimCache.CopyIntoEntry(e, bytes.data(), 64);
    const uint8_t* block = g_AnimCache.GetKeyBlock(e, &r);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0x5A);
    EXPECT_EQ(block[63], 0x5A);
    // An empty stream has nothing to wait for.
    uint32_t empty = 0;
    ASSERT_TRUE(g_AnimCache.Register(nullptr, 0, 3, 0x01000001u, &empty));
    EXPECT_EQ(Entry(empty)->m_State & KWAnimCacheEntry::kAwaitingData, 0);
}

TEST(AnimCache, ABlockLargerThanTheSubcacheIsRefused)
{
    AnimCacheScope cache(16, 0x40000, 0x10000);
    KWAnimCacheEntry* e = Add(1, 0x10020, 1);
    KWKeyBlockRequest r;
    r.m_FrameCount = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(g_AnimCache.GetKeyBlock(e, &r), nullptr);
    EXPECT_EQ(g_AnimCache.GetKeyBlock(e, &r), nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(e->m_State & KWAnimCacheEntry::kTooBigReported);
}

TEST(ScratchBuffer, AllocatesStrictlyBelowTheFreeUnitsAndReleasesLastInFirstOut)
{
    ASSERT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
    KWScratchBuffer one;
    ASSERT_NE(one.Alloc(1), nullptr);  // one unit: 1023 free
    {
        KWScratchBuffer tooMany;
        EXPECT_EQ(tooMany.Alloc(1023 * 16), nullptr);
        EXPECT_EQ(tooMany.Get(), nullptr);
        KWScratchBuffer fits;
        void* p = fits.Alloc(1022 * 16);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<uint8_t*>(p), static_cast<uint8_t*>(one.Get()) + 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 1023u);
    }
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 1u);
    KWScratchBuffer a, b;
    a.Alloc(40);
    b.Alloc(100);
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 1u + 3u + 7u);
    b.Release();
    a.Release();
    one.Release();
    EXPECT_EQ(KWScratchBuffer::UnitsInUse(), 0u);
}

TEST(ScratchBufferDeathTest, AnOutOfOrderReleaseStops)
{
    auto misordered = [] {
        KWScratchBuffer a, b;
        a.Alloc(16);
        b.Alloc(16);
        a.Release();
    };
    EXPECT_DEATH(misordered(), "out of order");
}

}  // namespace
