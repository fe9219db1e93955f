// Text channels: tag expansion, texts from the text table, the script records that make
// channels, the marquee, and the per-channel draw (colour, anchors, the grid fallback).
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/app/XGeoFileHandle.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"
#include "tests/support/GeoFileBuilder.h"
#include "tests/support/engine/AppTestKit.h"
#include "tests/support/engine/GeoFileSet.h"
#include "tests/support/engine/HudFontFile.h"
#include "tests/support/engine/ViewCommandReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

using TestSupport::HudFontFile;
using TestSupport::ReadViewSprites;

namespace {

std::u16string Text(const KWWideString& w) { return w.Data() ? std::u16string(w.Data()) : std::u16string(); }

struct HudApp : XGameApp {
    void CreateInputDevice() override {}
    XGameControls* GetInputDevice() override { return device; }
    XGameControls* device = nullptr;
};

struct PadDevice : XGameControls {
    uint32_t GetKind() const override { return 2; }
    int32_t GetIndex() const override { return 0; }
    bool SelectDevice(int32_t) override { return true; }
    bool IsDown(int) override { return false; }
    bool IsUp(int) override { return true; }
    bool JustPressed(int) override { return false; }
    bool JustReleased(int) override { return false; }
    float AnalogValue(int) override { return 0.0f; }
};

// The owner's tags in the tests.
std::map<std::u16string, std::u16string> s_OwnerTags;

// An element answering the tags of its map (the parent's: s_OwnerTags) and filtering text
// ids through `filter` when one is set.
class TagOwner : public XHudScriptWnd {
public:
    explicit TagOwner(std::map<std::u16string, std::u16string>& tags) : m_Tags(tags) {}
    bool ResolveTag(XHudTextChannel&, KWWideString& tag) override
    {
        auto it = m_Tags.find(Text(tag));
        if (it == m_Tags.end()) return false;
        tag = KWWideString(it->second.c_str());
        return true;
    }
    bool FilterTextId(XHudTextChannel&, int32_t& id) override { return filter ? filter(id) : true; }
    std::map<std::u16string, std::u16string>& m_Tags;
    bool (*filter)(int32_t& id) = nullptr;
};

class TextChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_SavedServices = app.m_Services;
        app.m_Services = &services;
        owner.m_pParent = &parent;
        XHudTextChannel::s_Clock24Hour = 0;
        s_OwnerTags.clear();
        m_SavedManager = g_SaveGameManager;
        g_SaveGameManager = &saves;
    }
    void TearDown() override
    {
        g_SaveGameManager = m_SavedManager;
        owner.m_pParent = nullptr;
        XHudTextChannel::s_Clock24Hour = 0;
        app.m_Services = m_SavedServices;
    }
    std::u16string Expand(const char16_t* text)
    {
        XHudTextChannel channel;
        channel.m_pOwner = &owner;
        KWWideString t(text);
        channel.ExpandTags(t, 0);
        return Text(t);
    }

    apptest::Log log;
    apptest::FakeServices services{&log};
    HudApp app;
    XSaveGameManager saves;
    // The texts' owner, a child of `parent`, which answers s_OwnerTags.
    std::map<std::u16string, std::u16string> ownTags;
    TagOwner parent{s_OwnerTags};
    TagOwner owner{ownTags};

private:
    Platform::Services* m_SavedServices = nullptr;
    XSaveGameManager* m_SavedManager = nullptr;
};

using TestSupport::ScriptSpec;

std::vector<uint8_t> TextEvent(int16_t start, uint16_t length, int32_t id, int32_t replacement, uint32_t flags,
                               int32_t posAnchor, int32_t clipAnchor, const float (&colour)[4], float scale)
{
    ScriptSpec::HudTextSettings s;
    s.textId = id;
    s.replacementId = replacement;
    s.flags = flags;
    s.posAnchor = posAnchor;
    s.clipAnchor = clipAnchor;
    s.font = 0x7000001;
    s.posAnchorSub = 3;
    s.clipAnchorSub = 4;
    std::copy(colour, colour + 4, s.colour);
    s.scale = scale;
    return ScriptSpec::HudTextEvent(start, length, s);
}

