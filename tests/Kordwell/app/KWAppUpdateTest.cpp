// One frame's update order and the logic step gate.
#include "tests/support/engine/AppTestKit.h"

#include <gtest/gtest.h>

using apptest::Log;
using apptest::TestApp;

namespace {

const Log kFullFrame = {"Keyboard", "Input", "Memory", "FileSystem", "UpdateScene", "Game", "Sound"};

}  // namespace

TEST(KWAppUpdate, RunsStepsInOrder)
{
    TestApp app;
    app.logUpdates = true;
    app.CreateDisplay();
    app.log.clear();
    app.Update();
    EXPECT_EQ(app.log, kFullFrame);
    EXPECT_EQ(app.m_RunLogic, 1);
    app.DestroyDisplay();
}

TEST(KWAppUpdate, StepGateModes)
{
    struct Case {
        uint8_t gate;
        int32_t mode;
        const char* runs;  // per frame for 25 frames: 1 logic ran, 0 it did not
    } cases[] = {
        {0, 2, "1111111111111111111111111"},  // the gate is off: the mode is ignored
        {1, 0, "1111111111111111111111111"},
        {1, 2, "0000000000010000000000010"},  // the 12th, 24th, ... frame
        {1, 1, "0000000000000000000000000"},
        {1, 7, "0000000000000000000000000"},
    };
    for (const Case& c : cases) {
        TestApp app;
        app.logUpdates = true;
        app.m_StepGateEnabled = c.gate;
        app.m_StepMode = c.mode;
        std::string runs;
        for (int frame = 0; frame < 25; ++frame) {
            app.log.clear();
            app.Update();
            runs += app.m_RunLogic ? '1' : '0';
            EXPECT_EQ(app.log, app.m_RunLogic ? (Log{"Keyboard", "Input", "Memory", "FileSystem", "Game", "Sound"})
                                              : (Log{"Keyboard", "Memory", "FileSystem", "Sound"}));
        }
        EXPECT_EQ(runs, c.runs) << int(c.gate) << "/" << c.mode;
    }
}
