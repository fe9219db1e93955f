// The marker and highlight overlays over hand-placed items: reach, scale and fade of the
// markers, the weapon's list rule, the screen projection and sprites; the highlights'
// approach and leave, their screen box and the arrows' geometry; deleted items.
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudHighlightOverlay.h"
#include "Code/Game/hud/XHudItemSet.h"
#include "Code/Game/hud/XHudMarkerOverlay.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_MapHighlight.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Pc/XTovrelApp.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWFrustum.h"
#include "Kordwell/render/KWPolyBatch.h"
#include "Kordwell/render/KWRenderState.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemPhysics.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/RecordingTrigger.h"
#include "tests/support/engine/HudFileTest.h"
#include "tests/support/engine/RegisteredGeoFile.h"
#include "tests/support/engine/StubDisplay.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

using namespace TestSupport;

namespace {

int32_t g_Visible = 1;
KWBox g_TestedBox{};  // the last box the frustum was asked about
int32_t ScriptedFrustum(const KWBox& box)
{
    g_TestedBox = box;
    return g_Visible ? 1 : KW_FRUSTUM_OUTSIDE;
}

class Overlays : public HudFileTest {
protected:
    void SetUp() override
    {
        HudFileTest::SetUp();
        // World (x, y) lands on the screen at (320 + 10x, 240 - 10y).
        g_Transforms.ViewScreen = KWMatrix::Identity();
        g_Transforms.ViewScreen.m[0][0] = 10.0f;
        g_Transforms.ViewScreen.m[1][1] = -10.0f;
        g_Transforms.ViewScreen.m[3][0] = 320.0f;
        g_Transforms.ViewScreen.m[3][1] = 240.0f;
        g_Visible = 1;
        SetFrustumScript(ScriptedFrustum);
        player = AddItem(0, {0, 0, 0, 1});
        g_PlayerItem = player;
        g_PlayerHandler = &handler;
    }
    void TearDown() override
    {
        SetFrustumScript(nullptr);
        g_PlayerHandler = nullptr;
        g_PlayerItem = nullptr;
        g_GameItemEnv.ClearLevelItems();
        for (KWTrigger* t : triggers) delete t;
        HudFileTest::TearDown();
    }
    // An item at the position in the game lists of the mask, owned by a trigger of the
    // type (-1 none).
    XItem* AddItem(uint32_t lists, const KWVector& at, int32_t type = -1)
    {
        auto* item = static_cast<XItem*>(XItem::Create());
        item->m_Position = at;
        g_GameItemEnv.AddItemLast(item, 0);
        item->SetListMask(lists);
        if (type >= 0) {
            auto* trigger = static_cast<KWTrigger*>(KWTrigger::Create());
            for (int32_t row = 0; row < XTriggerManager::kClassRowCount; ++row)
                if (XTriggerManager::TypeIdOfClassRow(row) == type) trigger->m_ClassRow = row;
            EXPECT_EQ(trigger->GetTypeId(), type);
            item->SetOwnerTrigger(trigger);
            triggers.push_back(trigger);
        }
        return item;
    }
    static void DeleteItem(XItem* item)
    {
        g_GameItemEnv.RemoveItem(item);
        delete item;
    }

    XItemHandler_Player handler;
    XItem* player = nullptr;
    std::vector<KWTrigger*> triggers;
};

constexpr uint32_t L(int list) { return 1u << list; }

// An engine body: it answers its one shape already placed in the world, a sphere about
// its item's position.
class PlacedSphere : public KWItemPhysics {
public:
    explicit PlacedSphere(float radius) : m_Radius(radius) {}
    uint32_t GetShapeCount() override { return 1; }
    void GetWorldShape(uint32_t, KWCollisionShape* out) override
    {
        *out = KWCollisionShape::MakeSphere(m_pOwner->m_Position, m_Radius);
    }
    float m_Radius;
};

}  // namespace

TEST_F(Overlays, MarkersByReachScaleAndFade)
{
    handler.m_CurrentWeaponId = 0x48000003;  // list 10, kind 0
    XItem* near = AddItem(L(10), {60, 0, 0, 1});
    XItem* far = AddItem(L(10), {0, 0, 76, 1});
    XHudMarkerOverlay overlay;
    overlay.Update();
    ASSERT_EQ(overlay.m_Markers.GetCount(), 1);  // 76 units is out of reach
    const XHudMarker& m = overlay.m_Markers[0];
    EXPECT_EQ(m.item, near);
    EXPECT_EQ(m.kind, 0);
    EXPECT_FLOAT_EQ(m.scale, 0.875f);
    EXPECT_FLOAT_EQ(m.alpha, 0.1f);
    EXPECT_FLOAT_EQ(m.offset.y, 1.0f);

    // Within reach it is added; beyond 80 units its marker goes at once.
    far->m_Position = {0, 0, 70, 1};
    overlay.Update();
    EXPECT_EQ(overlay.m_Markers.GetCount(), 2);
    near->m_Position = {80.5f, 0, 0, 1};
    overlay.Update();
    ASSERT_EQ(overlay.m_Markers.GetCount(), 1);
    EXPECT_EQ(overlay.m_Markers[0].item, far);
    // Scale stays in 0.2..2.
    far->m_Position = {0, 0, 79, 1};
    overlay.Update();
    EXPECT_FLOAT_EQ(overlay.m_Markers[0].scale, 0.2f);
    far->m_Position = {0, 0, 0, 1};
    for (int i = 0; i < 12; ++i) overlay.Update();
    EXPECT_FLOAT_EQ(overlay.m_Markers[0].scale, 2.0f);
    EXPECT_FLOAT_EQ(overlay.m_Markers[0].alpha, 1.0f);

    // A deleted target: the marker forgets it and loses 0.1 a frame, gone below 0.
    DeleteItem(far);
    int frames = 0;
    while (overlay.m_Markers.GetCount() > 0 && frames < 20) {
        overlay.Update();
        ++frames;
        if (overlay.m_Markers.GetCount()) { EXPECT_EQ(overlay.m_Markers[0].item, nullptr); }
    }
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 11);

    // Without the player item nothing is added or aged.
    g_PlayerItem = nullptr;
    AddItem(L(10), {1, 0, 0, 1});
    overlay.Update();
    EXPECT_EQ(overlay.m_Markers.GetCount(), 0);
}

