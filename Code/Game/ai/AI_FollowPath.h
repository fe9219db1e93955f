#pragma once
// AI_FollowPath: the character walks a level path point by point through a path
// controller of its own. Reaching a point sets the next target and applies the reached
// point's data: kind 1 plays an animation once, kind 2 plays it for a time, and the
// walk then goes on. A path that cannot be found is logged and the
// state never runs (the character keeps its other states).
#include "Code/Game/ai/AI_Controller.h"
#include "Code/Game/items/XPathController.h"
#include "Kordwell/math/KWVector.h"

class AI_FollowPath : public AI_Controller {
public:
    static constexpr uint8_t kPriority = 15;
    enum : uint8_t { kWalk = 0, kPlayOnce = 1, kPlayForTime = 2 };
    // Point data kinds.
    enum : uint16_t { DATA_PLAY_ONCE = 1, DATA_PLAY_FOR_TIME = 2 };
    static constexpr HashCode kAnimationBase = 0x09000000;
    static constexpr const char* kNoPathText = "Failed to find path %s\n";

    void Setup(XItemHandler_AI_Character* owner, HashCode path, float speed);
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_FollowPath"; }
    // The next target point.
    virtual void Advance();

    // Whether Setup found the path.
    bool IsSetUp() const { return m_SetUp != 0; }

    float m_Speed = 0.0f;
    KWVector m_TargetPoint{0, 0, 0, 1};
    XPathController m_Controller;
    HashCode m_Animation = 0;
    int32_t m_HoldCounter = 0;
    uint8_t m_Phase = kWalk;
    uint8_t m_SetUp = 0;

protected:
    // Base Enter, walking, the controller's target point.
    void EnterWalk();
    // Applies a point's data {kind u16, animation u16, time f32}; nothing for other kinds.
    void ApplyPointData(const uint8_t data[8]);
};
