/*
 * Answers sphere, contact, ray, shadow and collision queries against one map, and ties that map to
 * its geometry file and to the item environment. Bind resolves the reference, registers the map to
 * obtain an index and prepares the run-time state; the queries then resolve the map again through
 * GetGeoMap and give up when it or the file image is absent. A query picks its zones by position,
 * tests the zones' own geometry and goes on to placed objects, whose boxes are checked before
 * their geometry. Results travel back in the caller's query object, which also carries the level
 * choice.
 */
#include "Kordwell/world/KWItemAnimator_Map.h"

#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWGeoCollisionMesh.h"
#include "Kordwell/physics/KWSphereQuery.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoMap.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

const KWClassRecord KWItemAnimator_Map::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Map",
                                                   sizeof(KWItemAnimator_Map), &KWItemAnimator_Map::Create, nullptr};

KWItemAnimator_Map::KWItemAnimator_Map() = default;

KWItemAnimator_Map::~KWItemAnimator_Map() = default;

void* KWItemAnimator_Map::Create()
{
    void* mem = MemAlloc(sizeof(KWItemAnimator_Map));
    // A failed allocation gives null instead of running the constructor on no memory.
    return mem ? new (mem) KWItemAnimator_Map() : nullptr;
}

KWGeoMap* KWItemAnimator_Map::GetGeoMap() const
{
    const KWGeoTableEntry* e = m_GeoRef.FindMap();
    return e ? e->Target<KWGeoMap>() : nullptr;
}

bool KWItemAnimator_Map::Bind(KWGeoFile* file, uint32_t hashCode)
{
    // The reference goes in first because GetGeoMap reads it. When the map does not resolve, Bind
    // returns false with the reference and the state's file and code already set.
    m_GeoRef.Set(file, hashCode);
    m_State.m_pFile = file;
    m_State.m_Code = hashCode;
    KWGeoMap* map = GetGeoMap();
    if (!map) return false;
    // RegisterMap returns the record index in the high byte, so a map with record 1 gives 0x0100
    // and the shift leaves 1. Without an environment m_MapIndex keeps its earlier value, which
    // starts at 0.
    if (KWItemEnv* env = KWItemEnv::GetInstance()) m_MapIndex = env->RegisterMap(file->GetImage(), map) >> 8;
    m_State.InitState(file->GetImage(), map, m_MapIndex);
    m_Candidates.SetCount(m_Candidates.GetCount(), 64);
    map->GetBounds(&m_Bounds);
    return true;
}

bool KWItemAnimator_Map::GetBounds(KWBox* box, uint32_t flags)
{
    KWBox own = m_Bounds;
    TransformBounds(&own, box, flags);
    return true;
}

// ----- Collision slots -----

namespace {

constexpr int kMaxZones = 16;

// The zone's sub-zone object as an entity, or null.
KWGeoBaseEntity* ZoneEntity(const KWGeoFileHeader* h, const KWGeoMapZone& zone)
{
    KWGeoCommonObject* o = h->GetSubZoneObject(zone.m_SubZone);
    return o && o->IsKindOf(&KWGeoBaseEntity::s_Class) ? reinterpret_cast<KWGeoBaseEntity*>(o) : nullptr;
}

const KWGeoCollisionMesh* CollisionMesh(KWGeoBaseEntity* e, const KWLevelChoice& levels)
{
    // The selection gets the address of e, so the mesh is then looked up on whatever level it
    // leaves there, which need not be the entity passed in.
    if (!e || !levels.SelectCollisionLevel(&e)) return nullptr;
    return static_cast<const KWGeoCollisionMesh*>(e->FindOptionalPart(KWGeoBaseEntity::kCollisionMeshPart));
}

// Query geometry (flag 0x100) at an acceptable render level, or null.
KWGeoBaseEntity* RenderLevel(KWGeoBaseEntity* e, const KWLevelChoice& levels)
{
    if (!e || !(e->m_Flags & 0x100) || !levels.SelectRenderLevel(&e)) return nullptr;
    return e;
}

KWGeoBaseEntity* ObjectEntity(const KWGeoFileHeader* h, const KWMapObject& o)
{
    return h->GetEntityObject<KWGeoBaseEntity>(o.m_EntityCode);
}

// The ray moved into the frame of a matrix of rotation and translation.
void RayIntoFrame(KWRayQuery* q, const KWMatrix& m)
{
    // Subtracting the translation and multiplying by the transposed rotation undoes the matrix;
    // the transpose is the inverse only while the matrix has no scale. The world start and delta
    // stay as they were, so the same query can be moved into one frame after another.
    const KWVector d = {q->m_Start.x - m.m[3][0], q->m_Start.y - m.m[3][1], q->m_Start.z - m.m[3][2], 0.0f};
    const KWMatrix back = m.Transpose3x3();
    Vec3TransformNormal(&q->m_LocalOrigin, &d, &back);
    q->m_LocalOrigin.w = 1.0f;
    Vec3TransformNormal(&q->m_LocalDirection, &q->m_Delta, &back);
    q->m_LocalDirection.w = 0.0f;
}

}  // namespace

