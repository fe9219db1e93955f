#pragma once
// The engine window: a rectangle in the display's tree of windows, laid out, updated and
// drawn once a frame. A window owns its children, an optional menu, a text grid of
// 12-pixel character cells, the blocks of its recorded 2D draw commands, three effect
// managers made on first use (particle systems, swoosh trails, quad batches) and
// optionally an item-environment view through which the level is drawn into it.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWList.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/tools/KWDebugWndList.h"

#include <cstdint>

class KWTexture;
struct KWGeoTableEntry;
class KWGeoFile;
class KWCamera;
class KWMenu;
class KWParticleSysManager;
class KWSwooshList;
class KWQuadBatchList;
struct KWItemEnvView;

// A sprite as the draw-command operations take it: colour (bytes A, B, G, R), position
// and size, texture rectangle; the rotated form adds the corner and texture angles.
struct KWSpriteRect {
    uint32_t colour;
    int16_t x, y;
    uint16_t w, h;
    float u0, v0, u1, v1;
};
struct KWRotatedSpriteRect : KWSpriteRect {
    float angle;
    float uvAngle;
};
// A vertex of a recorded quad: colour (bytes A, B, G, R), position, texture coordinates.
struct KWQuadVertex {
    uint32_t colour;
    int16_t x, y;
    float u, v;
};
static_assert(sizeof(KWQuadVertex) == 16);

// A coloured point of the line operations: x, y, z, then the colour bytes R, G, B, A.
struct KWColouredPoint {
    float x, y, z;
    uint32_t pad[4];
    uint8_t r, g, b, a;
};
static_assert(sizeof(KWColouredPoint) == 32);

class KWWnd : public KWDebugWindow {
public:
    enum : uint32_t {
        kClearColour = 0x2,
        kClearDepth = 0x4,
        kHasText = 0x8,
        kClearTextEachUpdate = 0x10,
        kTextScrolls = 0x40,
        kFramed = 0x400,
        kOnTop = 0x1000,
        kBottom = 0x2000,
        kHidden = 0x8000,
        kDeletePending = 0x10000,
        kTextLocked = 0x20000,
        kPrepares = 0x40000,
        kReflects = 0x80000,
        kShadowOverlay = 0x100000,
        kLoadIndicator = 0x200000,
        kTopmost = 0x80000000u,
    };
    static constexpr uint16_t kBlankCell = 0xFF00;

    KWWnd();
    ~KWWnd() override;
    KWWnd(const KWWnd&) = delete;
    KWWnd& operator=(const KWWnd&) = delete;

