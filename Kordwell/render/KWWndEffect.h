#pragma once
// KWWndEffect: the interface of a window's effect managers (the particle-system manager,
// the swoosh list). The manager owns the effect systems it made; whoever requested one
// reaches it through these operations. Detach lets a system play out without its owner,
// Destroy deletes it at once, Forget drops a system that deletes itself. The base
// operations are traps: a manager that does not provide one must never be asked for it.
#include "Kordwell/core/KWMemory.h"

class KWEffectsSys;

class KWWndEffect : public KWObject {
public:
    virtual ~KWWndEffect() = default;
    virtual bool Detach(KWEffectsSys* system);
    virtual bool Destroy(KWEffectsSys* system);
    virtual bool Forget(KWEffectsSys* system);
};
