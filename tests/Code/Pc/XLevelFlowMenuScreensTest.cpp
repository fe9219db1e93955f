// What the menu screens and the HUD show on the generated data, in the whole program: the
// controller screen and the pause screen's mission panel in the test level (a level
// without a level table row), the load screen after it has read the slots, the option
// and control screens' values, and the HUD's counters beside their pictures.
#include "Code/Game/app/XContinuePointManager.h"
#include "Code/Game/app/XGameOptions.h"
#include "Code/Game/app/XLevelTable.h"
#include "Code/Game/app/XMemcardGameSave.h"
#include "Code/Game/app/XMemcardTovrelSave.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XFrontEnd.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Code/Game/hud/XMenuScreen.h"
#include "Code/Game/hud/XPauseScreen.h"
#include "Kordwell/pc/PCMemCard.h"
#include "tests/support/engine/FlowHarness.h"
#include "tests/support/engine/FramePixels.h"
#include "tests/support/engine/ViewCommandReader.h"
#include "tests/support/engine/SaveSlotFileBuilder.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace TestSupport;

namespace {

constexpr int kMenuScreensReturn = 0x28, kMenuScreensEscape = 0x29, kMenuScreensDown = 0x51, kMenuScreensUp = 0x52;

// A text the window shows now (its frame range holds the window's time and it is shown).
struct MenuScreensText {
    XHudTextChannel* channel;
    std::u16string string;
};

std::vector<MenuScreensText> MenuScreensShownTexts(XHudScriptWnd* wnd)
{
    std::vector<MenuScreensText> out;
    if (!wnd) return out;
    const float now = wnd->GetTime();
    for (int i = 0; i < wnd->m_Texts.GetCount(); ++i) {
        XHudTextChannel* t = wnd->m_Texts[i];
        const bool inRange = t->m_StartFrame != -1 && float(t->m_StartFrame) <= now &&
                             (t->m_EndFrame == -1 || now <= float(t->m_EndFrame));
        if (inRange && (t->m_Flags & XHudTextChannel::kShown) && t->m_Text.Length() > 0)
            out.push_back({t, std::u16string(t->m_Text.Data(), size_t(t->m_Text.Length()))});
    }
    return out;
}

bool MenuScreensShows(XHudScriptWnd* wnd, const std::u16string& part)
{
    for (const MenuScreensText& t : MenuScreensShownTexts(wnd))
        if (t.string.find(part) != std::u16string::npos) return true;
    return false;
}

std::string MenuScreensDump(XHudScriptWnd* wnd)
{
    std::string out;
    for (const MenuScreensText& t : MenuScreensShownTexts(wnd)) {
        for (char16_t c : t.string) out += c < 0x80 ? char(c) : '?';
        out += " | ";
    }
    return out;
}

class MenuScreensRun {
public:
    explicit MenuScreensRun(FlowHarness& harness) : h(harness) {}
    bool Until(const std::function<bool()>& done, int frames = 3000) { return h.RunUntil(done, frames); }
    void Press(int key) { h.PressKey(key); }
    // The front end's (or the pause screen's) menu rests on the item of the script.
    bool RestsOn(bool frontEnd, int32_t script, int32_t item)
    {
        return Until([&] {
            auto* menu = dynamic_cast<XHudInteractiveWnd*>(frontEnd ? h.app.m_pFrontEndWnd : h.app.m_pPauseWnd);
            const XHudMenuItem* selected = menu ? menu->GetSelectedItem() : nullptr;
            return menu && menu->m_EntityId == script && menu->m_Ready &&
                   menu->m_MenuState == XHudInteractiveWnd::kMenuIdle && !menu->m_pBusyItem && selected &&
                   selected->id == item;
        });
    }
    // From the boot to the main menu's LOAD GAME item.
    bool BootToLoadGameItem()
    {
        h.BootToFrontEnd();
        if (h.app.m_CurrentState != XGameApp::kStateFrontEnd ||
            !RestsOn(true, XFrontEnd::kTitleAfterLogosScript, XFrontEnd::kItemPressStart))
            return false;
        Press(kMenuScreensReturn);
        if (!RestsOn(true, XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame)) return false;
        Press(kMenuScreensDown);
        return RestsOn(true, XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame);
    }
    FlowHarness& h;
};

// The rows of the screen a laid-out text covers: from its layout rectangle's top down
// over its lines.
std::pair<float, float> MenuScreensRows(const XHudTextChannel& t)
{
    float height = 0.0f;
    for (int32_t i = 0; i < t.m_Layout.LineCount(); ++i) height += t.m_Layout.Line(i).m_Height;
    const float top = float(t.m_Layout.m_Rect[1]);
    return {top, top + height};
}

// Every text the window shows is laid out within its view, and no two of them share a
// row of the screen.
void MenuScreensExpectApart(XHudScriptWnd* wnd)
{
    const XHudScriptView* view = wnd ? wnd->GetWindow() : nullptr;
    ASSERT_NE(view, nullptr);
    const float height = float(view->m_Rect[3]);
    const std::vector<MenuScreensText> shown = MenuScreensShownTexts(wnd);
    for (size_t i = 0; i < shown.size(); ++i) {
        const auto a = MenuScreensRows(*shown[i].channel);
        EXPECT_GT(a.second, a.first) << "not laid out: " << MenuScreensDump(wnd);
        EXPECT_TRUE(a.first >= 0.0f && a.second <= height)
            << "text " << i << " off the view (rows " << a.first << "-" << a.second << " of " << height
            << "): " << MenuScreensDump(wnd);
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const auto b = MenuScreensRows(*shown[j].channel);
            EXPECT_TRUE(a.second <= b.first || b.second <= a.first)
                << "texts " << i << " and " << j << " share rows " << a.first << "-" << a.second << " and " << b.first
                << "-" << b.second << ": " << MenuScreensDump(wnd);
        }
    }
}

