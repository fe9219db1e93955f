/*
 * Drives a HUD element played from a geometry script: it turns the script's records into bindings,
 * texts and timeline keys, then steps and draws them. A root owns an item holding the script
 * animator, while a child borrows the sub-item that its parent's script shows under the child's
 * link id. PlayTimeline() advances the timeline, notifies the hooks of the root element about
 * ranges entered or left, sets the script frame and applies the queued work, in that order. Tick()
 * runs this for an element and then for its shown children in range. DrawTree() renders the root
 * item and the texts of the whole tree.
 */
#include "Code/Game/hud/XHudScriptWnd.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/hud/XHudItemHandler.h"
#include "Code/Game/hud/XHudItemView.h"
#include "Code/Game/hud/XHudScriptView.h"
#include "Code/Game/hud/XHudTextChannel.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/core/KWTimer.h"
#include "Kordwell/core/KWWideString.h"
#include "Kordwell/render/KWDisplay.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItem.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

int32_t FloorInt(float x) { return int32_t(std::floor(x)); }

// In range at t: start set, start <= t, end open or t <= end.
bool InRange(int32_t start, int32_t end, float t)
{
    return start != -1 && float(start) <= t && (end == -1 || t <= float(end));
}

// Gives nullptr for an animator of another class, so callers can test the kind and get the typed
// pointer in one step.
KWItemAnimator_Script* AsScript(KWItemAnimator* a)
{
    return IsKindOf(a, &KWItemAnimator_Script::s_Class) ? static_cast<KWItemAnimator_Script*>(a) : nullptr;
}

}  // namespace

// Stores the address of the holder's pointer without writing to it. The destructor and Tick() use
// it to reset the holder's pointer when the element goes.
XHudScriptWnd::XHudScriptWnd(XHudScriptWnd** owner)
    : m_CreatedMs(uint32_t(g_Timer.GetElapsedMs())), m_Timeline(*this), m_ppOwner(owner)
{
    // A neutral speed until ReadScript() derives the real one from the script's frame rate.
    m_Timeline.m_Speed = 1.0f;
}

// Clear() has to come first: it deletes the children, whose own destructors still reach into this
// element's m_Children, and the texts and root item. The array storage can be released only after
// that.
XHudScriptWnd::~XHudScriptWnd()
{
    Clear();
    CloseView();
    m_ViewAObjects.FreeArrayStorage();
    m_ViewAExtra.FreeArrayStorage();
    m_ViewBObjects.FreeArrayStorage();
    m_ViewBModels.FreeArrayStorage();
    m_ObjectBindings.FreeArrayStorage();
    m_ModelBindings.FreeArrayStorage();
    m_Texts.FreeArrayStorage();
    m_Children.FreeArrayStorage();
    m_Timeline.m_Keys.FreeArrayStorage();
    // A child leaves its parent's list.
    if (m_pParent && m_pLink) {
        // The element pointer is cut before the link is deleted. When the parent is in its Clear()
        // loop, this removal is what shrinks the list and lets that loop move on.
        m_pLink->element = nullptr;
        for (int i = 0; i < m_pParent->m_Children.GetCount(); ++i)
            if (m_pParent->m_Children[i] == m_pLink) {
                m_pParent->m_Children.RemoveRange(i, 1);
                delete m_pLink;
                break;
            }
    }
    // The holder's pointer is reset only if it still points here, so a holder that has meanwhile
    // stored another element keeps it.
    if (m_ppOwner && *m_ppOwner == this) *m_ppOwner = nullptr;
}

// ----- View -----

