/*
 * Stands in for the platform under a display: it answers adapter, mode and format questions from
 * public fields that a test can change beforehand, then makes and deletes the device. Window state
 * is a single flag, and placing the window changes nothing but the log. The platform writes to a
 * log the test supplies, while the resource owners keep their own; pointing the first at the
 * second gives one sequence in call order.
 */
#pragma once
// A display platform for tests: a synthetic adapter list, no window, and the
// recording device; and owners of the later device resources that log their calls.
#include "Kordwell/pc/PCDeviceRecorder.h"
#include "Kordwell/pc/PCDisplay.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace displaytest {

struct Adapter {
    std::vector<PCDisplayModeDesc> modes;
    PCDeviceCaps caps;
    // What GetCaps returns for this adapter; the caps are copied out even when it is false.
    bool capsOk = true;
};

class FakePlatform : public PCDisplayPlatform {
public:
    std::vector<Adapter> adapters;
    PCDisplayModeDesc desktop = {1024, 768, 60, PCDev::kFmtX8R8G8B8};
    // Device type check: (adapter format, back-buffer format, windowed) accepted.
    bool (*deviceTypeOk)(uint32_t adapterFormat, uint32_t backFormat, bool windowed) = DefaultDeviceType;
    // Separate from the adapter's caps: changing what GetCaps reports does not change what the
    // device is made with.
    PCDeviceCaps deviceCaps;   // the created device's capabilities
    bool failCreate = false;
    // Handed to the caller only when failCreate is set; a successful creation leaves the caller's
    // error value untouched.
    int createError = -1;
    // The device made last, null once it has been destroyed. Read its records before
    // DestroyDevice, which deletes it.
    PCDeviceRecorder* device = nullptr;
    // Parameters of successful creations only, in order; a refused attempt shows in the log but
    // not here.
    std::vector<PCPresentParams> created;
    // May stay null, which turns logging off. The list belongs to the test and must live as long
    // as calls are made.
    std::vector<std::string>* log = nullptr;
    // Makes the device in place of a plain recorder (a test's recorder that keeps more).
    std::function<PCDeviceRecorder*(const PCPresentParams&, const PCDeviceCaps&)> makeDevice;

    static bool DefaultDeviceType(uint32_t adapterFormat, uint32_t backFormat, bool)
    {
        // Both formats must match, so an adapter format with alpha is refused, and windowed or
        // full screen makes no difference.
        return backFormat == PCDev::kFmtA8R8G8B8 && adapterFormat == PCDev::kFmtX8R8G8B8;
    }

    FakePlatform()
    {
        Adapter a;
        a.modes = {{640, 480, 60, PCDev::kFmtX8R8G8B8}, {800, 600, 60, PCDev::kFmtX8R8G8B8},
                   {1024, 768, 60, PCDev::kFmtX8R8G8B8}};
        a.caps.DevCaps = 0x10000;
        a.caps.PresentationIntervals = PCDev::PRESENT_INTERVAL_ONE | PCDev::PRESENT_INTERVAL_IMMEDIATE;
        adapters.push_back(a);
        deviceCaps.VertexShaderVersion = 0xFFFE0101u;
        deviceCaps.MaxStreams = 16;
        deviceCaps.TextureAddressCaps = 0x0F;
        deviceCaps.RasterCaps = 0x2000;
    }

