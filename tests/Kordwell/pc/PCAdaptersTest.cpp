// Adapter enumeration and the full-screen and windowed choices, from synthetic adapter
// lists and from the real one.
#include "Kordwell/pc/PCAdapters.h"
#include "Kordwell/pc/PCDisplaySDL.h"
#include "tests/support/engine/DisplayTestKit.h"

#include <SDL.h>
#include <gtest/gtest.h>

using namespace PCDev;
using displaytest::FakePlatform;

namespace {

constexpr uint32_t X8 = kFmtX8R8G8B8, R565 = kFmtR5G6B5;

// One row of the table below. The modes and desktop go into the fake platform, and ok and
// colourError are what Enumerate must return and report. Rows that fail leave the full-screen mode
// empty because it is never compared for them.
struct Case {
    const char* name;
    std::vector<PCDisplayModeDesc> modes;
    PCDisplayModeDesc desktop;
    uint32_t screenW, screenH;
    bool ok, colourError;
    PCDisplayModeDesc fullScreenMode;  // when ok
};

}  // namespace

TEST(PCAdapters, FullScreenAndWindowedChoices)
{
    // The requested size wins when the adapter lists it; otherwise 640x480 is taken at whatever
    // refresh it has. A request for 1280x1024 therefore gives 640x480 at 75 Hz in the second row,
    // but fails in the fourth, where only 800x600 exists. The 720x480 entry comes first in its row
    // so that a fallback matching on height alone would pick the wrong mode. Only the 256-colour
    // desktop may raise the colour error; the other failures must leave it false.
    const Case cases[] = {
        {"screen size present", {{640, 480, 60, X8}, {800, 600, 60, X8}}, {1024, 768, 60, X8}, 800, 600, true, false,
         {800, 600, 60, X8}},
        {"falls back to 640x480", {{640, 480, 75, X8}, {1024, 768, 60, X8}}, {1024, 768, 60, X8}, 1280, 1024, true,
         false, {640, 480, 75, X8}},
        {"640x480 among other 480-line modes", {{720, 480, 60, X8}, {640, 480, 75, X8}}, {1024, 768, 60, X8}, 1280,
         1024, true, false, {640, 480, 75, X8}},
        {"no usable size", {{800, 600, 60, X8}}, {1024, 768, 60, X8}, 1280, 1024, false, false, {}},
        {"small and odd modes filtered", {{320, 240, 60, X8}, {640, 479, 60, X8}}, {1024, 768, 60, X8}, 640, 480,
         false, false, {}},
        {"256-colour desktop", {{640, 480, 60, X8}}, {1024, 768, 60, kFmtP8}, 640, 480, false, true, {}},
        {"16-bit desktop without a windowed match", {{640, 480, 60, X8}}, {1024, 768, 60, R565}, 640, 480, false,
         false, {}},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        platform.adapters[0].modes = c.modes;
        platform.desktop = c.desktop;
        PCAdapterList list;
        PCDeviceSettings settings = {};
        bool colourError = false;
        EXPECT_EQ(list.Enumerate(platform, c.screenW, c.screenH, &settings, &colourError), c.ok) << c.name;
        EXPECT_EQ(colourError, c.colourError) << c.name;
        // After a failure there is no choice to look at, and the combo values below are used as
        // indexes.
        if (!c.ok) continue;
        EXPECT_EQ(settings.fullScreen.mode.width, c.fullScreenMode.width) << c.name;
        EXPECT_EQ(settings.fullScreen.mode.height, c.fullScreenMode.height) << c.name;
        EXPECT_EQ(settings.fullScreen.mode.refresh, c.fullScreenMode.refresh) << c.name;
        // The windowed choice follows the desktop, not the request: the first row asks for 800x600
        // and still expects a width of 1024.
        EXPECT_EQ(settings.windowed.mode.width, c.desktop.width) << c.name;
        // A choice stores its combination as an index into the adapter's list. Full-screen and
        // windowed combinations share that list, so the flag has to be checked on each.
        const PCDeviceCombo& w = list.m_pAdapters[0].combos[settings.windowed.combo];
        EXPECT_TRUE(w.windowed) << c.name;
        EXPECT_FALSE(list.m_pAdapters[0].combos[settings.fullScreen.combo].windowed) << c.name;
        EXPECT_EQ(settings.fullScreen.depthStencilFormat, kFmtD24S8) << c.name;
        // The fake's default caps lead to 1 here; CombinationListsAndResolutions sets RasterCaps
        // and expects 2.
        EXPECT_EQ(settings.depthMode, 1u) << c.name;
    }
}

