#pragma once
// XItemHandler_Hittable: an item that attacks can hit. It keeps the hit test it was hit
// by (an attack's whole test is copied into it on a hit), a health and a maximum
// health, and a hit reaction. Characters, projectiles and scripted items derive from it.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_Hittable : public XItemHandler {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Asks the item for its contact probe point (outside its first frame and while it
    // has none), then the base update.
    bool Update() override;
    // The hit reaction: the hit test already holds the attack.
    virtual bool OnHit() { return false; }
    void CopyHitTest(const XAttackHitTest& test) { m_HitTest = test; }

    XAttackHitTest m_HitTest;
    float m_Health = 0.0f;
    float m_MaxHealth = 100.0f;
};
