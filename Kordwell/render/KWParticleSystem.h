#pragma once
// A particle system as the views sort and draw it: the least form until the particle
// systems are built. Its pass, position and sort bias are set by whoever makes it; its
// draw is counted and told to an optional recorder.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWDrawStandInLog.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWParticleSystem : public KWObject {
public:
    virtual ~KWParticleSystem() = default;
    void Draw()
    {
        ++m_Draws;
        KWDrawStandInLog("ParticleSystem", this);
        if (m_pRecorder) m_pRecorder(this, m_pRecorderUser);
    }

    int32_t m_Pass = 0;
    KWVector m_Position{0, 0, 0, 1};
    float m_SortBias = 0.0f;
    uint8_t m_DrawEnabled = 1;
    uint32_t m_Draws = 0;
    void (*m_pRecorder)(KWParticleSystem* system, void* user) = nullptr;
    void* m_pRecorderUser = nullptr;
};
