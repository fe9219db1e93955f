// libFuzzer target for the geometry-file linker: every input is taken as a whole
// geometry file, checked and linked in an engine heap block, then unlinked.
#include <cstddef>
#include <cstdint>

#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/fuzz/GameAnimCacheInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzLinkGeoImage(data, size);
    return 0;
}