TEST(PCAdapters, LinuxDesktopsOfferTheirOwnAndEveryStandardSizeThatFits)
{
    constexpr uint32_t P8 = kFmtP8;
    // Unlike Case, the listed modes are not given to the adapter directly. They pass through
    // DesktopModes first, and Enumerate sees the completed list.
    struct DesktopCase {
        const char* name;
        std::vector<PCDisplayModeDesc> listed;  // what the window system lists
        // When false, DesktopModes gets a null desktop and the fake platform reports none either,
        // so the empty desktop value in that row carries no meaning.
        bool hasDesktop;
        PCDisplayModeDesc desktop;
        uint32_t screenW, screenH;
        bool ok, colourError;  // failing without the colour error is start-up error 0
        PCDisplayModeDesc fullScreen;
    } cases[] = {
        {"1024x768 only", {{1024, 768, 60, X8}}, true, {1024, 768, 60, X8}, 640, 480, true, false, {640, 480, 60, X8}},
        {"1920x1080 only", {{1920, 1080, 50, X8}}, true, {1920, 1080, 50, X8}, 1280, 720, true, false,
         {1280, 720, 50, X8}},
        {"640x480 only", {{640, 480, 75, X8}}, true, {640, 480, 75, X8}, 800, 600, true, false, {640, 480, 75, X8}},
        {"desktop listed by no mode", {}, true, {1024, 768, 60, X8}, 1024, 768, true, false, {1024, 768, 60, X8}},
        {"16-bit desktop", {{1024, 768, 60, R565}}, true, {1024, 768, 60, R565}, 640, 480, true, false,
         {640, 480, 60, R565}},
        {"no modes at all", {}, false, {}, 640, 480, false, false, {}},
        {"256-colour desktop", {{1024, 768, 60, P8}}, true, {1024, 768, 60, P8}, 640, 480, false, true, {}},
    };
    for (const DesktopCase& c : cases) {
        SCOPED_TRACE(c.name);
        PCDisplayModeDesc modes[32];
        // The return value is the number of modes written, and it bounds the copy into the adapter
        // below. For "1024x768 only" the request is 640x480, which is not listed; it can be chosen
        // at 60 Hz only because this call adds it.
        const int n = PCAdapterList::DesktopModes(c.listed.data(), int(c.listed.size()),
                                                  c.hasDesktop ? &c.desktop : nullptr, modes, 32);
        FakePlatform platform;
        platform.adapters[0].modes.assign(modes, modes + n);
        platform.desktop = c.desktop;
        platform.hasDesktop = c.hasDesktop;
        // Replaces the fake's own device type check with the one from PCAdapterList, so the 16-bit
        // row depends on the real rule for which formats are accepted.
        platform.deviceTypeOk = &PCAdapterList::DesktopDeviceType;
        PCAdapterList list;
        PCDeviceSettings settings = {};
        bool colourError = false;
        EXPECT_EQ(list.Enumerate(platform, c.screenW, c.screenH, &settings, &colourError), c.ok);
        EXPECT_EQ(colourError, c.colourError);
        if (!c.ok) continue;
        const PCDisplayModeDesc& full = settings.fullScreen.mode;
        // Comparing whole vectors makes a failure print all the values of the mode at once.
        EXPECT_EQ(std::vector<uint32_t>({full.width, full.height, full.refresh, full.format}),
                  std::vector<uint32_t>({c.fullScreen.width, c.fullScreen.height, c.fullScreen.refresh,
                                         c.fullScreen.format}));
        // Refresh is left out of the windowed comparison; only size and format must match the
        // desktop.
        const PCDisplayModeDesc& windowed = settings.windowed.mode;
        EXPECT_EQ(std::vector<uint32_t>({windowed.width, windowed.height, windowed.format}),
                  std::vector<uint32_t>({c.desktop.width, c.desktop.height, c.desktop.format}));
        EXPECT_FALSE(list.m_pAdapters[0].combos[settings.fullScreen.combo].windowed);
        EXPECT_TRUE(list.m_pAdapters[0].combos[settings.windowed.combo].windowed);
    }

    // The standard sizes join in the desktop's format and refresh, each once, none larger
    // than the desktop in either direction.
    // Whatever the caller's array held before does not count as listed, and no more
    // than its room is written.
    const auto modes = [](const std::vector<PCDisplayModeDesc>& listed, const PCDisplayModeDesc& desktop, int room) {
        // Room passed by the callers must not exceed these 16 entries.
        PCDisplayModeDesc out[16];
        // Filled with the desktop mode on purpose: a duplicate search that ran past the entries
        // written so far would find it here and wrongly leave the desktop out.
        for (PCDisplayModeDesc& m : out) m = desktop;
        const int n = PCAdapterList::DesktopModes(listed.data(), int(listed.size()), &desktop, out, room);
        std::vector<std::string> got;
        for (int i = 0; i < n; ++i)
            got.push_back(std::to_string(out[i].width) + "x" + std::to_string(out[i].height) + "@" +
                          std::to_string(out[i].refresh) + (out[i].format == X8 ? "" : "/16"));
        return got;
    };
    // Listed modes come first, then the desktop, then the standard sizes. The 16-bit 1280x1024
    // does not stand in for the 32-bit desktop, so both appear. The listed 800x600 at 60 Hz does
    // keep out a second one at 75 Hz, and 1600x900 is too wide.
    EXPECT_EQ(modes({{800, 600, 60, X8}, {1280, 1024, 60, R565}}, {1280, 1024, 75, X8}, 16),
              (std::vector<std::string>{"800x600@60", "1280x1024@60/16", "1280x1024@75", "640x480@75",
                                        "1024x768@75", "1280x720@75"}));
    // With nothing listed the desktop leads. 1920x1080 is as wide as the desktop and still fits.
    EXPECT_EQ(modes({}, {1920, 1200, 60, X8}, 16),
              (std::vector<std::string>{"1920x1200@60", "640x480@60", "800x600@60", "1024x768@60", "1280x720@60",
                                        "1280x1024@60", "1600x900@60", "1920x1080@60"}));
    // Three listed modes and room for two: the third is dropped and the desktop gets no place
    // either.
    EXPECT_EQ(modes({{800, 600, 60, X8}, {1024, 768, 60, X8}, {1280, 1024, 60, X8}}, {1600, 900, 60, X8}, 2),
              (std::vector<std::string>{"800x600@60", "1024x768@60"}));
    // An exact fit: 640x480 is the only standard size still to add, and it takes the last place.
    EXPECT_EQ(modes({{800, 600, 60, X8}}, {1024, 768, 60, X8}, 3),
              (std::vector<std::string>{"800x600@60", "1024x768@60", "640x480@60"}));
}

