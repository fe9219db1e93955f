#pragma once
// KWItemAnimator_StandIn: the least form of the factory kind not built yet (particle
// systems, entry 4). It answers with its kind's class record, binds to what it is given
// and does nothing else. The real kind replaces its entry.
#include "Kordwell/world/KWItemAnimator.h"

class KWItemAnimator_StandIn : public KWItemAnimator {
public:
    explicit KWItemAnimator_StandIn(int kind);
    const KWClassRecord* GetClass() const override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;

    // Class records by factory-table entry (only entry 4 is stood in for).
    static const KWClassRecord s_Classes[7];
    template <int Kind>
    static KWItemAnimator* CreateKind();

    int m_Kind;
};

template <int Kind>
KWItemAnimator* KWItemAnimator_StandIn::CreateKind()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_StandIn));
    return mem ? new (mem) KWItemAnimator_StandIn(Kind) : nullptr;
}
