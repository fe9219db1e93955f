#pragma once
// A level map whose shadow casts find one floor face, for the ground probes and the
// lighting taken from the floor: the face is the first of a flat one-triangle floor mesh
// (height 0, round the origin, 20 units across) whose vertex colours a test sets. The
// mesh goes into the map file through MapFileFixture's `extra` step (AddFloorMesh); the
// map answers no face until SetFloor names the linked mesh. The item environment that
// the map is added to owns it; the map file fixture must outlive it.
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/TestItemEnv.h"

#include <cstdint>
#include <cstring>

namespace TestSupport {

class FloorFaceMap : public KWItemAnimator_Map {
public:
    // The floor (height 0) is found only by a cast whose height range holds it.
    void ShadowCastQuery(KWShadowCastQuery* query) override
    {
        if (!m_Entity || !(query->m_Lower <= 0.0f && 0.0f <= query->m_Upper)) return;
        query->m_Results[0].m_FaceHit.Init(m_Entity, nullptr, m_Group, m_Group + 4);
        query->m_Results[0].m_Height = 0.0f;
        query->m_ResultFlags |= 0x01;
    }
    // The floor mesh the shadow casts find from now on (null: none).
    void SetFloor(KWGeoBaseEntity* floor)
    {
        m_Entity = floor;
        m_Group = floor ? reinterpret_cast<KWGeoEntity*>(floor)->FacesBlock() + 8 : nullptr;
    }

    // The floor triangle's mesh under the code, its one face of material 0x0001.
    static void AddFloorMesh(GeoFileBuilder& b, HashCode code)
    {
        MeshSpec m;
        m.vertices = {{-10, 0, -10, 0, 1, 0, 0, 0}, {10, 0, -10, 0, 1, 0, 1, 0}, {0, 0, 10, 0, 1, 0, 0, 1}};
        m.colours = {0x7F000000u, 0x7F000000u, 0x7F000000u};
        m.indices = {0, 1, 2};
        m.textures = {0};
        m.faceGroups = {{0, {{{0, 1, 2}, 0x0001}}}};
        b.AddEntityEntry(code, b.AddMesh(0, m));
    }
    // The floor mesh of the linked map file.
    static KWGeoBaseEntity* Floor(MapFileFixture& maps, HashCode code)
    {
        return maps.Image().Header()->FindEntity(code)->m_Entry.Target<KWGeoBaseEntity>();
    }
    // Every vertex of the floor takes the colour word (bytes B, G, R, A: x, y, z = R, G, B
    // / 128).
    static void SetFloorColour(KWGeoBaseEntity* floor, uint32_t colour)
    {
        auto* colours = const_cast<uint8_t*>(reinterpret_cast<KWGeoEntity*>(floor)->VertexColours());
        for (int v = 0; v < 3; ++v) std::memcpy(colours + 4 * v, &colour, 4);
    }

private:
    KWGeoBaseEntity* m_Entity = nullptr;
    const uint8_t* m_Group = nullptr;
};

}  // namespace TestSupport
