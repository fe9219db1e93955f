/*
 * Lets a rigid body come to rest: Integrate samples its motion at intervals and, when the whole
 * ring is quiet, switches the body off and drops that step, while SetActive delays the test after
 * a wake-up.
 */
#include "Kordwell/physics/KW6DRigid.h"

#include "Kordwell/physics/KW6DShapeSet.h"
#include "Kordwell/physics/KWCollisionShape.h"

#include <new>

const KWClassRecord KW6DRigid::s_Class = {&KW6DRigidBody::s_Class, "KW6DRigid", sizeof(KW6DRigid), &KW6DRigid::Create,
                                          nullptr};

KW6DRigid::~KW6DRigid() { MemFree(m_pRing); }

void* KW6DRigid::Create()
{
    void* mem = MemAlloc(sizeof(KW6DRigid));
    return mem ? new (mem) KW6DRigid() : nullptr;
}

bool KW6DRigid::GetBoundingShape(KWCollisionShape* out)
{
    if (!m_pShapeSet) return false;
    *out = KWCollisionShape::MakeSphere(m_pShapeSet->m_Centre, m_pShapeSet->m_Radius);
    return true;
}

float KW6DRigid::MaxRecentMotion() const
{
    if (!m_Active || !m_pRing) return 0.0f;
    float m = 0.0f;
    for (uint32_t i = 0; i < m_RingSize; ++i)
        if (m_pRing[i] > m) m = m_pRing[i];
    return m;
}

void KW6DRigid::Integrate(float dt)
{
    // Without a ring the body takes no rest samples and never rests by itself.
    if (m_pRing && m_RingSize) {
        m_RestCountdown -= dt;
        if (m_RestCountdown < 0.0f) {
            // The sample adds 0.3 of the turning speed to the square of the linear speed: 1 radian
            // and 0.5 units per second give 0.3 + 0.25 = 0.55.
            m_pRing[m_RingIndex] = Length3(m_AngularVelocity) * 0.3f + Dot3(m_Velocity, m_Velocity);
            m_RingIndex = (m_RingIndex + 1) % m_RingSize;
            m_RestCountdown = m_RestInterval;
            if (MaxRecentMotion() < m_RestThreshold) {
                SetActive(false);
                return;
            }
        }
    }
    IntegrateRigid(dt);
}

void KW6DRigid::SetActive(bool on)
{
    KW6DRigidBody::SetActive(on);
    // In a ring of two or more slots the next sample goes to RingIndex, so the 100 one slot
    // further on still counts in that test and is overwritten at the following one.
    if (on && m_pRing && m_RingSize) m_pRing[(m_RingIndex + 1) % m_RingSize] = 100.0f;
}