XHudScriptView* XHudScriptWnd::GetWindow()
{
    if (m_pView) return m_pView;
    XHudScriptView* view = nullptr;
    try {
        view = new XHudScriptView();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_pView = view;
    view->SetElement(this);
    view->Setup();
    if (g_Display) g_Display->AddWindow(view);
    return view;
}

// Children normally draw in the window of an ancestor, so the search starts here and climbs to the
// nearest element that has a view of its own.
XHudScriptView* XHudScriptWnd::GetOwningWindow()
{
    for (XHudScriptWnd* e = this; e; e = e->m_pParent)
        if (e->m_pView) return e->m_pView;
    return nullptr;
}

// Ends the view in one of three ways. A view inside a parent window is only hidden and marked for
// deletion, one open on the display is closed through the display, and one that neither holds is
// deleted here.
void XHudScriptWnd::CloseView()
{
    XHudScriptView* view = m_pView;
    if (!view) return;
    // Both pointers are cut before the view goes, so that neither object can reach the other while
    // the closing is under way or still pending.
    m_pView = nullptr;
    view->m_pElement = nullptr;
    if (view->m_pParent) {
        view->m_Flags |= KWWnd::kHidden | KWWnd::kDeletePending;
    } else if (g_Display && g_Display->IsWindowOpen(view)) {
        g_Display->CloseWindow(view);
    } else {
        delete view;
    }
}

void XHudScriptWnd::GetScreenRect(int32_t rect[4])
{
    rect[0] = rect[1] = 0;
    rect[2] = g_Display ? int32_t(g_Display->m_Mode.screenWidth) : 0;
    rect[3] = g_Display ? int32_t(g_Display->m_Mode.screenHeight) : 0;
}

// Falls back to the owning view itself when it has no child windows, so nullptr means that there
// is no owning window at all.
KWViewWnd* XHudScriptWnd::GetFirstItemView()
{
    XHudScriptView* view = GetOwningWindow();
    if (!view) return nullptr;
    if (KWWnd* first = KWWnd::FromListNode(view->m_Children.m_pFirst)) return static_cast<KWViewWnd*>(first);
    return view;
}

// ----- Loading -----

void XHudScriptWnd::DestroyRootItem()
{
    delete m_pRootItem;
    m_pRootItem = nullptr;
}

// Returns the element to the state without a script, keeping its view and its place under a
// parent. LoadScript() calls it first, so a load that fails afterwards leaves the element empty
// and does not bring the previous script back.
void XHudScriptWnd::Clear()
{
    OnClear();
    DestroyRootItem();
    // These pointers refer to animators that belong to a script item, so they must not outlive the
    // root item deleted above. Resetting the frame and event as well makes the next
    // GetScriptItem() look up the sub-item anew.
    m_pBoundItem = nullptr;
    m_pLastScriptItem = nullptr;
    m_BoundAtFrame = -1;
    m_BoundStartEvent = -1;
    // Each child removes its own link from this list as it goes.
    while (m_Children.GetCount() > 0) {
        // Working from the end, a link with a live element is removed by that child's destructor,
        // and a link whose element is already gone is removed here. Either way the count drops by
        // one per round, which ends the loop.
        XHudChildLink* link = m_Children[m_Children.GetCount() - 1];
        if (link->element) {
            delete link->element;
        } else {
            m_Children.RemoveRange(m_Children.GetCount() - 1, 1);
            delete link;
        }
    }
    m_ObjectBindings.SetCount(0);
    m_ModelBindings.SetCount(0);
    m_Timeline.ClearKeys();
    ClearTexts();
    m_Timeline.m_LoadState = Timeline::kNoScript;
}

void XHudScriptWnd::ClearTexts()
{
    for (int i = 0; i < m_Texts.GetCount(); ++i) delete m_Texts[i];
    m_Texts.SetCount(0);
}

// Loads a script into a root element: it finds the geometry file, creates the animator for the
// entity and wraps it in a new item. A false result means there is no script to play, though the
// view may exist by then. The start key id wins over the start position, and -1 in both leaves the
// timeline on its way to the first key.
bool XHudScriptWnd::LoadScript(uint32_t entityId, uint32_t geoFileId, int32_t startKeyId, float startPosition)
{
    Clear();
    GetWindow();
    if (entityId == 0 || entityId == 0xFFFFFFFFu) return false;
    if (startPosition == kDefaultStart) startPosition = GetDefaultStartKey();
    m_EntityId = int32_t(entityId);
    m_GeoFileId = int32_t(geoFileId);
    m_pGeoFile = GetGeoFile(HashCode(geoFileId));
    if (!m_pGeoFile || !m_pGeoFile->GetImage()) return false;
    KWItemAnimator* animator = CreateItemAnimator(m_pGeoFile, entityId);
    KWItemAnimator_Script* script = AsScript(animator);
    // An entity can have an animator of another class. This element can play only scripts, so the
    // animator is given back before failing.
    if (!script) {
        if (animator) DeleteItemAnimator(animator);
        return false;
    }
    m_Timeline.m_LoadState = Timeline::kReading;
    m_PlayMode = Timeline::kForward;
    KWItem* item = nullptr;
    XHudItemHandler* handler = nullptr;
    try {
        item = new KWItem();
        handler = new XHudItemHandler();
    } catch (const std::bad_alloc&) {
    }
    // The handler is allocated last, so a failure can leave the item alone to be deleted. The load
    // state goes back to kNoScript, because PlayTimeline() and GetScriptItem() take kReading to
    // mean that a read is in progress.
    if (!item || !handler) {
        delete item;
        DeleteItemAnimator(script);
        m_Timeline.m_LoadState = Timeline::kNoScript;
        return false;
    }
    item->m_GeoRef.Set(m_pGeoFile, HashCode(entityId));
    item->SetPosition({0, 0, 0, 0});
    item->SetHandler(handler);
    handler->SetUp();
    item->AddAnimator(script);
    // The root item has to be in place before the script is read: ReadScript() gets a root's
    // animator through GetScriptItem(), which finds nothing while m_pRootItem is null.
    m_pRootItem = item;

    ReadAndMoveToFirstKey();
    if (startKeyId != -1)
        GoToKeyById(startKeyId, true);
    else if (startPosition != -1.0f)
        GoToKey(startPosition, true);
    // Makes the first step notify every range in effect, not just those whose edge was crossed,
    // and set the script to the exact time.
    m_Flags |= kJumped;
    OnScriptLoaded();
    return true;
}

// Binds a child to a sub-item its parent's script already holds. If the parent shows none yet,
// nothing is read and the load state stays as it was; for a child still at kNoScript,
// GetScriptItem() reads the script once the sub-item turns up. The hook runs in both cases.
bool XHudScriptWnd::AttachScript(KWItemAnimator* scriptItem, uint32_t entityId, int32_t ignored, float startPosition)
{
    (void)ignored;
    m_EntityId = int32_t(entityId);
    m_pBoundItem = AsScript(scriptItem);
    m_PlayMode = Timeline::kForward;
    if (m_pBoundItem) {
        ReadAndMoveToFirstKey();
        if (startPosition == kDefaultStart) startPosition = GetDefaultStartKey();
        if (startPosition != -1.0f) GoToKey(startPosition, true);
    }
    OnScriptLoaded();
    return true;
}

// Reads the script again and jumps to before its first key. GetScriptItem() uses it when a child
// that was already loaded finds itself on another sub-item, or on a new run of the same one.
void XHudScriptWnd::Restart()
{
    m_Timeline.m_LoadState = Timeline::kReading;
    ReadScript();
    m_Timeline.m_LoadState = Timeline::kResting;
    GoToKey(float(kBeforeFirst), true);
}

// The state has to be kReading during the read, since ReadScript() returns at once in any other
// state. Afterwards the timeline stands before the first key with key 0 as its target, and the
// next step starts the move.
void XHudScriptWnd::ReadAndMoveToFirstKey()
{
    m_Timeline.m_LoadState = Timeline::kReading;
    ReadScript();
    m_Timeline.m_LoadState = Timeline::kMoving;
    m_Timeline.m_CurrentKey = kBeforeFirst;
    m_Timeline.m_TargetKey = 0;
    m_Timeline.m_TargetFraction = 0.0f;
}

// Rebuilds bindings, keys and texts from the script's event list. Without a script item or script
// it returns before clearing, so the earlier contents stay. Children already attached are kept,
// and ReadEntry() matches them by id.
void XHudScriptWnd::ReadScript()
{
    if (m_Timeline.m_LoadState != Timeline::kReading) return;
    // A child takes its bound item directly, because GetScriptItem() itself starts this read after
    // storing the item it found.
    KWItemAnimator_Script* item = m_pParent ? m_pBoundItem : GetScriptItem(false);
    if (!item) return;
    const KWGeoScript* script = item->GetScript();
    if (!script) return;
    m_ObjectBindings.SetCount(0);
    m_ModelBindings.SetCount(0);
    m_Timeline.ClearKeys();
    ClearTexts();
    // Frames count from 0, so a script with an end frame of 100 plays up to time 99.
    m_Timeline.m_EndTime = float(script->EndFrame() - 1);
    // The speed is the frame rate relative to 60: a script at 30 frames gives 0.5. A rate of 0
    // passes the question to the parent, and so on up the tree, with kDefaultSpeed if no ancestor
    // has one.
    float speed = 0.0f;
    for (XHudScriptWnd* e = this; e && speed == 0.0f; e = e->m_pParent) {
        KWItemAnimator_Script* s = e == this ? item : e->GetScriptItem(false);
        if (s && s->GetScript()) speed = s->GetScript()->m_FrameRate / 60.0f;
    }
    m_Timeline.m_Speed = speed != 0.0f ? speed : kDefaultSpeed;
    // A record of type 18 ends the list and is not read as an entry itself.
    for (const KWScriptEvent* e = script->FirstEvent(); e->m_Type != 18; e = e->Next()) ReadEntry(*e, *item);
    item->Update();
    item->SetFrame(0.0f);
    m_pLastScriptItem = item;
    m_Flags |= kFreshlyLoaded;
}

// The same id may appear with several ranges, each getting its own entry. Records that repeat id,
// start and end are dropped even if they ask for another model, so the first one counts.
void XHudScriptWnd::AddBinding(GrowableArray<XHudBinding>& list, const XHudBinding& b)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i].id == b.id && list[i].start == b.start && list[i].end == b.end) return;
    list.Add(b);
}

