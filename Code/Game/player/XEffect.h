#pragma once
// The item effect: one effect of an item's effect list. Only what the screen-effect kinds
// need is here: the flag word (remove, never expires) and the list that holds the effect
// (its owner item is the item the effect belongs to).
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class XEffectList;

class XEffect : public KWObject {
public:
    enum : uint32_t {
        kRemove = 0x01,        // the list removes the effect on its next update
        kNeverExpires = 0x02,  // no lifetime runs out
    };

    XEffect() = default;
    virtual ~XEffect() = default;
    XEffect(const XEffect&) = delete;
    XEffect& operator=(const XEffect&) = delete;

    uint32_t m_Flags = 0;
    XEffectList* m_pList = nullptr;
};
