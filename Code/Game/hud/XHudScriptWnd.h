#pragma once
// XHudScriptWnd: one element of a tree of HUD script elements. A root element owns a
// scene item built from a keyframe script entity of a geometry file and plays that
// script on its own timeline (XHudScriptTimeline); a child element is a sub-script
// embedded in its parent's script, bound to the sub-item the parent's script holds
// under a hash id and re-bound whenever the parent's frame changes. Every HUD element,
// menu and front-end screen derives from this class and overrides its hooks.
//
// The element is no engine window: it reaches the display through its script view
// (XHudScriptView), which LoadScript creates and adds to the display. Element and view
// forget each other before either is deleted: deleting the element closes its view,
// and a view the display deletes first deletes its element.
//
// Script entries of kind 3 (model bindings) and 4 (object bindings) bind sub-items of
// the script by id and show, fade and re-model them while the timeline is inside their
// frame ranges; type-11 key events make the timeline's keys. Text channels (kind 12,
// event 0x16000042) live in frame ranges the same way: the element enters and leaves
// them, runs their marquee and draws them after its item.
#include "Code/Game/hud/XHudScriptTimeline.h"
#include "Kordwell/core/GrowableArray.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWVector.h"

#include <cstdint>

class KWGeoFile;
class KWItem;
class KWItemAnimator;
class KWItemAnimator_Script;
class KWPlacementItem;
class KWViewWnd;
class KWWideString;
class XHudItemView;
class XHudScriptView;
class XHudScriptWnd;
class XHudTextChannel;

// A child element's record in its parent: the sub-item hash it binds to and the frame
// range in which the parent ticks it.
struct XHudChildLink {
    enum : int32_t { kShown = 0x1, kDirty = 0x2 };
    XHudScriptWnd* element = nullptr;
    int32_t reserved0 = 0;
    int32_t reserved1 = -1;
    int32_t start = -1;  // -1: none
    int32_t end = -1;    // -1: open
    int32_t id = 0;
    int32_t flags = kShown | kDirty;
};

// A binding of a script sub-item by id: a model binding (entry kind 3) or an object
// binding (entry kind 4).
struct XHudBinding {
    enum : uint32_t { kShown = 0x10, kDirty = 0x20, kModelPending = 0x40, kAlphaPending = 0x80 };
    int32_t id = 0;
    int32_t boundModel = -1;     // the model hash bound now (-1 none)
    int32_t boundFile = -1;      // the geometry-file id used for it
    int32_t start = -1;
    int32_t end = -1;            // -1: open
    int32_t requestedModel = -1;
    int32_t requestedFile = -1;
    XHudScriptWnd* owner = nullptr;
    uint32_t flags = kShown | kDirty;
    float alpha = 1.0f;
    KWItemAnimator* item = nullptr;  // the resolved sub-item
    int32_t channel = 0;         // object bindings: the script channel it names
    int32_t resolvedAtFrame = -1;  // model bindings: the parent frame it was resolved at

    // Shows or hides the binding; either way it is redrawn.
    void SetShown(bool shown) { flags = (shown ? flags | kShown : flags & ~kShown) | kDirty; }
};
using XHudObjectBinding = XHudBinding;
using XHudModelBinding = XHudBinding;

class XHudScriptWnd : public KWObject, private XHudScriptTimeline::Listener {
public:
    using Timeline = XHudScriptTimeline;
    // Flags of an element.
    enum : uint32_t {
        kPositionOverride = 0x1,
        kPixelPosition = 0x2,
        kWideStretch = 0x8,
        kPositionChanged = 0x10,
        kJumped = Timeline::kJumped,
        kClosing = 0x40,
        kFreshlyLoaded = Timeline::kFreshlyLoaded,
        kFrameSet = 0x100,
    };
    static constexpr int32_t kTimelineEnd = Timeline::kAfterLast;
    static constexpr int32_t kBeforeFirst = Timeline::kBeforeFirst;
    static constexpr float kDefaultStart = Timeline::kDefaultStart;
    // The widescreen stretch of the horizontal scale.
    static constexpr float kWideScale = 1.33f;
    // Entry kinds of the script and the speed when no script gives one.
    static constexpr uint8_t kModelEntry = 3, kObjectEntry = 4, kTextEntry = 12;
    static constexpr uint8_t kNestedScriptChannel = 5;
    static constexpr float kDefaultSpeed = 0.5f;

