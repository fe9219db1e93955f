// The whole program with a controller as its control device: the settings file names a
// (fake) pad, whose buttons pause the level and move through the pause screen; pulling
// the pad out opens the controller screen naming pad 1, and plugging it back in
// returns to the pause screen.
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Kordwell/app/KWSettingsFile.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

using namespace TestSupport;

namespace {

// Device buttons of the pad's profile (1): 9 is start (raw 0x800000, pause), 2 the south
// button (menu select), 1 the east button (menu back); the hat's down is the d-pad's.
constexpr int kHotPlugStart = 9, kHotPlugSouth = 2, kHotPlugEast = 1;
constexpr uint32_t kHotPlugHatDown = 18000;

class HotPlugRun {
public:
    explicit HotPlugRun(FlowHarness& harness) : h(harness) {}
    FakePad* Pad() { return h.app.input.pads.opened.at(0); }
    bool Until(const std::function<bool()>& done, int frames = 600)
    {
        for (int i = 0; i < frames && !done(); ++i) h.Frame();
        return done();
    }
    // A pad button held for one frame and let go in the next.
    void PressButton(int button)
    {
        Pad()->state.buttons[button] = 0x80;
        h.Frame();
        Pad()->state.buttons[button] = 0;
        h.Frame();
    }
    void PressDown()
    {
        Pad()->state.hat = kHotPlugHatDown;
        h.Frame();
        Pad()->state.hat = Platform::kHatCentred;
        h.Frame();
    }
    bool PauseRestsOn(int32_t script, int32_t item)
    {
        return Until([&] {
            auto* menu = dynamic_cast<XHudInteractiveWnd*>(h.app.m_pPauseWnd);
            const XHudMenuItem* selected = menu ? menu->GetSelectedItem() : nullptr;
            return menu && menu->m_EntityId == script && menu->m_Ready &&
                   menu->m_MenuState == XHudInteractiveWnd::kMenuIdle && !menu->m_pBusyItem && selected &&
                   selected->id == item;
        });
    }
    FlowHarness& h;
};

}  // namespace

TEST(LevelFlowPadHotPlug, APadNamedInTheSettingsPausesAndGoingMissingShowsTheControllerScreen)
{
    FlowHarness h;
    h.app.input.pads.Add("Test Pad", Platform::kPadTypeGamepad | Platform::kPadTypeHid);
    // The settings file names the pad (the fake's identifier: first byte 1) as the
    // control device.
    {
        uint8_t guid[16] = {1};
        char text[40];
        XGameOptions::FormatGuid(guid, text);
        const std::filesystem::path settings = std::filesystem::path(h.app.userRoot) / "TovrelDemo";
        std::filesystem::create_directories(settings);
        SettingsFileBuilder().Section("TovrelOptions").Text("Control", text).Write(settings / "TovrelDemo.ini");
    }
    ScopedSettingsFile::Reload();
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kFirstLevel));
    HotPlugRun run(h);
    h.Frame(30);
    XGameControls* device = h.app.GetInputDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetKind(), 2u);
    EXPECT_EQ(device->GetIndex(), 0);
    EXPECT_FALSE(device->IsDisconnected());

    // Start pauses; the d-pad and the south button move into the options, east goes back.
    run.PressButton(kHotPlugStart);
    ASSERT_NE(h.app.m_pPauseWnd, nullptr);
    EXPECT_EQ(h.app.GetTopMode(), XGameApp::kModePause);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    run.PressDown();
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemOptions));
    run.PressButton(kHotPlugSouth);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kOptionsScript, 0x46000022));
    run.PressButton(kHotPlugEast);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));

    // Pulled out: the controller screen opens and names pad 1.
    h.app.input.pads.Unplug(0);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPadWnd != nullptr && h.app.m_pPauseWnd == nullptr; }));
    EXPECT_EQ(h.app.GetTopMode(), XGameApp::kModePad);
    EXPECT_EQ(h.app.m_pPadWnd->m_EntityId, XPauseScreen::kPadScript);
    EXPECT_EQ(h.app.m_AttentionPad, 0);
    EXPECT_TRUE(device->IsDisconnected());
    ASSERT_TRUE(run.Until([&] {
        XHudScriptWnd* screen = h.app.m_pPadWnd;
        for (int i = 0; screen && i < screen->m_Texts.GetCount(); ++i)
            if (std::u16string(screen->m_Texts[i]->m_Text.Data()) == u"RECONNECT CONTROLLER 1") return true;
        return false;
    }, 120));
    h.Frame(30);
    EXPECT_NE(h.app.m_pPadWnd, nullptr);

    // Plugged back in: the controller screen goes and the pause screen returns; the pad
    // leads it again.
    h.app.input.pads.Plug(0);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPadWnd == nullptr && h.app.m_pPauseWnd != nullptr; }));
    EXPECT_EQ(h.app.GetTopMode(), XGameApp::kModePause);
    ASSERT_TRUE(run.PauseRestsOn(XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    run.PressButton(kHotPlugStart);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPauseWnd == nullptr && h.app.GetTopMode() == 0; }));
    EXPECT_EQ(h.Finish(), 0);
    ScopedSettingsFile::Reload();
}
