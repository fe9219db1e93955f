#pragma once
// KWItemPhysics: an item's physics object. The least form items need until physics
// exists: an owner, the flag word the item's queries read and an update slot.
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWItem;

class KWItemPhysics : public KWObject {
public:
    enum : uint32_t { FLAG_STATIC = 0x08, FLAG_FILTERED = 0x10, FLAG_SUSPENDED = 0x20 };
    virtual ~KWItemPhysics() = default;
    virtual void Update() {}

    KWItem* m_pOwner = nullptr;
    uint32_t m_Flags = 0;
};