    // owner: the caller's pointer to this element, nulled when it deletes itself (may
    // be null).
    explicit XHudScriptWnd(XHudScriptWnd** owner = nullptr);
    virtual ~XHudScriptWnd();
    XHudScriptWnd(const XHudScriptWnd&) = delete;
    XHudScriptWnd& operator=(const XHudScriptWnd&) = delete;

    // ----- Hooks (base behaviour in the comments) -----
    virtual bool CanUpdate() { return true; }
    virtual void Update() {}
    virtual bool CanClose() { return true; }
    virtual void OnScriptLoaded() {}
    virtual void OnClear() {}
    virtual void PostUpdate() {}
    // Releases the script item, the children, the bindings and the keys.
    virtual void Clear();
    virtual bool IsVisible() { return true; }
    virtual void PreDraw() {}
    // Called by the view when it has no 3D item views (and by item views after theirs).
    virtual void DrawExtra(KWViewWnd* view) { (void)view; }
    virtual float GetDefaultStartKey() { return float(kBeforeFirst); }
    // The timeline arrived at its target key (`key` is the current key; 999 = the end).
    virtual void OnKeyReached(int32_t key) { (void)key; }
    // A key was crossed on the way to the target.
    virtual void OnKeyPassed(int32_t key) { (void)key; }
    // Range hooks: the answer of an enter hook is the record's shown state.
    virtual bool OnObjectEnter(XHudObjectBinding& binding) { (void)binding; return true; }
    virtual void OnObjectLeave(XHudObjectBinding& binding) { (void)binding; }
    virtual bool OnChildEnter(XHudChildLink& link) { (void)link; return true; }
    virtual void OnChildLeave(XHudChildLink& link) { (void)link; }
    virtual void OnChildAttached(XHudChildLink& link) { (void)link; }
    virtual bool OnModelEnter(XHudModelBinding& binding) { (void)binding; return true; }
    virtual void OnModelLeave(XHudModelBinding& binding) { (void)binding; }
    virtual bool OnTextEnter(XHudTextChannel& text) { (void)text; return true; }
    virtual void OnTextLeave(XHudTextChannel& text) { (void)text; }
    // May replace the text id of a text channel being made; false drops the channel.
    virtual bool FilterTextId(XHudTextChannel& text, int32_t& textId) { (void)text; (void)textId; return true; }
    // Tags of this window's own (asked for the element's texts and its descendants');
    // true when the tag was replaced by its value.
    virtual bool ResolveTag(XHudTextChannel& text, KWWideString& tag) { (void)text; (void)tag; return false; }
    // {x, y, w, h} of the view window; the whole display by default.
    virtual void GetScreenRect(int32_t rect[4]);
    virtual void GetBackgroundColour(uint32_t& colour) { colour = 0x8080; }
    virtual const char* GetName() { return "XHudScriptWnd"; }
    virtual bool UpdatesWhileFrozen() { return false; }
    virtual uint32_t GetViewFlags() { return 0; }
    virtual bool IsTranslucent() { return false; }
    virtual bool ScalesTextWithDisplay() { return true; }
    // Ids shown in 3D item view A (or B) by this element and its descendants, and the
    // drawing of their objects.
    virtual int CountViewAObjects();
    virtual void DrawViewAObjects();
    virtual int CountViewBObjects();
    virtual void DrawViewBObjects();

