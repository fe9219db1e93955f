/*
 * Links the animations of a geometry file and turns their packed key streams into bone poses, root
 * motion, float channels and locators. Linking checks an anim's fields, then either points at a
 * resident stream (base class) or takes an entry in g_AnimCache (derived class); later readers
 * rely on those checks, and KeyBlock hides the difference from them. Decoded frames live in
 * expiring heap blocks whose addresses sit in the anim's m_Blocks cells, and RemoveRootMotion
 * rewrites a record's bone 0 for the axes asked. Unlinking releases the cache entry and the
 * blocks.
 */
#include "Kordwell/anim/KWGeoAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kordwell/anim/KWAnimKeyDecoder.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWStaticOrder.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/world/KWGeoClassRegistry.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

namespace {

// The constructor registers both classes during static initialisation, at the priority given to
// s_Registration.
struct Registration {
    Registration()
    {
        RegisterGeoClass(&KWGeoAnim::InstallBase, KWGeoAnim::kBaseClassCode);
        RegisterGeoClass(&KWGeoAnim::Install, KWGeoAnim::kClassCode);
    }
};
Registration s_Registration KW_STATIC_ORDER(KW_PRIO_ENGINE_CLASSES);

// Decoded blocks expire from the Large Data Heap after a frame in use and 60 more.
constexpr uint16_t kBlockCountdown = 1, kBlockReload = 60;

// Copies the two bytes, so p may have any alignment.
inline uint32_t Word(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Needs a count of at least 1, which the link check ensures; with 0 a frame of 0 or more would
// give -1.
inline int32_t ClampFrame(int frame, int32_t count)
{
    if (frame < 0) return 0;
    return frame > count - 1 ? count - 1 : frame;
}

const KWBitSet128 kAllBits = {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};

void* AnimData(KWGeoCommonObject* self) { return reinterpret_cast<uint8_t*>(self) + 64; }

// For base anims only: there the word holds the distance from itself to the stream, while in the
// derived class the same word names a cache entry.
const uint8_t* ResidentStream(const KWGeoAnim* a)
{
    return SelfRelative<const uint8_t>(&a->m_Cache.m_Entry, int32_t(a->m_Cache.m_Entry));
}

// ----- Link checks -----

bool Inside(const KWDataExtent& x, const void* p, uint64_t size) { return size <= 0xFFFFFFFFu && x.Contains(p, size_t(size)); }

// Bytes from p to the end of the extent (0 when p lies outside).
uint32_t BytesTo(const KWDataExtent& x, const void* p)
{
    // Compared as integers, because p may come from an unchecked offset and point outside the
    // extent.
    const auto a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(x.begin), e = reinterpret_cast<uintptr_t>(x.end);
    return a >= b && a <= e ? uint32_t(e - a) : 0;
}

// The checks of the object's own fields and of the data inside its part. Null when
// the object passes, else the fault.
const char* CheckObject(KWGeoAnim* a, const KWDataExtent& part, int32_t* keyBlocks)
{
    if (a->m_BoneCount > KWGeoAnim::kMaxBones) return "more than 128 bones";
    int translated = 0;
    for (int b = 0; b < 128; ++b) {
        if (!a->m_TranslationSet.Test(b)) continue;
        if (b >= a->m_BoneCount) return "a translation-set bit at or above the bone count";
        ++translated;
    }
    // CheckKeyStream derives its channel number from the count while the decoder goes by the set,
    // so the two have to agree.
    if (translated != a->m_TranslationCount) return "a translation set that does not match the translation count";
    // Both counts have to be positive before any block arithmetic: ClampFrame needs a frame to
    // clamp to, and a frame's block index is found by dividing by m_FramesPerBlock.
    if (a->m_FrameCount < 1) return "no frames";
    if (a->m_FramesPerBlock < 1) return "no frames per block";
    if (!Inside(part, a->m_Blocks, 4u * uint64_t(a->BlockCount()))) return "decoded-block cells past its part";

    // Optional blocks.
    static const uint32_t kFixedSize[8] = {16, 32, 0, 0, 0, 0, 0, 0};
    *keyBlocks = 0;
    for (int n = 0; n < 8; ++n) {
        if (!(a->m_Optional & (1u << n))) continue;
        const auto* p = static_cast<const uint8_t*>(FindOptionalBlock(&a->m_Optional, n, part));
        if (!p) return "an optional block outside its part";
        if (n == KWGeoAnim::kFrameSounds) {
            if (!Inside(part, p, 4)) return "the frame-sound block past its part";
            uint32_t count;
            std::memcpy(&count, p, 4);
            // The 64-bit product keeps a huge count from wrapping round to a small size that would
            // pass.
            if (!Inside(part, p, 4 + 44 * uint64_t(count))) return "frame sounds past its part";
        } else if (n == KWGeoAnim::kKeyBlockTable) {
            if (!Inside(part, p, 4)) return "the key block table past its part";
            int32_t previous = -1;
            for (int32_t d = 0;; ++d) {
                if (!Inside(part, p + 4 + 2 * d, 2)) return "a key block table that ends before the last frame";
                const int32_t end = int32_t(Word(p + 4 + 2 * d));
                // Ends must rise and finish on the last frame, which bounds the loop and lets
                // KeyBlockCount find the table's end later. With 100 frames, ends of 39, 79 and 99
                // give three blocks.
                if (end <= previous || end > a->m_FrameCount - 1) return "key block end frames that do not rise to the last frame";
                previous = end;
                if (end == a->m_FrameCount - 1) {
                    *keyBlocks = d + 1;
                    break;
                }
            }
        } else if (kFixedSize[n] && !Inside(part, p, kFixedSize[n])) {
            return "an optional block past its part";
        }
    }

    // Locators: the block, its entries, key stream (six channels a locator) and flags.
    if (a->m_LocatorCount) {
        if (!a->m_LocatorBlock) return "locators without a locator block";
        const auto* lb = SelfRelative<const KWAnimLocatorBlock>(&a->m_LocatorBlock, a->m_LocatorBlock);
        if (!Inside(part, lb, sizeof(KWAnimLocatorBlock))) return "the locator block past its part";
        if (reinterpret_cast<uintptr_t>(lb) % alignof(KWAnimLocatorBlock)) return "a misaligned locator block";
        if (lb->m_Entries &&
            !Inside(part, SelfRelative<const uint8_t>(&lb->m_Entries, lb->m_Entries),
                    uint64_t(KWAnimLocatorBlock::kEntrySize) * a->m_LocatorCount))
            return "locator entries past their part";
        if (lb->m_FlagTable &&
            !Inside(part, SelfRelative<const uint8_t>(&lb->m_FlagTable, lb->m_FlagTable), a->m_FrameCount))
            return "the locator flag table past its part";
        // A locator is decoded like a bone with a translation, three rotation and three
        // translation channels, so 4 locators need 24.
        const auto* s = SelfRelative<const uint8_t>(&lb->m_KeyStream, lb->m_KeyStream);
        const char* why = nullptr;
        if (!lb->m_KeyStream ||
            !KWAnimKeyDecoder::CheckBlock(s, BytesTo(part, s), 6u * a->m_LocatorCount, 0, a->m_FrameCount, &why))
            return "a malformed locator key stream";
    }
    // Float channels.
    if (a->m_ChannelCount) {
        if (!a->m_ChannelStream) return "float channels without a key stream";
        const auto* s = SelfRelative<const uint8_t>(&a->m_ChannelStream, a->m_ChannelStream);
        // This stream is one block over the whole anim, so it is checked from frame 0 for all
        // frames.
        if (!KWAnimKeyDecoder::CheckBlock(s, BytesTo(part, s), a->m_ChannelCount, 0, a->m_FrameCount, nullptr))
            return "a malformed float-channel key stream";
    }
    return nullptr;
}

// The common part of both classes' Link: false when the anim was rejected.
bool LinkCommon(KWGeoAnim* a, KWGeoFileHeader* header, KWGeoAnimEntry* e)
{
    if (reinterpret_cast<uintptr_t>(a) & 15) {
        KWGeoLinkFailed("anim 0x%x is not 16-byte aligned", e->m_Entry.m_Code);
        return false;
    }
    const KWDataExtent part = GetGeoLinkObjectExtent();
    int32_t keyBlocks = 0;
    // Comes first, since the cell range below is computed from fields that this check has passed.
    if (const char* why = CheckObject(a, part, &keyBlocks)) {
        KWGeoLinkFailed("anim 0x%x: %s", e->m_Entry.m_Code, why);
        return false;
    }
    // The decoded-block cells are run-time words: whatever the file stored there, they
    // start empty (the unlink frees what they hold), and they belong to this anim alone.
    const size_t cells = 4 * size_t(a->BlockCount());
    // Cells lying over the file's tables would wipe them in the memset below.
    if (KWGeoLinkOverlapsTables(a->m_Blocks, cells)) {
        KWGeoLinkFailed("anim 0x%x: decoded-block cells over the file's tables", e->m_Entry.m_Code);
        return false;
    }
    KWGeoLinkClaim(a->m_Blocks, cells, a);
    // A refused claim shows only in the link state, so that is asked before the memory is cleared.
    if (KWGeoLinkHasFailed()) return false;
    std::memset(a->m_Blocks, 0, cells);
    a->m_File = header->m_Owner;
    return true;
}

void BaseAnimLink(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry)
{
    auto* a = reinterpret_cast<KWGeoAnim*>(self);
    auto* e = reinterpret_cast<KWGeoAnimEntry*>(entry);
    if (!LinkCommon(a, header, e)) return;
    // The stream must be resident: it is decoded where it lies.
    const auto* stream = Platform::FromAddr32<const uint8_t>(e->m_KeyAddress);
    // The reason reported when the range test fails, before CheckKeyStream can set a more exact
    // one.
    const char* why = "its key stream lies outside its part's resident data";
    if (a->m_BoneCount &&
        (!stream || !Inside(GetGeoLinkObjectExtent(), stream, e->m_KeySize) || !a->CheckKeyStream(stream, e->m_KeySize, &why))) {
        KWGeoLinkFailed("anim 0x%x: %s", e->m_Entry.m_Code, why);
        return;
    }
    // Stored relative to the cell itself, as ResidentStream expects; 0 stands for no stream.
    a->m_Cache.m_Entry = stream ? uint32_t(int32_t(reinterpret_cast<intptr_t>(stream) - reinterpret_cast<intptr_t>(&a->m_Cache.m_Entry))) : 0;
    a->m_Cache.m_Size = e->m_KeySize;
}

void AnimLink(KWGeoCommonObject* self, KWGeoFileHeader* header, KWGeoTableEntry* entry)
{
    auto* a = reinterpret_cast<KWGeoAnim*>(self);
    auto* e = reinterpret_cast<KWGeoAnimEntry*>(entry);
    // Has to be read before Register, which is given this same word to hold the cache entry.
    const uint32_t key1 = a->m_Cache.m_Entry;  // the in-file word: the first cache key
    const uint32_t key2 = header->m_Code;
    const uint32_t size = e->m_KeySize;
    if (!LinkCommon(a, header, e)) return;
    if (key1 == 0) {
        KWGeoLinkFailed("anim 0x%x has no cache key", e->m_Entry.m_Code);
        return;
    }
    if (a->m_BoneCount && size == 0) {
        KWGeoLinkFailed("anim 0x%x has an empty key-data range", e->m_Entry.m_Code);
        return;
    }
    const uint32_t part = e->m_Entry.PartIndex();
    const auto* source = Platform::FromAddr32<const uint8_t>(e->m_KeyAddress);
    // For part 0 nothing is checked or copied here; only its range in the file is recorded at the
    // end of the function.
    if (part != 0) {
        // The part's bytes are in memory: the stream is checked now.
        const char* why = nullptr;
        if (!source || !a->CheckKeyStream(source, size, &why)) {
            KWGeoLinkFailed("anim 0x%x: %s", e->m_Entry.m_Code, why ? why : "no key data");
            return;
        }
    }
    if (!g_AnimCache.IsInitialised()) KWFatal("KWGeoAnim::OnLoaded - the animation cache has no slot table");
    // Anims with the same two keys share one cache entry, which works only when both mean a stream
    // of the same size. A mismatch fails the link before Register is called.
    if (const KWAnimCacheEntry* shared = g_AnimCache.Find(key1, key2); shared && shared->m_StreamSize != size) {
        KWGeoLinkFailed("anim 0x%x shares cache key 0x%08x with a stream of %u bytes, not %u", e->m_Entry.m_Code, key1,
                        shared->m_StreamSize, size);
        return;
    }
    a->m_Cache.m_Size = size;
    if (!g_AnimCache.Register(source, size, key1, key2, &a->m_Cache.m_Entry)) return;  // no entry: missing key data
    KWAnimCacheEntry* entry32 = a->CacheEntry();
    if (part != 0) {
        g_AnimCache.CopyIntoEntry(entry32, source, size);
        return;
    }
    if (size == 0) return;
    if (!header->AddAnimDataRange(e->m_KeyOffset, e->m_KeyOffset + int32_t(size), e->m_Entry.m_Code)) {
        // The entry goes back and the cell is zeroed together, so that AnimUnlink does not release
        // it a second time.
        g_AnimCache.Release(entry32);
        a->m_Cache.m_Entry = 0;
    }
}

void BaseAnimUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    // The resident stream is part of the file's own data, so only the decoded blocks are freed.
    reinterpret_cast<KWGeoAnim*>(self)->FreeDecodedBlocks();
}

void AnimUnlink(KWGeoCommonObject* self, KWGeoFileHeader*, KWGeoTableEntry*)
{
    auto* a = reinterpret_cast<KWGeoAnim*>(self);
    if (KWAnimCacheEntry* entry = a->CacheEntry()) g_AnimCache.Release(entry);
    a->m_Cache.m_Entry = 0;
    a->FreeDecodedBlocks();
}

// The translation goes into row 3, from which ApplyReferenceCorrection reads it back after
// multiplying.
KWMatrix PoseMatrix(const KWVector& t, const KWQuat& q)
{
    KWMatrix m = KWMatrix::FromQuat(q);
    m.SetRow(3, {t.x, t.y, t.z, 1.0f});
    return m;
}

}  // namespace

