#pragma once
// The base of HUD element tests: the final application on the test kit, the stub
// display in its default mode, frame factor 1, and the data set's in-level HUD file
// (its element scripts and textures) linked and registered; the application's input
// device is a ScriptedControls. Derived fixtures call the base SetUp first and the base
// TearDown last.
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/HudFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <memory>

namespace TestSupport {

class HudFileTest : public ::testing::Test {
protected:
    class App : public apptest::AppTestPlatform, public XTovrelApp {
    public:
        App() { Attach(*this); }
    };

    void SetUp() override
    {
        g_FrameRate.frameFactor = 1.0f;
        app = std::make_unique<App>();
        KWDisplay::SetInstance(new StubDisplay());
        g_Display->m_Mode = KWDisplay::DefaultMode();
        file = MakeHudFile();
        ASSERT_TRUE(file->linked);
        app->m_pInputDevice = &controls;
    }
    void TearDown() override
    {
        app->m_pInputDevice = nullptr;
        KWDisplay::DeleteInstance();  // deletes the views, and the elements with them
        file.reset();
        app.reset();
    }

    std::unique_ptr<App> app;
    std::unique_ptr<RegisteredGeoFile> file;
    ScriptedControls controls;
};

}  // namespace TestSupport
