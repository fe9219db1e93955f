#pragma once
// KWParticleSysManager: a window's particle systems. It creates them (by a factory key
// registry of class records), owns them, updates them once a frame and draws them at
// the start of each of the view's draws; the view's sorted passes draw them too.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/render/KWWndEffect.h"

#include <cstdint>

struct KWClassRecord;
class KWBaseParticleSys;
class KWPlacementItem;

class KWParticleSysManager : public KWWndEffect {
public:
    struct Entry {
        KWPlacementItem* owner;      // null: detached
        KWBaseParticleSys* system;   // null: to be removed
    };
    struct Factory {
        HashCode key;
        const KWClassRecord* record;
    };

    KWParticleSysManager();
    ~KWParticleSysManager() override;
    KWParticleSysManager(const KWParticleSysManager&) = delete;
    KWParticleSysManager& operator=(const KWParticleSysManager&) = delete;

    // Replaces the key's record, or removes its row for a null record; appends a new
    // key's row (also with a null record).
    void RegisterFactory(HashCode key, const KWClassRecord* record);
    const KWClassRecord* FindFactory(HashCode key) const;
    // A new system for the owner, made by the given record, else the key's record, else
    // as a plain KWParticleSys; null (and no entry) when none could be made.
    KWBaseParticleSys* Create(HashCode key, const KWClassRecord* record, KWPlacementItem* owner);
    KWBaseParticleSys* FindByOwner(const KWPlacementItem* owner) const;
    KWBaseParticleSys* FindByOwnerHash(const KWPlacementItem* owner, HashCode code) const;

    bool Detach(KWEffectsSys* system) override;
    bool Destroy(KWEffectsSys* system) override;
    void Forget(KWEffectsSys* system) override;

    void DeleteAll();
    void SetPaused(bool paused) { m_Paused = paused ? 1 : 0; }
    void UpdateAll();
    // The draw at the start of each of the view's draws (pass 0).
    void RenderAll(int pass);
    // One system's draw in the view's sorted pass (pass 1), under RenderAll's rules.
    void DrawSorted(KWBaseParticleSys* system);

    int GetCount() const { return m_Entries.GetCount(); }
    KWBaseParticleSys* GetSystem(int i) const { return m_Entries[i].system; }
    const Entry& GetEntry(int i) const { return m_Entries[i]; }

    GrowableArray<Entry> m_Entries{0, 16};
    GrowableArray<Factory> m_Factories{0, 16};
    float m_Tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_ZoneMode = 1;
    uint8_t m_TintOn = 0;
    uint8_t m_Paused = 0;
    uint8_t m_Hidden = 0;

private:
    // Shown when there is no owner; else once the owner computed its world matrix and
    // while its nearest item ancestor is visible.
    static bool IsOwnerShown(KWPlacementItem* owner);
    // The index of the first entry holding the system, or -1.
    int IndexOf(const KWEffectsSys* system) const;
    // Draws the system when it is shown and enabled and passes its cull test; a culled
    // system that freezes when culled is frozen.
    void DrawSystem(KWBaseParticleSys* system, int pass);
};
