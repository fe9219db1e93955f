/*
 * Redraws the game view's copied picture through a small vertex grid, leaving the bending to each
 * subclass. SetGrid builds the grid, OnUpdate asks the view for its render target, and OnDraw sets
 * up a camera, asks the subclass whether to draw and sends the grid out as strips. Nothing is
 * drawn until the view holds a target flagged as copied. The result may be copied back into that
 * target, so the order of the effect windows matters.
 */
#include "Code/Game/view/XScreenEffectWnd.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWRenderState.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr float kPi = 3.14159265f;
}

XScreenEffectWnd::XScreenEffectWnd() = default;

XScreenEffectWnd::~XScreenEffectWnd()
{
    // The view's effect windows changed: its render target is released on its next update.
    if (XGameView* view = XGameView::GetCurrent()) view->m_EffectFlags |= XGameView::kEffectTargetRelease;
    m_GridPositions.FreeArrayStorage();
    m_GridTexCoords.FreeArrayStorage();
}

// ---- Grid ------------------------------------------------------------------------------

bool XScreenEffectWnd::SetGrid(int32_t columns, int32_t rows)
{
    if (columns > 1 && rows > 1 && columns * rows <= kMaxGridVertices) {
        m_GridColumns = columns;
        m_GridRows = rows;
        m_GridPositions.SetCount(columns * rows);
        m_GridTexCoords.SetCount(columns * rows);
        // This calls a virtual function that is pure in this class, so SetGrid belongs in a
        // subclass constructor, where the subclass's flags are found, and not in the base
        // constructor.
        const bool flipped = (GetEffectFlags() & kScreenSpace) != 0;
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < columns; ++i) {
                // The check for more than one column and row keeps these divisors above zero. With
                // 5 columns, column 1 gets u = 0.25 and x = -0.5.
                const float u = float(i) / float(columns - 1);
                const float v = float(j) / float(rows - 1);
                m_GridPositions[j * columns + i] = {2.0f * (u - 0.5f), 2.0f * (v - 0.5f)};
                m_GridTexCoords[j * columns + i] = {u, flipped ? 1.0f - v : v};
            }
        return true;
    }
    m_GridPositions.FreeArrayStorage();
    m_GridTexCoords.FreeArrayStorage();
    // A zero vertex count makes OnDraw return at once and keeps this window from counting as a
    // later reader in IsDrawnPictureRead.
    m_GridColumns = m_GridRows = 0;
    return false;
}

// ---- Shared effect arithmetic -------------------------------------------------------------

float XScreenEffectWnd::AdvancePhase(float phase, float step)
{
    // Whole turns are taken off, which leaves the sine and cosine of the phase as they were: 3.1 +
    // 0.3 = 3.4 becomes about -2.883.
    phase += step * g_FrameRate.frameFactor;
    while (phase > kPi) phase -= 2.0f * kPi;
    while (phase < -kPi) phase += 2.0f * kPi;
    return phase;
}

float XScreenEffectWnd::RowStrength(float fill, int32_t row, int32_t rows)
{
    // Row 0 stays still. With 5 rows and a fill of 0.6, rows 1 and 2 (tops 0.25 and 0.5) get 1,
    // row 3 (top 0.75, bottom 0.5) gets 0.6 / 0.75 = 0.8, and row 4 gets 0.
    if (row <= 0 || rows < 2) return 0.0f;
    const float top = float(row) / float(rows - 1);
    if (fill >= 1.0f || fill >= top) return 1.0f;
    const float bottom = float(row - 1) / float(rows - 1);
    return bottom < fill ? fill / top : 0.0f;
}

float XScreenEffectWnd::VertexSign(int32_t column, int32_t row)
{
    // Neighbours along a row or column move in opposite directions, and odd rows move half as far:
    // the values are 1 and -1 on even rows, -0.5 and 0.5 on odd ones.
    const float s = (column & 1) ? -1.0f : 1.0f;
    return (row & 1) ? s * -0.5f : s;
}

