#pragma once
// XItemHandler_FirstPersonArm: the arm shown in front of the camera while the player's
// aim view is on, holding the carried variant of the player's weapon. It follows the
// camera, sways with the move stick, lowers itself when a wall is in the way, swaps its
// weapon when the player's weapon changes and passes the fire control to its weapon.
// Its frame replaces the player's whole frame; it keeps the player's set-up.
#include "Code/Game/player/XItemHandler_Player.h"

class XItemHandler_FirstPersonArm : public XItemHandler_Player {
public:
    static constexpr HashCode kArmEntity = 0x03000014;
    // The two locators the wall check runs between.
    static constexpr HashCode kBlockStart = 0x1000001D, kBlockEnd = 0x1000001E;
    static constexpr HashCode kReadyAnim = 0x090000C4, kFidgetAnim = 0x090000C5, kRaiseAnim = 0x090000C7,
                              kLowerAnim = 0x090000C8, kStartAnim = 0x09000116;
    // Arm states.
    enum : uint8_t {
        ARM_CONSTRUCTED = 0,
        ARM_RAISING = 1,
        ARM_READY = 2,
        ARM_LOWERING_TO_END = 3,
        ARM_LOWERED = 4,
        ARM_LOWERING_TO_SWAP = 5,
        ARM_BLOCKED = 6,
    };
    static constexpr uint8_t kStartDelay = 10;

    // The character's animation requests and controller start cleared.
    XItemHandler_FirstPersonArm();
    // The aim overlay off; the weapon goes with the player part.
    ~XItemHandler_FirstPersonArm() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;
    // Animation ends move the arm through its states; weapon events go to the weapon.
    int PostEvent(uintptr_t record, uintptr_t value) override;
    // The current player's invulnerability step, its timer copied here.
    void UpdateInvulnerability() override;

    // An item of the player's registered file (no load) with the arm class, at the
    // camera with the camera's angles (when there is one), in the item environment (list
    // mask 0, priority 20). None when the file is not registered or the item cannot be
    // made; the aim view then runs without an arm.
    static XItem* CreateArmItem();
    // At the camera, shown, the start pose, lowered; false without an item.
    bool Start();
    // Unless blocked: the camera's previous mode when it is in the aiming mode; then the
    // aim overlay off and the arm's weapon put away.
    void End();

    // The idle fidgets while ready.
    void UpdateIdle();
    // The move stick sways the arm through its two blend layers.
    void UpdateSway();
    // A ray between the two locators; true (and lowered) when a wall is in the way,
    // raised again when the way clears.
    bool CheckBlocked();
    // Follows the player's weapon: lowers and swaps when it changed.
    void SyncWeapon();
    // The carried slot of the player's weapon slot (7, 8, 9, or 0 for the bare hand).
    static int32_t CarriedSlot(int32_t slot);
    // The player's weapon slot: its weapon's, or its waiting weapon's while it holds
    // none or the bare hand.
    static int32_t PlayerWeaponSlot(const XItemHandler_Player* player);

    XItem* m_pPlayerItem = nullptr;
    int32_t m_PendingWeaponSlot = 0;
    uint8_t m_ArmState = ARM_CONSTRUCTED;
    uint8_t m_StartDelay = kStartDelay;
};
