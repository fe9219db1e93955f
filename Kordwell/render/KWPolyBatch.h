#pragma once
// The polygon batch of a view: textured, coloured fans and strips of up to 29 vertices
// gathered during the frame into one store shared by all views, drawn in one pass; the
// polygons whose texture receives shadows go to the view's shadow pass instead.
#include <cstdint>

class KWTexture;

// An input vertex: x, y, z, w, u, v, a word not read, colour bytes R, G, B, A.
struct KWPolyInputVertex {
    float x, y, z, w, u, v;
    uint32_t unused;
    uint8_t r, g, b, a;
};
static_assert(sizeof(KWPolyInputVertex) == 32);

// A stored vertex: x, y, z, w, two words not written, colour A R G B, u, v.
struct KWPolyVertex {
    float x, y, z, w;
    uint32_t spare[2];
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(KWPolyVertex) == 36);

struct KWPolyRecord {
    uint32_t flags;  // the set's flags, bit 0 a strip
    uint32_t vertexCount;
    uint32_t blendMode;
    KWTexture* texture;
    KWPolyVertex vertices[29];
};

struct KWPolyBatch {
    static constexpr uint32_t kStrip = 0x1, kDepthTest = 0x2, kDepthWrite = 0x4, kCull = 0x8;
    static constexpr uint32_t kStoreSize = 1024;
    static constexpr uint32_t kMaxVertices = 29;

    uint32_t m_Count = 0;
    KWTexture* m_pTexture[2] = {};
    uint32_t m_BlendMode[2] = {};
    uint32_t m_Selector = 0;
    uint32_t m_Flags[2] = {kDepthWrite | kDepthTest, kDepthWrite | kDepthTest};

    // Stores a polygon with the selected set; nothing when the store is full or for more
    // than 29 vertices.
    void Add(uint32_t vertexCount, const void* vertices);
    void Reset();
    KWPolyRecord& Record(uint32_t i) { return s_Store[i]; }

    static KWPolyRecord s_Store[kStoreSize];
};
