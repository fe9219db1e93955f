/*
 * Runs the display's top-level windows, with the projection, culling and pointer input that go
 * with them. One list holds the windows in layer order: drawing and updating walk it from head to
 * tail, hit tests from tail to head, so a window drawn later is hit first. Closing only flags a
 * window, and UpdateWindows deletes the flagged ones after its walk. Pointer moves are summed as
 * they arrive and delivered by that same call, while button events go out at once. WorldToScreen
 * and the sphere test read the global transform block, which must be up to date first.
 */
#include "Kordwell/render/KWDisplay.h"

#include "Kordwell/app/KWApp.h"
#include "Kordwell/core/KWMemory.h"

#include "Kordwell/render/KWDisplayWatch.h"
#include "Kordwell/render/KWMoviePlayer.h"
#include "Kordwell/render/KWViewWnd.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/render/KWWnd.h"

#include <cmath>

KWDisplay* g_Display = nullptr;
uint8_t g_WideScreen = 0;
KWTransforms g_Transforms;

// When an allocation has failed, the display drops its window and texture caches before
// the heaps free their tagged blocks.
static void ReclaimDisplayCaches()
{
    // The hook is registered during static initialisation, so an allocation can fail before a
    // display exists.
    if (!g_Display) return;
    g_Display->ReleaseWindowCaches();
    g_Display->FlushCaches();
}
[[maybe_unused]] static const bool s_DisplayReclaimHook =
    (AddReclaimHook(KW_RECLAIM_FIRST, ReclaimDisplayCaches), true);

void SetWorldMatrix(const KWMatrix& object)
{
    MatrixMultiply(&g_Transforms.World, &object, &g_Transforms.WorldParent);
    g_Transforms.WorldChanged = 1;
}

KWVideoMode KWDisplay::DefaultMode() { return {640, 480, 32, 640, 480, 32, 24, 1, 0, 1}; }

static void ResetTransforms()
{
    KWMatrix* all[] = {&g_Transforms.World,          &g_Transforms.WorldParent,  &g_Transforms.View,
                       &g_Transforms.Projection,     &g_Transforms.CullProjection, &g_Transforms.ScreenProjection,
                       &g_Transforms.WorldViewCull,  &g_Transforms.ViewScreen,   &g_Transforms.WorldViewScreen,
                       &g_Transforms.Camera[0],      &g_Transforms.Camera[1]};
    for (KWMatrix* m : all) *m = KWMatrix::Identity();
    for (KWMatrix& m : g_Transforms.Unused) m = KWMatrix::Identity();
    g_Transforms.WorldChanged = g_Transforms.ViewChanged = 0;
    g_Transforms.ProjectionChanged = g_Transforms.CullProjectionChanged = 0;
}

KWDisplay::KWDisplay()
{
    m_Mode = {};
    m_Mode.verticalSync = 1;
    // The transform block is global and outlives a display, so a new display clears what an
    // earlier one left there.
    ResetTransforms();
    m_pTexturePool = new KWTexturePool;
    DisplayWatch::AddSection("Display", "-Engine-", 1);
    DisplayWatch::AddBool("Display", "SafeFrame", &m_SafeFrameOn, true);
    DisplayWatch::AddSection("Screen Capture", "-Engine-", 1);
    DisplayWatch::AddBool("Screen Capture", "Continuous", &m_CaptureContinuous, false);
}

KWDisplay::~KWDisplay()
{
    // Menus are closed in a pass of their own, before the first window is deleted; the deletion
    // then runs from the tail, frontmost window first.
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) KWWnd::FromListNode(n)->CloseMenu();
    while (KWListNode* n = m_Windows.RemoveTail()) delete KWWnd::FromListNode(n);
    delete m_pTexturePool;
    m_pTexturePool = nullptr;
    if (g_Display == this) g_Display = nullptr;
}

void KWDisplay::RegisterWatchItems()
{
    DisplayWatch::AddBool("Display", "VSync", reinterpret_cast<uint8_t*>(&m_Mode.verticalSync), true);
}

bool KWDisplay::SetInstance(KWDisplay* display)
{
    g_Display = display;
    return true;
}