// The channel fixture with the clock left as the program started it (the other tests
// set it and put it back to 12 hours).
class TextChannelAtStart : public TextChannel {
protected:
    void SetUp() override
    {
        const uint8_t atStart = XHudTextChannel::s_Clock24Hour;
        TextChannel::SetUp();
        XHudTextChannel::s_Clock24Hour = atStart;
    }
};

}  // namespace

// Nothing in the game sets the 24-hour flag: the player's clock reads 12-hour time.
// (First in the file, so it sees the flag before any test has set it.)
TEST_F(TextChannelAtStart, TheClockStartsAsATwelveHourClock)
{
    services.localDate.hour = 13;
    services.localDate.minute = 5;
    EXPECT_EQ(Expand(u"(TIME)"), u"1:05 pm");
}

// Tags resolve from the owner, the fixed tags, the save manager, the bindings and the
// clock; a tag nobody resolves stays; values are expanded in turn up to five levels.
TEST_F(TextChannel, TagsExpand)
{
    s_OwnerTags = {{u"(C)", u"x"}, {u"(L1)", u"(L2)"}, {u"(L2)", u"(L3)"}, {u"(L3)", u"(L4)"},
                   {u"(L4)", u"(L5)"}, {u"(L5)", u"(L6)"}, {u"(L6)", u"end"}, {u"(M1)", u"(M2)"},
                   {u"(M2)", u"(M3)"}, {u"(M3)", u"(M4)"}, {u"(M4)", u"(M5)"}, {u"(M5)", u"(M6)"},
                   {u"(M6)", u"(M7)"}, {u"(M7)", u"end"}};
    saves.m_Message.m_SlotName = nullptr;
    app.m_AttentionPad = 1;
    struct Case {
        const char16_t* text;
        std::u16string expanded;
    };
    const Case cases[] = {
        {u"A(B(C)D)", u"A(BxD)"},
        {u"((C)", u"(x"},
        {u"(L1)", u"end"},              // five nested levels
        {u"(M1)", u"(M7)"},             // the sixth is left alone
        {u"a\\nb\\c", u"a\nb\\c"},      // "\n" breaks the line; a lone backslash stays
        {u"x\u0085y\u2019\u0091\u0092", u"x...y'''"},
        {u"(UNKNOWN) (C", u"(UNKNOWN) (C"},
        {u"(FAKESPACE)", u"\u0002"},
        {u"(mcSLOT)", u"MC SLOT ERROR"},
        {u"(mcSAVENAMEDESC2)", u"(mcSAVENAMEDESC2)"},  // no slot image: the tag stays
        {u"(mcSAVEDESCSHORT1)", u"(mcSAVEDESCSHORT1)"},
        {u"(JUMP) (ESC)", u"(JUMP) (ESC)"},            // no input device
        {u"pad (MISSINGPAD)", u"pad 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expanded) << std::string(c.text, c.text + KWWideLength(c.text));
    // The owner answers before its ancestors.
    ownTags = {{u"(C)", u"own"}};
    EXPECT_EQ(Expand(u"(C)(L6)"), u"ownend");

    // An untouched string keeps its block (no copy).
    KWWideString plain(u"plain (text)");
    const char16_t* block = plain.Data();
    XHudTextChannel channel;
    EXPECT_FALSE(channel.ExpandTags(plain, 0));
    EXPECT_EQ(plain.Data(), block);

    // A tag's name as ASCII, others as 0x7f; one that does not fit the buffer is refused.
    char name[8];
    EXPECT_TRUE(XHudTextChannel::TagName(KWWideString(u"(A\u00e9)"), name, 8));
    EXPECT_STREQ(name, "(A\x7f)");
    EXPECT_TRUE(XHudTextChannel::TagName(KWWideString(u"(ABCDE)"), name, 8));
    EXPECT_STREQ(name, "(ABCDE)");
    std::memset(name, 'z', sizeof name);
    EXPECT_FALSE(XHudTextChannel::TagName(KWWideString(u"(ABCDEF)"), name, 8));
}

// Prompts: the binding of the action on the current device, by its kind; "(ESC)" takes
// key 2's prompt first; a binding without a name leaves the tag.
TEST_F(TextChannel, ButtonTagsReadTheCurrentDevice)
{
    PadDevice pad;
    app.device = &pad;
    pad.m_Bindings[3] = 0x2000;   // jump
    pad.m_Bindings[47] = 0x1000;  // escape
    pad.m_Bindings[2] = 0x3;      // punch: no such button
    pad.m_Bindings[37] = 0x4000;  // select
    KWWideString key2;
    ASSERT_TRUE(GetButtonName(2, 1, key2));
    EXPECT_EQ(Expand(u"(JUMP)"), u"\uFF42");
    EXPECT_EQ(Expand(u"(ESC)"), Text(key2));
    EXPECT_EQ(Expand(u"(PUNCH)"), u"(PUNCH)");
    EXPECT_EQ(Expand(u"(mcOPT1)/(SELECT)"), u"\uFF43/\uFF43");
}

// Each prompt tag names its own action: with every action on a button of its own, each
// tag shows the glyph of its action's button.
TEST_F(TextChannel, ButtonTagsNameTheirActions)
{
    PadDevice pad;
    app.device = &pad;
    const int32_t actions[] = {37, 38, 39, 40, 41, 42, 43, 46, 7, 11, 15};
    // Action actions[i] on pad button 0x1000 << i, whose glyph is 0xFF41 + i.
    for (size_t i = 0; i < std::size(actions); ++i) pad.m_Bindings[actions[i]] = int32_t(0x1000u << i);
    const auto glyphOf = [&](int32_t action) {
        for (size_t i = 0; i < std::size(actions); ++i)
            if (actions[i] == action) return std::u16string(1, char16_t(0xFF41 + i));
        return std::u16string();
    };
    const struct {
        const char16_t* tag;
        int32_t action;
    } cases[] = {{u"(SELECT)", 37}, {u"(BACK)", 38},      {u"(ALT)", 39},       {u"(ALT2)", 40},
                 {u"(mcOPT2)", 38}, {u"(mcOPT4)", 40},    {u"(START)", 41},     {u"(LEFTRIGHT)", 46},
                 {u"(LEFT)", 42},   {u"(RIGHT)", 43},     {u"(INVENTORY)", 7},  {u"(BALLBRAKE)", 11},
                 {u"(FLITTEREXIT)", 15}};
    for (const auto& c : cases)
        EXPECT_EQ(Expand(c.tag), glyphOf(c.action)) << std::string(c.tag, c.tag + KWWideLength(c.tag));

    // Every tag but "(ESC)" (key 2's prompt first): with only its action on a named
    // button and every other action on a button without a name, the tag shows that name.
    const struct {
        const char16_t* tag;
        int32_t action;
    } all[] = {{u"(SELECT)", 37},     {u"(BACK)", 38},         {u"(ALT)", 39},         {u"(ALT2)", 40},
               {u"(mcOPT1)", 37},     {u"(mcOPT2)", 38},       {u"(mcOPT3)", 39},      {u"(mcOPT4)", 40},
               {u"(START)", 41},      {u"(LEFTRIGHT)", 46},    {u"(LEFT)", 42},        {u"(RIGHT)", 43},
               {u"(RANGED)", 1},      {u"(PUNCH)", 2},         {u"(JUMP)", 3},         {u"(MULTIUSE)", 4},
               {u"(WEAPONAIM)", 5},   {u"(SLIDE)", 6},         {u"(INVENTORY)", 7},    {u"(BALLBOOST)", 9},
               {u"(BALLJUMP)", 10},   {u"(BALLBRAKE)", 11},    {u"(FLITTERBOOST)", 12}, {u"(FLITTERDOWN)", 13},
               {u"(FLITTERUP)", 14},  {u"(FLITTEREXIT)", 15}};
    for (const auto& c : all) {
        for (int32_t& b : pad.m_Bindings) b = 0x3;  // no such button
        pad.m_Bindings[c.action] = 0x2000;
        EXPECT_EQ(Expand(c.tag), u"\uFF42") << std::string(c.tag, c.tag + KWWideLength(c.tag));
    }
}

// "(TIME)": hours 0 to 12 with "am", later ones "pm", reduced by 12 unless the 24-hour
// flag is set.
TEST_F(TextChannel, TimeTagReadsTheLocalClock)
{
    struct Case {
        uint8_t hour, minute, flag24;
        std::u16string text;
    };
    const Case cases[] = {
        {12, 5, 0, u"12:05 am"}, {13, 5, 0, u"1:05 pm"}, {13, 5, 1, u"13:05 pm"}, {0, 7, 0, u"0:07 am"},
    };
    for (const Case& c : cases) {
        services.localDate.hour = c.hour;
        services.localDate.minute = c.minute;
        XHudTextChannel::s_Clock24Hour = c.flag24;
        EXPECT_EQ(Expand(u"(TIME)"), c.text) << int(c.hour) << " " << int(c.flag24);
    }
}

// SetText: the table's string (its "\n" a break), else the literal, else the id's
// hash-code name with underscores as spaces; a new layout is due either way.
TEST_F(TextChannel, SetTextTakesTheTableOrTheFallback)
{
    constexpr HashCode kTextFile = 0x01000025, kTexts = 0x14000006;
    TestSupport::GeoFileBuilder b(kTextFile);
    b.AddTextTable(0, 0x23000001, {{0x49000100, u"Line1\\nLine2", true, {}}, {0x49000101, u"(C)!", true, {}}});
    b.AddEntry(TestSupport::kGeoType20, kTexts, b.AddKeyedTable(0, {0}));
    TestSupport::GeoFileSet set;
    set.Mount({{kTextFile, TestSupport::GeoFileSet::Bytes(b)}});
    XGeoFileHandle texts;
    ASSERT_TRUE(texts.Open(kTextFile, kTexts, true));
    app.m_pTextHandle49 = &texts;
    s_OwnerTags = {{u"(C)", u"x"}};

    XHudTextChannel c;
    c.m_pOwner = &owner;
    c.SetText(0x49000100, nullptr, false);
    EXPECT_EQ(Text(c.m_Text), u"Line1\nLine2");
    EXPECT_EQ(c.m_TextId, 0x49000100);
    EXPECT_TRUE(c.m_Flags & XHudTextChannel::kLayoutNeeded);
    c.SetText(0x49000101, nullptr, false);
    EXPECT_EQ(Text(c.m_Text), u"x!");
    const KWWideString literal(u"lit (C)");
    c.SetText(0x49000999, &literal, false);
    EXPECT_EQ(Text(c.m_Text), u"lit x");
    c.SetText(0x49000999, nullptr, false);
    EXPECT_EQ(Text(c.m_Text), u"HashCode Not Found");
    EXPECT_EQ(c.m_TextId, 0x49000101);  // the last id found
    c.SetLiteralText("a (C)");
    EXPECT_EQ(Text(c.m_Text), u"a x");
    EXPECT_EQ(c.m_TextId, -1);
    app.m_pTextHandle49 = nullptr;
    texts.Release();
}

// The script's text records: the event's colour bytes outside 0..255 and zero become
// 128, a scale not in (0, 200] becomes 1.0, anchors add their flags; short records are
// skipped.
TEST_F(TextChannel, ScriptRecordsMakeChannels)
{
    const float colour[4] = {300.0f, 0.0f, 64.0f, 255.0f};
    XHudTextChannel c;
    ASSERT_TRUE(c.ReadTextEvent(TextEvent(10, 5, 0x45000010, -1, 0x1000, 0x77, -1, colour, 300.0f).data(), 76));
    EXPECT_EQ(c.m_StartFrame, 10);
    EXPECT_EQ(c.m_EndFrame, 14);
    EXPECT_EQ(c.m_Id, 0x45000010);
    EXPECT_EQ(c.m_Colour, 0xFF408080u);
    EXPECT_EQ(c.m_Scale, 1.0f);
    EXPECT_EQ(c.m_Flags, 0x1000u | XHudTextChannel::kPosAnchored | XHudTextChannel::kPosRefreshPending);
    EXPECT_EQ(c.m_FontId, -1);
    EXPECT_EQ(c.m_FontFileId, -1);
    EXPECT_EQ(c.m_PosAnchorId, 0x77);
    EXPECT_EQ(c.m_PosAnchorSubId, 3);
    const float odd[4] = {-1.0f, NAN, 255.5f, 1.0f};
    for (const float scale : {0.0f, -2.0f, NAN, 200.5f}) {
        std::vector<uint8_t> longer = TextEvent(0, 1, 1, 0x45000011, 0, -1, 9, odd, scale);
        longer.resize(80);
        ASSERT_TRUE(c.ReadTextEvent(longer.data(), 80));
        EXPECT_EQ(c.m_Scale, 1.0f) << scale;
    }
    EXPECT_EQ(c.m_Id, 0x45000011);
    EXPECT_EQ(c.m_Colour, 0x01808080u);
    EXPECT_EQ(c.m_Flags, XHudTextChannel::kClipAnchored | XHudTextChannel::kClipRefreshPending);
    ASSERT_TRUE(c.ReadTextEvent(TextEvent(0, 1, 1, -1, 0, -1, -1, colour, 200.0f).data(), 76));
    EXPECT_EQ(c.m_Scale, 200.0f);
    EXPECT_FALSE(c.ReadTextEvent(TextEvent(0, 1, 1, -1, 0, -1, -1, colour, 1.0f).data(), 75));

    const std::vector<uint8_t> entry = ScriptSpec::HudText(3, 2, 0x45000020);
    ASSERT_EQ(entry.size(), 16u);
    XHudTextChannel plain;
    ASSERT_TRUE(plain.ReadTextEntry(entry.data(), 16));
    EXPECT_EQ(plain.m_StartFrame, 3);
    EXPECT_EQ(plain.m_EndFrame, 4);
    EXPECT_EQ(plain.m_Id, 0x45000020);
    EXPECT_EQ(plain.m_Colour, 0x80808080u);
    EXPECT_FALSE(plain.ReadTextEntry(entry.data(), 15));
}

// Channels join the element's texts unless one of the same id and frame range is there
// or the owner vetoes; the owner may replace the text id.
TEST_F(TextChannel, AddingChannelsFiltersAndSkipsDuplicates)
{
    owner.filter = [](int32_t& id) {
        if (id == 0x45000002) return false;
        if (id == 0x45000003) id = 0x45000004;
        return true;
    };
    s_OwnerTags = {};
    GrowableArray<XHudTextChannel*> texts;
    auto make = [this](int32_t id, int16_t start) {
        auto* c = new XHudTextChannel;
        c->m_pOwner = &owner;
        c->ReadTextEntry(ScriptSpec::HudText(start, 2, uint32_t(id)).data(), 16);
        return c;
    };
    XHudTextChannel* first = XHudTextChannel::AddToTexts(texts, make(0x45000001, 0));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->m_Flags & XHudTextChannel::kLayoutNeeded);
    EXPECT_EQ(XHudTextChannel::AddToTexts(texts, make(0x45000001, 0)), nullptr);  // duplicate
    EXPECT_NE(XHudTextChannel::AddToTexts(texts, make(0x45000001, 5)), nullptr);  // another range
    EXPECT_EQ(XHudTextChannel::AddToTexts(texts, make(0x45000002, 0)), nullptr);  // vetoed
    XHudTextChannel* replaced = XHudTextChannel::AddToTexts(texts, make(0x45000003, 0));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->m_Id, 0x45000003);
    EXPECT_EQ(texts.GetCount(), 3);
    for (XHudTextChannel* c : texts) delete c;
}

