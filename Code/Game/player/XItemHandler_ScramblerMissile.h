#pragma once
// XItemHandler_ScramblerMissile: the thrown scrambler. It flies as a plain projectile; when
// it ends it makes the scrambler blast, and a thrown one also ripples the screen, plays its
// burst, leaves its burst model and pauses the nearest moving platform for a while.
#include "Code/Game/items/XItemHandler_Projectile.h"

class XItemHandler_ScramblerMissile : public XItemHandler_Projectile {
public:
    static constexpr HashCode kBlast = 0x52000005;
    static constexpr HashCode kBurstSound = 0x1AF003F2;
    static constexpr HashCode kBurstModel = 0x04000249, kBurstFile = 0x0100005D;
    // The hit-test flag every thrown scrambler carries: its end disturbs the screen and
    // the platforms.
    static constexpr uint32_t kThrownHits = 0x08;
    // Moving platforms (kind code) on the game list of platforms, how near one must lie and
    // how long it stops.
    static constexpr uint8_t kPlatformKind = 28;
    static constexpr int kPlatformList = 2;
    static constexpr float kPlatformRange = 25.0f, kPlatformPause = 10.0f;

    XItemHandler_ScramblerMissile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Either end: the blast sparing the shooter, then the thrown scrambler's effects.
    void GenerateExplosion(bool endOfLife) override;
    // The flight's ballistic aim from the start at the target.
    void AimAt(const KWVector& start, const KWVector& target, float clearance, float spread);
};
