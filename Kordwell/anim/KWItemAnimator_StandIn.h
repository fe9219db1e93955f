#pragma once
// KWItemAnimator_StandIn: one scriptable animator that stands in for every kind of the
// factory table not built yet (script, entity, particle, sound; entries 1, 3, 6 and 7
// have their own classes). It answers with its kind's class
// record and does what it is told: whether Bind succeeds, which bounds it reports,
// whether a ray query hits, which locator it answers, and a callback on update. Each
// real kind replaces its entry.
#include "Kordwell/world/KWItemAnimator.h"

class KWItemAnimator_StandIn : public KWItemAnimator {
public:
    using UpdateCallback = void (*)(KWItemAnimator_StandIn* animator, void* user);

    explicit KWItemAnimator_StandIn(int kind);
    const KWClassRecord* GetClass() const override;
    void Update() override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    bool GetBounds(KWBox* box, uint32_t flags) override;
    void RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags) override;
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;
    void SetEffectsEnabled(int value) override { m_EffectsEnabled = value; }

    // The answer Bind gives on the animators created from now on.
    static bool s_BindResult;
    // Class records of the kinds it stands in for, by factory-table entry (entries 1 and 3
    // unused).
    static const KWClassRecord s_Classes[7];
    template <int Kind>
    static KWItemAnimator* CreateKind();

    int m_Kind;
    bool m_BindResult;
    bool m_HasBounds = false;
    KWBox m_OwnBounds{};
    bool m_RayHit = false;
    uint32_t m_LocatorHash = 0;       // GetLocator answers for this hash code
    KWLocatorRecord m_Locator{};
    int m_EffectsEnabled = -1;
    int m_Updates = 0;
    int m_RayQueries = 0;
    int m_Collides = 0;
    int m_SphereQueries = 0;
    UpdateCallback m_OnUpdate = nullptr;
    void* m_pUser = nullptr;
};

template <int Kind>
KWItemAnimator* KWItemAnimator_StandIn::CreateKind()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_StandIn));
    return mem ? new (mem) KWItemAnimator_StandIn(Kind) : nullptr;
}
