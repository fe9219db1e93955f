/*
 * Sizes and draws a 3D item view inside its script view. OnFirstUpdate makes the view a square as
 * wide as the parent and adds the element's view flags; OnDraw then sets the camera and lets the
 * element draw the objects of this variant. The element is fetched from the parent window at each
 * use and may be null.
 */
#include "Code/Game/hud/XHudItemView.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudScriptWnd.h"

XHudScriptView* XHudItemView::GetScriptView() const { return static_cast<XHudScriptView*>(m_pParent); }

void XHudItemView::ResetCamera()
{
    const KWVector position{0.0f, 0.0f, m_VariantB ? XHudScriptView::kCameraDistance : kDistanceA, 0.0f};
    m_Camera.SetClipSize(XHudScriptView::kClipSize, XHudScriptView::kClipSize, 0);
    m_Camera.m_Target = {0, 0, 0, 0};
    m_Camera.m_Position = position;
    LogHudCameraReset(m_Camera, position, XHudScriptView::kClipSize);
}

bool XHudItemView::OnFirstUpdate()
{
    const XHudScriptView* parent = GetScriptView();
    const int32_t width = parent ? parent->m_Rect[2] : 0;
    SetRectValues(0, 0, width, width);
    m_Camera.SetClipSize(XHudScriptView::kClipSize, XHudScriptView::kClipSize, 0);
    XHudScriptWnd* element = parent ? parent->m_pElement : nullptr;
    m_Flags |= element ? element->GetViewFlags() : 0;
    if (m_VariantB) {
        m_Origin[0] = float(m_Rect[2]) * 0.5f;
        m_Origin[1] = float(m_Rect[3]) * 0.5f;
        ResetCamera();
    }
    return true;
}

bool XHudItemView::OnDraw()
{
    const XHudScriptView* parent = GetScriptView();
    XHudScriptWnd* element = parent ? parent->m_pElement : nullptr;
    if (!element || !parent->m_Drawn) return true;
    // The camera is set up only when there are objects to draw, and its values are written anew
    // for both variants. DrawExtra below runs even with a count of 0.
    const int count = m_VariantB ? element->CountViewBObjects() : element->CountViewAObjects();
    if (count > 0) {
        m_Camera.m_Target = {0, 0, 0, 0};
        m_Camera.m_Position = {0.0f, 0.0f, m_VariantB ? XHudScriptView::kCameraDistance : kDistanceA, 0.0f};
        m_Camera.m_FOV = m_VariantB ? XHudScriptView::kFieldOfView : kFieldOfViewA;
        SetUpRenderTextureView(&m_Camera, this);
        if (m_VariantB)
            element->DrawViewBObjects();
        else
            element->DrawViewAObjects();
    }
    element->DrawExtra(this);
    return true;
}
