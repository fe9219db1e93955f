#pragma once
// KWItemPhysics: the physics object an item may own, the item's mover. This is the
// minimal interface every physics class shares: its slots are called by the item's
// physics update, the world's contact step and the item contact pass, and by contact
// resolution code that tells a partner it was hit. The base answers every slot with a
// neutral value. KWItemPhysicsExt (Kordwell/physics) adds per-frame motion vectors.
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWItem;
class KWCollisionShape;
struct KWContact;
struct KW6DBodyContactSet;
struct XItemContactRecord;

class KWItemPhysics : public KWObject {
public:
    enum : uint16_t {
        FLAG_NO_RESOLVE = 0x02,  // the world's contact step leaves this item out
        FLAG_STATIC = 0x08,      // never a contact partner of the item contact pass
        FLAG_FILTERED = 0x10,    // no partner when the querying list asks for the filter
        FLAG_SUSPENDED = 0x20,   // the item's physics update does not call Update
    };

    KWItemPhysics() = default;
    virtual ~KWItemPhysics() = default;

    // Slot 0: the per-frame update the item's physics update calls.
    virtual bool Update() { return true; }
    virtual bool Prepare() { return true; }
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    // Slot 4: the world's per-frame contact step.
    virtual void ResolveCollisions() {}
    // Slots 5 and 6: the item-versus-item collision pass of the game.
    virtual bool FillContact(XItemContactRecord* /*record*/) { return false; }
    virtual void RespondToContact(XItemContactRecord* /*record*/) {}
    virtual uint32_t GetShapeCount() { return 0; }
    virtual void GetWorldShape(uint32_t /*index*/, KWCollisionShape* /*out*/) {}
    virtual void CollideBody(KW6DBodyContactSet* /*set*/) {}
    virtual void GetBoundsCentre(KWVector* out) { *out = KWVector{0, 0, 0, 0}; }
    virtual float GetBoundsRadius() { return 0.0f; }
    // Slot 12: another physics object's contact resolution chose a contact with a mesh
    // this object's item offered.
    virtual void OnContact(KWItemPhysics* /*other*/, const KWContact& /*contact*/) {}
    // Slot 13: passes the chosen contact on to the physics of the item whose animator (or
    // which itself) offered the mesh that was hit; nothing for any other placement.
    virtual void NotifyContact(const KWContact& contact);
    // Slot 14: a velocity in units per second.
    virtual void SetVelocity(const KWVector& /*velocity*/) {}
    virtual void GetVelocity(KWVector* out) { *out = KWVector{0, 0, 0, 0}; }

    static void* Create();
    static const KWClassRecord s_Class;

    KWItem* m_pOwner = nullptr;  // set by KWItem::SetPhysics
    uint16_t m_Flags = 0;
    uint16_t m_Flags2 = 0;       // the game layer's
};