// The top (or with `middle`, the middle) of line `line` of the screen's item list (the
// shown text of more than two lines: the title, an empty line, then item i on line
// i + 2), in view pixels; -1 without one.
float MenuScreensLineTop(XHudScriptWnd* wnd, int line, bool middle = false)
{
    for (const MenuScreensText& t : MenuScreensShownTexts(wnd)) {
        const XHudTextLayout& layout = t.channel->m_Layout;
        if (layout.LineCount() <= 2 || line >= layout.LineCount()) continue;
        float top = float(layout.m_Rect[1]);
        for (int32_t i = 0; i < line; ++i) top += layout.Line(i).m_Height;
        return middle ? top + layout.Line(line).m_Height / 2.0f : top;
    }
    return -1.0f;
}

// The item list's rows from line `first` on stand apart: each line is 18 pixels or more
// high at a width of 640 (a row's letters are 14 high at the menus' scale, so that 4 rows
// of pixels or more part them from the next row's), and the last line lies within the view.
void MenuScreensExpectRowsApart(XHudScriptWnd* wnd, int first)
{
    const XHudScriptView* view = wnd ? wnd->GetWindow() : nullptr;
    ASSERT_NE(view, nullptr);
    const float perPixel = float(view->m_Rect[2]) / 640.0f;
    int line = first;
    for (; MenuScreensLineTop(wnd, line + 1) >= 0.0f; ++line)
        EXPECT_GE(MenuScreensLineTop(wnd, line + 1) - MenuScreensLineTop(wnd, line), 18.0f * perPixel)
            << "line " << line << ": " << MenuScreensDump(wnd);
    EXPECT_GT(line, first) << MenuScreensDump(wnd);
    EXPECT_LE(MenuScreensLineTop(wnd, line, true), float(view->m_Rect[3])) << MenuScreensDump(wnd);
}

