/*
 * Finds the contacts between a body's collision shapes and nearby mesh faces, sorts them and works
 * out the offset that frees the body, and also implements the ray, shadow cast and face-hit
 * records. A list runs in a fixed order: Init, shapes and placement set, bounding sphere,
 * candidates gathered, CollideMeshes, ClassifyContacts, CollideShape. Faces are tested in the
 * body's frame, contacts are kept in world space, and the response measures them again as the
 * offset moves. Candidates and contacts sit in two static pools behind one flag. Face hits keep
 * raw pointers into a loaded file and compare its generation before reading them.
 */
#include "Kordwell/physics/KWCollisionList.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWFaceVertexSource.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/render/KWTexturePool.h"
#include "Kordwell/world/KWBoundsTree.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Platform/Address32.h"

namespace {

// The two pools every list shares, and whether a list holds them.
KWCollisionCandidate s_CandidatePool[KWCollisionList::kCandidatePoolSize];
KWContact s_ContactPool[KWCollisionList::kContactPoolSize];
// Raised by Init and lowered by the destructor of the list that owns the pools; a copy never owns
// them, so its end leaves the flag alone.
bool s_PoolsHeld = false;

// p as a point (w 1) times the matrix, stored with w 0; inline, in TransformVector4's
// order of operations (the face loop places three vertices a face).
inline KWVector PlacePoint(const KWVector& p, const KWMatrix& m)
{
    // p.w is not read: the 1.0f factor adds the translation row even to a point stored with w 0.
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + 1.0f * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + 1.0f * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + 1.0f * m.m[3][2], 0.0f};
}

