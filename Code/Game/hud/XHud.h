#pragma once
// Stand-in for the HUD (the HUD issue builds it): element masks (open, suspended), the
// per-frame update, the mission display and the shop window's state.
#include <cstdint>

class XHud {
public:
    void Update();
    // Records every open element as suspended and closes it; returns their mask.
    uint32_t SuspendElements();
    void Show(uint32_t mask);
    void Hide(uint32_t mask);
    void CloseAll();
    void RefreshInventoryViews();
    // Shows a text for a time in 60 Hz frames (the record keeps the text id and the
    // frames rounded).
    void ShowMessage(uint32_t textId, float frames, int32_t a, uint32_t b, uint32_t c, int32_t d);
    // Forgets the mission the HUD shows as current.
    void ClearCurrentMission();
    // The marker element (0x100) projects its tracked world positions to the screen.
    void ProjectMarkers();
    void DrawCrossHair();
    // Pop-ups: a counter (1 scrap, 2, 3, 6 upgrade parts) or a pickup.
    void PopUpCounter(int32_t kind);
    void PopUpItem(uint32_t pickup);
    bool IsShopOpen() const { return m_ShopOpen != 0; }
    // Closes the shop: its window starts closing (the stand-in's has gone at once).
    void CloseShop();

    uint32_t m_OpenMask = 0;
    uint32_t m_SuspendedMask = 0;
    // Entries the mission display shows (0: none, or no display).
    int32_t m_MissionEntries = 0;
    uint8_t m_ShopOpen = 0;
    int32_t m_ShopState = 0;
    uint32_t m_ShopScript = 0;
    int32_t m_Updates = 0;
    // Entries the marker element tracks; the crosshair flag.
    int32_t m_MarkerEntries = 0;
    uint8_t m_CrossHair = 0;
    // The player asks for the marker element to stay open; cleared when the demo ends.
    uint8_t m_MarkerRequested = 0;
};

// The application's HUD; null when there is none.
extern XHud* g_Hud;

// The counter object the HUD keeps for mission 0x5400000b: its total and how many are
// done. Null while there is none.
struct XHudMissionCounter {
    int32_t m_Total = 0;
    int32_t m_Done = 0;
};
extern XHudMissionCounter* g_SpecialMissionCounter;
// Suppresses the counter-2 pop-up.
extern uint8_t g_HudNoCounter2PopUp;
