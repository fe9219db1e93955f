// The mesh entity's geometric queries over its faces block: the face-plane cache, the
// ray cast and the shadow cast, the link check of the faces block, and the random
// points spread over the mesh's surface.
#include "Kordwell/world/KWGeoEntity.h"

#include "Kordwell/core/KWHeap.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/math/KWGeomTests.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/PCEntityCache.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWBoundsTree.h"
#include "Kordwell/world/KWEntityInstanceList.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>

namespace {

// Given to the heap when the plane cache is allocated, and again whenever GetFacePlanes finds the
// cache still there.
constexpr uint16_t kPlaneCountdown = 32;

// Set beside a cached face's material word when its corners span no area. Such a face
// keeps the stand-in plane (1, 0, 0, 0), whose inside test would pass along the plane
// x = 0 however far from the face; the ray cast never hits it.
constexpr uint32_t kDegenerateFace = 0x10000;

// Copies the bytes, so a field can be read from the packed block at any address without relying on
// alignment.
uint16_t U16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// The position is the first 12 bytes of a vertex. The index is not checked here: CheckFacesBlock
// compares the face indices with m_VertexCount at link time.
KWVector VertexAt(const uint8_t* vertices, uint16_t i)
{
    float f[3];
    std::memcpy(f, vertices + size_t(i) * KWGeoEntity::kVertexSize, 12);
    return {f[0], f[1], f[2], 0.0f};
}

KWVector Sub(const KWVector& a, const KWVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
KWVector Cross(const KWVector& a, const KWVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
// Leaves w out, so for a plane the callers add p.w themselves: Dot(p, X) + p.w is the signed
// distance of X from it.
float Dot(const KWVector& a, const KWVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The face's normal before normalising: zero length when the corners span no area.
KWVector FaceNormal(const KWVector& v0, const KWVector& v1, const KWVector& v2) { return Cross(Sub(v1, v0), Sub(v2, v1)); }
bool SpansNoArea(const KWVector& v0, const KWVector& v1, const KWVector& v2)
{
    const KWVector n = FaceNormal(v0, v1, v2);
    return std::sqrt(Dot(n, n)) == 0.0f;
}

// The vertices the casts read: the instance's CPU copy while it is in use, else the
// entity's own.
const uint8_t* CastVertices(KWGeoEntity* mesh, void* instance)
{
    auto* cache = static_cast<PCEntityCache*>(instance);
    // Both conditions are needed: the copy can outlive its use, and the flag can be set when no
    // copy could be allocated, as EmitSurfacePoints does.
    if (cache && (cache->Flags() & PCEntityCache::kCopyInUse) && cache->m_pBlockA)
        return static_cast<const uint8_t*>(cache->m_pBlockA);
    return mesh->Vertices();
}

}  // namespace

// Gives the number of planes to reserve: the larger of the stored total and the sum of the group
// counts, and at least 1. Groups of 5 and 6 faces with a stored total of 9 give 11, so numbering
// the faces group by group cannot run past the cache.
uint32_t KWGeoEntity::PlaneCapacity()
{
    const uint8_t* block = FacesBlock();
    if (!block) return 0;
    int32_t total;
    std::memcpy(&total, block + 4, 4);
    uint64_t faces = 0;
    // The block is a group count for the ray cast, a group count for planes and shadows, a 32-bit
    // face total, then the groups from byte 8. A group is a 4-byte head with its face count at
    // byte 2, followed by 10-byte faces: three 16-bit vertex indices, the material word at byte 6
    // and two more bytes.
    const uint8_t* g = block + 8;
    for (uint16_t k = 0, n = U16(block + 2); k < n; ++k) {
        const uint16_t count = U16(g + 2);
        faces += count;
        g += 4 + size_t(count) * 10;
    }
    uint64_t capacity = faces;
    if (total > 0 && uint64_t(total) > capacity) capacity = uint64_t(total);
    return uint32_t(capacity ? capacity : 1);
}

// Returns the mesh's plane cache, building it if there is none. The first pass gives every face of
// the plane groups its plane; the second adds corners, edge vectors and materials for the faces
// the ray cast walks. Both number faces from the first group on, so face f means the same face in
// either pass. Null means there are no faces, vertices or current heap, or no memory.
const KWGeoEntity::FacePlaneCache* KWGeoEntity::GetFacePlanes(void* instance)
{
    if (m_PlaneCache) {
        auto* cache = Platform::FromAddr32<FacePlaneCache>(m_PlaneCache);
        MemFreeDeferred(cache, kPlaneCountdown, kPlaneCountdown);
        return cache;
    }
    const uint8_t* block = FacesBlock();
    const uint8_t* vertices = CastVertices(this, instance);
    if (!block || !vertices || !g_CurrentHeap) return nullptr;
    const uint32_t capacity = PlaneCapacity();
    // Faces are stored four to a quad, rounded up: 11 faces take (11 + 3) / 4 = 3 quads. The sum
    // is made in 64 bits because the heap takes a 32-bit size, and a larger result has to be
    // refused instead of wrapping.
    const uint64_t bytes = sizeof(FacePlaneCache) + (uint64_t(capacity) + 3) / 4 * sizeof(FaceCastQuad);
    if (bytes > UINT32_MAX) return nullptr;
    // This method does not write m_PlaneCache itself. The heap gets the field's address with the
    // request, and the next call tests that field.
    auto* cache = static_cast<FacePlaneCache*>(
        g_CurrentHeap->AllocExpiring32(uint32_t(bytes), kPlaneCountdown, kPlaneCountdown, &m_PlaneCache, 0));
    if (!cache) return nullptr;
    // Zeroes matter later: lanes past the capacity keep a zero plane, and m_CastFaces stays 0 if
    // the second pass is not reached.
    std::memset(cache, 0, size_t(bytes));
    cache->m_Capacity = capacity;
    FaceCastQuad* quads = cache->Quads();
    auto setPlane = [&](uint32_t f, const KWVector& p) {
        // Face f lives in quad f / 4, lane f % 4, with x, y, z and w in separate rows so that one
        // load fetches a component for four faces. Face 6 is lane 2 of quad 1.
        FaceCastQuad& q = quads[f >> 2];
        q.m_Plane[0][f & 3] = p.x, q.m_Plane[1][f & 3] = p.y, q.m_Plane[2][f & 3] = p.z, q.m_Plane[3][f & 3] = p.w;
    };
    uint32_t f = 0;
    const uint8_t* g = block + 8;
    for (uint16_t k = 0, n = U16(block + 2); k < n; ++k) {
        const uint16_t count = U16(g + 2);
        const uint8_t* face = g + 4;
        for (uint16_t i = 0; i < count; ++i, face += 10, ++f) {
            const KWVector v0 = VertexAt(vertices, U16(face)), v1 = VertexAt(vertices, U16(face + 2)),
                           v2 = VertexAt(vertices, U16(face + 4));
            const KWVector nrm = FaceNormal(v0, v1, v2);
            const float len = std::sqrt(Dot(nrm, nrm));
            if (len == 0.0f) {
                setPlane(f, {1.0f, 0.0f, 0.0f, 0.0f});
            } else {
                const KWVector u = {nrm.x / len, nrm.y / len, nrm.z / len, 0.0f};
                // w is chosen so that Dot(p, X) + p.w is 0 on the face. Corners (0,5,0), (0,5,1),
                // (1,5,0) have the edge product (0,1,0), which gives the plane (0, 1, 0, -5).
                setPlane(f, {u.x, u.y, u.z, -Dot(u, v0)});
            }
        }
        g = face;
    }
    for (; f < capacity; ++f) setPlane(f, {1.0f, 0.0f, 0.0f, 0.0f});

    // The ray cast's data for the faces it walks (the ray groups, cut at the capacity):
    // corners and edge vectors from the entity's own vertices, with the cached planes.
    const uint8_t* own = Vertices();
    // With m_CastFaces still 0, CastQuads finds no face to test, while the planes remain usable.
    if (!own) return cache;
    f = 0;
    g = block + 8;
    for (uint16_t k = 0, n = U16(block); k < n && f < capacity; ++k) {
        const uint16_t count = U16(g + 2);
        const uint8_t* face = g + 4;
        for (uint16_t i = 0; i < count && f < capacity; ++i, face += 10, ++f) {
            FaceCastQuad& q = quads[f >> 2];
            const uint32_t l = f & 3;
            const KWVector p = cache->Plane(f);
            const KWVector v[3] = {VertexAt(own, U16(face)), VertexAt(own, U16(face + 2)),
                                   VertexAt(own, U16(face + 4))};
            for (int c = 0; c < 3; ++c) {
                // The edge that ends at corner c, crossed with the plane normal, gives a vector in
                // the plane that points out of the face. For the corners (0,5,0), (0,5,1), (1,5,0)
                // and c = 1 it is (0,0,1) x (0,1,0) = (-1,0,0), away from the third corner at x =
                // 1. A point is inside when its dot product with all three is not positive.
                const KWVector e = Cross(Sub(v[c], v[c == 0 ? 2 : c - 1]), p);
                q.m_Corner[c][0][l] = v[c].x, q.m_Corner[c][1][l] = v[c].y, q.m_Corner[c][2][l] = v[c].z;
                q.m_EdgeNormal[c][0][l] = e.x, q.m_EdgeNormal[c][1][l] = e.y, q.m_EdgeNormal[c][2][l] = e.z;
            }
            // The file's material word is 16 bits, so bit 16 is free to carry the degenerate mark
            // without touching a material bit.
            q.m_Material[l] = U16(face + 6) | (SpansNoArea(v[0], v[1], v[2]) ? kDegenerateFace : 0u);
        }
        // Steps by the group's count and not to `face`, since the inner loop may stop early at the
        // capacity.
        g = g + 4 + size_t(count) * 10;
    }
    cache->m_CastFaces = f;
    return cache;
}

namespace {

// Face `f` of the ray groups: its group and its record.
std::pair<const uint8_t*, const uint8_t*> RayFace(const uint8_t* block, uint32_t f)
{
    const uint8_t* g = block + 8;
    for (uint16_t k = 0, n = U16(block); k < n; ++k) {
        const uint16_t count = U16(g + 2);
        if (f < count) return {g, g + 4 + size_t(f) * 10};
        // Turns the running number into an index within the next group. With groups of 5 and 7
        // faces, face 8 becomes record 3 of the second group.
        f -= count;
        g += 4 + size_t(count) * 10;
    }
    return {nullptr, nullptr};
}

// The ray cast over the cache's own-vertex data, four faces at a time. Each step does
// exactly the scalar cast's arithmetic in one lane per face (no fused operations), so
// the fractions, planes and inside decisions are the same bit for bit: a face is a
// candidate when its plane is not parallel to the ray, 0 <= t <= the fraction at the
// start of the quad, and the point S + tD lies on the inner side of (or on) all three
// edges. Candidates are then taken in face order against the running fraction with the
// masks, which gives the scalar loop's nearest and first-hit results. Returns the hit
// face or -1, with its fraction in *fraction.
int64_t CastQuads(const KWGeoEntity::FacePlaneCache* cache, const KWRayQuery* q, float* fraction)
{
    const KWVector S = q->m_LocalOrigin, D = q->m_LocalDirection;
    const __m128 sx = _mm_set1_ps(S.x), sy = _mm_set1_ps(S.y), sz = _mm_set1_ps(S.z);
    const __m128 dx = _mm_set1_ps(D.x), dy = _mm_set1_ps(D.y), dz = _mm_set1_ps(D.z);
    // Flipping the sign bit by XOR with -0.0 is how the next steps negate, as the scalar unary
    // minus does.
    const __m128 zero = _mm_setzero_ps(), sign = _mm_set1_ps(-0.0f);
    const uint32_t include = q->m_IncludeMask, exclude = q->m_ExcludeMask;
    const bool firstOnly = q->m_StopAtFirstHit != 0;
    float hf = *fraction;
    __m128 limit = _mm_set1_ps(hf);
    int64_t best = -1;
    const uint32_t faces = cache->m_CastFaces;
    const KWGeoEntity::FaceCastQuad* quad = cache->Quads();
    for (uint32_t base = 0; base < faces; base += 4, ++quad) {
        const __m128 px = _mm_loadu_ps(quad->m_Plane[0]), py = _mm_loadu_ps(quad->m_Plane[1]),
                     pz = _mm_loadu_ps(quad->m_Plane[2]), pw = _mm_loadu_ps(quad->m_Plane[3]);
        const __m128 den = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, dx), _mm_mul_ps(py, dy)), _mm_mul_ps(pz, dz));
        const __m128 ps = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, sx), _mm_mul_ps(py, sy)), _mm_mul_ps(pz, sz));
        // With the plane (0, 1, 0, -5), a start at y = 15 and a direction of y = -20, this is -(-5
        // + 15) / -20 = 0.5, and the hit point lies at y = 5. Lanes with den = 0 divide by zero
        // here and are masked out in the next step.
        const __m128 t = _mm_div_ps(_mm_xor_ps(_mm_add_ps(pw, ps), sign), den);
        // The ordered comparisons are false for NaN, so a lane whose t is not a number drops out,
        // just as it fails the scalar range test.
        __m128 ok = _mm_and_ps(_mm_cmpneq_ps(den, zero), _mm_and_ps(_mm_cmpge_ps(t, zero), _mm_cmple_ps(t, limit)));
        const __m128 hx = _mm_add_ps(sx, _mm_mul_ps(t, dx)), hy = _mm_add_ps(sy, _mm_mul_ps(t, dy)),
                     hz = _mm_add_ps(sz, _mm_mul_ps(t, dz));
        for (int c = 0; c < 3; ++c) {
            const __m128 side = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hx, _mm_loadu_ps(quad->m_Corner[c][0])), _mm_loadu_ps(quad->m_EdgeNormal[c][0])),
                           _mm_mul_ps(_mm_sub_ps(hy, _mm_loadu_ps(quad->m_Corner[c][1])), _mm_loadu_ps(quad->m_EdgeNormal[c][1]))),
                _mm_mul_ps(_mm_sub_ps(hz, _mm_loadu_ps(quad->m_Corner[c][2])), _mm_loadu_ps(quad->m_EdgeNormal[c][2])));
            // Removes the lanes whose side is greater than 0 instead of keeping those at or below
            // it. A point exactly on an edge therefore counts as inside, and a NaN side is treated
            // as in the scalar loop.
            ok = _mm_andnot_ps(_mm_cmpgt_ps(side, zero), ok);
        }
        int bits = _mm_movemask_ps(ok);
        if (!bits) continue;
        alignas(16) float ts[4];
        _mm_store_ps(ts, t);
        // Takes the lowest set bit and then clears it, so lanes come in face order: bits 1010 give
        // lane 1, then lane 3.
        for (; bits; bits &= bits - 1) {
            const uint32_t l = uint32_t(__builtin_ctz(unsigned(bits)));
            // The last quad can hold lanes past the ray faces. These may have a real plane but
            // zero edge vectors, which pass the side test with 0, so the mask alone does not keep
            // them out. Lanes rise, so the rest can be dropped too.
            if (base + l >= faces) break;
            const uint32_t material = quad->m_Material[l];
            // Tested before the masks, because the mark sits in the same word and is not a
            // material bit.
            if (material & kDegenerateFace) continue;
            // An include mask of 0 accepts all materials; otherwise one shared bit is enough. The
            // exclude mask then rejects on one shared bit, so it wins when both match.
            if (include && !(include & material)) continue;
            if (exclude & material) continue;
            // `limit` was fixed at the start of the quad, while hf falls inside it. From a limit
            // of 1.0, lanes with t = 0.4 and then 0.6 are both candidates, and the second is
            // refused here. An equal fraction is accepted, so of two faces at the same distance
            // the later one is reported.
            if (!(ts[l] <= hf)) continue;
            hf = ts[l];
            best = int64_t(base + l);
            // The first accepted face in face order ends the cast, and a nearer one may follow it
            // in the list.
            if (firstOnly) {
                *fraction = hf;
                return best;
            }
        }
        // Narrows the range for the next quad, so faces behind the best hit fall out in the vector
        // test.
        limit = _mm_set1_ps(hf);
    }
    *fraction = hf;
    return best;
}

}  // namespace

