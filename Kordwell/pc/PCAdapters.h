#pragma once
// Adapter enumeration and the choice of device settings: every adapter's display
// modes, resolutions and capabilities, and every valid combination of adapter format,
// back-buffer format and windowed state with its depth-stencil formats, multisample
// types, vertex-processing kinds and presentation intervals.
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/pc/PCDevice.h"

#include <cstdint>

struct PCDisplayModeDesc {
    uint32_t width, height, refresh, format;
};

struct PCResolution {
    uint32_t width, height, bits;
};

struct PCAdapterIdentifier {
    char driver[512];
    char description[512];
    char deviceName[32];
    uint64_t driverVersion;
    uint32_t vendorId, deviceId;
    uint32_t whqlLevel;
};

// What the platform answers about adapters and device checks.
class PCAdapterSource {
public:
    virtual ~PCAdapterSource() = default;
    virtual uint32_t AdapterCount() = 0;
    virtual void GetIdentifier(uint32_t adapter, PCAdapterIdentifier* out) = 0;
    virtual uint32_t ModeCount(uint32_t adapter, uint32_t format) = 0;
    virtual bool GetMode(uint32_t adapter, uint32_t format, uint32_t index, PCDisplayModeDesc* out) = 0;
    virtual bool GetDesktopMode(uint32_t adapter, PCDisplayModeDesc* out) = 0;
    virtual bool GetCaps(uint32_t adapter, PCDeviceCaps* out) = 0;
    virtual bool CheckDeviceType(uint32_t adapter, uint32_t adapterFormat, uint32_t backFormat, bool windowed) = 0;
    virtual bool CheckDepthStencil(uint32_t adapter, uint32_t adapterFormat, uint32_t backFormat,
                                   uint32_t depthFormat) = 0;
    virtual bool CheckMultisample(uint32_t adapter, uint32_t backFormat, bool windowed, uint32_t type,
                                  uint32_t* qualities) = 0;
};

struct PCDeviceCombo {
    uint32_t adapterFormat;
    uint32_t backBufferFormat;
    uint8_t windowed;
    GrowableArray<uint32_t> depthStencilFormats;
    GrowableArray<uint32_t> multisampleTypes;
    GrowableArray<uint32_t> multisampleQualities;
    GrowableArray<uint32_t> unused;
    GrowableArray<uint32_t> vertexProcessing;
    GrowableArray<uint32_t> presentIntervals;
};

struct PCAdapterInfo {
    int32_t ordinal = 0;
    PCAdapterIdentifier identifier = {};
    GrowableArray<PCDisplayModeDesc> modes;
    GrowableArray<PCResolution> resolutions;
    PCDeviceCaps caps;
    int32_t comboCount = 0;
    int32_t comboCount2 = 0;
    PCDeviceCombo* combos = nullptr;  // room for kMaxCombos
    static constexpr int32_t kMaxCombos = 1000;
};

// Vertex-processing kinds.
enum : uint32_t { kVPSoftware = 0, kVPMixed = 1, kVPHardware = 2, kVPPure = 3 };

struct PCDeviceSettingsOne {
    uint32_t adapter, combo;
    PCDisplayModeDesc mode;
    uint32_t depthStencilFormat, multisampleType, multisampleQuality, vertexProcessing, presentInterval;
};

struct PCDeviceSettings {
    PCDeviceSettingsOne windowed;
    uint32_t windowedWidth, windowedHeight;
    PCDeviceSettingsOne fullScreen;
    uint32_t depthMode;  // 1 z-buffer, 2 W-buffer
};

// The enumeration results and the chosen settings.
class PCAdapterList {
public:
    PCAdapterList() = default;
    ~PCAdapterList();
    PCAdapterList(const PCAdapterList&) = delete;
    PCAdapterList& operator=(const PCAdapterList&) = delete;

    // Builds the adapter records and chooses both settings. screenWidth/Height are the
    // display's screen size, the full-screen choice's first preference. *colourError is
    // set when the desktop has 256 colours (the start-up error 1 case).
    bool Enumerate(PCAdapterSource& source, uint32_t screenWidth, uint32_t screenHeight, PCDeviceSettings* settings,
                   bool* colourError);
    bool SelectFullScreenSettings(uint32_t screenWidth, uint32_t screenHeight, PCDeviceSettings* settings);
    bool SelectWindowedSettings(PCAdapterSource& source, PCDeviceSettings* settings, bool* colourError);
    void Clear();

    // The display modes a Linux desktop offers: what the window system lists, then, in the
    // desktop's format, the desktop mode itself and every standard resolution no larger
    // than the desktop that the list lacks (full screen is the desktop's own, scaled, so
    // any of them can be shown). No desktop adds nothing. Returns the count written.
    static int DesktopModes(const PCDisplayModeDesc* listed, int listedCount, const PCDisplayModeDesc* desktop,
                            PCDisplayModeDesc* out, int room);
    // The device check of such a desktop: the back buffer is always 32-bit with alpha and
    // is converted to any 15-, 16- or 32-bit desktop, windowed or full screen.
    static bool DesktopDeviceType(uint32_t adapterFormat, uint32_t backFormat, bool windowed);

    static uint32_t AlphaBits(uint32_t format);
    static uint32_t DepthBits(uint32_t format);
    static uint32_t StencilBits(uint32_t format);

    PCAdapterInfo* m_pAdapters = nullptr;
    uint32_t m_AdapterCount = 0;

private:
    void EnumerateCombos(PCAdapterSource& source, PCAdapterInfo& info);
};
