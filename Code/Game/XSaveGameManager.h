#pragma once
// Stand-in for the save manager (the saves-and-controls issue builds it): its start-up,
// its busy query and one step of a save.
#include <cstdint>

class XSaveGameManager {
public:
    void Init();
    // Slot 4: a save or load flow is running.
    bool IsBusy() const { return m_Busy != 0; }
    // One step of the save flow: 0 busy, 1 done (the stand-in is done after its steps).
    int32_t RunSaveGame();
    // Resets the work image (a new game's image).
    void NewImage(int32_t flag);

    uint8_t m_Busy = 0;
    int32_t m_SaveSteps = 1;
    // The slot used last (-1 none); the save flow restarts the level when it ends.
    int32_t m_LastSlot = -1;
    uint8_t m_RestartAfterSave = 0;
};

// The save manager; null when the game has none.
extern XSaveGameManager* g_SaveGameManager;
