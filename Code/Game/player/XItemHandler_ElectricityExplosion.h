#pragma once
// XItemHandler_ElectricityExplosion: the electro-bomb's blast. For 100 frames it throws four
// electric beams from its place to points that wander round it (each beam's end runs
// halfway to its goal every frame and takes a new goal on arrival); every beam hurts what
// it touches. The beams are items of their own, made on the first update (tried again
// every update until they can all be made) and killed with the explosion.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler.h"

class XItem;

class XItemHandler_ElectricityExplosion : public XItemHandler {
public:
    static constexpr int kBeams = 4;
    static constexpr HashCode kFile = 0x0100005D, kEntity = 0x040001E3;
    static constexpr float kLife = 100.0f;        // frames, not scaled by the frame factor
    static constexpr float kFirstRise = 10.0f;    // the first frame's beams start this high
    static constexpr float kReach = 8.0f;         // how far from the blast a beam's goal lies
    static constexpr float kArrivedSq = 0.001f;   // an end this near its goal (squared) takes a new one
    static constexpr float kBeamRadius = 1.25f;   // the beams' hit radius
    // The hit-test flag the beams set.
    static constexpr uint32_t kBeamHits = 0x10;

    XItemHandler_ElectricityExplosion() = default;
    // Kills the beams still in the world.
    ~XItemHandler_ElectricityExplosion() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool UpdateActive() override { return Run(); }
    bool UpdateDormant() override { return Run(); }

    // The four beam items (the watch-bot's file, no model); false when the file or a beam
    // cannot be had.
    bool InitBeams();

    KWVector m_Ends[kBeams] = {};
    KWVector m_Goals[kBeams] = {};
    XItem* m_pBeams[kBeams] = {};
    XAttackHitTest m_HitTest;
    float m_Life = kLife;
    int32_t m_Started = 0;

private:
    // One frame: the beams made when missing, moved and tested; the life counted down.
    bool Run();
    void KillBeams();
};

// The electricity explosion at the missile's item, its beams sparing the ignored item;
// false when the gadget file is not resident or no explosion item with its handler could
// be made.
bool SpawnElectricityExplosion(XItemHandler* missile, XItem* ignored);