// A value text is laid out on one line in a rectangle that starts on the item list's
// line `line`, and the frame drawn holds white pixels there (over the line's height and
// its width, or the width of a key frame at scale 1).
void MenuScreensExpectOnLine(XHudScriptWnd* wnd, const XHudTextChannel* text, int line)
{
    ASSERT_NE(text, nullptr);
    std::string shown;
    for (int i = 0; i < text->m_Text.Length(); ++i) shown += text->m_Text.Data()[i] < 0x80 ? char(text->m_Text.Data()[i]) : '?';
    ASSERT_EQ(text->m_Layout.LineCount(), 1) << shown;
    EXPECT_NEAR(float(text->m_Layout.m_Rect[1]), MenuScreensLineTop(wnd, line), 2.0f) << shown << " on line " << line;
    const int32_t rect[4] = {text->m_Layout.m_Rect[0], text->m_Layout.m_Rect[1],
                             std::max(24, int32_t(text->m_Layout.Line(0).m_Width)),
                             int32_t(text->m_Layout.Line(0).m_Height)};
    EXPECT_GT(TestSupport::LitPixelsIn(rect), 0) << shown << " on line " << line;
}

// The window's view drew a glyph where the text's layout starts, with white ink in the
// glyph's upper third (where a letter has ink and the track's dashes have none).
bool MenuScreensInkAt(XHudScriptWnd* wnd, const XHudTextChannel* text)
{
    const XHudScriptView* view = wnd ? wnd->GetWindow() : nullptr;
    if (!view || !text) return false;
    for (const KWSpriteRect& sprite : TestSupport::ReadViewSprites(*view)) {
        if (sprite.x != text->m_Layout.m_Rect[0] || std::abs(sprite.y - text->m_Layout.m_Rect[1]) > 4) continue;
        const int32_t upper[4] = {sprite.x, sprite.y, sprite.w, sprite.h / 3};
        if (TestSupport::LitPixelsIn(upper) > 0) return true;
    }
    return false;
}

// The window's view drew a glyph within the first 24 pixels of the text's rectangle
// whose middle lies within 2 pixels of the middle of the item list's line `line`.
bool MenuScreensGlyphCentredOn(XHudScriptWnd* wnd, const XHudTextChannel* text, int line)
{
    const XHudScriptView* view = wnd ? wnd->GetWindow() : nullptr;
    if (!view || !text) return false;
    const float middle = MenuScreensLineTop(wnd, line, true);
    const int32_t x = text->m_Layout.m_Rect[0];
    for (const KWSpriteRect& sprite : TestSupport::ReadViewSprites(*view))
        if (sprite.x >= x && sprite.x + sprite.w <= x + 24 && std::fabs(float(sprite.y) + sprite.h / 2.0f - middle) <= 2.0f)
            return true;
    return false;
}

}  // namespace