namespace {

class ChannelDraw : public TextChannel {
protected:
    void SetUp() override
    {
        TextChannel::SetUp();
        ASSERT_TRUE(fonts->Linked());
        view.SetRectValues(0, 0, 640, 480);
        channel.SetLiteralText("ab");
        channel.m_Rect[0] = 20;
        channel.m_Rect[1] = 30;
        channel.m_Rect[2] = 200;
        channel.m_Rect[3] = 100;
        context.m_ScalesWithDisplay = false;
    }
    std::vector<KWSpriteRect> Draw()
    {
        view.FreeCommandBlocks();
        channel.DrawText(view, context);
        return ReadViewSprites(view);
    }

    std::unique_ptr<HudFontFile> fonts = std::make_unique<HudFontFile>();
    KWViewWnd view;
    XHudTextChannel channel;
    XHudTextDrawContext context;
};

int32_t s_Anchor[4] = {};
bool AnchorRect(const XHudTextChannel&, int32_t id, int32_t, int32_t rect[4])
{
    if (id != 7) return false;
    std::memcpy(rect, s_Anchor, sizeof s_Anchor);
    return true;
}

}  // namespace

// The draw lays out when due and keeps the layout; the alpha is the channel's times
// the owner's; alpha 0 draws nothing but keeps the layout.
TEST_F(ChannelDraw, ColourAndLayout)
{
    std::vector<KWSpriteRect> s = Draw();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].x, 20);
    EXPECT_EQ(s[0].colour, 0x80808080u);
    EXPECT_FALSE(channel.m_Flags & XHudTextChannel::kLayoutNeeded);
    context.m_OwnerAlpha = 0.5f;
    EXPECT_EQ(Draw()[0].colour, 0x40808080u);
    context.m_OwnerAlpha = 3.0f;
    EXPECT_EQ(Draw()[0].colour, 0x80808080u);
    channel.SetAlpha(0.0f);
    EXPECT_TRUE(Draw().empty());
    EXPECT_EQ(channel.m_Layout.LineCount(), 1);
    channel.SetAlpha(2.0f);
    EXPECT_EQ(channel.m_Colour >> 24, 0x80u);
    channel.m_VisibleChars = 0;
    EXPECT_TRUE(Draw().empty());
}