void KWDisplay::DeleteInstance()
{
    if (g_Display) delete g_Display;
    g_Display = nullptr;
}

void KWDisplay::SetMoviesPaused(bool paused)
{
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) {
        auto* view = dynamic_cast<KWViewWnd*>(KWWnd::FromListNode(n));
        if (view && view->m_pMovie) view->m_pMovie->SetPaused(paused);
    }
}

void KWDisplay::ReleaseWindowCaches()
{
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) KWWnd::FromListNode(n)->ReleaseCaches();
}

void KWDisplay::ReleaseWindowResources()
{
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) KWWnd::FromListNode(n)->ReleaseResources();
}

// Links node directly after member.
static void InsertAfter(KWList& list, KWListNode* member, KWListNode* node)
{
    if (member == list.m_pLast)
        list.AddTail(node);
    else
        list.InsertBefore(member->m_pNext, node);
}

// Keeps the layers in the order bottom, normal, on top, topmost from head to tail; when several
// flags are set, the highest layer wins. A window joins the tail end of its layer, except that a
// bottom window goes to the head, behind the bottom windows already there.
void KWDisplay::PlaceWindow(KWWnd* window, KWListNode*)
{
    const uint32_t f = window->m_Flags;
    KWListNode* node = &window->m_ListNode;
    if (f & KWWnd::kTopmost) {
        m_Windows.AddTail(node);
    } else if (f & KWWnd::kOnTop) {
        KWListNode* n = m_Windows.m_pLast;
        while (n && (KWWnd::FromListNode(n)->m_Flags & KWWnd::kTopmost)) n = n->m_pPrev;
        if (!m_Windows.m_pLast)
            m_Windows.AddTail(node);
        else if (!n)
            m_Windows.AddHead(node);
        else
            InsertAfter(m_Windows, n, node);
    } else if (f & KWWnd::kBottom) {
        m_Windows.AddHead(node);
    } else {
        // Walks back over the higher layers to the last normal or bottom window. With bottom B,
        // normal N, on-top T and topmost M in the list, a new normal window skips M and T, stops
        // at N and is linked between N and T. If the walk runs off the list, only higher layers
        // exist and the window becomes the head.
        KWListNode* n = m_Windows.m_pLast;
        while (n && (KWWnd::FromListNode(n)->m_Flags & (KWWnd::kTopmost | KWWnd::kOnTop))) n = n->m_pPrev;
        if (!n)
            m_Windows.AddHead(node);
        else
            InsertAfter(m_Windows, n, node);
    }
}

KWWnd* KWDisplay::AddWindow(KWWnd* window)
{
    PlaceWindow(window, m_Windows.m_pLast);
    window->UpdateScreenRects();
    return window;
}

KWWnd* KWDisplay::CloseWindow(KWWnd* window)
{
    // Hiding takes the window out of drawing, updating and hit tests at once, while the object
    // stays in the list for DeletePendingWindows. This lets a window close itself from within its
    // own Update.
    window->m_Flags |= KWWnd::kHidden | KWWnd::kDeletePending;
    if (m_pActiveWnd == window) m_pActiveWnd = nullptr;
    if (m_pCaptureWnd == window) m_pCaptureWnd = nullptr;
    if (m_pHeldWnd == window) m_pHeldWnd = nullptr, m_HeldButtons = 0;
    return window;
}

void KWDisplay::BringToFront(KWWnd* window)
{
    if ((window->m_Flags & KWWnd::kBottom) && !(window->m_Flags & (KWWnd::kTopmost | KWWnd::kOnTop))) return;
    if (window->m_pParent || &window->m_ListNode == m_Windows.m_pLast) return;
    KWListNode* last = m_Windows.m_pLast;
    // PlaceWindow walks the list, so the node has to be out of it first. The window lands at the
    // front of its own layer only, still behind higher layers.
    m_Windows.Remove(&window->m_ListNode);
    PlaceWindow(window, last);
}

