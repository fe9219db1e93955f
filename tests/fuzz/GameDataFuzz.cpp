// libFuzzer target for the game's own data records: every input is read as a geometry
// data file (the game's record tables, pairs, id lists and keyed texts), as a
// continue-point stream and as a save image.
#include <cstddef>
#include <cstdint>

#include "Code/Game/app/XGameDataFuzz.h"
#include "tests/fuzz/GameAnimCacheInit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzGameDataRecords(data, size);
    return 0;
}
