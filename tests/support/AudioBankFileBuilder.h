#pragma once
// Builds the audio library's sound bank files:
//   +0   64-byte header: +32/+36 effect table offset and size, +40/+44 sample table
//        offset and size, +56/+60 sample data offset and size
//   effect table: u32 count, count pairs {u32 hash, u32 definition offset from the
//        table's start}, then the definitions: 52 bytes (see Effect) followed by
//        8-byte sample entries {i16 index, i8 base pitch, u8 pitch range, i8 volume,
//        i8 volume range, i8 pan, i8 pan range}
//   sample table: u32 count, count 32-byte records {flags, (handle), data size,
//        rate, length, data offset, loop start, play length}
//   sample data: the samples back to back in table order
// Corruptions: header words, definition offsets, entry counts and whole-file
// truncation are written as given after the layout.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

class AudioBankFileBuilder {
public:
    struct Entry {
        int16_t index = 0;
        int8_t basePitch = 0;
        uint8_t pitchRange = 0;
        int8_t volume = 100;
        int8_t volumeRange = 0;
        int8_t pan = 0;
        int8_t panRange = 0;
    };
    struct Effect {
        uint32_t hash = 0;
        uint8_t def[52] = {};
        std::vector<Entry> entries;
        int32_t entryCountOverride = INT32_MIN;   // written in place of the count when set
        int64_t offsetOverride = -1;              // definition offset written in the pair

        Effect& Byte(int offset, uint8_t value) { def[offset] = value; return *this; }
        Effect& Word16(int offset, uint16_t value)
        {
            def[offset] = static_cast<uint8_t>(value);
            def[offset + 1] = static_cast<uint8_t>(value >> 8);
            return *this;
        }
        Effect& Type(uint8_t t) { return Byte(7, t); }
        Effect& Volume(int8_t v) { return Byte(11, static_cast<uint8_t>(v)); }
        Effect& Priority(uint8_t p) { return Byte(9, p); }
        Effect& Delays(int16_t min, int16_t max) { return Word16(2, static_cast<uint16_t>(min)).Word16(4, static_cast<uint16_t>(max)); }
        Effect& Add(Entry e) { entries.push_back(e); return *this; }
    };
    struct Sample {
        uint32_t flags = 0;
        std::vector<uint8_t> data;
        uint32_t rate = 22050;
        int64_t length = -1;  // default: the data size
        uint32_t loopStart = 0;
        uint32_t playLength = 100;
    };

    // An effect of default definition bytes (volume 100) with no entries yet.
    Effect& AddEffect(uint32_t hash);
    AudioBankFileBuilder& AddSample(const Sample& s);
    // A header word (0..15) written over the layout's value.
    AudioBankFileBuilder& HeaderWord(int word, uint32_t value);
    // Cuts the built file to n bytes.
    AudioBankFileBuilder& Truncate(size_t n);

    std::vector<uint8_t> Build() const;

private:
    std::vector<Effect> m_Effects;
    std::vector<Sample> m_Samples;
    std::map<int, uint32_t> m_HeaderWords;
    size_t m_Truncate = SIZE_MAX;
};

}  // namespace TestSupport
