// Interactive menu windows over scripts with menu keys, driven by keyboard keys that
// the keyboard controls' default bindings turn into actions: item collection and the
// first selection, navigation by mode, busy items, deferred selections, script changes
// that wait for their items, and unloading.
#include "Code/Game/hud/XHudInteractiveWnd.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/HudMenuTest.h"

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr HashCode kInteractiveFile = 0x01000078;
// Six menu items (frames 10 to 60, item events 0x46000101.., values 0..5 plus a half),
// an exit key at 70 (0x46000037); end 80.
constexpr uint32_t kMenu = 0x04000011;
// Two menu items at 10 and 20; end 30.
constexpr uint32_t kNext = 0x04000012;
// Plain keys only.
constexpr uint32_t kPlainKeys = 0x04000013;
constexpr int32_t kExitKey = 0x46000037;

constexpr int kReturn = MenuKeyboard::kReturn, kRight = MenuKeyboard::kRight, kLeft = MenuKeyboard::kLeft,
              kDown = MenuKeyboard::kDown, kUp = MenuKeyboard::kUp;

std::unique_ptr<RegisteredGeoFile> MakeMenuFile()
{
    GeoFileBuilder b(kInteractiveFile);
    b.AddEntityEntry(0x02000001, b.AddEntity(0));
    ScriptSpec menu;
    for (int i = 0; i < 6; ++i)
        menu.events.push_back(ScriptSpec::MenuKey(int16_t(10 * (i + 1)), 0x46000101u + uint32_t(i), float(i) + 0.5f));
    menu.events.push_back(ScriptSpec::HudKey(70, 0, kExitKey));
    menu.events.push_back(ScriptSpec::Short(18, 80));
    b.AddScript(kMenu, menu);
    ScriptSpec next;
    next.events = {ScriptSpec::MenuKey(10, 0x46000201), ScriptSpec::MenuKey(20, 0x46000202), ScriptSpec::Short(18, 30)};
    b.AddScript(kNext, next);
    ScriptSpec plain;
    plain.events = {ScriptSpec::HudKey(10), ScriptSpec::HudKey(20), ScriptSpec::Short(18, 30)};
    b.AddScript(kPlainKeys, plain);
    return std::make_unique<RegisteredGeoFile>(b);
}

// A menu that records its hooks, consumes the actions it is told to and holds its
// items back while `itemsReady` is false.
class Menu : public XHudInteractiveWnd {
public:
    using XHudInteractiveWnd::XHudInteractiveWnd;
    bool OnItemAction(XHudMenuItem* item, int32_t action, XHudScriptWnd*) override
    {
        log << " act" << IndexOfItem(item) << ":" << action;
        return consume;
    }
    void OnItemSelected(XHudMenuItem* item, XHudScriptWnd*) override { log << " sel" << IndexOfItem(item); }
    void OnItemDeselected(XHudMenuItem* item, XHudScriptWnd*) override { log << " desel" << IndexOfItem(item); }
    bool IsItemReady(XHudMenuItem*, XHudScriptWnd*) override { return itemsReady; }
    void OnScriptLoadFailed() override { log << " failed"; }
    void OnItemsCollected() override { log << " items" << m_Items.GetCount(); }
    void UpdateItem(XHudMenuItem* item, int32_t, XHudScriptWnd*) override { updates << " u" << IndexOfItem(item); }
    void UpdateItemMoving(XHudMenuItem* item, int32_t, XHudScriptWnd*) override
    {
        updates << " m" << IndexOfItem(item);
    }
    std::ostringstream log;
    std::ostringstream updates;  // the per-tick item hooks
    bool consume = true;
    bool itemsReady = true;
};

class InteractiveWnd : public HudMenuTest {
protected:
    void SetUp() override
    {
        HudMenuTest::SetUp();
        file = MakeMenuFile();
        ASSERT_TRUE(file->linked);
        menu = new Menu(reinterpret_cast<XHudScriptWnd**>(&menu));
    }
    void TickElements() override
    {
        if (menu) menu->Tick(false);
    }
    // Loads the script and waits until the menu rests at its first item.
    void LoadAndSettle(uint32_t script = kMenu)
    {
        ASSERT_TRUE(menu->LoadScript(script, kInteractiveFile, -1, XHudScriptWnd::kDefaultStart));
        ASSERT_TRUE(FramesUntil([&] { return menu->m_MenuState == XHudInteractiveWnd::kMenuIdle && menu->m_Ready; }));
        menu->log.str("");
    }
    bool Settle()
    {
        return FramesUntil([&] { return menu->m_MenuState == XHudInteractiveWnd::kMenuIdle; });
    }

