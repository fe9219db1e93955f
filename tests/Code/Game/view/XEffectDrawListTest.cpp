// The effect draw list: entries drawn last to first, one strip each.
#include "Code/Game/view/XEffectDrawList.h"
#include "tests/support/engine/RecordingViewWnd.h"
#include "tests/support/engine/RegisteredGeoFile.h"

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

// An entry from a file takes the file's texture and says whether it found it; without
// the texture (or the file) the entry is made all the same, without a texture.
TEST(EffectDrawListTest, AnEntryFromAFileTakesItsTexture)
{
    constexpr HashCode kFile = 0x0100007C, kTexture = 0x06000001, kMissing = 0x06000002;
    XEffectDrawList::Reset();
    TestSupport::GeoFileBuilder b(kFile);
    b.AddTexture(kTexture, TestSupport::GeoFileBuilder::Texture{});
    TestSupport::RegisteredGeoFile file(b);
    ASSERT_TRUE(file.linked);
    const struct {
        HashCode file, texture;
        bool found;
    } cases[] = {{kFile, kTexture, true}, {kFile, kMissing, false}, {0x0100007D, kTexture, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texture);
        XEffectDrawEntry* entry = nullptr;
        EXPECT_EQ(AddEntryFromFile(c.file, c.texture, 6, &entry), c.found);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->m_pTexture != nullptr, c.found);
        EXPECT_EQ(entry->m_Vertices.GetCount(), 6);
        RemoveEntry(entry);
    }
    XEffectDrawList::Reset();
}

}  // namespace