KWVector XYZ(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

void KWFaceHit::Init(KWGeoBaseEntity* entity, void* instance, const void* group, const void* face)
{
    m_pEntity = entity;
    m_pInstance = instance;
    m_pGroup = group;
    m_pFace = face;
    Revalidate();
}

void KWFaceHit::Revalidate()
{
    // Without an entity the old file and generation stay in place; IsValid tests the entity first,
    // so the record still counts as empty.
    if (!m_pEntity) return;
    m_pFile = m_pEntity->File();
    m_Generation = m_pFile ? m_pFile->GetGeneration() : 0;
}

bool KWFaceHit::IsValid() const
{
    // The generation is read through m_pFile, so the file object must outlive this record even
    // when its contents are unloaded. The entity's own memory is not touched here, which lets
    // callers test before they dereference it.
    return m_pEntity && m_pFile && m_pFile->GetGeneration() == m_Generation;
}

KWGeoBaseEntity* KWFaceHit::GetEntity() const { return IsValid() ? m_pEntity : nullptr; }

uint16_t KWFaceHit::GetMaterial() const
{
    // IsValid does not cover m_pFace, hence the second test. The material word sits in bytes 6 and
    // 7 of the record and is copied out, so no alignment is assumed.
    if (!IsValid() || !m_pFace) return 0;
    uint16_t material;
    std::memcpy(&material, static_cast<const uint8_t*>(m_pFace) + 6, 2);
    return material;
}

void KWRayQuery::Init(const KWVector& start, const KWVector& direction, int32_t level, uint32_t levelFlags,
                      uint32_t includeMask, uint32_t excludeMask)
{
    m_Start = start;
    m_Delta = direction;
    m_Levels = {level, levelFlags};
    m_IncludeMask = includeMask;
    m_ExcludeMask = excludeMask;
    m_HitFraction = 1.0f;
    m_pHitItem = nullptr;
    m_HitFlags = 0;
    m_StopAtFirstHit = 0;
    // Must come last, as it reads the start, delta and fraction set above; at fraction 1 the box
    // spans the whole ray. m_FaceHit and m_HitPlane are not reset by Init, so read them only when
    // IsHit is true.
    ComputeBounds();
}

KWVector KWRayQuery::GetHitPoint() const { return m_Start + m_Delta * m_HitFraction; }

// The box follows m_HitFraction only when this is called again, so a nearer hit needs a new call
// to shrink it. Start x 10, delta x -4 and fraction 0.5 end at 8, giving x bounds 8 to 10.
void KWRayQuery::ComputeBounds()
{
    const KWVector end = GetHitPoint();
    m_Bounds.m_Min = {std::fmin(m_Start.x, end.x), std::fmin(m_Start.y, end.y), std::fmin(m_Start.z, end.z),
                      std::fmin(m_Start.w, end.w)};
    m_Bounds.m_Max = {std::fmax(m_Start.x, end.x), std::fmax(m_Start.y, end.y), std::fmax(m_Start.z, end.z),
                      std::fmax(m_Start.w, end.w)};
}

// Needs the local origin and direction already set for the entity under test. The world fraction
// is used unchanged, because a fraction along the segment is the same in both frames.
void KWRayQuery::ComputeSegmentBounds()
{
    const KWVector& a = m_LocalOrigin;
    const KWVector b = m_LocalOrigin + m_LocalDirection * m_HitFraction;
    m_LocalBounds.m_Min = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
    m_LocalBounds.m_Max = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
}

void KWRayQuery::SetHitItem(KWPlacementItem* placement)
{
    m_pHitItem = placement;
    // This stamps the record with the file's present generation, so call it while the hit entity
    // is still loaded.
    m_FaceHit.Revalidate();
}

void KWShadowCastQuery::Init(const KWVector& position, float floorLimit, float ceilingLimit, int32_t level,
                             uint32_t levelFlags)
{
    m_Position = position;
    m_Lower = floorLimit;
    m_Upper = ceilingLimit;
    m_Levels = {level, levelFlags};
    for (int k = 0; k < 4; ++k) {
        m_Results[k].m_Height = k < 2 ? floorLimit : ceilingLimit;
        // Clearing file and entity is enough to make IsValid fail. The slot's vertices, group and
        // face pointers keep their old values, so read a slot only when its bit in m_ResultFlags
        // is set.
        m_Results[k].m_FaceHit.m_pFile = nullptr;
        m_Results[k].m_FaceHit.m_pEntity = nullptr;
    }
    m_ResultFlags = 0;
}

// The records are shared but the counts are separate, so a source and its copy that both append
// write to the same slots. A new member has to be added to this initialiser list by hand, or
// copies will not carry it.
KWCollisionList::KWCollisionList(const KWCollisionList& other)
    : m_Candidates(other.m_Candidates),
      m_Count(other.m_Count),
      m_Capacity(other.m_Capacity),
      m_QueryCentre(other.m_QueryCentre),
      m_QueryRadius(other.m_QueryRadius),
      m_pShapes(other.m_pShapes),
      m_ShapeCount(other.m_ShapeCount),
      m_pCurrentPlacement(other.m_pCurrentPlacement),
      m_CurrentSubIndex(other.m_CurrentSubIndex),
      m_Matrix(other.m_Matrix),
      m_Contacts(other.m_Contacts),
      m_ContactCount(other.m_ContactCount),
      m_ContactCapacity(other.m_ContactCapacity),
      m_CandidateInverse(other.m_CandidateInverse),
      m_ListInverse(other.m_ListInverse),
      m_Placement(other.m_Placement),
      m_Levels(other.m_Levels),
      m_QueryFlags(other.m_QueryFlags),
      m_OwnsPools(false)
{
}

KWCollisionList::~KWCollisionList()
{
    if (m_OwnsPools) s_PoolsHeld = false;
}

void KWCollisionList::Init()
{
    // The owner may call Init again: m_OwnsPools sends it to the other branch, which empties the
    // list and keeps the pools.
    if (!m_OwnsPools && s_PoolsHeld) {
        KWLogWarning("KWCollisionList::Init - the candidate and contact pools are held by another list; "
                     "this list gathers and generates nothing");
        m_Candidates = s_CandidatePool;
        // The pointers are still set, so it is the capacity of 0 that keeps this list from
        // writing: IsFull is true at once and CollideMesh returns before it adds a contact.
        m_Capacity = 0;
        m_Contacts = s_ContactPool;
        m_ContactCapacity = 0;
    } else {
        s_PoolsHeld = true;
        m_OwnsPools = true;
        m_Candidates = s_CandidatePool;
        m_Capacity = kCandidatePoolSize;
        m_Contacts = s_ContactPool;
        m_ContactCapacity = kContactPoolSize;
    }
    m_Count = 0;
    m_ContactCount = 0;
    m_Levels = {0, 0};
    m_pShapes = nullptr;
    m_ShapeCount = 0;
    m_QueryFlags = 0;
}

float KWCollisionList::FarthestExtent(KWVector* direction, const KWMatrix& matrix) const
{
    const KWVector centre = XYZ(m_QueryCentre);
    float best = 0.0f;
    KWVector bestVector = {0.0f, 0.0f, 0.0f, 0.0f};
    // The vector leads to the shape's core point and leaves out the radius, while the distance
    // includes it: a sphere of radius 1 whose centre is 3 away gives distance 4 and a vector of
    // length 3. On a tie the earlier shape stays.
    auto offer = [&](const KWVector& point, float extra) {
        const KWVector v = XYZ(point) - centre;
        const float d = Length3(v) + extra;
        if (d > best) {
            best = d;
            bestVector = v;
        }
    };
    for (uint32_t i = 0; i < m_ShapeCount; ++i) {
        // Transform changes the shape in place, so it works on a copy; m_pShapes must stay in the
        // body's frame.
        KWCollisionShape s = m_pShapes[i];
        s.Transform(matrix);
        switch (s.GetType()) {
        case static_cast<int32_t>(KWShapeType::Sphere): offer(s.m_Slots[0], s.m_Slots[1].x); break;
        case static_cast<int32_t>(KWShapeType::Capsule): {
            // Slot 0 is one end of the core segment and slot 1 the vector to the other end. The
            // farthest point of a capsule lies beyond its farther end by the radius in slot 2.
            const KWVector a = XYZ(s.m_Slots[0]), b = XYZ(s.m_Slots[0] + s.m_Slots[1]);
            offer(Length3(a - centre) >= Length3(b - centre) ? a : b, s.m_Slots[2].x);
            break;
        }
        case static_cast<int32_t>(KWShapeType::OrientedBox): {
            // The corner farthest from the centre: along each axis the half extent on
            // the side that points away from the centre, seen from the box's centre.
            KWVector corner = XYZ(s.m_Slots[0]);
            const KWVector away = corner - centre;
            const float extents[3] = {s.m_Slots[3].x, s.m_Slots[3].y, s.m_Slots[3].z};
            for (int k = 0; k < 3; ++k) {
                KWVector axis;
                s.GetAxis(&axis, k);
                axis = XYZ(axis);
                // An axis at right angles to `away` takes the negative side; both sides are then
                // equally far, so the distance is the same.
                corner = corner + axis * (Dot3(axis, away) > 0.0f ? extents[k] : -extents[k]);
            }
            offer(corner, 0.0f);
            break;
        }
        default: break;  // rounded rectangles and unknown kinds do not count
        }
    }
    *direction = bestVector;
    return best;
}

void KWCollisionList::ComputeBoundingSphere(const KWMatrix& matrix, int passes)
{
    // Without shapes the query sphere keeps its earlier values.
    if (m_ShapeCount == 0) return;
    if (m_ShapeCount == 1) {
        const KWCollisionShape& s = m_pShapes[0];
        KWVector centre;
        float radius;
        switch (s.GetType()) {
        case static_cast<int32_t>(KWShapeType::Sphere):
            centre = s.m_Slots[0];
            radius = s.m_Slots[1].x;
            break;
        case static_cast<int32_t>(KWShapeType::Capsule):
            // The sphere sits at the middle of the segment: length 2 and radius 0.5 give 1 + 0.5 =
            // 1.5.
            centre = s.m_Slots[0] + s.m_Slots[1] * 0.5f;
            radius = 0.5f * Length3(s.m_Slots[1]) + s.m_Slots[2].x;
            break;
        default:
            centre = s.m_Slots[0];
            // Slot 3 holds a box's half extents, so the radius is the half diagonal: 1, 2 and 2
            // give 3.
            radius = Length3(XYZ(s.m_Slots[3]));
            break;
        }
        m_QueryCentre = PlacePoint(centre, matrix);
        // The radius comes from the unplaced shape, so only the centre follows the matrix; a scale
        // in the matrix would not reach it.
        m_QueryRadius = radius;
        return;
    }

    // Two spheres of radius 1 at x 0 and x 4 show the walk: from x 0 the farthest extent is 5 and
    // the step 2. The first pass moves to x 2 and finds 3; the second steps back by 1 to x 1 and
    // finds 4, so x 2 with radius 3 is kept.
    KWVector first;
    m_pShapes[0].GetCentre(&first);
    m_QueryCentre = PlacePoint(first, matrix);
    KWVector direction;
    float radius = FarthestExtent(&direction, matrix);
    KWVector bestCentre = m_QueryCentre;
    // Taken before the direction is normalised, as its length is the distance to the farthest core
    // point.
    float step = 0.5f * Length3(direction);
    direction = NormaliseIfLonger4(direction, 1e-5f);
    for (int pass = 0; pass < passes; ++pass) {
        // FarthestExtent measures from m_QueryCentre, so each trial centre has to be written to
        // the member before the call.
        m_QueryCentre = XYZ(m_QueryCentre + direction * step);
        const float r = FarthestExtent(&direction, matrix);
        if (r < radius) {
            radius = r;
            bestCentre = m_QueryCentre;  // the centre that belongs to the smallest radius
        }
        direction = NormaliseIfLonger4(direction, 1e-5f);
        step *= 0.5f;
    }
    m_QueryCentre = bestCentre;
    m_QueryRadius = radius;
}

// ----- Classification and response -----

namespace {

// A vector no longer than the limit comes back unscaled, not as zero and not as a unit vector, so
// dot products with it stay close to 0.
KWVector NormaliseAbove(const KWVector& v, float limit)
{
    const float len = Length3(v);
    return len > limit ? KWVector{v.x / len, v.y / len, v.z / len, 0.0f} : KWVector{v.x, v.y, v.z, 0.0f};
}

// The face's three corners placed by the candidate's matrix (world space).
bool ContactTriangle(const KWContact& c, KWVector corners[3])
{
    // The contact points into the candidate pool, so the corners can be had only while the
    // candidates it was made from are still in place.
    const KWCollisionCandidate* cand = c.m_pCandidate;
    if (!cand || !c.m_pGroup) return false;
    KWFaceVertexSource source(cand->m_pEntity, cand->m_pRecord);
    if (!source.Vertices()) return false;
    source.PlacedCorners(KWFaceVertexSource::Face(c.m_pGroup, c.m_FaceIndex), cand->m_Matrix, corners);
    return true;
}

}  // namespace

// Compares the direction from shape to surface with the face normal to find which side the shape
// is on, then sorts by the normal's height. CollideShape skips contacts without kResponds, so this
// must run after generation and before the response.
void KWCollisionList::ClassifyContacts(uint32_t)
{
    for (uint32_t i = 0; i < m_ContactCount; ++i) {
        KWContact& c = m_Contacts[i];
        // This also drops kCallbackCalled and kIgnore, so after a new classification the callback
        // is asked again.
        c.m_ContactFlags = 0;
        c.m_ShapeIndex &= KWContact::kShapeMask;
        const KWVector d = NormaliseAbove(XYZ(c.m_SurfacePoint) - XYZ(c.m_ShapePoint), 1e-7f);
        KWVector n = XYZ(c.m_Normal);
        const bool steep = n.y >= 0.8f || n.y <= -0.8f;
        // A steep normal, meaning floor or ceiling, is compared by height alone and a wall by its
        // horizontal part alone, so an edge contact off to the side does not decide the side of a
        // floor.
        const KWVector v = steep ? KWVector{0.0f, d.y, 0.0f, 0.0f} : KWVector{d.x, 0.0f, d.z, 0.0f};
        // A shape point at y 1.2 over a surface point at y 1.0 with normal (0, 1, 0) gives v (0,
        // -1, 0) and a dot of -1: in front. A zero v, as when both points coincide, counts as
        // behind.
        if (!(Dot3(v, n) < 0.0f)) {
            // The shape lies behind the face: only a two-sided face counts, seen from
            // its other side.
            const uint8_t* face = c.m_pGroup ? KWFaceVertexSource::Face(c.m_pGroup, c.m_FaceIndex) : nullptr;
            if (!face || !(KWFaceVertexSource::FaceMaterial(face) & 0x100)) continue;
            // Only the local normal is turned; m_Normal keeps the face's own direction and bit 7
            // records the turn. A two-sided floor touched from below is thus sorted as a ceiling.
            n = n * -1.0f;
            c.m_ShapeIndex |= KWContact::kReversedNormal;
        }
        // The limits themselves belong to walls: a y of 0.9 is a floor, 0.5 and -0.5 are walls,
        // and -0.9 is a ceiling.
        if (n.y > 0.8f) {
            c.m_ContactFlags |= KWContact::kResponds | KWContact::kFloor;
            // Decided once, from the shape point stored at generation; CollideShape reuses the
            // answer even after the offset has moved the shape.
            KWVector t[3];
            if (ContactTriangle(c, t) && IsPointInTriangleXZ(c.m_ShapePoint, t[0], t[1], t[2]))
                c.m_ContactFlags |= KWContact::kOverFace;
        } else if (n.y >= -0.8f) {
            c.m_ContactFlags |= KWContact::kResponds;
        } else {
            c.m_ContactFlags |= KWContact::kResponds | KWContact::kCeiling;
        }
    }
}

// Works contact by contact: each one is measured with the offset left by those before it, so the
// order of contacts affects the result and later passes settle what earlier pushes disturbed.
// Pushes point into the face and are subtracted: depth 0.3 along (0, -1, 0) raises the offset's y
// by 0.3.
void KWCollisionList::CollideShape(void* userData, KWVector* offset, uint16_t* status, int passes,
                                   ContactCallback callback)
{
    const uint32_t levelFlags = m_Levels.m_LevelFlags;
    if ((levelFlags & kIgnoreWalls) && (levelFlags & kIgnoreFloors)) return;
    for (int pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < m_ContactCount; ++i) {
            KWContact& c = m_Contacts[i];
            if (!(c.m_ContactFlags & KWContact::kResponds)) continue;
            const bool floor = (c.m_ContactFlags & KWContact::kFloor) != 0;
            // Ceilings have no flag of their own and are ignored together with walls.
            if (floor ? (levelFlags & kIgnoreFloors) : (levelFlags & kIgnoreWalls)) continue;
            const uint32_t shapeIndex = c.m_ShapeIndex & KWContact::kShapeMask;
            if (shapeIndex >= m_ShapeCount) continue;

            KWVector t[3];
            if (!ContactTriangle(c, t)) continue;
            KWCollisionShape shape = m_pShapes[shapeIndex];
            shape.Transform(m_Placement);
            // Slot 0 is the shape's position, so adding the offset there shifts the whole shape;
            // it follows Transform because the offset is in world space.
            shape.m_Slots[0] = shape.m_Slots[0] + *offset;
            const KWTriangle triangle{t[0], t[1] - t[0], t[2] - t[0]};
            // Overwrites the depth and both points in the contact, so the callback sees the
            // present state and not that of generation.
            shape.DistanceToTriangle(triangle, &c.m_Depth, &c.m_ShapePoint, &c.m_SurfacePoint);

            const KWVector d = NormaliseAbove(XYZ(c.m_SurfacePoint) - XYZ(c.m_ShapePoint), 1e-7f);
            KWVector push = d;
            float a = 0.0f;
            const bool overFace = (c.m_ContactFlags & KWContact::kOverFace) != 0;
            if (!overFace) {
                const KWVector n = XYZ(c.m_Normal);
                // Tells how squarely the shape meets the face: close to 1 or -1 over its inside,
                // smaller in size at an edge or corner. For a contact over a floor face it is not
                // computed and a stays 0.
                a = Dot3(d, n);
                // The first pass pushes along the exact face normal, turned to the side d points
                // to: d (0, -1, 0) with n (0, 1, 0) gives a = -1, so the push becomes (0, -1, 0)
                // and a becomes 1.
                if (pass == 0) push = n;
                if (a < 0.0f) {
                    if (pass == 0) push = n * -1.0f;
                    a = -a;
                }
            }
            // Earlier pushes may already have parted the shape from this face.
            if (!(c.m_Depth > 0.0f)) continue;
            // The first pass takes floors and square hits only. Edge and corner contacts of walls
            // wait for later passes, when the flat faces have already moved the body and may have
            // cleared them; with a single pass they are not handled.
            if (pass == 0 && !(a > 0.99999f || floor)) continue;
            push = push * c.m_Depth;

            // Serves twice: it restores the status when the callback vetoes the contact, and it
            // tells whether a floor was already found, either by an earlier contact or in the
            // status the caller passed in.
            const uint16_t before = *status;
            if (floor) {
                // A floor met beside its face counts only when the hit is square to it, so the rim
                // of a floor does not lift the body.
                if (!overFace && !(a > 0.9999f)) continue;
                // Only the vertical part is kept, so a sloping floor raises the body without
                // moving it sideways: (0.03, -0.09, 0) becomes (0, -0.09, 0).
                push.x = 0.0f;
                push.z = 0.0f;
                *status |= kStatusOnFloor;
            } else {
                // Ceilings push as walls do but set no status bit.
                if (!(c.m_ContactFlags & KWContact::kCeiling)) *status |= kStatusTouchesWall;
                // A body standing on a floor is not lifted by walls: the offset moves
                // against the push, so a lift is a push with negative y.
                if ((before & kStatusOnFloor) && push.y < 0.0f) push.y = 0.0f;
            }
            // The flag lasts across passes, so the callback runs at most once for a contact
            // between classifications. The push is already computed by then, so changing the
            // contact's depth or points does not alter it in this pass.
            if (!(c.m_ContactFlags & KWContact::kCallbackCalled)) {
                if (callback) callback(&c, userData);
                c.m_ContactFlags |= KWContact::kCallbackCalled;
            }
            // Tested outside the block above, so a veto given in one pass holds in the later ones.
            if (c.m_ContactFlags & KWContact::kIgnore) {
                *status = before;
                continue;
            }
            *offset = *offset - push;
        }
    }
}