// Looks the pointer up among the top-level windows and their descendants, which is how the pointer
// code checks a held window before calling it. A closed window still counts as open until
// DeletePendingWindows removes it.
bool KWDisplay::IsWindowOpen(const KWWnd* window) const
{
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) {
        const KWWnd* w = KWWnd::FromListNode(n);
        if (w == window || w->IsDescendant(window)) return true;
    }
    return false;
}

KWWnd* KWDisplay::FindWindowAt(int32_t x, int32_t y, KWWnd* after)
{
    // The window tests work in screen coordinates, the arguments are relative to the display
    // origin.
    x += m_OriginX;
    y += m_OriginY;
    // With a window given in after, the walk passes over everything up to and including the
    // top-level window that is or contains it, and the search starts with the next one behind.
    bool searching = after == nullptr;
    for (KWListNode* n = m_Windows.m_pLast; n; n = n->m_pPrev) {
        KWWnd* w = KWWnd::FromListNode(n);
        if (!searching) {
            if (w == after || w->IsDescendant(after)) searching = true;
            continue;
        }
        if (w->m_Flags & KWWnd::kHidden) continue;
        if (KWWnd* hit = w->FindWindowAt(x, y)) return hit;
    }
    return nullptr;
}

void KWDisplay::DrawWindows()
{
    // All rectangles are brought up to date before the first window draws, hidden windows
    // included. In the second walk a false result from DrawTree ends drawing for the windows in
    // front as well.
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) KWWnd::FromListNode(n)->UpdateScreenRects();
    for (KWListNode* n = m_Windows.m_pFirst; n; n = n->m_pNext) {
        KWWnd* w = KWWnd::FromListNode(n);
        if (w->m_Flags & KWWnd::kHidden) continue;
        w->Draw();
        if (!w->DrawTree()) break;
    }
}

void KWDisplay::UpdateWindows()
{
    FlushPointerMotion();
    for (KWListNode* n = m_Windows.m_pFirst; n;) {
        // The next node is read before Update, because a window that brings itself to the front
        // there relinks its own node; the walk then goes on from the old neighbour.
        KWListNode* next = n->m_pNext;
        KWWnd* w = KWWnd::FromListNode(n);
        if (!(w->m_Flags & KWWnd::kHidden) && !w->Update()) break;
        n = next;
    }
    // Runs even when an Update returned false and cut the walk short. No window is deleted during
    // the walk itself by CloseWindow, so the saved next node survives a close.
    DeletePendingWindows();
}

void KWDisplay::DeletePendingWindows()
{
    for (KWListNode* n = m_Windows.m_pLast; n;) {
        // The list node is a member of the window, so its link is read before the delete destroys
        // both.
        KWListNode* prev = n->m_pPrev;
        KWWnd* w = KWWnd::FromListNode(n);
        if (w->m_Flags & KWWnd::kDeletePending) {
            m_Windows.Remove(n);
            delete w;
        }
        n = prev;
    }
}

void KWDisplay::ComputeSafeFrame()
{
    static const int32_t presets[3][4] = {{16, 16, 16, 16}, {50, 35, 50, 37}, {16, 16, 16, 16}};
    int32_t margin[4] = {0, 0, 0, 0};
    // A mask of 0 counts as 1, the first preset. With several bits set, each side takes the
    // largest margin among the chosen presets.
    const uint8_t mask = m_SafeFrameMask ? m_SafeFrameMask : 1;
    for (int i = 0; i < 3; ++i) {
        if (!(mask & (1 << i))) continue;
        for (int k = 0; k < 4; ++k)
            if (presets[i][k] > margin[k]) margin[k] = presets[i][k];
    }
    m_SafeRect[0] = margin[0];
    m_SafeRect[1] = margin[1];
    // The last two entries are width and height, not right and bottom. On a 640 x 480 screen, mask
    // 2 gives {50, 35, 540, 408}.
    m_SafeRect[2] = int32_t(m_Mode.screenWidth) - margin[2] - margin[0];
    m_SafeRect[3] = int32_t(m_Mode.screenHeight) - margin[1] - margin[3];
}