    // ----- Virtual operations -----
    // The fifteen render buckets of a scene view that mesh entities queue into; null
    // for windows that draw no scene.
    virtual class KWRenderBucket* GetRenderBuckets() { return nullptr; }
    virtual void ClientToScreenInt(int32_t* x, int32_t* y) const;
    virtual void ClientToScreenFloat(float* x, float* y) const;
    virtual void ClientToScreenVec(KWVector* v) const;
    virtual void ScreenToClientInt(int32_t* x, int32_t* y) const;
    virtual void ScreenToClientFloat(float* x, float* y) const;
    virtual void ScreenToClientVec(KWVector* v) const;
    // Per-frame update of the window, its effects and children; false ends the walk.
    virtual bool Update();
    virtual bool OnFirstUpdate() { return true; }
    virtual bool OnUpdate() { return true; }
    // Top-level preparation step (flag 0x40000): camera set-up between two hooks.
    virtual void Draw();
    virtual void PrepareDraw() {}
    virtual void SetUpCamera() {}
    virtual void FinishPrepare() {}
    // Draws the window and its children; false leaves the rest of the walk undrawn.
    virtual bool DrawTree();
    virtual void BeginRender() {}
    virtual bool OnDraw() { return true; }
    virtual void Render() {}
    virtual void OnReleaseResources() {}
    virtual void OnClose() {}
    virtual void OnMouseDown(uint32_t buttons) { (void)buttons; }
    virtual void OnMouseUp(uint32_t buttons) { (void)buttons; }
    virtual void OnMouseMove(int32_t x, int32_t y) { (void)x, (void)y; }
    virtual void ReservedHook1(uint32_t) {}
    virtual void ReservedHook2(uint32_t) {}
    virtual void ReservedHook3(uint32_t) {}
    virtual bool OnMenuCommand(int32_t command) { (void)command; return true; }
    virtual void AddLine(const KWColouredPoint& from, const KWColouredPoint& to) { (void)from, (void)to; }
    virtual void ReservedDraw(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
    virtual void AddLineStrip(int32_t count, const KWColouredPoint* points) { (void)count, (void)points; }
    // Polygon batch, set A: cull, blend mode, depth, texture, add a fan.
    virtual void SetPolyCull(bool cull) { (void)cull; }
    virtual void SetPolyBlend(uint32_t mode) { (void)mode; }
    virtual void SetPolyDepth(bool write, bool test) { (void)write, (void)test; }
    virtual void SetPolyTexture(KWTexture* texture) { (void)texture; }
    virtual void AddPolygon(uint32_t vertexCount, const void* vertices) { (void)vertexCount, (void)vertices; }
    // Set B: its own cull; the rest forward to set A here (a view overrides them).
    virtual void SetPolyCullB(bool cull) { (void)cull; }
    virtual void SetPolyBlendB(uint32_t mode) { SetPolyBlend(mode); }
    virtual void SetPolyDepthB(bool write, bool test) { SetPolyDepth(write, test); }
    virtual void SetPolyTextureB(KWTexture* texture) { SetPolyTexture(texture); }
    virtual void AddPolygonStrip(uint32_t vertexCount, const void* vertices) { AddPolygon(vertexCount, vertices); }
    // Recorded 2D draw commands: a view records them and returns the record; a plain
    // window records nothing.
    virtual void* AddDrawValue(uint32_t blendMode) { (void)blendMode; return nullptr; }
    virtual void* AddDrawObject(KWTexture* texture, bool pointFilter, bool wrap)
    {
        (void)texture, (void)pointFilter, (void)wrap;
        return nullptr;
    }
    virtual void* AddDrawRect(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        (void)x, (void)y, (void)w, (void)h;
        return nullptr;
    }
    virtual void* AddDrawQuad(const KWQuadVertex vertices[4]) { (void)vertices; return nullptr; }
    virtual void* AddDrawRotatedSprite(const KWRotatedSpriteRect& sprite) { (void)sprite; return nullptr; }
    virtual void* AddDrawSprite(const KWSpriteRect& sprite) { (void)sprite; return nullptr; }
    // Movie of the window.
    virtual int32_t OpenMovie(const char* file, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
    virtual void AdvanceMovie() {}
    virtual void ReservedMovieHook() {}
    virtual void CloseMovie() {}
    // True when the window is ready for a movie.
    virtual bool ReservedQuery() { return true; }
    virtual void ReservedHook4() {}

    // ----- The debug-window interface -----
    bool IsOpen() override;
    void Open() override;
    void GetRect(int32_t& x, int32_t& y, int32_t& w, int32_t& h) override;

    // ----- Tree -----
    void SetRect(const int32_t rect[4]);
    void SetRectValues(int32_t x, int32_t y, int32_t w, int32_t h);
    // The origin at the window's centre: half its width and height.
    void CentreOrigin();
    KWWnd* AddChild(KWWnd* child);
    void DestroyChild(KWWnd* child);
    // True for a child, grandchild and so on (not the window itself).
    bool IsDescendant(const KWWnd* window) const;
    void UpdateScreenRects();
    // The frontmost window of the subtree whose screen rectangle holds the point.
    KWWnd* FindWindowAt(int32_t x, int32_t y);

    // ----- Effect managers (made on first use; null when memory runs out) -----
    KWParticleSysManager* GetParticleSysManager();
    KWSwooshList* GetSwooshList();
    KWQuadBatchList* GetQuadBatchList();
    void DestroyParticleSystems();
    void ClearSwooshes();
    void PauseParticles(bool paused);
    void PauseSwooshes(bool paused);
    void DeleteQuadBatchList();

    // ----- Environment view -----
    bool CreateEnvView(uint8_t listenerActive);
    void DestroyEnvView();
    bool UpdateEnvView(KWCamera* camera, const KWMatrix& cameraWorld);
    bool DrawEnvView(KWCamera* camera, const KWMatrix& cameraWorld);

    void CaptureToTexture(KWTexture* texture);
    // The font of hash type 7 in the geometry file, and the texture of its glyphs.
    void SetFontByHash(KWGeoFile* file, HashCode code);
    void ReleaseCaches();
    void ReleaseResources();
    void CloseMenu();

    // ----- Text grid -----
    void ClearText();
    void SetTextCursor(uint32_t column, uint32_t row);
    void SetTextCursorRaw(uint32_t column, uint32_t row);
    void FreeText();
    void ResizeText();
    void ScrollText();
    // Prints into the window's text grid ("~Cxyz" sets the colour); a null window is ignored.
    static void Printf(KWWnd* window, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The character codes of one row as text (blank and zero cells as spaces, trailing
    // spaces removed).
    void RowText(uint32_t row, char* out, uint32_t size) const;

    // ----- Command blocks -----
    // Room for one command record of `size` bytes; null when no block can be allocated.
    // A record goes into the first block, in list order, that is not marked full and has
    // room; blocks passed over for want of room are marked full. Every block before the
    // one that took the last record is therefore full, so while that block has room it is
    // the one the search would choose: that case (nearly every record) skips the search.
    void* AllocCommand(uint32_t size)
    {
        CommandBlockHeader* b = m_pOpenBlock;
        if (!b || (b->full & 0xFF) || kCommandSpace - b->used <= size) return AllocCommandSearch(size);
        void* record = reinterpret_cast<uint8_t*>(b + 1) + b->used;
        b->used += size;
        b->idle = 32;
        return record;
    }
    void RecycleCommandBlocks();
    void FreeCommandBlocks();
    // AllocCommand's search over the blocks, making a new block when none has room.
    void* AllocCommandSearch(uint32_t size);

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

    struct CommandBlockHeader {
        uint32_t used;
        int32_t idle;
        uint32_t full;
        uint32_t spare;
    };
    static constexpr uint32_t kCommandBlockSize = 8192;
    static constexpr uint32_t kCommandSpace = kCommandBlockSize - sizeof(CommandBlockHeader);

    Node m_ListNode;
    KWWnd* m_pParent = nullptr;
    KWList m_Children;
    int32_t m_Rect[4] = {};
    int32_t m_Unused[2] = {};
    int32_t m_CellSize[2] = {12, 12};
    int32_t m_ScreenRect[4] = {};
    int32_t m_ClipRect[4] = {};
    int32_t m_SprClipRect[4] = {};
    float m_Origin[2] = {};
    uint32_t m_Flags = 0;
    uint32_t m_Effects = 0;
    uint32_t m_ClearColour = 0;
    uint32_t m_BorderColour = 0xff505050;
    uint32_t m_ActiveBorderColour = 0xff808080;
    uint32_t m_DrawTint = 0x80808080;
    uint8_t m_Initialised = 0;
    uint8_t m_MovieDone = 1;
    uint8_t m_CaptureRequested = 0;
    KWTexture* m_pCaptureTexture = nullptr;
    uint16_t* m_pText = nullptr;
    uint16_t m_TextAttr = kBlankCell;
    uint16_t m_Columns = 0, m_Rows = 0;
    uint32_t m_CursorColumn = 0, m_CursorRow = 0;
    const void* m_pFont = nullptr;
    KWTexture* m_pFontTexture = nullptr;
    KWTexture* m_pCurrentImage = nullptr;
    GrowableArray<CommandBlockHeader*> m_CommandBlocks{0, 16};
    // The block that took the last command record (null after recycling or freeing).
    CommandBlockHeader* m_pOpenBlock = nullptr;
    KWParticleSysManager* m_pParticles = nullptr;
    KWSwooshList* m_pSwooshes = nullptr;
    KWMenu* m_pMenu = nullptr;
    KWQuadBatchList* m_pQuadBatches = nullptr;

    // Full-screen effect settings of a view.
    struct EffectParams {
        float strength1 = 0.5f;    // effect 0x1
        float strength2 = 1.0f;    // effect 0x2
        float strength8 = 0.0f;    // effect 0x8
        int32_t blurPasses = 3;    // effect 0x100
        float blurX = 2.75f;
        float blurY = 1.8f;
        float blurIntensity = 1.0f;
        const void* blurMask = nullptr;
        int32_t reserved0 = 2;
        float reserved1 = 1.0f;
        float reserved2 = 0.0f;
        int32_t reserved3 = 0;
        float reservedRect0[4] = {0, 0, 1, 1};
        float reservedRect1[4] = {0, 0, 1, 1};
        float reservedThirds[4] = {0.333f, 0.333f, 0.333f, 0.333f};
        int32_t reserved4 = 14;
        float reserved5 = 1.0f;
        float reserved6 = 1.0f;
        uint32_t reservedColour = 0x80808080;
    } m_EffectParams;
    KWItemEnvView* m_pEnvView = nullptr;

private:
    void NewTextLine();
    void StoreTextChar(uint8_t c);
};

// The window being updated or drawn (other code reads it as the current view); the
// drawing-prepared flag of the top-level preparation step.
KWWnd* GetCurrentView();
void SetCurrentView(KWWnd* window);
extern uint8_t g_DrawingPrepared;