// The channel gets its owner before reading. A record it cannot read, or a failed allocation,
// costs just this one text and the rest of the script is still read. Channels in m_Texts are
// deleted by ClearTexts().
void XHudScriptWnd::ReadText(const KWScriptEvent& e)
{
    XHudTextChannel* channel = nullptr;
    try {
        channel = new XHudTextChannel();
    } catch (const std::bad_alloc&) {
        return;
    }
    channel->m_pOwner = this;
    const bool read = e.m_Type == kTextEntry ? channel->ReadTextEntry(e.Bytes(), e.m_Length)
                                             : channel->ReadTextEvent(e.Bytes(), e.m_Length);
    if (!read) {
        delete channel;
        return;
    }
    XHudTextChannel::AddToTexts(m_Texts, channel);
}

// Sorts one script record by type: texts, timeline events, model bindings and object bindings.
// Other types are ignored.
void XHudScriptWnd::ReadEntry(const KWScriptEvent& e, KWItemAnimator_Script& script)
{
    if (e.m_Type == kTextEntry) {
        ReadText(e);
        return;
    }
    if (e.m_Type == Timeline::kEventType) {
        // The event id needs the record's first 16 bytes; the timeline warns about shorter ones.
        if (e.m_Length >= 16 && e.Read<uint32_t>(12) == XHudTextChannel::kTextEvent)
            ReadText(e);
        else
            m_Timeline.ReadEvent(e);
        return;
    }
    if (e.m_Type != kModelEntry && e.m_Type != kObjectEntry) return;
    // The geometry's link checks keep resource records at 24 bytes or more.
    if (e.m_Length < 24) {
        KWLogWarning("HUD script: a binding record of %u bytes is skipped", e.m_Length);
        return;
    }
    XHudBinding b;
    b.id = e.Read<int32_t>(12);
    b.start = e.m_Frame;
    // The end is the last frame shown: a record at frame 10 with duration 5 gives 14. A duration
    // of 0 leaves the range open.
    b.end = e.m_Duration ? int32_t(e.m_Frame) + int32_t(e.m_Duration) - 1 : -1;
    b.requestedFile = e.Read<int32_t>(16);
    b.requestedModel = e.Read<int32_t>(20);
    b.owner = this;
    if (e.m_Type == kModelEntry) {
        // The model's hash code is resolved through the header of the file it asks for, or through
        // the script's own file if that one has no image. With neither, the code stays as read.
        KWGeoFile* file = GetGeoFile(HashCode(b.requestedFile));
        const KWGeoFileHeader* header = file && file->GetImage() ? file->GetImage() : nullptr;
        if (!header && script.m_GeoRef.m_pFile) header = script.m_GeoRef.m_pFile->GetImage();
        if (header) b.requestedModel = int32_t(header->ResolveHashCode(HashCode(b.requestedModel)));
        AddBinding(m_ModelBindings, b);
        return;
    }
    b.channel = e.m_Channel;
    // AttachChild() removed this id from the object bindings when the child took it over. When the
    // script is read again, the record must not bring the binding back beside the child.
    if (XHudChildLink* link = FindChildLink(b.id)) {
        // The id names a child: it binds again.
        if (link->element) link->element->GetScriptItem(true);
        return;
    }
    AddBinding(m_ObjectBindings, b);
}

// Finds the script animator this element plays. A root asks its item. A child returns its cached
// sub-item unless asked to rebind; otherwise it looks up its link id in the parent's script, after
// the parent has done the same up to the root. A changed sub-item makes the child read its script
// again, so this call can replace the bindings, keys and texts.
KWItemAnimator_Script* XHudScriptWnd::GetScriptItem(bool rebind)
{
    if (!m_pParent) {
        if (!m_pRootItem) return nullptr;
        return AsScript(m_pRootItem->GetFirstAnimator());
    }
    if (!rebind && m_pBoundItem) return m_pBoundItem;
    KWItemAnimator_Script* parentScript = m_pParent->GetScriptItem(rebind);
    // The small offset keeps a time just below a whole frame from counting as the frame before:
    // 11.995 gives 12. While the parent stays in one frame, a bound child keeps its sub-item
    // without a new search; an unbound one searches again.
    const int32_t parentFrame = FloorInt(m_pParent->GetTime() + 0.01f);
    if (parentFrame == m_BoundAtFrame && m_pBoundItem) return m_pBoundItem;
    KWItemAnimator_Script* previous = m_pBoundItem;
    const int32_t previousEvent = m_BoundStartEvent;
    KWItemAnimator_Script* found =
        parentScript && m_pLink ? AsScript(parentScript->FindItemByHash(HashCode(m_pLink->id))) : nullptr;
    // Stored before the switch below, because the reads started there take the script from
    // m_pBoundItem.
    m_pBoundItem = found;
    m_BoundAtFrame = parentFrame;
    // Sub-items come from a pool: a channel that ends and another that starts in one
    // frame can hand the new sub-item the old one's address. The event that started the
    // holding channel tells them apart.
    m_BoundStartEvent = -1;
    for (int i = 0; found && i < parentScript->m_ChannelCount; ++i)
        if (parentScript->Channel(i)->m_pAnimator == found) {
            m_BoundStartEvent = parentScript->Channel(i)->m_StartEvent;
            break;
        }
    // An element without a script reads one for the first time, and one already loaded restarts
    // only if the sub-item or its starting event changed. During a read nothing is started, which
    // keeps a lookup made from within ReadScript() from starting another.
    switch (m_Timeline.m_LoadState) {
    case Timeline::kNoScript:
        if (found) {
            ReadAndMoveToFirstKey();
            if (m_pLink) m_pParent->OnChildAttached(*m_pLink);
        }
        break;
    case Timeline::kReading:
        break;
    default:
        if (found && (found != previous || m_BoundStartEvent != previousEvent)) {
            Restart();
            if (m_pLink) m_pParent->OnChildAttached(*m_pLink);
        }
        break;
    }
    return m_pBoundItem;
}