    // ----- Loading -----
    // Loads the script entity of the file: startKeyId (-1 none) names a key to jump to,
    // else startPosition (-8888.0 = GetDefaultStartKey, -1.0 = none) is jumped to. False
    // on entity 0 or -1, a missing file or header, or no script; the view exists anyway.
    bool LoadScript(uint32_t entityId, uint32_t geoFileId, int32_t startKeyId, float startPosition);
    // Binds the element to an existing script item (a child: the parent's sub-item);
    // plays forward. Always true.
    bool AttachScript(KWItemAnimator* scriptItem, uint32_t entityId, int32_t ignored, float startPosition);
    // Reads the script again and jumps to key -999.
    void Restart();

    // ----- Timeline -----
    bool GoToKey(float position, bool jump) { return m_Timeline.GoToKey(position, jump); }
    bool GoToKeyById(int32_t id, bool jump) { return m_Timeline.GoToKeyById(id, jump); }
    int32_t KeyAt(float time, bool clampEnds = true) const { return m_Timeline.KeyAt(time, clampEnds); }
    // One timeline step with its channel pass and frame; a child steps only when forced.
    void PlayTimeline(bool force);
    // PlayTimeline(false) while the element is freshly loaded.
    void UpdateAnimation();
    // One frame of the element (from its view's update): closing, the freeze rule, the
    // timeline step and hooks, then the children in range. May delete the element.
    void Tick(bool force);

    // ----- Closing protocol -----
    // The element deletes itself in a later tick and nulls the owner's pointer (the
    // owner given here, else the one it was made with).
    void StartClose(XHudScriptWnd** owner = nullptr);
    void CancelClose();
    bool IsClosing() const { return (m_Flags & kClosing) != 0; }

    // ----- Tree and lookup -----
    // The view window, created (and added to the display) on first use.
    XHudScriptView* GetWindow();
    // The view of the first element up the parent chain that has one.
    XHudScriptView* GetOwningWindow();
    // Root: the root item's script animator; child: the bound sub-item, re-resolved
    // when the parent's frame changed.
    KWItemAnimator_Script* GetScriptItem(bool rebind);
    XHudChildLink* AttachChild(int32_t bindingId, XHudScriptWnd* element = nullptr);
    XHudScriptWnd* FindChild(int32_t hash);
    XHudChildLink* FindChildLink(int32_t hash);
    XHudObjectBinding* FindObjectBinding(int32_t id);
    XHudModelBinding* FindModelBinding(int32_t id);
    XHudTextChannel* FindText(int32_t id);
    // The text of the channel `id`: the string of a text id (tags expanded) or a literal;
    // false when the element has no such channel.
    bool SetText(int32_t id, int32_t textId);
    bool SetText(int32_t id, const KWWideString& text);
    bool SetText(int32_t id, const char* text);
    KWItemAnimator* FindScriptItem(int32_t hash);
    KWViewWnd* GetFirstItemView();
    bool SetObjectModel(int32_t id, int32_t modelHash, int32_t geoFileId);
    bool SetModelModel(int32_t id, int32_t modelHash, int32_t geoFileId);
    XHudItemView* ShowInViewA(int32_t id, bool show);
    XHudItemView* ShowInViewB(int32_t id, bool show);
    // The screen rectangle {x, y, w, h} of a bound sub-item; false without one.
    bool GetObjectScreenRect(int32_t id, float rect[4]);
    float GetEffectiveAlpha() const;
    // The file id of the element or of the first ancestor that has one (-1 none).
    int32_t GetInheritedFileId() const;
    XHudScriptWnd* GetRoot();

    // Every text of the tree refreshes its anchors and lays out again at its next draw.
    void InvalidateTextLayouts();
    // Draws the root item, then the shown texts in range of the tree (children after
    // their parent); false when nothing was drawn.
    bool DrawTree();

    int32_t GetCurrentKey() const { return m_Timeline.m_CurrentKey; }
    int32_t GetLoadState() const { return m_Timeline.m_LoadState; }
    float GetTime() const { return m_Timeline.m_Time; }
    KWItem* GetRootItem() const { return m_pRootItem; }

