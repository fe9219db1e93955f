#pragma once
// The PC projector: hands its settings to the display's render target, which builds its
// view and projection; the display's view and cull projection then follow them.
#include "Kordwell/render/KWProjector.h"

class PCProjector : public KWProjector {
public:
    PCProjector();
    void UpdateDisplay(int32_t value) override;
    void ReservedProjectorHook() override {}
};

// Set when the projector view-projection (g_Transforms.Camera[1]) changes.
extern uint8_t g_ProjectorMatrixChanged;
