#pragma once
// KWEffectsSys: the base of every effect that lives beside an item (particle systems,
// swoosh trails). A window's effect manager (KWWndEffect) creates and owns it; the
// requester finds it through the effects list (KWEffectsList) it is linked into.
#include <cstddef>

#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoRef.h"

class KWWndEffect;

class KWEffectsSys : public KWObject {
public:
    KWEffectsSys();
    virtual const KWClassRecord* GetClass() const = 0;
    // Unlinks the system from its effects list.
    virtual ~KWEffectsSys();
    // Copies the render parameters whole.
    virtual void SetParams(const KWRenderState& params);
    // True for a system whose output is in its emitter's space (quad batches then place
    // their instances by the batch's matrix).
    virtual bool IsLocalSpace() const { return false; }

    KWEffectsSys(const KWEffectsSys&) = delete;
    KWEffectsSys& operator=(const KWEffectsSys&) = delete;

    static const KWClassRecord s_Class;

    // The system of a list node: the node is the first member, after the vtable.
    static KWEffectsSys* FromListNode(KWListNode* node)
    {
        return node ? reinterpret_cast<KWEffectsSys*>(reinterpret_cast<char*>(node) - offsetof(KWEffectsSys, m_ListNode))
                    : nullptr;
    }

    // Links the system into one list; the third word names that list (null in none).
    KWListNodeEx m_ListNode;
    // The geometry-file entry the system is bound to.
    KWGeoRef m_Definition;
    KWRenderState m_Params;
    KWWndEffect* m_pManager = nullptr;
};
