#pragma once
// XItemHandler_PlayerYoung: the player in its young form. It walks, jumps and holds on
// like the player, but cannot stomp from the air, has no first-person aim view and uses
// follow-camera presets of its own for the standing, ledge and rail views.
#include "Code/Game/player/XItemHandler_Player.h"

class XItemHandler_PlayerYoung : public XItemHandler_Player {
public:
    const KWClassRecord* GetClass() const override { return &s_Class; }
    static void* Create();
    static const KWClassRecord s_Class;

    bool TryAirStomp() override { return false; }
    bool UpdateAimView() override { return false; }
    // Presets 1, 8 and 11 become the young views 27, 29 and 28; any other preset is
    // passed on unchanged.
    void SelectCameraPreset(int32_t preset) override;
    // The follow camera's preset for the young player.
    static int32_t YoungPreset(int32_t preset);
};
