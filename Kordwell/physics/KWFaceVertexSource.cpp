/*
 * Chooses the vertex array that face queries read for an entity, places face corners with a
 * matrix, and validates a mesh's faces block at link time. The constructor picks either the
 * instance's buffer, which it locks, or the entity's own array, and the destructor undoes the
 * lock. PlacedCorners reads through that choice without bounds tests; the limits on face vertex
 * indices are the ones CheckFaces enforces.
 */
#include "Kordwell/physics/KWFaceVertexSource.h"

#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/core/KWDataExtent.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"

// Without an m_InstanceFlags callback installed, an instance counts as not animated, so the
// entity's own vertices are used.
bool KWFaceVertexSource::IsAnimated(const void* instance)
{
    return instance && g_AppCreation.m_InstanceFlags && (g_AppCreation.m_InstanceFlags(instance) & 1u) != 0;
}

KWFaceVertexSource::KWFaceVertexSource(KWGeoBaseEntity* entity, void* instance)
{
    // Returning here leaves the member defaults, null vertices and no lock, so the destructor does
    // nothing.
    if (!entity || !entity->IsKindOf(&KWGeoEntity::s_Class)) return;
    m_pEntity = entity;
    if (IsAnimated(instance)) {
        m_Instance = Platform::ToAddr32(instance);
        m_pVertices = static_cast<const uint8_t*>(entity->GetVertexBuffer(m_Instance, 1));
        m_Locked = true;  // every lock is paired with a release, even one that gave nothing
    } else {
        m_pVertices = reinterpret_cast<KWGeoEntity*>(entity)->Vertices();
    }
}

KWFaceVertexSource::~KWFaceVertexSource()
{
    if (m_Locked) m_pEntity->ReleaseVertexBuffer(m_Instance);
}

// Needs a non-null Vertices(), since Position reads without testing it.
void KWFaceVertexSource::PlacedCorners(const uint8_t* face, const KWMatrix& matrix, KWVector out[3]) const
{
    for (int k = 0; k < 3; ++k) {
        const KWVector p = Position(FaceVertex(face, k));
        out[k] = TransformVector4({p.x, p.y, p.z, 1.0f}, matrix);
        out[k].w = 0.0f;
    }
}

bool KWFaceVertexSource::CheckFaces(KWGeoEntity* mesh, const KWDataExtent& extent, uint32_t textureCount)
{
    const uint8_t* block = mesh->FacesBlock();
    if (!block) return true;
    if (!extent.Contains(block, 8)) {
        KWGeoLinkFailed("a mesh entity's faces block lies outside its part");
        return false;
    }
    const uint32_t vertexCount = mesh->VertexCount();
    // With no index list the count is 0, so any face fails the offset test below and indices is
    // never read through null.
    const uint32_t indexCount = mesh->Indices() ? mesh->IndexCount() : 0;
    const uint16_t* indices = mesh->Indices();
    if (indices && !extent.Contains(indices, size_t(indexCount) * 2)) {
        KWGeoLinkFailed("a mesh entity's triangle index list lies outside its part");
        return false;
    }
    const uint32_t groups = Word(block, 0) > Word(block, 2) ? Word(block, 0) : Word(block, 2);
    const uint8_t* group = block + 8;
    for (uint32_t g = 0; g < groups; ++g) {
        // The header must be inside before its face count can be read; a group of 3 faces then
        // needs 4 + 3 * 10 = 34 bytes.
        if (!extent.Contains(group, kGroupHeaderSize) ||
            !extent.Contains(group, kGroupHeaderSize + size_t(FaceCount(group)) * kFaceSize)) {
            KWGeoLinkFailed("a mesh entity's face group %u lies outside its part", g);
            return false;
        }
        // A file without a texture table is allowed: its faces answer no colour.
        if (textureCount > 0 && TextureIndex(group) >= textureCount) {
            KWGeoLinkFailed("a mesh entity's face group %u names texture %u of %u", g, TextureIndex(group),
                            textureCount);
            return false;
        }
        const uint32_t faces = FaceCount(group);
        for (uint32_t f = 0; f < faces; ++f) {
            const uint8_t* face = Face(group, f);
            for (int k = 0; k < 3; ++k) {
                if (FaceVertex(face, k) >= vertexCount) {
                    KWGeoLinkFailed("a mesh entity's face %u of group %u names vertex %u of %u", f, g,
                                    FaceVertex(face, k), vertexCount);
                    return false;
                }
            }
            const uint32_t at = FaceIndexListOffset(face);
            // Offset 9 of 12 indices passes, as 9 + 3 is not above 12; offset 10 fails.
            if (size_t(at) + 3 > indexCount) {
                KWGeoLinkFailed("a mesh entity's face %u of group %u has index-list offset %u of %u", f, g, at,
                                indexCount);
                return false;
            }
            for (int k = 0; k < 3; ++k) {
                if (indices[at + k] >= vertexCount) {
                    KWGeoLinkFailed("a mesh entity's face %u of group %u renders vertex %u of %u", f, g,
                                    indices[at + k], vertexCount);
                    return false;
                }
            }
        }
        // One past the last face is where the next group's header starts.
        group = Face(group, faces);
    }
    return true;
}
