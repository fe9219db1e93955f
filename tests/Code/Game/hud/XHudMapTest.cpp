// The inventory's map over the data set's map file: icons sorted by trigger type and
// refreshed (collected pickups, triggers gone from the manager), the camera above the
// player with its log, the scroll limit, and the map window's life inside the inventory
// (made for the level's map entity, placed at its binding, removed with the inventory);
// a missing entity or file leaves the inventory without a map.
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudInventory.h"
#include "Code/Game/hud/XHudItemView.h"
#include "Code/Game/hud/XHudMap.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_NPC.h"
#include "Code/Game/items/XTrigger_Pickup.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/world/KWItem.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/InventoryDefinitions.h"
#include "tests/support/ScriptedControls.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

class HudMap : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        GeoFileBuilder map(GameDataSet::kMapFile);
        GameDataSet::AddMapFileContents(map);
        mapFile = std::make_unique<RegisteredGeoFile>(map);
        ASSERT_TRUE(mapFile->linked);
        app->m_CurrentLevel = int32_t(GameDataSet::kFirstLevel);
        player = static_cast<XItem*>(XItem::Create());
        player->m_Position = {10, 0, -4, 1};
        player->m_Rotation.y = 0.5f;
        g_GameItemEnv.AddItemLast(player, 0);
        g_PlayerItem = player;
        g_PlayerHandler = &handler;
    }
    void TearDown() override
    {
        g_PlayerHandler = nullptr;
        g_PlayerItem = nullptr;
        g_TriggerManager.m_Triggers.SetCount(0);
        g_TriggerManager.m_MapTriggerCount = 0;
        KWDisplay::DeleteInstance();
        g_GameItemEnv.ClearLevelItems();
        for (KWTrigger* t : triggers) delete t;
        mapFile.reset();
        HudFileTest::TearDown();
    }
    // A trigger of the type at the position, in the trigger manager (made by `create`
    // when given; pickup types are pickup triggers).
    KWTrigger* AddTrigger(int32_t type, const KWVector& at, void* (*create)() = nullptr)
    {
        const bool pickup = type >= 41 && type <= 55;
        auto* t = static_cast<KWTrigger*>(create           ? create()
                                          : pickup         ? XTrigger_Pickup::Create()
                                                           : KWTrigger::Create());
        for (int32_t row = 0; row < XTriggerManager::kClassRowCount; ++row)
            if (XTriggerManager::TypeIdOfClassRow(row) == type) t->m_ClassRow = row;
        EXPECT_EQ(t->GetTypeId(), type);
        t->m_Position = at;
        triggers.push_back(t);
        g_TriggerManager.m_Triggers.Add(t);
        g_TriggerManager.m_MapTriggerCount = g_TriggerManager.m_Triggers.GetCount();
        return t;
    }
    XHudInventory* OpenInventory()
    {
        auto* inventory = new XHudInventory();
        EXPECT_TRUE(inventory->LoadScript(XHudInventory::kScript, XHud::kHudFile, -1, XHudScriptWnd::kDefaultStart));
        for (int i = 0; i < 30; ++i) inventory->Tick(false);
        return inventory;
    }

    std::unique_ptr<RegisteredGeoFile> mapFile;
    XItemHandler_Player handler;
    XItem* player = nullptr;
    std::vector<KWTrigger*> triggers;
};

std::vector<KWTrigger*> Sources(const XHudMap& map, XHudMap::List list)
{
    std::vector<KWTrigger*> out;
    for (int32_t i = 0; i < map.GetList(list).GetCount(); ++i) out.push_back(map.GetList(list)[i].source);
    return out;
}

}  // namespace

