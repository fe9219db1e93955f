/*
 * Feeds a particle system created from a file entry with the render state of its place in the
 * animator tree. Bind creates the system and clears m_Drawn; the drawing pass of Render combines
 * the states, passes them on and sets m_Drawn. The destructor clears the effects list.
 */
#include "Kordwell/anim/KWItemAnimator_Particle.h"

#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/render/KWRenderState.h"

#include <new>

const KWClassRecord KWItemAnimator_Particle::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Particle",
                                                        sizeof(KWItemAnimator_Particle),
                                                        &KWItemAnimator_Particle::Create, nullptr};

void* KWItemAnimator_Particle::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Particle));
    return mem ? new (mem) KWItemAnimator_Particle() : nullptr;
}

KWItemAnimator_Particle::~KWItemAnimator_Particle() { m_Effects.Clear(); }

bool KWItemAnimator_Particle::Bind(KWGeoFile* file, uint32_t hashCode)
{
    if (!m_Effects.IsEmpty()) {
        // Binding again to the same file and code keeps the present system; anything else detaches
        // the old ones before a new one is made.
        if (m_GeoRef.m_pFile == file && m_GeoRef.m_Code == hashCode) return true;
        m_Effects.DetachAll();
    }
    m_GeoRef.Set(file, hashCode);
    m_Drawn = 0;
    // A new system starts emitting unless its own bind stopped it (a system that emits
    // only when told keeps its stopped byte).
    return m_Effects.CreateParticleSys(this, file, hashCode, nullptr) != nullptr;
}

int KWItemAnimator_Particle::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    int result = 0;
    if (g_RenderPassFlags & 2) {
        // This pass leaves before the children are visited as well, and before m_Drawn can be set.
        if (g_RenderPassFlags & RENDER_PASS_SORTED_BUCKETS) return 0;
        if (KWEffectsSys* system = m_Effects.FindByClass(&KWParticleSys::s_Class)) {
            KWRenderState combined;
            KWRenderState::Combine(&combined, state, &m_RenderState);
            system->SetParams(combined);
            m_Drawn = 1;
            result = 1;
        }
    }
    if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
    return result;
}

void KWItemAnimator_Particle::SetEffectsEnabled(int value)
{
    // The cast to KWParticleSys holds because that class was asked for; FindParticleSys asks for
    // the base class instead.
    if (auto* system = static_cast<KWParticleSys*>(m_Effects.FindByClass(&KWParticleSys::s_Class)))
        system->m_Enabled = uint8_t(value);
}

KWBaseParticleSys* KWItemAnimator_Particle::FindParticleSys() const
{
    return static_cast<KWBaseParticleSys*>(m_Effects.FindByClass(&KWBaseParticleSys::s_Class));
}

void KWItemAnimator_Particle::DestroyParticleSystems() { m_Effects.DestroyAllOfClass(&KWBaseParticleSys::s_Class); }
