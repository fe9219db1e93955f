#pragma once
// KW6DShapeSet: a six-degree-of-freedom body's collision shapes (in body space) with
// the sweep data of the current step, the deepest contact per shape and optional
// impact levels. Owned by its body; frees its shape array, depth array and impact
// levels when it goes. No engine code builds shape sets: a body's builder does.
#include "Kordwell/core/KWBitSet128.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCollisionList;
struct KWContact;
class KWCollisionShape;
class KW6DImpactLevels;
class KW6DParticleBase;
class KW6DRigidBody;

class KW6DShapeSet : public KWObject {
public:
    static constexpr uint32_t kMaxRetainedShapes = 8;

    ~KW6DShapeSet();

    // The step's first stage: the sweep since the previous pose, the sub-sample count
    // and the set's centre at the current pose.
    void UpdateSweep();
    // Collides the shapes with the list's candidates at the step's sample poses, then
    // ProcessContacts.
    void CollideMeshes(KWCollisionList* list);
    // A rigid owner's contacts of one sample, from index first, met `back` (0..1) of the
    // sweep before the current pose: each counts deeper by Samples x back x MinShapeSize;
    // one whose shape lies behind a one-sided face gets depth -1; each shape that produced
    // a contact is marked in m_ContactShapes.
    void WeighSampleContacts(KWCollisionList* list, uint32_t first, float back);
    // Whether the contact's face is two-sided (material word 0x100); a contact without a
    // face record counts as one-sided.
    static bool IsTwoSided(const KWContact& contact);
    // Whether the contact's shape lies in front of its face: the face normal points
    // towards the shape point.
    static bool FacesTheShape(const KWContact& contact);
    // What the set makes of the list's contacts: normals from the contact points (unless
    // the body takes contacts without rotation), the deepest contact per shape, the
    // deepest shapes retained (at most MaxContactShapes, at most 8), the owner told of
    // the deepest contact, and one type-2 constraint per retained shape added to the
    // owner's world.
    void ProcessContacts(KWCollisionList* list);
    // The depth-weighted normal of one contact as the retained shape sums it. With the
    // face normals kept (FLAG6D_NO_ROTATION), a contact behind a two-sided face pushes
    // along the negated normal, and on a one-sided face a normal that opposes the
    // contact direction (face towards shape) by less than -0.95 is reflected about the
    // plane across that direction. A normal rebuilt from the contact points already
    // points from the face to the shape, so neither rule changes it.
    KWVector WeightedNormal(const KWContact& contact, bool kept) const;
    // The largest distance from the point to the shapes (the collision list's
    // farthest-extent rule) over the set placed at each sample pose of the step (the
    // current pose without samples), with the vector from the point to where it was met.
    float FarthestPoint(const KWVector& point, KWVector* direction) const;
    // The owner's pose turned back by `back` (0..1) of the step's sweep.
    KWMatrix PoseMatrix(float back) const;

    KWVector m_Centre{0, 0, 0, 0};
    KWVector m_LocalCentre{0, 0, 0, 0};
    KWVector m_Sweep{0, 0, 0, 0};
    KWVector m_SweepRotation{1, 0, 0, 0};  // axis, angle in w
    KW6DRigidBody* m_pRigidOwner = nullptr;
    KW6DParticleBase* m_pParticleOwner = nullptr;
    KW6DImpactLevels* m_pImpacts = nullptr;
    KWCollisionShape* m_pShapes = nullptr;  // engine heap block
    float* m_pShapeDepths = nullptr;        // engine heap block, one per shape
    uint32_t m_ShapeCount = 0;
    uint32_t m_Samples = 0;
    uint32_t m_MaxContactShapes = kMaxRetainedShapes;
    float m_Radius = 0.0f;
    float m_MinShapeSize = 0.0f;
    float m_LeverRadius = 0.0f;
    // The shapes that produced contacts in the current step's samples (cleared by
    // UpdateSweep, the step's first stage).
    KWBitSet128 m_ContactShapes;
};
