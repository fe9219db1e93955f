#pragma once
// Animation objects used in place inside geometry files: KWGeoBaseAnim (class code
// 0x100) and KWGeoAnim (0x102), one standard-layout view of 156 bytes and more.
//
// The bone keys of a KWGeoAnim are held by the animation cache: Link registers the
// key stream under two keys (the in-file word at byte 4 and the file's own code),
// writes the entry's 32-bit address into byte 4, and copies the stream into the cache
// at once when it lies in a sub-file part, or has the file stream it (main part).
// A KWGeoBaseAnim keeps the self-relative offset of its resident stream in byte 4 and
// decodes it as one block, never through the cache.
//
// Decoded keys are kept in frame records (KWAnimFrameRecord), one block of records per
// frames-per-block frames: an expiring Large Data Heap block whose 32-bit address sits
// in the anim's holder cell for that block (byte 152 on), cleared when the heap frees
// it. Sampling reads the root (with root-motion axis selection and the reference
// correction), fractional frames, float channels and locators.
//
// Link checks every count and offset the sampling code reads (see CheckObject and
// CheckKeyStream); past those checks the decoders run unchecked.
#include <cstdint>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/anim/KWAnimFrameRecord.h"
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/anim/KWKeyBlockRequest.h"
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/world/KWGeoCommonObject.h"

class KWGeoFile;

// Root-motion axis bits.
enum KWRootAxis : uint32_t {
    KW_ROOT_TX = 0x100,
    KW_ROOT_TY = 0x200,
    KW_ROOT_TZ = 0x400,
    KW_ROOT_RX = 0x800,
    KW_ROOT_RY = 0x1000,
    KW_ROOT_RZ = 0x2000,
    KW_ROOT_REFERENCE = 0x4000,
    KW_ROOT_TRANSLATION = 0x700,
    KW_ROOT_ROTATION = 0x3800,
    KW_ROOT_MOTION = 0x3F00,
};

// The locator block of an anim (its offset at byte 48).
struct KWAnimLocatorBlock {
    int32_t m_KeyStream;  // self-relative: the locator key stream
    int32_t m_Entries;    // self-relative: the locator entries (24 bytes each, hash code first); 0 = none
    uint16_t m_Value16;   // copied into every sampled record
    uint8_t m_Value8;
    uint8_t m_Pad;
    uint32_t m_Values[3];
    int32_t m_FlagTable;  // self-relative: one flag byte per frame; 0 = none

    static constexpr uint32_t kEntrySize = 24;
};
static_assert(sizeof(KWAnimLocatorBlock) == 28);

// Optional block 1: the reference frame of root-motion bit 0x4000.
struct KWAnimReferenceFrame {
    KWVector m_Translation;
    KWQuat m_Rotation;
};

struct KWGeoAnim {
    KWGeoCommonObject m_Base;
    KWAnimCacheRef m_Cache;        // 4: key / stream offset or entry address; 8: stream size
    uint8_t m_FrameRate;           // 12
    uint8_t m_FramesPerBlock;      // 13
    uint16_t m_FrameCount;         // 14
    uint16_t m_RootAxes;           // 16: default root-motion axis bits
    uint16_t m_Pad18;
    uint8_t m_BoneCount;           // 20
    uint8_t m_TranslationCount;    // 21
    uint16_t m_ChannelCount;       // 22: float channels
    uint16_t m_LocatorCount;       // 24
    uint16_t m_Number;             // 26: the anim's own number
    uint32_t m_File;               // 28: the owning KWGeoFile (32-bit address)
    uint32_t m_Unused32;
    uint32_t m_Unused36;
    int32_t m_ChannelAnimFile;     // 40: file code of the channel anim (-1 = this file)
    int32_t m_ChannelAnim;         // 44: code of the channel anim (-1 = none)
    int32_t m_LocatorBlock;        // 48: self-relative (0 = none)
    int32_t m_ChannelStream;       // 52: self-relative float-channel key stream (0 = none)
    uint32_t m_Optional;           // 56: optional blocks (FindOptionalBlock)
    uint32_t m_ChannelGroups;      // 60
    KWVector m_BoundsMin;          // 64
    KWVector m_BoundsMax;          // 80
    KWBitSet128 m_TranslationSet;  // 96
    KWQuat m_EndRotation;          // 112
    float m_EndTranslation[3];     // 128
    float m_RootOffset[3];         // 140
    uint32_t m_Blocks[1];          // 152: holder cells of the decoded blocks, more follow