// ----- Contact generation -----

namespace {

// The faces block of a mesh: {u16 group count, u16 (the shadow walk's count), i32
// face count, then from byte 8 the groups}.
constexpr uint32_t kFacesBlockHead = 8;

// Plain comparisons (no NaN rules): the face cull runs for every face of a candidate.
inline float Min3(float a, float b, float c)
{
    const float m = a < b ? a : b;
    return m < c ? m : c;
}
inline float Max3(float a, float b, float c)
{
    const float m = a > b ? a : b;
    return m > c ? m : c;
}

// Whether the three vertices' extent along one axis (the float at byte `at`) meets
// [centre - r, centre + r]: min - centre <= r and max - centre >= -r.
inline bool AxisMeets(const uint8_t* a, const uint8_t* b, const uint8_t* d, int at, float centre, float r)
{
    float x, y, z;
    std::memcpy(&x, a + at, 4);
    std::memcpy(&y, b + at, 4);
    std::memcpy(&z, d + at, 4);
    // With centre 5 and r 1, vertices at 6.5, 7 and 8 fail, since 6.5 - 5 is more than 1; a lowest
    // vertex at exactly 6 still meets.
    return !(Min3(x, y, z) - centre > r) && !(Max3(x, y, z) - centre < -r);
}

// Whether a mesh's face tree (word 68, when it has one) has a face box meeting the
// sphere; true without a tree.
bool FaceTreeTouches(const KWGeoBaseEntity* entity, const KWVector& centre, float radius)
{
    // The word is an offset counted from its own address, and 0 means no tree.
    const int32_t rel = int32_t(entity->m_Kind68[0]);
    if (!rel) return true;
    const auto* block = reinterpret_cast<const uint8_t*>(&entity->m_Kind68[0]) + rel;
    int32_t recordsRel;
    // The block opens with the offset from its start to the records; the nodes follow at byte 4.
    std::memcpy(&recordsRel, block, 4);
    const auto* records = reinterpret_cast<const KWBoundsTreeRecord*>(block + recordsRel);
    return SphereTouchesBoundsTree(reinterpret_cast<const KWBoundsTreeNode*>(block + 4), records, centre, radius);
}

}  // namespace

