/*
 * Tests a body's collision shapes along the motion of one step and turns the contacts into
 * constraints. UpdateSweep has to run first, because the other methods read its sweep, sample
 * count and centre. CollideMeshes then places the shapes through PoseMatrix at one or more poses,
 * lets the collision list gather contacts and hands them to ProcessContacts, which reduces them to
 * one constraint per retained shape in the owner's world. FarthestPoint walks the same poses to
 * answer a distance query.
 */
#include "Kordwell/physics/KW6DShapeSet.h"

#include "Kordwell/physics/KW6DConstraint.h"
#include "Kordwell/physics/KW6DImpactLevels.h"
#include "Kordwell/physics/KW6DRigidBody.h"
#include "Kordwell/physics/KW6DWorld.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWFaceVertexSource.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float kMaxSamples = 1024.0f;

// A sample count from a float: limited to 0..1024 before the conversion (NaN gives 0),
// so a zero shape size or a huge sweep never overflows it or samples for ever.
uint32_t SampleCount(float n)
{
    if (!(n > 0.0f)) return 0;
    return uint32_t(n < kMaxSamples ? n : kMaxSamples);
}

}  // namespace

KW6DShapeSet::~KW6DShapeSet()
{
    MemFree(m_pShapes);
    MemFree(m_pShapeDepths);
    delete m_pImpacts;
}

void KW6DShapeSet::UpdateSweep()
{
    m_ContactShapes = KWBitSet128{};
    KW6DParticleBase* owner = m_pParticleOwner;
    if (!owner) return;
    m_Sweep = owner->m_Position - owner->m_PrevPosition;
    m_Sweep.w = 0.0f;
    const float sweep = Length3(m_Sweep);
    if (m_pRigidOwner) {
        const KW6DRigidBody& rigid = *m_pRigidOwner;
        const KWQuat& prev = rigid.m_PrevOrientation;
        // This is the inverse of the previous orientation times the current one, so PoseMatrix
        // must undo it by multiplying on the right; undoing all of it gives the previous
        // orientation again.
        m_SweepRotation = (KWQuat{-prev.x, -prev.y, -prev.z, prev.w} * rigid.m_Orientation).ToAxisAngle();
        // Turning adds angle times lever radius to the path. With angle 0.5, lever 2, sweep 2 and
        // minimum size 1 the path is 3, and 3 / 0.75 gives 4 samples, so five poses 0.6 apart.
        m_Samples = SampleCount((std::fabs(m_SweepRotation.w) * m_LeverRadius + sweep) / (m_MinShapeSize * 0.75f));
        m_Centre = rigid.m_Position + rigid.m_Orientation.RotateVector(m_LocalCentre);
    } else {
        m_Samples = SampleCount(sweep / (m_MinShapeSize * 0.95f));
        m_Centre = owner->m_Position + m_LocalCentre;
    }
    m_Centre.w = 0.0f;
}

KWMatrix KW6DShapeSet::PoseMatrix(float back) const
{
    const KW6DParticleBase* owner = m_pParticleOwner;
    if (!owner) return KWMatrix::Identity();
    const KWVector p = owner->m_Position - m_Sweep * back;
    KWQuat q = owner->GetBodyOrientation();
    if (m_pRigidOwner && back != 0.0f) {
        const KWVector& r = m_SweepRotation;
        q = q * KWQuat::FromAxisAngle({r.x, r.y, r.z, -back * r.w});
    }
    KWMatrix m = KWMatrix::FromQuat(q);
    m.SetRow(3, {p.x, p.y, p.z, 1.0f});
    return m;
}

float KW6DShapeSet::FarthestPoint(const KWVector& point, KWVector* direction) const
{
    KWCollisionList probe;  // never initialised: it holds no pool, only the shapes
    probe.m_pShapes = m_pShapes;
    probe.m_ShapeCount = m_ShapeCount;
    probe.m_QueryCentre = {point.x, point.y, point.z, 0.0f};
    *direction = {0, 0, 0, 0};
    if (!m_Samples) return probe.FarthestExtent(direction, PoseMatrix(0.0f));
    float best = 0.0f;
    const float n = float(m_Samples);
    // The previous pose is left out and the current one comes last: with 4 samples, back takes
    // 0.8, 0.6, 0.4, 0.2 and 0.
    for (uint32_t i = 1; i <= m_Samples + 1; ++i) {
        KWVector d;
        const float r = probe.FarthestExtent(&d, PoseMatrix(1.0f - float(i) / (n + 1.0f)));
        if (r > best) {
            best = r;
            *direction = d;
        }
    }
    return best;
}

