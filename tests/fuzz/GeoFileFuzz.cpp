// libFuzzer target for the engine's data files: every input is taken as a whole
// geometry file, checked and linked in an engine heap block, then unlinked; and as a
// packed index with the sizes of its volumes, mounted and looked up.
#include <cstddef>
#include <cstdint>

#include "Kordwell/files/KWPackedFileIndex.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "tests/fuzz/GameAnimCacheInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzLinkGeoImage(data, size);
    FuzzMountPackedIndex(data, size);
    return 0;
}
