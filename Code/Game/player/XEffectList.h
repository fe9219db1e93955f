#pragma once
// Stand-in for the item effect list (the item-effects issue builds it) and for the
// explosion spawn: each operation notes itself in the stand-in record and keeps only
// what its callers read back (how many effects it holds, whether one is a heat haze).
#include "Code/Game/player/XEffect_FootPrints.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

class XItem;
class XItemHandler;
struct KWVector;

// Stand-in for the arc effect: the settings its owner writes, and the bolts added.
struct XEffect_Arc {
    // Appends a bolt (noted as "ArcBolt" (amplitude, taper)).
    void AddBolt(float amplitude, uint8_t taper);

    int32_t m_Type = 0;
    HashCode m_File = 0;
    HashCode m_Texture = 0;
    float m_Start[4] = {};
    float m_End[4] = {};
    uint32_t m_Colour = 0x80808080u;
    float m_Width = 0.0f;
    int32_t m_FixedSegments = 0;
    uint8_t m_Jitter = 0;
    int32_t m_BoltCount = 0;
    float m_BoltAmplitude = 0.0f;
    uint8_t m_BoltTaper = 0;
};

class XEffectList {
public:
    // The effect kind of a heat haze.
    static constexpr int kHeatHaze = 8;

    void SetOwner(XItem* owner) { m_pOwner = owner; }
    bool HasEffects() const { return m_Count > 0; }
    bool HasEffectOfKind(int kind) const { return kind == kHeatHaze && m_HeatHaze; }
    void Update();
    // The effect kind made (hash type 0x19 a swoosh trail, 0x11 an item effect, else 0).
    static constexpr int kItemEffect = 1, kSwoosh = 3;
    int CreateEffect(HashCode code, HashCode parameter);
    // The swoosh trail of the code gets the segment count (noted).
    void SetSegmentCount(HashCode code, int32_t count);
    // The footprint effect, when the list holds one (m_HasFootPrints).
    XEffect_FootPrints* FindFootPrints() { return m_HasFootPrints ? &m_FootPrints : nullptr; }
    // An effect at each of the n marker ids.
    void CreateItemEffect(const HashCode* markers, int n, HashCode code, HashCode parameter);
    void CreateHeatHaze(float a, float b);
    // A colour blend from the model animator's colour to itself (noted with its flags);
    // the stand-in keeps the target colour its owner sets every update.
    static constexpr uint32_t kBlendMarked = 0x2;
    void CreateColourBlend(uint32_t flags);
    void SetColourBlendTarget(const KWVector& colour);
    // Marks the effect of the kind the code's hash type calls for to be removed.
    void RemoveEffect(HashCode code);
    // Marks every effect of the kind to be removed (noted with the kind).
    void RemoveEffectsOfKind(int kind);
    // Removes and destroys every effect.
    void RemoveAll();
    // An arc of type 0, 1 or 2 (any other type, or a full list: none), noted as
    // "CreateArcEffect" (type, texture).
    static constexpr int kArcCapacity = 5;
    XEffect_Arc* CreateArcEffect(HashCode file, HashCode texture, int32_t type);

    XItem* m_pOwner = nullptr;
    int32_t m_Count = 0;
    uint8_t m_HeatHaze = 0;
    uint8_t m_HasFootPrints = 0;
    XEffect_FootPrints m_FootPrints;
    float m_BlendTarget[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    XEffect_Arc m_Arcs[kArcCapacity];
    int32_t m_ArcCount = 0;

    // ----- Footprint trail (the footprint effect's settings) -----
    // Stores the six settings in the list's footprint effect, which the list then holds.
    void SetFootPrints(int32_t entity, HashCode file, HashCode sound, const KWClassRecord* handlerClass,
                       float lifetime, float size);
};

// Spawns an explosion of the kind for the handler's item; true when one was made.
bool SpawnExplosion(XItemHandler* handler, HashCode kind, XItem* spared, XItem* impact);
