/*
 * Keeps a tree of windows, each with a rectangle relative to its parent, a text grid, effect
 * managers and a store of recorded draw commands. UpdateScreenRects turns the relative rectangles
 * into screen and clip rectangles from the top down, and must run after a move or resize, because
 * DrawTree and FindWindowAt read its results. Update and DrawTree walk the children in list order,
 * so later siblings draw over earlier ones, and a false result stops the walk. Commands recorded
 * during a draw live in blocks that the window's next DrawTree reuses.
 */
#include "Kordwell/render/KWWnd.h"

#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/render/KWCamera.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWMenu.h"
#include "Kordwell/render/KWParticleSysManager.h"
#include "Kordwell/render/KWQuadBatchList.h"
#include "Kordwell/render/KWSwooshList.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWPlacementItem.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
// Update, Draw and DrawTree set this and do not put the previous window back, so after a walk it
// names the last window visited. The destructor clears it if it points at the dying window.
KWWnd* s_CurrentWindow = nullptr;
// The formatting buffer of Printf, shared by every window.
char s_PrintBuffer[513];

// Windows draw in pass 3 (world matrices and drawing); the caller's pass word is put
// back when the window's draw ends, however it ends.
class WindowPassScope {
public:
    WindowPassScope() : m_Saved(g_RenderPassFlags) { g_RenderPassFlags = 3; }
    // DrawTree nests these scopes: a child's scope saves and restores 3, and only the outermost
    // one brings back the caller's word.
    ~WindowPassScope() { g_RenderPassFlags = m_Saved; }
    WindowPassScope(const WindowPassScope&) = delete;
    WindowPassScope& operator=(const WindowPassScope&) = delete;

private:
    uint32_t m_Saved;
};
}  // namespace

// Is 1 only while Draw runs the prepare steps of a window; DrawTree sets it to 0 before it
// renders.
uint8_t g_DrawingPrepared = 0;

KWWnd* GetCurrentView() { return s_CurrentWindow; }
void SetCurrentView(KWWnd* window) { s_CurrentWindow = window; }

KWWnd::KWWnd() { m_ListNode.m_pOwner = this; }

KWWnd::~KWWnd()
{
    delete m_pMenu;
    m_pMenu = nullptr;
    // Runs while the particle and swoosh managers still exist, since it empties them; they are
    // deleted just after.
    ReleaseResources();
    delete m_pParticles;
    m_pParticles = nullptr;
    delete m_pSwooshes;
    m_pSwooshes = nullptr;
    DestroyEnvView();
    DeleteQuadBatchList();
    FreeCommandBlocks();
    if (s_CurrentWindow == this) s_CurrentWindow = nullptr;
}

// ----- Coordinates -----

void KWWnd::ClientToScreenInt(int32_t* x, int32_t* y) const
{
    *x += m_ScreenRect[0];
    *y += m_ScreenRect[1];
}
void KWWnd::ClientToScreenFloat(float* x, float* y) const
{
    *x += float(m_ScreenRect[0]);
    *y += float(m_ScreenRect[1]);
}
void KWWnd::ClientToScreenVec(KWVector* v) const
{
    v->x += float(m_ScreenRect[0]);
    v->y += float(m_ScreenRect[1]);
    // The offset applies to x and y only; z is kept and w is forced to zero.
    v->w = 0.0f;
}
void KWWnd::ScreenToClientInt(int32_t* x, int32_t* y) const
{
    *x -= m_ScreenRect[0];
    *y -= m_ScreenRect[1];
}
void KWWnd::ScreenToClientFloat(float* x, float* y) const
{
    *x -= float(m_ScreenRect[0]);
    *y -= float(m_ScreenRect[1]);
}
void KWWnd::ScreenToClientVec(KWVector* v) const
{
    v->x -= float(m_ScreenRect[0]);
    v->y -= float(m_ScreenRect[1]);
    v->w = 0.0f;
}