// Reach and scale go by the distance from the player item in x, y and z together,
// wherever the player stands; the fourth component is not counted.
TEST_F(Overlays, MarkerDistancesAreFromThePlayerInThreeAxes)
{
    player->m_Position = {100, 50, -30, 1};
    handler.m_CurrentWeaponId = 0x48000003;  // list 10
    const struct {
        KWVector offset;  // from the player
        float scale;      // -1: no marker
    } cases[] = {
        {{60, 0, 0, 0}, 0.875f},  {{0, 60, 0, 0}, 0.875f},  {{0, 0, -60, 0}, 0.875f},
        {{-36, 48, 0, 0}, 0.875f}, {{0, 0, 40, 0}, 1.5f},   {{0, -76, 0, 0}, -1},
        {{0, 0, 76, 0}, -1},      {{-45, 0, -61, 0}, -1},   {{0, 0, 74.5f, 10}, 0.2655469f},
    };
    std::vector<XItem*> items;
    for (const auto& c : cases) items.push_back(AddItem(L(10), player->m_Position + c.offset));
    XHudMarkerOverlay overlay;
    overlay.Update();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const KWVector& o = cases[i].offset;
        SCOPED_TRACE(testing::Message() << o.x << ", " << o.y << ", " << o.z << ", " << o.w);
        const int32_t at = overlay.FindMarker(items[i]);
        if (cases[i].scale < 0) {
            EXPECT_EQ(at, -1);
            continue;
        }
        ASSERT_GE(at, 0);
        EXPECT_NEAR(overlay.m_Markers[at].scale, cases[i].scale, 1e-5);
    }
}

TEST_F(Overlays, WeaponListsAndFilters)
{
    XItem* onlyTen = AddItem(L(10), {1, 0, 0, 1});
    XItem* tenAndFifteen = AddItem(L(10) | L(15), {2, 0, 0, 1});
    XItem* tenAndFour = AddItem(L(10) | L(4), {3, 0, 0, 1});
    AddItem(L(10), {4, 0, 0, 1}, 7);    // trigger types 5-21, 44, 46 are passed by
    AddItem(L(10), {5, 0, 0, 1}, 44);
    AddItem(L(16), {6, 0, 0, 1}, 12);   // list 16 wants type 79 only
    XItem* bot = AddItem(L(16), {7, 0, 0, 1}, 79);
    XHudMarkerOverlay overlay;
    handler.m_CurrentWeaponId = 0x48000003;
    overlay.Update();
    ASSERT_EQ(overlay.m_Markers.GetCount(), 3);
    for (XItem* item : {onlyTen, tenAndFifteen, tenAndFour}) EXPECT_GE(overlay.FindMarker(item), 0);

    // To weapon 0x48000004 (list 15): the list-10 item in neither 15 nor 4 loses its marker.
    handler.m_CurrentWeaponId = 0x48000004;
    overlay.Update();
    EXPECT_EQ(overlay.FindMarker(onlyTen), -1);
    EXPECT_GE(overlay.FindMarker(tenAndFifteen), 0);
    EXPECT_GE(overlay.FindMarker(tenAndFour), 0);
    EXPECT_EQ(overlay.m_Markers.GetCount(), 3);  // the lost one still fades
    int lost = 0;
    for (int32_t k = 0; k < overlay.m_Markers.GetCount(); ++k) lost += overlay.m_Markers[k].item == nullptr;
    EXPECT_EQ(lost, 1);

    // Without a weapon list only list-4 items keep theirs; weapon 0 marks list 16's type 79 as kind 2.
    handler.m_CurrentWeaponId = 0x48000009;
    overlay.Update();
    EXPECT_EQ(overlay.FindMarker(tenAndFifteen), -1);
    EXPECT_GE(overlay.FindMarker(tenAndFour), 0);
    handler.m_CurrentWeaponId = 0x48000000;
    overlay.Update();
    const int32_t i = overlay.FindMarker(bot);
    ASSERT_GE(i, 0);
    EXPECT_EQ(overlay.m_Markers[i].kind, 2);
    for (int32_t k = 0; k < overlay.m_Markers.GetCount(); ++k)
        if (overlay.m_Markers[k].item) { EXPECT_TRUE(overlay.m_Markers[k].item == bot || overlay.m_Markers[k].item == tenAndFour); }
}