// In the test level (no level table row: its 0x49 texts come from the level sub-file
// alone) the controller screen reads its message with the pad's number, and the pause
// screen it returns to shows the mission panel's counters below the menu, not over it.
TEST(LevelFlowMenuScreens, TheTestLevelsControllerAndPauseScreensShowTheirTexts)
{
    FlowHarness h;
    // The texts lay out as the windows draw, on the program's own display (its HUD
    // projection places the anchored texts).
    h.app.realDisplay = true;
    h.render = true;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kTestLevel));
    MenuScreensRun run(h);
    h.Frame(30);

    h.app.OpenPadScreen(1);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPadWnd != nullptr; }, 120));
    EXPECT_TRUE(run.Until([&] { return MenuScreensShows(h.app.m_pPadWnd, u"RECONNECT CONTROLLER 2"); }, 120))
        << MenuScreensDump(h.app.m_pPadWnd);

    // Closed, it hands over to the pause screen's main menu.
    h.app.ClosePadScreen(-1);
    ASSERT_TRUE(run.Until([&] { return h.app.m_pPadWnd == nullptr && h.app.m_pPauseWnd != nullptr; }, 600));
    ASSERT_TRUE(run.RestsOn(false, XPauseScreen::kMainScript, XPauseScreen::kItemResume));
    h.Frame(2);
    XHudScriptWnd* pause = h.app.m_pPauseWnd;
    for (const char16_t* text : {u"BEAT THE CLOCK 0/1", u"UPGRADES 0/16", u"COLLECTIBLES 0/8"})
        EXPECT_TRUE(MenuScreensShows(pause, text)) << MenuScreensDump(pause);
    EXPECT_FALSE(MenuScreensShows(pause, u"Not Found")) << MenuScreensDump(pause);
    EXPECT_EQ(MenuScreensShownTexts(pause).size(), 4u) << MenuScreensDump(pause);
    MenuScreensExpectApart(pause);
    // The panel's white texts stand on a dark ground, not on the level behind: most of
    // each text's box, across the block's width, is dark.
    for (const MenuScreensText& t : MenuScreensShownTexts(pause)) {
        const auto rows = MenuScreensRows(*t.channel);
        const int32_t box[4] = {t.channel->m_Layout.m_Rect[0], int32_t(rows.first), t.channel->m_Layout.m_Rect[2],
                                int32_t(rows.second - rows.first)};
        const int area = box[2] * box[3];
        EXPECT_GT(TestSupport::LitPixelsIn(box), 0) << MenuScreensDump(pause);
        EXPECT_GT(TestSupport::DarkPixelsIn(box), area * 3 / 4) << "text at row " << rows.first << ": "
                                                                << MenuScreensDump(pause);
    }
    EXPECT_EQ(h.Finish(), 0);
}

// The load screen's tests: the program on its real display, drawn, with no slot files.
class LevelFlowLoadScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.app.realDisplay = true;
        h.render = true;
        ASSERT_TRUE(h.Start());
        run.emplace(h);
        saves = g_SaveGameManager;
        ASSERT_NE(saves, nullptr);
        FlowHarness::ForgetSaves();
    }
    FlowHarness h;
    std::optional<MenuScreensRun> run;
    XSaveGameManager* saves = nullptr;
};

// The load screen: once the slots are read, "READING..." is gone and each slot says what
// it holds; an empty slot reads so, and choosing it leaves the player on the slot.
TEST_F(LevelFlowLoadScreen, ListsTheSlotsAndWhatTheyHold)
{
    ASSERT_TRUE(run->BootToLoadGameItem());
    run->Press(kMenuScreensReturn);
    ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0));
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(saves->m_SlotStatus[slot], XMemcardGameSave::kStatusEmpty);
    XHudScriptWnd* load = h.app.m_pFrontEndWnd;
    h.Frame(2);
    EXPECT_FALSE(MenuScreensShows(load, u"READING")) << MenuScreensDump(load);
    EXPECT_TRUE(MenuScreensShows(load, u"SLOT A\n \n  SLOT B\n \n  SLOT C")) << MenuScreensDump(load);
    EXPECT_TRUE(MenuScreensShows(load, u"Tovrel A (EMPTY)\n \nTovrel B (EMPTY)\n \nTovrel C (EMPTY)"))
        << MenuScreensDump(load);
    MenuScreensExpectApart(load);

    // An empty slot loads nothing: the screen stays on it.
    const int32_t requested = h.app.m_RequestedState;
    run->Press(kMenuScreensReturn);
    h.Frame(30);
    EXPECT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0));
    EXPECT_EQ(h.app.m_RequestedState, requested);
    EXPECT_TRUE(MenuScreensShows(h.app.m_pFrontEndWnd, u"Tovrel A (EMPTY)")) << MenuScreensDump(h.app.m_pFrontEndWnd);
    saves->ReleaseSlotImages();
    EXPECT_EQ(h.Finish(), 0);
}

