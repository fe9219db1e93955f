/*
 * An animator whose answers come from plain fields that a test sets, with a counter for each kind
 * of query it wants to check. Locators, bounds and updates fall through to the base animator where
 * the test has nothing of its own to say. Markers sit in a separate heap block that the animator
 * owns, from the first AddMarker until the destructor.
 */
#include "tests/support/engine/TestAnimator.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWSphereQuery.h"

#include <new>

namespace TestSupport {

const KWClassRecord TestAnimator::s_Class = {&KWItemAnimator::s_Class, "TestAnimator", sizeof(TestAnimator), nullptr,
                                             nullptr};

TestAnimator::~TestAnimator()
{
    if (m_pMarkers) MemFree(m_pMarkers);
}

TestAnimator* TestAnimator::Make()
{
    // The memory comes from the engine heap, so the object is constructed in place; a failed
    // allocation gives null.
    void* mem = MemAlloc(sizeof(TestAnimator));
    return mem ? new (mem) TestAnimator() : nullptr;
}

TestAnimator* TestAnimator::MakeSphereLocator(uint32_t hash, float radius, const KWVector& offset)
{
    TestAnimator* a = Make();
    if (!a) return nullptr;
    a->m_LocatorHash = hash;
    a->m_Locator.m_Position = offset;
    a->m_Locator.m_Rotation = {0, 0, 0, 1};
    a->m_Locator.m_Size[0] = radius;
    return a;
}

void TestAnimator::Update()
{
    // Counted before the callback, which therefore sees 1 on the first update.
    ++m_Updates;
    if (m_OnUpdate) m_OnUpdate(this, m_pUser);
    KWItemAnimator::Update();
}

bool TestAnimator::Bind(KWGeoFile* file, uint32_t hashCode)
{
    // The reference is stored even when the bind is set to report failure.
    m_GeoRef.m_pFile = file;
    m_GeoRef.m_Code = hashCode;
    return m_BindResult;
}

bool TestAnimator::GetBounds(KWBox* box, uint32_t flags)
{
    if (!m_HasBounds) return KWItemAnimator::GetBounds(box, flags);
    // A copy is handed over, so m_OwnBounds stays as the test set it.
    KWBox own = m_OwnBounds;
    TransformBounds(&own, box, flags);
    return true;
}

void TestAnimator::RayQuery(const KWMatrix*, KWRayQuery* query, uint32_t*)
{
    ++m_RayQueries;
    if (!m_RayHit) return;
    query->m_HitFlags |= 1;
    // Only a nearer hit moves the fraction: with 0.4 already in the query, a hit at 0.7 sets the
    // flag but leaves 0.4.
    if (m_RayHitFraction < query->m_HitFraction) query->m_HitFraction = m_RayHitFraction;
}

void TestAnimator::Collide(const KWMatrix*, KWCollisionList*, uint32_t*) { ++m_Collides; }

bool TestAnimator::SphereQuery(const KWMatrix*, KWSphereQuery*, uint32_t*)
{
    ++m_SphereQueries;
    return false;
}

uintptr_t TestAnimator::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    // A hash of 0 means no locator is set, so even a request for 0 goes to the base.
    if (m_LocatorHash && hashCode == m_LocatorHash) {
        *out = m_Locator;
        return reinterpret_cast<uintptr_t>(this);
    }
    return KWItemAnimator::GetLocator(hashCode, out, flags, extra);
}

void TestAnimator::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    for (int i = 0; i < m_MarkerCount; ++i) {
        if (m_pMarkers[i].hash != hashCode) continue;
        KWLocatorRecord record{};
        record.m_Position = {m_pMarkers[i].position[0], m_pMarkers[i].position[1], m_pMarkers[i].position[2], 0.0f};
        record.m_Rotation = {0, 0, 0, 1};
        AppendLocatorRecords(array, record, 1);
    }
    KWItemAnimator::GatherLocators(hashCode, array, flags);
}

void TestAnimator::AddMarker(uint32_t hash, const KWVector& position)
{
    // The block is allocated once at full size, so adding markers never moves it; a 17th marker is
    // dropped.
    if (!m_pMarkers) m_pMarkers = static_cast<Marker*>(MemAlloc(sizeof(Marker) * kMaxMarkers));
    if (m_pMarkers && m_MarkerCount < kMaxMarkers) m_pMarkers[m_MarkerCount++] = {hash, {position.x, position.y, position.z}};
}

void TestAnimator::MoveMarker(int i, const KWVector& position)
{
    // An index outside the added markers is ignored, and the marker keeps its hash.
    if (i >= 0 && i < m_MarkerCount) m_pMarkers[i] = {m_pMarkers[i].hash, {position.x, position.y, position.z}};
}

}  // namespace TestSupport