// Rebinds the child and tells whether its sub-item is a new one since the last look. The event is
// saved beforehand because GetScriptItem() overwrites it. A root always answers false, as its
// script changes only by loading.
bool XHudScriptWnd::ScriptItemChanged()
{
    if (!m_pParent) return false;
    KWItemAnimator_Script* before = m_pLastScriptItem;
    const int32_t beforeEvent = m_BoundStartEvent;
    KWItemAnimator_Script* now = GetScriptItem(true);
    m_pLastScriptItem = now;
    // The pool may hand the new sub-item the old one's address: the event that started
    // the holding channel tells them apart.
    return now != before || m_BoundStartEvent != beforeEvent;
}

// ----- Lookup -----

XHudChildLink* XHudScriptWnd::FindChildLink(int32_t hash)
{
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (m_Children[i]->id == hash) return m_Children[i];
    return nullptr;
}

XHudScriptWnd* XHudScriptWnd::FindChild(int32_t hash)
{
    XHudChildLink* link = FindChildLink(hash);
    return link ? link->element : nullptr;
}

// Returns the first entry with this id, even when later entries hold the same id for other ranges.
// The pointer goes into the array, so adding or removing bindings can invalidate it.
XHudObjectBinding* XHudScriptWnd::FindObjectBinding(int32_t id)
{
    for (int i = 0; i < m_ObjectBindings.GetCount(); ++i)
        if (m_ObjectBindings[i].id == id) return &m_ObjectBindings[i];
    return nullptr;
}

XHudModelBinding* XHudScriptWnd::FindModelBinding(int32_t id)
{
    for (int i = 0; i < m_ModelBindings.GetCount(); ++i)
        if (m_ModelBindings[i].id == id) return &m_ModelBindings[i];
    return nullptr;
}

XHudTextChannel* XHudScriptWnd::FindText(int32_t id)
{
    for (int i = 0; i < m_Texts.GetCount(); ++i)
        if (m_Texts[i]->m_Id == id) return m_Texts[i];
    return nullptr;
}

// True means that the text exists in this element's own list; the children are not searched.
bool XHudScriptWnd::SetText(int32_t id, int32_t textId)
{
    XHudTextChannel* text = FindText(id);
    if (text) text->SetText(textId, nullptr, true);
    return text != nullptr;
}

bool XHudScriptWnd::SetText(int32_t id, const KWWideString& literal)
{
    XHudTextChannel* text = FindText(id);
    if (text) text->SetLiteralText(literal);
    return text != nullptr;
}

bool XHudScriptWnd::SetText(int32_t id, const char* literal)
{
    XHudTextChannel* text = FindText(id);
    if (text) text->SetLiteralText(literal);
    return text != nullptr;
}

KWItemAnimator* XHudScriptWnd::FindScriptItem(int32_t hash)
{
    KWItemAnimator_Script* script = GetScriptItem(false);
    return script ? script->FindItemByHash(HashCode(hash)) : nullptr;
}

// Lets a child without a file of its own use the file of its nearest ancestor that has one. The
// result is -1 if none has.
int32_t XHudScriptWnd::GetInheritedFileId() const
{
    for (const XHudScriptWnd* e = this; e; e = e->m_pParent)
        if (e->m_GeoFileId != -1) return e->m_GeoFileId;
    return -1;
}

XHudScriptWnd* XHudScriptWnd::GetRoot()
{
    XHudScriptWnd* e = this;
    while (e->m_pParent) e = e->m_pParent;
    return e;
}

// Fades multiply down the tree: a child at 0.5 under a parent at 0.5 draws at 0.25.
float XHudScriptWnd::GetEffectiveAlpha() const
{
    float a = 1.0f;
    for (const XHudScriptWnd* e = this; e; e = e->m_pParent) a *= e->m_Alpha;
    return a;
}

// Turns an object binding into a child element, creating a plain one if none is given. It returns
// nullptr if there is no such binding, if the id already has a live child or if memory runs out;
// an element passed in then remains with the caller. On success the tree owns the child, and
// Clear() deletes it.
XHudChildLink* XHudScriptWnd::AttachChild(int32_t bindingId, XHudScriptWnd* element)
{
    XHudObjectBinding* binding = FindObjectBinding(bindingId);
    if (!binding) return nullptr;
    if (XHudChildLink* existing = FindChildLink(bindingId); existing && existing->element) return nullptr;
    XHudChildLink* link = nullptr;
    try {
        link = new XHudChildLink();
        if (!element) element = new XHudScriptWnd();
    } catch (const std::bad_alloc&) {
        delete link;
        return nullptr;
    }
    // The range is copied now, since the binding it comes from is removed a few lines below.
    link->start = binding->start;
    link->end = binding->end;
    link->id = bindingId;
    link->element = element;
    m_Children.Add(link);
    // Parent and link must be set before AttachScript(): the read it starts follows m_pParent to
    // pick the bound item and to inherit a speed.
    element->m_pParent = this;
    element->m_pLink = link;
    const int index = int(binding - &m_ObjectBindings[0]);
    m_ObjectBindings.RemoveRange(index, 1);
    element->AttachScript(FindScriptItem(bindingId), 0, 0, kDefaultStart);
    return link;
}

// ----- Models and item views -----

bool XHudScriptWnd::RequestModel(GrowableArray<XHudBinding>& list, int32_t id, int32_t modelHash, int32_t geoFileId)
{
    if (geoFileId == -1) geoFileId = GetInheritedFileId();
    bool changed = false;
    for (int i = 0; i < list.GetCount(); ++i) {
        XHudBinding& b = list[i];
        if (b.id != id) continue;
        // Asking for the model already shown also withdraws an earlier request that has not been
        // carried out.
        if (b.boundModel == modelHash && b.boundFile == geoFileId) {
            b.flags &= ~XHudBinding::kModelPending;
            continue;
        }
        b.requestedModel = modelHash;
        b.requestedFile = geoFileId;
        b.flags |= XHudBinding::kModelPending;
        // ResolveObject() must run before RebindObject(), which works on the b.item it stores.
        if (&list == &m_ObjectBindings && InRange(b.start, b.end, GetTime()) && ResolveObject(b)) {
            RebindObject(b);
            changed = true;
        }
    }
    return changed;
}

bool XHudScriptWnd::SetObjectModel(int32_t id, int32_t modelHash, int32_t geoFileId)
{
    return RequestModel(m_ObjectBindings, id, modelHash, geoFileId);
}