    uint32_t AdapterCount() override { return uint32_t(adapters.size()); }
    void GetIdentifier(uint32_t i, PCAdapterIdentifier* out) override
    {
        // Clears the fields not set below, so that comparing or storing an identifier gives the
        // same result each time.
        std::memset(out, 0, sizeof *out);
        std::snprintf(out->description, sizeof out->description, "Test adapter %u", i);
        out->driverVersion = 0x0001000200030405ull;
        out->whqlLevel = whql;
    }
    uint32_t whql = 0;
    // The adapter number is used as an index without a range check, so it must be below
    // AdapterCount.
    uint32_t ModeCount(uint32_t a, uint32_t format) override
    {
        uint32_t n = 0;
        for (auto& m : adapters[a].modes) n += m.format == format;
        return n;
    }
    bool GetMode(uint32_t a, uint32_t format, uint32_t index, PCDisplayModeDesc* out) override
    {
        // The index counts only modes of the asked format, because it is decremented only after
        // the format matches. With the built-in list, index 1 passes 640x480 and returns 800x600.
        // Past the last match the result is false and out is untouched.
        for (auto& m : adapters[a].modes)
            if (m.format == format && index-- == 0) {
                *out = m;
                return true;
            }
        return false;
    }
    bool hasDesktop = true;  // false: the display reports no desktop mode
    bool GetDesktopMode(uint32_t, PCDisplayModeDesc* out) override
    {
        *out = desktop;
        // The mode is written even when the answer is false, so a caller has to go by the result.
        return hasDesktop;
    }
    bool GetCaps(uint32_t a, PCDeviceCaps* out) override
    {
        *out = adapters[a].caps;
        return adapters[a].capsOk;
    }
    bool CheckDeviceType(uint32_t, uint32_t adapterFormat, uint32_t backFormat, bool windowed) override
    {
        return deviceTypeOk(adapterFormat, backFormat, windowed);
    }
    bool CheckDepthStencil(uint32_t, uint32_t, uint32_t, uint32_t d) override
    {
        // Two depth formats pass whatever the adapter and colour formats are, so a search through
        // other candidates has to move on to one of these.
        return d == PCDev::kFmtD24S8 || d == PCDev::kFmtD24X4S4;
    }
    bool CheckMultisample(uint32_t, uint32_t, bool, uint32_t type, uint32_t* q) override
    {
        *q = 1;
        // Only type 0 is accepted; the quality count is 1 for refused types as well.
        return type == 0;
    }
    bool openWindowFails = false;
    bool OpenWindow(const char*, uint32_t, uint32_t) override
    {
        // A failed opening also clears the flag, so HasWindow is false afterwards even if a window
        // was open before.
        window = !openWindowFails;
        return window;
    }
    void PlaceWindow(bool windowed, uint32_t, uint32_t) override
    {
        if (log) log->push_back(windowed ? "PlaceWindowed" : "PlaceFullScreen");
    }
    void CloseWindow() override { window = false; }
    bool HasWindow() const override { return window; }
    uint32_t lastBehaviour = 0;
    PCDevice* CreateDevice(uint32_t, const PCPresentParams& params, uint32_t behaviour, int* error) override
    {
        // Kept before the failure check, so a test can see the behaviour flags of a refused
        // attempt too.
        lastBehaviour = behaviour;
        if (log) log->push_back("CreateDevice");
        if (failCreate) {
            *error = createError;
            return nullptr;
        }
        created.push_back(params);
        // A test's factory must return an object made with new, since DestroyDevice deletes it,
        // and it gets the same parameters and caps as the plain recorder.
        device = makeDevice ? makeDevice(params, deviceCaps) : new PCDeviceRecorder(params, deviceCaps);
        return device;
    }
    void DestroyDevice(PCDevice* d) override
    {
        if (log) log->push_back("DestroyDevice");
        // Only the latest device clears the pointer; destroying an older one leaves the current
        // one in view.
        if (d == device) device = nullptr;
        delete d;
    }
    bool window = false;
};

// Later owners of device resources: each call is logged.
struct RecordingOwners : PCDeviceResourceOwners {
    std::vector<std::string> log;
    void InitStaticBuffers() override { log.push_back("InitStaticBuffers"); }
    void ReleaseStaticBuffers() override { log.push_back("ReleaseStaticBuffers"); }
    void InitShaders() override { log.push_back("InitShaders"); }
    void ReleaseShaders() override { log.push_back("ReleaseShaders"); }
    void InitFixedFunction() override { log.push_back("InitFixedFunction"); }
    void ReleaseFixedFunction() override { log.push_back("ReleaseFixedFunction"); }
    void PrepareShadowTarget() override { log.push_back("PrepareShadowTarget"); }
    void ReleaseShadowTexture() override { log.push_back("ReleaseShadowTexture"); }
    void ReleaseScreenEffects() override { log.push_back("ReleaseScreenEffects"); }
    void ReleaseMeshBuffers() override { log.push_back("ReleaseMeshBuffers"); }
    void ReleaseSurfacePair() override { log.push_back("ReleaseSurfacePair"); }
    void CreateBatches() override { log.push_back("CreateBatches"); }
    void ReleaseBatches() override { log.push_back("ReleaseBatches"); }
    void ReleaseDeviceObjects() override { log.push_back("ReleaseDeviceObjects"); }
    // The type is part of the entry, so selecting type 3 is logged as "SelectShader 3".
    void SelectShader(int type) override { log.push_back("SelectShader " + std::to_string(type)); }
};

}  // namespace displaytest
