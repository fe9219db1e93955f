#pragma once
// The item environment. The least form engine shutdown needs; the world model fills it in.
class KWItemEnv {
public:
    static void Shutdown() {}
};