KWTexture* KWDisplay::CreateTexture(int32_t width, int32_t height, uint32_t format, uint32_t flags)
{
    if (!m_pTexturePool) return nullptr;
    const int32_t index = m_pTexturePool->Alloc();
    if (index < 0) return nullptr;
    KWTexture* texture = m_pTexturePool->Get(uint32_t(index));
    // The slot goes back to the pool on failure, and the count rises only for a texture that was
    // really made.
    if (!texture->CreateBlank(width, height, format, flags)) {
        m_pTexturePool->Free(index);
        return nullptr;
    }
    ++m_TextureCount;
    return texture;
}

void KWDisplay::ReleaseTexture(KWTexture* texture)
{
    if (!m_pTexturePool || !texture) return;
    const int32_t index = m_pTexturePool->IndexOf(texture);
    // A texture that is not from this pool is left alone and does not lower the count.
    if (index < 0) return;
    texture->FreeBlank();
    m_pTexturePool->Free(index);
    --m_TextureCount;
}

// Treats p as a point: its w is ignored and taken as 1, so the translation in row 3 is added in
// full.
static KWVector Transform(const KWVector& p, const KWMatrix& m)
{
    KWVector r;
    r.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    r.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    r.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    r.w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    return r;
}

void KWDisplay::WorldToScreen(const KWVector& point, float* x, float* y) const
{
    const KWVector v = Transform(point, g_Transforms.ViewScreen);
    if (v.w == 0.0f) {
        *x = *y = 0.0f;
        return;
    }
    *x = v.x / v.w - float(m_OriginX);
    *y = v.y / v.w - float(m_OriginY);
}

int KWDisplay::TestBoxInFrustum(const KWVector& boxMin, const KWVector& boxMax, const KWMatrix& m)
{
    // A corner's transform is x * row 0 + y * row 1 + z * row 2 + row 3, summed in that
    // order as Transform sums it. Four corners at a time, one to a lane: the corners at
    // x {min, max, min, max} and y {min, min, max, max}, first at the box's lower z, then
    // at its upper z.
    using Lanes = float __attribute__((vector_size(16)));
    using Masks = int32_t __attribute__((vector_size(16)));
    const Lanes xs = {boxMin.x, boxMax.x, boxMin.x, boxMax.x}, ys = {boxMin.y, boxMin.y, boxMax.y, boxMax.y};
    Lanes xy[4];
    #pragma GCC unroll 4
    // The x and y parts are the same at both z levels, so they are computed once and shared by the
    // two outcode calls.
    for (int j = 0; j < 4; ++j) xy[j] = xs * m.m[0][j] + ys * m.m[1][j];
    // Each corner's outcode: bit 1 (0) left of (right of) the frustum, 3 (2) below
    // (above), 5 (4) in front of (behind); w >= 0, so a coordinate is at most one of
    // below -w and above w.
    Lanes row3[4];
    #pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) row3[j] = Lanes{m.m[3][j], m.m[3][j], m.m[3][j], m.m[3][j]};
    const auto outcodes = [&](float z) {
        Lanes c[4];
        #pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) c[j] = xy[j] + z * m.m[2][j] + row3[j];
        // Clearing the sign bit gives the absolute value of w in each lane.
        const Lanes w = Lanes(Masks(c[3]) & 0x7FFFFFFF);
        const Lanes below = -w;
        // A vector comparison yields all ones or zero in a lane, so the mask leaves just that
        // plane's bit.
        return ((c[0] < below) & 2) | ((c[0] > w) & 1) | ((c[1] < below) & 8) | ((c[1] > w) & 4) |
               ((c[2] < below) & 0x20) | ((c[2] > w) & 0x10);
    };
    const Masks lower = outcodes(boxMin.z), upper = outcodes(boxMax.z);
    const Masks any = lower | upper, all = lower & upper;
    // Inside when no corner is out; outside when every corner is out past one plane.
    if (!(any[0] | any[1] | any[2] | any[3])) return -1;
    // With an identity matrix w is 1: a box from x = 2 to 3 has the right-hand bit in all corners
    // and gives 0, one from x = 0 to 3 has it in only half of them and gives 1. A box whose
    // corners are out past different planes also gives 1, even if it misses the frustum.
    return (all[0] & all[1] & all[2] & all[3]) ? 0 : 1;
}