// A damaged slot file (cut to half its length, or 16 bytes of its image flipped) is shown
// as damaged on the load screen and loads nothing; the two slots beside it stay valid, and
// loading one of them goes on to the level select.
TEST_F(LevelFlowLoadScreen, ADamagedSlotIsShownDamagedAndTheOthersLoad)
{
    // A save of the first level, as the save image writes it.
    g_ContinuePointManager.Clear(false);
    g_ContinuePointManager.SetVariable(XFrontEnd::kLevelVariable, GetLevelTableRow(0)->m_Level);
    XMemcardTovrelSave saved;
    ASSERT_TRUE(saved.PrepareSave(0));
    const auto* data = static_cast<const uint8_t*>(saved.GetData());
    const std::vector<uint8_t> valid = SaveSlotFile(std::vector<uint8_t>(data, data + saved.GetSize()));
    ASSERT_TRUE(run->BootToLoadGameItem());

    const char16_t* const kSlotNames[3] = {u"Tovrel A", u"Tovrel B", u"Tovrel C"};
    const struct Case {
        int slot;
        bool cut;  // cut to half, else 16 bytes flipped
    } cases[] = {{0, true}, {1, false}, {2, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << (c.cut ? " cut" : " flipped"));
        std::filesystem::create_directories(g_MemCard.FolderPath());
        for (int slot = 0; slot < 3; ++slot) {
            std::vector<uint8_t> bytes = valid;
            if (slot == c.slot && c.cut) bytes.resize(bytes.size() / 2);
            if (slot == c.slot && !c.cut)
                for (size_t i = 0; i < 16; ++i) bytes[1000 + i] ^= 0xFF;
            std::ofstream(g_MemCard.SlotPath(slot), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kMainMenuScript, XFrontEnd::kItemLoadGame));
        run->Press(kMenuScreensReturn);
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0));
        h.Frame(2);
        XHudScriptWnd* load = h.app.m_pFrontEndWnd;
        for (int slot = 0; slot < 3; ++slot) {
            const bool damaged = slot == c.slot;
            EXPECT_EQ(saves->m_SlotStatus[slot], damaged ? XMemcardGameSave::kStatusDamaged : XMemcardGameSave::kStatusValid)
                << slot;
            const std::u16string name = kSlotNames[slot];
            EXPECT_TRUE(MenuScreensShows(load, name + u" (")) << slot << ": " << MenuScreensDump(load);
            EXPECT_EQ(MenuScreensShows(load, name + u" (DAMAGED)"), damaged) << slot << ": " << MenuScreensDump(load);
            // A valid slot names its level by the level's title text.
            EXPECT_EQ(MenuScreensShows(load, name + u" (VILLAGE)"), !damaged) << slot << ": " << MenuScreensDump(load);
        }
        // The damaged slot loads nothing: the screen stays on it.
        for (int i = 0; i < c.slot; ++i) run->Press(kMenuScreensDown);
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0 + c.slot));
        const int32_t requested = h.app.m_RequestedState;
        run->Press(kMenuScreensReturn);
        h.Frame(30);
        EXPECT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0 + c.slot));
        EXPECT_EQ(h.app.m_RequestedState, requested);
        // A slot beside it loads: the level select comes, and back leads to the load screen.
        const int other = c.slot == 0 ? 1 : c.slot - 1;
        run->Press(other > c.slot ? kMenuScreensDown : kMenuScreensUp);
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0 + other));
        run->Press(kMenuScreensReturn);
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLevelSelectScript, int32_t(GameDataSet::kLevelSelectItem)));
        EXPECT_EQ(saves->m_LastUsedSlot, other);
        run->Press(kMenuScreensEscape);
        ASSERT_TRUE(run->Until([&] {
            return h.app.m_pFrontEndWnd && h.app.m_pFrontEndWnd->m_EntityId == XFrontEnd::kLoadGameScript;
        }));
        ASSERT_TRUE(run->RestsOn(true, XFrontEnd::kLoadGameScript, XFrontEnd::kItemLoadSlot0));
        run->Press(kMenuScreensEscape);
        ASSERT_TRUE(run->Until([&] {
            auto* menu = dynamic_cast<XHudInteractiveWnd*>(h.app.m_pFrontEndWnd);
            return menu && menu->m_EntityId == XFrontEnd::kMainMenuScript && menu->m_MenuState == XHudInteractiveWnd::kMenuIdle &&
                   menu->m_Ready;
        }));
        auto* menu = dynamic_cast<XHudInteractiveWnd*>(h.app.m_pFrontEndWnd);
        if (menu->GetSelectedItem() && menu->GetSelectedItem()->id == XFrontEnd::kItemNewGame) run->Press(kMenuScreensDown);
    }
    saves->ReleaseSlotImages();
    FlowHarness::ForgetSaves();
    EXPECT_EQ(h.Finish(), 0);
}

