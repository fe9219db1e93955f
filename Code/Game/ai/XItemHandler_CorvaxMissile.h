#pragma once
// XItemHandler_CorvaxMissile: the final boss's missile. It flies a ballistic arc onto
// where the target stood, rolls as it flies, and ends at the first hittable item its
// impact sphere touches (its shooter is spared) or when something hits it: the item is
// killed and the arena's blast model appears in its place.
#include "Code/Game/items/XItemHandler_Hittable.h"
#include "Kordwell/core/HashCode.h"

class XItem;

class XItemHandler_CorvaxMissile : public XItemHandler_Hittable {
public:
    static constexpr HashCode kFile = 0x010000BC;
    static constexpr HashCode kMissileEntity = 0x040002B0, kBlastEntity = 0x040002B1;
    static constexpr HashCode kStartLocator = 0x0E000015, kImpactMarker = 0x10000009;
    static constexpr float kImpactLifetime = 3.0f;
    static constexpr float kArc = 4.0f;
    static constexpr float kRollStep = 0.17453292f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // A missile from the shooter's locator 0x0E000015 aimed at the target's position; null
    // without either item, the arena's file, the locator, the handler or the physics.
    static XItem* CreateCorvaxMissile(XItem* shooter, XItem* target);

    // The base update, then the roll and the impact test.
    bool Update() override;
    bool OnHit() override
    {
        Explode();
        return true;
    }
    // Kills the item and leaves the blast model at its place.
    void Explode();

    XAttackHitTest m_Impact;
    XItem* m_pShooter = nullptr;
};
