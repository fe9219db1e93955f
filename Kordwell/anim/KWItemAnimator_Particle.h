#pragma once
// KWItemAnimator_Particle: runs a particle system (hash type 17) at the animator's
// placement. The window's particle manager owns, updates and draws the system; the
// animator holds it in its effects list, hands it the combined render state when drawn
// and lets it go when rebound or destroyed.
#include <cstdint>

#include "Kordwell/render/KWEffectsList.h"
#include "Kordwell/world/KWItemAnimator.h"

class KWBaseParticleSys;

class KWItemAnimator_Particle : public KWItemAnimator {
public:
    KWItemAnimator_Particle() = default;
    // Detaches every system of the list.
    ~KWItemAnimator_Particle() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Particle"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Particle)); }
    static void* Create();
    static const KWClassRecord s_Class;

    // Binding again to the same file and code keeps the system; another code detaches
    // the old systems first. False when no system could be made.
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    // Nothing at all while the view draws its sorted buckets (the system draws itself there).
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    // Enables or disables emission of the first drawing system.
    void SetEffectsEnabled(int value) override;

    // The first particle system of the list; null when the list is empty.
    KWBaseParticleSys* FindParticleSys() const;
    void DestroyParticleSystems();

    KWEffectsList m_Effects;
    uint8_t m_Drawn = 0;
};
