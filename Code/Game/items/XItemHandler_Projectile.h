#pragma once
// XItemHandler_Projectile: the handler of every flying shot (gadget shots, missiles,
// monsters' projectiles). A projectile is a short-lived item made from a geometry file
// with projectile flight physics; it carries its own attack hit test, so it damages what
// it touches, and ends by hitting an item, touching the world, running out of lifetime
// or on its model's end event, making at most one explosion per end. It takes no part
// in activity states and has no owning trigger.
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler.h"

class XItemPhysics;

class XItemHandler_Projectile : public XItemHandler {
public:
    // Projectile flags.
    enum : uint8_t {
        PROJ_END_EXPLODES = 0x01,  // the lifetime's end makes the end-of-life explosion
        PROJ_RELIGHT = 0x02,       // lighting recomputed every frame
        PROJ_SHADOW = 0x08,        // the floor shadow query kept current
    };
    static constexpr HashCode kNoExplosion = 0xFFFFFFFFu;
    // Explosion ids of this hash type are explosion kinds; others name an entity or
    // script of the projectile's own file.
    static constexpr uint32_t kExplosionKindType = 0x52;
    // The game item list of targets.
    static constexpr int kTargetList = 11;
    // Item kinds some shots never seek: NPCs and fish.
    static constexpr uint8_t kKindNpc = 11, kKindFish = 12;

    XItemHandler_Projectile() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // A projectile item of the entity of the geometry file with a handler of the class
    // and physics of the physics class, registered in environment list 0 (priority 20)
    // and game list 6; null when a code is 0, the file cannot be requested, or the item,
    // its handler, its model animator or its physics cannot be made (nothing is left
    // behind). The caller then launches it.
    static XItem* Create(HashCode file, HashCode entity, const KWClassRecord* handlerClass,
                         const KWClassRecord* physicsClass);

    // Slot 3: the projectile's whole frame (no activity states).
    bool Update() override;
    // Slot 5: the end event of the item's first animator expires the projectile; every
    // event answers 0 and none goes further.
    int PostEvent(uintptr_t record, uintptr_t value) override;

    // Places and starts the projectile; nothing without an item with game physics.
    virtual void Launch(const KWVector& start, const KWVector& direction, float speed, const KWVector& rotation,
                        XItem* shooter, uint16_t sequence, float lifetime, float radius, uint8_t flags,
                        HashCode primaryExplosion, HashCode endExplosion, float gravity, uint32_t hitTestFlags,
                        const KWVector& spin);
    // The physics touched the world this frame.
    virtual void OnHitWorld() { Expire(); }
    // The hit test hit an item this frame.
    virtual void OnHitItem() { Expire(); }
    // Once: the primary explosion, the item killed, the effects removed.
    virtual void Expire();
    // The end-of-life or the primary explosion: an explosion kind is spawned, any other
    // id becomes a scripted item of the projectile's file at its place.
    virtual void GenerateExplosion(bool endOfLife);

    XAttackHitTest m_HitTest;
    HashCode m_GeoFile = 0;
    HashCode m_PrimaryExplosion = kNoExplosion;
    HashCode m_EndExplosion = kNoExplosion;
    float m_Lifetime = 0.0f;  // seconds
    uint8_t m_ProjectileFlags = 0;

protected:
    // The item's physics when it is the game's, else null.
    XItemPhysics* GetPhysics() const;
    // The hit test's sphere at the item's position against the hittable items; the item
    // hit, or null.
    XItem* TestHit();
    // Whether the physics accepted a contact in its latest collision step.
    bool TouchedWorld() const;
    // The lifetime counted down; at its end the projectile explodes or expires.
    void CountDownLifetime();
    // The nearest item of the target list closer than the range (squared) to the point,
    // other than the skipped item, the player and the watch-bot, and with `sparesKinds`
    // other than NPCs and fish; ties keep the first found. Null when none.
    static XItem* NearestTarget(const KWVector& from, float rangeSq, const XItem* skipped, bool sparesKinds);
    // The x, y, z of the vector at unit length (when not too short), w 0.
    static KWVector Direction3(const KWVector& v) { return NormaliseIfLonger4({v.x, v.y, v.z, 0.0f}, 0.00001f); }
};
