#pragma once
// XItemHandler_ProjectileHomingScrap: scrap that, from 0.15 seconds after launch, seeks
// the nearest target within 10 units that it can see (not the player, the watch-bot,
// NPCs or fish), bending its course halfway toward it each frame; a lock lasts 11
// frames before the search runs again.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_ProjectileHomingScrap : public XItemHandler_Projectile {
public:
    XItemHandler_ProjectileHomingScrap() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The search and the steering, then the base frame.
    bool Update() override;

    KWVector m_AimPoint{0, 0, 0, 0};
    float m_SearchClock = 0.0f;  // seconds since launch
    uint8_t m_LockFrames = 0;
    bool m_Locked = false;

private:
    // The nearest target in sight: its aim point stored and the lock set.
    void Search();
};