void KW6DShapeSet::CollideMeshes(KWCollisionList* list)
{
    if (!m_pParticleOwner) return;
    list->m_ContactCount = 0;
    list->m_pShapes = m_pShapes;
    list->m_ShapeCount = m_ShapeCount;
    if (!m_Samples) {
        list->m_Placement = PoseMatrix(0.0f);
        list->m_QueryCentre = m_Centre;
        list->m_QueryRadius = m_Radius;
        list->CollideMeshes();
    } else {
        const float n = float(m_Samples);
        for (uint32_t i = 1; i <= m_Samples + 1; ++i) {
            const float back = 1.0f - float(i) / (n + 1.0f);
            list->m_Placement = PoseMatrix(back);
            // Contacts of earlier samples stay in the list, so weighing starts here; otherwise
            // they would gain a bonus again at each later sample.
            const uint32_t first = list->m_ContactCount;
            list->CollideMeshes();
            // Without a rigid owner the sweep stops at the earliest pose with contacts, which keep
            // their plain depth. A rigid owner gathers contacts over the whole sweep.
            if (!m_pRigidOwner) {
                if (list->m_ContactCount > 0) break;
                continue;
            }
            WeighSampleContacts(list, first, back);
        }
    }
    ProcessContacts(list);
}

bool KW6DShapeSet::IsTwoSided(const KWContact& contact)
{
    if (!contact.m_pGroup) return false;
    return (KWFaceVertexSource::FaceMaterial(KWFaceVertexSource::Face(contact.m_pGroup, contact.m_FaceIndex)) & 0x100) != 0;
}

bool KW6DShapeSet::FacesTheShape(const KWContact& contact)
{
    return Dot3(contact.m_ShapePoint - contact.m_SurfacePoint, contact.m_Normal) > 0.0f;
}

void KW6DShapeSet::WeighSampleContacts(KWCollisionList* list, uint32_t first, float back)
{
    // With 4 samples and a minimum size of 0.5 the first pose (back 0.8) adds 1.6 and the current
    // pose adds 0, which favours the surface met first when ProcessContacts ranks by depth.
    const float bonus = float(m_Samples) * back * m_MinShapeSize;
    for (uint32_t i = first; i < list->m_ContactCount; ++i) {
        KWContact& c = list->m_Contacts[i];
        // Contacts met earlier in the sweep count deeper.
        c.m_Depth += bonus;
        // A one-sided face seen from behind holds nothing back.
        if (!IsTwoSided(c) && !FacesTheShape(c)) c.m_Depth = -1.0f;
        // Marked even when the depth has just become -1: the bit says that the shape met
        // something, not that it will be retained.
        m_ContactShapes.Set(c.m_ShapeIndex & KWContact::kShapeMask);
    }
}

KWVector KW6DShapeSet::WeightedNormal(const KWContact& c, bool kept) const
{
    KWVector n = c.m_Normal;
    n.w = 0.0f;
    if (kept) {
        if (IsTwoSided(c)) {
            if (!FacesTheShape(c)) n = n * -1.0f;
        } else {
            KWVector d = c.m_ShapePoint - c.m_SurfacePoint;
            d.w = 0.0f;
            const float length = Length3(d);
            if (length > 1e-7f) {
                d = d * (1.0f / length);
                const float along = Dot3(n, d);
                // For n = -d, along is -1 and the result is n + 2d = d, which points from the face
                // to the shape.
                if (along < -0.95f) n = n - d * (2.0f * along);
            }
        }
    }
    return n * c.m_Depth;
}

