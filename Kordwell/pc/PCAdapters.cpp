/*
 * Gathers each adapter's modes and capabilities from a PCAdapterSource, tabulates the device
 * combinations that pass its checks, and picks one full-screen and one windowed setting. Enumerate
 * drives this: it clears old records, collects modes, has EnumerateCombos test formats for them,
 * then runs the full-screen selector and, if that succeeds, the windowed one. Both selectors take
 * the first match, so the order of the format and interval tables is an order of preference. The
 * records sit in raw MemAlloc memory, built with placement new and torn down by Clear.
 */
#include "Kordwell/pc/PCAdapters.h"

#include "Kordwell/core/KWMemory.h"

#include <new>

using namespace PCDev;

// Formats without alpha, the X ones included, fall to 0; EnumerateCombos relies on that to reject
// them as back buffers.
uint32_t PCAdapterList::AlphaBits(uint32_t format)
{
    switch (format) {
    case kFmtA8R8G8B8:
    case kFmtA8R3G3B2: return 8;
    case kFmtA4R4G4B4: return 4;
    case kFmtA2B10G10R10:
    case kFmtA2R10G10B10: return 2;
    case kFmtA1R5G5B5: return 1;
    default: return 0;
    }
}

uint32_t PCAdapterList::DepthBits(uint32_t format)
{
    switch (format) {
    case kFmtD32: return 32;
    case kFmtD15S1: return 15;
    case kFmtD24S8:
    case kFmtD24X8:
    case kFmtD24X4S4: return 24;
    case kFmtD16: return 16;
    default: return 0;
    }
}

uint32_t PCAdapterList::StencilBits(uint32_t format)
{
    switch (format) {
    case kFmtD15S1: return 1;
    case kFmtD24S8: return 8;
    case kFmtD24X4S4: return 4;
    default: return 0;
    }
}

