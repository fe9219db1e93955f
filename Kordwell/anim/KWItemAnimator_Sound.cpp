/*
 * Starts a sound at the animator's world position and keeps its voice following that position.
 * Start stores the distances and flags, then Update, SetTime and Render refresh the world matrix
 * and call Play, which picks its path by the hash type of the bound code. m_Started separates the
 * first start from later calls, and FLAG_REMOVE reports a one-shot that has nothing left to play.
 */
#include "Kordwell/anim/KWItemAnimator_Sound.h"

#include "Kordwell/core/HashCode.h"
#include "Kordwell/sound/KWSoundClient.h"

#include <new>

const KWClassRecord KWItemAnimator_Sound::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Sound",
                                                     sizeof(KWItemAnimator_Sound), &KWItemAnimator_Sound::Create,
                                                     nullptr};

void* KWItemAnimator_Sound::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Sound));
    return mem ? new (mem) KWItemAnimator_Sound() : nullptr;
}

KWItemAnimator_Sound::~KWItemAnimator_Sound() { m_Voices.ReleaseAll(false); }

bool KWItemAnimator_Sound::Bind(KWGeoFile* file, uint32_t hashCode)
{
    // Call Bind before Start: the resets below would wipe the distances, volume and flags that
    // Start stores.
    m_GeoRef.Set(file, hashCode);
    m_Inner = 0.0f;
    m_Outer = 0.0f;
    m_PlayFlags = 0;
    m_Started = 0;
    m_Volume = -1;
    return true;
}

void KWItemAnimator_Sound::Start(float inner, float outer, int8_t volume, uint32_t flags, uint32_t owner)
{
    m_Inner = inner;
    m_Outer = outer;
    m_Volume = volume;
    m_PlayFlags = flags;
    m_Owner = owner;
}

void KWItemAnimator_Sound::Update()
{
    ComputeWorldMatrixFromRoot();
    Play(false);
    KWItemAnimator::Update();
}

void KWItemAnimator_Sound::SetTime(float)
{
    // The time itself is ignored: a seek can start the sound but does not move within the sample.
    ComputeWorldMatrixFromRoot();
    Play(false);
}

int KWItemAnimator_Sound::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    if (!(g_RenderPassFlags & RENDER_PASS_SORTED_BUCKETS)) Play(true);
    int result = (g_RenderPassFlags & 2) ? 1 : 0;
    if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, state, matrixFlags, GetFirstChild());
    return result;
}

void KWItemAnimator_Sound::Play(bool moving)
{
    if (!g_SoundClient) return;
    const HashCode code = m_GeoRef.m_Code;
    const KWVector at = {m_WorldMatrix.m[3][0], m_WorldMatrix.m[3][1], m_WorldMatrix.m[3][2], 1.0f};
    const uint32_t type = HashCodeType(code);
    if (type == 28) {
        // Set from the render path alone, and m_Volume is passed as the environment's id here.
        if (moving && g_SoundClient->IsNearListener(at, m_Outer)) g_SoundClient->SetEnvironment(m_Volume);
        return;
    }
    if (type != 26) return;
    if (m_PlayFlags & kDistanceManaged) {
        // A null voice leaves m_Started at 0, so the registration is tried again on the next call.
        if (!m_Started) {
            if (KWSoundVoice* v = m_Voices.AddDistanceManaged(code, at, m_Inner, m_Outer)) {
                if (m_Owner) v->m_InstanceWord = m_Owner;
                m_Started = 1;
            }
        } else if (moving) {
            m_Voices.SetPosition(at);
        }
        return;
    }
    if (!m_Started) {
        const KWSampleEntry entry = g_SoundClient->GetSampleEntry(code);
        // A given outer distance wins over the sample's own; 0 means take the one from the sample
        // entry.
        const float range = m_Outer != 0.0f ? m_Outer : float(entry.m_OuterDistance);
        KWSoundVoice* v = nullptr;
        if (!entry.m_Ranged || g_SoundClient->IsNearListener(at, range))
            v = m_Voices.PlayAt(code, at, m_Inner, m_Outer, m_Volume, 0);
        if (!v) {
            m_Flags |= FLAG_REMOVE;
            return;
        }
        if (m_Owner) v->m_InstanceWord = m_Owner;
        m_Started = 1;
        return;
    }
    // An empty list after a start means that the one-shot has ended.
    if (!m_Voices.m_pFirst) {
        m_Flags |= FLAG_REMOVE;
        return;
    }
    if (moving) m_Voices.SetPosition(at);
}
