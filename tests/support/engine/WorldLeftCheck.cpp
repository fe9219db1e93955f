// Tests leave the process as they found it. The game world is shared by every test of
// the program: a test that leaves maps or environment views in it changes what later
// tests see (map indices, the nearest view's distance, the zones the views see), far
// from the test at fault. This listener fails the test after which the world holds
// more maps or views than before it, or after which another environment is current.
#include "Code/Game/items/XGameItemEnv.h"
#include "Kordwell/world/KWItemEnv.h"

#include <gtest/gtest.h>

namespace {

class WorldLeftCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_Maps = g_GameItemEnv.GetMapCount();
        m_Views = g_GameItemEnv.GetViewCount();
        m_Current = KWItemEnv::GetInstance();
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Still inside the test: a failure added here is the test's own.
        const int maps = g_GameItemEnv.GetMapCount();
        const int views = g_GameItemEnv.GetViewCount();
        if (maps > m_Maps || views > m_Views)
            ADD_FAILURE() << "the test left " << maps - m_Maps << " map(s) and " << views - m_Views
                          << " environment view(s) in the game world";
        if (KWItemEnv::GetInstance() != m_Current)
            ADD_FAILURE() << "the test left another environment current";
    }
    int m_Maps = 0;
    int m_Views = 0;
    KWItemEnv* m_Current = nullptr;
};

}  // namespace

// Called by the test main after the flags are read. End events reach the listeners in
// the reverse order of their adding: added after the result printer, the check ends a
// test before the printer reports it, so that a failure it adds is printed with the test.
void AddWorldLeftCheck() { ::testing::UnitTest::GetInstance()->listeners().Append(new WorldLeftCheck); }
