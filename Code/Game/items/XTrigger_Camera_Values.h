#pragma once
// XTrigger_Camera_Values (map trigger type 3): while the camera's subject is inside its
// range (enter radius word 0, exit radius word 1) it applies camera modifiers every
// frame: modifier flags (word 6) and distance, angle and FOV percentages (floats in words
// 3-5), overriding the zone's own modifiers. Camera triggers force it on and off too.
#include "Code/Game/items/XTrigger_CameraBase.h"

class XTrigger_Camera_Values : public XTrigger_CameraBase {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ProcessKind() override;

    static void* Create();
    static const KWClassRecord s_Class;

private:
    void ApplyModifiers(XItemHandler_Camera& camera) const;
};