void KWCollisionList::CollideMeshes()
{
    // A rigid inverse holds only for rotation and translation, so m_Placement must carry no scale.
    m_ListInverse = m_Placement.InverseRigid();
    for (uint32_t i = 0; i < m_Count; ++i) {
        KWCollisionCandidate& c = m_Candidates[i];
        // Only neighbours are compared, so candidates of one placement must stand together to
        // share an inverse: A, A, B, A computes three. The first entry always computes one, as the
        // stored matrix may belong to an earlier call.
        if (i == 0 || c.m_pOfferingPlacement != m_Candidates[i - 1].m_pOfferingPlacement ||
            c.m_SubIndex != m_Candidates[i - 1].m_SubIndex) {
            m_CandidateInverse = (c.m_MatrixFlags & 2) ? c.m_Matrix.Inverse() : c.m_Matrix.InverseRigid();
        }
        CollideMesh(&c);
    }
}

// Rejects in steps of rising cost: the face tree and each face's box in the entity's frame, then
// the placed face's box and the exact shape test in the body's frame. A mesh is not started with
// fewer than two free contact slots, though one already started may fill the pool.
void KWCollisionList::CollideMesh(KWCollisionCandidate* candidate)
{
    // Written so that a capacity of 0 never wraps.
    if (m_ContactCount + 1 >= m_ContactCapacity) return;
    KWGeoBaseEntity* entity = candidate->m_pEntity;
    if (!entity || !entity->IsKindOf(&KWGeoEntity::s_Class)) return;  // no face data

    // The list's sphere in the entity's frame (the radius is not scaled).
    const KWVector t = candidate->m_Matrix.GetRow(3);
    // The translation is taken off first because Vec3TransformNormal applies only the upper 3x3
    // part of the inverse.
    KWVector c = XYZ(m_QueryCentre) - KWVector{t.x, t.y, t.z, 0.0f};
    Vec3TransformNormal(&c, &c, &m_CandidateInverse);
    c.w = 0.0f;
    const float r = m_QueryRadius;
    if (!FaceTreeTouches(entity, c, r)) return;

    const uint8_t* faces = reinterpret_cast<KWGeoEntity*>(entity)->FacesBlock();
    KWFaceVertexSource source(entity, candidate->m_pRecord);
    if (!faces || !source.Vertices()) return;

    // Entity to world, then world to body. The shapes are stored in the body's frame, so one
    // matrix moves the faces to them and the shapes need no transform.
    const KWMatrix toBody = candidate->m_Matrix * m_ListInverse;
    const uint8_t* vertices = source.Vertices();
    // The shapes' boxes in the body frame, a little grown: a face whose placed box
    // misses a shape's box cannot touch it, so its shape test is skipped (the first
    // kBoundedShapes shapes; any others are always tested).
    constexpr uint32_t kBoundedShapes = 8;
    KWBox shapeBounds[kBoundedShapes];
    for (uint32_t k = 0; k < m_ShapeCount && k < kBoundedShapes; ++k) {
        // Starts without limits, so a shape whose bounds are left unset is never culled.
        shapeBounds[k] = {{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0}, {FLT_MAX, FLT_MAX, FLT_MAX, 0}};
        m_pShapes[k].GetBounds(&shapeBounds[k]);
        // The margin keeps a face that just touches the box from being lost to rounding.
        shapeBounds[k].m_Min = shapeBounds[k].m_Min - KWVector{1e-3f, 1e-3f, 1e-3f, 0};
        shapeBounds[k].m_Max = shapeBounds[k].m_Max + KWVector{1e-3f, 1e-3f, 1e-3f, 0};
    }
    uint16_t groupCount;
    std::memcpy(&groupCount, faces, 2);
    const uint8_t* group = faces + kFacesBlockHead;
    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t faceCount = KWFaceVertexSource::FaceCount(group);
        for (uint32_t f = 0; f < faceCount; ++f) {
            const uint8_t* face = KWFaceVertexSource::Face(group, f);
            const uint8_t* a = vertices + size_t(KWFaceVertexSource::FaceVertex(face, 0)) * KWFaceVertexSource::kVertexSize;
            const uint8_t* b = vertices + size_t(KWFaceVertexSource::FaceVertex(face, 1)) * KWFaceVertexSource::kVertexSize;
            const uint8_t* d = vertices + size_t(KWFaceVertexSource::FaceVertex(face, 2)) * KWFaceVertexSource::kVertexSize;
            // The face's box against the cube c +- r, one axis at a time (x and z reject
            // most faces of a floor before the rest of the vertices is read).
            if (!AxisMeets(a, b, d, 0, c.x, r) || !AxisMeets(a, b, d, 8, c.z, r) || !AxisMeets(a, b, d, 4, c.y, r))
                continue;
            const KWVector p0 = source.Position(KWFaceVertexSource::FaceVertex(face, 0));
            const KWVector p1 = source.Position(KWFaceVertexSource::FaceVertex(face, 1));
            const KWVector p2 = source.Position(KWFaceVertexSource::FaceVertex(face, 2));
            const KWVector v0 = PlacePoint(p0, toBody), v1 = PlacePoint(p1, toBody), v2 = PlacePoint(p2, toBody);
            const KWTriangle triangle{v0, v1 - v0, v2 - v0};
            const KWVector lo{Min3(v0.x, v1.x, v2.x), Min3(v0.y, v1.y, v2.y), Min3(v0.z, v1.z, v2.z), 0};
            const KWVector hi{Max3(v0.x, v1.x, v2.x), Max3(v0.y, v1.y, v2.y), Max3(v0.z, v1.z, v2.z), 0};
            for (uint32_t k = 0; k < m_ShapeCount; ++k) {
                if (k < kBoundedShapes) {
                    const KWBox& sb = shapeBounds[k];
                    if (lo.x > sb.m_Max.x || hi.x < sb.m_Min.x || lo.y > sb.m_Max.y || hi.y < sb.m_Min.y ||
                        lo.z > sb.m_Max.z || hi.z < sb.m_Min.z)
                        continue;
                }
                float depth;
                KWVector shapePoint, surfacePoint;
                if (!m_pShapes[k].CollideTriangle(triangle, &depth, &shapePoint, &surfacePoint)) continue;
                // Checked again for each contact, since a single mesh can add many.
                if (m_ContactCount >= m_ContactCapacity) return;  // the source releases a lock
                KWContact& contact = m_Contacts[m_ContactCount++];
                // The winding decides the front: edges (0, 0, 1) and (1, 0, 0) give (0, 1, 0), a
                // floor. The normal is found in the body's frame and then turned to world space by
                // m_Placement.
                const KWVector n = Cross3(triangle.m_Edge0, triangle.m_Edge1);
                const float len = Length3(n);
                const KWVector normal = len > 0.0f ? KWVector{n.x / len, n.y / len, n.z / len, 0.0f}
                                                   : KWVector{1.0f, 0.0f, 0.0f, 0.0f};
                Vec3TransformNormal(&contact.m_Normal, &normal, &m_Placement);
                contact.m_Normal.w = 0.0f;
                contact.m_ShapePoint = PlacePoint(shapePoint, m_Placement);
                contact.m_SurfacePoint = PlacePoint(surfacePoint, m_Placement);
                // Points into the mesh's loaded face data, so the contact can be used only while
                // that mesh stays loaded.
                contact.m_pGroup = group;
                contact.m_pCandidate = candidate;
                contact.m_Depth = depth;
                contact.m_FaceIndex = uint16_t(f);
                contact.m_ShapeIndex = uint8_t(k & KWContact::kShapeMask);
                contact.m_ContactFlags = 0;
            }
        }
        // Groups vary in length and lie back to back, so the address just past the last face is
        // the next group.
        group = KWFaceVertexSource::Face(group, faceCount);
    }
}