bool XHudScriptWnd::SetModelModel(int32_t id, int32_t modelHash, int32_t geoFileId)
{
    return RequestModel(m_ModelBindings, id, modelHash, geoFileId);
}

// Adds the id to this element's list or removes it, without duplicates, and creates or destroys
// the item view to match. Without an owning window the list still changes but the result is
// nullptr.
XHudItemView* XHudScriptWnd::ShowInView(bool viewA, int32_t id, bool show)
{
    GrowableArray<int32_t>& list = viewA ? m_ViewAObjects : m_ViewBObjects;
    const int at = list.Find(id);
    if (show && at < 0) list.Add(id);
    if (!show && at >= 0) list.RemoveRange(at, 1);
    XHudScriptView* view = GetOwningWindow();
    if (!view) return nullptr;
    XHudScriptWnd* root = GetRoot();
    // The count covers the whole tree because its elements share the view. If the root and a child
    // show one object each, hiding one leaves a count of 1 and the view stays; hiding the other
    // destroys it.
    const int count = viewA ? root->CountViewAObjects() : root->CountViewBObjects();
    if (count > 0) return viewA ? view->GetItemViewA() : view->GetItemViewB();
    if (viewA)
        view->DestroyItemViewA();
    else
        view->DestroyItemViewB();
    return nullptr;
}

XHudItemView* XHudScriptWnd::ShowInViewA(int32_t id, bool show) { return ShowInView(true, id, show); }
XHudItemView* XHudScriptWnd::ShowInViewB(int32_t id, bool show) { return ShowInView(false, id, show); }

int XHudScriptWnd::CountViewAObjects()
{
    int n = m_ViewAObjects.GetCount() + m_ViewAExtra.GetCount();
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (XHudScriptWnd* c = m_Children[i]->element) n += c->CountViewAObjects();
    return n;
}

int XHudScriptWnd::CountViewBObjects()
{
    int n = m_ViewBObjects.GetCount() + m_ViewBModels.GetCount();
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (XHudScriptWnd* c = m_Children[i]->element) n += c->CountViewBObjects();
    return n;
}

void XHudScriptWnd::DrawViewAObjects() { DrawViewObjects(true); }
void XHudScriptWnd::DrawViewBObjects() { DrawViewObjects(false); }

// Draws the listed objects of this element that are in range, then those of its children, each
// with its own time and its alpha multiplied down the tree.
void XHudScriptWnd::DrawViewObjects(bool viewA)
{
    GrowableArray<int32_t>& ids = viewA ? m_ViewAObjects : m_ViewBObjects;
    const float alpha = GetEffectiveAlpha();
    for (int i = 0; i < ids.GetCount(); ++i) {
        XHudObjectBinding* b = FindObjectBinding(ids[i]);
        if (!b || !InRange(b->start, b->end, GetTime())) continue;
        KWItemAnimator* item = ResolveObject(*b);
        if (!item) continue;
        // The sub-item is made visible for this one draw, whatever the script or the hooks say.
        // Its flags are restored after rendering, so the change does not carry over into the
        // normal drawing of the script.
        const uint16_t flags = item->m_Flags;
        if (!(flags & KWPlacementItem::FLAG_VISIBLE)) item->InvalidateWorldMatrix(KWPlacementItem::WORD_RECOMPUTED);
        item->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
        KWRenderState state = KWRenderState::Default();
        if (alpha < 1.0f) {
            state.colour[3] = std::clamp(alpha, 0.0f, 1.0f);
            state.flags |= 0x2;
        }
        // The sub-item draws in its place in the script: with the engine's world-matrix
        // refresh on, its chain's matrices are rebuilt from the identity at the root, and
        // it renders under its parent's world matrix.
        if (g_RenderPassFlags & 1) item->ComputeWorldMatrixFromRoot();
        const KWMatrix identity = KWMatrix::Identity();
        const KWMatrix* parent = item->m_pParent ? &item->m_pParent->m_WorldMatrix : &identity;
        uint32_t word = 0;
        item->Render(parent, &state, &word);
        item->m_Flags = flags;
    }
    // The models listed for view B are not rendered here; their world matrices are only marked to
    // be computed again.
    if (!viewA)
        for (int i = 0; i < m_ViewBModels.GetCount(); ++i)
            if (XHudModelBinding* m = FindModelBinding(m_ViewBModels[i]))
                if (KWItemAnimator* item = ResolveModel(*m))
                    item->InvalidateWorldMatrix(KWPlacementItem::WORD_RECOMPUTED);
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (XHudScriptWnd* c = m_Children[i]->element) viewA ? c->DrawViewAObjects() : c->DrawViewBObjects();
}

// Fills rect with left, top, width and height in the owning window's coordinates. It returns
// false, leaving rect untouched, when the binding or its sub-item cannot be found or there is no
// display.
bool XHudScriptWnd::GetObjectScreenRect(int32_t id, float rect[4])
{
    XHudObjectBinding* b = FindObjectBinding(id);
    KWItemAnimator* item = b ? ResolveObject(*b) : nullptr;
    if (!item || !g_Display) return false;
    // The bounds in the sub-item's own space (0x02: untransformed): its translation is
    // added below, once.
    KWBox box{};
    item->GetBounds(&box, 0x02);
    XHudScriptWnd* root = GetRoot();
    if ((root->m_Flags & kWideStretch) && g_WideScreen) {
        box.m_Min.x *= kWideScale;
        box.m_Max.x *= kWideScale;
    }
    const KWVector& t = item->m_Position;
    const KWVector a{box.m_Min.x + t.x, box.m_Min.y + t.y, box.m_Min.z + t.z, 1.0f};
    const KWVector c{box.m_Max.x + t.x, box.m_Max.y + t.y, box.m_Max.z + t.z, 1.0f};
    float ax, ay, cx, cy;
    g_Display->WorldToScreen(a, &ax, &ay);
    g_Display->WorldToScreen(c, &cx, &cy);
    // The projected corners can come out in either order, since screen and world axes may run
    // opposite ways. Corners (100, 200) and (300, 120) give left 100, top 120, width 200 and
    // height 80.
    rect[0] = std::min(ax, cx);
    rect[1] = std::min(ay, cy);
    rect[2] = std::fabs(cx - ax);
    rect[3] = std::fabs(cy - ay);
    // Relative to the owning window: the sum of its and its parents' positions.
    for (const KWWnd* w = GetOwningWindow(); w; w = w->m_pParent) {
        rect[0] -= float(w->m_Rect[0]);
        rect[1] -= float(w->m_Rect[1]);
    }
    return true;
}

// ----- Bindings -----