// Casts the query's local ray against this mesh and returns 1 if it found a hit no farther than
// the query's current m_HitFraction, else 0. The query is changed only on a hit, so one query can
// be passed from mesh to mesh and keeps the nearest result. Bit 0 of `flags` skips the bounding
// box and face tree tests.
uint32_t KWGeoEntity::RayCast(KWRayQuery* q, void* instance, uint32_t flags)
{
    if (!(flags & 1)) {
        if (!m_Entity.m_Box.Overlaps(q->m_LocalBounds)) return 0;
        const int32_t rel = int32_t(m_Entity.m_Kind68[0]);
        // The tree only serves to reject: once it reports a possible hit, the faces are walked
        // from the start. An offset of 0 means the mesh has no tree and goes straight to its
        // faces.
        if (rel && !RayCastFaceTree(SelfRelative<const void>(&m_Entity.m_Kind68[0], rel), q)) return 0;
    }
    const uint8_t* block = FacesBlock();
    if (!block) return 0;
    const FacePlaneCache* cache = GetFacePlanes(instance);
    const uint8_t* vertices = CastVertices(this, instance);
    if (!cache || !vertices) return 0;
    bool hit = false;
    // The cache's corners are the entity's own vertices. They serve while the cast reads
    // those and nothing rewrites them (a deformable mesh's vertices move under its
    // fluid surface); a lent CPU copy or a deformable mesh is tested against the
    // vertices as they are now.
    if (vertices == Vertices() && !(Flags() & kFlagDeformable)) {
        // Works on a local fraction, which is written back together with the plane and face, so
        // the three always describe the same hit.
        float fraction = q->m_HitFraction;
        const int64_t f = CastQuads(cache, q, &fraction);
        if (f >= 0) {
            // CastQuads gives a running number below m_CastFaces, counted over the same ray
            // groups, so RayFace finds a record for it.
            const auto [g, face] = RayFace(block, uint32_t(f));
            q->m_HitFraction = fraction;
            q->m_HitPlane = cache->Plane(uint32_t(f));
            q->m_FaceHit.Init(&m_Entity, instance, g, face);
            hit = true;
        }
    } else {
        const uint32_t capacity = cache->m_Capacity;
        // The ray in the entity's own frame, as the caller placed it.
        const KWVector S = q->m_LocalOrigin, D = q->m_LocalDirection;
        uint32_t f = 0;
        const uint8_t* g = block + 8;
        for (uint16_t k = 0, n = U16(block); k < n; ++k) {
            const uint16_t count = U16(g + 2);
            const uint8_t* face = g + 4;
            for (uint16_t i = 0; i < count; ++i, face += 10, ++f) {
                // Faces past the cache (group counts that differ) have no plane.
                if (f >= capacity) break;
                const uint16_t material = U16(face + 6);
                if (q->m_IncludeMask && !(q->m_IncludeMask & material)) continue;
                if (q->m_ExcludeMask & material) continue;
                const KWVector p = cache->Plane(f);
                const float den = Dot(p, D);
                if (den == 0.0f) continue;
                const float t = -(p.w + Dot(p, S)) / den;
                // Written as a negated test so that a NaN t is rejected. The upper end is the
                // running fraction, which shrinks with each hit accepted below.
                if (!(t >= 0.0f && t <= q->m_HitFraction)) continue;
                const KWVector P = {S.x + t * D.x, S.y + t * D.y, S.z + t * D.z, 0.0f};
                const KWVector v0 = VertexAt(vertices, U16(face)), v1 = VertexAt(vertices, U16(face + 2)),
                               v2 = VertexAt(vertices, U16(face + 4));
                // The corner and edge pairs are those GetFacePlanes stores in m_Corner and
                // m_EdgeNormal, so both paths need the same order and sign to agree.
                if (Dot(Sub(P, v0), Cross(Sub(v0, v2), p)) > 0.0f) continue;
                if (Dot(Sub(P, v1), Cross(Sub(v1, v0), p)) > 0.0f) continue;
                if (Dot(Sub(P, v2), Cross(Sub(v2, v1), p)) > 0.0f) continue;
                if (SpansNoArea(v0, v1, v2)) continue;
                q->m_HitFraction = t;
                q->m_HitPlane = p;
                q->m_FaceHit.Init(&m_Entity, instance, g, face);
                hit = true;
                if (q->m_StopAtFirstHit) break;
            }
            // The inner break leaves one group only; this one ends the walk over the groups.
            if (hit && q->m_StopAtFirstHit) break;
            g = g + 4 + size_t(count) * 10;
        }
    }
    if (hit) {
        // Runs after the walk, when m_HitFraction has its final value, and once for the mesh
        // however many faces were accepted on the way.
        q->ComputeBounds();
        q->m_HitFlags |= 1;
        q->m_FaceHit.Revalidate();
    }
    return hit ? 1 : 0;
}