// The HUD's mission counter beside its picture counts the data set's mission against its
// counter item's maximum.
TEST(LevelFlowMenuScreens, TheHudCountsTheMissionAgainstItsTotal)
{
    FlowHarness h;
    ASSERT_TRUE(h.Start());
    ASSERT_TRUE(h.EnterLevel(GameDataSet::kTestLevel));
    MenuScreensRun run(h);
    XHudScriptWnd* bar = nullptr;
    EXPECT_TRUE(run.Until([&] {
        bar = h.app.m_Hud.m_pSecondHealthBar;
        return MenuScreensShows(bar, u"0/1");
    }, 600)) << MenuScreensDump(bar);
    EXPECT_EQ(h.Finish(), 0);
}

// The front end's option screen shows each option's value on its row's line, right of the
// labels (the on/off rows read ON or OFF), and the volumes as sliders on their lines:
// three steps down of the music volume move its knob to the left on the drawn frame. The
// control screen shows the keyboard and the key bound to each of the sixteen actions.
TEST(LevelFlowMenuScreens, TheOptionAndControlScreensShowTheirValues)
{
    constexpr int kLeft = 0x50, kForwardRow = 4;
    FlowHarness h;
    h.app.realDisplay = true;
    h.render = true;
    ASSERT_TRUE(h.Start());
    MenuScreensRun run(h);
    ASSERT_TRUE(run.BootToLoadGameItem());
    run.Press(kMenuScreensDown);
    ASSERT_TRUE(run.RestsOn(true, XFrontEnd::kMainMenuScript, XFrontEnd::kItemOptions));
    run.Press(kMenuScreensReturn);
    ASSERT_TRUE(run.RestsOn(true, XMenuScreen::kSoundOptionsScript, 0x46000022));
    h.Frame(2);
    XHudScriptWnd* options = h.app.m_pFrontEndWnd;
    MenuScreensExpectRowsApart(options, 2);
    // Option row r is item r: the video mode, subtitles (on) and the inversions (off by
    // default).
    const struct {
        int row;
        const char16_t* value;
    } values[] = {{1, u"640 x 480"}, {6, u"ON"}, {10, u"OFF"}, {13, u"OFF"}};
    for (const auto& v : values) {
        const XHudTextChannel* text = options->FindText(XMenuScreen::kValueTexts[v.row]);
        ASSERT_NE(text, nullptr) << v.row;
        EXPECT_EQ(std::u16string(text->m_Text.Data(), size_t(text->m_Text.Length())), v.value) << v.row;
        MenuScreensExpectOnLine(options, text, v.row + 2);
    }
    EXPECT_FALSE(MenuScreensShows(options, u"Not Found")) << MenuScreensDump(options);

    // The music row: its slider's knob lies on the row's line; three steps down move it
    // left by 0.2 units (about 1.8 pixels at a width of 640) a volume step.
    const XHudChildLink* link = options->FindChildLink(XMenuScreen::kRowBindings[XMenuScreen::kMusicRow]);
    ASSERT_TRUE(link && link->element);
    XHudScriptWnd* slider = link->element;
    const XHudTextChannel* knob = nullptr;
    for (int i = 0; i < slider->m_Texts.GetCount(); ++i)
        if (slider->m_Texts[i]->m_Text.Length() == 1) knob = slider->m_Texts[i];
    ASSERT_NE(knob, nullptr);
    for (int row = 0; row < XMenuScreen::kMusicRow; ++row) run.Press(kMenuScreensDown);
    ASSERT_TRUE(run.RestsOn(true, XMenuScreen::kSoundOptionsScript,
                            XMenuScreen::kOptionRowTable[XMenuScreen::kMusicRow].m_Event));
    h.Frame(2);
    MenuScreensExpectOnLine(options, knob, XMenuScreen::kMusicRow + 2);
    const int32_t before = knob->m_Layout.m_Rect[0];
    const int32_t volume = h.app.m_Options.GetValue(XGameOptions::kMusicVolume);
    for (int i = 0; i < 3; ++i) run.Press(kLeft);
    h.Frame(2);
    const int32_t stepped = volume - h.app.m_Options.GetValue(XGameOptions::kMusicVolume);
    EXPECT_GT(stepped, 0);
    EXPECT_NEAR(float(before - knob->m_Layout.m_Rect[0]), float(stepped) * 0.2f * 640.0f / 69.84f, 1.5f);
    MenuScreensExpectOnLine(options, knob, XMenuScreen::kMusicRow + 2);
    EXPECT_TRUE(MenuScreensInkAt(options, knob));

    // The control screen: the device on item 0's line and the key of binding row r,
    // drawn, on item r + 1's, whether the key is named by a letter (framed as a key), by a
    // name or by a glyph of the button font (Shift, Ctrl, Tab, the arrows); the forward
    // key's letter W is centred on its line.
    run.Press(kMenuScreensEscape);
    ASSERT_TRUE(run.RestsOn(true, XFrontEnd::kMainMenuScript, XFrontEnd::kItemNewGame));
    run.Press(kMenuScreensDown);
    run.Press(kMenuScreensDown);
    run.Press(kMenuScreensReturn);
    ASSERT_TRUE(run.RestsOn(true, XMenuScreen::kSoundOptionsScript, 0x46000022));
    run.Press(kMenuScreensReturn);
    ASSERT_TRUE(run.RestsOn(true, XMenuScreen::kFrontEndControlsScript, 0x46000047));
    h.Frame(2);
    XHudScriptWnd* controls = h.app.m_pFrontEndWnd;
    const XHudTextChannel* device = controls->FindText(XMenuScreen::kDeviceNameText);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::u16string(device->m_Text.Data(), size_t(device->m_Text.Length())), u"KEYBOARD");
    MenuScreensExpectOnLine(controls, device, 2);
    MenuScreensExpectRowsApart(controls, 2);
    for (int row = 0; row < 16; ++row) {
        const XHudTextChannel* key = controls->FindText(XMenuScreen::kValueTexts[row]);
        ASSERT_NE(key, nullptr) << row;
        EXPECT_GT(key->m_Text.Length(), 0) << row;
        MenuScreensExpectOnLine(controls, key, row + 3);
    }
    const XHudTextChannel* forward = controls->FindText(XMenuScreen::kValueTexts[kForwardRow]);
    EXPECT_EQ(std::u16string(forward->m_Text.Data(), size_t(forward->m_Text.Length())), u"\uFF40W");
    EXPECT_TRUE(MenuScreensGlyphCentredOn(controls, forward, kForwardRow + 3));
    EXPECT_FALSE(MenuScreensShows(controls, u"???")) << MenuScreensDump(controls);
    EXPECT_EQ(h.Finish(), 0);
}
