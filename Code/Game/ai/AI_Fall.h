#pragma once
// AI_Fall: plays its animation while the character is high above its ground, once in
// the character's life. A carrier (what dropped the character) takes it along
// horizontally until the carrier is killed or gone.
#include "Code/Game/ai/AI_Controller.h"
#include "Kordwell/math/KWVector.h"

class XItem;

class AI_Fall : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 130;
    // The height above ground without a ground under the character.
    static constexpr float kNoGroundHeight = 99999.0f;

    // The character's position now is where the carrier's reference position puts it.
    void Setup(XItemHandler_AI_Character* owner, HashCode animation, float minHeight, XItem* carrier,
               const KWVector& carrierReference);
    uint8_t GetBasePriority() override;
    // Drops a carrier that was killed or is no longer in the world, then counts the frame.
    bool Tick() override;
    void Update() override;
    // The fall never runs again.
    void Exit() override;
    const char* GetName() const override { return "AI_Fall"; }

    HashCode m_Animation = 0;
    float m_MinHeight = 0.0f;
    XItem* m_pCarrier = nullptr;
    KWVector m_CarrierReference{0, 0, 0, 0};
    KWVector m_StartPosition{0, 0, 0, 0};
    uint8_t m_Fallen = 0;
};
