// The engine's own creation steps, on the objects the creation record makes.
#include "Kordwell/app/KWAppCreation.h"
#include "Kordwell/core/KWMemory.h"
#include "tests/support/engine/AppTestKit.h"

#include <gtest/gtest.h>

#include <new>

using apptest::TestApp;

// A display whose start-up fails fails the display step, so the engine start-up ends
// there instead of running on without a working display.
TEST(KWAppCreate, ADisplayThatDoesNotStartFailsTheStep)
{
    struct DeadDisplay : StubDisplay {
        bool Init() override { return false; }
    };
    const KWAppCreation::Maker<KWDisplay> saved = g_AppCreation.m_Display;
    g_AppCreation.m_Display = {uint32_t(sizeof(DeadDisplay)),
                               [](void* memory) -> KWDisplay* { return new (memory) DeadDisplay(); }};
    TestApp app;
    EXPECT_FALSE(app.KWApp::CreateDisplay());
    app.KWApp::DestroyDisplay();
    g_AppCreation.m_Display = saved;
}

// A pad input that cannot be made (larger than any engine heap) fails the pad step, so
// start-up does not go on without one.
TEST(KWAppCreate, APadInputThatCannotBeMadeFailsTheStep)
{
    const KWAppCreation::Maker<KWPadInput> saved = g_AppCreation.m_Pads;
    const uint8_t outOfMemory = g_MemOutOfMemory;
    g_AppCreation.m_Pads = {0xFFFFFF00u, saved.m_Construct};
    TestApp app;
    EXPECT_FALSE(app.KWApp::CreatePads());
    g_MemOutOfMemory = outOfMemory;
    g_AppCreation.m_Pads = saved;
}
