/*
 * Narrows the level's lights down in three steps, each fed by the one before. BuildLightSets turns
 * the position and range of dirty lights into one bitmask per zone, SelectLightSet unpacks a
 * single mask into a list of light numbers, and GatherLights tests that list against a box and
 * writes the result to the global g_ChosenLights. The calls belong in that order, since a rebuild
 * changes the masks but not the list already unpacked.
 */
#include "Kordwell/render/KWLightManager.h"

#include "Kordwell/render/KWDisplay.h"

#include <cstring>

KWChosenLights g_ChosenLights;
KWLightManager* KWLightManager::s_pCurrent = nullptr;

KWLightManager::KWLightManager()
    : m_ColourScale{1.0f, 1.0f, 1.0f, 1.0f},
      m_ColourScaleOn(0),
      m_pBlocks{},
      m_Count(0),
      m_Sets{},
      m_HighestSet(0),
      m_CurrentSet(NO_SET),
      m_Active{},
      m_ActiveCount(0)
{
}

KWLightManager::~KWLightManager()
{
    Clear();
    // The map renderer must not keep drawing with a manager that is gone.
    if (s_pCurrent == this) s_pCurrent = nullptr;
}

KWLight* KWLightManager::AllocLight()
{
    KWLight* light = nullptr;
    // The test comes before the decrement, so the unsigned counter visits m_Count - 1 down to 0,
    // and an empty manager makes no pass.
    for (uint32_t n = m_Count; n-- > 0;) {
        if (!GetLight(n)->m_InUse) {
            light = GetLight(n);
            break;
        }
    }
    if (!light && m_Count < MAX_LIGHTS) {
        const uint32_t n = m_Count;
        // Light 37 lives in block 37 / 16 = 2 at slot 37 % 16 = 5. Blocks are added but never
        // moved, so a light's address holds until Clear.
        KWLight*& block = m_pBlocks[n / LIGHTS_PER_BLOCK];
        if (!block) {
            // A fresh block's records are neither in use nor dirty.
            block = static_cast<KWLight*>(MemAlloc(sizeof(KWLight) * LIGHTS_PER_BLOCK));
            std::memset(static_cast<void*>(block), 0, sizeof(KWLight) * LIGHTS_PER_BLOCK);
        }
        ++m_Count;
        light = GetLight(n);
    }
    if (!light) light = GetLight(0);  // all 128 in use: light 0 gets a second owner
    light->m_InUse = 1;
    light->m_ZoneOnly = 0;
    light->m_Dirty = 1;
    return light;
}

void KWLightManager::Clear()
{
    for (KWLight*& block : m_pBlocks) {
        MemFree(block);
        block = nullptr;
    }
    m_Count = 0;
    // Rebuilding clears a light's bits only in the sets up to the highest one used, so
    // the bits of the dropped lights go now: the next level's lights reuse their numbers.
    for (KWBitSet128& set : m_Sets) set = KWBitSet128{};
    m_HighestSet = 0;
    m_ActiveCount = 0;
    m_CurrentSet = NO_SET;
}

void KWLightManager::AddToSet(int zone, int light)
{
    // Zone indices come from level data; a zone beyond the last set has no set.
    if (zone < 0 || zone >= SET_COUNT) return;
    m_Sets[zone].Set(light);
    if (uint32_t(zone) > m_HighestSet) m_HighestSet = uint32_t(zone);
}

void KWLightManager::BuildLightSets(KWLightZoneQueries& map)
{
    for (uint32_t a = 0; a < m_Count; ++a) {
        KWLight* light = GetLight(a);
        if (!light->m_Dirty) continue;
        // Old bits go first, so a light that moved leaves the zones it no longer reaches. A dirty
        // light that is not in use gets no new bits, and this clear alone removes it.
        for (uint32_t s = 0; s <= m_HighestSet; ++s) m_Sets[s].Clear(int(a));
        if (light->m_InUse) {
            if (light->m_ZoneOnly) {
                AddToSet(map.ZoneIndexAt(light->m_Position), int(a));
            } else {
                int zones[KWLightZoneQueries::MAX_ZONES_IN_RANGE];
                int found = map.ZonesInRange(light->m_Position, light->m_Range, zones,
                                             KWLightZoneQueries::MAX_ZONES_IN_RANGE);
                if (found > KWLightZoneQueries::MAX_ZONES_IN_RANGE) found = KWLightZoneQueries::MAX_ZONES_IN_RANGE;
                for (int i = 0; i < found; ++i) AddToSet(zones[i], int(a));
            }
        }
        light->m_Dirty = 0;
        // The active list still reflects the old masks. Without this, selecting the same zone
        // again would return early and keep the stale list.
        m_CurrentSet = NO_SET;
    }
}

void KWLightManager::SelectLightSet(uint32_t set)
{
    if (set == m_CurrentSet) return;
    m_CurrentSet = set;
    if (set >= SET_COUNT) return;
    m_ActiveCount = 0;
    const KWBitSet128& bits = m_Sets[set];
    if (!bits.IsAnySet()) return;
    for (uint32_t n = 0; n < m_Count; ++n)
        if (bits.Test(int(n))) m_Active[m_ActiveCount++] = uint8_t(n);
}

uint32_t KWLightManager::GatherLights(const KWBox& box)
{
    KWVector centre;
    const float r = box.GetBoundingSphere(&centre);
    Vec3Transform(&centre, &centre, &g_Transforms.World);

    uint32_t chosen = 0;
    // Stops at four in light-number order, not by distance: a fifth light in reach is left out
    // even when it is the nearest.
    for (uint32_t i = 0; i < m_ActiveCount && chosen < KWChosenLights::MAX_LIGHTS; ++i) {
        KWLight* light = GetLight(m_Active[i]);
        const float dx = light->m_Position.x - centre.x;
        const float dy = light->m_Position.y - centre.y;
        const float dz = light->m_Position.z - centre.z;
        // Comparing squares avoids a root. With r = 2 and a range of 5 the reach is 7: a light 6
        // away passes (49 > 36), one exactly 7 away does not.
        const float reach = r + light->m_Range;
        if (reach * reach > dx * dx + dy * dy + dz * dz) g_ChosenLights.m_pLights[chosen++] = light;
    }
    // Slots past the count keep pointers from earlier calls, so readers must go by m_Count.
    g_ChosenLights.m_Count = chosen;
    g_ChosenLights.m_ColourScaleOn = m_ColourScaleOn;
    if (m_ColourScaleOn) std::memcpy(g_ChosenLights.m_ColourScale, m_ColourScale, sizeof m_ColourScale);
    return chosen;
}
