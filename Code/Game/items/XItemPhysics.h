#pragma once
// The game's item physics. XItemPhysics moves an item by its own velocity, an external
// push, gravity and the animation's root motion once a frame, limits or sweeps the move
// against the size of its one collision shape, pushes the item out of the map and the
// other items' meshes, records ground, wall and ceiling contact and the class of the
// surface underfoot, lets scrolling-texture faces carry it and tells the touched item
// about the contact. XItemPhysicsSphere is the game's rolling ball: the engine sphere
// with an external push, surface classes, the special faces of ball levels and an
// impact sound. ResolveItemCollisions pushes touching items apart once a frame.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/physics/KWItemPhysicsExt.h"
#include "Kordwell/physics/KWItemPhysicsSphere.h"

#include <cstdint>

class KWCollisionList;
struct KWContact;

class XItemPhysics : public KWItemPhysicsExt {
public:
    // Bits of the physics flags word (m_Flags) read here besides the engine's.
    enum : uint16_t { PHYS_NO_GRAVITY = 0x01, PHYS_UNCLAMPED = 0x02, PHYS_NO_ITEM_CONTACTS = 0x08 };
    // Bits of the game flags word (m_GameFlags).
    enum : uint32_t {
        GAME_REFUSE_LIST0 = 0x1,         // item collision: refuses items in environment list 0
        GAME_REFUSE_LIST1 = 0x2,         // ... in environment list 1
        GAME_HEAVY = 0x4,                // item collision: weighs 4
        GAME_SHAPE_READY = 0x40,         // the collision shape has been set up
        GAME_AI_CHARACTER = 0x80,        // made by an AI character trigger; item collision: weighs 8
        GAME_FROZEN = 0x100,             // the update and the follow step do nothing
        GAME_NO_STEP_LIMIT = 0x200,      // the move is not limited (unless GAME_SWEEP)
        GAME_LIGHT = 0x800,              // item collision: weighs -32
        GAME_SWEEP_PENDING = 0x2000,     // the collision step sweeps the move
        GAME_SWEEP_DONE = 0x4000,        // swept this frame: the next collision step only clears it
        GAME_SWEEP = 0x8000,             // a long move is swept in sub-steps, not cut short
        GAME_LIMIT_FALL = 0x10000,       // the downward fall speed is limited
        GAME_NO_MAP = 0x20000,           // no contacts with the level map
        GAME_CONVEYOR_DONE = 0x40000,    // this frame's conveyor push has been added
    };
    // Contact flags word (m_Flags2) bits.
    enum : uint16_t { CONTACT_GROUND = 0x01, CONTACT_WALL = 0x02, CONTACT_CEILING = 0x08 };
    // Surface classes.
    enum : uint16_t { SURFACE_CEILING = 0x10 };
    // The locator an item answers with its collision record.
    static constexpr uint32_t kCollisionLocator = 0x10000004;
    // The largest number of sub-steps of a swept move.
    static constexpr float kMaxSubSteps = 1024.0f;

    XItemPhysics();
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Slot 0: the per-frame move.
    bool Update() override;
    // Slot 4: the collision step (or the sweep the update asked for).
    void ResolveCollisions() override;
    // Slot 17: the engine's gravity query answers the default gravity.
    float GetRadius() override { return GetDefaultGravity(); }
    virtual float GetDefaultGravity() { return m_DefaultGravity; }
    // The item touched a mesh of another item (projectiles act on it).
    virtual void OnItemContact(KWItem* item, KWContact* contact) { (void)item, (void)contact; }
    // Moves the owner by the push-out, and the dragged item by its x, z and w.
    virtual void ApplyPushOut(KWCollisionList* list);
    virtual void MarkContactDone(void* ignored, KWContact* contact, void* ignored2);

    // A sphere of the radius at the item's origin; the shape counts as set up.
    void SetSphereShape(float radius);
    // The owner's collision record (its locator kCollisionLocator) as the shape; without
    // one the shape stays none. The shape counts as set up either way.
    void LoadCollisionShape();
    // Units per second the owner moved in the last update.
    float GetSpeed() const;
    // The take-off fall speed that reaches the height.
    void SetJumpHeight(float height);
    void AddMoveVector(const KWVector& v) { m_Velocity = m_Velocity + v; }

    // The contact callback of the collision steps (the user word is the moving physics,
    // any KWItemPhysics): face filters, the face bookkeeping of an XItemPhysics, and the
    // contact passed to the touched item's physics and handler.
    static void ContactCallback(KWContact* contact, void* physics);
    // The class of the surfaces of the face flags, with ceiling contact.
    static uint16_t SurfaceClass(uint16_t faceFlags, uint16_t contactFlags);

