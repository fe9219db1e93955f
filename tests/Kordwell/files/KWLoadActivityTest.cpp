// The read-activity indicator: settings, its watch items, box positions, colours and
// the fading levels, drawn into a recording canvas.
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/files/KWLoadQueue.h"
#include "Kordwell/tools/KWWatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The defaulted comparison covers all five fields, so one EXPECT_EQ checks a box's place, size and
// colour together.
struct Rect {
    int32_t x, y, w, h;
    uint32_t colour;
    bool operator==(const Rect&) const = default;
};

// Keeps the boxes in drawing order, and the tests index by that order: light k has its outer box
// at 2k and its inner one at 2k + 1. Boxes pile up over draws until a test clears them.
struct RecordingCanvas : KWLoadActivityCanvas {
    int32_t width = 640, height = 480;
    std::vector<Rect> rects;
    int32_t Width() const override { return width; }
    int32_t Height() const override { return height; }
    void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) override
    {
        rects.push_back({x, y, w, h, colour});
    }
};

// Points the client's status words at an array the test writes, so the state of a read can be set
// directly; the overrides just report success.
class StatusClient : public KWSoundClient {
public:
    explicit StatusClient(uint32_t* block) { m_pStatus = block; }
    bool Init() override { return true; }
    bool LoadLibrary() override { return true; }
    bool SendBatch(bool) override { return true; }
};

uint32_t s_Status[178];

}  // namespace

TEST(KWLoadActivity, DefaultsAndWatchItems)
{
    KWLoadQueue queue;
    EXPECT_EQ(queue.m_Activity.m_Display, 0);
    EXPECT_EQ(queue.m_Activity.m_Position, 2);
    EXPECT_EQ(queue.m_Activity.m_Alpha, 80);
    EXPECT_EQ(queue.m_Activity.m_Size, 2);

    KWWatcher* watcher = new KWWatcher();
    ASSERT_TRUE(watcher->CreateDefaultSections());
    queue.RegisterWatchItems();
    const uint32_t section = g_Watcher->FindNode("Load Activity", 0);
    ASSERT_NE(section, 0u);
    EXPECT_NE(g_Watcher->FindItemInSection("Display", section), 0u);
    // The ranged items go one by one from 0 to their maximum.
    const struct {
        const char* name;
        uint32_t maximum;
    } ranged[] = {{"Position", 7}, {"Size", 7}, {"Alpha", 255}};
    for (const auto& r : ranged) {
        SCOPED_TRACE(r.name);
        const uint32_t item = g_Watcher->FindItemInSection(r.name, section);
        ASSERT_NE(item, 0u);
        EXPECT_EQ(g_Watcher->Value(item).m_Minimum, 0u);
        EXPECT_EQ(g_Watcher->Value(item).m_Maximum, r.maximum);
        EXPECT_EQ(g_Watcher->Value(item).m_Step, 1u);
    }
    KWWatcher::DeleteInstance();
}

TEST(KWLoadActivity, BoxesStandWhereThePositionSays)
{
    KWLoadQueue queue;
    RecordingCanvas canvas;
    queue.DrawLoadActivity(canvas);
    EXPECT_TRUE(canvas.rects.empty());  // display off

    queue.m_Activity.m_Display = 1;
    queue.m_Activity.m_Size = 2;  // inner 12, outer 14, a row 4 x 14 + 16 = 72 wide
    // The row's 72 pixels count a gap of 4 after each box, so from x = 640 - 72 the last box ends
    // at 636, 4 short of the edge. Centring takes off half: 36 of the width, and 9 of a height of
    // 18 (the box's 14 and a gap of 4).
    const struct {
        int32_t position, x, y;
    } cases[] = {
        {0, 4, 4},     {1, 320 - 36, 4},   {2, 640 - 72, 4},   {3, 640 - 72, 240 - 9},
        {4, 568, 462}, {5, 284, 480 - 18}, {6, 4, 480 - 18},   {7, 4, 231},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        queue.m_Activity.m_Position = c.position;
        canvas.rects.clear();
        queue.DrawLoadActivity(canvas);
        ASSERT_EQ(canvas.rects.size(), 8u);
        for (int k = 0; k < 4; ++k) {
            // The top byte is the default alpha, 80 = 0x50, over a mid grey; each box starts 18
            // after the last, its 14 plus the gap of 4.
            EXPECT_EQ(canvas.rects[size_t(2 * k)], (Rect{c.x + k * 18, c.y, 14, 14, 0x50808080}));
            const Rect& inner = canvas.rects[size_t(2 * k + 1)];
            EXPECT_EQ(inner.x, c.x + k * 18 + 1);
            EXPECT_EQ(inner.y, c.y + 1);
            EXPECT_EQ(inner.w, 12);
        }
    }
}

TEST(KWLoadActivity, LevelsLightByReadKindAndFadeOneADraw)
{
    StatusClient client(s_Status);
    g_SoundClient = &client;
    KWLoadQueue queue;
    queue.m_Activity.m_Display = 1;
    queue.m_Activity.m_Alpha = 255;
    RecordingCanvas canvas;

    s_Status[142] = 0x3000000;  // light 1 (green)
    queue.DrawLoadActivity(canvas);
    EXPECT_EQ(canvas.rects[3].colour, 0xFF008000u);  // full green at level 8
    EXPECT_EQ(canvas.rects[1].colour, 0xFF000000u);  // red at level 0
    // The box is painted at level 8 first and the level then drops by one, so 7 is what the next
    // draw shows.
    EXPECT_EQ(queue.m_Activity.m_Levels[1], 7);

    s_Status[142] = 0xFFFFFFFF;  // nothing read: the level fades
    canvas.rects.clear();
    queue.DrawLoadActivity(canvas);
    EXPECT_EQ(canvas.rects[3].colour, 0xFF007000u);  // 0x80 x 7/8
    EXPECT_EQ(queue.m_Activity.m_Levels[1], 6);

    s_Status[142] = 0;  // light 3 (magenta: red and blue)
    canvas.rects.clear();
    queue.DrawLoadActivity(canvas);
    EXPECT_EQ(canvas.rects[7].colour, 0xFF800080u);
    // The client is a local, so the global must stop pointing at it before the test returns. The
    // status words are static and would otherwise keep their last values for later tests.
    g_SoundClient = nullptr;
    std::memset(s_Status, 0, sizeof s_Status);
}