TEST(PCAdapters, CombinationListsAndResolutions)
{
    FakePlatform platform;
    platform.adapters[0].modes = {{640, 480, 60, X8},   {640, 480, 75, X8},   {800, 600, 60, R565},
                                  {1024, 768, 60, X8}, {1024, 768, 85, X8}};
    // With these two bits all four vertex processing kinds are expected; with DevCaps at zero,
    // further down, only software remains.
    platform.adapters[0].caps.DevCaps = 0x10000 | 0x100000;
    platform.adapters[0].caps.RasterCaps = 0x40000;
    // Three is missing from the mask and so from the full-screen list below. The default interval
    // is expected there although no bit asks for it.
    platform.adapters[0].caps.PresentationIntervals = PRESENT_INTERVAL_ONE | PRESENT_INTERVAL_TWO | PRESENT_INTERVAL_FOUR;
    PCAdapterList list;
    PCDeviceSettings settings = {};
    // Asserted, because the code below indexes the adapter and its combinations. The colour error
    // pointer may be null.
    ASSERT_TRUE(list.Enumerate(platform, 640, 480, &settings, nullptr));
    const PCAdapterInfo& a = list.m_pAdapters[0];
    // Each width x height x bits once, whatever the refresh rates.
    ASSERT_EQ(a.resolutions.GetCount(), 3);
    // The five modes reduce to 640x480 and 1024x768 in 32 bits and 800x600 in 16. The 16-bit entry
    // is last although its mode was listed before 1024x768.
    EXPECT_EQ(a.resolutions[2].bits, 16u);
    // Four 32-bit modes, each giving a full-screen and a windowed combination.
    EXPECT_EQ(a.comboCount, 8);
    // Each mode records its full-screen combination first and the windowed one right after it.
    const PCDeviceCombo& full = a.combos[0];
    const PCDeviceCombo& windowed = a.combos[1];
    // The back buffer has alpha although the display mode itself is X8R8G8B8.
    EXPECT_EQ(full.backBufferFormat, kFmtA8R8G8B8);
    // These comparisons check order as well as content.
    EXPECT_EQ(std::vector<uint32_t>(full.depthStencilFormats.begin(), full.depthStencilFormats.end()),
              (std::vector<uint32_t>{kFmtD24S8, kFmtD24X4S4}));
    EXPECT_EQ(std::vector<uint32_t>(full.vertexProcessing.begin(), full.vertexProcessing.end()),
              (std::vector<uint32_t>{kVPPure, kVPHardware, kVPMixed, kVPSoftware}));
    EXPECT_EQ(std::vector<uint32_t>(full.presentIntervals.begin(), full.presentIntervals.end()),
              (std::vector<uint32_t>{PRESENT_INTERVAL_DEFAULT, PRESENT_INTERVAL_ONE, PRESENT_INTERVAL_TWO,
                                     PRESENT_INTERVAL_FOUR}));
    // Windowed combinations skip two, three and four.
    EXPECT_EQ(std::vector<uint32_t>(windowed.presentIntervals.begin(), windowed.presentIntervals.end()),
              (std::vector<uint32_t>{PRESENT_INTERVAL_DEFAULT, PRESENT_INTERVAL_ONE}));
    EXPECT_EQ(settings.depthMode, 2u);  // W-buffer
    // The first kind in the combination's list is the one chosen.
    EXPECT_EQ(settings.fullScreen.vertexProcessing, kVPPure);

    // Without hardware transform and lighting only the software kind is offered.
    FakePlatform soft;
    soft.adapters[0].caps.DevCaps = 0;
    PCAdapterList softList;
    ASSERT_TRUE(softList.Enumerate(soft, 640, 480, &settings, nullptr));
    const PCDeviceCombo& c = softList.m_pAdapters[0].combos[0];
    EXPECT_EQ(std::vector<uint32_t>(c.vertexProcessing.begin(), c.vertexProcessing.end()),
              (std::vector<uint32_t>{kVPSoftware}));
}

