#pragma once
// XItemPhysics_Interactive: the physics of devices that are stood on or pushed (pressure
// pads, switches). The device moves at the velocity and turn its handler sets, without
// gravity and without a collision step of its own; items touching it from above press it
// for the frame when the device accepts them (the player, or a magnetic box).
#include "Code/Game/items/XItemPhysics.h"

class XItemPhysics_Interactive : public XItemPhysics {
public:
    // Device flag bits.
    enum : uint16_t {
        DEVICE_PRESSED = 0x1,       // an item presses the device this frame
        DEVICE_POSED_PLAYER = 0x2,  // only a player in move state 12 or 13 presses it
    };
    // The required entity code that means any of the device's meshes.
    static constexpr HashCode kAnyEntity = 0xFFFFFFFFu;

    XItemPhysics_Interactive() = default;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Moves by the velocity and turn without gravity; both are kept for the next frame.
    // A press lasts one frame unless a contact renews it.
    bool Update() override;
    // An item's contact with the device: a floor contact (on the required entity's mesh
    // when one is set) makes the item the toucher and, when accepted, the presser.
    void OnContact(KWItemPhysics* other, const KWContact& contact) override;
    // The presser (the first-rider field) and the pressed bit.
    virtual void SetPresser(KWItem* item);
    // Whether the item may press the device.
    virtual bool AcceptsPresser(KWItem* item);

    KWItem* m_pToucher = nullptr;          // the item that stood on the device this frame
    HashCode m_RequiredEntity = kAnyEntity;
    uint16_t m_DeviceFlags = 0;
};