// On a display of text scale 1.6 (1024 wide) the glyphs grow with it, unless the owner
// keeps its text at its own size.
TEST_F(ChannelDraw, GlyphsFollowTheDisplaysTextScale)
{
    KWDisplay::SetInstance(new XGameDisplay());  // never opened: only its scale is read
    struct Gone {
        ~Gone() { KWDisplay::DeleteInstance(); }
    } gone;
    XGameDisplay::Get()->m_ScreenScale = XGameDisplay::GetScreenScale(2);
    ASSERT_FLOAT_EQ(XGameDisplay::Get()->m_ScreenScale, 1.6f);
    context.m_ScalesWithDisplay = true;
    channel.m_Flags |= XHudTextChannel::kLayoutNeeded;
    std::vector<KWSpriteRect> s = Draw();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].w, 16);
    EXPECT_EQ(s[0].h, 20);
    EXPECT_EQ(s[1].x, 36);
    EXPECT_FLOAT_EQ(channel.m_Layout.Line(0).m_Height, 16.0f);
    context.m_ScalesWithDisplay = false;
    channel.m_Flags |= XHudTextChannel::kLayoutNeeded;
    s = Draw();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].w, 10);
    EXPECT_EQ(s[1].x, 30);
}

// An element that is not stretched on a widescreen display draws its text narrow:
// glyphs and advances squeezed by 0.7518797 (10 wide becomes 7, the second glyph at
// 20 + 7.5). A stretched element, or a display that is not widescreen, draws it whole.
TEST_F(ChannelDraw, UnstretchedElementOnAWideDisplayDrawsNarrow)
{
    const uint8_t wide = g_WideScreen;
    struct Case {
        uint8_t wideScreen;
        bool stretched;
        int16_t w, secondX;
    };
    const Case cases[] = {{1, false, 7, 27}, {1, true, 10, 30}, {0, false, 10, 30}, {0, true, 10, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.wideScreen) << c.stretched);
        g_WideScreen = c.wideScreen;
        context.m_RootStretched = c.stretched;
        channel.m_Flags |= XHudTextChannel::kLayoutNeeded;
        const std::vector<KWSpriteRect> s = Draw();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].w, c.w);
        EXPECT_EQ(s[1].x, c.secondX);
        EXPECT_EQ(channel.m_Layout.m_Narrow, c.w == 7);
    }
    g_WideScreen = wide;
}

