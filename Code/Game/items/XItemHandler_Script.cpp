/*
 * Runs an item from its keyframe script: HandleEvent takes the script's event records and holds
 * the script (1) or lets it go on (0), moves its time, or queues another script. Labels gathered
 * from the script are the seek targets; a seek is pending while m_Labels.m_CurrentIndex is not -1,
 * and it ends when the wanted label's own event arrives. UpdateScript, run first in Update,
 * carries out a queued switch and ages the hit flag that the wait events read. A camera taken by
 * the script is given back when its channel ends, at a stop or at destruction.
 */
#include "Code/Game/items/XItemHandler_Script.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XCameraSubject.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/render/KWTexture.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <new>

const KWClassRecord XItemHandler_Script::s_Class = {&XItemHandler_Hittable::s_Class, "XItemHandler_Script",
                                                    int32_t(sizeof(XItemHandler_Script)),
                                                    &XItemHandler_Script::Create, nullptr};

namespace {

// The restore and reset ids equal the class's kEventRestorePose and kEventResetPose, so
// HandleDeviceEvent answers those two itself and HandleEvent's cases serve handlers that do not go
// through it.
enum : uint32_t {
    kEventLabel = 0x1600000D,
    kEventRestoreTime = 0x1600000E,
    kEventResetTime = 0x1600001B,
    kEventWaitHit = 0x1600001D,
    kEventSwitchScript = 0x16000031,
    kEventCompareInventory = 0x16000032,
    kEventTextureScroll = 0x16000033,
    kEventRemoveAnimator = 0x1600003B,
    kEventSeekLabel = 0x1600003E,
    kEventWaitOtherHit = 0x16000047,
    kEventToEnd = 0x1600004A,
};

constexpr HashCode kNone = 0xFFFFFFFFu;
// The camera-value trigger type that a released camera re-applies.
constexpr int32_t kCameraValueTriggerType = 3;
// Hit test kind bits that the hit waits read.
constexpr uint32_t kKindBits = 0x15A, kHeavyHit = 0x8000, kHeavyBreaks = 0x10000, kOtherKind = 0x100000;
// Placement flag of an animator to be removed.
constexpr uint16_t kRemoveFlag = 0x10;

// CompareInventory relies on this to fall from a label to a script, and from there to doing
// nothing.
bool IsNoCode(HashCode code) { return code == 0 || code == kNone || code == 0x56000000u; }

KWTrigger* OwningTrigger(const XItem* item) { return item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr; }

const KWItemAnimator_Script* AsScript(uintptr_t value)
{
    // The event value is an animator's address carried as an integer; the kind check must come
    // before the downcast.
    const auto* a = reinterpret_cast<const KWItemAnimator*>(value);
    return IsKindOf(a, &KWItemAnimator_Script::s_Class) ? static_cast<const KWItemAnimator_Script*>(a) : nullptr;
}

// Calls fn for every handler event record (kind 11) of the script, up to the end record.
template <typename Fn>
void ForEachScriptEvent(const KWItemAnimator_Script* script, Fn fn)
{
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    if (!s) return;
    // A false from fn stops the walk early. No count is checked, so the type 18 record is the only
    // other thing that ends it.
    for (const KWScriptEvent* e = s->FirstEvent(); e->m_Type != 18; e = e->Next())
        if (e->m_Type == 11 && !fn(e)) return;
}

}  // namespace

void* XItemHandler_Script::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Script));
    return mem ? new (mem) XItemHandler_Script() : nullptr;
}

XItemHandler_Script::~XItemHandler_Script()
{
    // After a StopScript this leaves the camera alone, because m_pCameraItem is already null.
    ReleaseScriptCamera();
    // The item may already be down to its engine part here: reached as a KWItem.
    const KWItem* owner = m_pOwner;
    if (auto* trigger = owner ? static_cast<KWTrigger*>(owner->m_pOwnerTrigger) : nullptr) trigger->UpdatePosition();
}

