#pragma once
// XHudRaceTrackMap: the HUD's race-track maps (bits 0x400 and 0x800, bottom right). The
// first kind draws the race's two markers and its laps, the second the player and the
// pickups not yet collected.
#include "Code/Game/hud/XHudScriptWnd.h"

#include <cstdint>

class KWItem;

class XHudRaceTrackMap : public XHudScriptWnd {
public:
    static constexpr uint32_t kScripts[2] = {0x040001d1, 0x04000218};
    static constexpr int32_t kLapText = 0x45000056, kLapAnchor = 0x1500002f;
    static constexpr uint32_t kMarkerA = 0x06000018, kMarkerB = 0x06000017, kPickupMarker = 0x06000019;
    static constexpr int kLaps = 3;

    // kind 0: the race, 1: the player and the pickups.
    explicit XHudRaceTrackMap(int kind, XHudScriptWnd** owner = nullptr);

    void SetRace(const float pointA[4], const float pointB[4], int32_t lapCount);
    void DrawMarker(KWViewWnd* view, uint32_t texture, const float position[4], float offsetX, float offsetY);

    void Update() override;
    bool CanClose() override { return true; }
    bool OnTextEnter(XHudTextChannel& text) override;
    void GetScreenRect(int32_t rect[4]) override;
    const char* GetName() override { return "Race Track Map"; }
    void DrawExtra(KWViewWnd* view) override;
    // An item the second kind marks: owned by a pickup trigger of type 41, 51 or 54 and
    // not collected.
    static bool IsMapPickup(const KWItem* item);

    int32_t m_Kind = 0;
    int32_t m_LapCount = 0;
    float m_PointA[4] = {};
    float m_CentreX = 0, m_CentreY = 0;
    float m_PointB[4] = {};
};
