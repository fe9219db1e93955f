#pragma once
// A scriptable animator for tests of the item walks and queries: it does what it is
// told (whether Bind succeeds, which bounds it reports, whether a ray query hits, which
// locator it answers, a callback on update) and counts what it was asked.
#include "Kordwell/world/KWItemAnimator.h"

namespace TestSupport {

class TestAnimator : public KWItemAnimator {
public:
    using UpdateCallback = void (*)(TestAnimator* animator, void* user);

    TestAnimator() = default;
    ~TestAnimator() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Update() override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    bool GetBounds(KWBox* box, uint32_t flags) override;
    void RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags) override;
    void Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags) override;
    bool SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags) override;
    uintptr_t GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra) override;
    void SetEffectsEnabled(int value) override { m_EffectsEnabled = value; }
    // Appends a record of every added marker of the hash (in the order added), then
    // whatever the base gathers.
    void GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags) override;
    // A marker record of the hash at the position (several markers, each with several
    // records, up to kMaxMarkers records in all; further ones are dropped).
    void AddMarker(uint32_t hash, const KWVector& position);
    // Moves marker record i (in the order added) to the position.
    void MoveMarker(int i, const KWVector& position);

    // On the engine heap, as the factory makes animators.
    static TestAnimator* Make();
    // One that answers the locator hash with a sphere record of the radius at the
    // offset from its item (a collision shape record, for instance).
    static TestAnimator* MakeSphereLocator(uint32_t hash, float radius, const KWVector& offset = {0, 0, 0, 0});
    static const KWClassRecord s_Class;

    bool m_BindResult = true;
    bool m_HasBounds = false;
    KWBox m_OwnBounds{};
    bool m_RayHit = false;
    float m_RayHitFraction = 1.0f;  // where along the ray a hit lies (kept when nearer)
    uint32_t m_LocatorHash = 0;  // GetLocator answers for this hash code
    KWLocatorRecord m_Locator{};
    int m_EffectsEnabled = -1;
    int m_Updates = 0;
    int m_RayQueries = 0;
    int m_Collides = 0;
    int m_SphereQueries = 0;
    UpdateCallback m_OnUpdate = nullptr;
    void* m_pUser = nullptr;
    // The markers live in a block of their own (engine heap, made by the first
    // AddMarker): the animator must fit the animator pool's slot.
    static constexpr int kMaxMarkers = 16;
    struct Marker {
        uint32_t hash;
        float position[3];
    };
    Marker* m_pMarkers = nullptr;
    int m_MarkerCount = 0;
};

}  // namespace TestSupport