// Each channel flag selects its layout flags: 0x4 wrap, fit and anchored; 0x200 0x8;
// 0x800 keep the last lines; 0x1000 centre; 0x2000 right; 0x4000 bottom up; 0x8000
// centre the block; 0x400 no wrap; 0x20 clip; 0x10000 clipped lines' colours. The
// other bits select nothing.
TEST(TextChannelFlags, SelectLayoutFlags)
{
    const uint32_t cases[][2] = {
        {0x4, 0x7},     {0x200, 0x8},    {0x800, 0x10},  {0x1000, 0x20},   {0x2000, 0x40},
        {0x4000, 0x80}, {0x8000, 0x100}, {0x400, 0x200}, {0x20, 0x400},    {0x10000, 0x800},
        {0x1 | 0x2 | 0x8 | 0x10 | 0x40 | 0x80 | 0x100, 0}, {0x1FFFF, 0xFFF},
    };
    for (const auto& c : cases) EXPECT_EQ(XHudTextChannel::LayoutFlagsOf(c[0]), c[1]) << std::hex << c[0];
}

// Anchored rectangles follow their bindings' screen rectangles: on the pending refresh,
// and again whenever the owner's frame was set with the refresh-on-frame flags.
TEST_F(ChannelDraw, AnchorsFollowTheirBindings)
{
    context.m_AnchorRect = &AnchorRect;
    s_Anchor[0] = 300, s_Anchor[1] = 100, s_Anchor[2] = 100, s_Anchor[3] = 50;
    channel.SetPositionAnchor(7, 0);
    channel.m_Flags |= XHudTextChannel::kPosRefreshOnFrame;
    EXPECT_EQ(Draw()[0].x, 300);
    s_Anchor[0] = 400;
    EXPECT_EQ(Draw()[0].x, 300);  // no refresh pending, no frame set
    context.m_FrameSet = true;
    EXPECT_EQ(Draw()[0].x, 400);
    s_Anchor[0] = 700;  // wholly outside the view: not drawn
    EXPECT_TRUE(Draw().empty());

    // A rectangle wholly outside the 640 x 480 view is not drawn; one reaching a pixel of
    // it is. (The text's line sits at the rectangle's top.)
    context.m_FrameSet = false;
    const struct {
        int32_t rect[4];
        bool drawn;
    } cases[] = {
        {{640, 100, 100, 50}, false}, {{639, 100, 100, 50}, true},  {{100, 480, 100, 50}, false},
        {{100, 479, 100, 50}, true},  {{-100, 100, 100, 50}, false}, {{-99, 100, 100, 50}, true},
        {{-300, 100, 100, 50}, false}, {{100, -50, 100, 50}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect[0] << "," << c.rect[1]);
        std::memcpy(s_Anchor, c.rect, sizeof s_Anchor);
        channel.m_Flags |= XHudTextChannel::kPosRefreshPending;
        EXPECT_EQ(!Draw().empty(), c.drawn);
    }
}

