#pragma once
// KWEffectsSys: the base of the effects that live beside an item (particle systems,
// swoosh trails). A window's effect manager (KWWndEffect) creates and owns each one;
// the system keeps the geometry-file entry it is bound to and its render parameters.
// This is the part the trails use; the effects lists that link systems for their
// requesters build on it.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoRef.h"

class KWWndEffect;

class KWEffectsSys : public KWObject {
public:
    KWEffectsSys();
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    virtual ~KWEffectsSys();
    virtual void SetParams(const KWRenderState& params) { m_Params = params; }
    // True for a system whose output is in its emitter's space (quad batches then place
    // their instances by the batch's matrix).
    virtual bool IsLocalSpace() const { return false; }

    static const KWClassRecord s_Class;

    KWListNodeEx m_Node;     // link into the requester's effects list (owner word: the list)
    KWGeoRef m_Definition;   // the geometry file and hash code the system is bound to
    KWRenderState m_Params;  // colour multipliers 1.0, alpha 0x7fff, the rest 0
    KWWndEffect* m_pManager = nullptr;
};
