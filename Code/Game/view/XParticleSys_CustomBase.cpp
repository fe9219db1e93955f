/*
 * Ages and moves the particles of a pool once per pass, with empty hooks around that work. Update
 * fires the system hook ahead of the engine's own update. In UpdateParticles a slot is live while
 * its lifeStep is non-zero; dead slots stay in the pool and are skipped.
 */
#include "Code/Game/view/XParticleSys_CustomBase.h"

#include "Kordwell/render/KWWnd.h"
#include "Kordwell/world/KWGeoParticle.h"

#include <new>

const KWClassRecord XParticleSys_CustomBase::s_Class = {&KWParticleSys::s_Class, "XParticleSys_CustomBase",
                                                        int32_t(sizeof(XParticleSys_CustomBase)),
                                                        &XParticleSys_CustomBase::Create, nullptr};

void* XParticleSys_CustomBase::Create()
{
    void* mem = MemAlloc(sizeof(XParticleSys_CustomBase));
    return mem ? new (mem) XParticleSys_CustomBase : nullptr;
}

bool XParticleSys_CustomBase::Update(KWPlacementItem* owner)
{
    OnSystemUpdate(GetCurrentView());
    return KWBaseParticleSys::Update(owner);
}

int32_t XParticleSys_CustomBase::UpdateParticles(const KWGeoParticle* d)
{
    m_Flags |= KWGeoParticle::kIgnoreZones;
    // The manager sets the time scale to this frame's factor.
    const float dt = m_TimeScale;
    m_Clock += dt * m_ClockStep;
    // The excess is dropped, so 100.4 becomes 0 and not 0.4. A one-shot definition lets the clock
    // run on.
    if (m_Clock > 100.0f && !(d->m_Flags & KWGeoParticle::kOneShot)) m_Clock = 0.0f;
    m_Damping = FrameDamping();
    m_Accumulator += m_EmissionRate < 1.0f ? -dt : dt;
    OnBeginParticles();
    const bool colourMode = m_ColourMode == 1;
    int32_t live = 0;
    for (int32_t i = 0; i < m_PoolSize; ++i) {
        KWParticle* p = &m_pPool[i];
        if (p->lifeStep == 0.0f) continue;
        if (p->keyCursor >= 0 && p->keyCursor < m_KeyCount && d->m_Keys[p->keyCursor].time <= p->age)
            RunKeys(p, d, colourMode);
        p->previous = p->position;
        // Uses the velocity from before this pass's damping and acceleration; swapping the two
        // steps would alter the paths.
        p->position = p->position + p->velocity * dt;
        p->velocity = {p->velocity.x * m_Damping.x + m_Acceleration.x, p->velocity.y * m_Damping.y + m_Acceleration.y,
                       p->velocity.z * m_Damping.z + m_Acceleration.z, p->velocity.w * m_Damping.w + m_Acceleration.w};
        p->colour = p->colour + p->colourRate * dt;
        p->size = p->size + p->sizeRate * dt;
        p->angles = p->angles + p->angleRate * dt;
        p->packedColour = PackParticleColour(p->colour);
        p->age += dt * p->lifeStep;
        // Age counts up to 100: a lifeStep of 2 with dt 1 lasts 50 passes from age 0. The hook
        // below still sees the particle in the pass that ends it.
        if (p->age >= 100.0f) {
            p->lifeStep = 0.0f;
            p->keyCursor = -1;
        }
        OnParticle(p);
        if (p->lifeStep != 0.0f) ++live;
    }
    OnEndParticles(live);
    return live;
}
