#pragma once
// XExplosionFragment: a drop an explosion throws, debris or a pickup flying on a ballistic
// arc. It bounces (with the bounce flag), spins, fades out after its first bounce unless
// it is a pickup, hurts while it moves fast (with the damage flag), and a pickup ends as a
// real pickup where it comes to rest, or flies to the player and is collected there. It
// lives at most 1200 frames.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler_Script.h"

class XItemPhysics;

class XExplosionFragment : public XItemHandler_Script {
public:
    static constexpr int32_t kMaxFrames = 1200;
    // The model item a collected fragment without a script leaves in its place.
    static constexpr int32_t kCollectBurst = 0x040002F9;
    // Events: the fade-in request (answered 1, holding the script, until the fragment
    // fades out; then it fades in again) and the flight's removal.
    static constexpr HashCode kEventFadeIn = 0x16000034, kEventDropFlight = 0x16000041;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // The physics touched something: the bounce, or the rest on the ground.
    virtual void OnContact();
    // Ends the fragment: a pickup not yet collected becomes a pickup where it rests; the
    // item is killed and its effects removed.
    virtual void Finish();

    // Places the fragment at the start with no velocity or rotation, its flight's sphere
    // of the radius and its gravity, and its hit test sparing the ignored item.
    void Launch(const KWVector& start, XItem* ignored, float radius, float gravity, uint32_t hitTestFlags);
    // The flight physics while it is the game's (not the attraction's); else null.
    XItemPhysics* Flight() const;

    uint32_t m_DropFlags = 0;
    KWVector m_Spin{0, 0, 0, 0};
    KWVector m_Start{0, 0, 0, 0};
    int32_t m_Frames = 0;
    XAttackHitTest m_HitTest;
    uint16_t m_Sequence = 0;
    int32_t m_Bounces = 0;
    HashCode m_Pickup = 0xFFFFFFFFu;
    int32_t m_Value = 0;
    uint8_t m_Phase = 0;

    // The counter behind the fragments' phases.
    static uint8_t s_PhaseCounter;

private:
    // A real pickup at the point (the item's heading, or its whole rotation with the
    // full-rotation flag); false when none was made.
    bool BecomePickup(const KWVector& at);
    // Kills the item, removes its effects and marks the fragment finished.
    void Retire();
    // Collected: the model item in its place, or the script at its first label after
    // frame 0.
    void Collect();
    // Where the fragment rests: the ground point raised by the flight's sphere radius; a
    // spinning piece that keeps its full rotation (flags 0x01 and 0x40) with its lowest bound
    // on the ground point instead.
    KWVector RestingPoint();
    // The player takes the pickup: a collection piece, or an add it accepts or clamps.
    bool PlayerTakes() const;
};
