#pragma once
// A game particle system: the engine's drawing system with its own per-particle update
// and hooks a subclass fills in (each system update, each particle, before and after the
// particle pass). Systems of a key registered with a window's particle manager are made
// by their class record in place of the plain engine system.
#include "Kordwell/render/KWParticleSys.h"

class KWWnd;

class XParticleSys_CustomBase : public KWParticleSys {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Calls OnSystemUpdate with the window being updated, then the engine's update.
    bool Update(KWPlacementItem* owner) override;
    // The particle pass: the clock and the emission accumulator, then per live particle
    // the engine's key step, position, velocity (drag and gravity), the colour and two
    // size channels, the packed colour and the age; the live count afterwards.
    int32_t UpdateParticles(const KWGeoParticle* definition) override;

    virtual void OnSystemUpdate(KWWnd* view) { (void)view; }
    virtual void OnParticle(KWParticle* particle) { (void)particle; }
    virtual void OnBeginParticles() {}
    virtual void OnEndParticles(int32_t liveCount) { (void)liveCount; }
};