// Shared walk behind SphereQuery and ContactQuery. The ask callback runs the actual mesh test and
// gets the mesh's matrix: identity for zone geometry, the object's own for placed objects. Nothing
// removes duplicates, so an object listed by two gathered zones is asked twice.
template <typename Query, typename Ask>
static bool SphereWalk(KWItemAnimator_Map* self, Query* q, const KWVector& centre, float radius, Ask ask)
{
    KWGeoMap* map = self->GetGeoMap();
    KWGeoFileHeader* h = map && self->m_GeoRef.m_pFile ? self->m_GeoRef.m_pFile->GetImage() : nullptr;
    if (!h) return false;
    int zones[kMaxZones];
    const int n = map->GatherZonesInRange(centre, radius, zones, kMaxZones);
    bool result = false;
    for (int i = 0; i < n; ++i) {
        const KWGeoMapZone* zone = map->GetZone(zones[i]);
        if (!zone) continue;
        if (const KWGeoCollisionMesh* mesh = CollisionMesh(ZoneEntity(h, *zone), q->m_Levels))
            result = ask(mesh, KWMatrix::Identity());
        const KWGeoMapObjectList* list = zone->Objects();
        const uint16_t* indices = list ? list->Indices() : nullptr;
        for (int32_t k = 0; indices && k < list->m_Count; ++k) {
            KWMapObject* o = self->m_State.GetObject(indices[k]);
            // The box test allows one unit beyond the radius: with radius 2, a centre up to 3
            // units outside the box still reaches the mesh test.
            if (!o || !o->m_Box.ContainsPointWithMargin(centre, radius + 1.0f)) continue;
            if (const KWGeoCollisionMesh* mesh = CollisionMesh(ObjectEntity(h, *o), q->m_Levels))
                result |= ask(mesh, o->m_Matrix);
        }
    }
    return result;
}

bool KWItemAnimator_Map::SphereQuery(const KWMatrix*, KWSphereQuery* query, uint32_t*)
{
    const bool hit = SphereWalk(this, query, query->m_Centre, query->m_Radius,
                                [&](const KWGeoCollisionMesh* mesh, const KWMatrix& m) { return mesh->SphereQuery(m, query); });
    // Written only on a reported hit, so a miss leaves a placement recorded by an earlier test in
    // place.
    if (hit) query->m_HitPlacement = this;
    return hit;
}

bool KWItemAnimator_Map::ContactQuery(const KWMatrix*, KWSphereContactQuery* query, uint32_t*)
{
    return SphereWalk(this, query, query->m_Centre, query->m_Radius,
                      [&](const KWGeoCollisionMesh* mesh, const KWMatrix& m) { return mesh->ContactQuery(m, query); });
}

