// The effect draw list: entries drawn last to first, one strip each.
#include "Code/Game/view/XEffectDrawList.h"
#include "tests/support/engine/RecordingViewWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EffectDrawListTest, DrawsLastToFirstOneStripEach)
{
    XEffectDrawList::Reset();
    EXPECT_TRUE(XEffectDrawList::IsEmpty());
    auto* first = reinterpret_cast<KWTexture*>(uintptr_t(0x1000));
    auto* second = reinterpret_cast<KWTexture*>(uintptr_t(0x2000));
    XEffectDrawEntry* a = AddEntry(first, 4);
    XEffectDrawEntry* b = AddEntry(second, 6);
    XEffectDrawEntry* empty = AddEntry(nullptr, 0);
    ASSERT_TRUE(a && b && empty);
    EXPECT_FALSE(XEffectDrawList::IsEmpty());
    b->m_Vertices[5].x = 7.0f;

    TestSupport::RecordingViewWnd view;
    DrawEffectDrawList(&view);
    const std::vector<std::string> expected = {
        "SetPolyTextureB", "SetPolyBlendB(2)", "SetPolyDepthB(0,1)",                        // the empty entry
        "SetPolyTextureB", "SetPolyBlendB(2)", "SetPolyDepthB(0,1)", "AddPolygonStrip(6)",  // b
        "SetPolyTextureB", "SetPolyBlendB(2)", "SetPolyDepthB(0,1)", "AddPolygonStrip(4)"};  // a
    EXPECT_EQ(view.m_Calls, expected);
    ASSERT_EQ(view.m_Strips.size(), 2u);
    EXPECT_EQ(view.m_Strips[0].texture, second);
    EXPECT_EQ(view.m_Strips[0].vertices[5].x, 7.0f);
    EXPECT_EQ(view.m_Strips[1].texture, first);

    // Removed entries draw no more; removing one twice changes nothing.
    RemoveEntry(b);
    RemoveEntry(empty);
    view.m_Calls.clear();
    view.m_Strips.clear();
    DrawEffectDrawList(&view);
    ASSERT_EQ(view.m_Strips.size(), 1u);
    EXPECT_EQ(view.m_Strips[0].texture, first);
    RemoveEntry(a);
    EXPECT_TRUE(XEffectDrawList::IsEmpty());
    XEffectDrawList::Reset();
}

}  // namespace