// Puts the origin at the middle of the window in client coordinates: a 640 by 480 window gives
// (320, 240). SetRectValues does not call this, so a resize leaves the old origin until it is
// called again.
void KWWnd::CentreOrigin()
{
    m_Origin[0] = float(m_Rect[2]) * 0.5f;
    m_Origin[1] = float(m_Rect[3]) * 0.5f;
}

// ----- Debug-window interface -----

bool KWWnd::IsOpen() { return g_Display && g_Display->IsWindowOpen(this); }
void KWWnd::Open()
{
    if (g_Display) g_Display->AddWindow(this);
}
void KWWnd::GetRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h)
{
    x = m_Rect[0];
    y = m_Rect[1];
    w = m_Rect[2];
    h = m_Rect[3];
}

// ----- Tree -----

void KWWnd::SetRect(const int32_t rect[4]) { SetRectValues(rect[0], rect[1], rect[2], rect[3]); }

void KWWnd::SetRectValues(int32_t x, int32_t y, int32_t w, int32_t h)
{
    m_Rect[0] = x;
    m_Rect[1] = y;
    m_Rect[2] = w;
    m_Rect[3] = h;
    // An all-zero sprite clip rectangle counts as not set yet and takes the window's rectangle.
    // Once it holds any other value, later moves and resizes leave it alone.
    if (!m_SprClipRect[0] && !m_SprClipRect[1] && !m_SprClipRect[2] && !m_SprClipRect[3])
        std::memcpy(m_SprClipRect, m_Rect, sizeof m_Rect);
    ResizeText();
}

KWWnd* KWWnd::AddChild(KWWnd* child)
{
    // Walks back from the tail past the on-top windows, so the new child lands just after the last
    // ordinary one and on-top windows stay last, which draws them over it. With no ordinary child
    // the new one goes to the head. The child's own on-top flag is not looked at here.
    KWListNode* n = m_Children.m_pLast;
    while (n && (FromListNode(n)->m_Flags & kOnTop)) n = n->m_pPrev;
    if (!n)
        m_Children.AddHead(&child->m_ListNode);
    else if (n == m_Children.m_pLast)
        m_Children.AddTail(&child->m_ListNode);
    else
        m_Children.InsertBefore(n->m_pNext, &child->m_ListNode);
    child->m_pParent = this;
    return child;
}

void KWWnd::DestroyChild(KWWnd* child)
{
    // The child is unlinked, and the display's active and capture pointers to it are cleared,
    // before the delete, so neither the list nor those two pointers refer to freed memory.
    m_Children.Remove(&child->m_ListNode);
    if (g_Display) {
        if (g_Display->m_pActiveWnd == child) g_Display->m_pActiveWnd = nullptr;
        if (g_Display->m_pCaptureWnd == child) g_Display->m_pCaptureWnd = nullptr;
    }
    delete child;
}

bool KWWnd::IsDescendant(const KWWnd* window) const
{
    for (KWListNode* n = m_Children.m_pFirst; n; n = n->m_pNext) {
        const KWWnd* c = FromListNode(n);
        if (c == window || c->IsDescendant(window)) return true;
    }
    return false;
}

// Clamps one span [a, a + len) into [lo, hi): left = min(max(a, lo), hi), right likewise.
static void ClampSpan(int32_t a, int32_t len, int32_t lo, int32_t hi, int32_t* outA, int32_t* outLen)
{
    auto clamp = [](int32_t v, int32_t l, int32_t h) { return v < l ? l : v > h ? h : v; };
    // Both ends are clamped, then the length is taken from them. With bounds 0 to 640, a span at
    // -20 of length 100 becomes start 0, length 80; one at 700 of length 50 becomes start 640,
    // length 0.
    const int32_t left = clamp(a, lo, hi);
    const int32_t right = clamp(a + len, lo, hi);
    *outA = left;
    *outLen = right > left ? right - left : 0;
}