void KWItemAnimator_Map::RayQuery(const KWMatrix*, KWRayQuery* query, uint32_t*)
{
    KWGeoMap* map = GetGeoMap();
    KWGeoFileHeader* h = map && m_GeoRef.m_pFile ? m_GeoRef.m_pFile->GetImage() : nullptr;
    if (!h) return;
    int16_t zones[16];
    const KWVector end = {query->m_Start.x + query->m_Delta.x, query->m_Start.y + query->m_Delta.y,
                          query->m_Start.z + query->m_Delta.z, query->m_Start.w};
    const int n = map->ZonesAlongSegment(query->m_Start, end, zones);
    const KWMatrix identity = KWMatrix::Identity();
    for (int i = 0; i < n; ++i) {
        const KWGeoMapZone* zone = map->GetZone(zones[i]);
        if (!zone) continue;
        if (KWGeoBaseEntity* e = RenderLevel(ZoneEntity(h, *zone), query->m_Levels)) {
            // Zone geometry needs no move, yet the local origin and direction must be refilled,
            // because an object of the previous zone may have left them in its own frame.
            RayIntoFrame(query, identity);
            query->ComputeSegmentBounds();
            if (e->DoRayCast(query, nullptr, 0)) {
                query->SetHitItem(this);
                if (query->m_StopAtFirstHit) return;
            }
        }
        // Leaves out this zone's objects but goes on to the geometry of the remaining zones.
        if (query->m_Levels.m_LevelFlags & kSkipObjects) continue;
        const KWGeoMapObjectList* list = zone->Objects();
        KWGeoMapObjectNode* tree = list ? list->Tree() : nullptr;
        if (!tree) continue;
        uint32_t found[256];
        const int count = map->CollectObjectsAlongRay(tree, *query, found, 256);
        for (int k = 0; k < count; ++k) {
            KWMapObject* o = m_State.GetObject(found[k]);
            // The segment test uses the world-space start and delta, which RayIntoFrame does not
            // touch, so it stays valid after earlier objects were cast against.
            if (!o || !o->m_Box.Overlaps(query->m_Bounds) || !o->m_Box.IntersectsSegment(query->m_Start, query->m_Delta))
                continue;
            KWGeoBaseEntity* e = RenderLevel(ObjectEntity(h, *o), query->m_Levels);
            if (!e) continue;
            RayIntoFrame(query, o->m_Matrix);
            query->ComputeSegmentBounds();
            if (e->DoRayCast(query, &o->m_Buffers, 0)) {
                query->SetHitItem(this);
                if (query->m_StopAtFirstHit) return;
            }
        }
    }
}

void KWItemAnimator_Map::ShadowCastQuery(KWShadowCastQuery* query)
{
    KWGeoMap* map = GetGeoMap();
    KWGeoFileHeader* h = map && m_GeoRef.m_pFile ? m_GeoRef.m_pFile->GetImage() : nullptr;
    if (!h) return;
    const KWGeoMapZone* zone = map->GetZone(map->GetZoneIndexAt(query->m_Position));
    if (!zone) return;
    if (KWGeoBaseEntity* e = RenderLevel(ZoneEntity(h, *zone), query->m_Levels)) e->DoShadowCast(query);
    if (query->m_Levels.m_LevelFlags & kSkipObjects) return;
    // A thin column one unit to each side of the position: at x 10 it spans 9 to 11, and in height
    // it runs from m_Lower to m_Upper.
    const KWBox column = {{query->m_Position.x - 1, query->m_Lower, query->m_Position.z - 1, 0},
                          {query->m_Position.x + 1, query->m_Upper, query->m_Position.z + 1, 0}};
    for (KWMapObject& o : m_State.m_Objects) {
        if (!o.m_Box.Overlaps(column)) continue;
        KWGeoBaseEntity* e = RenderLevel(ObjectEntity(h, o), query->m_Levels);
        if (!e) continue;
        // Into the object's frame and back; the heights move by its vertical offset.
        const KWVector saved = query->m_Position;
        const KWVector d = {saved.x - o.m_Matrix.m[3][0], saved.y - o.m_Matrix.m[3][1], saved.z - o.m_Matrix.m[3][2], 0};
        const KWMatrix back = o.m_Matrix.Transpose3x3();
        Vec3TransformNormal(&query->m_Position, &d, &back);
        // For an object raised by 5, a lower limit of 0 becomes -5 during the cast. Stored results
        // shift too, so old and new heights share one frame while DoShadowCast runs, and the loop
        // after it brings both back. Only the translation is applied, which fits rotations that
        // keep y vertical.
        const float dy = o.m_Matrix.m[3][1];
        query->m_Lower -= dy;
        query->m_Upper -= dy;
        for (auto& r : query->m_Results) r.m_Height -= dy;
        e->DoShadowCast(query);
        query->m_Position = saved;
        query->m_Lower += dy;
        query->m_Upper += dy;
        for (auto& r : query->m_Results) r.m_Height += dy;
    }
}