// Looks straight up and down from the query's position for faces between m_Lower and m_Upper.
// Unflagged faces set the floor or ceiling and narrow that range; flagged ones are reported as
// pass results and leave it open. The returned mask has a bit for each slot this call wrote, while
// m_ResultFlags in the query carries over from mesh to mesh.
uint32_t KWGeoEntity::ShadowCast(KWShadowCastQuery* q)
{
    const KWVector Q = q->m_Position;
    const KWBox& box = m_Entity.m_Box;
    // The query is a vertical line, so x and z are compared as a point and y as a range.
    if (Q.x < box.m_Min.x || Q.x > box.m_Max.x || Q.z < box.m_Min.z || Q.z > box.m_Max.z) return 0;
    if (q->m_Upper < box.m_Min.y || q->m_Lower > box.m_Max.y) return 0;
    const uint8_t* block = FacesBlock();
    if (!block) return 0;
    const FacePlaneCache* planes = GetFacePlanes(nullptr);
    const uint8_t* vertices = Vertices();
    if (!planes || !vertices) return 0;
    uint32_t mask = 0, f = 0;
    const uint8_t* g = block + 8;
    // Uses the second group count, the one the planes were built from, so that f stays in step
    // with the cache.
    for (uint16_t k = 0, n = U16(block + 2); k < n; ++k) {
        const uint16_t count = U16(g + 2);
        const uint8_t* face = g + 4;
        for (uint16_t i = 0; i < count; ++i, face += 10, ++f) {
            const KWVector v[3] = {VertexAt(vertices, U16(face)), VertexAt(vertices, U16(face + 2)),
                                   VertexAt(vertices, U16(face + 4))};
            const float minX = std::fmin(v[0].x, std::fmin(v[1].x, v[2].x)), maxX = std::fmax(v[0].x, std::fmax(v[1].x, v[2].x));
            const float minY = std::fmin(v[0].y, std::fmin(v[1].y, v[2].y)), maxY = std::fmax(v[0].y, std::fmax(v[1].y, v[2].y));
            const float minZ = std::fmin(v[0].z, std::fmin(v[1].z, v[2].z)), maxZ = std::fmax(v[0].z, std::fmax(v[1].z, v[2].z));
            if (Q.x < minX || Q.x > maxX || Q.z < minZ || Q.z > maxZ) continue;
            // m_Upper and m_Lower move as floors and ceilings are found, so faces beyond the
            // nearest ones so far drop out here before the triangle test.
            if (q->m_Upper < minY || q->m_Lower > maxY) continue;
            if (!IsPointInTriangleXZ(Q, v[0], v[1], v[2])) continue;
            const KWVector p = planes->Plane(f);
            // Solves the plane for the height at Q, starting from corner 0. With normal (0.6, 0.8,
            // 0), corner (0, 2, 0) and Q.x = 4, it is 2 + 0.6 * (0 - 4) / 0.8 = -1. An upright
            // face has p.y = 0 and takes the corner's height, which avoids dividing by zero.
            const float y = v[0].y + (p.y != 0.0f ? (p.z * (v[0].z - Q.z) + p.x * (v[0].x - Q.x)) / p.y : 0.0f);
            if (!(q->m_Lower <= y && y <= q->m_Upper)) continue;
            // Bit 0 of the material word marks a face that is reported but does not stop the
            // search beyond it.
            const bool flagged = (U16(face + 6) & 1) != 0;
            int slot;
            if (y <= Q.y) {
                if (flagged) {
                    // Keeps the flagged face closest below Q. The height is compared without
                    // looking at the result flag, so m_Results needs meaningful starting heights.
                    if (!(y > q->m_Results[KWShadowCastQuery::kPassBelow].m_Height)) continue;
                    slot = KWShadowCastQuery::kPassBelow;
                } else {
                    slot = KWShadowCastQuery::kFloor;
                    // A floor hides a pass face beneath it. With Q at 10, a pass face at 4 and
                    // then a floor at 6, the pass result is dropped and m_Lower becomes 6; a pass
                    // face at 5 is then out of range, while one at 8 still counts.
                    if (y > q->m_Results[KWShadowCastQuery::kPassBelow].m_Height)
                        q->m_ResultFlags &= uint8_t(~(1u << KWShadowCastQuery::kPassBelow));
                    q->m_Lower = y;
                }
            } else {
                if (flagged) {
                    if (!(y < q->m_Results[KWShadowCastQuery::kPassAbove].m_Height)) continue;
                    slot = KWShadowCastQuery::kPassAbove;
                } else {
                    slot = KWShadowCastQuery::kCeiling;
                    // The mirror case: a ceiling lower than the pass face found above Q hides it.
                    if (y < q->m_Results[KWShadowCastQuery::kPassAbove].m_Height)
                        q->m_ResultFlags &= uint8_t(~(1u << KWShadowCastQuery::kPassAbove));
                    q->m_Upper = y;
                }
            }
            KWShadowCastHit& r = q->m_Results[slot];
            for (int c = 0; c < 3; ++c) r.m_Vertices[c] = v[c];
            r.m_Height = y;
            r.m_FaceHit.Init(&m_Entity, nullptr, g, face);
            q->m_ResultFlags |= uint8_t(1u << slot);
            mask |= 1u << slot;
        }
        // The inner loop has no early exit, so `face` has come to the end of this group, where the
        // next one begins.
        g = face;
    }
    return mask;
}