    Menu* menu = nullptr;
};

}  // namespace

TEST_F(InteractiveWnd, LoadCollectsItemsAndMovesToTheFirst)
{
    EXPECT_EQ(menu->m_Timeline.m_Rate, 5.0f);
    ASSERT_TRUE(menu->LoadScript(kMenu, kInteractiveFile, -1, XHudScriptWnd::kDefaultStart));
    ASSERT_EQ(menu->m_Items.GetCount(), 6);  // the exit key is no item
    EXPECT_EQ(menu->m_Items[3].key, 3);
    EXPECT_EQ(menu->m_Items[3].id, 0x46000104);
    EXPECT_EQ(menu->m_Items[3].value, 3);  // 3.5 truncated
    EXPECT_FALSE(menu->m_Ready);
    EXPECT_EQ(menu->m_Selected, 0);
    EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuMoving);
    // Keys pressed on the way are ignored.
    Frame({kDown});
    EXPECT_FALSE(menu->m_Ready);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(menu->m_Ready);
    EXPECT_EQ(menu->m_Selected, 0);
    EXPECT_EQ(menu->GetCurrentKey(), 0);
    EXPECT_EQ(menu->log.str(), " items6 sel0");

    // A load that starts at a key is ready there at once, with that item selected.
    ASSERT_TRUE(menu->LoadScript(kMenu, kInteractiveFile, 0x46000103, XHudScriptWnd::kDefaultStart));
    EXPECT_TRUE(menu->m_Ready);
    EXPECT_EQ(menu->m_Selected, 2);
    EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuIdle);

    // Without selectable keys the menu plays to the end and never takes input.
    ASSERT_TRUE(menu->LoadScript(kPlainKeys, kInteractiveFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(menu->m_Items.GetCount(), 0);
    ASSERT_TRUE(FramesUntil([&] { return menu->GetCurrentKey() == XHudScriptWnd::kTimelineEnd; }));
    for (int i = 0; i < 5; ++i) Frame({kDown});
    EXPECT_FALSE(menu->m_Ready);
    EXPECT_EQ(menu->GetCurrentKey(), XHudScriptWnd::kTimelineEnd);
}

TEST_F(InteractiveWnd, NavigationByMode)
{
    LoadAndSettle();
    struct Case {
        int32_t mode;
        int32_t from;
        std::vector<int> keys;
        int32_t to;
        const char* what;
    };
    const Case cases[] = {
        {XHudInteractiveWnd::kNavVertical, 0, {kDown}, 1, "down"},
        {XHudInteractiveWnd::kNavVertical, 1, {kUp}, 0, "up"},
        {XHudInteractiveWnd::kNavVertical, 5, {kDown}, 5, "down on the last item stays"},
        {XHudInteractiveWnd::kNavVertical, 0, {kUp}, 0, "up on the first item stays"},
        {XHudInteractiveWnd::kNavVertical, 2, {kRight}, 2, "vertical ignores right"},
        {XHudInteractiveWnd::kNavVertical, 2, {kUp, kDown}, 1, "up and down together: up"},
        {XHudInteractiveWnd::kNavHorizontal, 2, {kDown}, 2, "horizontal ignores down"},
        {XHudInteractiveWnd::kNavHorizontal, 2, {kLeft}, 1, "left"},
        {XHudInteractiveWnd::kNavBoth, 2, {kRight}, 3, "both: right"},
        {XHudInteractiveWnd::kNavGrid2, 1, {kDown}, 3, "grid of 2: down"},
        {XHudInteractiveWnd::kNavGrid2, 3, {kUp}, 1, "grid of 2: up"},
        {XHudInteractiveWnd::kNavGrid2, 4, {kDown}, 4, "grid of 2: off the end"},
        {XHudInteractiveWnd::kNavGrid4, 0, {kDown}, 4, "grid of 4: down"},
        {XHudInteractiveWnd::kNavGrid4, 5, {kUp}, 1, "grid of 4: up"},
        {XHudInteractiveWnd::kNavGrid4, 5, {kRight}, 5, "grid of 4: right off the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menu->m_NavMode = c.mode;
        ASSERT_TRUE(menu->SelectItem(c.from, true, false));
        ASSERT_TRUE(Settle());
        Frame({});
        menu->log.str("");
        Frame(c.keys);
        // A step plays to the new item: it is still on its way after the frame.
        if (c.to != c.from) {
            EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuMoving);
        }
        ASSERT_TRUE(Settle());
        EXPECT_EQ(menu->m_Selected, c.to);
        EXPECT_EQ(menu->GetCurrentKey(), c.to);  // item i sits at key i
        // A key that moves nothing is offered to the item instead.
        if (c.to != c.from)
            EXPECT_EQ(menu->log.str(), " desel" + std::to_string(c.from) + " sel" + std::to_string(c.to));
        else
            EXPECT_EQ(menu->log.str().find("sel"), std::string::npos);
    }
}

TEST_F(InteractiveWnd, ItemActionsBusyItemsAndDeferredSelection)
{
    LoadAndSettle();
    // Return is offered to the selected item as action 37 (also 41, Start, on the same key).
    Frame({kReturn});
    EXPECT_EQ(menu->log.str(), " act0:37");
    // Not consumed: every pressed action is offered in order.
    menu->consume = false;
    menu->log.str("");
    Frame({});
    Frame({kReturn});
    EXPECT_EQ(menu->log.str(), " act0:37 act0:41");
    // Escape: back (38), then pause (16), the last action offered.
    menu->log.str("");
    Frame({});
    Frame({MenuKeyboard::kEscape});
    EXPECT_EQ(menu->log.str(), " act0:38 act0:16");
    menu->consume = true;

    // A busy item holds navigation; its value's bit 0 lets actions through.
    for (int32_t value : {0, 1}) {
        SCOPED_TRACE(value);
        XHudMenuItem* item = menu->GetItem(0);
        ASSERT_EQ(menu->BeginItemAction(item, value), item);
        EXPECT_EQ(menu->BeginItemAction(menu->GetItem(1), 0), item);  // one busy item at a time
        menu->log.str("");
        Frame({});
        Frame({kDown});
        Frame({});
        Frame({kReturn});
        EXPECT_EQ(menu->m_Selected, 0);
        EXPECT_EQ(menu->log.str(), value ? " act0:45 act0:37" : "");  // down reaches the item, not the list
        menu->EndItemAction(menu->GetItem(1));  // not the busy one
        EXPECT_EQ(menu->m_pBusyItem, item);
        menu->EndItemAction(item);
        EXPECT_EQ(menu->m_pBusyItem, nullptr);
    }

    // A deferred selection is issued at the next update, before the input is read.
    EXPECT_FALSE(menu->SelectItem(3, false, true));
    EXPECT_FALSE(menu->SelectItem(9, false, true));  // outside: not stored
    EXPECT_EQ(menu->m_PendingSelect, 3);
    menu->log.str("");
    Frame({kDown});
    EXPECT_EQ(menu->m_Selected, 3);
    EXPECT_EQ(menu->m_PendingSelect, -1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(menu->m_Selected, 3);  // the down key of that update was not read
    EXPECT_EQ(menu->log.str(), " desel0 sel3");

    // Removing an item before the busy one keeps the busy item and the selection.
    menu->BeginItemAction(menu->GetItem(4), 0);
    menu->RemoveItemAt(1);
    EXPECT_EQ(menu->m_pBusyItem->id, 0x46000105);
    EXPECT_EQ(menu->m_Selected, 2);
    EXPECT_EQ(menu->GetItem(menu->FindItemByKeyId(0x46000104))->key, 3);
    menu->RemoveItem(menu->m_pBusyItem);
    EXPECT_EQ(menu->m_pBusyItem, nullptr);
    EXPECT_EQ(menu->FindItemByKeyId(0x46000105), -1);
}

// While a level is being entered the menus stand still: no key moves them, and the
// selection moves again once the entry is over.
TEST_F(InteractiveWnd, MenusTakeNoInputWhileALevelIsEntered)
{
    LoadAndSettle();
    menu->m_NavMode = XHudInteractiveWnd::kNavVertical;
    app->PushMode(XGameApp::kModeEnterLevel);
    for (int i = 0; i < 3; ++i) {
        Frame({kDown});
        Frame({});
    }
    EXPECT_EQ(menu->m_Selected, 0);
    EXPECT_EQ(menu->log.str(), "");
    app->RemoveMode(XGameApp::kModeEnterLevel);
    Frame({kDown});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(menu->m_Selected, 1);
}

TEST_F(InteractiveWnd, ActionsRepeatAfterHalfASecondHeld)
{
    LoadAndSettle();
    int repeatedAt = -1;
    for (int tick = 0; tick < 40 && repeatedAt < 0; ++tick) {
        Frame({kRight});
        if (menu->IsActionRepeated(XHudInteractiveWnd::kActionRight)) repeatedAt = tick;
    }
    EXPECT_EQ(repeatedAt, 29);  // 30 ticks of 1/60 s
    Frame({});
    EXPECT_FALSE(menu->IsActionRepeated(XHudInteractiveWnd::kActionRight));
}

TEST_F(InteractiveWnd, ScriptChangeWaitsForItsItems)
{
    LoadAndSettle();
    // An item action that let actions through has ended: leaving takes no item actions.
    menu->EndItemAction(menu->BeginItemAction(menu->GetItem(0), 1));
    menu->SelectItem(1, true, false);
    ASSERT_TRUE(Settle());
    menu->itemsReady = false;
    menu->log.str("");
    menu->ChangeScript(int32_t(kNext), false, -1);
    ASSERT_TRUE(menu->GoToKeyById(kExitKey, false));
    EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuLeaving);
    EXPECT_TRUE(menu->m_InputLocked);
    Frame({kReturn});  // no input while leaving
    bool blocked = true;
    EXPECT_FALSE(menu->CanTakeInput(blocked));
    EXPECT_FALSE(blocked);
    ASSERT_TRUE(FramesUntil([&] { return menu->m_MenuState == XHudInteractiveWnd::kMenuWaiting; }));
    EXPECT_EQ(menu->GetCurrentKey(), 6);
    EXPECT_EQ(menu->log.str(), " desel1");
    for (int i = 0; i < 5; ++i) Frame({kReturn});
    EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuWaiting);  // the items hold it
    EXPECT_EQ(menu->m_EntityId, int32_t(kMenu));
    menu->itemsReady = true;
    Frame({});
    EXPECT_EQ(menu->m_EntityId, int32_t(kNext));
    EXPECT_EQ(menu->m_Items.GetCount(), 2);
    EXPECT_FALSE(menu->m_InputLocked);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(menu->log.str(), " desel1 items2 sel0");

    // A change that starts the next script at a key rests there at once: the item there
    // is selected and gets the resting update, not the moving one.
    menu->ChangeScript(int32_t(kMenu), false, 0x46000103);
    menu->GoToKey(float(XHudScriptWnd::kTimelineEnd), false);
    ASSERT_TRUE(FramesUntil([&] { return menu->m_EntityId == int32_t(kMenu); }));
    EXPECT_TRUE(menu->m_Ready);
    EXPECT_EQ(menu->m_Selected, 2);
    EXPECT_EQ(menu->m_MenuState, XHudInteractiveWnd::kMenuIdle);
    menu->updates.str("");
    Frame({});
    EXPECT_EQ(menu->updates.str(), " u2");

    // A next script that does not load is the screen's to handle.
    menu->ChangeScript(0x04000099, false, -1);
    menu->GoToKey(float(XHudScriptWnd::kTimelineEnd), false);
    ASSERT_TRUE(FramesUntil([&] { return menu->m_MenuState == XHudInteractiveWnd::kMenuNewScript; }));
    EXPECT_NE(menu->log.str().find("failed"), std::string::npos);
}

