// The generated test level's zones in the whole program (the flow harness, drawing each
// frame): each map zone's sub-zone object is a zone entity whose single part is that
// zone's half of the floor, so entering the level switches both zones in with one
// draw-instance array each, and drawing the zones makes the part's instances (the
// floor's draw records go to the device from them).
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/render/PCEntityCacheArray.h"
#include "Kordwell/world/KWItemAnimator_Map.h"
#include "Kordwell/world/KWMapState.h"
#include "tests/support/engine/FlowHarness.h"

#include <gtest/gtest.h>

using TestSupport::FlowHarness;

namespace {

TEST(LevelFlowLevelDraw, EachZoneDrawsItsHalfOfTheFloorFromItsZoneEntity)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel());
    h.render = true;
    // A frame in each zone (the view draws the zones it sees).
    for (const float x : {15.0f, 5.0f}) {
        g_PlayerItem->m_Position = {x, 0.0f, 0.0f, 1.0f};
        g_PlayerItem->m_WorldValid = 0;
        h.Frame(10);
    }
    ASSERT_EQ(g_GameItemEnv.GetMapCount(), 1);
    KWItemAnimator_Map* map = g_GameItemEnv.GetMapAt(0);
    for (int z = 0; z < 2; ++z) {
        const KWMapZoneState* zone = map->m_State.GetZone(z);
        ASSERT_NE(zone, nullptr);
        EXPECT_TRUE(zone->m_Resident) << z;
        ASSERT_EQ(zone->m_CacheCount, 1u) << z;
        EXPECT_NE(zone->m_pCaches[0].m_pCaches, nullptr) << z;
    }
    EXPECT_EQ(h.Finish(), 0);
}

}  // namespace
