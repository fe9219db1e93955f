// HUD manager: one level frame with the HUD's elements open (both health bars with
// their meters and pop-up slots, the message box typing a message, the mission display,
// the timer, the countdown, a boss bar and both race maps): XHud::Update and every
// element's tick, beside the same number of plain XHudScriptWnd ticks on the same
// scripts (frames/s; goal: under 0.2 ms a frame).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/engine/HudFile.h"

namespace {

using TestSupport::GameDataSet;

constexpr uint32_t kElements = 0x1 | 0x8 | 0x10 | 0x20 | 0x40 | 0x200 | 0x400 | 0x800 | 0x1000;
constexpr uint32_t kScripts[] = {0x04000001, 0x04000241, 0x0400005b, 0x0400007b, 0x04000088,
                                 0x04000089, 0x040001ac, 0x040001d1, 0x04000218};

std::vector<XHudScriptWnd**> Slots(XHud& h)
{
    return {&h.m_pHealthBar, &h.m_pMessageBox, &h.m_pMissionDisplay, &h.m_pTimer, &h.m_pCountdown,
            &h.m_pBossBar, &h.m_pRaceTrackMap, &h.m_pRaceTrackMap2, &h.m_pSecondHealthBar};
}

void BM_HudManagerFrame(benchmark::State& state)
{
    g_FrameRate.frameFactor = 1.0f;
    auto file = TestSupport::MakeHudFile();
    if (!file->linked) {
        state.SkipWithError("HUD file did not link");
        return;
    }
    XItemHandler_Player player;
    g_PlayerHandler = &player;
    {
        XHud hud;
        g_Hud = &hud;
        hud.Show(kElements);
        for (int i = 0; i < 20; ++i) hud.ShowMessage(0x45000300 + i, 0, 0, -1, -1, false);
        for (auto _ : state) {
            hud.Update();
            for (XHudScriptWnd** slot : Slots(hud))
                if (*slot) (*slot)->Tick(false);
            g_GameItemEnv.m_WorldTime += 1.0f;
            // The countdown ends itself: it starts again.
            if (!hud.m_pCountdown) hud.Show(0x40);
            if (!hud.m_pMessageBox) hud.ShowMessage(0x45000300, 0, 0, -1, -1, false);
        }
        ClearHudMessageQueue();
    }
    g_Hud = nullptr;
    g_PlayerHandler = nullptr;
}
BENCHMARK(BM_HudManagerFrame);

void BM_PlainScriptTicks(benchmark::State& state)
{
    g_FrameRate.frameFactor = 1.0f;
    auto file = TestSupport::MakeHudFile();
    if (!file->linked) {
        state.SkipWithError("HUD file did not link");
        return;
    }
    std::vector<XHudScriptWnd*> elements;
    for (uint32_t script : kScripts) {
        auto* e = new XHudScriptWnd();
        e->LoadScript(script, GameDataSet::kHudFile, -1, XHudScriptWnd::kDefaultStart);
        e->GoToKey(1, false);
        elements.push_back(e);
    }
    for (auto _ : state) {
        for (XHudScriptWnd* e : elements) e->Tick(false);
        g_GameItemEnv.m_WorldTime += 1.0f;
    }
    for (XHudScriptWnd* e : elements) delete e;
}
BENCHMARK(BM_PlainScriptTicks);

}  // namespace