void KW6DShapeSet::ProcessContacts(KWCollisionList* list)
{
    KW6DParticleBase* owner = m_pParticleOwner;
    if (!owner || !list->m_ContactCount || !m_pShapeDepths) return;
    const KWMatrix pose = PoseMatrix(0.0f);
    const KWMatrix toBody = pose.InverseRigid();
    const bool convert = !(owner->m_Flags6D & KW6DObject::FLAG6D_NO_ROTATION);

    // The contact's point on the shape's core, world space: after the conversion below
    // it lies back along the new normal from the surface point by the core's distance.
    auto corePoint = [&](const KWContact& c) {
        if (!convert) return c.m_ShapePoint;
        const float radius = m_pShapes[c.m_ShapeIndex & 0x7F].GetRadius();
        return c.m_SurfacePoint + c.m_Normal * (radius - c.m_Depth);
    };
    if (convert) {
        for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
            KWContact& c = list->m_Contacts[i];
            KWVector d = c.m_ShapePoint - c.m_SurfacePoint;
            d.w = 0.0f;
            const float length = Length3(d);
            // Coincident points give no direction, so such a contact keeps its face normal.
            if (length > 1.1920929e-7f) c.m_Normal = d * (1.0f / length);
            const KWVector world = c.m_SurfacePoint - c.m_Normal * c.m_Depth;
            const KWVector p{world.x, world.y, world.z, 1.0f};
            // From here on m_ShapePoint is in the body's frame while m_SurfacePoint stays in world
            // space, so the two must not be subtracted again. Hence corePoint rebuilds the world
            // point, and WeightedNormal skips its side tests for converted contacts.
            Vec4Transform(&c.m_ShapePoint, &p, &toBody);
            c.m_ShapePoint.w = 0.0f;
        }
    }

    for (uint32_t k = 0; k < m_ShapeCount; ++k) m_pShapeDepths[k] = -FLT_MAX;
    for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
        const KWContact& c = list->m_Contacts[i];
        const uint32_t k = c.m_ShapeIndex & 0x7F;
        if (k < m_ShapeCount && c.m_Depth > m_pShapeDepths[k]) m_pShapeDepths[k] = c.m_Depth;
    }
    uint32_t retained[kMaxRetainedShapes];
    uint32_t count = 0;
    const uint32_t limit = std::min(m_MaxContactShapes, kMaxRetainedShapes);
    for (uint32_t k = 0; k < m_ShapeCount; ++k) {
        if (!(m_pShapeDepths[k] > 0.0f)) continue;
        // Insert by depth, deepest first; equal depths keep shape order.
        uint32_t at = count;
        while (at > 0 && m_pShapeDepths[retained[at - 1]] < m_pShapeDepths[k]) --at;
        // A full array loses its shallowest entry. With a limit of 2 and depths 0.5 and 0.3 held,
        // 0.4 lands at index 1 and replaces 0.3, while 0.2 would land at 2 and is skipped.
        if (at >= limit) continue;
        if (count < limit) ++count;
        for (uint32_t j = count - 1; j > at; --j) retained[j] = retained[j - 1];
        retained[at] = k;
    }
    if (!count) return;

    // The deepest contact of each retained shape and its depth-weighted normal.
    const KWContact* deepest[kMaxRetainedShapes] = {};
    KWVector normals[kMaxRetainedShapes] = {};
    for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
        const KWContact& c = list->m_Contacts[i];
        for (uint32_t j = 0; j < count; ++j) {
            if ((c.m_ShapeIndex & 0x7F) != retained[j]) continue;
            normals[j] = normals[j] + WeightedNormal(c, !convert);
            // The pointers refer to the list's own contacts, so the list must stay unchanged until
            // the constraints below are made.
            if (!deepest[j] || c.m_Depth > deepest[j]->m_Depth) deepest[j] = &c;
        }
    }
    // The owner is told once, even when it has no world, of the first contact in list order that
    // belongs to the deepest shape.
    for (uint32_t i = 0; i < list->m_ContactCount; ++i) {
        if ((list->m_Contacts[i].m_ShapeIndex & 0x7F) == retained[0]) {
            owner->NotifyContact(list->m_Contacts[i]);
            break;
        }
    }

    KW6DWorld* world = owner->m_pWorld;
    if (!world) return;
    for (uint32_t j = 0; j < count; ++j) {
        KWVector n = NormaliseIfLonger4(normals[j], 1e-5f);
        n.w = 0.0f;
        const float depth = m_pShapeDepths[retained[j]];
        KWCollisionShape shape = m_pShapes[retained[j]];
        shape.Transform(pose);
        KWVector reference = corePoint(*deepest[j]);
        // Slot 0 is one end of the capsule's core and slot 1 the vector to the other end. The
        // normal points away from the surface, so an axis that rises along it makes slot 0 the
        // nearer end, and a falling axis the other. A nearly level capsule keeps the deepest
        // contact's core point.
        if (shape.IsType(KWShapeType::Capsule)) {
            const KWVector axis = NormaliseIfLonger4({shape.m_Slots[1].x, shape.m_Slots[1].y, shape.m_Slots[1].z, 0.0f}, 1e-5f);
            const float along = Dot3(axis, n);
            if (along > 0.01f)
                reference = shape.m_Slots[0];
            else if (along < -0.01f)
                reference = shape.m_Slots[0] + shape.m_Slots[1];
        }
        // The core lies radius minus depth from the surface: radius 0.5 and depth 0.1 put the
        // point 0.4 back along the normal.
        KWVector point = reference - n * (shape.GetRadius() - depth);
        point.w = 0.0f;
        world->AddContactConstraint(
            KW6DConstraint::MakeWorldContact(owner, point, owner->ToBodyFrame(point), n, depth, owner->m_Level));
    }
}