TEST_F(HudMap, IconsByTriggerTypeAndTheirRefresh)
{
    KWTrigger* npc = AddTrigger(11, {1, 0, 1, 1});
    KWTrigger* kind3 = AddTrigger(41, {2, 0, 2, 1});
    KWTrigger* kind4a = AddTrigger(43, {3, 0, 3, 1});
    KWTrigger* kind4b = AddTrigger(52, {4, 0, 4, 1});
    KWTrigger* kind2 = AddTrigger(45, {5, 0, 5, 1});
    AddTrigger(75, {6, 0, 6, 1});  // type 75 of another class: no icon
    AddTrigger(5, {7, 0, 7, 1});
    XHudMap map;
    ASSERT_TRUE(map.Init(int32_t(GameDataSet::kMapEntity)));
    EXPECT_EQ(Sources(map, XHudMap::kListNpc), std::vector<KWTrigger*>{npc});
    EXPECT_EQ(Sources(map, XHudMap::kList3), std::vector<KWTrigger*>{kind3});
    EXPECT_EQ(Sources(map, XHudMap::kList4), (std::vector<KWTrigger*>{kind4a, kind4b}));
    EXPECT_EQ(Sources(map, XHudMap::kList2), std::vector<KWTrigger*>{kind2});
    EXPECT_TRUE(Sources(map, XHudMap::kList1).empty());
    EXPECT_TRUE(map.m_PlayerMarker.hidden);
    // Before any refresh each icon already sits at its trigger's place.
    EXPECT_EQ(map.GetList(XHudMap::kListNpc)[0].position.x, 1.0f);
    EXPECT_EQ(map.GetList(XHudMap::kList4)[1].position.z, 4.0f);
    EXPECT_EQ(map.GetList(XHudMap::kList2)[0].position.x, 5.0f);

    // A collected pickup's icon goes at the next refresh; a trigger that left the manager
    // hides its icon and is not read again; the others follow their triggers.
    static_cast<XTrigger_Pickup*>(kind4a)->m_Collected = 1;
    g_TriggerManager.m_Triggers[1] = nullptr;  // kind3's trigger
    kind2->m_Position = {9, 0, 9, 1};
    map.RefreshIcons();
    EXPECT_EQ(Sources(map, XHudMap::kList4), std::vector<KWTrigger*>{kind4b});
    ASSERT_EQ(map.GetList(XHudMap::kList3).GetCount(), 1);
    EXPECT_TRUE(map.GetList(XHudMap::kList3)[0].hidden);
    EXPECT_EQ(map.GetList(XHudMap::kList3)[0].source, nullptr);
    EXPECT_FALSE(map.GetList(XHudMap::kList2)[0].hidden);
    EXPECT_EQ(map.GetList(XHudMap::kList2)[0].position.x, 9.0f);
    EXPECT_FALSE(map.GetList(XHudMap::kListNpc)[0].hidden);
    // The player's arrow takes the player's place and heading.
    EXPECT_FALSE(map.m_PlayerMarker.hidden);
    EXPECT_EQ(map.m_PlayerMarker.position.x, 10.0f);
    EXPECT_EQ(map.m_PlayerMarker.heading, 0.5f);
    // One polygon for each shown icon (the NPC, kind 2, the pickup left) and the arrow.
    for (const bool arrow : {true, false}) {
        map.m_PlayerMarker.hidden = !arrow;
        map.m_PolyBatch.Reset();
        map.DrawIcons();
        EXPECT_EQ(map.m_PolyBatch.m_Count, arrow ? 4u : 3u) << arrow;
    }
}

