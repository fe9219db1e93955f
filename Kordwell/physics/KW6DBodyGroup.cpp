/*
 * Steps a set of bodies as one physics object and lets them rest together. Integrate samples the
 * largest body motion into a small ring and puts the whole group to rest when the ring stays low;
 * otherwise it moves the active bodies. Step bounds the group, gathers collision candidates once
 * and hands that one list to each active particle-based body. SetActive carries the resting state
 * to the bodies, and OnContact uses it to wake the group before pushing one of them.
 */
#include "Kordwell/physics/KW6DBodyGroup.h"

#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KWCollisionList.h"

#include <cfloat>
#include <new>

const KWClassRecord KW6DBodyGroup::s_Class = {&KW6DObject::s_Class, "KW6DBodyGroup", sizeof(KW6DBodyGroup),
                                              &KW6DBodyGroup::Create, nullptr};

namespace {

// |angular velocity| x 0.3 + |velocity|^2: the motion a rest sample records.
float Motion(const KW6DObject* body)
{
    if (!IsKindOf(body, &KW6DParticleBase::s_Class)) return 0.0f;
    const auto* p = static_cast<const KW6DParticleBase*>(body);
    float m = Dot3(p->m_Velocity, p->m_Velocity);
    // A rigid body at speed 0.5 turning at rate 1 gives 0.25 + 0.3 = 0.55.
    if (IsKindOf(body, &KW6DRigidBody::s_Class)) m += Length3(static_cast<const KW6DRigidBody*>(body)->m_AngularVelocity) * 0.3f;
    return m;
}

}  // namespace

KW6DBodyGroup::~KW6DBodyGroup()
{
    // The group owns its bodies; each leaves the world (with its joints and contacts) as
    // it goes, while the group is still registered.
    for (int i = 0; i < m_Bodies.GetCount(); ++i) {
        KW6DObject* body = m_Bodies[i];
        body->m_pGroup = nullptr;
        delete body;
    }
    m_Bodies.ClearGrowableArray(true);
    MemFree(m_pRing);
    m_pRing = nullptr;
}

void* KW6DBodyGroup::Create()
{
    void* mem = MemAlloc(sizeof(KW6DBodyGroup));
    return mem ? new (mem) KW6DBodyGroup() : nullptr;
}

bool KW6DBodyGroup::IsActiveBody(const KW6DObject* body)
{
    return body->m_Active && !(body->m_Flags & FLAG_SUSPENDED);
}

void KW6DBodyGroup::SetDefaults()
{
    MemFree(m_pRing);
    m_RestInterval = 0.6f;
    m_pRing = static_cast<float*>(MemAlloc(3 * sizeof(float)));
    m_RingSize = m_pRing ? 3 : 0;
    m_RingIndex = 0;
    m_RestCountdown = m_RestInterval;
    m_RestThreshold = 0.3f;
    // The high start values hold off rest until all three slots are overwritten, which takes three
    // sampling intervals, about 1.8 s.
    for (uint32_t i = 0; i < m_RingSize; ++i) m_pRing[i] = 100.0f;
}

void KW6DBodyGroup::AddBody(KW6DObject* body)
{
    m_Bodies.Add(body);
    body->ResetForces();
    body->m_pGroup = this;
    body->m_pWorld = m_pWorld;
    m_Active = 1;
}

float KW6DBodyGroup::MaxRecentMotion() const
{
    if (!m_Active || !m_pRing) return 0.0f;
    float m = 0.0f;
    for (uint32_t i = 0; i < m_RingSize; ++i)
        if (m_pRing[i] > m) m = m_pRing[i];
    return m;
}

float KW6DBodyGroup::FarthestDistance(const KWVector& point, KWVector* direction) const
{
    float best = 0.0f;
    *direction = {0, 0, 0, 0};
    for (int i = 0; i < m_Bodies.GetCount(); ++i) {
        KW6DShapeSet* set = m_Bodies[i]->GetShapeSet();
        if (!set) continue;
        KWVector d;
        const float r = set->FarthestPoint(point, &d);
        if (r > best) {
            best = r;
            *direction = d;
        }
    }
    return best;
}

void KW6DBodyGroup::ComputeBounds(KWCollisionList* list, int iterations)
{
    if (!m_Bodies.GetCount()) return;
    KW6DShapeSet* first = m_Bodies[0]->GetShapeSet();
    KWVector centre = first ? first->m_Centre : KWVector{0, 0, 0, 0};
    centre.w = 0.0f;
    KWVector d;
    float r = FarthestDistance(centre, &d);
    // The first trial moves half of d's length and each later one half as far as the one before:
    // for a length of 8, the two passes asked for by Step move 4, then 2.
    float step = 0.5f * Length3(d);
    d = NormaliseIfLonger4(d, 1e-5f);
    KWVector best = centre;
    for (int i = 0; i < iterations; ++i) {
        centre = centre + d * step;
        centre.w = 0.0f;
        const float r2 = FarthestDistance(centre, &d);
        // A worse trial is not kept as the result, yet the next move starts from it, so best and
        // centre can differ.
        if (r2 < r) {
            r = r2;
            best = centre;
        }
        d = NormaliseIfLonger4(d, 1e-5f);
        step *= 0.5f;
    }
    list->m_QueryCentre = best;
    list->m_QueryRadius = r;
}

