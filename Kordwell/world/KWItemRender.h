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

    void* m_pOwner = nullptr;  // set by the animator that creates the component
    uint32_t m_Word = 0;
};