// Drawing the active map refreshes the icons once, then gives one strip of four
// vertices per shown icon in the list order kind 2, NPC, kind 3, kind 4, then the
// player's arrow: each with its kind's texture, at height 0.1, grey at alpha x 128, and
// texture corners (0,0) (0,1) (1,0) (1,1). The other icons are squares of 5 centred on
// their place; the arrow is a square of 7.5 turned by the heading, its corners 3.75 from
// the player at 3/4 pi, 5/4 pi, 1/4 pi and 7/4 pi less the heading.
TEST_F(HudMap, DrawnIconQuadsInListOrderWithTheirKindsTextures)
{
    AddTrigger(52, {-3, 0, 8, 1});  // kind 4
    AddTrigger(41, {2, 0, 6, 1});   // kind 3
    AddTrigger(11, {1, 0, -1, 1});  // NPC
    AddTrigger(45, {5, 0, 7, 1});   // kind 2
    KWTrigger* gone = AddTrigger(45, {50, 0, 50, 1});
    XHudMap map;
    ASSERT_TRUE(map.Init(int32_t(GameDataSet::kMapEntity)));
    const int32_t rect[4] = {0, 0, 64, 64};
    map.SetRect(rect);
    map.SetAlpha(0.5f);
    player->m_Rotation.y = 0.25f;
    gone->m_State |= KWTrigger::STATE_ITEM_REMOVED;
    map.m_PolyBatch.Reset();
    EXPECT_TRUE(map.OnDraw());  // the windows after it are drawn too
    EXPECT_EQ(map.m_IconsDirty, 0);

    struct Quad {
        int32_t kind;
        float x, z;
    };
    const Quad quads[] = {{2, 5, 7}, {5, 1, -1}, {3, 2, 6}, {4, -3, 8}, {0, 10, -4}};
    ASSERT_EQ(map.m_PolyBatch.m_Count, 5u);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const float square[4][2] = {{-2.5f, -2.5f}, {-2.5f, 2.5f}, {2.5f, -2.5f}, {2.5f, 2.5f}};
    const float pi = 3.14159265f;
    const float arrow[4] = {0.75f * pi - 0.25f, -0.75f * pi - 0.25f, 0.25f * pi - 0.25f, -0.25f * pi - 0.25f};
    for (uint32_t q = 0; q < 5; ++q) {
        const KWPolyRecord& r = map.m_PolyBatch.Record(q);
        const Quad& e = quads[q];
        EXPECT_EQ(r.vertexCount, 4u) << q;
        EXPECT_TRUE(r.flags & KWPolyBatch::kStrip) << q;
        EXPECT_EQ(r.texture, mapFile->image.Header()->GetTexture(XHudMap::kIconTextures[e.kind])) << q;
        for (int c = 0; c < 4; ++c) {
            const KWPolyVertex& v = r.vertices[c];
            const float dx = e.kind == 0 ? 3.75f * std::cos(arrow[c]) : square[c][0];
            const float dz = e.kind == 0 ? 3.75f * std::sin(arrow[c]) : square[c][1];
            EXPECT_NEAR(v.x, e.x + dx, 1e-4f) << q << " corner " << c;
            EXPECT_NEAR(v.z, e.z + dz, 1e-4f) << q << " corner " << c;
            EXPECT_FLOAT_EQ(v.y, 0.1f);
            EXPECT_EQ(v.u, uv[c][0]);
            EXPECT_EQ(v.v, uv[c][1]);
            EXPECT_EQ(v.colour, 0x40808080u) << q << " corner " << c;
        }
    }
    // The map model is drawn at the map's alpha and depth 0x7fff.
    ASSERT_NE(map.m_pMapItem, nullptr);
    EXPECT_EQ(map.m_pMapItem->m_RenderState.colour[3], 0.5f);
    EXPECT_EQ(map.m_pMapItem->m_RenderState.alpha, 0x7fff);
    // While the game is frozen the icons wait for their refresh.
    app->m_Loading = 1;
    gone->m_State &= ~KWTrigger::STATE_ITEM_REMOVED;
    map.m_IconsDirty = 1;
    map.m_PolyBatch.Reset();
    map.OnDraw();
    EXPECT_EQ(map.m_PolyBatch.m_Count, 5u);
    EXPECT_EQ(map.m_IconsDirty, 1);
    app->m_Loading = 0;
    map.m_PolyBatch.Reset();
    map.OnDraw();
    EXPECT_EQ(map.m_PolyBatch.m_Count, 6u);
    // A map without its rectangle draws nothing.
    XHudMap idle;
    ASSERT_TRUE(idle.Init(int32_t(GameDataSet::kMapEntity)));
    idle.m_PolyBatch.Reset();
    EXPECT_TRUE(idle.OnDraw());
    EXPECT_EQ(idle.m_PolyBatch.m_Count, 0u);
}