float XItemHandler_Script::PlayRate(const KWItemAnimator* script)
{
    // A null script gives 0 here and so ends as 30 too; callers divide by the result, which must
    // stay above zero.
    const float rate = script ? script->GetSpeed() : 0.0f;
    return rate > 0.0f ? rate : 30.0f;
}

bool XItemHandler_Script::SetChannelAnimation(HashCode channel, HashCode entity, HashCode file)
{
    KWItemAnimator_Script* script = GetScriptAnimator();
    KWItemAnimator* shown = script ? script->FindItemByHash(channel) : nullptr;
    if (!shown) return false;
    KWGeoFile* geo = file == kNone ? script->m_GeoRef.m_pFile : GetGeoFile(file);
    const KWGeoFileHeader* header = geo ? geo->GetImage() : nullptr;
    const KWGeoTableEntry* wanted = header ? header->FindEntry(entity) : nullptr;
    // The entry is looked up before the bind, so a code that the file lacks leaves the channel
    // showing what it did.
    if (!wanted) return false;
    // The false returned here is the same as for a failed lookup: it means only that nothing was
    // rebound.
    if (shown->m_GeoRef.m_pFile == geo && shown->m_GeoRef.FindEntry() == wanted) return false;
    return shown->Bind(geo, entity);
}

KWItemAnimator_Script* XItemHandler_Script::GetScriptAnimator() const
{
    XItem* item = GetItem();
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    return IsKindOf(first, &KWItemAnimator_Script::s_Class) ? static_cast<KWItemAnimator_Script*>(first) : nullptr;
}

bool XItemHandler_Script::Update()
{
    UpdateScript();
    const XItem* item = GetItem();
    // The mask has one bit per game list; for list 11 the test is against 0x800.
    if (item && (item->m_GameListMask & (1u << XAttackHitTest::kHittableList))) return XItemHandler_Hittable::Update();
    return XItemHandler::Update();
}

void XItemHandler_Script::UpdateScript()
{
    // Events only store the code, because SetScript deletes the old script animator, which may be
    // the one whose event is being handled.
    if (m_PendingScript != kNone) {
        SetScript(m_PendingScript);
        // Cleared even when SetScript changed nothing, so a code that cannot be created is tried
        // once and not at every update.
        m_PendingScript = kNone;
    }
    // An unused hit lasts two calls: OnHit sets the flags to 1, the first call makes them 3 and
    // the second 0. HitSeen sets the seen bit early, so a hit that a wait has used is gone at the
    // next call.
    if (m_ScriptFlags & SCRIPT_HIT) {
        if (m_ScriptFlags & SCRIPT_HIT_SEEN)
            m_ScriptFlags &= uint8_t(~(SCRIPT_HIT | SCRIPT_HIT_SEEN));
        else
            m_ScriptFlags |= SCRIPT_HIT_SEEN;
    }
}

void XItemHandler_Script::RemoveItem()
{
    // Done before the base removal, since StopScript reaches the owning trigger through the item.
    StopScript(0);
    XItemHandler::RemoveItem();
}

void XItemHandler_Script::StopScript(int32_t argument)
{
    (void)argument;
    ReleaseScriptCamera();
    if (KWTrigger* trigger = OwningTrigger(GetItem())) trigger->UpdatePosition();
}

// ----- Labels and seeks -----

void XItemHandler_Script::CollectScriptEvents(XScriptEventList& list, const KWItemAnimator_Script* script, HashCode id)
{
    ForEachScriptEvent(script, [&](const KWScriptEvent* e) {
        const XItemHandlerEvent ev(e->Bytes());
        // The first argument becomes the entry's id; for label events that is the id which the
        // seeks look up.
        if (id == kNone || ev.Id() == id) list.Add(e->m_Frame, ev.Arg(0));
        return true;
    });
}

void XItemHandler_Script::CollectLabels(KWItemAnimator_Script* script)
{
    // A filled list is kept as it is, so another script's labels are taken only after a Clear, as
    // in SetScript.
    if (m_Labels.GetCount() > 0) return;
    if (!script) script = GetScriptAnimator();
    CollectScriptEvents(m_Labels, script, kEventLabel);
}

