#include "Kordwell/physics/KWCollisionList.h"

#include <cmath>
#include <cstring>

#include "Kordwell/core/KWLog.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFile.h"

namespace {

// The two pools every list shares, and whether a list holds them.
KWCollisionCandidate s_CandidatePool[KWCollisionList::kCandidatePoolSize];
KWContact s_ContactPool[KWCollisionList::kContactPoolSize];
bool s_PoolsHeld = false;

KWVector PlacePoint(const KWVector& p, const KWMatrix& m)
{
    KWVector r = TransformVector4({p.x, p.y, p.z, 1.0f}, m);
    r.w = 0.0f;
    return r;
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
    if (!m_pEntity) return;
    m_pFile = m_pEntity->File();
    m_Generation = m_pFile ? m_pFile->GetGeneration() : 0;
}

bool KWFaceHit::IsValid() const
{
    return m_pEntity && m_pFile && m_pFile->GetGeneration() == m_Generation;
}

KWGeoBaseEntity* KWFaceHit::GetEntity() const { return IsValid() ? m_pEntity : nullptr; }

uint16_t KWFaceHit::GetMaterial() const
{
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
    ComputeBounds();
}

KWVector KWRayQuery::GetHitPoint() const { return m_Start + m_Delta * m_HitFraction; }

void KWRayQuery::ComputeBounds()
{
    const KWVector end = GetHitPoint();
    m_Bounds.m_Min = {std::fmin(m_Start.x, end.x), std::fmin(m_Start.y, end.y), std::fmin(m_Start.z, end.z),
                      std::fmin(m_Start.w, end.w)};
    m_Bounds.m_Max = {std::fmax(m_Start.x, end.x), std::fmax(m_Start.y, end.y), std::fmax(m_Start.z, end.z),
                      std::fmax(m_Start.w, end.w)};
}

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
        m_Results[k].m_FaceHit.m_pFile = nullptr;
        m_Results[k].m_FaceHit.m_pEntity = nullptr;
    }
    m_ResultFlags = 0;
}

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
    if (!m_OwnsPools && s_PoolsHeld) {
        KWLogWarning("KWCollisionList::Init - the candidate and contact pools are held by another list; "
                     "this list gathers and generates nothing");
        m_Candidates = s_CandidatePool;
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
    auto offer = [&](const KWVector& point, float extra) {
        const KWVector v = XYZ(point) - centre;
        const float d = Length3(v) + extra;
        if (d > best) {
            best = d;
            bestVector = v;
        }
    };
    for (uint32_t i = 0; i < m_ShapeCount; ++i) {
        KWCollisionShape s = m_pShapes[i];
        s.Transform(matrix);
        switch (s.GetType()) {
        case static_cast<int32_t>(KWShapeType::Sphere): offer(s.m_Slots[0], s.m_Slots[1].x); break;
        case static_cast<int32_t>(KWShapeType::Capsule): {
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
            centre = s.m_Slots[0] + s.m_Slots[1] * 0.5f;
            radius = 0.5f * Length3(s.m_Slots[1]) + s.m_Slots[2].x;
            break;
        default:
            centre = s.m_Slots[0];
            radius = Length3(XYZ(s.m_Slots[3]));
            break;
        }
        m_QueryCentre = PlacePoint(centre, matrix);
        m_QueryRadius = radius;
        return;
    }

    KWVector first;
    m_pShapes[0].GetCentre(&first);
    m_QueryCentre = PlacePoint(first, matrix);
    KWVector direction;
    float radius = FarthestExtent(&direction, matrix);
    KWVector bestCentre = m_QueryCentre;
    float step = 0.5f * Length3(direction);
    direction = NormaliseIfLonger4(direction, 1e-5f);
    for (int pass = 0; pass < passes; ++pass) {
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
