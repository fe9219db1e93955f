#pragma once
// XItemHandler_ElectricityArc: the handler of an electric beam, an item without a model
// whose effect list keeps the beam's arcs. Its owner hands it the beam's start and end
// every frame; the arcs draw themselves from one to the other, and small script items
// ride the beam's start and its drawn tip. The magnet and electro-bomb beams are kinds of
// it with other arcs and script items.
#include "Code/Game/items/XItemHandler.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class XEffect_Arc;
class XItem;

class XItemHandler_ElectricityArc : public XItemHandler {
public:
    static constexpr int kArcSlots = 5;
    // The beams' textures and scripts (entities of the player's geometry file).
    static constexpr HashCode kBeamTexture = 0x06000001;
    static constexpr HashCode kStartScript = 0x04000242, kEndScript = 0x04000243;
    static constexpr uint32_t kElectricColour = 0x3CFF3232u;
    static constexpr float kBoltAmplitude = 40.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    // Kills the start and end items, then the base (which destroys the arcs).
    ~XItemHandler_ElectricityArc() override;
    static void* Create();
    static const KWClassRecord s_Class;

    // The base set-up, then the start item, the end item and three jittering bolts; true
    // also when some of them could not be made.
    bool SetUp() override;
    // The start item goes to arc 0's start, the end item to arc 0's last drawn point.
    bool UpdateActive() override;

    // The arc in slot n (0 to 4), or null.
    virtual XEffect_Arc* GetArc(int32_t n);
    virtual XEffect_Arc* GetSecondArc();

    // Every arc's start and end; with firstFrame every arc's heading points at the end at
    // once instead of swinging round to it.
    void SetEndPoints(const KWVector& start, const KWVector& end, uint8_t firstFrame);
    // A script item of the file's entity, in the world at the origin; null when the file,
    // item or script animator cannot be had (a half-made item is deleted).
    XItem* CreateScript(HashCode file, HashCode script);

    XItem* m_pStartItem = nullptr;
    XItem* m_pEndItem = nullptr;
    XEffect_Arc* m_pArcs[kArcSlots] = {};
    XEffect_Arc* m_pSecondArc = nullptr;

protected:
    // A type-1 arc of the player's file on the effect list with the settings given;
    // null when the list cannot make it.
    XEffect_Arc* MakeArc(HashCode texture, uint32_t colour, float width, float segmentLength, int32_t fixedSegments,
                         uint8_t jitter, uint8_t taper);
    // The three electric slots' arcs (the jittering bolts), tapered or not.
    void MakeBolts(int32_t count, uint8_t taper);
    // The item when it is still in the world, else null.
    static XItem* Live(XItem* item);
};
