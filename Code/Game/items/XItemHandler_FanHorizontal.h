#pragma once
// XItemHandler_FanHorizontal: the item of a sideways fan (XTrigger_FanHorizontal). Its
// stream is a cone along the fan's heading: from the fan, length word 1 x 0.1, radius
// word 2 x 0.1 at the fan growing to word 3 x 0.1 at the far end. Inside it the player
// (or the watch-bot the player steers) is pushed along the heading at 4 units a second,
// at full strength within word 0 x 0.1 of the fan and fading to nothing at the far end;
// motion against the stream is cancelled. In the ball modes the push is a thirtieth.
#include "Code/Game/items/XItemHandler_Fan.h"

class XItemHandler_FanHorizontal : public XItemHandler_Fan {
public:
    static constexpr float kPushSpeed = 4.0f, kBallScale = 0.033333335f;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    // The blades about z by word 0 (an integer) x 0.002, then the base update.
    bool Update() override;
    // The air stream.
    bool UpdateActive() override;
};
