#pragma once
// Windows and scene views: the least form the geometry objects need until the window
// code lands. Text printed on the current view's text grid and the polygons added to
// it are recorded, so that callers can be checked.
#include <cstdint>

#include "Kordwell/core/KWString.h"

class KWTexture;

class KWWnd {
public:
    // Prints on the current window's text grid (recorded: the latest text and a count).
    static void Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    static KWString s_LastText;
    static uint32_t s_PrintCount;
};

class KWViewWnd : public KWWnd {
public:
    void SetPolyDepth(float depth) { m_PolyDepth = depth; }
    void SetPolyTexture(KWTexture* texture) { m_pPolyTexture = texture; }
    // Adds a triangle fan (recorded: the vertex count and data of the latest call).
    void AddPolygon(uint32_t vertexCount, const void* vertices);

    float m_PolyDepth = 0.0f;
    KWTexture* m_pPolyTexture = nullptr;
    uint32_t m_PolygonCount = 0;
    uint32_t m_LastVertexCount = 0;
    const void* m_pLastVertices = nullptr;
};

// The current view (null when none is drawing).
KWViewWnd* GetCurrentView();
void SetCurrentView(KWViewWnd* view);
