#pragma once
// The recording device as the engine's device (g_Device) for a test, its back buffer
// of the given size. The render-state cache is cleared when it comes and when it goes.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCStateCache.h"

#include <cstdint>

namespace TestSupport {

class RecordedDevice {
public:
    RecordedDevice(uint32_t width, uint32_t height)
        : device(new PCDeviceRecorder(BackBuffer(width, height), PCDeviceCaps()))
    {
        g_Device = device;
        ClearRenderStateCache();
    }
    ~RecordedDevice()
    {
        if (g_Device == device) g_Device = nullptr;
        delete device;
        ClearRenderStateCache();
    }
    RecordedDevice(const RecordedDevice&) = delete;
    RecordedDevice& operator=(const RecordedDevice&) = delete;

    PCDeviceRecorder* const device;

private:
    static PCPresentParams BackBuffer(uint32_t width, uint32_t height)
    {
        PCPresentParams params;
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        return params;
    }
};

}  // namespace TestSupport