KWItemAnimator* XHudScriptWnd::ResolveObject(XHudObjectBinding& b)
{
    KWItemAnimator_Script* script = GetScriptItem(false);
    // A channel the script does not have leaves the binding unresolved.
    if (!script || b.channel >= script->m_ChannelCount) {
        b.item = nullptr;
        return nullptr;
    }
    b.item = script->FindItemByHash(HashCode(b.id));
    // The first resolution records the model the sub-item shows.
    if (b.item && b.boundModel == -1) b.boundModel = int32_t(b.item->m_GeoRef.m_Code);
    return b.item;
}

KWItemAnimator* XHudScriptWnd::ResolveModel(XHudModelBinding& b)
{
    // Sub-items come and go with the script's channels: looked up afresh every time.
    KWItemAnimator_Script* script = GetScriptItem(false);
    b.item = script ? script->FindItemByHash(HashCode(b.id)) : nullptr;
    b.resolvedAtFrame = FloorInt(GetTime() + 0.01f);
    return b.item;
}

// Puts the requested model on the sub-item that ResolveObject() found. On any early return
// kModelPending stays set, so a file that is not available yet is tried again on a later step.
void XHudScriptWnd::RebindObject(XHudObjectBinding& b)
{
    KWItemAnimator* item = b.item;
    const int32_t file = b.requestedFile != -1 ? b.requestedFile : GetInheritedFileId();
    KWGeoFile* geo = GetGeoFile(HashCode(file));
    if (!item || !geo || !geo->GetImage()) return;
    // The sub-item keeps its script frame across the new binding.
    KWItemAnimator_Script* script = AsScript(item);
    const float frame = script ? script->GetFrame() : 0.0f;
    if (!item->Bind(geo, HashCode(b.requestedModel))) return;
    if (script) script->SetFrame(frame);
    b.boundModel = b.requestedModel;
    b.boundFile = file;
    b.flags &= ~XHudBinding::kModelPending;
}

// ----- The timeline step -----

void XHudScriptWnd::UpdateAnimation()
{
    if (m_Flags & kFreshlyLoaded) PlayTimeline(false);
}

// Runs one step of the element. When the timeline asks for a repeat, the loop starts over with the
// script item looked up again, and the limit of eight rounds keeps a timeline that goes on asking
// from blocking the frame.
void XHudScriptWnd::PlayTimeline(bool force)
{
    for (int guard = 0; guard < 8; ++guard) {
        // 1: the script item (a child re-binds first); a child steps only when forced.
        KWItemAnimator_Script* script = m_pParent ? GetScriptItem(true) : GetScriptItem(false);
        m_pLastScriptItem = script;
        if (!script || m_Timeline.m_LoadState == Timeline::kNoScript ||
            m_Timeline.m_LoadState == Timeline::kReading)
            return;
        if (m_pParent && !force) return;
        // 2-9: the timeline.
        const XHudScriptTimeline::Step s = m_Timeline.Advance(g_FrameRate.frameFactor);
        if (!s.ran) return;
        if (s.repeat) {
            force = false;
            continue;
        }
        // The order matters. ChannelPass() settles which entries should be shown, ApplyFrame()
        // moves the script, which may bring in or end sub-items, and ApplyPendingWork() then looks
        // the sub-items up afresh and applies the flags to them. kFreshlyLoaded is cleared last,
        // when the first full step is done.
        ChannelPass(s);
        ApplyFrame(s);
        ApplyPendingWork();
        m_Flags &= ~kFreshlyLoaded;
        return;
    }
}

// Compares the ranges at the old frame and the new time and calls the hooks for the changes. After
// a jump or a fresh load it also reports ranges that were already in effect, so their shown flags
// are decided anew.
void XHudScriptWnd::ChannelPass(const XHudScriptTimeline::Step& s)
{
    const float now = GetTime();
    const int32_t newFrame = FloorInt(now + 0.01f);
    const bool everything = (s.flagsAtStart & (kJumped | kFreshlyLoaded)) != 0;
    if (newFrame == s.oldFrame && !everything) return;
    const float old = float(s.oldFrame);
    // Hooks are called on the root even for a child's entries, so one root class can handle its
    // whole tree.
    XHudScriptWnd* root = GetRoot();
    // Leaving a range, entering it, or staying in it while everything is notified again.
    enum Edge { kNone, kLeaves, kEnters, kStays };
    // For a range of 10 to 14, going from 9 to 10 enters, from 14 to 15 leaves, and from 11 to 12
    // reports nothing unless everything is notified. A step from 9 to 15 reports nothing either,
    // as neither end of it lies in the range.
    auto edge = [&](int32_t start, int32_t end) {
        const bool was = InRange(start, end, old), is = InRange(start, end, now);
        if (was && !is) return kLeaves;
        if (is && !was) return kEnters;
        return is && everything ? kStays : kNone;
    };
    // The hook runs before the flags are read: a hook may set flags of its own (the
    // shop's marquee sets the scrolling flag of the text it starts).
    auto shownBits = [](uint32_t flags, uint32_t shownBit, bool shown, uint32_t extra) {
        return (flags & ~shownBit) | (shown ? shownBit : 0u) | extra;
    };
    for (int i = 0; i < m_ObjectBindings.GetCount(); ++i) {
        XHudObjectBinding& b = m_ObjectBindings[i];
        const Edge e = edge(b.start, b.end);
        if (e == kLeaves) {
            root->OnObjectLeave(b);
            b.item = nullptr;  // the sub-item may go with its channel
        } else if (e != kNone) {
            // Resolved before the hook, so that OnObjectEnter() finds the sub-item in b.item if
            // the script already has it.
            if (e == kEnters) ResolveObject(b);
            const bool shown = root->OnObjectEnter(b);
            // The hook's answer decides visibility. kDirty leaves it to ApplyPendingWork() to
            // carry this over to the sub-item, which may not exist until the script frame has been
            // set.
            b.flags = shownBits(b.flags, XHudBinding::kShown, shown, XHudBinding::kDirty);
        }
    }
    for (int i = 0; i < m_ModelBindings.GetCount(); ++i) {
        XHudModelBinding& b = m_ModelBindings[i];
        const Edge e = edge(b.start, b.end);
        if (e == kLeaves) {
            root->OnModelLeave(b);
            b.item = nullptr;
        } else if (e != kNone) {
            const bool shown = root->OnModelEnter(b);
            b.flags = shownBits(b.flags, XHudBinding::kShown, shown, XHudBinding::kDirty);
        }
    }
    for (int i = 0; i < m_Texts.GetCount(); ++i) {
        XHudTextChannel& t = *m_Texts[i];
        const Edge e = edge(t.m_StartFrame, t.m_EndFrame);
        if (e == kLeaves)
            root->OnTextLeave(t);
        else if (e != kNone) {
            const bool shown = root->OnTextEnter(t);
            // Texts need no dirty bit: DrawTexts() reads kShown directly.
            t.m_Flags = shownBits(t.m_Flags, XHudTextChannel::kShown, shown, 0u);
        }
    }
    if (now == s.oldTime && !everything) return;
    for (int i = 0; i < m_Children.GetCount(); ++i) {
        XHudChildLink& l = *m_Children[i];
        const Edge e = edge(l.start, l.end);
        if (e == kLeaves)
            root->OnChildLeave(l);
        else if (e != kNone) {
            const bool shown = root->OnChildEnter(l);
            l.flags = int32_t(shownBits(uint32_t(l.flags), XHudChildLink::kShown, shown, XHudChildLink::kDirty));
        }
    }
}

