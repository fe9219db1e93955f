#pragma once
// KWFaceVertexSource: the vertices a face query reads for one entity. When the query
// names a render instance whose animated-vertices flag (bit 0 of its flag word) is
// set, the entity's vertex buffer is locked for that instance and released when the
// source goes; otherwise the entity's own vertex array is read. Only mesh entities
// have vertices: any other kind gives none.
//
// Faces are read in place from their group: a group is {u16 texture index, u16 face
// count} followed by the faces, 10 bytes each {u16 vertex index x3, u16 material
// word, u16 triangle-index-list offset}.
#include <cstdint>
#include <cstring>

#include "Kordwell/math/KWVector.h"

struct KWDataExtent;
struct KWGeoBaseEntity;
struct KWGeoEntity;

class KWFaceVertexSource {
public:
    static constexpr uint32_t kGroupHeaderSize = 4;
    static constexpr uint32_t kFaceSize = 10;
    static constexpr uint32_t kVertexSize = 32;

    KWFaceVertexSource(KWGeoBaseEntity* entity, void* instance);
    ~KWFaceVertexSource();
    KWFaceVertexSource(const KWFaceVertexSource&) = delete;
    KWFaceVertexSource& operator=(const KWFaceVertexSource&) = delete;

    // Whether a render instance's vertices replace the entity's (null: no).
    static bool IsAnimated(const void* instance);

    // The vertex array, or null when there is none.
    const uint8_t* Vertices() const { return m_pVertices; }
    // Vertex i's position (w 0); the caller keeps i below the entity's vertex count.
    KWVector Position(uint32_t i) const
    {
        float p[3];
        std::memcpy(p, m_pVertices + size_t(i) * kVertexSize, sizeof p);
        return {p[0], p[1], p[2], 0.0f};
    }

    // Face i of a group, and the parts of a face record.
    static const uint8_t* Face(const void* group, uint32_t i)
    {
        return static_cast<const uint8_t*>(group) + kGroupHeaderSize + size_t(i) * kFaceSize;
    }
    static uint16_t FaceCount(const void* group) { return Word(group, 2); }
    static uint16_t TextureIndex(const void* group) { return Word(group, 0); }
    static uint16_t FaceVertex(const uint8_t* face, int k) { return Word(face, size_t(k) * 2); }
    static uint16_t FaceMaterial(const uint8_t* face) { return Word(face, 6); }
    static uint16_t FaceIndexListOffset(const uint8_t* face) { return Word(face, 8); }

    // The link check of a mesh's faces block (when it has one), walking the larger of
    // its two group counts: the block, its groups and faces lie inside the extent, each
    // face's vertices are below the vertex count, its index-list offset + 2 lies inside
    // the triangle index list (which lies inside too) and those three indices are below
    // the vertex count; each group's texture index is below the file's texture count when the file
    // has textures (without a texture table faces simply answer no colour).
    // Reports through KWGeoLinkFailed.
    static bool CheckFaces(KWGeoEntity* mesh, const KWDataExtent& extent, uint32_t textureCount);

    // The face's three corners placed by the matrix (w 1 in, w 0 out).
    void PlacedCorners(const uint8_t* face, const struct KWMatrix& matrix, KWVector out[3]) const;

private:
    static uint16_t Word(const void* p, size_t at)
    {
        uint16_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(p) + at, 2);
        return v;
    }

    KWGeoBaseEntity* m_pEntity = nullptr;
    const uint8_t* m_pVertices = nullptr;
    uint32_t m_Instance = 0;  // the locked instance (32-bit address)
    bool m_Locked = false;
};
