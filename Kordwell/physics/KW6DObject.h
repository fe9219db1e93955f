#pragma once
// KW6DObject: the base of the six-degree-of-freedom family (point masses, rigid bodies
// and body groups). It adds group and world membership, the reaction to other items'
// contacts, the constraint level and the activity state, and the family's stepping
// slots (22-27). No frame code calls the stepping slots: they are the bodies' own
// interface for whoever steps a world.
#include "Kordwell/physics/KWItemPhysicsExt.h"

#include <cstdint>

class KW6DBodyGroup;
class KWCollisionList;
class KW6DShapeSet;
class KW6DWorld;

class KW6DObject : public KWItemPhysicsExt {
public:
    enum : uint32_t {
        FLAG6D_NO_ROTATION = 0x01,  // contacts are taken without rotation, no local-frame conversion
        FLAG6D_REACT = 0x02,        // other items' contacts push the object
    };

    // Takes the item environment's world (null when there is none).
    KW6DObject();
    // Leaves the world with every joint and contact that names the object.
    ~KW6DObject() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }

    void SetLink(KWItemAnimator* animator) override { m_pLink = animator; }

    // Slots 22-27.
    virtual void Integrate(float /*dt*/) {}
    virtual void Step(float /*dt*/) {}
    virtual void ResetForces() {}
    virtual void WriteBack() {}
    // Sets Active and the suspended flag (0x20 while off); a group whose state differs
    // follows.
    virtual void SetActive(bool on);
    virtual KW6DShapeSet* GetShapeSet() { return nullptr; }

    static void* Create();
    static const KWClassRecord s_Class;

    KW6DBodyGroup* m_pGroup = nullptr;
    KWItemAnimator* m_pLink = nullptr;
    KW6DWorld* m_pWorld = nullptr;
    float m_ContactImpulse = 10.0f;
    uint32_t m_Flags6D = 0;
    uint8_t m_Level = 3;
    uint8_t m_Active = 0;
    uint8_t m_WriteBackEnabled = 1;

protected:
    // Candidates for the object's collision step: the linked animator's entity alone, or
    // the map and every collidable item except the owner.
    void GatherCandidates(KWCollisionList* list);
};