void XHudScriptWnd::ApplyFrame(const XHudScriptTimeline::Step& s)
{
    KWItemAnimator_Script* script = m_pLastScriptItem;
    const float now = GetTime();
    // Taken from the flags as they were when the step began, the same copy ChannelPass() uses,
    // since kJumped is cleared in this method.
    const bool jumped = (s.flagsAtStart & kJumped) != 0;
    const bool changed = now != s.oldTime;
    if (script && (changed || m_pParent)) {
        if (jumped) {
            script->SetFrame(now);
        } else {
            const KWGeoScript* g = script->GetScript();
            const float length = g ? float(g->EndFrame()) : 0.0f;
            // In normal play the frame is set slightly ahead of the time, by a ten-thousandth of
            // the script's length: at 200 frames, time 12 becomes 12.02. After a jump the exact
            // time is used instead.
            script->SetFrame(now + 0.0001f * length);
        }
        m_Flags = (m_Flags | kFrameSet) & ~kJumped;
    } else if (script && jumped) {
        script->SetFrame(now);
        m_Flags = (m_Flags | kFrameSet) & ~kJumped;
    } else {
        // kFrameSet tells DrawTexts(), through its context, whether this step set a script frame.
        m_Flags &= ~kFrameSet;
    }
    ApplyPositionOverride();
}

void XHudScriptWnd::ApplyPositionOverride()
{
    if ((m_Flags & (kPositionOverride | kPositionChanged)) != (kPositionOverride | kPositionChanged) || !m_pRootItem)
        return;
    KWVector p = m_Position;
    if (m_Flags & kPixelPosition) {
        const XHudScriptView* view = GetOwningWindow();
        const float w = view ? float(view->m_Rect[2]) : 0.0f, h = view ? float(view->m_Rect[3]) : 0.0f;
        if (w > 0.0f && h > 0.0f) {
            // Pixels from the window's top left become script units around its centre, with y
            // pointing up. In a 640 by 480 window, (320, 240) gives (0, 0), (640, 240) gives x =
            // 32.5, and (320, 0) gives y = 0.75 * 1.3 * 25 = 24.375. A window without a size would
            // divide by zero, so it gives the origin.
            p = {(m_Position.x / (w / 2.0f) - 1.0f) * 1.3f * 25.0f,
                 (h / w) * (m_Position.y / (h / 2.0f) - 1.0f) * 1.3f * -25.0f, 0.0f, 0.0f};
        } else {
            p = {0, 0, 0, 0};
        }
    }
    m_pRootItem->SetPosition(p);
}

// Carries out what hooks and requests have left in the flags, now that the script stands at the
// new frame. Entries out of range or without a sub-item keep their flags and are tried again on
// later steps.
void XHudScriptWnd::ApplyPendingWork()
{
    const float now = GetTime();
    for (int i = 0; i < m_ObjectBindings.GetCount(); ++i) {
        XHudObjectBinding& b = m_ObjectBindings[i];
        if (!InRange(b.start, b.end, now)) continue;
        KWItemAnimator* item = ResolveObject(b);
        if (!item) continue;
        ApplyShownAndAlpha(b, *item);
        if ((b.flags & XHudBinding::kModelPending) && b.requestedModel != b.boundModel) RebindObject(b);
    }
    for (int i = 0; i < m_ModelBindings.GetCount(); ++i) {
        XHudModelBinding& b = m_ModelBindings[i];
        if (!InRange(b.start, b.end, now)) continue;
        KWItemAnimator* item = ResolveModel(b);
        if (!item) continue;
        ApplyShownAndAlpha(b, *item);
        // A model binding's new model starts from its own first frame.
        if ((b.flags & XHudBinding::kModelPending) && b.requestedModel != b.boundModel) {
            KWGeoFile* geo = GetGeoFile(HashCode(b.requestedFile != -1 ? b.requestedFile : GetInheritedFileId()));
            if (geo && geo->GetImage() && item->Bind(geo, HashCode(b.requestedModel))) {
                b.boundModel = b.requestedModel;
                b.flags &= ~XHudBinding::kModelPending;
            }
        }
    }
    for (int i = 0; i < m_Children.GetCount(); ++i) {
        XHudChildLink& l = *m_Children[i];
        if (!(l.flags & XHudChildLink::kDirty) || !l.element) continue;
        // The link stays dirty until the child's sub-item exists. Rebinding here also lets a child
        // read its script in the step in which its channel starts.
        if (KWItemAnimator_Script* sub = l.element->GetScriptItem(true)) {
            SetShown(*sub, (l.flags & XHudChildLink::kShown) != 0);
            l.flags &= ~XHudChildLink::kDirty;
        }
    }
}

void XHudScriptWnd::SetShown(KWPlacementItem& item, bool shown)
{
    if (shown)
        item.m_Flags |= KWPlacementItem::FLAG_VISIBLE;
    else
        item.m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
}

void XHudScriptWnd::ApplyShownAndAlpha(XHudBinding& b, KWItemAnimator& item)
{
    if (b.flags & XHudBinding::kDirty) {
        SetShown(item, (b.flags & XHudBinding::kShown) != 0);
        b.flags &= ~XHudBinding::kDirty;
    }
    // The alpha request stays pending until SetElementFade() reports success.
    if ((b.flags & XHudBinding::kAlphaPending) && SetElementFade(&item, b.alpha)) b.flags &= ~XHudBinding::kAlphaPending;
}

// ----- Tick and closing -----

void XHudScriptWnd::StartClose(XHudScriptWnd** owner)
{
    if (owner) m_ppOwner = owner;
    m_Flags |= kClosing;
}

// Also forgets the holder's pointer, so after this the holder's variable is no longer reset when
// the element goes, unless StartClose() is given it again.
void XHudScriptWnd::CancelClose()
{
    m_Flags &= ~kClosing;
    m_ppOwner = nullptr;
}

