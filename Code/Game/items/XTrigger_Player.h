#pragma once
// XTrigger_Player (type 0): a level's entry point for the player character, one per way
// into the level, numbered by parameter word 0. The trigger whose entry is the running
// level's creates the player item when activated (the variant of word 1: standard, ball,
// ball race, ball chase, young or final-boss), places it, hands it the continue point's
// state and sets the camera up around it; before that it fixes the trigger manager's
// reference position and declares the player's files. Any of them records a continue
// point at its own position when it receives a message. It is always latched and keeps
// no state.
#include "Code/Game/items/XTrigger.h"

class XItemHandler_Player;

class XTrigger_Player : public XTrigger {
public:
    // The type of the camera marker triggers a player trigger may link to.
    static constexpr int32_t kCameraMarkerType = 2, kCameraValuesType = 3;
    // Gravity of the walking variants.
    static constexpr float kGravity = 9.8f;
    // The ball variants start this far above their place.
    static constexpr float kBallLift = 2.0f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    void Init(const KWTriggerRecord& record, uint16_t zoneCode, int16_t mapIndex) override;
    void PostLink() override { Latch(); }
    void ResetAfterRestore() override { Latch(); }
    // The player item of the variant; none while the player slot is filled or when the
    // variant's file cannot be had.
    XItem* SpawnItem(uint32_t a, uint32_t b) override;
    // For the running entry, a player when the current one is gone, with its state and
    // camera; then the base activation.
    void Activate() override;
    // Records a continue point here and starts a gather (not while one runs).
    uint32_t ReceiveMessage(uint32_t message, KWTrigger* sender) override;
    // For the running entry: the variant's files (watch-bot and player for the standard
    // one).
    void AddResourceFiles(GrowableArray<HashCode>& files) override;

    // Whether word 0 is the running level's entry number.
    bool IsRunningEntry() const;
    // Word 1 limited to 0-5 (other values act as 0).
    int32_t GetVariant() const;

    static void* Create();
    static const KWClassRecord s_Class;

private:
    // Never hidden: latched in the always-live group; for the running entry the trigger's
    // position becomes the manager's reference position.
    void Latch();
    // Where the player of the variant starts.
    KWVector PlacePosition(int32_t row) const;
    // Fade, continue-point inventory, health, energy and weapon of a new player.
    void RestorePlayerState(XItem* item);
    void SetUpCamera();
};
