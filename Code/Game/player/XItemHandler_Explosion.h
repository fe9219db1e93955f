#pragma once
// XItemHandler_Explosion: an explosion of a kind of the level's explosion table. It hurts
// with its model's damage marker while it lives, shakes the camera and pad when it
// starts, and throws the kind's ten drops one every third frame (frames 2, 5, 8, ... of its
// life; a failed drop is retried the next frame) as fragments (XExplosionFragment). It
// never removes its own item.
#include "Code/Game/app/XExplosionTables.h"
#include "Code/Game/items/XAttackHitTest.h"
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_Explosion : public XItemHandler {
public:
    // The source item's locators: where the explosion appears, and the sphere the drops
    // start on.
    static constexpr HashCode kSpawnLocator = 0x1000002C, kDropOriginLocator = 0x1000002D;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // Starts the explosion of the row for the source handler's item: the damage (sparing
    // the spared item, else the source item), the shake, the drop origin, the lighting,
    // the velocity of impact from the impact item, and the first drop step. False without
    // a source item.
    bool Init(const XExplosionKindRow& row, XItemHandler* source, XItem* spared, XItem* impact);
    // The frame count, the drop steps and the damage.
    bool UpdateActive() override;

    XAttackHitTest m_HitTest;
    uint8_t m_DamageOn = 0;
    uint8_t m_HasRow = 0;
    XExplosionKindRow m_Row{};
    XItem* m_pSourceItem = nullptr;
    int32_t m_NextDrop = -1;
    int32_t m_Frames = 0;
    uint8_t m_DropOriginKnown = 0;
    KWVector m_DropOrigin{0, 0, 0, 0};
    float m_DropRadius = 0.0f;
    KWVector m_Impact{0, 0, 0, 0};
    uint8_t m_Retry = 0;

private:
    // One drop step; true when it wanted to drop and failed.
    bool DropStep();
    // One fragment of the drop row; false when none could be made.
    bool SpawnDrop(const XExplosionDropRow& drop);
};
