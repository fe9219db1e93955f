/*
 * Builds and draws the timed text lines of a HUD script. A channel is filled from a binary entry
 * or event record, then handed to AddToTexts, which drops duplicates, lets the owner window filter
 * the text and sets the wording. Whenever the wording changes, its parenthesised tags and special
 * characters are expanded and kLayoutNeeded is raised. DrawText is the consumer of that flag: it
 * refreshes anchored rectangles, lays the text out again if needed and then draws, while
 * AdvanceScroll moves a scrolling text between draws.
 */
#include "Code/Game/hud/XHudTextChannel.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XGameDisplay.h"
#include "Code/Game/app/XSaveGameManager.h"
#include "Code/Game/hud/XHudFontRef.h"
#include "Code/Game/hud/XHudScriptWnd.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/render/KWViewWnd.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Zero makes (TIME) show hour 15 as 3; nonzero leaves the hour as it is.
uint8_t XHudTextChannel::s_Clock24Hour = 0;

namespace {

// Copies through memcpy because a field in a raw record need not be aligned for T. Nothing is
// bounds-checked here, so the caller must have compared the record size first.
template <typename T>
T Read(const uint8_t* p, uint32_t offset)
{
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// The prompt tags and their control actions, in the order they are compared.
struct ButtonTag {
    const char* m_Name;
    int32_t m_Action;
};
// m_Action indexes the device's m_Bindings, so a wrong number shows another control's button.
// Names may share an action: (SELECT) and (mcOPT1) are both 37. Whole names are compared, so
// (LEFT) does not catch (LEFTRIGHT).
constexpr ButtonTag kButtonTags[] = {
    {"(SELECT)", 37},     {"(BACK)", 38},      {"(ALT)", 39},          {"(ALT2)", 40},       {"(mcOPT1)", 37},
    {"(mcOPT2)", 38},     {"(mcOPT3)", 39},    {"(mcOPT4)", 40},       {"(START)", 41},      {"(LEFTRIGHT)", 46},
    {"(LEFT)", 42},       {"(RIGHT)", 43},     {"(ESC)", 47},          {"(RANGED)", 1},      {"(PUNCH)", 2},
    {"(JUMP)", 3},        {"(MULTIUSE)", 4},   {"(WEAPONAIM)", 5},     {"(SLIDE)", 6},       {"(INVENTORY)", 7},
    {"(BALLBOOST)", 9},   {"(BALLJUMP)", 10},  {"(BALLBRAKE)", 11},    {"(FLITTERBOOST)", 12}, {"(FLITTERDOWN)", 13},
    {"(FLITTERUP)", 14},  {"(FLITTEREXIT)", 15},
};
constexpr uint32_t kEscapeKey = 2;
constexpr uint32_t kKeyboardKind = 1;

bool ResolveButtonTag(const char* name, KWWideString& value)
{
    for (const ButtonTag& t : kButtonTags) {
        if (std::strcmp(name, t.m_Name) != 0) continue;
        XGameApp* app = XGameApp::Get();
        XGameControls* device = app ? app->GetInputDevice() : nullptr;
        if (!device) return false;
        // Action 47 first asks for the keyboard's name of the key, whatever device is in use; the
        // device's own binding is the fallback.
        if (t.m_Action == 47 && GetButtonName(kEscapeKey, kKeyboardKind, value)) return true;
        value = KWWideString();
        return GetButtonName(uint32_t(device->m_Bindings[t.m_Action]), device->GetKind(), value);
    }
    return false;
}

bool ResolveClockTag(const char* name, KWWideString& value)
{
    XGameApp* app = XGameApp::Get();
    if (!app) return false;
    char text[32];
    if (std::strcmp(name, "(MISSINGPAD)") == 0) {
        // The pad index counts from 0 and is shown from 1, so pad 0 reads "1".
        std::snprintf(text, sizeof text, "%d", app->m_AttentionPad + 1);
    } else if (std::strcmp(name, "(TIME)") == 0) {
        Platform::LocalDate now{};
        if (!app->GetLocalDate(now)) return false;
        int hour = now.hour;
        const bool pm = hour > 12;
        if (pm && !XHudTextChannel::s_Clock24Hour) hour -= 12;
        // The precision in %.2d pads the minute with a zero: 15 hours 5 minutes gives "3:05 pm" on
        // the 12-hour clock.
        std::snprintf(text, sizeof text, "%d:%.2d %s", hour, int(now.minute), pm ? "pm" : "am");
    } else {
        return false;
    }
    value.AssignText(text);
    return true;
}

// A colour byte of a text event: values outside 0..255 count as 0, and 0 is full (128).
uint32_t ColourByte(float v)
{
    // The range test comes before the cast because converting a NaN or an out-of-range float to an
    // integer is undefined. The cast truncates, so 64.9 gives 64, while 0.5 becomes 0 and
    // therefore 128.
    const uint32_t b = (std::isfinite(v) && v >= 0.0f && v <= 255.0f) ? uint32_t(v) : 0;
    return b == 0 ? 0x80u : b;
}

}  // namespace

// ----- Creation -----

// Both text records start {+4 i16 start frame, +6 u16 length}; a record shorter than its
// kind is skipped with a warning.
bool XHudTextChannel::ReadFrameRange(const uint8_t* record, uint32_t size, uint32_t needed, const char* kind)
{
    if (!record || size < needed) {
        KWLogWarning("HUD script text %s of %u bytes skipped (needs %u)\n", kind, size, needed);
        return false;
    }
    m_StartFrame = Read<int16_t>(record, 4);
    // The end frame is inclusive: start 10 with length 5 ends at 14. A length of 0 puts the end
    // one frame before the start.
    m_EndFrame = m_StartFrame + int32_t(Read<uint16_t>(record, 6)) - 1;
    return true;
}

// An entry carries just a frame range and an id, so the remaining fields get neutral values: font
// -1 (the current text font, looked up at layout), half-range colour bytes of 0x80, scale 1 and no
// anchors in the flags.
bool XHudTextChannel::ReadTextEntry(const uint8_t* entry, uint32_t size)
{
    if (!ReadFrameRange(entry, size, kTextEntrySize, "entry")) return false;
    m_Id = Read<int32_t>(entry, 12);
    m_FontId = -1;
    m_FontFileId = -1;
    m_Colour = 0x80808080u;
    m_Scale = 1.0f;
    m_Flags = 0;
    std::memset(m_Rect, 0, sizeof m_Rect);
    return true;
}

bool XHudTextChannel::ReadTextEvent(const uint8_t* record, uint32_t size)
{
    if (!ReadFrameRange(record, size, kTextEventSize, "event")) return false;
    const int32_t replacement = Read<int32_t>(record, 24);
    // The id at offset 24 replaces the one at offset 20 unless it is -1.
    m_Id = replacement != -1 ? replacement : Read<int32_t>(record, 20);
    m_Flags = Read<uint32_t>(record, 28);
    m_PosAnchorId = Read<int32_t>(record, 32);
    m_ClipAnchorId = Read<int32_t>(record, 36);
    const int32_t font = Read<int32_t>(record, 40);
    // A font equal to the current text font is stored as -1, so DrawText looks it up afresh at
    // layout instead of keeping this id.
    m_FontId = font == int32_t(GetTextFontIds().m_Font) ? -1 : font;
    m_FontFileId = Read<int32_t>(record, 44);
    m_PosAnchorSubId = Read<int32_t>(record, 48);
    m_ClipAnchorSubId = Read<int32_t>(record, 52);
    m_Colour = 0;
    // Four floats are packed from the lowest byte up, the fourth landing in the top byte that
    // DrawText reads as alpha. For example 128, 64, 0, 128 give 0x80804080, the 0 having become
    // 0x80.
    for (int i = 0; i < 4; ++i) m_Colour |= ColourByte(Read<float>(record, 56 + 4 * uint32_t(i))) << (8 * i);
    const float scale = Read<float>(record, 72);
    m_Scale = (std::isfinite(scale) && scale > 0.0f && scale <= 200.0f) ? scale : 1.0f;
    // Marking the refresh as pending makes the first DrawText fetch the anchor's rectangle; the
    // event record itself supplies none.
    if (m_PosAnchorId != -1) m_Flags |= kPosAnchored | kPosRefreshPending;
    if (m_ClipAnchorId != -1) m_Flags |= kClipAnchored | kClipRefreshPending;
    return true;
}

// Takes ownership of channel: it ends up in texts or is deleted, so callers may use only the
// returned pointer. Null comes back for a null channel, for one whose id and both frames match an
// existing text, when the owner refuses it and when the array cannot grow.
XHudTextChannel* XHudTextChannel::AddToTexts(GrowableArray<XHudTextChannel*>& texts, XHudTextChannel* channel)
{
    if (!channel) return nullptr;
    for (const XHudTextChannel* t : texts) {
        if (t->m_Id == channel->m_Id && t->m_StartFrame == channel->m_StartFrame && t->m_EndFrame == channel->m_EndFrame) {
            delete channel;
            return nullptr;
        }
    }
    int32_t textId = channel->m_Id;
    if (channel->m_pOwner && !channel->m_pOwner->FilterTextId(*channel, textId)) {
        delete channel;
        return nullptr;
    }
    channel->SetText(textId, nullptr, false);
    if (texts.Add(channel) < 0) {
        delete channel;
        return nullptr;
    }
    return channel;
}

// ----- Texts -----

void XHudTextChannel::SetText(int32_t textId, const KWWideString* literal, bool force)
{
    const KWWideString old = m_Text;
    m_Text = KWWideString();
    XGameApp* app = XGameApp::Get();
    if (app && app->GetText(textId, m_Text, nullptr)) {
        m_TextId = textId;
    } else if (literal) {
        m_Text = *literal;
    } else {
        // The id's hash-code name, its underscores shown as spaces.
        char name[256];
        std::snprintf(name, sizeof name, "%s", GetHashCodeName(HashCode(textId)));
        for (char* p = name; *p; ++p)
            if (*p == '_') *p = ' ';
        m_Text.AssignText(name);
    }
    // The old text is already expanded, so a new raw text equal to it normally has nothing left to
    // expand. The exception is a tag that could not be resolved earlier and stayed in the text;
    // force tries it again.
    if (force || !m_Text.Equals(old)) ExpandTags(m_Text, 0);
    m_Flags |= kLayoutNeeded;
    m_Layout.Reset();
}

// Expects m_Text to hold the new wording already; it records the id, with -1 standing for a
// literal, and invalidates the layout.
void XHudTextChannel::ApplyText(int32_t textId, bool expand)
{
    m_TextId = textId;
    if (expand) ExpandTags(m_Text, 0);
    m_Flags |= kLayoutNeeded;
    m_Layout.Reset();
}

void XHudTextChannel::SetLiteralText(const KWWideString& text)
{
    m_Text = KWWideString(text.Data());
    ApplyText(-1, true);
}

void XHudTextChannel::SetLiteralText(const char* text)
{
    m_Text = KWWideString();
    m_Text.AssignText(text ? text : "");
    ApplyText(-1, true);
}

// Scans text once and builds the result in out; text is assigned at the end, which keeps s valid
// during the scan, and is left alone when nothing changed. copyStart is the first unit not yet
// copied, and open is the latest unmatched '('. In "a(b(JUMP)" the second '(' flushes "(b" as
// plain text, so the tag found is "(JUMP)".
bool XHudTextChannel::ExpandTags(KWWideString& text, int depth)
{
    if (depth > kMaxTagDepth) return false;
    const char16_t* s = text.Data();
    const int n = text.Length();
    KWWideString out;
    int copyStart = 0, open = -1;
    bool changed = false;
    auto flush = [&](int upTo) {
        if (upTo > copyStart) out.Append(KWWideString(s + copyStart, upTo - copyStart));
    };
    for (int i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c == u'(') {
            flush(i);
            copyStart = open = i;
            continue;
        }
        if (c == u')' && open >= 0) {
            KWWideString tag(s + open, i - open + 1);
            if (ResolveTag(tag)) {
                // A resolved value may contain tags itself. The depth limit ends the recursion if
                // a tag keeps resolving to another tag.
                ExpandTags(tag, depth + 1);
                changed = true;
            }
            // An unresolved tag is copied unchanged, so ordinary parentheses survive.
            out.Append(tag);
            copyStart = i + 1;
            open = -1;
            continue;
        }
        const char* replacement = nullptr;
        int skip = 1;
        if (c == 0x0085) {
            replacement = "...";
        } else if (c == 0x0091 || c == 0x0092 || c == 0x2019) {
            replacement = "'";
        } else if (c == u'\\' && i + 1 < n && s[i + 1] == u'n') {
            replacement = "\n";
            skip = 2;
        }
        if (!replacement) continue;
        flush(i);
        out.AppendText(replacement);
        copyStart = i + skip;
        i += skip - 1;
        // The '(' has just been flushed as plain text, so a later ')' must not close it:
        // parentheses around a replaced character are not treated as a tag.
        open = -1;
        changed = true;
    }
    if (!changed) return false;
    flush(n);
    text = out;
    return true;
}

