#pragma once
// KW6DRigid: a rigid body that rests by itself: every RestInterval seconds of
// integration it samples its motion into a ring, and when every recent sample is below
// RestThreshold it switches itself off. Its builder gives it the ring (an engine heap
// block of RingSize floats, freed with the body); without one it never rests.
#include "Kordwell/physics/KW6DRigidBody.h"

class KW6DRigid : public KW6DRigidBody {
public:
    KW6DRigid() = default;
    ~KW6DRigid() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    bool GetBoundingShape(KWCollisionShape* out) override;
    void Integrate(float dt) override;
    // Switching on also puts 100 into the ring slot after RingIndex, so the body
    // survives its next rest test.
    void SetActive(bool on) override;

    // The largest ring value; 0 while inactive or without a ring.
    float MaxRecentMotion() const;

    static void* Create();
    static const KWClassRecord s_Class;

    float* m_pRing = nullptr;
    float m_RestThreshold = 0.0f;
    float m_RestCountdown = 0.0f;
    float m_RestInterval = 0.0f;
    uint32_t m_RingIndex = 0;
    uint32_t m_RingSize = 0;
};
