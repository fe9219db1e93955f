#pragma once
// XTrigger_Camera_Marker (map trigger type 2): marks a position for camera triggers and,
// inside its own range (enter radius word 0, exit radius word 1; nothing while the enter
// radius is 0), steers the follow camera every frame: its start heading from the
// placement (turned half round with flag 0x04 when the view looks along the facing),
// spread by word 3's degrees toward the current view line, with guide path word 4 and
// guide flags 0x08, 0x10 and 0x20.
#include "Code/Game/items/XTrigger_CameraBase.h"

class XTrigger_Camera_Marker : public XTrigger_CameraBase {
public:
    enum : uint32_t { FLAG_FACE_AWAY = 0x04, FLAG_GUIDE_A = 0x08, FLAG_GUIDE_B = 0x10, FLAG_GUIDE_C = 0x20 };

    const KWClassRecord* GetClass() const override { return &s_Class; }
    uint32_t ProcessKind() override;
    // The follow heading for the view direction v (camera minus its target, normalised).
    float HeadingFor(const KWVector& view) const;

    static void* Create();
    static const KWClassRecord s_Class;
};
