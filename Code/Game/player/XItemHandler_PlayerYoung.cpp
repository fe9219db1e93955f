/*
 * Registers the young player's class record and reroutes three follow-camera presets, so that code
 * inherited from the player can keep asking for the usual numbers.
 */
#include "Code/Game/player/XItemHandler_PlayerYoung.h"

#include "Code/Game/player/XItemHandler_Camera.h"

#include <new>

const KWClassRecord XItemHandler_PlayerYoung::s_Class = {&XItemHandler_Player::s_Class, "XItemHandler_PlayerYoung",
                                                         int32_t(sizeof(XItemHandler_PlayerYoung)),
                                                         &XItemHandler_PlayerYoung::Create, nullptr};

void* XItemHandler_PlayerYoung::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_PlayerYoung));
    // Null is passed on when no memory was available, so a caller has to test the result.
    return mem ? new (mem) XItemHandler_PlayerYoung() : nullptr;
}

int32_t XItemHandler_PlayerYoung::YoungPreset(int32_t preset)
{
    switch (preset) {
    case 1: return 27;
    case 8: return 29;
    case 11: return 28;
    default: return preset;
    }
}

void XItemHandler_PlayerYoung::SelectCameraPreset(int32_t preset)
{
    // Without a camera item and handler the request is dropped.
    if (g_CameraItem && g_CameraHandler)
        g_CameraHandler->SelectModePreset(XItemHandler_Camera::MODE_FOLLOW, YoungPreset(preset));
}
