// libFuzzer target for the game's own data records: every input is read as a geometry
// data file (the game's record tables, pairs, id lists and keyed texts), as a
// continue-point stream and as a save image.
#include <cstddef>
#include <cstdint>

#include "Code/Game/app/XGameDataFuzz.h"
#include "Kordwell/anim/KWAnimCache.h"

// The game's animation cache, made once for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_AnimCache.Init(1024, 0xA00000);
    g_AnimCache.CreateSubcache(0x200000, 8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzGameDataRecords(data, size);
    return 0;
}
