#pragma once
// Stand-in for the effect draw list (the effects issue builds it): the effects queued to
// draw after the scene, and the draw that empties it.
#include <cstdint>

struct XEffectDrawList {
    static bool IsEmpty() { return s_Count == 0; }
    static void Draw();
    static int32_t s_Count;
};