void XItemHandler_Script::DispatchScriptEvents(const HashCode* ids, int n, int32_t first, int32_t end)
{
    KWItemAnimator_Script* script = GetScriptAnimator();
    ForEachScriptEvent(script, [&](const KWScriptEvent* e) {
        // Ending the walk here relies on records being in frame order. With first 10 and end 20, a
        // record at frame 5 is skipped, one at 10 is posted and one at 20 stops the walk.
        if (e->m_Frame >= end) return false;
        if (e->m_Frame < first) return true;
        const HashCode id = XItemHandlerEvent(e->Bytes()).Id();
        for (int i = 0; i < n; ++i)
            if (ids[i] == id) {
                PostEvent(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(script));
                // One post per record, even if the id stands twice in ids.
                break;
            }
        return true;
    });
}

void XItemHandler_Script::SeekToLabel(int index)
{
    KWItemAnimator_Script* script = GetScriptAnimator();
    const XScriptLabel* label = m_Labels.GetLabel(index);
    if (!script || !label) return;
    const int32_t f = label->m_Frame;
    // Frames 0 and 1 both give time 0; frame 60 at rate 30 gives 2.0 seconds. Unlike
    // SeekToLabelId, this moves the animator at once and leaves no seek pending.
    const float time = f >= 2 ? float(f) / PlayRate(script) : 0.0f;
    m_Labels.m_ScriptTime = time;
    script->SetTime(time);
}

void XItemHandler_Script::SeekToLabelIdFromStart(HashCode id)
{
    const int index = m_Labels.FindNextIndexById(0, id);
    // A negative index means that no label has the id; the script then stays where it is.
    if (index >= 0) SeekToLabel(index);
}

void XItemHandler_Script::SeekToLabelId(HashCode id)
{
    KWItemAnimator_Script* script = GetScriptAnimator();
    if (XScriptEventList::IsNoLabel(id) || !script) return;
    const float rate = PlayRate(script);
    const int32_t d = int32_t(script->GetTime() * script->GetSpeed());
    // The id is tried from the current frame d first and then without regard to the frame, so a
    // label that lies behind can still be the target.
    const XScriptLabel* target = m_Labels.FindNextById(d, id);
    if (!target) target = m_Labels.FindById(id);
    if (!target) return;
    const XScriptLabel* current = m_Labels.FindCurrent(d);
    // Asking for the section that is already playing does not restart it, even if the target is
    // another label with the same id.
    if (current && (current == target || current->m_Id == target->m_Id)) return;
    if (current) {
        const XScriptLabel* before = m_Labels.FindPrevById(target->m_Frame, current->m_Id);
        // Skips ahead to the last label of the current id before the target, if that is a
        // different one. The added frame lands just past that label: frame 40 at rate 30 gives 41
        // / 30, about 1.37 seconds.
        if (before && before != current) script->SetTime(float(before->m_Frame + 1) / rate);
    }
    // From here the seek is pending. The animator is not put at the target: it plays on, with
    // TestEventCondition letting conditions pass, until HandleEvent meets the target's label
    // event.
    m_Labels.SetCurrent(target);
    const float time = float(target->m_Frame + 1) / rate;
    // The saved times name the target before the animator gets there, so a later restore event
    // that reads the trigger's time starts from it.
    m_Labels.m_ScriptTime = time;
    if (KWTrigger* trigger = OwningTrigger(GetItem())) trigger->m_ScriptTime = time;
}