// A child adds its parent's screen position and clips against the parent's clip rectangle, so the
// parent's values must be final before the recursion at the end. A root window clips against the
// display mode instead; without a display the bounds are empty and so is the clip rectangle.
void KWWnd::UpdateScreenRects()
{
    int32_t bound[4];
    if (m_pParent) {
        m_ScreenRect[0] = m_Rect[0] + m_pParent->m_ScreenRect[0];
        m_ScreenRect[1] = m_Rect[1] + m_pParent->m_ScreenRect[1];
        std::memcpy(bound, m_pParent->m_ClipRect, sizeof bound);
    } else {
        const int32_t ox = g_Display ? g_Display->m_OriginX : 0, oy = g_Display ? g_Display->m_OriginY : 0;
        m_ScreenRect[0] = m_Rect[0] + ox;
        m_ScreenRect[1] = m_Rect[1] + oy;
        bound[0] = ox;
        bound[1] = oy;
        bound[2] = g_Display ? g_Display->m_Mode.screenWidth : 0;
        bound[3] = g_Display ? g_Display->m_Mode.screenHeight : 0;
    }
    m_ScreenRect[2] = m_Rect[2];
    m_ScreenRect[3] = m_Rect[3];
    ClampSpan(m_ScreenRect[0], m_ScreenRect[2], bound[0], bound[0] + bound[2], &m_ClipRect[0], &m_ClipRect[2]);
    ClampSpan(m_ScreenRect[1], m_ScreenRect[3], bound[1], bound[1] + bound[3], &m_ClipRect[1], &m_ClipRect[3]);
    for (KWListNode* n = m_Children.m_pFirst; n; n = n->m_pNext) FromListNode(n)->UpdateScreenRects();
}

// Returns the deepest window under the point. Later siblings overwrite earlier hits, matching the
// draw order, and a hidden child is skipped with its whole subtree. Children are tested even when
// the point misses this window, so a child reaching outside its parent can still be found.
KWWnd* KWWnd::FindWindowAt(int32_t x, int32_t y)
{
    KWWnd* hit = nullptr;
    if (x >= m_ScreenRect[0] && x <= m_ScreenRect[0] + m_ScreenRect[2] - 1 && y >= m_ScreenRect[1] &&
        y <= m_ScreenRect[1] + m_ScreenRect[3] - 1)
        hit = this;
    for (KWListNode* n = m_Children.m_pFirst; n; n = n->m_pNext) {
        KWWnd* c = FromListNode(n);
        if (c->m_Flags & kHidden) continue;
        if (KWWnd* r = c->FindWindowAt(x, y)) hit = r;
    }
    return hit;
}

// ----- Update and draw walks -----

bool KWWnd::Update()
{
    if (m_Flags & kClearTextEachUpdate) {
        ClearText();
        if (m_pMenu && m_pMenu->IsOpen() && m_pMenu->IsMenuBar()) Printf(this, "\n");
    }
    SetCurrentView(this);
    if (!m_Initialised) {
        // Set before the call, so OnFirstUpdate runs once even when it returns false.
        m_Initialised = 1;
        if (!OnFirstUpdate()) return false;
    }
    if (m_pQuadBatches) m_pQuadBatches->BeginFrame();
    if (!OnUpdate()) return false;
    if (m_pParticles) m_pParticles->UpdateAll();
    if (m_pSwooshes) m_pSwooshes->Update();
    for (KWListNode* n = m_Children.m_pFirst; n;) {
        // The next node is read before the child updates, so a child may leave the list during its
        // own update.
        KWListNode* next = n->m_pNext;
        KWWnd* c = FromListNode(n);
        if (!(c->m_Flags & kHidden) && !c->Update()) return false;
        n = next;
    }
    return true;
}

void KWWnd::Draw()
{
    if (!(m_Flags & kPrepares)) return;
    SetCurrentView(this);
    g_DrawingPrepared = 1;
    const WindowPassScope pass;
    PrepareDraw();
    SetUpCamera();
    FinishPrepare();
    g_DrawingPrepared = 0;
}