// The two classes share their draw and data functions and differ only in how they link and unlink
// their keys.
const KWGeoCommonOps KWGeoAnim::s_BaseOps = {&BaseAnimLink, &BaseAnimUnlink, &KWGeoCommonObject::BaseDraw, &AnimData};
const KWGeoCommonOps KWGeoAnim::s_Ops = {&AnimLink, &AnimUnlink, &KWGeoCommonObject::BaseDraw, &AnimData};
const KWClassRecord KWGeoAnim::s_BaseClass = {&KWGeoCommonObject::s_Class, "KWGeoBaseAnim", 156, nullptr,
                                              &KWGeoAnim::s_BaseOps};
const KWClassRecord KWGeoAnim::s_Class = {&KWGeoAnim::s_BaseClass, "KWGeoAnim", 156, nullptr, &KWGeoAnim::s_Ops};

bool KWGeoAnim::InstallBase(void* object, uint32_t space, int32_t)
{
    return InstallGeoClassRecord(object, space, s_BaseClass);
}

bool KWGeoAnim::Install(void* object, uint32_t space, int32_t) { return InstallGeoClassRecord(object, space, s_Class); }

// ----- Fields -----

const uint8_t* KWGeoAnim::OptionalBlock(int n) const
{
    if (!(m_Optional & (1u << n))) return nullptr;
    // Checked at link: the block lies inside the part.
    const uint32_t word = m_Optional;
    // The word's low byte holds the presence bits and its upper 24 bits a signed offset, relative
    // to the word, of a slot table.
    const uint8_t* table = SelfRelative<const uint8_t>(&m_Optional, int32_t(word) >> 8);
    // Absent blocks have no slot, so the slot number is the count of set bits below n. With
    // presence bits 1101 and n = 3 the mask leaves 0101, which gives slot 2.
    const int k = __builtin_popcount(word & 0xFFu & ((1u << n) - 1u));
    uint32_t slot;
    std::memcpy(&slot, table + 4 * k, 4);
    // A slot packs its offset the same way, in the upper 24 bits, but relative to the slot itself.
    return SelfRelative<const uint8_t>(table + 4 * k, int32_t(slot) >> 8);
}