void XItemHandler_Script::SetScript(HashCode code)
{
    XItem* item = GetItem();
    if (code == kNone || code == 0x04000000u || !item) return;
    KWItemAnimator_Script* old = GetScriptAnimator();
    // Asking for the present script returns before the linked trigger is used: no restart and no
    // move.
    if (old && old->m_GeoRef.m_Code == code) return;
    KWItemAnimator* made = CreateItemAnimator(item->m_GeoRef.m_pFile, code);
    // The new animator is made before the old one is removed, so a failure leaves the item with
    // its old script.
    if (!made) return;
    if (old) item->RemoveAnimator(old);  // deletes it
    // Must come before CollectLabels, which returns at once when the list is not empty.
    m_Labels.Clear();
    item->AddAnimator(made);
    InstallScriptCallbacks(made);
    if (IsKindOf(made, &KWItemAnimator_Script::s_Class)) CollectLabels(static_cast<KWItemAnimator_Script*>(made));
    // Moves the item to the trigger that the switch event named. The link is dropped after use, so
    // a later switch without a link stays in place.
    if (m_pLinkedTrigger) {
        item->m_Position = m_pLinkedTrigger->m_Position;
        item->m_WorldValid = 0;
        m_pLinkedTrigger = nullptr;
    }
}

// ----- The camera -----

int XItemHandler_Script::OnScriptCameraStart(const void* script, XItem* item, KWItemAnimator* camera)
{
    if (!g_CameraHandler) return 0;
    const uint32_t flags = GetCameraFlags() & 0x4;
    g_CameraHandler->SetScriptCamera(script, item, camera, GetItem());
    // Taken before the target is set to null below, so that ReleaseScriptCamera has an item to
    // give back. A target that is already saved is not overwritten.
    if (!m_pSavedCameraTarget) m_pSavedCameraTarget = static_cast<XItem*>(g_CameraSubject.m_pItem);
    g_CameraHandler->SetTargetItem(nullptr);
    // While this is not null the handler counts as holding the camera; the entry beside it tells
    // OnScriptEntryEnd which channel's end releases it.
    m_pCameraItem = static_cast<XItem*>(g_CameraItem);
    m_pCameraEntry = camera;
    g_CameraHandler->SetMode(kCameraModeScript, 0, int32_t(flags));
    return 0;
}

int XItemHandler_Script::OnScriptEntryEnd(const void* entry, XItem* item)
{
    (void)item;
    const auto* channel = static_cast<const KWScriptChannel*>(entry);
    // The ends of other channels leave the camera alone. Testing m_pCameraEntry for null keeps a
    // channel without an animator from matching when no camera is held.
    if (channel && m_pCameraEntry && channel->m_pAnimator == m_pCameraEntry) ReleaseScriptCamera();
    return 0;
}

void XItemHandler_Script::ReleaseScriptCamera()
{
    // Passes over a camera that this handler did not take, so every path that ends a script can
    // call this without checking first.
    if (m_pCameraItem && g_CameraItem && g_CameraHandler) {
        const uint32_t flags = GetCameraFlags() & 0x8;
        // The saved item may be gone by the time the script ends; a null answer makes the player
        // the target.
        XItem* target = g_GameItemEnv.ValidateItem(m_pSavedCameraTarget);
        g_CameraHandler->SetTargetItem(target ? target : g_PlayerItem);
        g_TriggerManager.ProcessTriggersOfType(kCameraValueTriggerType);
        g_CameraHandler->SetMode(kCameraModeFollow, 0, int32_t(flags));
    }
    m_pCameraItem = nullptr;
    m_pCameraEntry = nullptr;
}

// ----- Events -----

int XItemHandler_Script::TestEventCondition(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    if (m_Labels.m_CurrentIndex != -1) return 0;
    return XItemHandler::TestEventCondition(record, value, trigger);
}

void XItemHandler_Script::HitSeen(KWTrigger* trigger)
{
    if (trigger) trigger->OnScriptNotify();
    m_ScriptFlags |= SCRIPT_HIT_SEEN;
}

int XItemHandler_Script::WaitForFlags(const XItemHandlerEvent& e, KWTrigger* trigger)
{
    if (!(m_ScriptFlags & SCRIPT_HIT)) return 1;
    const uint32_t a0 = e.Arg(0), hit = m_HitTest.m_Flags, kinds = a0 & kKindBits;
    // The hit must have all the kind bits that a0 asks for: with a0 0x18, a hit of 0x10 alone
    // still holds the script. An a0 without kind bits takes any kind.
    if (kinds && (hit & kinds) != kinds) return 1;
    // A heavy hit is turned down unless a0 has bit 0x1 or the hit also carries 0x10000. A refused
    // hit keeps its flag and ages out in UpdateScript.
    if ((hit & kHeavyHit) && !(a0 & 1) && !(hit & kHeavyBreaks)) return 1;
    HitSeen(trigger);
    return 0;
}

