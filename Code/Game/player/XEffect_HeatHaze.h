#pragma once
// The heat-haze item effect (kind 8): keeps a heat-haze window shimmering above its item
// until it stops.
#include "Code/Game/player/XEffect.h"
#include "Kordwell/math/KWVector.h"

class XScreenEffectWnd_HeatHaze;

class XEffect_HeatHaze : public XEffect {
public:
    static constexpr int kKind = 8;

    XEffect_HeatHaze() { m_Flags |= kNeverExpires; }
    ~XEffect_HeatHaze() override;
    int GetKind() const override { return kKind; }
    bool Stop(bool /*immediate*/) override { return Stop(); }

    // Makes the window as a child of the game view and sets it up (patch half width and
    // height, offset from the item); true when a window was already there or is now set
    // up, false without a game view, memory or an owner item.
    bool Start(float halfWidth, float height, const KWVector& offset);
    // The window forgets its owner and closes; the effect forgets it and is removed.
    bool Stop();

    XScreenEffectWnd_HeatHaze* m_pWindow = nullptr;
};