    uint32_t m_CreatedMs = 0;
    float m_Alpha = 1.0f;
    Timeline m_Timeline;  // keys, time, end time, speed, rate, play mode, load state
    // The element's flag word lives in the timeline (both read and write it).
    uint32_t& m_Flags = m_Timeline.m_Flags;
    int32_t& m_PlayMode = m_Timeline.m_PlayMode;
    KWItem* m_pRootItem = nullptr;
    KWItemAnimator_Script* m_pBoundItem = nullptr;
    XHudScriptWnd* m_pParent = nullptr;
    XHudChildLink* m_pLink = nullptr;
    GrowableArray<XHudChildLink*> m_Children{0, 4};
    GrowableArray<XHudObjectBinding> m_ObjectBindings{0, 0};
    GrowableArray<XHudModelBinding> m_ModelBindings{0, 0};
    GrowableArray<XHudTextChannel*> m_Texts{0, 4};  // owned
    GrowableArray<int32_t> m_ViewAObjects{0, 4};
    GrowableArray<int32_t> m_ViewAExtra{0, 4};
    GrowableArray<int32_t> m_ViewBObjects{0, 4};
    GrowableArray<int32_t> m_ViewBModels{0, 4};
    int32_t m_GeoFileId = -1;
    int32_t m_EntityId = 0;
    KWGeoFile* m_pGeoFile = nullptr;
    int32_t m_BoundAtFrame = -1;
    KWVector m_Position{0, 0, 0, 0};
    XHudScriptWnd** m_ppOwner = nullptr;
    XHudScriptView* m_pView = nullptr;

private:
    friend class XHudScriptView;
    // XHudScriptTimeline::Listener
    void OnTimelineKeyReached() override { OnKeyReached(m_Timeline.m_CurrentKey); }
    void OnTimelineKeyPassed(int32_t key) override { OnKeyPassed(key); }
    bool ScriptItemChanged() override;

    void ReadScript();
    // Reads the script (load state 1), then moves from before the first key to key 0.
    void ReadAndMoveToFirstKey();
    void ReadEntry(const struct KWScriptEvent& e, KWItemAnimator_Script& script);
    void AddBinding(GrowableArray<XHudBinding>& list, const XHudBinding& b);
    // Makes a text channel of a kind-12 entry or a text event and adds it to the texts.
    void ReadText(const struct KWScriptEvent& e);
    void ClearTexts();
    // The marquee of the texts in range.
    void AdvanceTexts();
    // The shown texts in range of this element, then of its children.
    void DrawTexts(KWViewWnd& view);
    // Channel pass between the old frame and the new time.
    void ChannelPass(const XHudScriptTimeline::Step& s);
    void ApplyFrame(const XHudScriptTimeline::Step& s);
    void ApplyPositionOverride();
    void ApplyPendingWork();
    // The record's shown state (when dirty) and pending alpha, onto its sub-item.
    void ApplyShownAndAlpha(XHudBinding& b, KWItemAnimator& item);
    static void SetShown(KWPlacementItem& item, bool shown);
    // Resolves an object binding's sub-item (null while it cannot be).
    KWItemAnimator* ResolveObject(XHudObjectBinding& b);
    KWItemAnimator* ResolveModel(XHudModelBinding& b);
    void RebindObject(XHudObjectBinding& b);
    bool RequestModel(GrowableArray<XHudBinding>& list, int32_t id, int32_t modelHash, int32_t geoFileId);
    XHudItemView* ShowInView(bool viewA, int32_t id, bool show);
    void DrawViewObjects(bool viewA);
    // Forgets the view and closes it (the display deletes it, or it is deleted now).
    void CloseView();
    void DestroyRootItem();
    bool IsFrozenOut();
    KWItemAnimator_Script* m_pLastScriptItem = nullptr;
    // Child: the start event of the parent's channel that holds the bound sub-item (-1
    // none), which tells a new sub-item from the old one at the same address.
    int32_t m_BoundStartEvent = -1;
};