// Lists 10 and 15 pass by the items of trigger types 5 to 21, 44 and 46, and only those.
TEST_F(Overlays, WeaponListsPassByTriggerTypesFiveToTwentyOne)
{
    const struct {
        int32_t type;
        bool marked;
    } cases[] = {{4, true}, {5, false}, {21, false}, {22, true}, {44, false}, {45, true}, {46, false}};
    std::vector<XItem*> items;
    for (size_t i = 0; i < std::size(cases); ++i)
        items.push_back(AddItem(L(10), {float(i + 1), 0, 0, 1}, cases[i].type));
    XHudMarkerOverlay overlay;
    handler.m_CurrentWeaponId = 0x48000003;
    overlay.Update();
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(overlay.FindMarker(items[i]) >= 0, cases[i].marked) << cases[i].type;
}

// The detector upgrades mark the world's items by their trigger type, whatever the
// weapon: the pickup detector type 45 (kind 3, offset 0.4), the item detector types 41
// to 43 and 49 to 55 (kind 4, offset 0.5).
TEST_F(Overlays, DetectorUpgradesMarkItemsByTriggerType)
{
    constexpr HashCode kPickups = XHudMarkerOverlay::kPickupDetector, kItems = XHudMarkerOverlay::kItemDetector;
    GrowableArray<XUpgradeDefinition> upgrades(0, 4);
    upgrades.Add({kPickups, 0, 0});
    upgrades.Add({kItems, 0, 0});
    handler.m_Upgrades.SetDefinitions(&upgrades);
    handler.m_CurrentWeaponId = 0x48000009;  // no weapon list
    const int32_t types[] = {45, 41, 43, 49, 55, 40, 44, 48, 56};
    std::vector<XItem*> items;
    // In list 4, so that their markers stay theirs from one update to the next.
    for (size_t i = 0; i < std::size(types); ++i) items.push_back(AddItem(L(4), {float(i + 1), 0, 0, 1}, types[i]));
    const struct {
        const char* name;
        bool pickups, others;
        int32_t kinds[std::size(types)];  // -1 none
    } cases[] = {
        {"pickup detector", true, false, {3, -1, -1, -1, -1, -1, -1, -1, -1}},
        {"item detector", false, true, {-1, 4, 4, 4, 4, -1, -1, -1, -1}},
        {"both", true, true, {3, 4, 4, 4, 4, -1, -1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler.m_Upgrades.Set(kPickups, c.pickups ? 1 : 0);
        handler.m_Upgrades.Set(kItems, c.others ? 1 : 0);
        XHudMarkerOverlay overlay;
        overlay.Update();
        overlay.Update();  // items that have a marker get no second one
        int32_t marked = 0;
        for (int32_t kind : c.kinds) marked += kind != -1;
        EXPECT_EQ(overlay.m_Markers.GetCount(), marked);
        for (size_t i = 0; i < std::size(types); ++i) {
            const int32_t at = overlay.FindMarker(items[i]);
            EXPECT_EQ(at >= 0 ? overlay.m_Markers[at].kind : -1, c.kinds[i]) << types[i];
            if (at >= 0) {
                EXPECT_FLOAT_EQ(overlay.m_Markers[at].offset.y, c.kinds[i] == 3 ? 0.4f : 0.5f) << types[i];
            }
        }
    }
    handler.m_Upgrades.SetDefinitions(nullptr);
}

TEST_F(Overlays, MarkerProjectionSpritesAndClosing)
{
    handler.m_CurrentWeaponId = 0x48000003;
    AddItem(L(10), {6, 1, 59.35f, 1});  // about 60 units: scale ~0.875
    XHudMarkerOverlay overlay;
    EXPECT_TRUE(overlay.CanClose());  // no markers
    for (int i = 0; i < 12; ++i) overlay.Update();
    overlay.ProjectMarkers();
    const XHudMarker& m = overlay.m_Markers[0];
    ASSERT_TRUE(m.onScreen);
    EXPECT_FLOAT_EQ(m.screenX, 380.0f);  // 320 + 10 x 6
    EXPECT_FLOAT_EQ(m.screenY, 220.0f);  // 240 - 10 x (1 + 1)
    // The view test is of the box of half size 1 about the raised point (6, 2, 59.35).
    EXPECT_NEAR(g_TestedBox.m_Min.x, 5.0f, 1e-4);
    EXPECT_NEAR(g_TestedBox.m_Min.y, 1.0f, 1e-4);
    EXPECT_NEAR(g_TestedBox.m_Min.z, 58.35f, 1e-4);
    EXPECT_NEAR(g_TestedBox.m_Max.x, 7.0f, 1e-4);
    EXPECT_NEAR(g_TestedBox.m_Max.y, 3.0f, 1e-4);
    EXPECT_NEAR(g_TestedBox.m_Max.z, 60.35f, 1e-4);

    KWViewWnd* view = overlay.GetWindow();
    overlay.DrawExtra(view);
    std::vector<KWSpriteRect> sprites = ReadViewSprites(*view);
    ASSERT_EQ(sprites.size(), 1u);
    const int size = int(m.scale * 64.0f);
    EXPECT_EQ(sprites[0].w, size);
    EXPECT_EQ(sprites[0].h, size);
    EXPECT_EQ(sprites[0].x, 380);
    EXPECT_EQ(sprites[0].y, 220 - size);
    EXPECT_EQ(sprites[0].colour >> 24, uint32_t(0.8f * 128.0f));
    EXPECT_EQ(sprites[0].u1, 1.0f);
    EXPECT_EQ(sprites[0].v1, 1.0f);

    // Each kind's texture of the HUD file, smoothly filtered and clamped, in draw mode 2,
    // before its sprite.
    KWGeoFileHeader* hud = overlay.m_pHudFile ? overlay.m_pHudFile->GetImage() : nullptr;
    ASSERT_NE(hud, nullptr);
    const uint32_t textures[] = {0x06000013, 0x06000014, 0x06000015, 0x0600001a, 0x0600001b, 0x0600001b};
    for (int32_t kind = 0; kind < 6; ++kind) {
        overlay.m_Markers[0].kind = kind;
        view->FreeCommandBlocks();
        overlay.DrawExtra(view);
        const std::vector<ViewCommand> commands = ReadViewCommands(*view);
        ASSERT_EQ(commands.size(), 3u) << kind;
        EXPECT_EQ(commands[0].code, 3u);
        EXPECT_EQ(commands[0].blend, 2u);
        EXPECT_EQ(commands[1].code, 1u);
        EXPECT_EQ(commands[1].texture, hud->GetTexture(HashCode(textures[kind]))) << kind;
        EXPECT_NE(commands[1].texture, nullptr);
        EXPECT_EQ(commands[1].imageFlags, 0u) << "bit 0 point filtering, bit 1 wrapping";
        EXPECT_EQ(commands[2].code, 4u);
    }
    overlay.m_Markers[0].kind = 0;

    // A sprite is skipped only when it lies wholly outside the display; one that touches
    // an edge is drawn.
    const int w = g_Display->m_Mode.screenWidth, h = g_Display->m_Mode.screenHeight;
    const struct {
        int left, bottom;
        bool drawn;
        const char* what;
    } edges[] = {
        {w + 1, 200, false, "left edge beyond the width"},
        {w, 200, true, "left edge on the width"},
        {100, h + size + 1, false, "top beyond the height"},
        {100, h + size, true, "top on the height"},
        {-size - 1, 200, false, "right edge left of 0"},
        {-size, 200, true, "right edge on 0"},
        {100, -1, false, "bottom above 0"},
        {100, 0, true, "bottom on 0"},
    };
    for (const auto& e : edges) {
        overlay.m_Markers[0].screenX = float(e.left);
        overlay.m_Markers[0].screenY = float(e.bottom);
        view->FreeCommandBlocks();
        overlay.DrawExtra(view);
        EXPECT_EQ(ReadViewSprites(*view).size(), e.drawn ? 1u : 0u) << e.what;
    }

    // Out of view: not on screen, no sprite.
    g_Visible = 0;
    overlay.ProjectMarkers();
    EXPECT_FALSE(overlay.m_Markers[0].onScreen);
    view->FreeCommandBlocks();
    overlay.DrawExtra(view);
    EXPECT_TRUE(ReadViewSprites(*view).empty());

    // Closing with markers: 0.1 of the element's alpha a call, then it may go.
    overlay.m_Alpha = 0.25f;
    EXPECT_FALSE(overlay.CanClose());
    EXPECT_FALSE(overlay.CanClose());
    EXPECT_TRUE(overlay.CanClose());
    EXPECT_FLOAT_EQ(overlay.m_Alpha, 0.0f);
}

TEST_F(Overlays, HighlightsApproachLeaveAndPlace)
{
    auto addPhysical = [&](const KWVector& at) {
        XItem* item = AddItem(L(1), at);
        auto* physics = new XItemPhysics();
        item->SetPhysics(physics);
        physics->SetSphereShape(0.5f);
        return item;
    };
    XItem* near = addPhysical({2, 0, 30, 1});
    addPhysical({0, 0, 41, 1});          // beyond 40 units
    AddItem(L(1), {1, 0, 0, 1});         // no physics
    XItem* doomed = addPhysical({-2, 0, 10, 1});
    XHudHighlightOverlay overlay;
    EXPECT_EQ(g_HighlightOverlay, &overlay);
    overlay.Update();
    ASSERT_EQ(overlay.m_Highlights.GetCount(), 2);
    overlay.Update();
    const int32_t i = overlay.FindHighlight(near);
    ASSERT_GE(i, 0);
    EXPECT_NEAR(overlay.m_Highlights[i].progress, 0.06f, 1e-6);
    // The sphere of 0.5 at (2, 0): a 10-pixel box about (340, 240).
    const XHudHighlight& h = overlay.m_Highlights[i];
    EXPECT_TRUE(h.rectValid);
    EXPECT_EQ(h.centre[0], 340);
    EXPECT_EQ(h.centre[1], 240);
    EXPECT_FLOAT_EQ(h.radius, 5.0f);
    EXPECT_EQ(h.rect[0], 335);
    EXPECT_EQ(h.rect[1], 235);
    EXPECT_EQ(h.rect[2], 10);
    EXPECT_EQ(h.rect[3], 10);

    // A deleted item's entry goes before it is read again.
    DeleteItem(doomed);
    overlay.Update();
    EXPECT_EQ(overlay.m_Highlights.GetCount(), 1);

    for (int k = 0; k < 20; ++k) overlay.Update();
    EXPECT_FLOAT_EQ(overlay.m_Highlights[0].progress, 1.0f);
    EXPECT_GT(overlay.m_Highlights[0].spin, 0.0f);
    // Out of view: not valid. At 40 units: leaving, 0.1 a frame, then dropped.
    g_Visible = 0;
    near->m_Position = {0, 0, 40, 1};
    overlay.Update();
    EXPECT_FALSE(overlay.m_Highlights[0].rectValid);
    EXPECT_TRUE(overlay.m_Highlights[0].leaving);
    EXPECT_NEAR(overlay.m_Highlights[0].progress, 0.9f, 1e-6);
    near->m_Position = {0, 0, 50, 1};
    for (int k = 0; k < 10 && overlay.m_Highlights.GetCount(); ++k) overlay.Update();
    EXPECT_EQ(overlay.m_Highlights.GetCount(), 0);
}

// An engine body's placed shape is taken back to its item's space, so the item's turn
// places it again where it is: a turned item 30 units down the view still gets the box
// of its sphere of 0.5, 10 pixels about (2, 1).
TEST_F(Overlays, HighlightOfATurnedEngineBody)
{
    XItem* item = AddItem(L(1), {2, 1, 30, 1});
    item->m_Rotation.y = float(M_PI) / 2;
    item->SetPhysics(new PlacedSphere(0.5f));
    XHudHighlightOverlay overlay;
    overlay.Update();
    overlay.Update();
    ASSERT_EQ(overlay.m_Highlights.GetCount(), 1);
    const XHudHighlight& h = overlay.m_Highlights[0];
    EXPECT_TRUE(h.rectValid);
    EXPECT_NEAR(h.centre[0], 340, 1);
    EXPECT_NEAR(h.centre[1], 230, 1);
    EXPECT_NEAR(h.radius, 5.0f, 0.01f);
}

// A game body keeps its shape in its item's space: an item pitched a quarter turn, whose
// sphere of 0.5 sits 1 unit along its own z axis, is framed where that sphere stands in
// the world (1 unit up or down from the item, as the item's own matrix places it); an
// item rolled an eighth of a turn is framed by the corners of its turned box, 0.71 units
// out either way in x and in y.
TEST_F(Overlays, HighlightsOfPitchedAndRolledGameBodies)
{
    auto addBody = [&](const KWVector& at, const KWVector& rotation, const KWCollisionShape& shape) {
        XItem* item = AddItem(L(1), at);
        item->m_Rotation = rotation;
        auto* physics = new XItemPhysics();
        item->SetPhysics(physics);
        physics->m_Shape = shape;
        return item;
    };
    XItem* pitched = addBody({-2, 1, 30, 1}, {float(M_PI) / 2, 0, 0, 0}, KWCollisionShape::MakeSphere({0, 0, 1, 0}, 0.5f));
    XItem* rolled = addBody({2, -1, 30, 1}, {0, 0, float(M_PI) / 4, 0}, KWCollisionShape::MakeSphere({0, 0, 0, 0}, 0.5f));
    KWMatrix local = KWMatrix::Identity();
    local.SetRow(3, {0, 0, 1, 1});
    const KWVector sphere = (local * pitched->BuildLocalMatrix()).GetRow(3);
    ASSERT_NEAR(std::fabs(sphere.y - 1.0f), 1.0f, 1e-4);  // the turn took z to y
    XHudHighlightOverlay overlay;
    overlay.Update();
    overlay.Update();
    ASSERT_EQ(overlay.m_Highlights.GetCount(), 2);
    const int32_t p = overlay.FindHighlight(pitched), r = overlay.FindHighlight(rolled);
    ASSERT_GE(p, 0);
    ASSERT_GE(r, 0);
    const XHudHighlight& h = overlay.m_Highlights[p];
    EXPECT_TRUE(h.rectValid);
    EXPECT_NEAR(h.centre[0], 300, 1);
    EXPECT_NEAR(h.centre[1], 240 - 10 * sphere.y, 1);
    EXPECT_NEAR(h.radius, 5.0f, 0.01f);
    const XHudHighlight& g = overlay.m_Highlights[r];
    EXPECT_TRUE(g.rectValid);
    EXPECT_NEAR(g.centre[0], 340, 1);
    EXPECT_NEAR(g.centre[1], 250, 1);
    EXPECT_NEAR(g.rect[0], 333, 1);
    EXPECT_NEAR(g.rect[1], 243, 1);
    EXPECT_NEAR(g.rect[2], 14, 1);
    EXPECT_NEAR(g.rect[3], 14, 1);
    EXPECT_NEAR(g.radius, 7.071f, 0.01f);
}

// An item on its way out of the world loses its highlight at once rather than keeping its
// arrows until it is deleted; the others go on closing in.
TEST_F(Overlays, ItemsBeingRemovedLoseTheirHighlights)
{
    XItem* items[2] = {};
    for (int k = 0; k < 2; ++k) {
        items[k] = AddItem(L(1), {float(2 * k), 0, 5, 1});
        auto* physics = new XItemPhysics();
        items[k]->SetPhysics(physics);
        physics->SetSphereShape(0.5f);
    }
    XHudHighlightOverlay overlay;
    for (int k = 0; k < 3; ++k) overlay.Update();
    ASSERT_EQ(overlay.m_Highlights.GetCount(), 2);
    const int32_t kept = overlay.FindHighlight(items[1]);
    ASSERT_GE(kept, 0);
    const float progress = overlay.m_Highlights[kept].progress;

    items[0]->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    overlay.AgeHighlights();
    EXPECT_LT(overlay.FindHighlight(items[0]), 0);
    ASSERT_EQ(overlay.m_Highlights.GetCount(), 1);
    EXPECT_EQ(overlay.m_Highlights[0].item, items[1]);
    EXPECT_NEAR(overlay.m_Highlights[0].progress, progress + 0.06f, 1e-6);
}

TEST_F(Overlays, ArrowsCloseInAndCircle)
{
    // The HUD plane: the display's corners and centre.
    const struct {
        float x, y, hudX, hudY;
    } plane[] = {{0, 0, -34.7795f, 26.15f}, {640, 480, 34.7795f, -26.15f}, {320, 240, 0, 0}};
    for (const auto& q : plane) {
        float x, y;
        XHudHighlightOverlay::ScreenToHud(q.x, q.y, x, y);
        EXPECT_NEAR(x, q.hudX, 1e-3) << q.x;
        EXPECT_NEAR(y, q.hudY, 1e-3) << q.y;
    }

    XHudHighlightOverlay overlay;
    EXPECT_EQ(overlay.m_FrameRect[2], 640);
    EXPECT_EQ(overlay.m_FrameRect[3], 480);
    XHudHighlight h;
    h.rectValid = 1;
    h.centre[0] = 320;
    h.centre[1] = 240;
    h.radius = 10;
    overlay.m_Highlights.Add(h);
    KWViewWnd* view = overlay.GetWindow();
    auto expectAt = [](const KWPolyRecord& r, int k, float screenX, float screenY) {
        float x, y;
        XHudHighlightOverlay::ScreenToHud(screenX, screenY, x, y);
        EXPECT_NEAR(r.vertices[k].x, x, 1e-3) << "point " << k << " at " << screenX << ", " << screenY;
        EXPECT_NEAR(r.vertices[k].y, y, 1e-3) << "point " << k << " at " << screenX << ", " << screenY;
    };
    struct Case {
        float progress, spin;
        float tips[4][2];  // pixels, the arrows of the corners top-left, top-right, bottom-right, bottom-left
        uint8_t alpha;
    };
    // At 0 each tip stands 40 pixels short of its corner (400 away) on the line to it; at
    // 1 it is on the radius along the corner's diagonal, turned by the spin; halfway it is
    // 185 pixels out, toward the corner pulled halfway to the diagonal, and unturned.
    const float d = 10.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {0.0f, 0.0f, {{320 - 360 * 0.8f, 240 - 360 * 0.6f}, {608, 24}, {608, 456}, {32, 456}}, 0},
        {1.0f, 0.0f, {{320 - d, 240 - d}, {320 + d, 240 - d}, {320 + d, 240 + d}, {320 - d, 240 + d}}, 127},
        {1.0f, float(M_PI) / 4, {{320, 230}, {330, 240}, {320, 250}, {310, 240}}, 127},
        {0.5f, float(M_PI) / 4, {{172.055f, 128.926f}, {467.945f, 128.926f}, {467.945f, 351.074f}, {172.055f, 351.074f}}, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "progress " << c.progress << " spin " << c.spin);
        view->m_PolyBatch.Reset();
        overlay.m_Highlights[0].progress = c.progress;
        overlay.m_Highlights[0].spin = c.spin;
        overlay.DrawExtra(view);
        ASSERT_EQ(view->m_PolyBatch.m_Count, 4u);
        for (uint32_t arrow = 0; arrow < 4; ++arrow) {
            const KWPolyRecord& r = view->m_PolyBatch.Record(arrow);
            ASSERT_EQ(r.vertexCount, 3u);
            expectAt(r, 0, c.tips[arrow][0], c.tips[arrow][1]);
            // White, at the progress's alpha, at every point; the wing points stay inside the frame.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(r.vertices[k].colour, uint32_t(c.alpha) << 24 | 0xffffffu) << arrow;
            for (int k = 1; k < 3; ++k) {
                EXPECT_GE(r.vertices[k].x, -34.7796f - 1e-3);
                EXPECT_LE(r.vertices[k].y, 26.15f + 1e-3);
            }
        }
    }
    // The wings of the top-left arrow at 1: 12 pixels (20 x 0.6 for a radius of 10) from
    // the tip, 18 degrees (30 x 0.6) either side of the way back, the turn forward first.
    view->m_PolyBatch.Reset();
    overlay.m_Highlights[0].progress = 1.0f;
    overlay.m_Highlights[0].spin = 0.0f;
    overlay.DrawExtra(view);
    ASSERT_EQ(view->m_PolyBatch.m_Count, 4u);
    expectAt(view->m_PolyBatch.Record(0), 1, 307.481f, 222.237f);
    expectAt(view->m_PolyBatch.Record(0), 2, 302.237f, 227.481f);

    // A frame of 10 x 10 pixels at (100, 100) about a centre on its top-left corner: every
    // wing point is pulled into the frame, the tips are not.
    overlay.m_FrameRect[0] = overlay.m_FrameRect[1] = 100;
    overlay.m_FrameRect[2] = overlay.m_FrameRect[3] = 10;
    overlay.m_Highlights[0].centre[0] = overlay.m_Highlights[0].centre[1] = 100;
    view->m_PolyBatch.Reset();
    overlay.DrawExtra(view);
    ASSERT_EQ(view->m_PolyBatch.m_Count, 4u);
    const float clamped[4][3][2] = {
        {{100 - d, 100 - d}, {100, 100}, {100, 100}},
        {{100 + d, 100 - d}, {110, 100}, {110, 100}},
        {{100 + d, 100 + d}, {110, 110}, {110, 110}},
        {{100 - d, 100 + d}, {100, 110}, {100, 110}},
    };
    for (uint32_t arrow = 0; arrow < 4; ++arrow)
        for (int k = 0; k < 3; ++k) expectAt(view->m_PolyBatch.Record(arrow), k, clamped[arrow][k][0], clamped[arrow][k][1]);

    // Hidden or not valid: nothing.
    view->m_PolyBatch.Reset();
    overlay.m_Highlights[0].hidden = 1;
    g_CurrentRenderState.colour[1] = 0.25f;
    g_CurrentRenderState.alpha = 100;
    overlay.DrawExtra(view);
    EXPECT_EQ(view->m_PolyBatch.m_Count, 0u);
    overlay.m_Highlights[0].hidden = 0;
    overlay.m_Highlights[0].rectValid = 0;
    overlay.DrawExtra(view);
    EXPECT_EQ(view->m_PolyBatch.m_Count, 0u);
    // Drawing starts from white at full depth, whatever was drawn before.
    EXPECT_EQ(g_CurrentRenderState.colour[1], 1.0f);
    EXPECT_EQ(g_CurrentRenderState.alpha, 0x7fff);
}

TEST_F(Overlays, HighlightClosingAndGlobalPointer)
{
    auto* overlay = new XHudHighlightOverlay();
    ASSERT_TRUE(overlay->LoadScript(XHudHighlightOverlay::kScript, XHud::kHudFile, -1, XHudScriptWnd::kDefaultStart));
    // Loaded, it plays to key 0 rather than standing there at once.
    EXPECT_EQ(overlay->m_Timeline.m_TargetKey, 0);
    EXPECT_NE(overlay->GetCurrentKey(), 0);
    EXPECT_EQ(overlay->m_Timeline.m_PlayMode, XHudScriptTimeline::kForward);
    overlay->m_Timeline.m_CurrentKey = 0;
    EXPECT_FALSE(overlay->CanClose());  // plays back to -999 first
    EXPECT_EQ(overlay->m_Timeline.m_TargetKey, XHudScriptWnd::kBeforeFirst);
    EXPECT_EQ(overlay->m_Timeline.m_PlayMode, XHudScriptTimeline::kBackward);
    EXPECT_EQ(overlay->GetCurrentKey(), 0);
    overlay->m_Timeline.m_CurrentKey = XHudHighlightOverlay::kClosedKey;
    EXPECT_TRUE(overlay->CanClose());
    // A second overlay takes the pointer; the first one's destructor leaves it.
    auto* second = new XHudHighlightOverlay();
    delete overlay;
    EXPECT_EQ(g_HighlightOverlay, second);
    delete second;
    EXPECT_EQ(g_HighlightOverlay, nullptr);
}

// The overlays' address set over a thousand addresses eight bytes apart (neighbours in
// the hash table) and again after clearing: every added address is found, none between.
TEST(HudItemSet, FindsEveryAddedAddressAndNoOther)
{
    static uint64_t block[2001];
    XHudItemSet set;
    for (int round = 0; round < 2; ++round) {
        set.Clear();
        for (int i = round; i < 2001; i += 2) set.Add(&block[i]);
        set.Seal();
        int found = 0, wrong = 0;
        for (int i = 0; i < 2001; ++i) {
            const bool in = set.Contains(&block[i]);
            found += in;
            wrong += in != ((i - round) % 2 == 0 && i >= round);
        }
        EXPECT_EQ(found, round ? 1000 : 1001);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_FALSE(set.Contains(nullptr));
}

// Map highlights get markers only through the detector upgrades: icon 2 through the
// pickup detector (kind 3, offset 0.4), every other icon through the item detector
// (kind 5, offset 1); a removed highlight or one out of reach gets none.
TEST_F(Overlays, MapHighlightMarkersNeedADetector)
{
    constexpr HashCode kPickups = XHudMarkerOverlay::kPickupDetector, kItems = XHudMarkerOverlay::kItemDetector;
    constexpr uint32_t kHighlightRow = 92;
    GrowableArray<XUpgradeDefinition> upgrades(0, 4);
    upgrades.Add({kPickups, 0, 0});
    upgrades.Add({kItems, 0, 0});
    handler.m_Upgrades.SetDefinitions(&upgrades);
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(kHighlightRow).At(5, 0, 0).Param(0, 0));    // icon 2
    table.Add(TriggerSpec().Row(kHighlightRow).At(6, 0, 0).Param(0, 1));    // icon 3
    table.Add(TriggerSpec().Row(kHighlightRow).At(7, 0, 0).Param(0, 7));    // icon 6
    table.Add(TriggerSpec().Row(kHighlightRow).At(0, 0, 76).Param(0, 1));   // out of reach
    table.Add(TriggerSpec().Row(kHighlightRow).At(8, 0, 0).Param(0, 1));    // removed
    ASSERT_TRUE(BuildGameTriggers(g_TriggerManager, table));
    g_TriggerManager.GetTrigger(4)->m_State |= KWTrigger::STATE_ITEM_REMOVED;
    struct Case {
        const char* name;
        std::vector<HashCode> held;
        // Kind of the marker of triggers 0-2 (-1 none).
        int32_t kinds[3];
    } cases[] = {
        {"neither detector", {}, {-1, -1, -1}},
        {"pickup detector", {kPickups}, {3, -1, -1}},
        {"item detector", {kItems}, {-1, 5, 5}},
        {"both", {kPickups, kItems}, {3, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler.m_Upgrades.Set(kPickups, 0);
        handler.m_Upgrades.Set(kItems, 0);
        for (HashCode id : c.held) handler.m_Upgrades.Set(id, 1);
        XHudMarkerOverlay overlay;
        overlay.Update();
        int32_t count = 0;
        for (int t = 0; t < 3; ++t) {
            const int32_t i = overlay.FindMarker(g_TriggerManager.GetTrigger(t));
            if (c.kinds[t] < 0) {
                EXPECT_EQ(i, -1) << t;
                continue;
            }
            ++count;
            ASSERT_GE(i, 0) << t;
            EXPECT_EQ(overlay.m_Markers[i].kind, c.kinds[t]);
            EXPECT_FLOAT_EQ(overlay.m_Markers[i].offset.y, c.kinds[t] == 3 ? 0.4f : 1.0f);
        }
        EXPECT_EQ(overlay.m_Markers.GetCount(), count);
    }
    g_TriggerManager.Clear();
    handler.m_Upgrades.SetDefinitions(nullptr);
}

// An item being removed and a map highlight in its removed state lose their markers at
// once, which fade out over ten frames; neither gets a new one while it lingers.
TEST_F(Overlays, RemovedTargetsLoseTheirMarkersAndFade)
{
    constexpr HashCode kItems = XHudMarkerOverlay::kItemDetector;
    GrowableArray<XUpgradeDefinition> upgrades(0, 4);
    upgrades.Add({kItems, 0, 0});
    handler.m_Upgrades.SetDefinitions(&upgrades);
    handler.m_Upgrades.Set(kItems, 1);
    handler.m_CurrentWeaponId = 0x48000003;  // list 10
    TriggerTableBuilder table;
    table.Add(TriggerSpec().Row(92).At(6, 0, 0).Param(0, 1));  // a map highlight, icon 3
    ASSERT_TRUE(BuildGameTriggers(g_TriggerManager, table));
    KWTrigger* highlight = g_TriggerManager.GetTrigger(0);
    XItem* target = AddItem(L(10), {5, 0, 0, 1});
    XHudMarkerOverlay overlay;
    for (int i = 0; i < 10; ++i) overlay.Update();
    ASSERT_EQ(overlay.m_Markers.GetCount(), 2);
    ASSERT_GE(overlay.FindMarker(target), 0);
    ASSERT_GE(overlay.FindMarker(highlight), 0);

    target->m_Flags |= KWPlacementItem::FLAG_REMOVE;
    highlight->m_State |= KWTrigger::STATE_ITEM_REMOVED;
    std::vector<float> alphas;
    while (overlay.m_Markers.GetCount() > 0 && alphas.size() < 20) {
        overlay.Update();
        EXPECT_LE(overlay.m_Markers.GetCount(), 2);
        for (int32_t k = 0; k < overlay.m_Markers.GetCount(); ++k) {
            EXPECT_EQ(overlay.m_Markers[k].item, nullptr);
            EXPECT_EQ(overlay.m_Markers[k].trigger, nullptr);
        }
        alphas.push_back(overlay.m_Markers.GetCount() ? overlay.m_Markers[0].alpha : -1.0f);
    }
    ASSERT_GE(alphas.size(), 2u);
    EXPECT_FLOAT_EQ(alphas[0], 0.9f);
    EXPECT_GE(alphas.size(), 10u);
    EXPECT_LE(alphas.size(), 11u);
    g_TriggerManager.Clear();
    handler.m_Upgrades.SetDefinitions(nullptr);
}
