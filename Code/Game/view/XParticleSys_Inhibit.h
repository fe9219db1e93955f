#pragma once
// A game particle system whose emitter starts inhibited: it adds no particles of its own.
#include "Code/Game/view/XParticleSys_CustomBase.h"

class XParticleSys_Inhibit : public XParticleSys_CustomBase {
public:
    // The key the game registers the class for with the game view's particle manager.
    static constexpr HashCode kFactoryKey = 0x17000001;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The engine's bind, then the emitter inhibited.
    bool Bind(KWGeoFile* file, HashCode code) override;
};
