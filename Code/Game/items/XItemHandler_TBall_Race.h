#pragma once
// A race ball: an opponent of the ball race. It stays still on its start line while the
// race's start mode is on top of the game-mode stack and moves once that mode has gone;
// it speeds up for a while when the player is a little ahead of it, counts laps at the
// lap markers of its path (telling its track trigger's link 0 at every lap after the
// third unless the player's race mission is closed) and shows itself on the HUD's race
// map.
#include "Code/Game/items/XItemHandler_TBall.h"

class KWItemAnimator;

class XItemHandler_TBall_Race : public XItemHandler_TBall {
public:
    // The game mode of the race start.
    static constexpr int32_t kStartMode = 15;
    // The upright marker shown over the ball.
    static constexpr HashCode kMarkerFile = 0x01000043, kMarkerEntity = 0x040001DF;
    static constexpr float kCatchUpFrames = 60.0f, kCatchUpFactor = 1.4f;
    static constexpr float kCatchUpNear = 28.0f, kCatchUpFar = 56.0f;

    XItemHandler_TBall_Race() { m_KindFlags = KIND_TRACK | KIND_RIDER | KIND_ALWAYS_VISIBLE; }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The race frame.
    bool UpdateActive() override;

    // The marker value of the track trigger's link 1: 1 when that trigger is marked, 0
    // when not, 2 without the link.
    int32_t GetMarkerValue() const;
    // Link 1 holds a race mission (its parameter word 0, not 0 or 0x54000000) that the
    // player's mission table reports closed.
    bool IsRaceMissionClosed() const;

    float m_SavedSpeed = 0.0f;
    int32_t m_LastSegment = -1;
    uint16_t m_LapCount = 0;
    uint16_t m_StartCounter = 0;
    float m_CatchUpTimer = 0.0f;
    KWItemAnimator* m_pMarker = nullptr;

private:
    void CreateMarker();
    void RunCatchUp();
};