int KWDisplay::TestSphereInFrustum(const KWVector& sphere, const KWMatrix& m)
{
    const KWVector c = Transform({sphere.x, sphere.y, sphere.z, 1.0f}, m);
    const float w = std::fabs(c.w);
    // The fourth component of the sphere is its radius.
    float r = sphere.w;
    if (w < r) r = r * 1.2f;
    const float* f = g_Transforms.FrustumFactor;
    // Depth is tested on the near side only; a sphere beyond the far distance is not rejected
    // here.
    if (c.z + r * f[2] < 0.0f) return 0;
    if (c.x + r * f[0] < -w || c.x - r * f[0] > w) return 0;
    if (c.y + r * f[1] < -w || c.y - r * f[1] > w) return 0;
    // From here the centre alone decides. With w 10, radius 3, factor 1 and x 12, the near edge at
    // 9 is within 10, so the sphere is kept, and the centre at 12 makes it crossing. A centre
    // within the side planes gives -1 even when the sphere reaches past one.
    if (c.x < -w || c.x > w || c.y < -w || c.y > w) return 1;
    return -1;
}

// ----- The pointer -----

void KWDisplay::OnPointerMove(int32_t x, int32_t y)
{
    if (!g_MousePos) return;
    // Moves add up until the next flush: steps of 3 and 4 in one frame reach the held window as a
    // single 7.
    m_PointerDelta[0] += x - g_MousePos->x;
    m_PointerDelta[1] += y - g_MousePos->y;
    g_MousePos->x = x;
    g_MousePos->y = y;
}

void KWDisplay::FlushPointerMotion()
{
    const int32_t dx = m_PointerDelta[0], dy = m_PointerDelta[1];
    // Cleared even when no window is held, so motion from earlier frames is not delivered after a
    // later press.
    m_PointerDelta[0] = m_PointerDelta[1] = 0;
    // A child window may have been destroyed while it held the button.
    if (m_pHeldWnd && !IsWindowOpen(m_pHeldWnd)) m_pHeldWnd = nullptr, m_HeldButtons = 0;
    if (m_pHeldWnd && (dx || dy)) m_pHeldWnd->OnMouseMove(dx, dy);
}

void KWDisplay::OnPointerButton(uint32_t buttons, bool down)
{
    if (buttons == 4 || buttons == 8 || buttons == 16) {
        if (!down) {
            KWWnd* held = m_pHeldWnd && IsWindowOpen(m_pHeldWnd) ? m_pHeldWnd : nullptr;
            // The window stays held until the last of these buttons is up: with 4 and 8 down the
            // mask is 12, and releasing 4 leaves 8. The state is settled before OnMouseUp, which
            // may close the window.
            m_HeldButtons &= ~buttons;
            if (!m_HeldButtons) m_pHeldWnd = nullptr;
            if (held) held->OnMouseUp(buttons);
            return;
        }
        // A second button pressed during a hold goes to the window already held, wherever the
        // pointer is.
        KWWnd* target = m_pHeldWnd ? m_pHeldWnd : m_pCaptureWnd ? m_pCaptureWnd : m_pPopupWnd;
        if (!target && g_MousePos) target = FindWindowAt(g_MousePos->x, g_MousePos->y, nullptr);
        if (!target) return;
        // Recorded before OnMouseDown, so that if the hook closes the window, CloseWindow can
        // clear the pointer again; setting it afterwards would bring back a closed window.
        m_pHeldWnd = target;
        m_HeldButtons |= buttons;
        target->OnMouseDown(buttons);
        return;
    }
    // Left, right and wheel events hold nothing: the target is chosen anew each time, so without a
    // capture or popup a release goes to whatever window is then under the pointer.
    KWWnd* target = m_pCaptureWnd ? m_pCaptureWnd : m_pPopupWnd;
    if (!target && g_MousePos) target = FindWindowAt(g_MousePos->x, g_MousePos->y, nullptr);
    if (!target) return;
    if (down)
        target->OnMouseDown(buttons);
    else
        target->OnMouseUp(buttons);
}