bool KWWnd::DrawTree()
{
    // A skipped window also skips its children, and its command blocks are not recycled, so their
    // idle counts stand still.
    if (m_ClipRect[2] == 0 && m_ClipRect[3] == 0) return true;
    // Drops everything recorded so far, so commands for this draw must be recorded after this
    // point. Font and image are reset as well and have to be chosen again in each draw.
    RecycleCommandBlocks();
    m_pFont = nullptr;
    m_pFontTexture = nullptr;
    m_pCurrentImage = nullptr;
    m_DrawTint = 0x80808080;
    SetCurrentView(this);
    g_DrawingPrepared = 0;
    const WindowPassScope pass;
    BeginRender();
    if ((m_Flags & kLoadIndicator) && g_LoadQueue)
        // Views are the canvas the indicator draws on.
        if (auto* canvas = dynamic_cast<KWLoadActivityCanvas*>(this)) g_LoadQueue->DrawLoadActivity(*canvas);
    const bool drawn = OnDraw();
    // Render runs even when OnDraw returned false, so what was recorded is still drawn; only the
    // children are then left out, and a capture request stays pending.
    Render();
    if (!drawn) return false;
    bool result = true;
    for (KWListNode* n = m_Children.m_pFirst; n; n = n->m_pNext) {
        KWWnd* c = FromListNode(n);
        if (c->m_Flags & kHidden) continue;
        if (!c->DrawTree()) {
            result = false;
            break;
        }
    }
    m_CaptureRequested = 0;
    return result;
}

// ----- Effect managers -----

KWParticleSysManager* KWWnd::GetParticleSysManager()
{
    // Created on first request. The other methods test for null, so a window without effects never
    // allocates a manager.
    if (!m_pParticles) m_pParticles = new KWParticleSysManager;
    return m_pParticles;
}
KWSwooshList* KWWnd::GetSwooshList()
{
    if (!m_pSwooshes) m_pSwooshes = new KWSwooshList;
    return m_pSwooshes;
}
KWQuadBatchList* KWWnd::GetQuadBatchList()
{
    if (!m_pQuadBatches) m_pQuadBatches = new KWQuadBatchList;
    return m_pQuadBatches;
}
void KWWnd::DestroyParticleSystems()
{
    if (m_pParticles) m_pParticles->DeleteAll();
}
void KWWnd::ClearSwooshes()
{
    if (m_pSwooshes) m_pSwooshes->DeleteAll();
}
void KWWnd::PauseParticles(bool paused)
{
    // Has no effect before the manager exists: a pause asked for earlier is not remembered.
    if (m_pParticles) m_pParticles->SetPaused(paused);
}
void KWWnd::PauseSwooshes(bool paused)
{
    if (m_pSwooshes) m_pSwooshes->m_Paused = paused;
}
void KWWnd::DeleteQuadBatchList()
{
    if (!m_pQuadBatches) return;
    m_pQuadBatches->ReleaseAll();
    delete m_pQuadBatches;
    m_pQuadBatches = nullptr;
}

// ----- Environment view -----

bool KWWnd::CreateEnvView(uint8_t listenerActive)
{
    // An existing view is kept as it is, and listenerActive is then ignored.
    if (m_pEnvView) return true;
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return false;
    m_pEnvView = env->CreateView(listenerActive);
    return m_pEnvView != nullptr;
}

void KWWnd::DestroyEnvView()
{
    if (!m_pEnvView) return;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveView(m_pEnvView);
    // Cleared even when the environment is already gone and there is nothing to remove the view
    // from.
    m_pEnvView = nullptr;
}

bool KWWnd::UpdateEnvView(KWCamera* camera, const KWMatrix& cameraWorld)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!m_pEnvView || !env) return false;
    env->BeginView(m_pEnvView, camera, cameraWorld);
    return true;
}

