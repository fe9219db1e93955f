#pragma once
// KWWndEffect: the interface of a window's effect manager (particle systems, swoosh
// trails). The manager owns the effect systems it created; effects lists hold them
// without owning them and go through these operations to let one go.
#include "Kordwell/core/KWMemory.h"

class KWEffectsSys;

class KWWndEffect : public KWObject {
public:
    virtual ~KWWndEffect() = default;
    // The system stops belonging to its requester: it plays out and then ends. True
    // when the manager knew it.
    virtual bool Detach(KWEffectsSys* system) = 0;
    // Deletes the system at once; false when the manager does not hold it.
    virtual bool Destroy(KWEffectsSys* system) = 0;
    // The system is deleting itself: the manager drops its pointer.
    virtual void Forget(KWEffectsSys* system) = 0;
};
