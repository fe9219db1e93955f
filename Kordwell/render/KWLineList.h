#pragma once
// The 3D lines a view gathers during a frame and draws in one pass: up to 8192 vertices
// of 20 bytes {x, y, z, w, colour A R G B}, allocated and zeroed on the first line.
#include <cstdint>

struct KWLineVertex {
    float x, y, z, w;
    uint32_t colour;
};
static_assert(sizeof(KWLineVertex) == 20);

class KWLineList {
public:
    static constexpr int32_t kMaxVertices = 8192;

    KWLineList() = default;
    ~KWLineList() { Free(); }
    KWLineList(const KWLineList&) = delete;
    KWLineList& operator=(const KWLineList&) = delete;

    // Appends the two vertices; nothing once 8192 vertices are held or when the buffer
    // cannot be allocated.
    void AddLine(const KWLineVertex& from, const KWLineVertex& to);
    void Reset() { m_VertexCount = 0; }
    void Free();
    // Draws the lines in chunks of up to 16 (one draw call each); nothing when empty.
    void Draw();

    int32_t m_VertexCount = 0;
    KWLineVertex* m_pVertices = nullptr;
};