int PCAdapterList::DesktopModes(const PCDisplayModeDesc* listed, int listedCount, const PCDisplayModeDesc* desktop,
                                PCDisplayModeDesc* out, int room)
{
    int n = 0;
    // Compares size and format but not refresh, so a listed mode at another rate still counts as
    // present.
    auto has = [&](uint32_t w, uint32_t h, uint32_t format) {
        for (int i = 0; i < n; ++i)
            if (out[i].width == w && out[i].height == h && out[i].format == format) return true;
        return false;
    };
    for (int i = 0; i < listedCount && n < room; ++i) out[n++] = listed[i];
    // With no desktop there is neither a format nor a size limit for the standard sizes, so only
    // the listed modes are returned.
    if (!desktop) return n;
    if (n < room && !has(desktop->width, desktop->height, desktop->format)) out[n++] = *desktop;
    static const uint32_t kStandard[][2] = {{640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                                            {1280, 1024}, {1600, 900}, {1920, 1080}};
    for (const auto& size : kStandard) {
        // Either dimension can rule a size out: a 1366 by 768 desktop admits 640x480, 800x600,
        // 1024x768 and 1280x720, while 1280x1024 fails on height and 1600x900 on both.
        if (size[0] > desktop->width || size[1] > desktop->height) continue;
        if (n < room && !has(size[0], size[1], desktop->format))
            out[n++] = {size[0], size[1], desktop->refresh, desktop->format};
    }
    return n;
}

bool PCAdapterList::DesktopDeviceType(uint32_t adapterFormat, uint32_t backFormat, bool)
{
    return backFormat == kFmtA8R8G8B8 &&
           (adapterFormat == kFmtX8R8G8B8 || adapterFormat == kFmtR5G6B5 || adapterFormat == kFmtX1R5G5B5);
}

PCAdapterList::~PCAdapterList() { Clear(); }

void PCAdapterList::Clear()
{
    for (uint32_t i = 0; i < m_AdapterCount; ++i) {
        PCAdapterInfo& a = m_pAdapters[i];
        if (a.combos) {
            // All kMaxCombos slots were constructed, not just the comboCount in use, so all are
            // destroyed. The combos go before their adapter record, which holds the pointer to
            // them.
            for (int32_t c = 0; c < PCAdapterInfo::kMaxCombos; ++c) a.combos[c].~PCDeviceCombo();
            MemFree(a.combos);
        }
        a.~PCAdapterInfo();
    }
    MemFree(m_pAdapters);
    m_pAdapters = nullptr;
    m_AdapterCount = 0;
}

bool PCAdapterList::Enumerate(PCAdapterSource& source, uint32_t screenWidth, uint32_t screenHeight,
                              PCDeviceSettings* settings, bool* colourError)
{
    Clear();
    const uint32_t count = source.AdapterCount();
    if (!count) return false;
    m_pAdapters = static_cast<PCAdapterInfo*>(MemAlloc(sizeof(PCAdapterInfo) * count));
    if (!m_pAdapters) return false;
    for (uint32_t i = 0; i < count; ++i) new (&m_pAdapters[i]) PCAdapterInfo();
    // Set only once every record is constructed, because Clear runs destructors on this many. A
    // later failure to allocate combos can then simply return: the remaining records hold a null
    // combos pointer, which Clear skips.
    m_AdapterCount = count;

    static const uint32_t adapterFormats[] = {kFmtX8R8G8B8, kFmtX1R5G5B5, kFmtR5G6B5, kFmtA2R10G10B10};
    for (uint32_t i = 0; i < count; ++i) {
        PCAdapterInfo& a = m_pAdapters[i];
        a.comboCount = a.comboCount2 = 0;
        a.combos = static_cast<PCDeviceCombo*>(MemAlloc(sizeof(PCDeviceCombo) * PCAdapterInfo::kMaxCombos));
        if (!a.combos) return false;
        for (int32_t c = 0; c < PCAdapterInfo::kMaxCombos; ++c) new (&a.combos[c]) PCDeviceCombo();
        a.ordinal = int32_t(i);
        source.GetIdentifier(i, &a.identifier);
        a.resolutions.SetCount(0, 16);
        for (uint32_t format : adapterFormats) {
            const uint32_t modes = source.ModeCount(i, format);
            a.modes.SetCount(a.modes.GetCount(), modes ? int(modes) : 16);
            for (uint32_t m = 0; m < modes; ++m) {
                PCDisplayModeDesc mode;
                if (!source.GetMode(i, format, m, &mode)) continue;
                // Keeps modes of at least 640 by 480 and, below, only two formats, whichever
                // format was asked for. Combinations are built from these modes, so they inherit
                // both limits on adapter format.
                if (mode.width <= 639 || mode.height <= 479) continue;
                if (mode.format != kFmtR5G6B5 && mode.format != kFmtX8R8G8B8) continue;
                a.modes.Add(mode);
                const PCResolution r = {mode.width, mode.height, mode.format == kFmtR5G6B5 ? 16u : 32u};
                bool found = false;
                // Modes that differ only in refresh share one resolution: 1024x768 in 32 bits at
                // 60 and 75 Hz gives two modes but one entry.
                for (const PCResolution& e : a.resolutions)
                    found = found || (e.width == r.width && e.height == r.height && e.bits == r.bits);
                if (!found) a.resolutions.Add(r);
            }
        }
        // An adapter whose capabilities can't be read keeps comboCount 0, so both selectors pass
        // over it.
        if (source.GetCaps(i, &a.caps)) EnumerateCombos(source, a);
    }
    if (!SelectFullScreenSettings(screenWidth, screenHeight, settings)) {
        // A 256-colour desktop offers no usable mode at all: it is still the colour error.
        PCDisplayModeDesc desktop = {};
        if (colourError && source.GetDesktopMode(0, &desktop) && desktop.format == kFmtP8) *colourError = true;
        return false;
    }
    return SelectWindowedSettings(source, settings, colourError);
}

// Crosses each kept mode's format with the back-buffer formats and both window states, and records
// what the device check accepts. Needs a.caps and a.modes filled and a.combos constructed.
void PCAdapterList::EnumerateCombos(PCAdapterSource& source, PCAdapterInfo& a)
{
    static const uint32_t backFormats[] = {kFmtA8R8G8B8, kFmtX8R8G8B8, kFmtA2R10G10B10,
                                           kFmtR5G6B5,   kFmtA1R5G5B5, kFmtX1R5G5B5};
    static const uint32_t depthFormats[] = {kFmtD24X8, kFmtD24S8, kFmtD24X4S4, kFmtD32};
    static const uint32_t intervals[] = {PRESENT_INTERVAL_IMMEDIATE, PRESENT_INTERVAL_DEFAULT, PRESENT_INTERVAL_ONE,
                                         PRESENT_INTERVAL_TWO,       PRESENT_INTERVAL_THREE,   PRESENT_INTERVAL_FOUR};
    const uint32_t adapter = uint32_t(a.ordinal);
    for (int m = 0; m < a.modes.GetCount(); ++m) {
        const uint32_t adapterFormat = a.modes[m].format;
        for (uint32_t back : backFormats) {
            // Of the six candidates only A8R8G8B8 gets through, with 8 alpha bits; A2R10G10B10 has
            // 2, A1R5G5B5 has 1 and the others 0.
            if (AlphaBits(back) <= 3) continue;
            for (int w = 0; w < 2; ++w) {
                const bool windowed = w == 1;
                if (!source.CheckDeviceType(adapter, adapterFormat, back, windowed)) continue;
                // Once the table is full, further combinations are dropped, which keeps the index
                // within the constructed slots.
                if (a.comboCount >= PCAdapterInfo::kMaxCombos) continue;
                PCDeviceCombo& c = a.combos[a.comboCount++];
                a.comboCount2++;
                c.adapterFormat = adapterFormat;
                c.backBufferFormat = back;
                c.windowed = windowed;
                for (uint32_t d : depthFormats) {
                    // D24X8 and D32 have no stencil bits and drop out, leaving D24S8 ahead of
                    // D24X4S4.
                    if (DepthBits(d) <= 14 || StencilBits(d) == 0) continue;
                    if (source.CheckDepthStencil(adapter, adapterFormat, back, d)) c.depthStencilFormats.Add(d);
                }
                for (uint32_t t = 0; t <= 16; ++t) {
                    uint32_t q = 0;
                    if (!source.CheckMultisample(adapter, back, windowed, t, &q)) continue;
                    // Type and quality are added together so that one index serves both lists;
                    // FillFromCombo reads entry 0 of each.
                    c.multisampleTypes.Add(t);
                    c.multisampleQualities.Add(q);
                }
                // Added from most to least preferred, since the first entry is the one chosen.
                // Software is added unconditionally, so this list is never empty.
                if (a.caps.DevCaps & 0x10000) {
                    if (a.caps.DevCaps & 0x100000) c.vertexProcessing.Add(kVPPure);
                    c.vertexProcessing.Add(kVPHardware);
                    c.vertexProcessing.Add(kVPMixed);
                }
                c.vertexProcessing.Add(kVPSoftware);
                for (uint32_t iv : intervals) {
                    if (windowed && (iv == PRESENT_INTERVAL_TWO || iv == PRESENT_INTERVAL_THREE ||
                                     iv == PRESENT_INTERVAL_FOUR))
                        continue;
                    // DEFAULT is exempt from the capability test, so each combination has at least
                    // one interval. IMMEDIATE comes first in the table and wins whenever the
                    // adapter reports it.
                    if (iv != PRESENT_INTERVAL_DEFAULT && !(a.caps.PresentationIntervals & iv)) continue;
                    c.presentIntervals.Add(iv);
                }
            }
        }
    }
}

// An empty list yields 0, so a combination with no accepted depth-stencil format is still
// selectable, with format 0.
static uint32_t First(const GrowableArray<uint32_t>& list) { return list.GetCount() ? list[0] : 0; }

// Leaves s.mode alone; each selector sets it after the call.
static void FillFromCombo(PCDeviceSettingsOne& s, const PCAdapterInfo& a, uint32_t adapter, uint32_t combo)
{
    const PCDeviceCombo& c = a.combos[combo];
    s.adapter = adapter;
    s.combo = combo;
    s.depthStencilFormat = First(c.depthStencilFormats);
    s.multisampleType = First(c.multisampleTypes);
    s.multisampleQuality = First(c.multisampleQualities);
    s.vertexProcessing = First(c.vertexProcessing);
    s.presentInterval = First(c.presentIntervals);
}

bool PCAdapterList::SelectFullScreenSettings(uint32_t screenWidth, uint32_t screenHeight, PCDeviceSettings* settings)
{
    for (uint32_t i = 0; i < m_AdapterCount; ++i) {
        const PCAdapterInfo& a = m_pAdapters[i];
        for (int32_t c = 0; c < a.comboCount; ++c) {
            const PCDeviceCombo& combo = a.combos[c];
            if (combo.windowed) continue;
            const PCDisplayModeDesc* chosen = nullptr;
            for (const PCDisplayModeDesc& m : a.modes)
                if (!chosen && m.format == combo.adapterFormat && m.width == screenWidth && m.height == screenHeight)
                    chosen = &m;
            // Runs to effect only if the requested size was absent: asking for 800x600 where it
            // isn't listed gives 640x480 in the same adapter format. In both passes the first
            // listed match wins, whatever its refresh rate.
            for (const PCDisplayModeDesc& m : a.modes)
                if (!chosen && m.format == combo.adapterFormat && m.width == 640 && m.height == 480) chosen = &m;
            if (!chosen) return false;
            FillFromCombo(settings->fullScreen, a, i, uint32_t(c));
            settings->fullScreen.mode = *chosen;
            settings->depthMode = (a.caps.RasterCaps & 0x40000) ? 2 : 1;
            return true;
        }
    }
    return false;
}

bool PCAdapterList::SelectWindowedSettings(PCAdapterSource& source, PCDeviceSettings* settings, bool* colourError)
{
    // Zeroed first so that a failed query doesn't leave an indeterminate format to compare. Only
    // adapter 0 is asked, and its desktop format is matched against the combinations of every
    // adapter.
    PCDisplayModeDesc desktop = {};
    source.GetDesktopMode(0, &desktop);
    for (uint32_t i = 0; i < m_AdapterCount; ++i) {
        const PCAdapterInfo& a = m_pAdapters[i];
        for (int32_t c = 0; c < a.comboCount; ++c) {
            const PCDeviceCombo& combo = a.combos[c];
            if (!combo.windowed || combo.adapterFormat != desktop.format) continue;
            FillFromCombo(settings->windowed, a, i, uint32_t(c));
            settings->windowed.mode = desktop;
            // Both selectors write this shared field. Enumerate runs this one last, so the
            // windowed adapter's capabilities decide the final value.
            settings->depthMode = (a.caps.RasterCaps & 0x40000) ? 2 : 1;
            return true;
        }
    }
    // The flag is only ever raised here, never cleared, so the caller must initialise it. A null
    // pointer is accepted.
    if (desktop.format == kFmtP8 && colourError) *colourError = true;
    return false;
}