// ----- Face-hit queries -----

namespace {

// The face's three render vertex indices: three consecutive entries of the entity's
// triangle index list at the face's index-list offset (checked at link).
bool RenderVertexIndices(KWGeoEntity* mesh, const uint8_t* face, uint16_t out[3])
{
    const uint16_t* indices = mesh->Indices();
    if (!indices) return false;
    // Counted in index entries, not bytes: 12 selects entries 12, 13 and 14.
    const uint32_t at = KWFaceVertexSource::FaceIndexListOffset(face);
    for (int k = 0; k < 3; ++k) out[k] = indices[at + k];
    return true;
}

KWVector VertexColour(const uint8_t* colours, uint16_t vertex)
{
    // The bytes are reordered 2, 1, 0, 3. A byte of 128 gives 1.0 in x, y and z, and 255 gives
    // about 1.99, so the result is not limited to 1.
    const uint8_t* c = colours + size_t(vertex) * 4;
    return {c[2] / 128.0f, c[1] / 128.0f, c[0] / 128.0f, c[3] / 127.0f};
}

}  // namespace

KWGeoEntity* KWFaceHit::GetMesh() const
{
    // IsValid goes first, because a stale record's entity must not be dereferenced; the class test
    // is what permits the cast.
    if (!IsValid() || !m_pGroup || !m_pFace || !m_pEntity->IsKindOf(&KWGeoEntity::s_Class)) return nullptr;
    return reinterpret_cast<KWGeoEntity*>(m_pEntity);
}

