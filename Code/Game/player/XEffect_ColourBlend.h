#pragma once
// The colour blend (kind 7): the owner item's colour moves a tenth of the way to the
// target each frame (not while the item is fading); asked to stop, it runs back first.
#include "Code/Game/player/XEffect_ScaleBlend.h"
#include "Kordwell/core/HashCode.h"

class XEffect_ColourBlend : public XEffect_ScaleBlend {
public:
    static constexpr int kKind = 7;

    int GetKind() const override { return kKind; }
    // As the scale blend's set-up (one colour blend per list).
    bool SetUp(const KWVector& from, const KWVector& to, HashCode marker);
    // Two packed colours: their bytes from the lowest, each / 255, are the components.
    bool SetUpPacked(uint32_t from, uint32_t to, HashCode marker);
    // Skipped while the owner is fading; otherwise the current colour is written into the
    // owner item (render flag 0x02 when alpha is below 1, 0x04 when a colour component is)
    // before the blend step.
    bool Update() override;

    static KWVector Unpack(uint32_t colour);
};
