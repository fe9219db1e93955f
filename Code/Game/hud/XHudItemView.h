#pragma once
// XHudItemView: a 3D item view, a child window of a script view that draws chosen
// object bindings of the script view's element tree as 3D models with a camera of its
// own. Variant A looks from (0, 0, -90) at 45 degrees and draws the view-A objects;
// variant B uses the script view's camera and draws the view-B objects.
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/render/KWViewWnd.h"

class XHudScriptView;

class XHudItemView : public KWViewWnd {
public:
    static constexpr float kDistanceA = -90.0f;
    static constexpr float kFieldOfViewA = 0.78539819f;

    explicit XHudItemView(bool variantB) : m_VariantB(variantB) {}

    // The square (0, 0, parent width, parent width), clip size, render flags; variant B
    // also re-centres its origin and resets its camera.
    bool OnFirstUpdate() override;
    bool OnDraw() override;
    XHudScriptView* GetScriptView() const;
    void ResetCamera();

    PCCamera m_Camera;
    bool m_VariantB;
};
