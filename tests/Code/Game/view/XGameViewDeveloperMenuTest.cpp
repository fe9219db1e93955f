// The developer menu's tool-window commands: 7, 8 and 9 add the resource, watch and
// statistics windows to the display; with the heap exhausted nothing opens.
#include "Code/Game/view/XGameView.h"
#include "Code/Game/view/XPeakMeterWnd.h"
#include "Code/Game/view/XFadeWnd.h"
#include "Kordwell/pc/PCNuStatsWnd.h"
#include "Kordwell/pc/PCWatchWnd.h"
#include "Kordwell/pc/ResourceWnd.h"
#include "tests/support/SettingsFileBuilder.h"
#include "tests/support/engine/HeapWalker.h"
#include "tests/support/engine/ScopedScreen.h"
#include "tests/support/engine/StubDisplay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DeveloperMenu : public TestHeapFixture {
protected:
    void SetUp() override
    {
        // Windows are made in the heap that was current (menu items come from a pool that
        // outlives the test); the exhaustion test switches to the test heap.
        m_Current = g_CurrentHeap;
        TestHeapFixture::SetUp();
        g_CurrentHeap = m_Current;
    }
    void TearDown() override
    {
        while (KWListNode* n = display.m_Windows.m_pFirst) {
            display.m_Windows.Remove(n);
            delete KWWnd::FromListNode(n);
        }
        // The settings lines were read into the test heap.
        TestSupport::ScopedSettingsFile::Reload();
        TestHeapFixture::TearDown();
    }
    KWWnd* Last() { return display.m_Windows.m_pLast ? KWWnd::FromListNode(display.m_Windows.m_pLast) : nullptr; }

    KWHeap* m_Current = nullptr;
    TestSupport::ScopedSettingsFile settings;
    StubDisplay display;
    TestSupport::ScopedScreen screen{display};
};

TEST_F(DeveloperMenu, CommandsOpenTheToolWindows)
{
    auto* view = new XGameView;
    EXPECT_TRUE(view->OnDeveloperMenuCommand(7));
    auto* resource = dynamic_cast<PCResourceWnd*>(Last());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->m_ClearColour, 0x50202020u);
    EXPECT_TRUE(view->OnDeveloperMenuCommand(8));
    EXPECT_NE(dynamic_cast<PCWatchWnd*>(Last()), nullptr);
    EXPECT_TRUE(view->OnDeveloperMenuCommand(9));
    EXPECT_NE(dynamic_cast<PCNuStatsWnd*>(Last()), nullptr);
    EXPECT_TRUE(view->OnDeveloperMenuCommand(10));
    ASSERT_NE(view->m_pHeapMeter[0], nullptr);
    EXPECT_TRUE(display.IsWindowOpen(view->m_pHeapMeter[0]));
    delete view;
}

TEST_F(DeveloperMenu, NothingOpensWithTheHeapExhausted)
{
    auto* view = new XGameView;
    g_CurrentHeap = &Heap();
    // Use up the heap.
    std::vector<void*> blocks;
    for (uint32_t size = 4096; size >= 16; size /= 2)
        while (void* p = Heap().Alloc(size, 0)) blocks.push_back(p);
    for (int command : {7, 8, 9}) {
        const KWWnd* before = Last();
        EXPECT_TRUE(view->OnDeveloperMenuCommand(command));
        EXPECT_EQ(Last(), before) << command;
    }
    EXPECT_TRUE(HeapIsConsistent(Heap()));
    for (void* p : blocks) Heap().Free(Header(p));
    g_CurrentHeap = m_Current;
    delete view;
}

}  // namespace

namespace {

// Without memory for the fade window the fading modes hold their value until it exists.
TEST_F(DeveloperMenu, FadesWaitForTheirWindow)
{
    auto* view = new XGameView;
    g_CurrentHeap = &Heap();
    std::vector<void*> blocks;
    for (uint32_t size = 4096; size >= 16; size /= 2)
        while (void* p = Heap().Alloc(size, 0)) blocks.push_back(p);
    for (uint8_t mode : {1, 2, 6, 9}) {
        view->m_FadeValue = 0.5f;
        view->StartFade(mode, 30, false);
        for (int i = 0; i < 5; ++i) view->ApplyFade();
        EXPECT_EQ(view->m_FadeValue, 0.5f) << int(mode);
        EXPECT_EQ(view->m_FadeMode, mode);
        EXPECT_EQ(XFadeWnd::GetCurrent(), nullptr);
    }
    EXPECT_TRUE(HeapIsConsistent(Heap()));
    for (void* p : blocks) Heap().Free(Header(p));
    view->ApplyFade();
    ASSERT_NE(XFadeWnd::GetCurrent(), nullptr);
    EXPECT_LT(view->m_FadeValue, 0.5f);
    view->StartFade(0, 30, false);
    view->ApplyFade();
    g_CurrentHeap = m_Current;
    delete view;
}

}  // namespace
