#pragma once
// XItemHandler_Hazard: the handler of a scripted hazard that hurts what touches it while
// its trigger keeps it running: a jet whose particles burn (modes 1 and 3), an electric
// arc drawn between markers of the item (mode 2), or any attack its script starts. It
// arms its own attack every active and dormant frame while running, keeps the particle
// emission or the arcs in step with the running byte, and steps a path controller like
// the other path objects. Its trigger writes the mode, the running byte and the
// controller.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XParticleBones.h"
#include "Kordwell/core/GrowableArray.h"

class KWBaseParticleSys;
class XPathController;

class XItemHandler_Hazard : public XItemHandler_Script {
public:
    enum : int32_t { MODE_PLAIN = 0, MODE_JET = 1, MODE_ARC = 2, MODE_JET_B = 3 };
    // Attack styles of the trigger's word 5.
    enum : uint32_t { STYLE_SCRIPTED = 0, STYLE_SEGMENTS = 1, STYLE_CHAIN = 3, STYLE_RAYS = 4 };
    // Kind bits the victim reads from the attack: burnt by an arc, by a jet.
    static constexpr uint32_t kKindArc = 0x2, kKindJet = 0x4;
    static constexpr HashCode kArcStartMarker = 0x10000009, kArcEndMarker = 0x10000006, kReachMarker = 0x10000002;
    static constexpr uint32_t kEventAttack = 0x1600000A, kEventRestorePose = 0x1600000E, kEventWaitHit = 0x1600001D;
    static constexpr float kSegmentRadius = 0.25f, kParticleRadius = 0.2f;
    static constexpr int32_t kParticleBones = 3;
    // The effect kind of an arc.
    static constexpr int kArcEffect = 16;

    XItemHandler_Hazard();
    // Clears the arc points and deletes the controller.
    ~XItemHandler_Hazard() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The mode's upkeep (emission, arcs), then the script handler's update.
    bool Update() override;
    bool UpdateActive() override;
    bool UpdateDormant() override;
    // Only the controller's step: no attack while hidden.
    bool UpdateHidden() override;
    // Refused while running between two points of a path.
    bool SetActivityState(int32_t state) override;
    int HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger) override;
    // Running: the base heat haze; off, without skip: the haze is removed.
    void AddHeatHaze(bool skip) override;

    void SetPathController(XPathController* controller);
    void UpdateAttack();
    void UpdateArcs();
    void ClearArcPoints();
    // The start points (each 0x10000009 marker, else the item's position) and the end
    // points (each 0x10000006 marker); false, with nothing gathered, without an end.
    bool GatherArcPoints();
    void CreateArcs();
    void CreateArc(HashCode file, HashCode texture, const KWVector& start, const KWVector& end);
    // The arcs follow the markers; false when the arcs must go (no end marker, or
    // arcs are missing and no texture is set).
    bool SyncArcCount();
    void RefreshArcs();
    // The item's particle system: its first animator's when that is a particle animator,
    // else that of the first particle channel of its script.
    KWBaseParticleSys* FindParticleSystem() const;

    XAttackHitTest m_Attack;
    GrowableArray<KWVector> m_ArcStarts{0, 16};
    GrowableArray<KWVector> m_ArcEnds{0, 16};
    XPathController* m_pController = nullptr;
    int32_t m_Mode = MODE_PLAIN;
    uint16_t m_AttackNumber = 0;
    uint8_t m_Running = 0;
    // The bones of a particle sweep: the first live particles of the item's system.
    XParticleBones<kParticleBones> m_ParticleBones;

private:
    HashCode ArcTexture() const;
    uint32_t AttackStyle() const;
    // Attacker, number and kind bit of this frame's attack.
    void ArmAttack(uint32_t kind);
    void TestSegments();
    void RemoveArcs();
    // The effect list's arcs in list order (null past the last), and the removal of
    // its first arc.
    XEffect_Arc* ArcAt(int32_t i);
    void RemoveFirstArc();
};