// Applies only while the game is loading. Then an element goes on if it updates while frozen or if
// m_HudDuringLoad2 is set, and m_HudDuringLoad1 lets just a freshly loaded element through.
bool XHudScriptWnd::IsFrozenOut()
{
    const XGameApp* app = XGameApp::Get();
    if (!app || !app->m_Loading) return false;
    if (UpdatesWhileFrozen() || app->m_HudDuringLoad2) return false;
    // A freshly loaded element takes its first step while the framework lets new HUD advance.
    if ((m_Flags & kFreshlyLoaded) && (app->m_HudDuringLoad1 || app->m_HudDuringLoad2)) return false;
    return true;
}

// Steps the element and then its children. It may delete the element, so a caller must not use its
// pointer afterwards without knowing that it is still alive; the loop over the children tells by
// the size of the list.
void XHudScriptWnd::Tick(bool force)
{
    // 1: a closing element goes once it may.
    if ((m_Flags & kClosing) && (m_Timeline.m_LoadState <= Timeline::kReading || CanClose())) {
        if (m_ppOwner && *m_ppOwner == this) *m_ppOwner = nullptr;
        m_ppOwner = nullptr;
        delete this;
        return;
    }
    // 2: the freeze rule.
    if (IsFrozenOut()) return;
    // 3: the timeline and the hooks.
    if (CanUpdate() || (m_Flags & kFreshlyLoaded)) {
        PlayTimeline(force);
        // Without a script there is nothing for the hooks and texts to work on, and the children
        // are skipped too.
        if (m_Timeline.m_LoadState == Timeline::kNoScript) return;
        Update();
        PostUpdate();
        AdvanceTexts();
    }
    // 4: the children in range.
    const float now = GetTime();
    for (int i = 0; i < m_Children.GetCount(); ++i) {
        XHudChildLink* l = m_Children[i];
        if ((l->flags & XHudChildLink::kShown) && l->element && InRange(l->start, l->end, now)) {
            const int before = m_Children.GetCount();
            l->element->Tick(true);
            // Stepping back keeps the next child from being skipped. If the child at index 1 of 4
            // goes, the former index 2 moves to 1, and the loop visits 1 again.
            if (m_Children.GetCount() < before) --i;  // the child deleted itself
        }
    }
}

// ----- Drawing -----

bool XHudScriptWnd::DrawTree()
{
    if (!m_pRootItem) return false;
    KWItem* item = m_pRootItem;
    KWRenderState& state = item->m_RenderState;
    // The render state lives in the item and lasts between frames, so colour, alpha and the blend
    // flag are set afresh here. Otherwise a finished fade would leave its last colour behind.
    state.colour[0] = state.colour[1] = state.colour[2] = state.colour[3] = 1.0f;
    state.alpha = 0x7fff;
    if (IsTranslucent() || m_Alpha < 1.0f) {
        state.flags |= 0x2;
        if (m_Alpha < 1.0f) state.colour[3] = std::max(0.0f, m_Alpha);
    } else {
        state.flags &= uint16_t(~0x2);
    }
    const float scale = (m_Flags & kWideStretch) && g_WideScreen ? kWideScale : 1.0f;
    // The world matrix is invalidated only when the scale really changes, for example when wide
    // screen is switched on or off.
    if (item->m_Scale.x != scale) {
        item->m_Scale = {scale, 1.0f, 1.0f, item->m_Scale.w};
        item->InvalidateWorldMatrix(KWPlacementItem::WORD_RECOMPUTED);
    }
    // PreDraw() runs after the state and scale are set, so a hook can still adjust them before
    // rendering.
    PreDraw();
    const KWMatrix identity = KWMatrix::Identity();
    item->RenderItem(&identity, &g_ParentRenderState);
    // The texts come after the item, so they are drawn over it.
    if (KWViewWnd* view = GetOwningWindow()) DrawTexts(*view);
    return true;
}

// ----- Texts -----

void XHudScriptWnd::AdvanceTexts()
{
    const float now = GetTime();
    for (int i = 0; i < m_Texts.GetCount(); ++i) {
        XHudTextChannel& t = *m_Texts[i];
        if (InRange(t.m_StartFrame, t.m_EndFrame, now)) t.AdvanceScroll(g_FrameRate.frameFactor);
    }
}

// Marks position, clipping and layout of the texts in the whole subtree to be worked out again; no
// layout is done here.
void XHudScriptWnd::InvalidateTextLayouts()
{
    for (int i = 0; i < m_Texts.GetCount(); ++i)
        m_Texts[i]->m_Flags |=
            XHudTextChannel::kPosRefreshPending | XHudTextChannel::kClipRefreshPending | XHudTextChannel::kLayoutNeeded;
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (XHudScriptWnd* c = m_Children[i]->element) c->InvalidateTextLayouts();
}

namespace {

// A text's anchor: the screen rectangle of a binding of its element, else of the first
// ancestor that has one.
bool TextAnchorRect(const XHudTextChannel& text, int32_t id, int32_t subId, int32_t rect[4])
{
    (void)subId;
    for (XHudScriptWnd* e = text.m_pOwner; e; e = e->m_pParent) {
        float r[4];
        if (!e->GetObjectScreenRect(id, r)) continue;
        // The conversion cuts off the fraction towards zero: 12.9 becomes 12.
        for (int i = 0; i < 4; ++i) rect[i] = int32_t(r[i]);
        return true;
    }
    return false;
}

}  // namespace

// Draws this element's texts and then those of its children into the one view passed down from the
// root. The context is built per element, because time, alpha and the frame flag differ between
// them, while the wide stretch is taken from the root.
void XHudScriptWnd::DrawTexts(KWViewWnd& view)
{
    const float now = GetTime();
    XHudTextDrawContext context;
    context.m_OwnerAlpha = GetEffectiveAlpha();
    context.m_RootStretched = (GetRoot()->m_Flags & kWideStretch) != 0;
    context.m_ScalesWithDisplay = ScalesTextWithDisplay();
    context.m_FrameSet = (m_Flags & kFrameSet) != 0;
    context.m_pPrintWindow = &view;
    context.m_AnchorRect = &TextAnchorRect;
    for (int i = 0; i < m_Texts.GetCount(); ++i) {
        XHudTextChannel& t = *m_Texts[i];
        if ((t.m_Flags & XHudTextChannel::kShown) && InRange(t.m_StartFrame, t.m_EndFrame, now)) t.DrawText(view, context);
    }
    for (int i = 0; i < m_Children.GetCount(); ++i)
        if (XHudScriptWnd* c = m_Children[i]->element) c->DrawTexts(view);
}