// An NPC's icon shows only while the NPC has something for the player: always with its
// offer flag, while its mission is not closed, never with nothing to offer. A source of
// the NPC list that is not an NPC trigger always shows.
TEST_F(HudMap, NpcIconsOnlyWhileTheNpcHasSomethingForThePlayer)
{
    constexpr HashCode kMission = 0x54000010;
    GrowableArray<XMissionDefinition> missions;
    AddMissionDefinition(missions, kMission, 0x47000040, -1, 0x45000300);
    handler.m_Missions.SetDefinitions(&missions);
    handler.m_Missions.ActivateMission(kMission);
    auto* offering = static_cast<XTrigger_NPC*>(AddTrigger(11, {1, 0, 1, 1}, &XTrigger_NPC::Create));
    offering->m_Parameters[2] = XTrigger_NPC::NPC_ALWAYS_OFFERS;
    auto* withMission = static_cast<XTrigger_NPC*>(AddTrigger(11, {2, 0, 2, 1}, &XTrigger_NPC::Create));
    withMission->m_MissionId = kMission;
    AddTrigger(11, {3, 0, 3, 1}, &XTrigger_NPC::Create);
    AddTrigger(11, {4, 0, 4, 1});
    XHudMap map;
    ASSERT_TRUE(map.Init(int32_t(GameDataSet::kMapEntity)));
    auto hidden = [&] {
        std::vector<int> out;
        const GrowableArray<XHudMapIcon>& list = map.GetList(XHudMap::kListNpc);
        for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(list[i].hidden);
        return out;
    };
    map.RefreshIcons();
    EXPECT_EQ(hidden(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(map.GetList(XHudMap::kListNpc)[1].position.x, 2.0f);
    // The mission closed: that NPC's icon goes at the next refresh.
    handler.m_Missions.CloseMission(kMission);
    map.RefreshIcons();
    EXPECT_EQ(hidden(), (std::vector<int>{0, 1, 1, 0}));
    handler.m_Missions.SetDefinitions(nullptr);
}

TEST_F(HudMap, CameraAbovePlayerLoggedAndScrollStopsAtTwentyUnits)
{
    XHudMap map;
    map.m_Camera.m_TraceFlags = XHudMap::kCameraLogBit;
    ASSERT_TRUE(map.Init(int32_t(GameDataSet::kMapEntity)));
    ASSERT_NE(map.m_Camera.m_pTrace, nullptr);
    EXPECT_EQ(std::string(map.m_Camera.m_pTrace->Data()),
              "SetClipSize(1024,1024)SetPosition(10.000000,43.000000,-4.000000,0.000000)"
              "SetTarget(10.000000,0.000000,-4.000000,0.000000)");
    EXPECT_EQ(map.m_Camera.m_ClipWidth, 1024);
    // Not active before its first rectangle: no scroll.
    app->PushMode(XGameApp::kModeInventory);
    controls.analog = {{XHudMap::kScrollRight, 1.0f}, {XHudMap::kScrollUp, 1.0f}};
    map.OnUpdate();
    EXPECT_EQ(map.m_ScrollX, 0.0f);
    const int32_t rect[4] = {0, 0, 64, 64};
    map.SetRect(rect);
    EXPECT_TRUE(map.m_Active && map.m_IconsDirty);
    // A stick moved no more than 0.001 scrolls nothing; a scroll asks for the icons again.
    map.m_IconsDirty = 0;
    controls.analog = {{XHudMap::kScrollRight, 0.001f}, {XHudMap::kScrollUp, 0.001f}};
    ASSERT_TRUE(map.OnUpdate());
    EXPECT_EQ(map.m_ScrollX, 0.0f);
    EXPECT_EQ(map.m_ScrollZ, 0.0f);
    EXPECT_EQ(map.m_IconsDirty, 0);
    controls.analog = {{XHudMap::kScrollRight, 1.0f}, {XHudMap::kScrollUp, 1.0f}};
    ASSERT_TRUE(map.OnUpdate());
    EXPECT_EQ(map.m_IconsDirty, 1);
    // The update answers true while scrolling, so the window walk goes on to the windows after it.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(map.OnUpdate());
    EXPECT_EQ(map.m_ScrollX, 20.0f);
    EXPECT_EQ(map.m_ScrollZ, 20.0f);
    EXPECT_EQ(map.m_Camera.m_Position.x, 30.0f);
    EXPECT_EQ(map.m_Camera.m_Position.z, 16.0f);
    EXPECT_EQ(map.m_Camera.m_Position.y, 43.0f);
    EXPECT_EQ(map.m_Camera.m_Target.x, 30.0f);
    EXPECT_EQ(map.m_Camera.m_Target.z, 16.0f);
    EXPECT_EQ(map.m_Camera.m_Target.y, 0.0f);
    controls.analog = {{XHudMap::kScrollLeft, 1.0f}, {XHudMap::kScrollDown, 1.0f}};
    for (int i = 0; i < 200; ++i) map.OnUpdate();
    EXPECT_EQ(map.m_ScrollX, -20.0f);
    EXPECT_EQ(map.m_ScrollZ, -20.0f);
    // Only while the inventory is on top.
    app->PopMode(XGameApp::kModeInventory, true);
    controls.analog = {{XHudMap::kScrollRight, 1.0f}};
    map.OnUpdate();
    EXPECT_EQ(map.m_ScrollX, -20.0f);
}

TEST_F(HudMap, MissingEntityOrFileGivesNoMap)
{
    {
        XHudMap map;
        EXPECT_FALSE(map.Init(0x02000777));
        EXPECT_EQ(map.m_pMapItem, nullptr);
    }
    mapFile.reset();
    XHudMap map;
    EXPECT_FALSE(map.Init(int32_t(GameDataSet::kMapEntity)));
    // The inventory works without it.
    XHudInventory* inventory = OpenInventory();
    EXPECT_EQ(g_HudMap, nullptr);
    EXPECT_EQ(inventory->GetCurrentKey(), 0);
    delete inventory;
    // A level without a row (no map entity) likewise.
    app->m_CurrentLevel = int32_t(GameDataSet::kTestLevel);
    inventory = OpenInventory();
    EXPECT_FALSE(inventory->CreateMapView());
    delete inventory;
}

TEST_F(HudMap, InventoryOwnsItsMapWindowAndFrame)
{
    XHudInventory* inventory = OpenInventory();
    XHudMap* map = g_HudMap;
    ASSERT_NE(map, nullptr);
    XHudScriptView* owner = inventory->GetOwningWindow();
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(map->m_pParent, owner);
    EXPECT_NE(map->m_pMapItem, nullptr);
    // The frame is shown in the second item view.
    EXPECT_EQ(inventory->m_ViewBObjects.Find(XHudInventory::kMapFrameBinding), 0);
    // Before drawing: the map window takes its binding's rectangle and the inventory's
    // alpha, and the frame's rectangle is measured.
    inventory->m_Alpha = 0.5f;
    inventory->PreDraw();
    EXPECT_TRUE(map->m_Active);
    EXPECT_GT(map->m_Rect[2], 0);
    EXPECT_EQ(map->m_Alpha, 0.5f);
    ASSERT_EQ(inventory->m_MapRectKnown, 1);
    // The frame sprite over the measured rectangle, at half alpha.
    KWViewWnd* view = owner;
    view->RecycleCommandBlocks();
    inventory->DrawExtra(view);
    const std::vector<KWSpriteRect> sprites = ReadViewSprites(*view);
    ASSERT_EQ(sprites.size(), 1u);
    EXPECT_EQ(sprites[0].colour, 0x40808080u);
    EXPECT_EQ(sprites[0].w, inventory->m_MapRect[2]);
    EXPECT_EQ(sprites[0].h, inventory->m_MapRect[3]);
    // The frame's texture is selected first, smoothly filtered and clamped: a scaled
    // frame shows no blocky texels and no repeats at its edges.
    const std::vector<ViewCommand> commands = ReadViewCommands(*view);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0].code, 1u);
    EXPECT_EQ(commands[0].imageFlags, 0u) << "bit 0 point filtering, bit 1 wrapping";
    // With its window gone, the map view is made again and the call answers so.
    owner->DestroyChild(map);
    ASSERT_EQ(g_HudMap, nullptr);
    EXPECT_TRUE(inventory->CreateMapView());
    ASSERT_NE(g_HudMap, nullptr);
    EXPECT_EQ(g_HudMap->m_pParent, owner);
    // Deleting the inventory removes the map window from the owning window first.
    delete inventory;
    EXPECT_EQ(g_HudMap, nullptr);
}

