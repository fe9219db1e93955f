#pragma once
// XCameraSubject: the item the game camera is about (the player, the watch-bot, ...)
// and the smoothed focus point the camera modes look at. The focus does not follow a
// jumping player's small hops, and trails a watch-bot horizontally. One instance for
// the program (g_CameraSubject).
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItem;

class XCameraSubject {
public:
    // Subject kinds.
    enum : int32_t { KIND_OTHER = 0, KIND_PLAYER = 1, KIND_YOUNG_PLAYER = 2, KIND_BALL = 3, KIND_WATCH_BOT = 4 };
    // How far a player in the air may rise above the focus before the focus follows.
    static constexpr float kPlayerRise = 1.275f, kYoungPlayerRise = 0.7f;
    // The horizontal gap at which the focus trails a watch-bot.
    static constexpr float kWatchBotTrail = 0.1f;

    void Reset() { *this = XCameraSubject(); }
    // The item becomes the subject (null: none); its kind comes from its handler's class.
    void SetItem(KWItem* item);
    // This frame's position, focus, rotation, flags and radius from the item.
    void Update();

    KWVector m_Position{0, 0, 0, 0};
    KWVector m_Focus{0, 0, 0, 0};
    KWVector m_PreviousPosition{0, 0, 0, 0};
    KWVector m_Rotation{0, 0, 0, 0};
    KWItem* m_pItem = nullptr;
    uint8_t m_Moved = 0;
    uint8_t m_MovedHard = 0;
    float m_Radius = 0.5f;
    int32_t m_Kind = KIND_OTHER;

private:
    void UpdatePlayer(const KWVector& at, float rise);
    void UpdateWatchBot(const KWVector& at);
    void UpdateBall(const KWVector& at);
};

extern XCameraSubject g_CameraSubject;
