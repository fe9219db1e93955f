#pragma once
// KWItemRender: the base of an animator's render component (the skinned renderer
// derives from it). The animator that holds it owns and deletes it.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWItemRender : public KWObject {
public:
    KWItemRender() = default;
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    virtual ~KWItemRender() = default;

    static void* Create();
    static const KWClassRecord s_Class;

    // Called with (reason, component): the skinned renderer calls it with 1 after every
    // full bone evaluation and with 0 after the skinned draw.
    using NotifyFn = void (*)(int reason, KWItemRender* component);

    void* m_pOwner = nullptr;  // set by the animator that creates the component
    NotifyFn m_Word = nullptr;
};