bool KWWnd::DrawEnvView(KWCamera* camera, const KWMatrix& cameraWorld)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!m_pEnvView || !env) return false;
    env->BeginView(m_pEnvView, camera, cameraWorld);
    env->RenderView(m_pEnvView);
    return true;
}

// ----- Resources -----

void KWWnd::CaptureToTexture(KWTexture* texture)
{
    m_pCaptureTexture = texture;
    m_CaptureRequested = 1;
}

int32_t KWWnd::OpenMovie(const char*, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    // The base window plays nothing and reports the movie as finished at once.
    m_MovieDone = 1;
    return 0;
}

void KWWnd::SetFontByHash(KWGeoFile* file, HashCode code)
{
    // Cleared first, so each failed lookup below leaves the window with no font rather than the
    // previous one.
    m_pFont = nullptr;
    m_pFontTexture = nullptr;
    KWGeoFileHeader* header = file ? file->GetImage() : nullptr;
    if (!header) return;
    const KWGeoTableEntry* entry = header->FindType7Entry(code);
    const auto* record = entry ? entry->Target<const uint32_t>() : nullptr;
    if (!record || !header->m_TexturePool) return;
    // The record's first word indexes the file's texture pool; an index the pool does not
    // hold is no font.
    KWTexture* texture = Platform::FromAddr32<KWTexturePool>(header->m_TexturePool)->Get(record[0]);
    if (!texture) return;
    // Keeps the record's address, not a copy, so the font is usable only as long as that memory
    // stays loaded.
    m_pFont = record;
    m_pFontTexture = texture;
}

void KWWnd::ReleaseCaches()
{
    FreeCommandBlocks();
    FreeText();
    OnReleaseResources();
}

// Goes further than ReleaseCaches by also emptying the particles, swooshes and quad batches. The
// managers themselves stay allocated and can be filled again.
void KWWnd::ReleaseResources()
{
    FreeCommandBlocks();
    FreeText();
    DestroyParticleSystems();
    ClearSwooshes();
    OnReleaseResources();
    if (m_pQuadBatches) m_pQuadBatches->ReleaseAll();
}

void KWWnd::CloseMenu()
{
    if (m_pMenu) m_pMenu->Close();
}

// ----- Text grid -----

void KWWnd::ResizeText()
{
    if (!(m_Flags & kHasText)) return;
    // Cells are 12 pixels square and partial cells are dropped: 640 by 480 gives 53 columns and 40
    // rows.
    const int32_t cols = m_Rect[2] > 0 ? m_Rect[2] / 12 : 0;
    const int32_t rows = m_Rect[3] > 0 ? m_Rect[3] / 12 : 0;
    if (m_pText && cols == m_Columns && rows == m_Rows) return;
    const uint32_t cells = uint32_t(cols) * uint32_t(rows);
    // At least one cell's worth is requested, so a window too small for any cell still gets a
    // non-null grid. If allocation fails, the old grid and its size remain in force.
    auto* grid = static_cast<uint16_t*>(MemAlloc(cells ? cells * 2 : 2));
    if (!grid) return;
    for (uint32_t i = 0; i < cells; ++i) grid[i] = kBlankCell;
    if (m_pText) {
        const int32_t c = cols < m_Columns ? cols : m_Columns;
        const int32_t r = rows < m_Rows ? rows : m_Rows;
        // Keeps the top left part that fits both sizes. Rows are copied one by one because the two
        // grids have different row lengths.
        for (int32_t y = 0; y < r; ++y) std::memcpy(grid + y * cols, m_pText + y * m_Columns, size_t(c) * 2);
        MemFree(m_pText);
    } else {
        m_CursorColumn = m_CursorRow = 0;
    }
    m_pText = grid;
    m_Columns = uint16_t(cols);
    m_Rows = uint16_t(rows);
}

void KWWnd::ClearText()
{
    if (m_Flags & kTextLocked) return;
    if (!m_pText) {
        ResizeText();
        return;
    }
    for (uint32_t i = 0; i < uint32_t(m_Columns) * m_Rows; ++i) m_pText[i] = kBlankCell;
    m_CursorColumn = m_CursorRow = 0;
}

