#pragma once
// The common ground of the HUD element tests: a game application on the test platform
// whose input device is a ScriptedControls, the stub display in its default mode, the
// HUD file with every element's script (the data set's builders), frame factor 1.
// Header-only: only the game's tests include it.
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

class HudTestApp : public apptest::AppTestPlatform, public XTovrelApp {
public:
    HudTestApp() { Attach(*this); }
};

class HudFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        app = std::make_unique<HudTestApp>();
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        GeoFileBuilder b(GameDataSet::kHudFile);
        b.AddEntityEntry(0x02000001, b.AddEntity(0));
        GameDataSet::AddHudElements(b);
        hudFile = std::make_unique<RegisteredGeoFile>(b);
        ASSERT_TRUE(hudFile->linked);
        app->m_pInputDevice = &controls;
    }
    // The display goes first: it deletes the views, and the elements with them.
    void TearDown() override
    {
        app->m_pInputDevice = nullptr;
        KWDisplay::DeleteInstance();
        hudFile.reset();
        app.reset();
    }

    std::unique_ptr<HudTestApp> app;
    std::unique_ptr<RegisteredGeoFile> hudFile;
    ScriptedControls controls;
};

}  // namespace TestSupport
