#pragma once
// The screen-effect window: a child window of the game view that draws the view's copied
// frame (its 512 x 512 render target) again through a coarse grid of vertices, which each
// effect moves or re-maps every frame to distort the picture. It has its own camera: the
// game view's for effects placed in the world, or a fixed screen-space camera. The three
// effects are XScreenEffectWnd_HeatHaze, XScreenEffectWnd_ScreenHeatHaze and
// XScreenEffectWnd_ScreenRipple.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/math/KWVector.h"
#include "Kordwell/pc/PCCamera.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cstdint>

class XGameView;

class XScreenEffectWnd : public KWViewWnd {
public:
    // Effect flags (GetEffectFlags).
    enum : uint32_t {
        kNeedsReady = 0x1,     // draws only once IsReady agrees
        kScreenSpace = 0x2,    // the fixed screen-space camera, texture v flipped
        kSecondBatchFlag = 0x4,// the batch's depth test
        kNoCapture = 0x8,      // the drawn result is not copied back into the frame
    };
    // The camera's log bits of the set-up lines.
    static constexpr uint32_t kLogPosition = 0x01, kLogTarget = 0x02, kLogOrigin = 0x40, kLogClipSize = 0x80;
    static constexpr uint32_t kVertexColour = 0x80808080u;
    // At most this many grid vertices (columns x rows x 2 <= 200).
    static constexpr int32_t kMaxGridVertices = 100;
    // The screen-space camera: 750 units back with a 4-degree field of view.
    static constexpr float kScreenCameraDistance = 750.0f;
    static constexpr float kScreenCameraFOV = 0.06981317f;

    struct GridPoint {
        float x, y;
    };
    // One vertex as the view's polygon batch takes it; the colour's top byte is the alpha.
    struct GridVertex {
        float x, y, z, w;
        float u, v;
        uint32_t reserved;
        uint32_t colour;
    };
    static_assert(sizeof(GridVertex) == 32);

    XScreenEffectWnd();
    ~XScreenEffectWnd() override;

    // ----- Window operations -----
    // The camera set-up over the full display, once before the first update.
    bool OnFirstUpdate() override;
    // Keeps the game view's render target.
    bool OnUpdate() override;
    // The grid draw (called before the view renders each frame).
    bool OnDraw() override;

    // ----- Effect operations -----
    virtual const char* GetEffectName() const = 0;
    virtual bool ShouldDraw() { return true; }
    virtual uint32_t GetBlendMode() const = 0;
    // The effect's per-vertex function: the position starts as the grid point (x, y, 0, 0),
    // the vertex holds its texture coordinate and colour.
    virtual void MoveVertex(KWVector& position, GridVertex& vertex, int32_t column, int32_t row) = 0;
    virtual uint32_t GetEffectFlags() const = 0;
    virtual bool IsReady() { return true; }

    // Builds a columns x rows grid: positions in -1..1, texture coordinates in 0..1 (v
    // flipped in screen space). False, and an empty grid, for fewer than 2 columns or
    // rows or more than 100 vertices.
    bool SetGrid(int32_t columns, int32_t rows);
    int32_t GridVertexCount() const { return m_GridColumns * m_GridRows; }

    // The frame-step of the effects' phases: phase + step x frame factor, wrapped into
    // [-pi, pi].
    static float AdvancePhase(float phase, float step);
    // The effect strength k of row r of R for a fill level (the distortion climbs from the
    // bottom row as the fill rises), and the sign pattern s of column c, row r.
    static float RowStrength(float fill, int32_t row, int32_t rows);
    static float VertexSign(int32_t column, int32_t row);
    // The point a visibility test uses: a point within 20 units (horizontally) of the game
    // view's camera moves 0.7 units toward it, a farther one stays.
    static KWVector VisibilityTestPoint(const KWVector& point);
    // Whether the box of half size 0.1 around the visibility test point passes the frustum.
    static bool IsWorldPointShown(const KWVector& point);
    // Whether the application is paused (the game view's pause flag).
    static bool IsPaused();
    // The haze windows' update: unless paused, the base update and the phase stepped.
    void UpdateWithPhase(float& phase, float step);
    // Vertices on the grid's border get alpha 0: the effect fades out at its edge.
    void FadeBorder(GridVertex& vertex, int32_t column, int32_t row) const;

    PCCamera m_Camera;
    int32_t m_GridColumns = 0;
    int32_t m_GridRows = 0;
    GrowableArray<GridPoint> m_GridPositions{0, 16};
    GrowableArray<GridPoint> m_GridTexCoords{0, 16};
    uint32_t m_Reserved = 0;

protected:
    // Writes a camera set-up line under its log bit.
    void LogCamera(uint32_t bit, const char* format, double a, double b, double c = 0, double d = 0);
    void SetCameraTarget(const KWVector& target);
    void SetCameraPosition(const KWVector& position);

    // Whether the picture this window draws is copied into the view's target after the
    // draw: only when something reads the copy (a later effect window of the same frame,
    // or any effect window while the view does not copy its own frame every frame).
    bool IsDrawnPictureRead(const XGameView& view) const;

private:
    void SetUpScreenSpaceCamera();
    void DrawGrid(uint32_t flags);
};