// Each update hands the busy item, or else the selected item, to the per-tick hook of the
// menu's state: UpdateItem resting at the item, UpdateItemMoving on the way; the update
// that issues a deferred selection does nothing more.
TEST_F(InteractiveWnd, ItemUpdatesFollowTheMenuState)
{
    LoadAndSettle();
    menu->m_NavMode = XHudInteractiveWnd::kNavVertical;
    const struct {
        std::function<void()> before;
        std::vector<int> keys;
        const char* updates;
    } frames[] = {
        {[] {}, {}, " u0"},
        {[] {}, {kDown}, " m1"},
        {[] {}, {}, " m1"},
        {[&] { ASSERT_TRUE(Settle()); }, {}, " u1"},
        {[&] { menu->BeginItemAction(menu->GetItem(3), 0); }, {}, " u3"},
        {[&] { menu->EndItemAction(menu->GetItem(3)); }, {}, " u1"},
        {[&] { menu->SelectItem(2, false, true); }, {}, ""},
        {[] {}, {}, " m2"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(&f - frames);
        f.before();
        menu->updates.str("");
        Frame(f.keys);
        EXPECT_EQ(menu->updates.str(), f.updates);
    }
}

// Locked navigation: the arrow keys go to the item instead; arrival at a key clears the
// lock only when the screen asked for that (both flags set).
TEST_F(InteractiveWnd, LockedNavigationAndUnlockOnArrival)
{
    LoadAndSettle();
    menu->consume = false;
    menu->m_InputLocked = true;
    Frame({kDown});
    EXPECT_EQ(menu->m_Selected, 0);
    EXPECT_EQ(menu->log.str(), " act0:45");
    const struct {
        bool locked, unlock;
        bool lockedAfter, unlockAfter;
    } cases[] = {{true, true, false, false}, {true, false, true, false}, {false, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        menu->m_InputLocked = c.locked;
        menu->m_UnlockOnArrival = c.unlock;
        ASSERT_TRUE(menu->SelectItem(menu->m_Selected == 2 ? 3 : 2, false, false));
        EXPECT_EQ(menu->m_InputLocked, c.locked);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(menu->m_InputLocked, c.lockedAfter);
        EXPECT_EQ(menu->m_UnlockOnArrival, c.unlockAfter);
    }
}

// A load starts the menu afresh (no busy item, nothing locked); clearing the element
// forgets its items, the selection and a deferred selection.
TEST_F(InteractiveWnd, LoadAndClearForgetTheOldMenu)
{
    LoadAndSettle();
    menu->BeginItemAction(menu->GetItem(1), 1);
    menu->m_InputLocked = menu->m_UnlockOnArrival = true;
    ASSERT_TRUE(menu->LoadScript(kNext, kInteractiveFile, -1, XHudScriptWnd::kDefaultStart));
    EXPECT_EQ(menu->m_pBusyItem, nullptr);
    EXPECT_FALSE(menu->m_InputLocked);
    EXPECT_FALSE(menu->m_UnlockOnArrival);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(menu->SelectItem(1, false, true), false);
    menu->BeginItemAction(menu->GetItem(0), 0);
    menu->Clear();
    EXPECT_EQ(menu->m_Items.GetCount(), 0);
    EXPECT_EQ(menu->m_pBusyItem, nullptr);
    EXPECT_EQ(menu->m_Selected, -1);
    EXPECT_EQ(menu->m_PendingSelect, -1);
    EXPECT_EQ(menu->GetSelectedItem(), nullptr);
}

// Closing deselects the selected item and waits until every item is ready.
TEST_F(InteractiveWnd, CloseWaitsForItsItems)
{
    LoadAndSettle();
    menu->itemsReady = false;
    EXPECT_FALSE(menu->CanClose());
    EXPECT_EQ(menu->log.str(), " desel0");
    menu->itemsReady = true;
    EXPECT_TRUE(menu->CanClose());
}

TEST_F(InteractiveWnd, PlayToKeyUnloads)
{
    LoadAndSettle();
    // To a key: the script plays there, then unloads.
    menu->PlayToKey(6, 2.0f);
    EXPECT_EQ(menu->m_Timeline.m_Rate, 2.0f);
    ASSERT_TRUE(FramesUntil([&] { return menu->GetLoadState() == XHudScriptTimeline::kNoScript; }));
    EXPECT_EQ(menu->m_Items.GetCount(), 0);
    EXPECT_NE(menu->log.str().find("failed"), std::string::npos);

    // Key -1: at once.
    LoadAndSettle();
    menu->PlayToKey(-1, 0.0f);
    EXPECT_EQ(menu->GetLoadState(), XHudScriptTimeline::kNoScript);
    EXPECT_EQ(menu->m_Items.GetCount(), 0);
    EXPECT_EQ(menu->log.str(), " failed");
}
