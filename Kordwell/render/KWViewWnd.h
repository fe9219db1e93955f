#pragma once
// The drawing window: renders a 3D scene and 2D overlays into its rectangle. Mesh
// entities fill its fifteen render buckets while items render; the view then draws the
// buckets, its polygon batch, its line list, the window's trails, quad batches and
// particle systems, full-screen effects and the recorded 2D commands in one fixed order,
// on the vertex-shader path or the fixed-function path.
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/render/KWDrawRecord.h"
#include "Kordwell/render/KWLineList.h"
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWWnd.h"

#include <cstdint>

class KWMoviePlayer;
class KWPlacementItem;

// The record executors the passes call, one a pass kind: the mesh entity's (tests
// put their own in to see the order of the passes).
struct KWRecordExecutors {
    void (*m_Shader)(KWDrawRecord*);
    void (*m_ShaderShadowStage)(KWDrawRecord*);
    void (*m_Fixed)(KWDrawRecord*);
    void (*m_FixedShadowStage)(KWDrawRecord*);
    void (*m_Reflection)(KWDrawRecord*);
    void (*m_ProjectedReflection)(KWDrawRecord*);

    static const KWRecordExecutors kMesh;
};
extern KWRecordExecutors g_RecordExecutors;

class KWViewWnd : public KWWnd, public KWLoadActivityCanvas {
public:
    static constexpr int kBucketCount = 15;

    // The recorded sprite command (code 4; the rotated sprite's code 5 extends it).
    struct SpriteCommand {
        uint32_t code;
        uint32_t colour;
        int16_t x, y;
        uint16_t w, h;
        float u0, v0, u1, v1;
    };
    // Sprite alphas are recorded at most 0x80.
    static uint32_t LimitSpriteAlpha(uint32_t c) { return (c >> 24) > 0x80 ? (c & 0x00FFFFFFu) | 0x80000000u : c; }

    KWViewWnd() = default;
    ~KWViewWnd() override;

    // ----- Overrides of the window -----
    void PrepareDraw() override;
    void FinishPrepare() override {}
    void BeginRender() override;
    void Render() override;
    void AddLine(const KWColouredPoint& from, const KWColouredPoint& to) override;
    void AddLineStrip(int32_t count, const KWColouredPoint* points) override;
    void SetPolyCull(bool cull) override;
    void SetPolyBlend(uint32_t mode) override;
    void SetPolyDepth(bool write, bool test) override;
    void SetPolyTexture(KWTexture* texture) override;
    void AddPolygon(uint32_t vertexCount, const void* vertices) override;
    void SetPolyCullB(bool cull) override;
    void SetPolyBlendB(uint32_t mode) override;
    void SetPolyDepthB(bool write, bool test) override;
    void SetPolyTextureB(KWTexture* texture) override;
    void AddPolygonStrip(uint32_t vertexCount, const void* vertices) override;
    void* AddDrawValue(uint32_t blendMode) override;
    void* AddDrawObject(KWTexture* texture, bool pointFilter, bool wrap) override;
    void* AddDrawRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void* AddDrawQuad(const KWQuadVertex vertices[4]) override;
    void* AddDrawRotatedSprite(const KWRotatedSpriteRect& sprite) override;
    // Inline and final: text drawing records one sprite a glyph through a view.
    void* AddDrawSprite(const KWSpriteRect& s) final
    {
        auto* c = static_cast<SpriteCommand*>(AllocCommand(sizeof(SpriteCommand)));
        if (!c) return nullptr;
        *c = {4, LimitSpriteAlpha(s.colour), int16_t(s.x + m_ScreenRect[0]), int16_t(s.y + m_ScreenRect[1]), s.w, s.h,
              s.u0, s.v0, s.u1, s.v1};
        return c;
    }
    int32_t OpenMovie(const char* file, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) override;
    void AdvanceMovie() override;
    void CloseMovie() override;

    // ----- Immediate primitives (drawn at once; nothing while the display is suspended) -----
    virtual void DrawLine2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    virtual void DrawFrame2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    virtual void FillRect2D(uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    virtual void DrawLine3D(uint32_t colour, const KWVector& from, const KWVector& to);
    virtual void DrawPolyline3D(uint32_t colour, int32_t count, const KWVector* points);
    virtual void DrawTriangle3D(uint32_t colour, const KWVector& a, const KWVector& b, const KWVector& c);
    virtual void DrawQuad3D(uint32_t colour, const KWVector& a, const KWVector& b, const KWVector& c,
                            const KWVector& d);
    // Text in 12-pixel cells at the projected world point, placed by the alignment code.
    virtual void DrawText3D(const KWVector& point, int32_t alignment, const char* text, uint32_t colour);

    // ----- The load-activity indicator's canvas -----
    int32_t Width() const override { return m_Rect[2]; }
    int32_t Height() const override { return m_Rect[3]; }
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) override
    {
        FillRect2D(colour, x, y, x + w, y + h);
    }

    // Records the texture of the geometry file as the current image (none without a file).
    void* DrawTextureByHash(KWGeoFile* file, HashCode code, bool pointFilter, bool wrap);
    // The same with the geometry file of the item (nothing when it has none).
    void* DrawTextureByHash(const KWPlacementItem* item, HashCode code, bool pointFilter, bool wrap);

    // Receiving polygons of the shadow pass.
    void AddShadowPolygon(KWPolyRecord* record) { m_ShadowPolygons.Add(record); }

    KWRenderBucket m_Buckets[kBucketCount];
    KWRenderBucket* GetRenderBuckets() override { return m_Buckets; }
    KWMoviePlayer* m_pMovie = nullptr;
    uint8_t m_ShadowedThisFrame = 0;
    KWLineList m_Lines;
    KWPolyBatch m_PolyBatch;
    uint8_t m_ViewportFailed = 0;
    // The view value of the map zones drawn last (0 when no zone gives one).
    uint32_t m_ZoneValue = 0;
    // Bucket 14: the shadow-receiving polygons moved here from the polygon batch.
    GrowableArray<KWPolyRecord*> m_ShadowPolygons{0, 16};

    // Fields the display's screen effects read of the current view: the glow colour
    // (engine colour, bytes A, B, G, R; the glow draws it with alpha 0xE0), the noise
    // texture's texture extent, and the 512 screen copy's quads: texture start and extent,
    // and the factors scaling the rectangle's x, y, width and height.
    uint32_t m_GlowColour = 0x80808080u;
    float m_NoiseScale[2] = {1.0f, 1.0f};
    float m_ScreenCopyStart[2] = {0.0f, 0.0f};
    float m_ScreenCopyExtent[2] = {1.0f, 1.0f};
    float m_ScreenCopyRectScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

private:
    void RenderShader();
    void RenderFixed();
    void BucketPass(int bucket, bool shader);
    void SortedPass(int pass, int bucket, bool shader);
    void ShadowPass(bool shader);
    void GlowPass(bool shader);
    void ProjectedReflectionPass();
    void ReflectionPass();
    void Effects(bool shader);
    void DrawTextGrid();
    void DrawPolyBatch();
    void SetPolygonStates();
    void DrawShadowPolygons();
    void PlayCommands();
    void Draw2D(uint32_t type, uint32_t count, const void* vertices, uint32_t colourAbgr);
    // The rectangle's corners on the screen, from (x0, y0) round and back to it, drawn
    // as `count` primitives of the type: a frame of lines or a filled fan.
    void DrawRect2D(uint32_t type, uint32_t count, uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void Draw3D(uint32_t type, uint32_t count, const KWVector* points, uint32_t colour);
    void DrawRecord(KWDrawRecord* record, bool shader);
};