void KWItemAnimator_Map::Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    KWGeoMap* map = GetGeoMap();
    KWGeoFileHeader* h = map && m_GeoRef.m_pFile ? m_GeoRef.m_pFile->GetImage() : nullptr;
    if (!h) return;
    const uint32_t flags = matrixFlags ? *matrixFlags : 0;
    int zones[kMaxZones];
    int n;
    if (list->m_QueryFlags & 2) {
        n = map->GatherZonesInRange(list->m_QueryCentre, list->m_QueryRadius, zones, kMaxZones);
    } else {
        zones[0] = map->GetZoneIndexAt(list->m_QueryCentre);
        n = 1;
    }
    const KWMatrix matrix = world ? *world : KWMatrix::Identity();
    for (int i = 0; i < n; ++i) {
        const KWGeoMapZone* zone = map->GetZone(zones[i]);
        if (!zone) continue;
        if (KWGeoBaseEntity* e = RenderLevel(ZoneEntity(h, *zone), list->m_Levels)) {
            // Zone candidates carry no placement and sub-index -1, which tells them apart from
            // those of placed objects, which carry this animator and an index from 0.
            list->m_pCurrentPlacement = nullptr;
            list->m_Matrix = matrix;
            list->m_CurrentSubIndex = -1;
            e->GatherCollisionCandidates(list, nullptr, 0, flags);
        }
    }
    if (list->m_Levels.m_LevelFlags & kSkipObjects) return;
    // Objects come from the first zone's tree alone, even when neighbours were gathered.
    const KWGeoMapZone* first = n > 0 ? map->GetZone(zones[0]) : nullptr;
    const KWGeoMapObjectList* objects = first ? first->Objects() : nullptr;
    KWGeoMapObjectNode* tree = objects ? objects->Tree() : nullptr;
    if (!tree) return;
    // Sized before the walk because CollectObjectsInSphere writes straight into the array's
    // memory, up to 256 indices.
    m_Candidates.SetCount(256, -1);
    const int count =
        map->CollectObjectsInSphere(tree, list->m_QueryCentre, list->m_QueryRadius, m_Candidates.GetData(), 256);
    for (int k = 0; k < count; ++k) {
        KWMapObject* o = m_State.GetObject(m_Candidates[k]);
        if (!o || !o->m_Box.ContainsPointWithMargin(list->m_QueryCentre, list->m_QueryRadius)) continue;
        KWGeoBaseEntity* e = RenderLevel(ObjectEntity(h, *o), list->m_Levels);
        if (!e) continue;
        list->m_pCurrentPlacement = this;
        list->m_Matrix = o->m_Matrix;
        // The sub-index is the position in m_Candidates, not the object index, so it leads back to
        // the object only until the next Collide refills that array.
        list->m_CurrentSubIndex = k;
        e->GatherCollisionCandidates(list, &o->m_Buffers, 0, (o->m_Flags & 4) ? (flags | 2) : flags);
    }
}
