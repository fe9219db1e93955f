#pragma once
// XParticleBones: a particle system seen as the bones of an attack's bone sweep: its
// first live particles (at most N) are the bone records and its emitter position the
// reference point. The records are gathered afresh at every call; a record keeps its
// value (a bone the sweep has spent stays spent) while the same particle holds its slot.
#include "Code/Game/items/XAttackBoneSource.h"
#include "Kordwell/render/KWBaseParticleSys.h"

#include <cstdint>

template <int32_t N>
class XParticleBones : public XAttackBoneSource {
public:
    static_assert(N > 0);

    int GetBoneRecords(XAttackBone** records) override
    {
        KWParticle* live[N] = {};
        const int32_t n = m_pSystem ? m_pSystem->CollectLiveParticles(N, live) : 0;
        for (int32_t i = 0; i < n; ++i) {
            const bool same = i < m_Count && m_Live[i] == live[i];
            m_Bones[i] = {live[i]->position, same ? m_Bones[i].m_Value : 0.0f};
            m_Live[i] = live[i];
        }
        m_Count = n;
        *records = n > 0 ? m_Bones : nullptr;
        return n;
    }
    KWVector GetReferencePoint() const override
    {
        return m_pSystem ? m_pSystem->m_EmitterPosition : KWVector{0, 0, 0, 0};
    }

    KWBaseParticleSys* m_pSystem = nullptr;
    XAttackBone m_Bones[N] = {};

private:
    // The particles of the last gathering, slot by slot.
    KWParticle* m_Live[N] = {};
    int32_t m_Count = 0;
};
