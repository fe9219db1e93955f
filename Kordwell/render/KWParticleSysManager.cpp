/*
 * Keeps a list of owner and system pairs and carries each system from creation to deletion.
 * UpdateAll steps the systems and sets their shown flag, which DrawSystem later checks together
 * with the enabled flag and the cull test. Destroy takes the row out and deletes the system, while
 * Forget only nulls the row's system pointer. UpdateAll removes such rows afterwards, so a system
 * can go during its own update without shifting the list under the loop.
 */
#include "Kordwell/render/KWParticleSysManager.h"

#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleSys.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWItem.h"
#include "Kordwell/world/KWPlacementItem.h"

KWParticleSysManager::KWParticleSysManager()
{
    m_Entries.Grow(40);
    m_Factories.Grow(20);
}

KWParticleSysManager::~KWParticleSysManager()
{
    DeleteAll();
    m_Factories.ClearGrowableArray(true);
}

// ----- Factories and creation -----

void KWParticleSysManager::RegisterFactory(HashCode key, const KWClassRecord* record)
{
    for (int i = 0; i < m_Factories.GetCount(); ++i) {
        if (m_Factories[i].key != key) continue;
        if (record) m_Factories[i].record = record;
        else m_Factories.RemoveRange(i, 1);
        return;
    }
    m_Factories.Add({key, record});
}

// Null means either no row or a row with a null record; the caller cannot tell which.
const KWClassRecord* KWParticleSysManager::FindFactory(HashCode key) const
{
    for (const Factory& f : m_Factories)
        if (f.key == key) return f.record;
    return nullptr;
}

KWBaseParticleSys* KWParticleSysManager::Create(HashCode key, const KWClassRecord* record, KWPlacementItem* owner)
{
    KWBaseParticleSys* system = nullptr;
    if (record) system = static_cast<KWBaseParticleSys*>(record->Create());
    if (!system)
        if (const KWClassRecord* registered = FindFactory(key))
            system = static_cast<KWBaseParticleSys*>(registered->Create());
    if (!system) system = static_cast<KWBaseParticleSys*>(KWParticleSys::Create());
    if (!system) return nullptr;
    // A system that gets no row would have no owner to delete it, so it is deleted here.
    if (m_Entries.Add({owner, system}) < 0) {
        delete system;
        return nullptr;
    }
    system->m_pManager = this;
    return system;
}

// The first match wins. A null owner finds the first detached system.
KWBaseParticleSys* KWParticleSysManager::FindByOwner(const KWPlacementItem* owner) const
{
    for (const Entry& e : m_Entries)
        if (e.owner == owner && e.system) return e.system;
    return nullptr;
}

KWBaseParticleSys* KWParticleSysManager::FindByOwnerHash(const KWPlacementItem* owner, HashCode code) const
{
    for (const Entry& e : m_Entries)
        if (e.owner == owner && e.system && e.system->GetHashCode() == code) return e.system;
    return nullptr;
}

int KWParticleSysManager::IndexOf(const KWEffectsSys* system) const
{
    for (int i = 0; i < m_Entries.GetCount(); ++i)
        if (m_Entries[i].system == system) return i;
    return -1;
}

// ----- KWWndEffect -----

bool KWParticleSysManager::Detach(KWEffectsSys* system)
{
    // The system keeps its row and is still updated and drawn, since a null owner counts as shown.
    bool changed = false;
    for (Entry& e : m_Entries) {
        if (e.system != system) continue;
        e.owner = nullptr;
        changed = true;
    }
    return changed;
}

bool KWParticleSysManager::Destroy(KWEffectsSys* system)
{
    const int i = IndexOf(system);
    // A null system would match a forgotten row in IndexOf, hence the second test.
    if (i < 0 || !system) return false;
    // The row goes first, so a destructor that calls Forget finds nothing to change.
    m_Entries.RemoveRange(i, 1);
    delete system;
    return true;
}

void KWParticleSysManager::Forget(KWEffectsSys* system)
{
    const int i = IndexOf(system);
    // The row itself stays because UpdateAll may be standing on it.
    if (i >= 0) m_Entries[i].system = nullptr;
}

