#pragma once
// A sample record of a sound bank's sample table (32 bytes, little-endian). The
// second word holds the sample's handle once the sample is registered; the data's
// address is handed to the registration natively and never stored in the record.
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct KWAudioSampleRecord {
    uint32_t flags;       // bit 0: the sample loops
    uint32_t sampleId;    // handle returned by psiRegisterSample
    uint32_t dataSize;    // bytes
    uint32_t rate;        // Hz
    uint32_t length;      // bytes of ADPCM data played
    uint32_t dataOffset;  // within the bank's sample data
    uint32_t loopStart;   // bytes; below the length
    uint32_t playLength;  // ms at the sample rate
};

static_assert(sizeof(KWAudioSampleRecord) == 32 && std::is_standard_layout_v<KWAudioSampleRecord>);
static_assert(offsetof(KWAudioSampleRecord, sampleId) == 4 && offsetof(KWAudioSampleRecord, loopStart) == 24);