bool KWGeoEntity::CheckFacesBlock(const KWDataExtent& extent)
{
    const uint8_t* block = FacesBlock();
    if (!block) return true;
    if (!extent.Contains(block, 8)) {
        KWGeoLinkFailed("a mesh entity's faces block lies outside its part");
        return false;
    }
    // The ray cast walks one count and the planes and shadow cast the other, so the larger one is
    // checked to cover both.
    const uint16_t groups = std::max(U16(block), U16(block + 2));
    const uint8_t* g = block + 8;
    for (uint16_t k = 0; k < groups; ++k) {
        // The 4-byte head is tested first because the group's face count is read from it to size
        // the second test.
        if (!extent.Contains(g, 4) || !extent.Contains(g, 4 + size_t(U16(g + 2)) * 10)) {
            KWGeoLinkFailed("a mesh entity's face group %u lies outside its part", unsigned(k));
            return false;
        }
        const uint16_t count = U16(g + 2);
        const uint8_t* face = g + 4;
        for (uint16_t i = 0; i < count; ++i, face += 10)
            for (int c = 0; c < 3; ++c)
                if (U16(face + 2 * c) >= m_VertexCount) {
                    KWGeoLinkFailed("a mesh entity's face names vertex %u of %u", unsigned(U16(face + 2 * c)),
                                    unsigned(m_VertexCount));
                    return false;
                }
        g = face;
    }
    // One 16-bit flag word per index, so the size follows m_IndexCount.
    const uint16_t* flags = StripFlags();
    if (flags && !extent.Contains(flags, size_t(m_IndexCount) * 2)) {
        KWGeoLinkFailed("a mesh entity's strip flags lie outside its part");
        return false;
    }
    return true;
}

