#pragma once
// The screen heat haze: the whole picture shimmers, the distortion climbing from the
// bottom row as the strength the game view writes every frame rises.
#include "Code/Game/view/XScreenEffectWnd.h"

class XScreenEffectWnd_ScreenHeatHaze : public XScreenEffectWnd {
public:
    static constexpr float kPhaseStep = 0.2f;
    // Half the width and height of the screen at the fixed camera, and the wide-screen stretch.
    static constexpr float kXScale = 34.779499f;
    static constexpr float kYScale = 26.15f;
    static constexpr float kWideStretch = 1.33f;

    XScreenEffectWnd_ScreenHeatHaze();

    bool OnUpdate() override;
    const char* GetEffectName() const override { return "Screen HeatHaze"; }
    uint32_t GetBlendMode() const override { return 0; }
    void MoveVertex(KWVector& position, GridVertex& vertex, int32_t column, int32_t row) override;
    uint32_t GetEffectFlags() const override { return kScreenSpace; }

    float m_Strength = 0.0f;
    float m_Phase = 0.0f;
    float m_UOffset = 0.0f;
    float m_VOffset = 0.0f;
    float m_XScale = kXScale;
    float m_YScale = kYScale;
};
