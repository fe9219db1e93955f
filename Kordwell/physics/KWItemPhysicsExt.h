#pragma once
// KWItemPhysicsExt: the base of every concrete physics class (the rolling sphere, the
// fluid surface, the six-degree-of-freedom family and the game layer's). It adds the
// per-frame motion vectors a carrier or the game layer hands the mover, and six further
// slots after those of KWItemPhysics.
#include "Kordwell/world/KWItemPhysics.h"

#include <cstdint>

class KWCollisionList;
class KWItemAnimator;

class KWItemPhysicsExt : public KWItemPhysics {
public:
    // Motion, Turn, ExtWord and ExtCount start at zero; ExtraMotion and ContactTag are
    // left to the subclasses.
    KWItemPhysicsExt();
    const KWClassRecord* GetClass() const override { return &s_Class; }

    // Slot 16: the game layer's move step.
    virtual bool Move() { return true; }
    // Slot 17: the radius the game layer's gravity query uses.
    virtual float GetRadius() { return 0.0f; }
    virtual int Reserved18() { return 0; }
    // Slot 19: binds the object to one mesh animator.
    virtual void SetLink(KWItemAnimator* /*animator*/) {}
    virtual bool GetBoundingShape(KWCollisionShape* /*out*/) { return false; }
    virtual bool IsInactive() { return false; }

    static void* Create();
    static const KWClassRecord s_Class;

protected:
    // Gathers the collision candidates of a mover: only the linked mesh when it has one,
    // else the map and then the other items.
    void GatherLinkedOrWorld(KWCollisionList* list, KWItemAnimator* link);

public:

    KWVector m_Motion;       // translation of this frame on top of the body's own motion
    KWVector m_Turn;         // rotation change of this frame (the game layer's)
    KWVector m_ExtraMotion;  // extra translation accumulated for this frame
    uint16_t m_ContactTag;   // copied into item-versus-item contact records
    uint16_t m_ExtWord;
    int32_t m_ExtCount;
};