// 600 32-bit modes would give 1200 combinations: the first 1000 are recorded, the
// rest are not (and nothing is written past the list).
TEST(PCAdapters, CombinationsBeyondOneThousandAreNotRecorded)
{
    FakePlatform platform;
    platform.adapters[0].modes.clear();
    // Only the refresh differs, which is enough to make 600 separate modes.
    for (uint32_t hz = 1; hz <= 600; ++hz) platform.adapters[0].modes.push_back({640, 480, hz, X8});
    PCAdapterList list;
    PCDeviceSettings settings = {};
    ASSERT_TRUE(list.Enumerate(platform, 640, 480, &settings, nullptr));
    const PCAdapterInfo& a = list.m_pAdapters[0];
    EXPECT_EQ(a.comboCount, 1000);
    // Two combinations per mode put the limit exactly after the 500th mode, so index 999 is the
    // windowed half of a complete pair.
    EXPECT_TRUE(a.combos[999].windowed);
}

TEST(PCAdapters, RealAdapterGivesBothChoices)
{
    // Needs a working video driver; without one the test stops here, before anything is created.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The test must hand this back to DeleteDisplaySDL. The checks in between are EXPECT, which do
    // not return early, so the clean-up is reached when one fails.
    PCDisplayPlatform* platform = NewDisplaySDL();
    PCAdapterList list;
    PCDeviceSettings settings = {};
    bool colourError = false;
    EXPECT_TRUE(list.Enumerate(*platform, 640, 480, &settings, &colourError));
    EXPECT_EQ(list.m_AdapterCount, 1u);
    EXPECT_GE(list.m_pAdapters[0].modes.GetCount(), 1);
    // 640x480 is both the requested size and the fallback, so this does not depend on the
    // display's larger modes.
    EXPECT_EQ(settings.fullScreen.mode.width, 640u);
    EXPECT_EQ(settings.windowed.depthStencilFormat, kFmtD24S8);
    EXPECT_EQ(list.m_pAdapters[0].combos[settings.windowed.combo].backBufferFormat, kFmtA8R8G8B8);
    // The platform goes before the SDL video subsystem it was created under.
    DeleteDisplaySDL(platform);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