KWVector XScreenEffectWnd::VisibilityTestPoint(const KWVector& point)
{
    const XGameView* view = XGameView::GetCurrent();
    if (!view) return point;
    const KWVector& eye = view->m_Camera.m_Position;
    const KWVector gap = {eye.x - point.x, eye.y - point.y, eye.z - point.z, eye.w - point.w};
    // 400 is 20 squared, which saves a root. Height is left out of this test but counts in the
    // step toward the eye below.
    if (gap.x * gap.x + gap.z * gap.z > 400.0f) return point;
    const float length = Length4(gap);
    // A point exactly at the eye has no direction to move in, so it is returned as it is and the
    // division by zero is avoided.
    return length > 0.0f ? point + gap * (0.7f / length) : point;
}

bool XScreenEffectWnd::IsWorldPointShown(const KWVector& point)
{
    return IsPointBoxVisible(VisibilityTestPoint(point), 0.1f);
}

bool XScreenEffectWnd::IsPaused()
{
    const XGameView* view = XGameView::GetCurrent();
    return view && view->m_Paused;
}

void XScreenEffectWnd::UpdateWithPhase(float& phase, float step)
{
    if (IsPaused()) return;
    // The class name makes this a non-virtual call. The haze windows' OnUpdate calls this method,
    // so a virtual call would recurse without end.
    XScreenEffectWnd::OnUpdate();
    phase = AdvancePhase(phase, step);
}

void XScreenEffectWnd::FadeBorder(GridVertex& vertex, int32_t c, int32_t r) const
{
    // Clears the top byte and keeps the colour itself: 0x80808080 becomes 0x00808080.
    if (c == 0 || r == 0 || c == m_GridColumns - 1 || r == m_GridRows - 1) vertex.colour &= 0x00FFFFFFu;
}

// ---- Camera ----------------------------------------------------------------------------------

void XScreenEffectWnd::LogCamera(uint32_t bit, const char* format, double a, double b, double c, double d)
{
    if (!(m_Camera.m_TraceFlags & bit)) return;
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    m_Camera.LogCommand(bit, line);
}

void XScreenEffectWnd::SetCameraTarget(const KWVector& t)
{
    m_Camera.m_Target = t;
    LogCamera(kLogTarget, "SetTarget(%f,%f,%f,%f)", t.x, t.y, t.z, t.w);
}

void XScreenEffectWnd::SetCameraPosition(const KWVector& p)
{
    m_Camera.m_Position = p;
    LogCamera(kLogPosition, "SetPosition(%f,%f,%f,%f)", p.x, p.y, p.z, p.w);
}

bool XScreenEffectWnd::OnFirstUpdate()
{
    m_Flags = kClearColour;
    ClearText();
    CentreOrigin();
    m_Reserved = 0;
    const int32_t width = g_Display ? g_Display->m_Mode.screenWidth : 0;
    const int32_t height = g_Display ? g_Display->m_Mode.screenHeight : 0;
    SetRectValues(0, 0, width, height);
    if (KWParticleSysManager* particles = GetParticleSysManager()) particles->m_Paused = 0;
    m_Camera.SetClipSize(1024, 1024, 0);
    char line[64];
    std::snprintf(line, sizeof line, "SetClipSize(%d,%d)", 1024, 1024);
    if (m_Camera.m_TraceFlags & kLogClipSize) m_Camera.LogCommand(kLogClipSize, line);
    // These are starting values, taken once; OnDraw sets the camera up again before each grid
    // draw, so later moves of the view need no copying here.
    if (XGameView* view = XGameView::GetCurrent()) {
        SetCameraTarget(view->m_Camera.m_Target);
        SetCameraPosition(view->m_Camera.m_Position);
        m_Camera.SetVFOVFromIntRect(m_ScreenRect, view->m_Camera.GetFOV());
    }
    return true;
}

bool XScreenEffectWnd::OnUpdate()
{
    if (XGameView* view = XGameView::GetCurrent()) view->CreateRenderTarget();
    return true;
}

void XScreenEffectWnd::SetUpScreenSpaceCamera()
{
    SetCameraTarget({0.0f, 0.0f, 0.0f, 0.0f});
    SetCameraPosition({0.0f, 0.0f, -kScreenCameraDistance, 0.0f});
    m_Camera.SetVFOVFromIntRect(m_Rect, kScreenCameraFOV);
    const float x = float(m_Rect[2]) * 0.5f, y = float(m_Rect[3]) * 0.5f;
    m_Camera.SetOrigin(x, y);
    LogCamera(kLogOrigin, "SetOrigin(%f,%f)", x, y);
    SetWorldMatrix(KWMatrix::Identity());
    if (g_Display) g_Display->UpdateMatrices();
    m_Camera.UpdateDisplay(0);
}