const KWAnimLocatorBlock* KWGeoAnim::LocatorBlock() const
{
    return m_LocatorBlock ? SelfRelative<const KWAnimLocatorBlock>(&m_LocatorBlock, m_LocatorBlock) : nullptr;
}

int32_t KWGeoAnim::KeyBlockCount() const
{
    // The table starts with four bytes of block size, followed by one 16-bit end frame for each
    // block.
    const uint8_t* t = OptionalBlock(kKeyBlockTable);
    if (!t) return 0;
    // The link check found the last frame's end in the table.
    for (int32_t d = 0; d < m_FrameCount; ++d)
        if (int32_t(Word(t + 4 + 2 * d)) >= m_FrameCount - 1) return d + 1;
    return 0;
}

bool KWGeoAnim::CheckKeyStream(const uint8_t* stream, uint32_t size, const char** why) const
{
    const char* unused;
    if (!why) why = &unused;
    if (m_BoneCount == 0) return true;
    // Three rotation channels for each bone and three more for each translated one: 40 bones with
    // 3 translations make 129.
    const uint32_t channels = 3u * m_BoneCount + 3u * m_TranslationCount;
    const uint8_t* t = OptionalBlock(kKeyBlockTable);
    if (!t) return KWAnimKeyDecoder::CheckBlock(stream, size, channels, 0, m_FrameCount, why);
    // The size is stored as two 16-bit halves, low half first, and rounded up to a multiple of 32:
    // 1000 becomes 1024.
    const uint32_t blockSize = ((Word(t + 2) << 16) + Word(t) + 31u) & ~31u;
    const int32_t blocks = KeyBlockCount();
    int32_t start = 0;
    for (int32_t d = 0; d < blocks; ++d) {
        const int32_t end = int32_t(Word(t + 4 + 2 * d));
        // Computed in 64 bits so that a large block size cannot wrap past the size test.
        const uint64_t position = uint64_t(d) * blockSize;
        if (blockSize == 0 || position + blockSize > size) {
            *why = "a key block outside its stream";
            return false;
        }
        // Each block but the last also carries the first frame of the next, so a position between
        // two blocks can be decoded from the first alone. With 100 frames and ends of 39 and 99,
        // the blocks hold 41 and 60 frames.
        const int32_t frames = end + 1 - start + (end == m_FrameCount - 1 ? 0 : 1);
        if (!KWAnimKeyDecoder::CheckBlock(stream + position, blockSize, channels, start, frames, why)) return false;
        start = end + 1;
    }
    return true;
}

