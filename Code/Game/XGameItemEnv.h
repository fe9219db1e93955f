#pragma once
// Stand-in for the game item environment (the level flow builds it): the global data
// load, the world update and the music lock the pause and controller screens keep.
#include <cstdint>

class XGameItemEnv {
public:
    // Slot 1: the data every level shares, loaded once at game start-up.
    bool LoadGlobalData();
    // The world update of one frame.
    void Update();
    // The per-frame map refresh of the item environment.
    void RefreshMaps();

    // While set, level music requests leave the current music alone.
    uint8_t m_MusicLock = 0;
};

extern XGameItemEnv g_GameItemEnv;
