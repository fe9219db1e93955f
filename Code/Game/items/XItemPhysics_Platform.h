#pragma once
// XItemPhysics_Platform: the physics of moving platforms, lifts and vehicles. It moves
// its item without a step limit or a collision sweep, tilts under a rider's weight, dips
// briefly when a rider lands, and hands its own velocity and turn to every item that
// stands on it as that item's external push. When the platform is built from animated
// parts (entity animators driven by its item's keyframe script), it keeps a record of
// each part so that a rider standing on one follows that part's motion in its carrier
// follow step.
#include "Code/Game/items/XItemPhysics.h"
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class KWItemAnimator_Script;

// One animated part of a platform: the script animator that drives it, the part's entity
// animator, and the part's position and rotation (a quaternion) when it was registered.
// An engine-heap record owned by the platform.
struct XPlatformPart {
    KWItemAnimator_Script* parent;
    KWItemAnimator* part;
    KWVector position;
    KWVector rotation;
};

class XItemPhysics_Platform : public XItemPhysics {
public:
    // Platform flags: riders tilt the platform; a landing rider starts a dip; riders
    // follow animated parts (parts are registered); the external push is added to the
    // velocity.
    enum : uint16_t { PLATFORM_TILT = 0x08, PLATFORM_DIP = 0x10, PLATFORM_PARTS = 0x80, PLATFORM_PUSHED = 0x100 };
    // Contact flags word bit of a contact from below.
    static constexpr uint16_t kContactBelow = 0x04;
    // Option bit of the rider operations: a ledge grab (no tilt; without a touched mesh
    // the nearest previous part is the carrier part).
    static constexpr uint32_t kRiderGrab = 0x1;
    static constexpr int kDipFrames = 30;
    static constexpr float kDipRate = 2.0f;

    XItemPhysics_Platform() = default;
    // Frees both part lists and their records.
    ~XItemPhysics_Platform() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The platform's move: dip, tilt decay, turn, gravity, no step limit, no sweep.
    bool Update() override;
    // A rider's contact (called by the rider's contact callback with the rider's
    // physics): a contact from above makes the item a rider; one from below marks the
    // platform's contact flags with kContactBelow.
    void OnContact(KWItemPhysics* other, const KWContact& contact) override;
    void AddRider(KWItem* item, uint32_t options, KWContact* contact) override;
    void CarryRider(KWItem* item, uint32_t options, KWContact* contact) override;

    // Appends a record for every entity part on the channels of a script animator, and
    // walks nested script animators one level down.
    void RegisterParts(KWItemAnimator* animator, int depth);
    // With PLATFORM_PARTS: the parts become the previous parts and are registered again
    // from the item's first animator.
    void RebuildParts();
    const XPlatformPart* FindPart(const KWItemAnimator* part, bool previous) const;
    // The record whose part's world position is nearest; null for an empty list.
    const XPlatformPart* FindNearestPart(const KWVector& position, bool previous) const;
    int32_t GetPartCount(bool previous) const { return (previous ? m_PreviousParts : m_Parts).GetCount(); }

    void StartDip();
    void StepDip();
    // The tilt toward a rider at the position.
    void TiltToward(const KWVector& position);

    GrowableArray<XPlatformPart*> m_Parts{0, 4};
    GrowableArray<XPlatformPart*> m_PreviousParts{0, 4};
    KWVector m_Tilt{0, 0, 0, 0};       // extra turn rate about x and z (w 1 while decaying)
    KWVector m_DipOffset{0, 0, 0, 0};  // this frame's extra displacement x 60
    float m_DipRate = kDipRate;
    float m_DipDepth = 0.0f;
    float m_DipTotal = 0.0f, m_DipDownSum = 0.0f, m_DipUpSum = 0.0f;
    uint16_t m_PlatformFlags = 0;
    uint8_t m_DipActive = 0;
    uint8_t m_DipFrames = 0;

private:
    static void FreeRecords(GrowableArray<XPlatformPart*>& list);
};