const uint8_t* KWGeoAnim::KeyBlock(int frame, KWKeyBlockRequest* r) const
{
    r->m_Frame = frame;
    r->m_FrameCount = m_FrameCount;
    if (IsBase()) {
        *r = KWKeyBlockRequest::Whole(m_FrameCount);
        // Whole has just replaced the entire request, so the frame is stored again.
        r->m_Frame = frame;
        r->m_FrameInBlock = ClampFrame(frame, m_FrameCount);
        return m_Cache.m_Entry ? ResidentStream(this) : nullptr;
    }
    KWAnimCacheEntry* entry = CacheEntry();
    // Null means that no keys are at hand; DecodeFrame and the root samplers then return false and
    // mark nothing as decoded.
    if (!entry || !g_AnimCache.IsInitialised()) return nullptr;
    r->m_pTable = OptionalBlock(kKeyBlockTable);
    r->m_TableBlocks = r->m_pTable ? KeyBlockCount() : 0;
    return g_AnimCache.GetKeyBlock(entry, r);
}

// ----- Decoded frames -----

KWAnimFrameRecord* KWGeoAnim::GetOrAllocFrameRecord(int frame)
{
    // Records are allocated a block at a time. With 16 frames per block, frame 37 falls in block 2
    // as record 5.
    const int32_t f = ClampFrame(frame, m_FrameCount);
    const uint32_t block = uint32_t(f) / m_FramesPerBlock;
    const KWAnimFrameRecord::Layout layout = RecordLayout();
    uint32_t* cell = m_Blocks + block;
    if (*cell) {
        auto* records = Platform::FromAddr32<uint8_t>(*cell);
        // Restarts the expiry with the values used at allocation, so a block that is still being
        // asked for stays.
        MemFreeDeferred(records, kBlockCountdown, kBlockReload);
        return reinterpret_cast<KWAnimFrameRecord*>(records + size_t(f - block * m_FramesPerBlock) * layout.m_Size);
    }
    const uint32_t first = block * m_FramesPerBlock;
    // The last block may be shorter: 100 frames at 16 per block leave 4 for block 6.
    const uint32_t count = std::min<uint32_t>(m_FramesPerBlock, uint32_t(m_FrameCount) - first);
    // The heap gets the cell's address, stores the block there and clears it when the block goes,
    // so a cell of 0 means that nothing is kept for these frames.
    auto* records = static_cast<uint8_t*>(
        g_LargeDataHeap.AllocExpiring32(count * layout.m_Size, kBlockCountdown, kBlockReload, cell, KW_ALLOC_ALIGN32));
    if (records) {
        // Without this, GetFrameRecord would read old heap bytes as decoded marks.
        for (uint32_t k = 0; k < count; ++k) reinterpret_cast<KWAnimFrameRecord*>(records + k * layout.m_Size)->Reset();
        return reinterpret_cast<KWAnimFrameRecord*>(records + size_t(uint32_t(f) - first) * layout.m_Size);
    }
    // A temporary record, not kept: it expires after one frame.
    auto* temp = static_cast<KWAnimFrameRecord*>(g_LargeDataHeap.AllocExpiring32(layout.m_Size, 1, 1, nullptr, KW_ALLOC_ALIGN32));
    if (temp) temp->Reset();
    return temp;
}

