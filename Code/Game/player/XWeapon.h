#pragma once
// XWeapon: the weapon object the player (or a carrier) holds: a bare hand, a gadget
// weapon, the watch-bot control stick or a carried variant. It is made from the weapon
// slot row's class record, shows the row's model at the owner's bone marker, takes the
// fire control's input bits every frame and fires. Unequip deletes the object: callers
// read what they need before the call and touch nothing of the weapon after it.
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWClassRecord.h"
#include "Kordwell/core/KWMemory.h"

#include <cstdint>

class KWGeoFile;
class KWItemAnimator;
class XItem;
struct XWeaponSlotRow;

class XWeapon : public KWObject {
public:
    // Input bits, written by the player before every Update.
    enum : uint16_t { INPUT_HELD = 0x1, INPUT_PRESSED = 0x2, INPUT_RELEASED = 0x4 };
    // Poses: new, equipped, then the held-model poses.
    enum : uint8_t { POSE_NEW = 0, POSE_EQUIPPED = 1, POSE_IDLE = 2, POSE_FIRING = 3, POSE_5 = 5, POSE_EMPTY = 6 };
    static constexpr uint8_t kNoSlot = 255;
    // The weapon event: value 0 or 2 shows the idle pose, 1 puts the weapon away.
    static constexpr HashCode kWeaponEvent = 0x1600001E;

    XWeapon() = default;
    XWeapon(const XWeapon&) = delete;
    XWeapon& operator=(const XWeapon&) = delete;
    // Kills the beam item.
    virtual ~XWeapon();
    virtual const KWClassRecord* GetClass() const { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Shows the slot row's set-up model at the row's bone marker of the item and sets
    // the row's stance animation on the item's character handler; false (owner cleared)
    // without the marker's locator or the model.
    virtual bool SetUpWeapon(XItem* item, uint8_t slot);
    // Once a frame after the input bits are set.
    virtual bool Update() { return true; }
    // Event 0x1600001E: value 0 or 2 the idle pose, 1 Unequip and the owner player
    // equips slot 0. Always 0.
    virtual int HandleEvent(uintptr_t record, uintptr_t word);
    // Removes the held model, clears the owner handler's weapon and stance, then deletes
    // the weapon. True.
    virtual bool Unequip();
    virtual bool HasAmmunition() { return true; }
    // While the fire control is held, AimBeam(11).
    virtual void FireTick();
    virtual void AimBeam(int list) { (void)list; }
    // The owner item has already deleted its animators (it is being destroyed): the
    // weapon forgets them before it is deleted.
    virtual void ForgetModels() { m_pHeldModel = nullptr; }

    // SetUpWeapon, then pose 1 on success.
    bool Equip(XItem* item, uint8_t slot);
    // Replaces the held model by the slot row's model of the pose (2, 3, 5, 6). False when
    // the pose is already the current one (stored first in any case), or the marker,
    // the pose's model or the file is missing.
    bool SetHeldModelState(uint8_t pose);
    // Slot 9, showing model 0x040002f1 (alternate) or 0x0400009c at the hand marker.
    void ShowCarrierGunModel(bool alternate);
    uint8_t GetSlot() const { return m_Slot; }
    const XWeaponSlotRow* GetRow() const;
    // An item of the handler class made from the watch-bot's geometry file (got or loaded
    // for the requester) beside the current player (+1, 0, +1), with no owning trigger,
    // in the item environment's list 0 at priority 20: the beams' arcs and the throw's
    // preview. Null without the file or the player.
    static XItem* CreateArcItem(const KWClassRecord* handlerClass, const char* requester);

    KWItemAnimator* m_pHeldModel = nullptr;
    XItem* m_pBeamItem = nullptr;
    XItem* m_pOwner = nullptr;
    uint32_t m_SlotFlags = 0;
    uint8_t m_Pose = POSE_NEW;
    uint8_t m_Slot = kNoSlot;
    uint16_t m_InputBits = 0;

protected:
    // An animator of the model from the file attached at the owner's bone marker (the
    // bone's matrix carries it); null without the file, the model or the owner.
    KWItemAnimator* AttachModel(KWGeoFile* file, HashCode model, HashCode bone);
    // The owner item has the locator of the marker.
    bool OwnerHasLocator(HashCode marker) const;
    // The beam item is killed and forgotten.
    void KillBeam();
};
