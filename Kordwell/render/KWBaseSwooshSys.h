#pragma once
// KWBaseSwooshSys: one swoosh trail, a ribbon left behind moving locators. Every frame
// the positions of the definition's edge locators are sampled into a ring; the ribbon
// (row vertices per edge, newest sample first) is rebuilt from the ring, tapered and
// coloured toward the tail; the trail ages over the definition's duration and goes
// when it has faded or shrunk away. One allocation holds the rings and the rows.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWEffectsSys.h"

#include <cstdint>

class KWGeoFile;
class KWItem;
class KWItemAnimator;
struct KWSwooshDef;

// A row entry: position with w, texture coordinates, a spare word, colour bytes R, G, B, A.
struct KWSwooshVertex {
    float x, y, z, w;
    float u, v;
    uint32_t spare;
    uint8_t r, g, b, a;
};
static_assert(sizeof(KWSwooshVertex) == 32);

class KWBaseSwooshSys : public KWEffectsSys {
public:
    static constexpr uint32_t kMaxSubdivision = 4;
    static constexpr uint32_t kSubdivisionLimit = 180;  // ring size x subdivision stays below

    const KWClassRecord* GetClass() const override { return &s_Class; }
    ~KWBaseSwooshSys() override;
    static const KWClassRecord s_Class;

    // Binds the trail to the swoosh definition `hash` of `source`, follows the item and
    // animator and sets the trail up; ring size 0 takes the definition's. False without
    // a geometry file or definition, for a ring size of 0 or when memory runs out.
    bool Start(KWGeoFile* source, HashCode hash, KWItem* item, KWItemAnimator* animator, uint32_t locatorIndex,
               bool persistent, uint32_t ringSize);
    // Writes the edge's sample at the ring position (not once finished).
    void SetPoint(const KWVector& position, uint32_t edge);
    void Stop() { m_Stopped = 1; }
    // Lets go of the followed item: the ring moves on by one and the trail stops.
    void Detach();
    // 1-4, lowered while ring size x n reaches 180.
    void SetSubdivision(uint32_t n);
    // The definition, or null while its file or entry is missing.
    const KWSwooshDef* Definition();
    // The ring step and the ageing of one frame; true when the trail is to be removed.
    bool Step();
    // Rebuilds the row vertices from the ring (newest sample first).
    void RebuildRibbon();

    KWSwooshVertex* Row(uint32_t edge) const { return m_ppRows[edge]; }
    KWVector* Position(uint32_t slot, uint32_t edge) const { return m_pPositions + size_t(slot) * m_EdgeCount + edge; }
    KWVector* Offset(uint32_t slot, uint32_t edge) const { return m_pOffsets + size_t(slot) * m_EdgeCount + edge; }

    HashCode m_Hash = 0;
    KWItem* m_pItem = nullptr;
    KWItemAnimator* m_pAnimator = nullptr;
    float m_Duration = 0.0f;
    float m_AgeStep = 0.0f;  // age per frame at frame factor 1
    uint32_t m_RingSize = 0;
    float m_Count = 0.0f;    // valid samples
    float m_ShrinkRate = 1.0f;
    uint32_t m_EdgeCount = 0;
    uint32_t m_RingPos = 0;  // slot of the newest sample
    KWSwooshVertex** m_ppRows = nullptr;
    KWVector* m_pPositions = nullptr;
    KWVector* m_pOffsets = nullptr;
    void* m_pBlock = nullptr;
    float m_Age = 0.0f;      // 0 to 100
    uint32_t m_LocatorIndex = 0;
    uint32_t m_Subdivision = 1;
    uint8_t m_Paused = 0;
    uint8_t m_Finished = 0;
    uint8_t m_Persistent = 0;
    uint8_t m_NewSample = 0;
    uint8_t m_Stopped = 0;
    uint32_t m_Flags = 0;    // bit 0 taper, bit 1 alpha ramp, bit 2 colour ramp
    float m_AlphaScale = 1.0f;
    float m_ColourB[3] = {};
    float m_AlphaB = 0.0f;
    float m_ColourA[3] = {};
    float m_AlphaA = 0.0f;

    enum : uint32_t { kTaper = 1, kAlphaRamp = 2, kColourRamp = 4 };
};