// A clip anchor sets the view's clip for the text (a negative x or y raised to 0) and
// gives the whole window back; the channel keeps the anchor's rectangle as it came.
TEST_F(ChannelDraw, ClipAnchorClipsTheText)
{
    context.m_AnchorRect = &AnchorRect;
    channel.m_ClipAnchorId = 7;
    const struct {
        int32_t anchor[4], clip[4];
    } cases[] = {
        {{10, 5, 600, 36}, {10, 5, 600, 36}},
        {{-10, 5, 600, 36}, {0, 5, 600, 36}},
        {{5, -8, 600, 60}, {5, 0, 600, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.anchor[0] << "," << c.anchor[1]);
        channel.m_Flags |= XHudTextChannel::kClipAnchored | XHudTextChannel::kClipRefreshPending;
        std::memcpy(s_Anchor, c.anchor, sizeof s_Anchor);
        Draw();
        std::vector<uint32_t> codes;
        const std::vector<TestSupport::ViewCommand> commands = TestSupport::ReadViewCommands(view);
        for (const TestSupport::ViewCommand& v : commands) codes.push_back(v.code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{2, 1, 4, 4, 2}));
        EXPECT_EQ(std::vector<int32_t>(channel.m_ClipRect, channel.m_ClipRect + 4),
                  std::vector<int32_t>(c.anchor, c.anchor + 4));
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(std::vector<int32_t>(commands[0].clip, commands[0].clip + 4), std::vector<int32_t>(c.clip, c.clip + 4));
    }
}