void KWWnd::SetTextCursor(uint32_t column, uint32_t row)
{
    // The values are cut to 16 bits before clamping, so column 65536 becomes 0 and not the last
    // column.
    const uint16_t c = uint16_t(column), r = uint16_t(row);
    m_CursorColumn = m_Columns && c > m_Columns - 1 ? m_Columns - 1u : c;
    m_CursorRow = m_Rows && r > m_Rows - 1 ? m_Rows - 1u : r;
}

void KWWnd::SetTextCursorRaw(uint32_t column, uint32_t row)
{
    m_CursorColumn = column;
    m_CursorRow = row;
}

void KWWnd::FreeText()
{
    MemFree(m_pText);
    m_pText = nullptr;
    m_Columns = m_Rows = 0;
    m_TextAttr = kBlankCell;
}

void KWWnd::ScrollText()
{
    if (!m_pText) {
        ResizeText();
        return;
    }
    if (!m_Rows) return;
    std::memmove(m_pText, m_pText + m_Columns, size_t(m_Rows - 1) * m_Columns * 2);
    // The freed row is filled with zero cells, which RowText reads as spaces. The cursor then
    // moves up with the text it stood in.
    std::memset(m_pText + size_t(m_Rows - 1) * m_Columns, 0, size_t(m_Columns) * 2);
    if (m_CursorRow) --m_CursorRow;
}

void KWWnd::NewTextLine()
{
    m_CursorColumn = 0;
    // Past the last row the grid either scrolls and keeps the cursor on the last row, or wraps to
    // row 0, where new text overwrites the old.
    if (++m_CursorRow < m_Rows) return;
    if (m_Flags & kTextScrolls) {
        ScrollText();
        m_CursorRow = m_Rows ? m_Rows - 1u : 0;
    } else {
        m_CursorRow = 0;
    }
}

// Stores one character at the cursor. A cursor left outside the grid (by a shrink or by
// SetTextCursorRaw) is brought back in first, so no cell outside the grid is written.
void KWWnd::StoreTextChar(uint8_t c)
{
    if (!m_Columns || !m_Rows) return;
    if (m_CursorColumn >= m_Columns) NewTextLine();
    if (m_CursorRow >= m_Rows) {
        if (m_Flags & kTextScrolls) {
            ScrollText();
            m_CursorRow = m_Rows - 1u;
        } else {
            m_CursorRow = 0;
        }
    }
    m_pText[m_CursorRow * m_Columns + m_CursorColumn] = uint16_t(c | m_TextAttr);
    // The line breaks as soon as the last column is filled. In a 53-column grid, 53 characters
    // followed by a newline therefore leave an empty row.
    if (++m_CursorColumn >= m_Columns) NewTextLine();
}

void KWWnd::Printf(KWWnd* window, const char* format, ...)
{
    if (!window || (window->m_Flags & kTextLocked)) return;
    if (!window->m_pText) {
        // The first print to a window without a grid only creates the grid; its text is dropped.
        window->ResizeText();
        return;
    }
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(s_PrintBuffer, sizeof s_PrintBuffer, format, args);
    va_end(args);
    // The buffer holds 512 characters and the terminator. Longer output is dropped whole, not cut.
    if (n < 0 || n > 512) return;

    enum { kNormal, kAfterTilde, kDigits } state = kNormal;
    int digits = 0;
    for (const auto* p = reinterpret_cast<const uint8_t*>(s_PrintBuffer); *p; ++p) {
        const uint8_t c = *p;
        switch (state) {
        case kNormal:
            if (c == '~') {
                state = kAfterTilde;
            } else if (c == '\n') {
                if (window->m_Columns && window->m_Rows) window->NewTextLine();
            } else if (c >= 0x20 && c <= 0xB6) {
                window->StoreTextChar(c);
            }
            break;
        case kAfterTilde:
            if (c == 'C' || c == 'c') {
                // The attribute belongs to the window, so a colour set here lasts through later
                // calls until the next escape.
                window->m_TextAttr = 0;
                state = kDigits;
                digits = 0;
            } else {
                window->StoreTextChar(c);
                state = kNormal;
            }
            break;
        case kDigits: {
            uint8_t v = uint8_t(c - '0');
            if (v > 3) v = 3;
            // Each digit fills two bits, from bit 12 downwards: "~C312" gives 0x3000 + 0x0400 +
            // 0x0200 = 0x3600. Digits above 3 count as 3, and so do characters below '0', because
            // the subtraction wraps to a large byte.
            window->m_TextAttr |= uint16_t(v << (12 - 2 * digits));
            if (++digits == 3) state = kNormal;
            break;
        }
        }
    }
}

