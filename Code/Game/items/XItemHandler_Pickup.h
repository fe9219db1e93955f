#pragma once
// XItemHandler_Pickup: the handler of every collectable item, placed by a pickup trigger
// or dropped by a handler. It spins the item, checks every few frames (staggered over
// the pickups made together) whether the collector is near, pulls it toward the player,
// hands it over through the collector's TryCollectPickup, marks its trigger collected,
// and lets timed (dropped) pickups fade over their last second and vanish.
#include "Code/Game/items/XItemHandler_Script.h"

#include <cstdint>

class XItemHandler_Pickup : public XItemHandler_Script {
public:
    enum : uint8_t {
        PICKUP_TIMED = 0x01,
        PICKUP_COLLECTED = 0x02,
        PICKUP_ATTRACTED = 0x04,
        PICKUP_GADGET_PULL = 0x08,
        PICKUP_REMOVE_AT_END = 0x10,
        PICKUP_MODEL = 0x20,
    };
    static constexpr HashCode kScrap = 0x47000001, kHealth = 0x47000003, kBigHealth = 0x47000023;
    // Squared distance beyond which a pickup checks only every 20 frames (10 units).
    static constexpr float kFarCheckSq = 100.0f;

    // The first check delay comes from the shared round-robin byte (0..10).
    XItemHandler_Pickup();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    bool RunDormant() override;
    bool UpdateActive() override;
    bool UpdateHidden() override;
    // Only the end of the item's script (id -1): the item is removed and its trigger told.
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;

    void SetAttracted(bool on);
    // Hands the pickup to the collector (none: only the pickup's own end); see the .cpp.
    void Collect(XItem* collector, bool wanted);
    // The collector (scrap: the nearest item of game list 0; else the current player) and
    // its squared distance; null and -1 without one.
    XItem* FindCollector(float* distanceSq) const;
    // Adds the colour-blend effect the health pickups dim with.
    // The health glow: a colour blend marked with kGlowMarker.
    static constexpr HashCode kGlowMarker = 0x2;
    void AddHealthGlow();

    // The shared round-robin byte: add 1; above n it starts again at 0.
    static uint8_t RoundRobin(uint8_t n);
    static uint8_t s_RoundRobin;

    float m_LifeClock = 0.0f;
    float m_LifeTime = 5.0f;
    HashCode m_PickupId = 0xFFFFFFFFu;
    int32_t m_Amount = 0;
    uint8_t m_CheckDelay = 0;
    uint8_t m_PickupFlags = 0;
    bool m_Staggered = true;
    int8_t m_SparkleCountdown = 30;
    // The health glow's alpha of the last refresh (1.0 usable, 0.25 not).
    float m_GlowAlpha = 1.0f;

private:
    void Spin();
    // The timed pickup's last second: fade, then removal or its own collection.
    void LifeStep();
    void Sparkle();
    void RefreshHealthGlow();
    KWTrigger* Trigger() const;
};