    KWVector m_Velocity{0, 0, 0, 0};     // own velocity, units per second; consumed by the update
    uint16_t m_SurfaceClass = 0;
    uint16_t m_FaceFlags = 0;            // first kind bits seen, all other bits or-ed
    int32_t m_CarrierWords[2] = {0, 0};  // the rider's anchor on its carrier
    KWVector m_CarrierPosition{0, 0, 0, 0};
    KWVector m_CarrierRotation{0, 0, 0, 0};
    KWVector m_PreviousPosition{0, 0, 0, 0};
    KWVector m_PreviousRotation{0, 0, 0, 0};
    KWVector m_ContactPoint{0, 0, 0, 0};
    KWVector m_ContactNormal{0, 0, 0, 0};  // away from the touched face
    KWVector m_SubStep{0, 0, 0, 0};
    // The item this one rides this frame; null while it rides none.
    KWItem* m_pCarrier = nullptr;
    KWItem* m_pDragged = nullptr;        // follows this item's horizontal push-outs
    float m_StepLimit = 0.9f;            // the largest move a frame, times the shape's radius
    float m_FallSpeed = 0.0f;            // units per second, positive up
    float m_Gravity = 9.8f;
    float m_DefaultGravity = 9.8f;
    float m_Reserved[3] = {0.0f, 1.0f, 0.98f};  // kept with these values; nothing here reads them
    float m_MaxFallSpeed = 5.0f;
    float m_SubStepCount = 0.0f;
    uint32_t m_ReservedWord = 0;
    uint32_t m_GameFlags = 0;
    uint16_t m_PreviousContactFlags = 0;
    // Contacts the contact callback accepted in the latest collision step (projectiles
    // end on one); cleared when a step starts.
    uint32_t m_ContactCount = 0;
    KWVector m_PushOut{0, 0, 0, 0};
    KWVector m_TurnVelocity{0, 0, 0, 0};
    KWVector m_VelocityOut{0, 0, 0, 0};  // units per second of the last update
    KWVector m_PreviousTurnVelocity{0, 0, 0, 0};
    KWVector m_CarriedMove{0, 0, 0, 0};
    KWVector m_CarriedTurn{0, 0, 0, 0};
    KWVector m_RootMotion{0, 0, 0, 0};   // the per-frame displacement x 60
    KWVector m_PreviousRootMotion{0, 0, 0, 0};
    KWCollisionShape m_Shape = KWCollisionShape::MakeNone();  // item space
    KWItem* m_pExclusive = nullptr;      // when set, the only item whose meshes are touched
    // The first item that rode this physics' item this frame (a carrier's), and last
    // frame's.
    KWItem* m_pFirstRider = nullptr;
    KWItem* m_pLastFirstRider = nullptr;
    // The horizontal direction of the last root motion of any length (unit x and z),
    // written by the character handler; nothing here reads it.
    KWVector m_Facing{0, 0, 0, 0};

private:
    // The shape placed by the owner's rotation and position, the list prepared.
    bool PrepareList(KWCollisionList* list);
    // One pass of contacts against the gathered candidates, ended by ApplyPushOut.
    void CollidePass(KWCollisionList* list);
    void Sweep(const KWCollisionList& source);
    void AddConveyorPush(const KWContact& contact);
};

class XItemPhysicsSphere : public KWItemPhysicsSphere {
public:
    // Own flags word bits.
    enum : uint32_t { SPHERE_FROZEN = 0x100 };
    static constexpr HashCode kImpactSound = 0x1AF003A1;

    XItemPhysicsSphere() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Slot 0: moves the sphere and the owner by the external push.
    bool Update() override;
    // Slot 22: the contacts classified, the surface class, the special faces of ball
    // levels, the engine's resolution and the impact sound.
    void Resolve(KWCollisionList* list) override;

    // The impact sound of a contact against the velocity before resolution (per frame),
    // then ground contact when the normal points up; answers the normal's y.
    float CheckImpact(const KWVector& normal, const KWVector& oldVelocity);
    // The level of that sound, 0 for none (floor hits and soft knocks), and the
    // normalised normal's y.
    static int32_t ImpactLevel(const KWVector& normal, const KWVector& oldVelocity, float* ny);

    int32_t m_CarrierWord = 0;
    void* m_pCarrierPart = nullptr;
    KWVector m_CarrierPosition{0, 0, 0, 0};
    KWVector m_CarrierRotation{0, 0, 0, 0};
    KWItem* m_pCarrier = nullptr;
    uint32_t m_SphereFlags = 0;
    KWVector m_Push{0, 0, 0, 0};
    KWVector m_VelocityOut{0, 0, 0, 0};
    KWVector m_PreviousPush{0, 0, 0, 0};
    KWVector m_CarriedMove{0, 0, 0, 0};
    KWVector m_CarriedTurn{0, 0, 0, 0};
    float m_SpecialFaceHeight = 0.0f;
    uint16_t m_SurfaceClass = 0;
    uint8_t m_Silent = 0;  // no impact sound
};

// Whether the physics object is one of the game's two physics kinds.
bool IsGamePhysics(const KWItemPhysics* physics);

// The item-versus-item collision pass of the world update.
void ResolveItemCollisions();
