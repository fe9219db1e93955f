#pragma once
// A display without a device: every operation the device display fills in does
// nothing and succeeds. Tests derive from it and record what they need.
#include "Kordwell/core/KWString.h"
#include "Kordwell/render/KWDisplay.h"

struct StubDisplay : KWDisplay {
    bool Init() override { return true; }
    bool CreateMainWindow(const KWVideoMode&) override { return true; }
    bool ChangeMode(const KWVideoMode&) override { return true; }
    bool ShutdownDevice() override { return true; }
    void OnDeviceRestore() override {}
    void OnDeviceHook() override {}
    void UpdateMatrices() override {}
    bool BeginScene() override { return true; }
    bool EndScene() override { return true; }
    bool Present() override { return true; }
    void ScreenCapture(KWString&) override {}
    void FlushCaches() override {}
};
