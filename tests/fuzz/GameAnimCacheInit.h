#pragma once
// libFuzzer's start-up hook for the targets that link geometry files: the game's
// animation cache (animations register with it), made once for the whole run.
#include "Kordwell/anim/KWAnimCache.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_AnimCache.Init(1024, 0xA00000);
    g_AnimCache.CreateSubcache(0x200000, 8);
    return 0;
}
