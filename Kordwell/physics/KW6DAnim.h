#pragma once
// KW6DAnim: a body group that also owns an array of further objects, destroyed before
// the group: an engine heap block holding the element count in its first eight bytes,
// then the objects' pointers.
#include "Kordwell/physics/KW6DBodyGroup.h"

class KW6DAnim : public KW6DBodyGroup {
public:
    KW6DAnim() = default;
    ~KW6DAnim() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // A block for n objects (all null), or null when it cannot be allocated.
    static KWItemPhysics** AllocateObjects(uint32_t n);
    static uint32_t ObjectCount(KWItemPhysics** objects);

    static void* Create();
    static const KWClassRecord s_Class;

    KWItemPhysics** m_pAnimObjects = nullptr;  // polymorphic objects owned
    uint32_t m_Word1 = 0;
    uint32_t m_Word2 = 0;
};