TEST_F(HudMap, MissionRowsShowTheFirstThreeDefinedMissions)
{
    GrowableArray<XMissionDefinition> missions;
    for (uint32_t i = 0; i < 4; ++i) AddMissionDefinition(missions, 0x54000010 + i, 0x47000040, -1, 0x45000300 + int32_t(i));
    handler.m_Missions.SetDefinitions(&missions);
    for (uint32_t i : {0u, 2u, 3u}) handler.m_Missions.ActivateMission(0x54000010 + i);
    XHudInventory* inventory = OpenInventory();
    EXPECT_EQ(inventory->m_MissionRows[0], 0x54000010);
    EXPECT_EQ(inventory->m_MissionRows[1], 0x54000012);
    EXPECT_EQ(inventory->m_MissionRows[2], 0x54000013);
    // Each row's text and model are shown, and stay so once the script has run into them.
    auto shown = [&](int32_t row) {
        XHudTextChannel* text = inventory->FindText(XHudInventory::kMissionRowTexts[row]);
        XHudModelBinding* model = inventory->FindModelBinding(XHudInventory::kMissionRowModels[row]);
        EXPECT_NE(text, nullptr);
        EXPECT_NE(model, nullptr);
        const bool textShown = text && (text->m_Flags & XHudTextChannel::kShown);
        EXPECT_EQ(textShown, model && (model->flags & XHudBinding::kShown)) << "row " << row;
        return textShown;
    };
    for (int32_t row = 0; row < 3; ++row) EXPECT_TRUE(shown(row)) << "row " << row;
    handler.m_Missions.CloseMission(0x54000012);
    handler.m_Missions.CloseMission(0x54000013);
    inventory->RefreshMissionRows();
    EXPECT_EQ(inventory->m_MissionRows[1], -1);
    EXPECT_EQ(inventory->m_MissionRows[2], -1);
    for (int i = 0; i < 30; ++i) inventory->Tick(false);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    EXPECT_FALSE(shown(2));
    delete inventory;
    handler.m_Missions.SetDefinitions(nullptr);
}