void KWParticleSysManager::DeleteAll()
{
    // Deleting may reach back into the entries (a destructor that forgets itself):
    // each system leaves its entry before it goes.
    while (m_Entries.GetCount()) {
        // Taken from the end, so no other row has to move.
        const int last = m_Entries.GetCount() - 1;
        KWBaseParticleSys* system = m_Entries[last].system;
        m_Entries.RemoveRange(last, 1);
        delete system;
    }
    m_Entries.ClearGrowableArray(true);
}

// ----- Update and drawing -----

bool KWParticleSysManager::IsOwnerShown(KWPlacementItem* owner)
{
    if (!owner) return true;
    if (!(owner->m_StateBits & KWPlacementItem::STATE_COMPUTED)) return false;
    KWItem* item = owner->FindParentItem();
    return !item || (item->m_Flags & KWPlacementItem::FLAG_VISIBLE);
}

void KWParticleSysManager::UpdateAll()
{
    // Pausing stops only the stepping: shown flags keep their values and the systems are still
    // drawn.
    if (m_Paused) return;
    // i moves on only when the row is kept; after a removal the next row is already at i.
    for (int i = 0; i < m_Entries.GetCount();) {
        KWPlacementItem* owner = m_Entries[i].owner;
        const bool shown = IsOwnerShown(owner);
        KWBaseParticleSys* system = m_Entries[i].system;
        if (!system) {
            m_Entries.RemoveRange(i, 1);
            continue;
        }
        // Runs the definition's pre-roll once, even for a hidden system: a value of 30 gives 30
        // updates at time scale 1 before the regular one.
        if (system->m_PreRollPending) {
            const KWGeoParticle* d = system->ResolveDefinition();
            const int32_t count = d ? SaturatingFloatToInt(double(d->m_PreRoll)) : 0;
            system->m_TimeScale = 1.0f;
            // An update can end the system, so the row is asked before each step; the local
            // pointer would not show it.
            for (int32_t k = 0; k < count && m_Entries[i].system; ++k) system->Update(owner);
            if (!m_Entries[i].system) {
                m_Entries.RemoveRange(i, 1);
                continue;
            }
            system->m_PreRollPending = 0;
        }
        // Replaces the 1 left by the pre-roll with this frame's scale.
        system->m_TimeScale = g_FrameRate.scaledAOverRate;
        // A system with a hidden owner is not stepped, so its particles stand still until the
        // owner is shown.
        if (!shown) {
            system->m_Shown = 0;
            ++i;
            continue;
        }
        if (m_ZoneMode) {
            const bool visible = system->TestZone(owner);
            // Hidden by its zone, the system still reaches Update below, so it goes on ageing
            // unseen.
            if (!visible && !(system->m_Flags & KWGeoParticle::kIgnoreZones)) {
                system->m_Shown = 0;
            } else if (system->m_Frozen) {
                ++i;
                continue;
            } else {
                system->m_Shown = 1;
                if (m_TintOn) system->SetTint(m_Tint);
            }
        } else {
            system->m_Shown = 1;
            if (m_TintOn) system->SetTint(m_Tint);
            system->FollowOwner(owner);
        }
        system->Update(owner);
        if (!m_Entries[i].system) {
            m_Entries.RemoveRange(i, 1);
            continue;
        }
        ++i;
    }
}

void KWParticleSysManager::DrawSystem(KWBaseParticleSys* system, int pass)
{
    if (!system || !system->m_Shown || !system->m_Enabled) return;
    // The draw that follows a freeze shows the particles as they stood; clearing the flag lets the
    // next UpdateAll move them.
    if (system->CullTest()) {
        system->Draw(pass);
        system->m_Frozen = 0;
    } else if (system->m_Flags & KWGeoParticle::kFreezeWhenCulled) {
        system->m_Frozen = 1;
    }
}

void KWParticleSysManager::RenderAll(int pass)
{
    // Particle vertices are already in world space. The matrix is reset even when the systems are
    // hidden.
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    if (m_Hidden) return;
    for (int i = 0; i < m_Entries.GetCount(); ++i) DrawSystem(m_Entries[i].system, pass);
}

void KWParticleSysManager::DrawSorted(KWBaseParticleSys* system)
{
    if (!m_Hidden) DrawSystem(system, 1);
}
