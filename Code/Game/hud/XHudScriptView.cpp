/*
 * Hosts one root HUD element in an engine view: updates tick the element, and drawing resets the
 * camera and draws the element's tree. The view and its element point at each other, so whichever
 * is deleted first has to cut both links before the other goes. Item views are made on first
 * request and are children of this view. While one exists, the element's DrawExtra is not called.
 */
#include "Code/Game/hud/XHudScriptView.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/hud/XHudItemView.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleSysManager.h"

#include <cstdio>
#include <new>

// Writes the log lines that match ResetCamera. The target is logged as fixed zeros because
// ResetCamera sets it so; a change to that target has to be made here too.
void LogHudCameraReset(KWCameraBase& camera, const KWVector& position, uint16_t clip)
{
    if (!(camera.m_TraceFlags & XHudScriptView::kCameraLogBit)) return;
    char line[160];
    std::snprintf(line, sizeof line, "SetClipSize(%d,%d)", clip, clip);
    camera.LogCommand(XHudScriptView::kCameraLogBit, line);
    std::snprintf(line, sizeof line, "SetTarget(%f,%f,%f,%f)", 0.0, 0.0, 0.0, 0.0);
    camera.LogCommand(XHudScriptView::kCameraLogBit, line);
    std::snprintf(line, sizeof line, "SetPosition(%f,%f,%f,%f)", double(position.x), double(position.y),
                  double(position.z), double(position.w));
    camera.LogCommand(XHudScriptView::kCameraLogBit, line);
}

bool HudFrozenFor(bool elementAsks)
{
    const XGameApp* app = XGameApp::Get();
    // Frozen means that the application is loading and neither the element nor m_HudDuringLoad2
    // lets the HUD run. Without an application nothing is frozen.
    return app && app->m_Loading && !elementAsks && !app->m_HudDuringLoad2;
}

XHudScriptView::XHudScriptView()
{
    if (XGameApp* app = XGameApp::Get()) app->m_ExtraWindows.Add(this);
}

XHudScriptView::~XHudScriptView()
{
    if (XGameApp* app = XGameApp::Get())
        if (const int at = app->m_ExtraWindows.Find(this); at >= 0) app->m_ExtraWindows.RemoveRange(at, 1);
    // Still the element's view: the element goes with it (and forgets this view first).
    if (XHudScriptWnd* element = m_pElement) {
        // Both pointers are cleared before the delete, so the element's destructor finds no link
        // back to a view that is itself being destroyed. An element that has since moved to
        // another view is left alone.
        m_pElement = nullptr;
        if (element->m_pView == this) {
            element->m_pView = nullptr;
            delete element;
        }
    }
    // The item views are children as well; going through their slots first leaves no slot pointing
    // at a view that the loop below has destroyed.
    DestroyItemViewA();
    DestroyItemViewB();
    while (KWWnd* child = KWWnd::FromListNode(m_Children.m_pFirst)) DestroyChild(child);
}

const char* XHudScriptView::SetElement(XHudScriptWnd* element)
{
    m_pElement = element;
    return element ? element->GetName() : nullptr;
}

void XHudScriptView::Setup()
{
    if (!m_pElement) return;
    m_Flags |= m_pElement->GetViewFlags() | kClearDepth;
    ClearText();
    // Black with zero alpha stands if the element writes no colour of its own.
    uint32_t colour = 0;
    m_pElement->GetBackgroundColour(colour);
    m_ClearColour = colour;
    FitToScreen();
    // The view starts without particle systems (those of an earlier set-up are deleted,
    // not merely forgotten).
    if (m_pParticles) m_pParticles->DeleteAll();
    ResetCamera();
}

void XHudScriptView::FitToScreen()
{
    if (!m_pElement) return;
    int32_t rect[4] = {};
    m_pElement->GetScreenRect(rect);
    SetRect(rect);
    // The origin is the middle of the rectangle, so it has to follow SetRect: a 640 by 448 view
    // gives 320 and 224. Text laid out for the old rectangle is then marked for a new layout.
    m_Origin[0] = float(m_Rect[2]) * 0.5f;
    m_Origin[1] = float(m_Rect[3]) * 0.5f;
    m_pElement->InvalidateTextLayouts();
}

// The field of view is not set here; OnDraw sets it before each draw of the element.
void XHudScriptView::ResetCamera()
{
    const KWVector position{0.0f, 0.0f, kCameraDistance, 0.0f};
    m_Camera.SetClipSize(kClipSize, kClipSize, 0);
    m_Camera.m_Target = {0, 0, 0, 0};
    m_Camera.m_Position = position;
    LogHudCameraReset(m_Camera, position, kClipSize);
}

XHudItemView* XHudScriptView::GetItemView(XHudItemView*& slot, bool variantB)
{
    if (slot) return slot;
    try {
        slot = new XHudItemView(variantB);
    } catch (const std::bad_alloc&) {
        // The slot stays null after a failed allocation, so callers must accept null and a later
        // call tries again.
        return nullptr;
    }
    AddChild(slot);
    return slot;
}

void XHudScriptView::DestroyItemView(XHudItemView*& slot)
{
    if (!slot) return;
    XHudItemView* view = slot;
    // Emptied before the child is destroyed, so a request during its teardown cannot return the
    // dying view.
    slot = nullptr;
    DestroyChild(view);
}

XHudItemView* XHudScriptView::GetItemViewA() { return GetItemView(m_pItemViewA, false); }
XHudItemView* XHudScriptView::GetItemViewB() { return GetItemView(m_pItemViewB, true); }
void XHudScriptView::DestroyItemViewA() { DestroyItemView(m_pItemViewA); }
void XHudScriptView::DestroyItemViewB() { DestroyItemView(m_pItemViewB); }

bool XHudScriptView::OnUpdate()
{
    // The element may delete itself here (its closing); the display then deletes this
    // view after the update walk.
    if (m_pElement) m_pElement->Tick(false);
    return true;
}

bool XHudScriptView::OnDraw()
{
    const XGameApp* app = XGameApp::Get();
    if (app && app->GetTopMode() == XGameApp::kModeMovie) return true;
    if (!m_pElement) {
        m_Drawn = 0;
        return true;
    }
    // Here, as during a movie, m_Drawn keeps its last value; the other early exits set it to 0.
    if (HudFrozenFor(m_pElement->UpdatesWhileFrozen())) return true;
    // A freshly loaded element is held back until that flag is cleared. The alpha test is written
    // as a negation so that a NaN counts as invisible too.
    if ((m_pElement->m_Flags & XHudScriptWnd::kFreshlyLoaded) || !m_pElement->IsVisible() || !(m_pElement->m_Alpha > 0.0f)) {
        m_Drawn = 0;
        return true;
    }
    // Set again on each draw, so changes made to the camera between draws do not last.
    m_Camera.m_Target = {0, 0, 0, 0};
    m_Camera.m_Position = {0.0f, 0.0f, kCameraDistance, 0.0f};
    m_Camera.m_FOV = kFieldOfView;
    SetUpRenderTextureView(&m_Camera, this);
    m_Drawn = m_pElement->DrawTree() ? 1 : 0;
    if (!m_pItemViewA && !m_pItemViewB) m_pElement->DrawExtra(this);
    return true;
}