// Owner windows come first, from the innermost outwards, so a screen can override a fixed tag.
// After them come the save-game, button and clock tags, and tag is written only on success.
bool XHudTextChannel::ResolveTag(KWWideString& tag)
{
    for (XHudScriptWnd* e = m_pOwner; e; e = e->m_pParent)
        if (e->ResolveTag(*this, tag)) return true;
    // The fixed tags are ASCII; a longer or other tag matches none of them.
    char name[48];
    if (!TagName(tag, name, int(sizeof name))) return false;
    KWWideString value;
    if (std::strcmp(name, "(FAKESPACE)") == 0) {
        value.AppendWideChar(u'\x0002');
    } else if (!(g_SaveGameManager && g_SaveGameManager->AppendSaveTag(name, value)) &&
               !ResolveButtonTag(name, value) && !ResolveClockTag(name, value)) {
        return false;
    }
    tag = value;
    return true;
}

bool XHudTextChannel::TagName(const KWWideString& tag, char* name, int size)
{
    const int n = tag.Length();
    // One place is kept for the terminator, so a 48-byte buffer takes 47 units.
    if (n >= size) return false;
    for (int i = 0; i < n; ++i) {
        const char16_t c = tag.Data()[i];
        // Plain truncation would turn U+0141 into 'A' and could produce a false match; 0x7f occurs
        // in none of the fixed tag names.
        name[i] = c < 0x80 ? char(c) : '\x7f';
    }
    name[n] = 0;
    return true;
}

