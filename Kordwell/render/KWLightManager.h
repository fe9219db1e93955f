#pragma once
// KWLightManager: the level's dynamic lights and their light sets. Lights live in up
// to 8 blocks of 16 records, allocated when first needed. Every map zone has a light
// set, a 128-bit mask of the lights that can reach into it. The map renderer selects
// the set of the zone it draws, which lists the set's lights once per zone change;
// each mesh entity drawn then picks at most four of those lights whose reach touches
// its bounding sphere.
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/math/KWBox.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/render/KWLight.h"

#include <cstdint>

// The two zone lookups of a map that light-set building needs.
struct KWLightZoneQueries {
    enum { MAX_ZONES_IN_RANGE = 260 };
    virtual ~KWLightZoneQueries() = default;
    // The index of the zone holding the point, or -1 when none does.
    virtual int ZoneIndexAt(const KWVector& point) = 0;
    // Writes the indices of the zones within range of the point into out (at most max);
    // returns how many it wrote.
    virtual int ZonesInRange(const KWVector& point, float range, int* out, int max) = 0;
};

// The lights chosen for the entity being drawn, with the colour scale of their manager.
// Written by KWLightManager::GatherLights; draw records copy it.
struct KWChosenLights {
    enum { MAX_LIGHTS = 4 };
    KWLight* m_pLights[MAX_LIGHTS];
    uint32_t m_Count;
    uint8_t m_ColourScaleOn;
    float m_ColourScale[4];  // updated only while the switch is on
};
extern KWChosenLights g_ChosenLights;

class KWLightManager : public KWObject {
public:
    enum {
        MAX_LIGHTS = 128,
        LIGHTS_PER_BLOCK = 16,
        BLOCK_COUNT = MAX_LIGHTS / LIGHTS_PER_BLOCK,
        SET_COUNT = 256,
        NO_SET = 0xffff,
    };

    // Empty: no blocks, all sets empty, no set selected, colour scale 1.0 and off.
    KWLightManager();
    virtual ~KWLightManager();

    // A light marked in use, not zone-only and dirty. Released lights are reused first,
    // from the highest number down; with all 128 in use, light 0 is handed out again.
    KWLight* AllocLight();
    // Frees every light and empties every set; no set selected.
    void Clear();
    // Rebuilds the set membership of every dirty light from the map's zones: a
    // zone-only light joins the set of the zone holding it, any other light the sets
    // of every zone within its range. Forces the next selection to relist.
    void BuildLightSets(KWLightZoneQueries& map);
    // Makes the set current and lists its lights in increasing order. A number of 256
    // or more (NO_SET among them) keeps the list of the previous set.
    void SelectLightSet(uint32_t set);
    // Chooses, in list order, at most four lights of the current list whose reach
    // touches the box's bounding sphere (box in model space, placed by the display's
    // current world matrix) and publishes them in g_ChosenLights. Returns the count.
    uint32_t GatherLights(const KWBox& box);

    uint32_t GetLightCount() const { return m_Count; }
    // Light n below the count.
    KWLight* GetLight(uint32_t n) const { return &m_pBlocks[n / LIGHTS_PER_BLOCK][n % LIGHTS_PER_BLOCK]; }
    const KWBitSet128& GetLightSet(uint32_t set) const { return m_Sets[set]; }
    uint32_t GetHighestSet() const { return m_HighestSet; }
    uint32_t GetCurrentSet() const { return m_CurrentSet; }
    uint32_t GetActiveCount() const { return m_ActiveCount; }
    const uint8_t* GetActiveList() const { return m_Active; }
    bool HasBlock(int block) const { return m_pBlocks[block] != nullptr; }

    void SetColourScale(float r, float g, float b, float a)
    {
        m_ColourScale[0] = r, m_ColourScale[1] = g, m_ColourScale[2] = b, m_ColourScale[3] = a;
    }
    void SetColourScaleOn(bool on) { m_ColourScaleOn = on ? 1 : 0; }

    // The manager whose lights the map renderer is drawing with, or null.
    static KWLightManager* GetCurrent() { return s_pCurrent; }
    static void SetCurrent(KWLightManager* manager) { s_pCurrent = manager; }

private:
    float m_ColourScale[4];
    uint8_t m_ColourScaleOn;
    KWLight* m_pBlocks[BLOCK_COUNT];
    uint32_t m_Count;
    KWBitSet128 m_Sets[SET_COUNT];
    uint32_t m_HighestSet;
    uint32_t m_CurrentSet;
    uint8_t m_Active[MAX_LIGHTS];
    uint32_t m_ActiveCount;

    void AddToSet(int zone, int light);

    static KWLightManager* s_pCurrent;
};
