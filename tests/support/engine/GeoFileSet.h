#pragma once
// Geometry files served through the load queue for game-side tests: an in-memory
// reader as the sound client, a load queue, and one mounted packed index holding the
// given files (or entries with any size, for files that cannot be placed). Everything
// goes with the set.
#include <cstdint>
#include <string>
#include <vector>

#include "Kordwell/core/HashCode.h"
#include "tests/support/GeoFileBuilder.h"

namespace TestSupport {

class MemoryReaderClient;

class GeoFileSet {
public:
    struct File {
        HashCode code;
        std::vector<uint8_t> bytes;
        int32_t size = -1;  // >= 0: an index entry of that size with no bytes
        std::string name = {};  // empty: "F<code>.GEO"
        int32_t kind = 0;   // the entry's kind word
        uint32_t typeWord = 0;
    };

    GeoFileSet();
    ~GeoFileSet();
    GeoFileSet(const GeoFileSet&) = delete;
    GeoFileSet& operator=(const GeoFileSet&) = delete;

    // Mounts one index of the files (named "F<code>.GEO" unless named).
    void Mount(const std::vector<File>& files);
    static std::vector<uint8_t> Bytes(const GeoFileBuilder& builder);
    // Pumps the queue until it is idle (at most n pumps).
    static void PumpAll(int n = 100);

    MemoryReaderClient* m_Reader = nullptr;
};

}  // namespace TestSupport
