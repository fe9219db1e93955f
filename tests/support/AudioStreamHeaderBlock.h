#pragma once
// Writes the audio library's stream header block, shared by the music stream
// builder and the stream-initialisation builder:
//   +0x00 8 bytes (zero)   +0x08 u32 section table offset   +0x0c u32 marker table
//   offset   +0x10 u32 base volume; then the sections (24 bytes: +4 start position,
//   +0x14 first marker) and the markers (20 bytes: section, position, type, jump
//   target, marker after the target), offsets from the block's start.
// Words can be overwritten after the layout (corruptions).
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace TestSupport {

struct AudioStreamHeaderBlock {
    struct Section {
        uint32_t start = 0;
        uint32_t firstMarker = 0;
    };
    struct Marker {
        uint32_t section = 0;
        uint32_t position = 0;
        uint32_t type = 0;    // 5, 9 end; 6, 7 jump
        uint32_t target = 0;
        uint32_t next = 0;
    };
    enum : uint32_t { kEnd = 5, kJump = 6, kCue = 1 };

    uint32_t baseVolume = 100;
    std::vector<Section> sections = {Section{}};
    std::vector<Marker> markers;
    std::map<size_t, uint32_t> words;  // byte offset -> value written last

    std::vector<uint8_t> Build() const;
};

}  // namespace TestSupport