bool KWGeoAnim::DecodeFrame(KWAnimFrameRecord* rec, int frame, const KWBitSet128& bones)
{
    const KWAnimFrameRecord::Layout layout = RecordLayout();
    // Without bones there is no key stream to ask for, and the root is the constant offset.
    if (m_BoneCount == 0) {
        rec->m_RootTranslation = RootOffset();
        rec->m_RootTranslation.w = 1.0f;
        rec->m_RootRotation = KWQuat::Identity();
    } else {
        KWKeyBlockRequest r;
        const uint8_t* block = KeyBlock(frame, &r);
        if (!block) return false;
        KWVector* t = rec->Translations(layout);
        KWQuat* q = rec->Rotations();
        KWAnimKeyDecoder::DecodeBones(block, m_BoneCount, ClampFrame(frame, m_FrameCount), bones, m_TranslationSet, t, q, r);
        // t[0] is bone 0's translation only when the set has its bit; otherwise the root starts at
        // the origin.
        const KWVector root = m_TranslationSet.Test(0) ? t[0] : KWVector{0.0f, 0.0f, 0.0f, 1.0f};
        // The full root is kept apart from bone 0, because RemoveRootMotion overwrites the bone
        // and needs the original again when other axes are asked for.
        rec->m_RootTranslation = root + RootOffset();
        rec->m_RootRotation = q[0];
    }
    rec->m_Decoded = bones;
    rec->m_BonesDecoded = 1;
    // Records that no axes have been removed from the freshly decoded root.
    rec->m_Axes = -1;
    return true;
}

KWAnimFrameRecord* KWGeoAnim::GetFrameRecord(int frame, uint32_t axes, const KWBitSet128& bones)
{
    KWAnimFrameRecord* rec = GetOrAllocFrameRecord(frame);
    if (!rec) return nullptr;
    KWBitSet128 wanted = bones;
    // Bone 0 is added to each request because the record's root pose is taken from it.
    wanted.Set(0);
    if (rec->m_BonesDecoded) {
        bool missing = false;
        for (int w = 0; w < 4; ++w) missing |= (wanted.m_Words[w] & ~rec->m_Decoded.m_Words[w]) != 0;
        if (!missing) {
            RemoveRootMotion(rec, axes);
            return rec;
        }
        // DecodeFrame replaces m_Decoded instead of adding to it, so the bones already there are
        // asked for again. A record with bones 0 and 1, asked for 0 and 5, is decoded for 0, 1 and
        // 5.
        for (int w = 0; w < 4; ++w) wanted.m_Words[w] |= rec->m_Decoded.m_Words[w];
    }
    if (!DecodeFrame(rec, frame, wanted)) return nullptr;
    if (m_ChannelCount && !rec->m_ChannelsDecoded) {
        DecodeChannels(frame, rec->Channels(RecordLayout()));
        rec->m_ChannelsDecoded = 1;
    }
    RemoveRootMotion(rec, axes);
    return rec;
}

KWAnimFrameRecord* KWGeoAnim::GetChannelRecord(int frame)
{
    KWAnimFrameRecord* rec = GetOrAllocFrameRecord(frame);
    if (!rec) return nullptr;
    if (!rec->m_ChannelsDecoded) {
        // The record is the clamped frame's: decode that frame.
        if (!DecodeChannels(ClampFrame(frame, m_FrameCount), rec->Channels(RecordLayout()))) return nullptr;
        // m_BonesDecoded is left alone, so a later GetFrameRecord still decodes the bones of this
        // record.
        rec->m_ChannelsDecoded = 1;
    }
    return rec;
}

void KWGeoAnim::FreeDecodedBlocks()
{
    const uint32_t n = BlockCount();
    for (uint32_t b = 0; b < n; ++b)
        if (m_Blocks[b]) MemFree(Platform::FromAddr32<void>(m_Blocks[b]));  // the heap clears the cell
}

// ----- Root -----

KWEulerOrder KWGeoAnim::EulerOrderForAxes(uint32_t r)
{
    // Indexed by the rotation bits, 1 for x, 2 for y and 4 for z: z alone gives XYZ, x with z
    // gives YZX. Extraction and removal both use it, so they split a rotation in the same way.
    static const KWEulerOrder kOrder[8] = {KW_EULER_ZXY, KW_EULER_ZXY, KW_EULER_ZXY, KW_EULER_ZXY,
                                           KW_EULER_XYZ, KW_EULER_YZX, KW_EULER_XZY, KW_EULER_ZXY};
    return kOrder[r & 7];
}

