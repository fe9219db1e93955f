#pragma once
// The heat-haze window: a camera-facing patch that shimmers above a point in the world,
// placed and ended by its heat-haze item effect (XEffect_HeatHaze).
#include "Code/Game/view/XScreenEffectWnd.h"

class XEffect_HeatHaze;

class XScreenEffectWnd_HeatHaze : public XScreenEffectWnd {
public:
    static constexpr float kPhaseStep = 0.3f;

    XScreenEffectWnd_HeatHaze();

    bool OnUpdate() override;
    const char* GetEffectName() const override { return "HeatHaze"; }
    // The point above the owner's item, when it is in view.
    bool ShouldDraw() override;
    uint32_t GetBlendMode() const override { return 0; }
    void MoveVertex(KWVector& position, GridVertex& vertex, int32_t column, int32_t row) override;
    uint32_t GetEffectFlags() const override { return kSecondBatchFlag; }

    float m_Height = 0.0f;
    float m_HalfWidth = 0.0f;
    float m_Fill = 0.0f;
    KWVector m_Offset = {0, 0, 0, 0};
    float m_Phase = 0.0f;
    KWVector m_WorldPoint = {0, 0, 0, 0};
    XEffect_HeatHaze* m_pOwner = nullptr;
};
