#pragma once
// KWItemAnimator_Camera: the view parameters of a keyframe script's camera cut, placed
// at the animator. It stores and animates them; the script owner's camera start
// callback and the game camera read them.
#include <cstdint>

#include "Kordwell/world/KWItemAnimator.h"

struct KWScriptEvent;

class KWItemAnimator_Camera : public KWItemAnimator {
public:
    KWItemAnimator_Camera() { ResetDefaults(); }
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Camera"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Camera)); }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    // Only refreshes the world matrix; draws nothing.
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    void SetTime(float seconds) override;

    // From a camera event: 20, 24 the pair, 28 the first value, 32 the second; the
    // viewport back to 0, 0, 640, 480.
    void Configure(const KWScriptEvent* event);
    void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);

    float m_Value1 = 1.0f;
    float m_Pair[2] = {0.64f, 0.48f};
    float m_Value2 = 1.0f;
    int32_t m_Viewport[4] = {0, 0, 640, 480};

private:
    void ResetDefaults();
};