void KWGeoAnim::ApplyReferenceCorrection(KWBonePose* pose, uint32_t axes, bool inPlace) const
{
    const auto* ref = reinterpret_cast<const KWAnimReferenceFrame*>(OptionalBlock(kReferenceFrame));
    if (!ref) return;
    KWAnimReferenceFrame reference;
    // Copied out, since the link check does not test the block's alignment.
    std::memcpy(&reference, ref, sizeof reference);
    // The reference translation counts only on the flagged axes, while its rotation is applied in
    // full.
    const KWVector rt = {(axes & KW_ROOT_TX) ? reference.m_Translation.x : 0.0f,
                         (axes & KW_ROOT_TY) ? reference.m_Translation.y : 0.0f,
                         (axes & KW_ROOT_TZ) ? reference.m_Translation.z : 0.0f, 1.0f};
    const KWMatrix p = PoseMatrix(pose->m_Translation, pose->m_Rotation);
    const KWMatrix r = PoseMatrix(rt, reference.m_Rotation);
    // The two forms undo each other, as p * r * inverse(r) gives p. ExtractRootMotion uses the
    // inverse; RemoveRootMotion and the locators use the reference itself.
    const KWMatrix result = inPlace ? p * r : p * r.InverseRigid();
    pose->m_Rotation = KWQuat::FromMatrix(result);
    pose->m_Translation = {result.m[3][0], result.m[3][1], result.m[3][2], pose->m_Translation.w};
}

void KWGeoAnim::ExtractRootMotion(KWBonePose* pose, uint32_t axes) const
{
    // Keeps the flagged axes and zeroes the rest, the reverse of RemoveRootMotion. With only
    // KW_ROOT_TX set, a translation of (3, 1, 2) becomes (3, 0, 0).
    const uint32_t t = axes & KW_ROOT_TRANSLATION;
    if (t == 0) {
        pose->m_Translation = {0.0f, 0.0f, 0.0f, 1.0f};
    } else if (t != KW_ROOT_TRANSLATION) {
        if (!(t & KW_ROOT_TX)) pose->m_Translation.x = 0.0f;
        if (!(t & KW_ROOT_TY)) pose->m_Translation.y = 0.0f;
        if (!(t & KW_ROOT_TZ)) pose->m_Translation.z = 0.0f;
    }
    // Bits 11 to 13 select the rotation axes. Keeping none or all of them needs no Euler angles;
    // only a partial set takes the round trip through them.
    const uint32_t r = (axes >> 11) & 7;
    if (r == 0) {
        pose->m_Rotation = KWQuat::Identity();
    } else if (r != 7) {
        const KWEulerOrder order = EulerOrderForAxes(r);
        KWVector e = pose->m_Rotation.ToEuler(order);
        if (!(r & 1)) e.x = 0.0f;
        if (!(r & 2)) e.y = 0.0f;
        if (!(r & 4)) e.z = 0.0f;
        pose->m_Rotation = KWQuat::FromRotation(e, order);
    }
    if (axes & KW_ROOT_REFERENCE) ApplyReferenceCorrection(pose, axes, false);
}

void KWGeoAnim::RemoveRootMotion(KWAnimFrameRecord* rec, uint32_t axes) const
{
    // m_Axes says which flags bone 0 was last reduced for, so a repeated call costs nothing. The
    // field holds 16 bits, hence the cast on the comparison.
    if (rec->m_Axes == int16_t(axes)) return;
    // Starts from the stored full root and not from bone 0, so a change of axes does not pile one
    // removal on another.
    KWBonePose pose{rec->m_RootTranslation, rec->m_RootRotation};
    const uint32_t t = axes & KW_ROOT_TRANSLATION;
    // Zeroes the flagged axes: with only KW_ROOT_TX set, (3, 1, 2) becomes (0, 1, 2), and
    // ExtractRootMotion returns the missing x.
    if (t == KW_ROOT_TRANSLATION) {
        pose.m_Translation = {0.0f, 0.0f, 0.0f, 1.0f};
    } else {
        if (t & KW_ROOT_TX) pose.m_Translation.x = 0.0f;
        if (t & KW_ROOT_TY) pose.m_Translation.y = 0.0f;
        if (t & KW_ROOT_TZ) pose.m_Translation.z = 0.0f;
    }
    const uint32_t r = (axes >> 11) & 7;
    if (r == 7) {
        pose.m_Rotation = KWQuat::Identity();
    } else if (r != 0) {
        const KWEulerOrder order = EulerOrderForAxes(r);
        KWVector e = pose.m_Rotation.ToEuler(order);
        if (r & 1) e.x = 0.0f;
        if (r & 2) e.y = 0.0f;
        if (r & 4) e.z = 0.0f;
        pose.m_Rotation = KWQuat::FromRotation(e, order);
    }
    if (axes & KW_ROOT_REFERENCE) ApplyReferenceCorrection(&pose, axes, true);
    if (m_BoneCount) {
        rec->Rotations()[0] = pose.m_Rotation;
        if (m_TranslationSet.Test(0)) rec->Translations(RecordLayout())[0] = pose.m_Translation;
    }
    rec->m_Axes = int16_t(axes);
}