// Map highlights take their own icon: kinds 0-3 give icons 2-5 in their lists (5 the NPC
// list), any other kind icon 6, which no list takes; a disabled (hidden) highlight has
// no icon.
TEST_F(HudMap, MapHighlightsListedByTheirIcon)
{
    std::vector<KWTrigger*> byKind;
    for (uint32_t kind : {0u, 1u, 2u, 3u, 7u}) {
        KWTrigger* t = AddTrigger(75, {float(kind), 0, 1, 1}, &XTrigger_MapHighlight::Create);
        t->m_Parameters[0] = kind;
        byKind.push_back(t);
    }
    KWTrigger* hidden = AddTrigger(75, {9, 0, 1, 1}, &XTrigger_MapHighlight::Create);
    hidden->m_Parameters[0] = 1;
    hidden->m_State |= KWTrigger::STATE_DISABLED;
    XHudMap map;
    ASSERT_TRUE(map.Init(int32_t(GameDataSet::kMapEntity)));
    EXPECT_EQ(Sources(map, XHudMap::kList2), std::vector<KWTrigger*>{byKind[0]});
    EXPECT_EQ(Sources(map, XHudMap::kList3), std::vector<KWTrigger*>{byKind[1]});
    EXPECT_EQ(Sources(map, XHudMap::kList4), std::vector<KWTrigger*>{byKind[2]});
    EXPECT_EQ(Sources(map, XHudMap::kListNpc), std::vector<KWTrigger*>{byKind[3]});
    EXPECT_TRUE(Sources(map, XHudMap::kList1).empty());
    EXPECT_EQ(map.GetList(XHudMap::kList3)[0].kind, 3);
}
