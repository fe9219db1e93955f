#pragma once
// The window of the display's tree: the least form the display's list and walks need,
// and the text grid and polygon calls the geometry objects make (recorded, so that
// callers can be checked). The window system fills it in.
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWString.h"

#include <cstdint>

class KWWnd : public KWObject {
public:
    enum : uint32_t {
        kOnTop = 0x1000,
        kBottom = 0x2000,
        kHidden = 0x8000,
        kDeletePending = 0x10000,
        kTopmost = 0x80000000u,
    };

    virtual ~KWWnd() = default;
    // Per-frame update; false ends the walk for this frame.
    virtual bool Update() { return true; }
    virtual void Draw() {}
    // Draws the children; false leaves the windows behind it undrawn this frame.
    virtual bool DrawTree() { return true; }
    virtual void UpdateScreenRects() {}
    // The deepest window at the point, or none.
    virtual KWWnd* FindWindowAt(int32_t x, int32_t y) { (void)x, (void)y; return nullptr; }
    virtual bool IsDescendant(const KWWnd* other) const { return other == this; }
    virtual void ReleaseCaches() {}
    virtual void ReleaseResources() {}
    virtual void CloseMenu() {}

    static KWWnd* FromListNode(KWListNode* n)
    {
        auto* node = static_cast<Node*>(n);
        return node ? node->m_pOwner : nullptr;
    }

    // The list node knows its window (the window is not standard-layout, so the node
    // cannot be mapped back by its offset).
    struct Node : KWListNode {
        KWWnd* m_pOwner;
    };
    KWWnd() { m_ListNode.m_pOwner = this; }
    Node m_ListNode;
    KWWnd* m_pParent = nullptr;
    uint32_t m_Flags = 0;

    // ---- Stand-in fields until the window system: the rectangles its layout keeps ----
    // (x, y, width, height) in screen pixels.
    int32_t m_ScreenRect[4] = {};
    int32_t m_ClipRect[4] = {};

    // Prints on the current window's text grid (recorded: the latest text and a count).
    static void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static KWString s_LastText;
    static uint32_t s_PrintCount;
};

class KWTexture;

// A scene view: the polygon calls of the geometry objects.
class KWViewWnd : public KWWnd {
public:
    void SetPolyDepth(float depth) { m_PolyDepth = depth; }
    void SetPolyTexture(KWTexture* texture) { m_pPolyTexture = texture; }
    // Adds a triangle fan (recorded: the vertex count and data of the latest call).
    void AddPolygon(uint32_t vertexCount, const void* vertices);

    // The map renderer's portal veils: back-face culling and blend mode of the next
    // polygons (recorded), and the view value of the zones drawn last.
    void SetPolyCull(bool on) { m_PolyCull = on; }
    void SetPolyBlend(int mode) { m_PolyBlend = mode; }
    bool m_PolyCull = false;
    int m_PolyBlend = 0;
    uint32_t m_ZoneValue = 0;

    float m_PolyDepth = 0.0f;
    KWTexture* m_pPolyTexture = nullptr;
    uint32_t m_PolygonCount = 0;
    uint32_t m_LastVertexCount = 0;
    const void* m_pLastVertices = nullptr;

    // ---- Stand-in fields until the scene views: what the screen effects read ----
    // Glow colour (engine colour, bytes A, B, G, R from high to low).
    uint32_t m_GlowColour = 0x80808080u;
    // Texture extent of the noise texture's quads.
    float m_NoiseScale[2] = {1.0f, 1.0f};
    // The 512 screen copy's quads: texture start and extent, and factors scaling the
    // rectangle's x, y, width and height.
    float m_ScreenCopyStart[2] = {0.0f, 0.0f};
    float m_ScreenCopyExtent[2] = {1.0f, 1.0f};
    float m_ScreenCopyRectScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // ---- Movie slots (least form until the window system plays movies in views) ----
    // Opens the data name's movie in the view at the rectangle; a view without a player
    // ends it at once (the movie-finished byte is set).
    virtual void OpenMovie(const char* path, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags)
    {
        (void)path, (void)x, (void)y, (void)width, (void)height, (void)flags;
        m_MovieFinished = 1;
    }
    virtual void AdvanceMovie() {}
    virtual void CloseMovie() {}
    uint8_t m_MovieFinished = 0;
};

// The current view (null when none is drawing).
KWViewWnd* GetCurrentView();
void SetCurrentView(KWViewWnd* view);