int XItemHandler_Script::WaitForOtherHit(const XItemHandlerEvent& e, KWTrigger* trigger)
{
    if (!(m_ScriptFlags & SCRIPT_HIT)) return 1;
    const uint32_t a0 = e.Arg(0);
    // Only an a0 with bit 0x1 asks for the 0x100000 kind; with a0 0 or 2 any hit lets the script
    // go on.
    if (a0 != 0 && (a0 & 1) && !(m_HitTest.m_Flags & kOtherKind)) return 1;
    HitSeen(trigger);
    return 0;
}

void XItemHandler_Script::CompareInventory(const XItemHandlerEvent& e)
{
    if (e.Arg(0) != 0 || !g_PlayerItem || !g_PlayerHandler) return;
    HashCode id = e.Arg(1);
    int32_t count = e.ArgInt(2);
    // With a1 at -1 the item comes from a3 and the count is 1, whatever a2 holds.
    if (id == kNone) {
        id = e.Arg(3);
        count = 1;
    }
    bool result = false;
    // An unusable id, a negative count or a missing table leaves the result false, so the false
    // branch is still taken.
    XInventoryTable* table = id != 0 && id != kNone && count >= 0 ? g_PlayerHandler->GetInventoryTable(id) : nullptr;
    if (table) {
        const int32_t have = table->GetCount(id);
        // Codes outside 1 to 4 mean at least. With 5 held and a count of 3, code 1 and the default
        // are true, while 2, 3 and 4 are false.
        switch (e.CompareByte()) {
        case 1: result = have > count; break;
        case 2: result = have == count; break;
        case 3: result = have < count; break;
        case 4: result = have <= count; break;
        default: result = have >= count; break;
        }
    }
    // True takes label a4 or script a5, false a6 or a7. A label wins over a script; the seek
    // happens at once, the switch at the next UpdateScript.
    const HashCode label = e.Arg(result ? 4 : 6), script = e.Arg(result ? 5 : 7);
    if (!IsNoCode(label))
        SeekToLabelIdFromStart(label);
    else if (!IsNoCode(script))
        m_PendingScript = script;
}

