// libFuzzer target for the geometry-file linker: every input is taken as a whole
// geometry file, checked and linked in an engine heap block, then unlinked.
#include <cstddef>
#include <cstdint>

#include "Kordwell/anim/KWAnimCache.h"
#include "Kordwell/world/KWGeoFileHeader.h"

// The game's animation cache, made once for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_AnimCache.Init(1024, 0xA00000);
    g_AnimCache.CreateSubcache(0x200000, 8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzLinkGeoImage(data, size);
    return 0;
}