bool KWGeoAnim::SampleFrame(int frame, KWBonePose* out, int, uint32_t axes)
{
    // Tries the cheapest source first: the stored rotation of frame 0, then a record that is
    // already decoded, then a decode of bone 0 alone. It creates no record of its own.
    const int32_t f = ClampFrame(frame, m_FrameCount);
    const uint8_t* block0 = f == 0 ? OptionalBlock(kRootRotation0) : nullptr;
    if (block0) {
        out->m_Translation = RootOffset();
        std::memcpy(&out->m_Rotation, block0, sizeof(KWQuat));
    } else if (m_BoneCount) {
        const uint32_t cell = m_Blocks[uint32_t(f) / m_FramesPerBlock];
        const KWAnimFrameRecord* rec =
            cell ? reinterpret_cast<const KWAnimFrameRecord*>(Platform::FromAddr32<uint8_t>(cell) +
                                                              size_t(uint32_t(f) % m_FramesPerBlock) * RecordLayout().m_Size)
                 : nullptr;
        // GetFrameRecord adds bone 0 to what it decodes, so a record it marked as decoded has a
        // usable root.
        if (rec && rec->m_BonesDecoded) {
            out->m_Translation = rec->m_RootTranslation;
            out->m_Rotation = rec->m_RootRotation;
        } else {
            KWKeyBlockRequest r;
            const uint8_t* block = KeyBlock(f, &r);
            if (!block) return false;
            KWVector t = {0.0f, 0.0f, 0.0f, 1.0f};
            KWAnimKeyDecoder::DecodeBones(block, 1, f, kAllBits, m_TranslationSet, &t, &out->m_Rotation, r);
            if (!m_TranslationSet.Test(0)) t = {0.0f, 0.0f, 0.0f, 1.0f};
            out->m_Translation = t + RootOffset();
        }
    } else {
        out->m_Translation = RootOffset();
        out->m_Translation.w = 1.0f;
        out->m_Rotation = KWQuat::Identity();
    }
    ExtractRootMotion(out, axes);
    return true;
}

bool KWGeoAnim::SampleFrameFractional(float x, KWBonePose* out, int order, uint32_t axes)
{
    const float base = std::floor(x);
    // A whole position needs no second frame, and without bones the root is the same in every
    // frame.
    if (base == x || m_BoneCount == 0) return SampleFrame(int(base), out, order, axes);
    const int32_t b = int32_t(base);
    // A position of 2.75 gives base 2 and fraction 0.75, a blend of a quarter of frame 2 and three
    // quarters of frame 3.
    const float fraction = x - base;
    KWKeyBlockRequest r;
    const uint8_t* block = KeyBlock(ClampFrame(b, m_FrameCount), &r);
    if (!block) return false;
    const int32_t fb = ClampFrame(b, m_FrameCount);
    const uint32_t cell = m_Blocks[uint32_t(fb) / m_FramesPerBlock];
    const uint32_t recordSize = RecordLayout().m_Size;
    const KWAnimFrameRecord* rec0 =
        cell ? reinterpret_cast<const KWAnimFrameRecord*>(Platform::FromAddr32<uint8_t>(cell) +
                                                          size_t(uint32_t(fb) % m_FramesPerBlock) * recordSize)
             : nullptr;
    // The second record is fetched only when the first is decoded; otherwise both frames are
    // blended straight from the keys below.
    KWAnimFrameRecord* rec1 = rec0 && rec0->m_BonesDecoded ? GetOrAllocFrameRecord(b + 1) : nullptr;
    // Allocating the second record may have dropped the first (a temporary record).
    const uint32_t cellAfter = m_Blocks[uint32_t(fb) / m_FramesPerBlock];
    // An unchanged cell shows that rec0 still points into the live block.
    if (rec1 && cellAfter == cell) {
        // Tests the bit of bone 0 and not m_BonesDecoded, because an earlier call here may have
        // filled in the root alone.
        if (!rec1->m_Decoded.Test(0)) {
            KWKeyBlockRequest r1;
            const uint8_t* block1 = KeyBlock(b + 1, &r1);
            if (!block1) return false;
            KWVector t = {0.0f, 0.0f, 0.0f, 1.0f};
            KWQuat q;
            KWAnimKeyDecoder::DecodeBones(block1, 1, b + 1, kAllBits, m_TranslationSet, &t, &q, r1);
            if (!m_TranslationSet.Test(0)) t = {0.0f, 0.0f, 0.0f, 1.0f};
            rec1->m_RootTranslation = t + RootOffset();
            rec1->m_RootRotation = q;
            // Only the root: a record without bones decoded still decodes them all later.
            rec1->m_Decoded.Set(0);
        }
        const KWVector& t0 = rec0->m_RootTranslation;
        const KWVector& t1 = rec1->m_RootTranslation;
        out->m_Translation = {t0.x + (t1.x - t0.x) * fraction, t0.y + (t1.y - t0.y) * fraction,
                              t0.z + (t1.z - t0.z) * fraction, t0.w + (t1.w - t0.w) * fraction};
        out->m_Rotation = KWQuat::Slerp(rec0->m_RootRotation, rec1->m_RootRotation, fraction);
    } else {
        block = KeyBlock(fb, &r);
        if (!block) return false;
        KWVector t = {0.0f, 0.0f, 0.0f, 1.0f};
        // The decoder gets x with its fraction and blends the two frames itself, without using a
        // record.
        KWAnimKeyDecoder::DecodeBonesInterpolated(block, 1, x, kAllBits, m_TranslationSet, &t, &out->m_Rotation, r);
        if (!m_TranslationSet.Test(0)) t = {0.0f, 0.0f, 0.0f, 1.0f};
        out->m_Translation = t + RootOffset();
    }
    ExtractRootMotion(out, axes);
    return true;
}