void KW6DBodyGroup::Integrate(float dt)
{
    if (m_pRing && m_RingSize) {
        m_RestCountdown -= dt;
        // With an interval of 0.6 and dt 0.25 the countdown goes 0.35, 0.10, -0.15, so the third
        // call samples. The overshoot is dropped, not carried over.
        if (m_RestCountdown < 0.0f) {
            float m = 0.0f;
            for (int i = 0; i < m_Bodies.GetCount(); ++i) {
                const float b = Motion(m_Bodies[i]);
                if (b > m) m = b;
            }
            m_pRing[m_RingIndex] = m;
            m_RingIndex = (m_RingIndex + 1) % m_RingSize;
            m_RestCountdown = m_RestInterval;
            // One high sample keeps the group awake until it is overwritten a full ring later.
            // When the group goes to rest, its bodies are not moved in this call.
            if (MaxRecentMotion() < m_RestThreshold) {
                SetActive(false);
                return;
            }
        }
    }
    for (int i = 0; i < m_Bodies.GetCount(); ++i)
        if (IsActiveBody(m_Bodies[i])) m_Bodies[i]->Integrate(dt);
}

void KW6DBodyGroup::Step(float)
{
    // Inactive bodies skip the sweep update but still count in the bounds below.
    for (int i = 0; i < m_Bodies.GetCount(); ++i) {
        KW6DShapeSet* set = m_Bodies[i]->GetShapeSet();
        if (set && IsActiveBody(m_Bodies[i])) set->UpdateSweep();
    }
    KWCollisionList list;
    list.Init();
    ComputeBounds(&list, 2);
    m_BoundsCentre = list.m_QueryCentre;
    m_BoundsRadius = list.m_QueryRadius;
    GatherCandidates(&list);
    if (!list.m_Count) return;
    for (int i = 0; i < m_Bodies.GetCount(); ++i) {
        KW6DObject* body = m_Bodies[i];
        if (IsActiveBody(body) && IsKindOf(body, &KW6DParticleBase::s_Class))
            static_cast<KW6DParticleBase*>(body)->CollideShapes(&list);
    }
}

void KW6DBodyGroup::ResetForces()
{
    for (int i = 0; i < m_Bodies.GetCount(); ++i)
        if (IsActiveBody(m_Bodies[i])) m_Bodies[i]->ResetForces();
}

void KW6DBodyGroup::WriteBack()
{
    for (int i = 0; i < m_Bodies.GetCount(); ++i)
        if (IsActiveBody(m_Bodies[i]) && m_Bodies[i]->m_WriteBackEnabled) m_Bodies[i]->WriteBack();
}

void KW6DBodyGroup::SetActive(bool on)
{
    m_Active = on ? 1 : 0;
    if (on)
        m_Flags &= uint16_t(~FLAG_SUSPENDED);
    else
        m_Flags |= FLAG_SUSPENDED;
    // Bodies already in the wanted state are not called. The ring keeps its low samples, so a
    // woken group that still barely moves rests again at its next sample.
    for (int i = 0; i < m_Bodies.GetCount(); ++i)
        if ((m_Bodies[i]->m_Active != 0) != on) m_Bodies[i]->SetActive(on);
}

void KW6DBodyGroup::OnContact(KWItemPhysics*, const KWContact& contact)
{
    if (!(m_Flags6D & FLAG6D_REACT) || !m_Bodies.GetCount()) return;
    KW6DParticleBase* nearest = nullptr;
    float best = FLT_MAX;
    for (int i = 0; i < m_Bodies.GetCount(); ++i) {
        if (!IsKindOf(m_Bodies[i], &KW6DParticleBase::s_Class)) continue;
        auto* body = static_cast<KW6DParticleBase*>(m_Bodies[i]);
        const KWVector d = body->m_Position - contact.m_SurfacePoint;
        const float d2 = Dot3(d, d);
        if (d2 < best) {
            best = d2;
            nearest = body;
        }
    }
    // Only the nearest body counts: if it is a particle but not a rigid body, the contact has no
    // effect, even with a rigid body farther off.
    if (!IsKindOf(nearest, &KW6DRigidBody::s_Class)) return;
    KWVector d = NormaliseIfLonger4(contact.m_ShapePoint - contact.m_SurfacePoint, 1e-7f);
    d.w = 0.0f;
    // Waking comes first because Integrate skips inactive bodies. The push runs from the shape
    // point towards the surface point: m_ContactImpulse 5 and depth 0.2 give it length 1.
    SetActive(true);
    static_cast<KW6DRigidBody*>(nearest)->ApplyImpulseAt(d * (-m_ContactImpulse * contact.m_Depth), contact.m_SurfacePoint);
}