// Writes at most size - 1 characters and a terminator, with trailing spaces removed. A row outside
// the grid gives an empty string.
void KWWnd::RowText(uint32_t row, char* out, uint32_t size) const
{
    if (!size) return;
    uint32_t n = 0;
    if (m_pText && row < m_Rows) {
        for (uint32_t c = 0; c < m_Columns && n + 1 < size; ++c) {
            const uint16_t cell = m_pText[row * m_Columns + c];
            const char ch = char(cell & 0xFF);
            out[n++] = (cell == kBlankCell || ch == 0) ? ' ' : ch;
        }
    }
    while (n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
}

// ----- Command blocks -----

void* KWWnd::AllocCommandSearch(uint32_t size)
{
    CommandBlockHeader* block = nullptr;
    for (CommandBlockHeader* b : m_CommandBlocks) {
        if (!b || (b->full & 0xFF)) continue;
        // The comparison is strict, so a record that would exactly fill the block goes to another
        // one. A block passed over is marked full until the next recycle, even if a smaller record
        // would still fit. The size must stay below kCommandSpace.
        if (kCommandSpace - b->used > size) {
            block = b;
            break;
        }
        b->full = 1;
    }
    if (!block) {
        block = static_cast<CommandBlockHeader*>(MemAlloc(kCommandBlockSize, KW_ALLOC_ALIGN128));
        if (!block) return nullptr;
        *block = {0, 0, 0, 0};
        // Slots emptied by RecycleCommandBlocks are reused before the array grows.
        const int slot = m_CommandBlocks.Find(nullptr);
        if (slot >= 0) {
            m_CommandBlocks[slot] = block;
        } else if (m_CommandBlocks.Add(block) < 0) {
            MemFree(block);
            return nullptr;
        }
    }
    void* record = reinterpret_cast<uint8_t*>(block + 1) + block->used;
    block->used += size;
    block->idle = 32;
    m_pOpenBlock = block;
    return record;
}

void KWWnd::RecycleCommandBlocks()
{
    m_pOpenBlock = nullptr;
    for (CommandBlockHeader*& b : m_CommandBlocks) {
        if (!b) continue;
        // The idle count of 32 set on allocation survives 32 recycles without renewal; the 33rd
        // frees the block. A kept block is rewound, so record pointers from the previous draw must
        // not be used again.
        if (b->idle-- > 0) {
            b->used = 0;
            b->full = 0;
        } else {
            MemFree(b);
            b = nullptr;
        }
    }
    const int n = m_CommandBlocks.GetCount();
    // Removes at most one empty slot from the end per call; others wait to be reused or trimmed
    // later.
    if (n && !m_CommandBlocks[n - 1]) m_CommandBlocks.RemoveRange(n - 1, 1);
}

void KWWnd::FreeCommandBlocks()
{
    // The open block is forgotten first, as it is one of the blocks freed next.
    m_pOpenBlock = nullptr;
    for (CommandBlockHeader* b : m_CommandBlocks) MemFree(b);
    m_CommandBlocks.ClearGrowableArray(false);
}
