#pragma once
// An effect definition inside a sound bank's effect table, read in place. The
// table places definitions at any byte offset, so the record has byte alignment
// and its wider fields are read through copies. The sample entries follow it.
#include <cstdint>
#include <cstring>

// One sample entry (8 bytes) of a definition.
struct KWAudioSampleEntry {
    int16_t index;       // sample index; negative: a stream number; composite: a child's hash bits
    int8_t basePitch;    // fifths of a semitone
    uint8_t pitchRange;  // tenths of a semitone
    int8_t volume;
    int8_t volumeRange;
    int8_t pan;
    int8_t panRange;
};
static_assert(sizeof(KWAudioSampleEntry) == 8);

struct KWAudioSFXDef {
    static constexpr uint32_t kBytes = 52;
    static constexpr uint32_t kEntryBytes = 8;

    // Effect types (byte 7).
    enum Type : uint8_t { Plain = 0, Culled3D = 1, Positional3D = 3, ListenerOffset = 5, ListenerFixed = 7 };

    uint8_t bytes[kBytes];

    uint8_t Byte(int offset) const { return bytes[offset]; }
    int8_t Signed(int offset) const { return static_cast<int8_t>(bytes[offset]); }
    uint16_t U16(int offset) const
    {
        uint16_t v;
        std::memcpy(&v, bytes + offset, 2);
        return v;
    }
    int16_t I16(int offset) const { return static_cast<int16_t>(U16(offset)); }

    uint16_t DuckHold() const { return U16(0); }
    int16_t MinDelay() const { return I16(2); }
    int16_t MaxDelay() const { return I16(4); }
    uint8_t ReverbSend() const { return bytes[6]; }
    uint8_t Type() const { return bytes[7]; }
    int8_t InstanceLimit() const { return Signed(8); }
    uint8_t Priority() const { return bytes[9]; }
    int8_t DuckDepth() const { return Signed(10); }
    int8_t Volume() const { return Signed(11); }
    uint16_t Group() const { return U16(12); }
    uint8_t GroupLimit() const { return bytes[14]; }
    bool DropAtLimit() const { return bytes[16]; }
    bool IgnoresEffectFades() const { return bytes[17]; }
    bool Unscaled() const { return bytes[18]; }
    bool MultiSample() const { return bytes[19]; }
    bool Shuffled() const { return bytes[21]; }
    bool Retrigger() const { return bytes[22]; }
    bool Layered() const { return bytes[23]; }
    bool IgnoresUnderWater() const { return bytes[24]; }
    bool PausesAtOnce() const { return bytes[25]; }
    bool Composite() const { return bytes[26]; }
    bool TakeOverQuietest() const { return bytes[27]; }
    bool MusicClass() const { return bytes[28]; }
    bool GroupGuard() const { return bytes[29]; }
    bool DropAtGroupLimit() const { return bytes[30]; }
    bool OncePerTick() const { return bytes[31]; }
    bool EnvironmentPitch() const { return bytes[32]; }
    uint8_t DopplerFactor() const { return bytes[48]; }
    int16_t EntryCount() const { return I16(50); }

    // Entry k (entries follow the record back to back).
    KWAudioSampleEntry Entry(int k) const
    {
        KWAudioSampleEntry e;
        std::memcpy(&e, bytes + kBytes + kEntryBytes * k, sizeof e);
        return e;
    }
};
static_assert(sizeof(KWAudioSFXDef) == 52 && alignof(KWAudioSFXDef) == 1);
