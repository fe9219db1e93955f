/*
 * Opens a screen-effect window for the effect and cuts the link between them at the end. Start
 * adds the window to the current game view and points it back at this effect; Stop, also run by
 * the destructor, clears that pointer and only flags the window for deletion.
 */
#include "Code/Game/player/XEffect_HeatHaze.h"

#include "Code/Game/player/XEffectList.h"
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XScreenEffectWnd_HeatHaze.h"

#include <new>

XEffect_HeatHaze::~XEffect_HeatHaze()
{
    // A window still open must not reach back to a deleted effect.
    if (m_pWindow) Stop();
}

bool XEffect_HeatHaze::Start(float halfWidth, float height, const KWVector& offset)
{
    if (m_pWindow) return true;
    XGameView* view = XGameView::GetCurrent();
    if (!view) return false;
    XScreenEffectWnd_HeatHaze* window = nullptr;
    try {
        window = new XScreenEffectWnd_HeatHaze();
    } catch (const std::bad_alloc&) {
        return false;
    }
    view->AddChild(window);
    m_pWindow = window;
    window->m_HalfWidth = halfWidth;
    window->m_Height = height;
    window->m_Offset = offset;
    window->m_Fill = 1.0f;
    if (!m_pList || !m_pList->m_pOwner) {
        window->m_pOwner = nullptr;
        return false;
    }
    window->m_pOwner = this;
    return true;
}

bool XEffect_HeatHaze::Stop()
{
    if (m_pWindow) {
        // Cleared first because the flagged window can outlive this effect until its pending
        // deletion is carried out.
        m_pWindow->m_pOwner = nullptr;
        m_pWindow->m_Flags |= KWWnd::kDeletePending;
    }
    m_pWindow = nullptr;
    m_Flags |= kRemove;
    return true;
}
