#pragma once
// KWItemAnimator_StandIn: the least form of the factory kinds not built yet (particle
// systems, entry 4, and dynamic lights, entry 6). It answers with its kind's class
// record, binds to what it is given and does nothing else. Each real kind replaces its
// entry.
#include "Kordwell/world/KWItemAnimator.h"

class KWItemAnimator_StandIn : public KWItemAnimator {
public:
    explicit KWItemAnimator_StandIn(int kind);
    const KWClassRecord* GetClass() const override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;

    // Class records by factory-table entry (only entries 4 and 6 are stood in for).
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