void XHudTextChannel::SetAlpha(float alpha)
{
    // Full opacity is 128, not 255: alpha 0.5 stores 64. Unlike a colour byte from a record, 0
    // stays 0 here and hides the text.
    const uint32_t a = alpha < 0.0f ? 0u : uint32_t((alpha > 1.0f ? 1.0f : alpha) * 128.0f);
    m_Colour = (m_Colour & 0x00FFFFFFu) | (a << 24);
}

void XHudTextChannel::SetPositionAnchor(int32_t id, int32_t subId)
{
    m_PosAnchorId = id;
    m_PosAnchorSubId = subId;
    m_Flags |= kPosAnchored | kPosRefreshPending;
}

// ----- Per tick -----

void XHudTextChannel::AdvanceScroll(float frameFactor)
{
    if (!(m_Flags & kScrolling)) return;
    const float seconds = frameFactor / 60.0f;
    m_ScrollOffset[0] += m_ScrollSpeed[0] * seconds;
    m_ScrollOffset[1] += m_ScrollSpeed[1] * seconds;
    // Once the first line has passed the clip's left edge, the offset restarts at m_ClipRect[2].
    // With both left edges at 100 and a width of 200, that happens below an offset of -200. A
    // pending layout blocks the test because the line width would be out of date.
    if (m_Layout.LineCount() > 0 && (m_Flags & kPosAnchored) && (m_Flags & kClipAnchored) &&
        !(m_Flags & kLayoutNeeded) &&
        float(m_ClipRect[0]) > float(m_Rect[0]) + m_ScrollOffset[0] + m_Layout.Line(0).m_Width)
        m_ScrollOffset[0] = float(m_ClipRect[2]);
}

