#pragma once
// Stand-ins for the game's item physics (the physics issue of the game items builds
// them): the class records of the game's physics kinds, which the world update's
// post-update pass recognises, and the item-versus-item collision pass, noted in the
// stand-in record.
#include "Kordwell/physics/KWItemPhysicsExt.h"
#include "Kordwell/physics/KWItemPhysicsSphere.h"

class XItemPhysics : public KWItemPhysicsExt {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;

    // The item this one rides this frame; null while it rides none (the item physics
    // issue fills it).
    KWItem* m_pCarrier = nullptr;
};

class XItemPhysicsSphere : public KWItemPhysicsSphere {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static const KWClassRecord s_Class;
};

// Whether the physics object is one of the game's two physics kinds.
bool IsGamePhysics(const KWItemPhysics* physics);

// The item-versus-item collision pass of the world update.
void ResolveItemCollisions();