int XItemHandler_Script::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    const bool seeking = m_Labels.m_CurrentIndex != -1;
    const KWItemAnimator_Script* sender = AsScript(value);
    XItem* item = GetItem();
    switch (e.Id()) {
    case kEventLabel: {
        if (seeking) {
            const XScriptLabel* current = m_Labels.GetCurrent();
            // The start frame is compared as well as the id, so another label with the same id
            // does not end the seek early.
            if (!current || current->m_Id != e.Arg(0) || current->m_Frame != e.StartFrame()) return 0;
            m_Labels.m_CurrentIndex = -1;
        }
        // Uses the script's own frame rate and not the animator's speed: frame 45 at 30 gives 1.5
        // seconds.
        if (const KWGeoScript* s = sender ? sender->GetScript() : nullptr)
            m_Labels.m_ScriptTime = float(e.StartFrame()) / (s->m_FrameRate > 0.0f ? s->m_FrameRate : 30.0f);
        OnLabelReached();
        return 0;
    }
    case kEventRestoreTime:
        // Left out during a seek, where it would pull the script away from the label it is heading
        // for.
        if (trigger && !seeking && sender) const_cast<KWItemAnimator_Script*>(sender)->SetTime(trigger->m_ScriptTime);
        return 0;
    case kEventResetTime:
        if (!seeking) {
            m_Labels.m_ScriptTime = 0.0f;
            if (trigger) trigger->m_ScriptTime = 0.0f;
        }
        return 0;
    case kEventWaitHit: return WaitForFlags(e, trigger);
    case kEventWaitOtherHit: return WaitForOtherHit(e, trigger);
    case kEventSwitchScript: {
        m_PendingScript = e.Arg(0);
        const uint32_t link = e.Arg(1);
        // Links in the record count from 1, so a1 of 1 is link 0. The trigger is kept until
        // SetScript makes the switch.
        if (link != 0 && link != kNone && trigger) m_pLinkedTrigger = trigger->GetLink(int32_t(link) - 1);
        return 0;
    }
    case kEventCompareInventory: CompareInventory(e); return 0;
    case kEventTextureScroll: {
        KWGeoFile* file = item ? item->m_GeoRef.m_pFile : nullptr;
        // The image is read only once the file is loaded.
        KWGeoFileHeader* header = file && file->GetState() == KWFile::Loaded ? file->GetImage() : nullptr;
        if (KWTexture* texture = header ? header->GetTexture(e.Arg(1)) : nullptr) {
            if (e.Arg(0) == 1)
                texture->OverrideScroll();
            else
                texture->RestoreScroll();
        }
        return 0;
    }
    case kEventRemoveAnimator:
        // The animator is only marked; it is still in the item's list when the event returns.
        if (e.Arg(0) != 0 && e.Arg(0) != kNone && item)
            if (KWItemAnimator* a = item->FindAnimatorByHashCode(e.Arg(0))) a->m_Flags |= kRemoveFlag;
        return 0;
    case kEventSeekLabel:
        // An a0 of 0 seeks in this item. Otherwise a0 counts links from 1, and the linked item is
        // asked only if its handler is a scripted one.
        if (e.Arg(0) == 0) {
            SeekToLabelId(e.Arg(1));
        } else if (trigger) {
            KWTrigger* link = trigger->GetLink(int32_t(e.Arg(0)) - 1);
            XItem* other = link ? link->GetItem() : nullptr;
            KWItemHandler* h = other ? other->m_pHandler : nullptr;
            if (IsKindOf(h, &XItemHandler_Script::s_Class)) static_cast<XItemHandler_Script*>(h)->SeekToLabelId(e.Arg(1));
        }
        return 0;
    case kEventToEnd:
        if (const KWGeoScript* s = sender ? sender->GetScript() : nullptr) {
            // This is the last frame before the end: an end frame of 91 at rate 30 gives 3.0
            // seconds. Only the saved times change, not the animator's.
            const float time = float(s->EndFrame() - 1) / PlayRate(sender);
            m_Labels.m_ScriptTime = time;
            if (trigger) trigger->m_ScriptTime = time;
        }
        return 0;
    default: return XItemHandler::HandleEvent(record, value, trigger);
    }
}

int XItemHandler_Script::HandleDeviceEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    // A device without its trigger answers no event.
    if (!trigger) return 0;
    const XItemHandlerEvent e(record);
    // The class name in the call matters: a derived HandleEvent may call this method, as the
    // shop's does, and a virtual call would come back here without end.
    if (e.Id() != kEventRestorePose && e.Id() != kEventResetPose)
        return XItemHandler_Script::HandleEvent(record, value, trigger);
    if (e.Id() == kEventRestorePose) {
        const uint8_t* on = trigger->GetTimerFlag();
        float time = trigger->m_ScriptTime;
        const XItem* item = GetItem();
        KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
        const XScriptLabel* label = m_Labels.GetLabel(0);
        // With the byte set, label 0 at frame 60 and rate 30 gives 2.0 seconds. If the label or
        // the animator is missing, the trigger's saved time is used.
        if (on && *on && label && label->m_Frame >= 0 && first) time = float(label->m_Frame) / PlayRate(first);
        if (auto* animator = reinterpret_cast<KWItemAnimator*>(value)) animator->SetTime(time);
        return 0;
    }
    // The reset, only while no label seek is pending.
    if (m_Labels.m_CurrentIndex == -1) {
        m_Labels.m_ScriptTime = 0.0f;
        trigger->m_ScriptTime = 0.0f;
        if (uint8_t* state = trigger->GetTimerFlag()) *state = 0;
    }
    return 0;
}