// Translates channel flag bits into layout flags and drops bits without a row. One bit may set
// several: 0x1004 gives wrap, fit height, anchored and centre.
uint32_t XHudTextChannel::LayoutFlagsOf(uint32_t f)
{
    static constexpr uint32_t kMap[][2] = {
        {0x4, XHudTextLayout::kWrap | XHudTextLayout::kFitHeight | XHudTextLayout::kAnchored},
        {0x200, XHudTextLayout::kNoDrawEffect},
        {0x800, XHudTextLayout::kKeepLastLines},
        {0x1000, XHudTextLayout::kCentre},
        {0x2000, XHudTextLayout::kRight},
        {0x4000, XHudTextLayout::kBottomUp},
        {0x8000, XHudTextLayout::kCentreBlock},
        {0x400, XHudTextLayout::kNoWrap},
        {0x20, XHudTextLayout::kClip},
        {0x10000, XHudTextLayout::kClippedColours},
    };
    uint32_t out = 0;
    for (const auto& m : kMap)
        if (f & m[0]) out |= m[1];
    return out;
}

void XHudTextChannel::DrawText(KWViewWnd& view, const XHudTextDrawContext& context)
{
    // Anchors follow their bindings' screen rectangles.
    if (m_Flags & kClipAnchored) {
        if (context.m_FrameSet && (m_Flags & kClipRefreshOnFrame)) m_Flags |= kClipRefreshPending;
        // The pending bit is cleared only on success, so an anchor that is not available yet is
        // asked for again at the next draw. No new layout is needed, since the clip is used at
        // drawing time.
        if ((m_Flags & kClipRefreshPending) && context.m_AnchorRect &&
            context.m_AnchorRect(*this, m_ClipAnchorId, m_ClipAnchorSubId, m_ClipRect))
            m_Flags &= ~kClipRefreshPending;
    }
    if (m_Flags & kPosAnchored) {
        if (context.m_FrameSet && (m_Flags & kPosRefreshOnFrame)) m_Flags |= kPosRefreshPending;
        // A moved position does force a layout, because LayOutText works from the rectangle.
        if ((m_Flags & kPosRefreshPending) && context.m_AnchorRect &&
            context.m_AnchorRect(*this, m_PosAnchorId, m_PosAnchorSubId, m_Rect))
            m_Flags = (m_Flags & ~kPosRefreshPending) | kLayoutNeeded;
        if (m_Rect[0] >= view.Width() || m_Rect[1] >= view.Height() || m_Rect[0] + m_Rect[2] <= 0 ||
            m_Rect[1] + m_Rect[3] <= 0)
            return;
    }
    // With no visible characters, a pending layout is still carried out, so the line data becomes
    // current before anything is revealed.
    if (m_Text.Length() == 0 || (m_VisibleChars == 0 && !(m_Flags & kLayoutNeeded))) return;

    float ownerAlpha = context.m_OwnerAlpha;
    ownerAlpha = ownerAlpha < 0.0f ? 0.0f : ownerAlpha > 1.0f ? 1.0f : ownerAlpha;
    // Both alphas multiply on the 128 scale: a stored 64 under an owner at 0.5 gives 32.
    const uint32_t alpha = uint32_t(float(m_Colour >> 24) / 128.0f * ownerAlpha * 128.0f);
    const uint32_t colour = (m_Colour & 0x00FFFFFFu) | (alpha << 24);
    const bool narrow = !context.m_RootStretched && g_WideScreen;
    int32_t clip[4] = {m_ClipRect[0] < 0 ? 0 : m_ClipRect[0], m_ClipRect[1] < 0 ? 0 : m_ClipRect[1], m_ClipRect[2],
                       m_ClipRect[3]};
    int32_t rect[4] = {m_Rect[0], m_Rect[1], m_Rect[2], m_Rect[3]};
    if (m_Flags & kScrolling) {
        rect[0] += int32_t(m_ScrollOffset[0]);
        rect[1] += int32_t(m_ScrollOffset[1]);
        // The layout is built at the shifted rectangle, so a scrolling text must be laid out at
        // each draw.
        m_Flags |= kLayoutNeeded;
    }
    float scale = m_Scale;
    if (context.m_ScalesWithDisplay) {
        if (const auto* display = dynamic_cast<const XGameDisplay*>(g_Display)) scale *= display->m_ScreenScale;
    }
    if (m_Flags & kLayoutNeeded) {
        const XHudFontIds textFont = GetTextFontIds();
        m_Layout.LayOutText(m_Text, m_FontId == -1 ? textFont.m_Font : HashCode(m_FontId),
                            m_FontFileId == -1 ? textFont.m_File : HashCode(m_FontFileId), LayoutFlagsOf(m_Flags),
                            rect, scale, narrow);
        m_Flags &= ~kLayoutNeeded;
    }
    // When the layout cannot be drawn, the text goes to the print window's grid of 12-unit cells:
    // x 100 lands in column 8, and negative positions in column 0.
    if (!m_Layout.DrawLaidOutText(view, m_Text, colour, m_VisibleChars, m_MaxLines, m_FirstLine, clip) &&
        context.m_pPrintWindow) {
        // The text grid takes each unit's low byte; the text is printed, never a format.
        char line[1024];
        const int n = m_Text.Length() < 1023 ? m_Text.Length() : 1023;
        for (int i = 0; i < n; ++i) line[i] = char(m_Text.Data()[i] & 0xFF);
        line[n] = 0;
        context.m_pPrintWindow->SetTextCursor(uint32_t(rect[0] < 0 ? 0 : rect[0] / 12),
                                              uint32_t(rect[1] < 0 ? 0 : rect[1] / 12));
        KWWnd::Printf(context.m_pPrintWindow, "%s", line);
    }
    if (m_Flags & kClipAnchored) view.AddDrawRect(0, 0, view.Width(), view.Height());
}

// A total below 1 means there is none to show: 3 of 8 gives "3/8", 3 of 0 gives "3". Two
// full-length int32 values and the slash fit in the 32 bytes.
void FormatHudCount(char (&buffer)[32], int32_t count, int32_t total)
{
    if (total >= 1)
        std::snprintf(buffer, sizeof buffer, "%d/%d", count, total);
    else
        std::snprintf(buffer, sizeof buffer, "%d", count);
}
