#pragma once
// A text of a HUD script element: a record the element owns, living in a frame range of
// the element's script. It takes its string from the game's text table by a text id (or
// a literal), expands the "(NAME)" tags in it (values from the owning element and its
// ancestors, the save manager, the control bindings, the pad number and the clock),
// and draws it through its layout in a bitmap font, falling back to the view's text
// grid when a font cannot be bound.
//
// The owning element answers the channel's own tags (it and its ancestors, through
// XHudScriptWnd::ResolveTag) and may veto or replace a text id while the channel is made
// (XHudScriptWnd::FilterTextId); per draw it hands over the state DrawText needs of it
// (XHudTextDrawContext).
#include "Code/Game/hud/XHudTextLayout.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/core/KWWideString.h"

#include <cstdint>

class KWViewWnd;
class KWWnd;
class XHudScriptWnd;
class XHudTextChannel;

// What the owning element tells a channel's draw.
struct XHudTextDrawContext {
    float m_OwnerAlpha = 1.0f;          // product of the alphas along the parent chain
    bool m_RootStretched = false;       // the root element's widescreen stretch (its flag 0x8)
    bool m_ScalesWithDisplay = true;    // the owner's text follows the display's text scale
    bool m_FrameSet = false;            // the owner's script frame was set in this tick
    KWWnd* m_pPrintWindow = nullptr;    // the window whose text grid takes the fallback
    // The screen rectangle of a binding of the owner's tree; false when it has none.
    bool (*m_AnchorRect)(const XHudTextChannel& channel, int32_t id, int32_t subId, int32_t rect[4]) = nullptr;
};

class XHudTextChannel : public KWObject {
public:
    // Channel flags.
    enum : uint32_t {
        kShown = 0x1,
        kLayoutNeeded = 0x2,
        kPosAnchored = 0x4,
        kPosRefreshPending = 0x8,
        kPosRefreshOnFrame = 0x10,
        kClipAnchored = 0x20,
        kClipRefreshPending = 0x40,
        kClipRefreshOnFrame = 0x80,
        kScrolling = 0x100,
    };
    static constexpr HashCode kTextEvent = 0x16000042u;
    static constexpr uint32_t kTextEventSize = 76;
    static constexpr uint32_t kTextEntrySize = 16;
    static constexpr int kMaxTagDepth = 5;

    XHudTextChannel() = default;
    XHudTextChannel(const XHudTextChannel&) = delete;
    XHudTextChannel& operator=(const XHudTextChannel&) = delete;

    // ----- Creation while the owner reads its script -----
    // A script entry of kind 12 {+4 i16 start, +6 u16 length, +12 text id}: the text
    // font, colour 0x80808080, scale 1.0. False (one warning) for an entry under 16 bytes.
    bool ReadTextEntry(const uint8_t* entry, uint32_t size);
    // A text event record (0x16000042) of the script entry stream: frame range, text id
    // or its replacement, flags, anchors, font, colour and scale. False (one warning) for
    // a record under 76 bytes.
    bool ReadTextEvent(const uint8_t* record, uint32_t size);
    // Appends the channel (owned from here on) to the element's texts unless one with
    // the same id and frame range is there or the owner vetoes its text id; a channel not
    // appended is deleted. The accepted channel's text is set. Returns it, or null. The
    // channel's owner (when set) filters its text id.
    static XHudTextChannel* AddToTexts(GrowableArray<XHudTextChannel*>& texts, XHudTextChannel* channel);

    // ----- Texts -----
    // The string of the text id (the literal when the table has none; without a literal
    // the id's hash-code name with underscores as spaces), tags expanded when forced or
    // changed; a new layout is due.
    void SetText(int32_t textId, const KWWideString* literal, bool force);
    void SetLiteralText(const KWWideString& text);
    void SetLiteralText(const char* text);
    // Replaces every tag that resolves (values expanded in turn, at most five levels
    // deep), the special characters and "\n"; true when the text changed. The text is
    // left as it is (no copy) when nothing changed.
    bool ExpandTags(KWWideString& text, int depth);
    // The value of one tag "(NAME)" in place of it; false when nobody resolves it.
    bool ResolveTag(KWWideString& tag);
    // The tag's characters as ASCII (others as 0x7f) into name; false when it does not
    // fit (then it is none of the fixed ASCII tags).
    static bool TagName(const KWWideString& tag, char* name, int size);

    void SetAlpha(float alpha);
    void SetPositionAnchor(int32_t id, int32_t subId);

    // ----- Per tick -----
    // The marquee: with kScrolling the offset moves by the speed x the frame's seconds
    // and starts again at the clip width once the first line has left the clip.
    void AdvanceScroll(float frameFactor);
    // Refreshes anchors, lays out when due and draws into the view.
    void DrawText(KWViewWnd& view, const XHudTextDrawContext& context);
    // The layout flags the channel flags select.
    static uint32_t LayoutFlagsOf(uint32_t channelFlags);

    // The clock's 24-hour flag for "(TIME)" (0 unless set).
    static uint8_t s_Clock24Hour;

    int32_t m_FontId = -1;
    int32_t m_FontFileId = -1;
    int32_t m_VisibleChars = -1;
    int32_t m_MaxLines = 0;
    int32_t m_FirstLine = -1;
    int32_t m_Id = -1;
    int32_t m_ClipAnchorId = -1, m_ClipAnchorSubId = 0;
    int32_t m_PosAnchorId = -1, m_PosAnchorSubId = 0;
    int32_t m_TextId = -1;
    KWWideString m_Text;
    uint32_t m_Colour = 0x80808080u;
    float m_Scale = 1.0f;
    int32_t m_Rect[4] = {};
    int32_t m_ClipRect[4] = {};
    uint32_t m_Flags = 0;
    int32_t m_StartFrame = 0;
    int32_t m_EndFrame = -1;
    XHudScriptWnd* m_pOwner = nullptr;
    float m_ScrollSpeed[2] = {};
    float m_ScrollOffset[2] = {};
    XHudTextLayout m_Layout;

private:
    void ApplyText(int32_t textId, bool expand);
    bool ReadFrameRange(const uint8_t* record, uint32_t size, uint32_t needed, const char* kind);
};

// A HUD count against its total, "%d/%d"; without a total (below 1: a counter item without
// a maximum reads -1) the count alone.
void FormatHudCount(char (&buffer)[32], int32_t count, int32_t total);

