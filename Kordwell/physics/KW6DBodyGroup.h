#pragma once
// KW6DBodyGroup: a set of six-degree-of-freedom bodies that is itself a physics object
// (a bridge item's physics). It forwards the stepping operations to its active bodies,
// keeps a bounding sphere around them, rests as a whole when its bodies barely move,
// and passes other items' contacts to the nearest body. It owns its bodies: its
// destructor deletes them, each leaving the world with its joints and contacts.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/physics/KW6DObject.h"

class KW6DBodyGroup : public KW6DObject {
public:
    KW6DBodyGroup() = default;
    ~KW6DBodyGroup() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    void GetBoundsCentre(KWVector* out) override { *out = m_BoundsCentre; }
    float GetBoundsRadius() override { return m_BoundsRadius; }
    void OnContact(KWItemPhysics* other, const KWContact& contact) override;
    void Integrate(float dt) override;
    void Step(float dt) override;
    void ResetForces() override;
    void WriteBack() override;
    void SetActive(bool on) override;

    // The rest test: a ring of three samples, one every 0.6 s, threshold 0.3, every
    // slot 100 to begin with. A ring that cannot be allocated leaves the group without one.
    void SetDefaults();
    // Appends the body, resets its forces, makes it the group's (and its world the
    // group's world) and activates the group.
    void AddBody(KW6DObject* body);
    // 0 while inactive, else the largest ring value.
    float MaxRecentMotion() const;
    // The largest farthest-point distance from the point over the bodies with shape
    // sets, with its direction; 0 when there are none.
    float FarthestDistance(const KWVector& point, KWVector* direction) const;
    // The list's bounding sphere around every body's shapes, refined by halving steps.
    void ComputeBounds(KWCollisionList* list, int iterations);
    // An active body: Active set and not suspended.
    static bool IsActiveBody(const KW6DObject* body);

    static void* Create();
    static const KWClassRecord s_Class;

    GrowableArray<KW6DObject*> m_Bodies{0, 4};
    KWVector m_BoundsCentre{0, 0, 0, 0};
    float m_BoundsRadius = 0.0f;
    float* m_pRing = nullptr;
    float m_RestThreshold = 0.0f;
    float m_RestCountdown = 0.0f;
    float m_RestInterval = 0.0f;
    uint32_t m_RingIndex = 0;
    uint32_t m_RingSize = 0;
};
