#pragma once
// XItemHandler_FootPrint: fades a footprint decal out (0.005 of full a frame at 60 frames
// a second, scaled by the frame factor) and marks it for removal once faded; its update
// replaces the whole base update.
#include "Code/Game/items/XItemHandler.h"

class XItemHandler_FootPrint : public XItemHandler {
public:
    static constexpr float kFadeStep = 0.005f;
    // The placement flag that removes the item with the next animator pass.
    static constexpr uint16_t kRemoveFlag = 0x10;

    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool Update() override;

    // Seconds; the footprint effect writes its own (the update does not read it).
    float m_Lifetime = 10.0f;
};