KWTexture* KWFaceHit::GetTextureEntry() const
{
    if (!IsValid() || !m_pGroup) return nullptr;
    const KWGeoFileHeader* image = m_pFile->GetImage();
    if (!image || !image->m_TexturePool) return nullptr;
    // The image stores the pool as a 32-bit address, which has to be converted before it can be
    // used as a pointer.
    const auto* pool = Platform::FromAddr32<KWTexturePool>(image->m_TexturePool);
    return pool->Get(KWFaceVertexSource::TextureIndex(m_pGroup));
}

uint32_t KWFaceHit::GetColourWord() const
{
    const KWTexture* entry = GetTextureEntry();
    return entry && entry->m_pRecord ? entry->m_pRecord->m_ColourWord : 0u;
}

KWVector KWFaceHit::GetColour() const
{
    // 0xFF804020 gives x 32/255, y 64/255, z 128/255 and w 1.
    const uint32_t w = GetColourWord();
    return {float(w & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f, float((w >> 16) & 0xFF) / 255.0f,
            float(w >> 24) / 255.0f};
}

bool KWFaceHit::GetTriangle(KWVector positions[3], float uvs[3][2]) const
{
    KWGeoEntity* mesh = GetMesh();
    uint16_t v[3];
    if (!mesh || !RenderVertexIndices(mesh, static_cast<const uint8_t*>(m_pFace), v)) return false;
    KWFaceVertexSource source(m_pEntity, m_pInstance);
    // Every check comes before the first write, so the caller's arrays are untouched when this
    // returns false.
    if (!source.Vertices()) return false;
    for (int k = 0; k < 3; ++k) {
        const uint8_t* vertex = source.Vertices() + size_t(v[k]) * KWFaceVertexSource::kVertexSize;
        float f[8];
        // Floats 0 to 2 are the position and 6 and 7 the texture coordinates; 3 to 5 are not used
        // here.
        std::memcpy(f, vertex, sizeof f);
        positions[k] = {f[0], f[1], f[2], 1.0f};
        uvs[k][0] = f[6];
        uvs[k][1] = f[7];
    }
    return true;
}

KWVector KWFaceHit::GetVertexColourAt(const KWVector& point) const
{
    KWGeoEntity* mesh = GetMesh();
    uint16_t v[3];
    const uint8_t* colours = mesh ? mesh->VertexColours() : nullptr;
    if (!colours || !RenderVertexIndices(mesh, static_cast<const uint8_t*>(m_pFace), v)) return {0, 0, 0, 0};
    KWFaceVertexSource source(m_pEntity, m_pInstance);
    if (!source.Vertices()) return {0, 0, 0, 0};
    // These positions are not placed by any matrix, so the point must be given in the mesh's own
    // frame.
    const KWVector p0 = source.Position(v[0]), p1 = source.Position(v[1]), p2 = source.Position(v[2]);
    float s = 0.0f, t = 0.0f;  // a degenerate triangle leaves both at 0
    PointTriangleDistanceSquared({p0, p1 - p0, p2 - p0}, {point.x, point.y, point.z, 0.0f}, &s, &t);
    const KWVector c0 = VertexColour(colours, v[0]), c1 = VertexColour(colours, v[1]), c2 = VertexColour(colours, v[2]);
    // s and t weigh the second and third vertex and the first gets the rest: s 0.25 and t 0.5 mix
    // the colours as 0.25, 0.25 and 0.5.
    return c0 + (c1 - c0) * s + (c2 - c0) * t;
}

KWVector KWFaceHit::GetColourAt(const KWVector& point, uint32_t flags) const
{
    if (!IsValid()) return {0, 0, 0, 0};
    // kColourAtTexture alone changes nothing, since the texture colour is returned here anyway.
    if (!(flags & kColourAtVertex)) return GetColour();
    KWVector c = GetVertexColourAt(point);
    // A mesh without vertex colours gives zero above, and the product then stays zero.
    if (flags & kColourAtTexture) {
        const KWVector t = GetColour();
        c = {c.x * t.x, c.y * t.y, c.z * t.z, c.w * t.w};
    }
    return c;
}