    static constexpr int32_t kBaseClassCode = 0x100;
    static constexpr int32_t kClassCode = 0x102;
    static constexpr int kMaxBones = 128;
    static constexpr int kMaxLocators = 32;
    enum OptionalBlock { kRootRotation0 = 0, kReferenceFrame = 1, kFrameSounds = 2, kKeyBlockTable = 5 };
    static const KWClassRecord s_BaseClass;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_BaseOps;
    static const KWGeoCommonOps s_Ops;
    static bool InstallBase(void* object, uint32_t space, int32_t registryIndex);
    static bool Install(void* object, uint32_t space, int32_t registryIndex);
    static KWGeoAnim* FromCacheRef(const KWAnimCacheRef* ref)
    {
        return reinterpret_cast<KWGeoAnim*>(reinterpret_cast<uintptr_t>(ref) - 4);
    }

    // ----- Fields -----
    bool IsBase() const { return m_Base.GetClass() == &s_BaseClass; }
    KWGeoFile* File() const { return Platform::FromAddr32<KWGeoFile>(m_File); }
    KWAnimCacheEntry* CacheEntry() const { return IsBase() ? nullptr : Platform::FromAddr32<KWAnimCacheEntry>(m_Cache.m_Entry); }
    uint32_t BlockCount() const { return (uint32_t(m_FrameCount) + m_FramesPerBlock - 1) / m_FramesPerBlock; }
    KWAnimFrameRecord::Layout RecordLayout() const
    {
        return KWAnimFrameRecord::LayoutFor(m_BoneCount, m_TranslationCount, m_ChannelCount);
    }
    // Optional block n, or null.
    const uint8_t* OptionalBlock(int n) const;
    const KWAnimLocatorBlock* LocatorBlock() const;
    // The key block table's blocks (0 without a table).
    int32_t KeyBlockCount() const;
    KWVector RootOffset() const { return {m_RootOffset[0], m_RootOffset[1], m_RootOffset[2], 0.0f}; }

    // ----- Checks -----
    // The key blocks of the bone stream at `stream` (size bytes), as Link and the
    // streamed upload run them; `why` names a fault.
    bool CheckKeyStream(const uint8_t* stream, uint32_t size, const char** why = nullptr) const;

    // ----- Decoded frames -----
    // The record of the frame (clamped) in its block, allocating the block when it is
    // missing; a temporary record when that fails; null when even that fails.
    KWAnimFrameRecord* GetOrAllocFrameRecord(int frame);
    // The record with the set's bones (and bone 0) decoded and the axes applied to
    // bone 0; null when the key data is missing.
    KWAnimFrameRecord* GetFrameRecord(int frame, uint32_t axes, const KWBitSet128& bones);
    // The record with its float channels decoded; null when it cannot be had.
    KWAnimFrameRecord* GetChannelRecord(int frame);
    // Frees every decoded block (holder cells read null afterwards).
    void FreeDecodedBlocks();

    // ----- Root -----
    // The root at an integer frame through ExtractRootMotion. `order` is the caller's
    // Euler order word, kept for the controllers' call form; the order used follows
    // from the selected rotation axes. False when the key data is missing.
    bool SampleFrame(int frame, KWBonePose* out, int order, uint32_t axes);
    bool SampleFrameFractional(float position, KWBonePose* out, int order, uint32_t axes);
    void GetEndPose(KWBonePose* out) const;
    // Keeps the selected motion of a sampled root.
    void ExtractRootMotion(KWBonePose* pose, uint32_t axes) const;
    // Takes the selected motion out of bone 0 of a record (from its full root).
    void RemoveRootMotion(KWAnimFrameRecord* record, uint32_t axes) const;
    // P x R (in place) or P x inverse(R) (motion) with the reference frame R.
    void ApplyReferenceCorrection(KWBonePose* pose, uint32_t axes, bool inPlace) const;
    // The KWEulerOrder of a set of selected rotation axes (x 1, y 2, z 4).
    static KWEulerOrder EulerOrderForAxes(uint32_t rotationAxes);

    // ----- Float channels and locators -----
    // Every float channel at the frame (the stream at byte 52); false without one.
    bool DecodeChannels(int frame, float* out) const;
    bool SampleLocator(int index, int frame, KWLocatorRecord* out, uint32_t flags);
    bool SampleLocatorFractional(float position, int index, KWLocatorRecord* out, uint32_t flags);
    // The channel anim's code when another anim gives this one's float channels, else -1.
    int32_t ChannelAnimCode() const;

    // ----- Internals shared with the load hooks -----
    // The key block of the frame with the request filled; null when missing.
    const uint8_t* KeyBlock(int frame, KWKeyBlockRequest* request) const;

private:
    bool DecodeFrame(KWAnimFrameRecord* record, int frame, const KWBitSet128& bones);
    bool LocatorCommon(int index, int frame, float position, bool fractional, KWLocatorRecord* out, uint32_t flags);
};
static_assert(sizeof(KWGeoAnim) == 156);
static_assert(offsetof(KWGeoAnim, m_File) == 28);
static_assert(offsetof(KWGeoAnim, m_TranslationSet) == 96);
static_assert(offsetof(KWGeoAnim, m_Blocks) == 152);