// ---- Grid draw --------------------------------------------------------------------------------

bool XScreenEffectWnd::OnDraw()
{
    XGameView* view = XGameView::GetCurrent();
    if (GridVertexCount() == 0 || !view || !(view->m_EffectFlags & XGameView::kEffectTargetCopied) ||
        !view->m_pRenderTarget)
        return true;
    const uint32_t flags = GetEffectFlags();
    // A window that needs readiness goes through the view's camera even in screen space, because
    // IsReady may project world points, as the ripple window's does. The screen-space camera must
    // therefore come after it.
    if ((flags & kNeedsReady) || !(flags & kScreenSpace)) {
        SetUpRenderTextureView(&view->m_Camera, this);
        if ((flags & kNeedsReady) && !IsReady()) return true;
    }
    if (flags & kScreenSpace) SetUpScreenSpaceCamera();
    // Asked last, with the camera in place. Subclasses also use this call to store values that
    // MoveVertex reads, such as the heat haze's world point, so it must precede DrawGrid.
    if (!ShouldDraw()) return true;
    DrawGrid(flags);
    return true;
}

void XScreenEffectWnd::DrawGrid(uint32_t flags)
{
    XGameView* view = XGameView::GetCurrent();
    const KWRenderState state = KWRenderState::Default();
    KWRenderState::SetCurrent(&state);
    SetPolyTextureB(view->m_pRenderTarget);
    SetPolyDepthB(true, (flags & kSecondBatchFlag) != 0);
    SetPolyBlendB(GetBlendMode());

    // Fixed storage: the limit in SetGrid is what keeps the grid inside it.
    GridVertex grid[kMaxGridVertices];
    const int32_t columns = m_GridColumns, rows = m_GridRows;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < columns; ++c) {
            const int32_t i = r * columns + c;
            KWVector p = {m_GridPositions[i].x, m_GridPositions[i].y, 0.0f, 0.0f};
            GridVertex& v = grid[i];
            v = {p.x, p.y, 0.0f, 0.0f, m_GridTexCoords[i].x, m_GridTexCoords[i].y, 0, kVertexColour};
            // An effect must move the vertex through p, since the vertex's own x, y, z and w are
            // overwritten straight after and p.w gives way to 1. Changes to texture coordinates
            // and colour in v are kept.
            MoveVertex(p, v, c, r);
            // The batch draws x, y, z, w as a homogeneous point.
            v.x = p.x, v.y = p.y, v.z = p.z, v.w = 1.0f;
        }
    // One strip between each row and the next: the interior rows go into two strips.
    GridVertex strip[2 * (kMaxGridVertices / 2)];
    // A 5 x 5 grid gives 4 strips of 10 vertices. With at least 2 rows there are at most 50
    // columns, so 2 * columns fits the strip array.
    for (int32_t r = 0; r + 1 < rows; ++r) {
        for (int32_t c = 0; c < columns; ++c) {
            strip[2 * c] = grid[(r + 1) * columns + c];
            strip[2 * c + 1] = grid[r * columns + c];
        }
        AddPolygonStrip(uint32_t(2 * columns), strip);
    }
    if (!(flags & kNoCapture) && IsDrawnPictureRead(*view)) CaptureToTexture(view->m_pRenderTarget);
}

bool XScreenEffectWnd::IsDrawnPictureRead(const XGameView& view) const
{
    // The copy of the drawn picture is there for a later effect window of this frame, which
    // distorts the distorted picture again. While the view's target is armed, the view
    // copies its own frame over it at its next draw, before any effect window draws from
    // it again. Without a later effect window the copy (a whole-view copy into the
    // target) would be read by nobody. A later effect window still counts when it may not
    // draw (it is not ready, or does not draw this frame): its readiness is asked only
    // as it draws.
    if (!(view.m_EffectFlags & XGameView::kEffectTargetArmed)) return true;
    for (KWListNode* n = m_ListNode.m_pNext; n; n = n->m_pNext) {
        // The cast gives null for sibling windows of other kinds, which are passed over.
        const auto* later = dynamic_cast<const XScreenEffectWnd*>(KWWnd::FromListNode(n));
        if (later && !(later->m_Flags & kHidden) && later->GridVertexCount() > 0) return true;
    }
    return false;
}
