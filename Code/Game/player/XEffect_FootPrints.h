#pragma once
// The footprint item effect (kind 15): leaves a trail of footprint items behind a
// character, each fading out over its lifetime; a trail of n prints shrinks as it runs
// out and the effect ends after the last one.
#include "Code/Game/player/XEffect.h"
#include "Kordwell/core/HashCode.h"

#include <cstdint>

struct KWClassRecord;
struct KWVector;

class XEffect_FootPrints : public XEffect {
public:
    static constexpr int kKind = 15;
    // The item environment's lists of a footprint.
    static constexpr uint32_t kEnvListMask = 0x14;

    XEffect_FootPrints() { m_Flags |= kNeverExpires; }
    int GetKind() const override { return kKind; }

    // A footprint item at the position with the rotation; false when no entity or file is
    // set, the trail has run out, or the item cannot be made.
    bool AddFootPrint(const KWVector& position, const KWVector& rotation);
    // The trail's length: footprints left and footprints in the trail.
    void SetCopyCount(int32_t n) { m_Left = m_TrailLength = n; }

    int32_t m_Entity = -1;
    HashCode m_File = HashCode(-1);
    HashCode m_Sound = HashCode(-1);
    const KWClassRecord* m_pHandlerClass = nullptr;  // null: XItemHandler_FootPrint
    float m_Lifetime = 60.0f;
    float m_Size = 1.0f;
    int32_t m_Left = 0;          // negative: never runs out
    int32_t m_TrailLength = -1;  // below 1: no shrinking
};
