#pragma once
// A window's particle systems: the least form the windows and views need until the
// particle-system manager is built. It owns the systems added to it.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWParticleSystem.h"

#include <cstdint>

class KWParticleSysManager : public KWObject {
public:
    KWParticleSysManager() = default;
    virtual ~KWParticleSysManager() { DeleteAll(); }
    KWParticleSysManager(const KWParticleSysManager&) = delete;
    KWParticleSysManager& operator=(const KWParticleSysManager&) = delete;

    // Takes ownership; false when memory runs out.
    bool Add(KWParticleSystem* system) { return m_Systems.Add(system) >= 0; }
    void DeleteAll()
    {
        for (KWParticleSystem* s : m_Systems) delete s;
        m_Systems.ClearGrowableArray(true);
    }
    void Update() { ++m_Updates; }
    // Readies the systems for this frame's sorted passes.
    void PrepareDraw() { ++m_Prepares; }
    int GetCount() const { return m_Systems.GetCount(); }
    KWParticleSystem* Get(int i) { return m_Systems[i]; }

    uint8_t m_Paused = 0;
    uint8_t m_DrawingOff = 0;
    uint32_t m_Updates = 0;
    uint32_t m_Prepares = 0;
    GrowableArray<KWParticleSystem*> m_Systems{0, 8};
};