// The marquee moves by speed x seconds; once the first line has left the clip on the
// left it starts again at the clip width.
TEST_F(ChannelDraw, MarqueeRestartsAtTheClipWidth)
{
    channel.SetLiteralText("abc");  // 30 wide
    channel.m_Rect[0] = 100;
    const int32_t clip[4] = {50, 0, 200, 20};
    std::memcpy(channel.m_ClipRect, clip, sizeof clip);
    channel.m_ScrollSpeed[0] = -60.0f;
    channel.m_ScrollSpeed[1] = 30.0f;
    channel.m_Flags |= XHudTextChannel::kScrolling | XHudTextChannel::kPosAnchored | XHudTextChannel::kClipAnchored;
    const XHudFontIds font = GetTextFontIds();
    channel.m_Layout.LayOutText(channel.m_Text, font.m_Font, font.m_File, 0, channel.m_Rect, 1.0f, false);
    channel.m_Flags &= ~XHudTextChannel::kLayoutNeeded;
    channel.AdvanceScroll(60.0f);
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[0], -60.0f);  // 50 < 100 - 60 + 30
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[1], 30.0f);
    channel.AdvanceScroll(60.0f);
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[0], 200.0f);  // 50 > 100 - 120 + 30: restart
    // A line whose right edge lies exactly on the clip's left edge is not yet out.
    channel.m_ScrollOffset[0] = -60.0f;
    channel.m_ScrollSpeed[0] = -40.0f;
    channel.AdvanceScroll(30.0f);
    EXPECT_EQ(channel.m_ScrollOffset[0], -80.0f);  // 100 - 80 + 30 == 50
    channel.AdvanceScroll(30.0f);
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[0], 200.0f);
    channel.m_ScrollSpeed[0] = -60.0f;
    channel.m_Flags &= ~XHudTextChannel::kClipAnchored;
    channel.m_ScrollOffset[0] = -120.0f;
    channel.AdvanceScroll(30.0f);
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[0], -150.0f);
    channel.m_Flags &= ~XHudTextChannel::kScrolling;
    channel.AdvanceScroll(30.0f);
    EXPECT_FLOAT_EQ(channel.m_ScrollOffset[0], -150.0f);
}

