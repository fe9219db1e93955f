#pragma once
// The base of menu tests: a front-end application on the stub display, the menu
// keyboard, and frames in which the keys are read and then the test's elements tick.
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWDisplay.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/MenuKeyboard.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace TestSupport {

class HudMenuTest : public ::testing::Test {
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
        keys = std::make_unique<MenuKeyboard>(*app);
        app->m_CurrentState = XGameApp::kStateFrontEnd;
    }
    void TearDown() override
    {
        KWDisplay::DeleteInstance();  // deletes the views, and the elements with them
        file.reset();
        keys.reset();
        app.reset();
    }
    // The elements of one frame, in order.
    virtual void TickElements() = 0;
    // One frame: the keys held now are read, then the elements tick.
    void Frame(std::initializer_list<int> held = {}) { Frame(std::vector<int>(held)); }
    void Frame(const std::vector<int>& held)
    {
        keys->Read(held);
        TickElements();
    }
    // Frames without keys until the condition holds (at most 200).
    bool FramesUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i) Frame();
        return done();
    }

    std::unique_ptr<App> app;
    std::unique_ptr<MenuKeyboard> keys;
    std::unique_ptr<RegisteredGeoFile> file;
};

}  // namespace TestSupport