void KWGeoAnim::GetEndPose(KWBonePose* out) const
{
    // Read from the anim's own fields, so it needs no key data and filters no axes.
    out->m_Translation = {m_EndTranslation[0], m_EndTranslation[1], m_EndTranslation[2], 0.0f};
    out->m_Rotation = m_EndRotation;
}

// ----- Float channels and locators -----

bool KWGeoAnim::DecodeChannels(int frame, float* out) const
{
    if (!m_ChannelCount || !m_ChannelStream) return false;
    const auto* s = SelfRelative<const uint8_t>(&m_ChannelStream, m_ChannelStream);
    // The channel stream lies in the object and not in the cached key data, so channels can be
    // decoded even when KeyBlock returns null.
    KWAnimKeyDecoder::DecodeChannelKeys(s, m_ChannelCount, frame, nullptr, out, KWKeyBlockRequest::Whole(m_FrameCount));
    return true;
}

int32_t KWGeoAnim::ChannelAnimCode() const
{
    if (m_ChannelAnim == -1) return -1;
    // An anim that names itself counts as naming none: with m_Number 12, a code whose low 16 bits
    // are 12 and a file of -1 give -1.
    if ((uint32_t(m_ChannelAnim) & 0xFFFFu) == m_Number && m_ChannelAnimFile == -1) return -1;
    return m_ChannelAnim;
}

bool KWGeoAnim::LocatorCommon(int index, int frame, float position, bool fractional, KWLocatorRecord* out,
                              uint32_t flags)
{
    // The cap is the size of the arrays t and q below, which are indexed by locator.
    const int limit = m_LocatorCount < kMaxLocators ? m_LocatorCount : kMaxLocators;
    const KWAnimLocatorBlock* lb = LocatorBlock();
    // On failure the caller still gets an identity pose; the other fields of the record are not
    // written.
    if (index < 0 || index >= limit || !lb) {
        out->m_Position = {0.0f, 0.0f, 0.0f, 1.0f};
        out->m_Rotation = KWQuat::Identity();
        return false;
    }
    KWVector t[kMaxLocators];
    KWQuat q[kMaxLocators];
    KWBitSet128 one;
    // Only this locator is marked for decoding, but the decoder is given index + 1 entries so that
    // it reaches it: locator 3 asks for 4.
    one.Set(index);
    const auto* s = SelfRelative<const uint8_t>(&lb->m_KeyStream, lb->m_KeyStream);
    const KWKeyBlockRequest r = KWKeyBlockRequest::Whole(m_FrameCount);
    if (fractional)
        KWAnimKeyDecoder::DecodeBonesInterpolated(s, index + 1, position, one, kAllBits, t, q, r);
    else
        KWAnimKeyDecoder::DecodeBones(s, index + 1, frame, one, kAllBits, t, q, r);
    out->m_Position = t[index];
    out->m_Position.w = 1.0f;
    out->m_Rotation = q[index];
    std::memcpy(out->m_Size, lb->m_Values, sizeof lb->m_Values);
    out->m_Id = lb->m_Value16;
    out->m_Kind = lb->m_Value8;
    // Flags belong to whole frames and are not blended: position 7.6 takes those of frame 7.
    const int32_t f = ClampFrame(fractional ? int(std::floor(position)) : frame, m_FrameCount);
    out->m_Flags = lb->m_FlagTable ? SelfRelative<const uint8_t>(&lb->m_FlagTable, lb->m_FlagTable)[f] : 0;
    if (flags & KW_ROOT_MOTION) {
        KWBonePose root;
        const bool ok = fractional ? SampleFrameFractional(position, &root, 0, flags & KW_ROOT_MOTION)
                                   : SampleFrame(frame, &root, 0, flags & KW_ROOT_MOTION);
        // Only the root's translation is subtracted, not its rotation. When the root cannot be
        // sampled the position stays as decoded and the call still returns true.
        if (ok) out->m_Position = out->m_Position - root.m_Translation;
    }
    if (flags & KW_ROOT_REFERENCE) {
        KWBonePose pose{out->m_Position, out->m_Rotation};
        // The same form of correction that RemoveRootMotion applies to bone 0, so locator and
        // skeleton stay in one space.
        ApplyReferenceCorrection(&pose, flags, true);
        out->m_Position = pose.m_Translation;
        out->m_Rotation = pose.m_Rotation;
    }
    return true;
}

bool KWGeoAnim::SampleLocator(int index, int frame, KWLocatorRecord* out, uint32_t flags)
{
    return LocatorCommon(index, frame, 0.0f, false, out, flags);
}

bool KWGeoAnim::SampleLocatorFractional(float position, int index, KWLocatorRecord* out, uint32_t flags)
{
    // Whole positions also go through the interpolating decoder here, unlike in
    // SampleFrameFractional.
    return LocatorCommon(index, 0, position, true, out, flags);
}