// A scrolling channel draws its rectangle moved by the marquee offset, laid out again each
// draw so a new offset moves the text at once.
TEST_F(ChannelDraw, MarqueeOffsetMovesTheDrawnText)
{
    const std::vector<KWSpriteRect> still = Draw();
    ASSERT_EQ(still.size(), 2u);
    EXPECT_EQ(still[0].x, 20);
    channel.m_Flags |= XHudTextChannel::kScrolling;
    const struct {
        float offset[2];
        int32_t dx, dy;
    } cases[] = {{{-15.0f, 40.0f}, -15, 40}, {{30.0f, -20.0f}, 30, -20}, {{0.0f, 0.0f}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset[0] << "," << c.offset[1]);
        channel.m_ScrollOffset[0] = c.offset[0];
        channel.m_ScrollOffset[1] = c.offset[1];
        const std::vector<KWSpriteRect> s = Draw();
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[0].x, still[0].x + c.dx);
        EXPECT_EQ(s[0].y, still[0].y + c.dy);
        EXPECT_EQ(s[1].x, still[1].x + c.dx);
    }
    EXPECT_EQ(channel.m_Rect[0], 20);  // the channel's own rectangle stays
    EXPECT_EQ(channel.m_Rect[1], 30);
}

// A font that does not bind leaves the text to the window's text grid, at the cell of
// the rectangle, printed as text (a percent sign stays).
TEST_F(ChannelDraw, UnboundFontFallsBackToTheGrid)
{
    TestSupport::GeoFileBuilder::FontSpec spec = HudFontFile::TextFont();
    spec.textureIndex = 9;
    KWViewWnd grid;
    grid.m_Flags = KWWnd::kHasText;
    grid.SetRectValues(0, 0, 640, 480);
    grid.ResizeText();
    context.m_pPrintWindow = &grid;
    for (int bad = 0; bad < 2; ++bad) {
        if (bad) {
            fonts.reset();
            fonts = std::make_unique<HudFontFile>(spec);
        }
        channel.m_FontId = bad ? -1 : 0x07000099;  // a font the file lacks, then a malformed one
        channel.SetLiteralText("50% done %s");
        grid.ClearText();
        EXPECT_TRUE(Draw().empty());
        char row[64];
        grid.RowText(2, row, sizeof row);  // y 30 / 12
        EXPECT_EQ(std::string(row), std::string(1, ' ') + "50% done %s") << bad;
    }
    // Nothing typed yet (and the layout done): nothing reaches the grid either.
    channel.m_VisibleChars = 0;
    grid.ClearText();
    EXPECT_TRUE(Draw().empty());
    char row[64];
    grid.RowText(2, row, sizeof row);
    EXPECT_EQ(std::string(row).find_first_not_of(' '), std::string::npos) << row;
}
