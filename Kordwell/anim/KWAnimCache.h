#pragma once
// The animation cache. The least form engine shutdown needs; the animation code fills it in.
class KWAnimCache {
public:
    static void Shutdown() {}
};
