#pragma once
// KWGeoScript (class code 0x300): a keyframe script used in place inside a geometry
// file: a timeline of event records and a table of curve blocks (KWCurveTrack.h) that
// the script animator plays.
//
// Layout (bytes from the object):
//    0 class code            12 frames per second        56 rel channel table (4 bytes
//    8 channel records        16 bounds (min, max: 4 floats     per record; first u16 =
//      (self one included)       each)                          its track-state count)
//    9 loop counters          52 rel curve table (i32 per     62 total track states
//   10 flags (bit 3: release     curve index, each relative   64 flags (bit 1: the last
//      its sounds on unbind)     to itself)                      record is the self channel)
//   68 event records, back to back, ended by a type-18 record
//
// The script is outside input: Link checks every event, channel, counter and curve
// block before anything plays it (see the source for the list); a failure rejects the
// file.
#include <cstdint>

#include "Kordwell/core/HashCode.h"
#include "Kordwell/world/KWGeoCommonObject.h"

struct KWCurveTrackHeader;

// Track flags of a curve block, in header order (bit 5 has no track).
enum KWCurveFlag : uint32_t {
    KW_CURVE_LOCAL_TIME = 0x1,
    KW_CURVE_ANIM_TIME = 0x2,
    KW_CURVE_POSITION = 0x4,
    KW_CURVE_ROTATION = 0x8,
    KW_CURVE_SCALE = 0x10,
    KW_CURVE_COLOUR = 0x40,
    KW_CURVE_ALPHA = 0x80,
    KW_CURVE_BRIGHTNESS = 0x100,
    KW_CURVE_BLEND1 = 0x200,
    KW_CURVE_BLEND2 = 0x400,
    KW_CURVE_TEX_SWAPS = 0x800,
    KW_CURVE_TEX_FRAMES = 0x1000,
    KW_CURVE_STEP_BLEND = 0x2000,
    KW_CURVE_LIGHT_RANGE = 0x4000,
    KW_CURVE_CAMERA1 = 0x8000,
    KW_CURVE_CAMERA_PAIR = 0x10000,
    KW_CURVE_CAMERA2 = 0x20000,
    KW_CURVE_VIEWPORT = 0x40000,
    KW_CURVE_ALL = 0x7FFDF,
};

// Components of each track bit's keys (0: no track; texture swaps and frames keep their
// keys behind their records).
int CurveTrackComponents(int bit);

// Event record header; the kind's data follows from offset 16.
struct KWScriptEvent {
    uint8_t m_Type;
    uint8_t m_Length;          // bytes of this record (step to the next)
    uint8_t m_PreviousLength;  // step back; 0 on the first record
    uint8_t m_Unused3;
    int16_t m_Frame;
    uint16_t m_Duration;
    uint16_t m_Curve;          // type 17: byte 8 is the count, 9.. the channels
    uint8_t m_Channel;
    uint8_t m_Parent;          // 255: none
    // 12: name hash (channel events); type 16: mode, counter index, 2 bytes, repeat
    // count (16), target frame (20).

    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    template <typename T>
    T Read(int offset) const
    {
        T v;
        __builtin_memcpy(&v, Bytes() + offset, sizeof v);
        return v;
    }
    HashCode NameHash() const { return Read<HashCode>(12); }
    // Live at frame f: frame <= f < frame + duration.
    bool IsLiveAt(int f) const { return m_Frame <= f && f < int(m_Frame) + int(m_Duration); }
    const KWScriptEvent* Next() const { return reinterpret_cast<const KWScriptEvent*>(Bytes() + m_Length); }
    const KWScriptEvent* Previous() const
    {
        return reinterpret_cast<const KWScriptEvent*>(Bytes() - m_PreviousLength);
    }
};
static_assert(sizeof(KWScriptEvent) == 12);

// The channel kind each event type starts (types 0-18).
extern const uint8_t g_ScriptChannelKinds[19];

struct KWGeoScript {
    KWGeoCommonObject m_Base;
    uint32_t m_Unused4;
    uint8_t m_RecordCount;
    uint8_t m_CounterCount;
    uint8_t m_Flags;
    uint8_t m_Unused11;
    float m_FrameRate;
    float m_Bounds[8];
    uint8_t m_Unused48[4];
    int32_t m_CurveTable;    // relative to this field
    int32_t m_ChannelTable;  // relative to this field
    uint8_t m_Unused60[2];
    uint16_t m_StateTotal;
    uint32_t m_Flags2;

    static constexpr int32_t kClassCode = 0x300;
    static constexpr uint8_t kReleaseSounds = 0x08;
    static constexpr uint32_t kSelfChannel = 0x02;
    static const KWClassRecord s_Class;
    static const KWGeoCommonOps s_Ops;
    static bool Install(void* object, uint32_t space, int32_t registryIndex);

    int SelfFlag() const { return (m_Flags2 & kSelfChannel) ? 1 : 0; }
    int OrdinaryChannels() const { return int(m_RecordCount) - SelfFlag(); }
    uint16_t ChannelStates(int record) const;
    const KWScriptEvent* FirstEvent() const
    {
        return reinterpret_cast<const KWScriptEvent*>(reinterpret_cast<const uint8_t*>(this) + 68);
    }
    const KWScriptEvent* EventAt(int32_t offset) const
    {
        return reinterpret_cast<const KWScriptEvent*>(reinterpret_cast<const uint8_t*>(FirstEvent()) + offset);
    }
    int32_t OffsetOf(const KWScriptEvent* e) const
    {
        return int32_t(reinterpret_cast<const uint8_t*>(e) - reinterpret_cast<const uint8_t*>(FirstEvent()));
    }
    // The curve block of a curve index: {4 bytes, track flags, second flags, headers}.
    const uint8_t* CurveBlock(int index) const;
    // Header and track-state slots a curve block consumes (texture swaps one per swap).
    static int CurveSlots(const uint8_t* block);
    // The frame of the end record (the script's length in frames).
    int EndFrame() const;
};
static_assert(sizeof(KWGeoScript) == 68);