// Drops the planes at once, so the next GetFacePlanes call builds them from the vertices as they
// are then.
void KWGeoEntity::FreePlaneCache()
{
    if (m_PlaneCache) MemFree(Platform::FromAddr32<void>(m_PlaneCache));
    m_PlaneCache = 0;
}

// ----- Surface points -----

uint32_t KWGeoEntity::StripBound(uint32_t group)
{
    const auto* block = static_cast<const uint8_t*>(FindBlock(kBlockStripList));
    if (!block || group >= m_FaceGroupCount) return 0;
    int32_t rel;
    // This table has no count word in front: entry `group` lies at byte 4 * group and holds an
    // offset from its own address. The first word it leads to is the bound. A missing block, group
    // or offset gives 0.
    std::memcpy(&rel, block + 4 * size_t(group), 4);
    if (!rel) return 0;
    uint32_t bound;
    std::memcpy(&bound, SelfRelative<const uint8_t>(block + 4 * size_t(group), rel), 4);
    return bound;
}

// Writes `count` random points on the mesh, moved by the record's matrix, and returns the number
// of vectors written. With bit 1 of `flags` a normal follows each point, so `output` needs room
// for 2 * count vectors. Bit 0 asks for points inside triangles in place of points on vertices.
uint32_t KWGeoEntity::EmitSurfacePoints(const KWEntityInstance* record, KWVector* output, uint32_t count,
                                        uint32_t flags)
{
    const uint8_t* vertices = Vertices();
    if (!vertices || !m_VertexCount) return 0;
    // A draw instance that keeps a CPU copy (or is skinned) has its current vertices
    // there; the copy is refreshed and stamped as for drawing.
    auto* instance = static_cast<PCEntityCache*>(record->m_pValue);
    const bool lend = instance && (instance->Flags() & (PCEntityCache::kCopyInUse | PCEntityCache::kSkinned));
    if (lend) {
        if (const uint8_t* copy = LendVertexBuffer(instance)) {
            vertices = copy;
        } else {
            // No copy could be made, so the entity's own vertices serve, but the instance is still
            // marked and stamped as if it had one.
            instance->Flags() |= PCEntityCache::kCopyInUse;
            instance->CopyFrame() = uint32_t(g_Timer.m_FrameCount);
        }
    }
    const bool normals = (flags & 2) != 0;
    // Triangles need the strip bounds of block 1 and a whole triangle in the index list;
    // without them the points fall on vertices.
    const uint16_t* indices = Indices();
    const bool triangles = (flags & 1) && (Flags() & kFlagTriangleSampling) && FindBlock(kBlockStripList) &&
                           m_FaceGroupCount && indices && m_IndexCount >= 3;
    const uint16_t* stripFlags = StripFlags();
    auto position = [&](uint32_t v) {
        float f[6];
        // A vertex begins with its position and normal, three floats each. The position gets w = 1
        // and the normal w = 0, so the matrix's translation moves the points and leaves the
        // normals alone.
        std::memcpy(f, vertices + size_t(v) * kVertexSize, sizeof f);
        return std::pair<KWVector, KWVector>{{f[0], f[1], f[2], 1.0f}, {f[3], f[4], f[5], 0.0f}};
    };
    KWVector* out = output;
    for (uint32_t i = 0; i < count; ++i) {
        KWVector p, n;
        if (triangles) {
            // Groups are picked with equal chance, whatever their size or area.
            const uint32_t g = g_Random.Next() % m_FaceGroupCount;
            // b + 2 stays inside the index list.
            const uint32_t bound = std::min(StripBound(g), m_IndexCount - 2);
            // Three neighbouring indices from b on form a triangle. With 10 indices and a stored
            // bound of 12, the bound becomes 8, b is at most 7 and the last index read is 9. The
            // loop after this moves on past starts flagged 0x8000 but stops at bound - 1, even if
            // that one is flagged.
            uint32_t b = bound ? g_Random.Next() % bound : 0;
            while (b + 1 < bound && stripFlags && (stripFlags[b] & 0x8000)) ++b;
            float r[3], sum = 0.0f;
            // Draws three whole weights from 0 to 255, which are divided by their sum below: 10,
            // 30 and 60 become 0.1, 0.3 and 0.6.
            for (float& w : r) sum += w = float((g_Random.Next() >> 1) % 256);
            p = {0.0f, 0.0f, 0.0f, 0.0f};
            n = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 3; ++k) {
                const float w = sum > 0.0f ? r[k] / sum : 0.0f;
                const auto [pos, nrm] = position(indices[b + uint32_t(k)]);
                // w gathers the weights, which add up to 1 apart from rounding, so the blended
                // position is transformed as a point like the vertex case.
                p.x += w * pos.x, p.y += w * pos.y, p.z += w * pos.z, p.w += w;
                n.x += w * nrm.x, n.y += w * nrm.y, n.z += w * nrm.z;
            }
        } else {
            std::tie(p, n) = position(g_Random.Next() % m_VertexCount);
        }
        Vec4Transform(out++, &p, &record->m_Matrix);
        if (normals) Vec4Transform(out++, &n, &record->m_Matrix);
    }
    // Ends the loan once the last vertex has been read. The copy stays marked as in use, so later
    // casts keep reading it.
    if (lend) GiveBackVertexBuffer(instance);
    return normals ? 2 * count : count;
}
