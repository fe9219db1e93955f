#pragma once
// KW6DShapeSet: a six-degree-of-freedom body's collision shapes (in body space) with
// the sweep data of the current step, the deepest contact per shape and optional
// impact levels. Owned by its body; frees its shape array, depth array and impact
// levels when it goes. No engine code builds shape sets: a body's builder does.
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWCollisionList;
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
    // What the set makes of the list's contacts: normals from the contact points (unless
    // the body takes contacts without rotation), the deepest contact per shape, the
    // deepest shapes retained (at most MaxContactShapes, at most 8), the owner told of
    // the deepest contact, and one type-2 constraint per retained shape added to the
    // owner's world.
    void ProcessContacts(KWCollisionList* list);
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
};
