/*
 * Gives items a base handler that runs their activity state, answers script events and queries,
 * and owns their effects, sounds and lighting. Update takes over a requested activity and runs its
 * step, which in the active, dormant and hidden states writes the fade before the state's own
 * update. Events come in through PostEvent or HandleEvent: wait events answer 1 while they still
 * have to wait, and the others turn the record's arguments into calls on the trigger, the player's
 * inventory and missions, files, effects or spawn functions. Floor lighting and ground height read
 * the stored shadow query, so CastShadowQuery has to run before them.
 */
#include "Code/Game/items/XItemHandler.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Pickup.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/player/XCameraState.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWGeoParticle.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

const KWClassRecord XItemHandler::s_Class = {&KWItemHandler::s_Class, "XItemHandler", int32_t(sizeof(XItemHandler)),
                                             &XItemHandler::Create, nullptr};

namespace {

// Event and query ids the base handles.
enum : uint32_t {
    kQueryFree = 0x15000042,
    kQueryCarried = 0x15000043,
    kQueryMessage = 0x15000044,
    kQueryMessageOn = 0x15000045,
    kQueryMessageOff = 0x15000046,
    kEventHold = 0x1600000B,
    kEventWaitMessage = 0x1600000C,
    kEventWaitLanded = 0x1600000F,
    kEventLoadFiles = 0x16000015,
    kEventReleaseFiles = 0x16000016,
    kEventFireOutputs = 0x16000018,
    kEventWaitCarried = 0x16000019,
    kEventSendToLinks = 0x1600001A,
    kEventSpawnPickup = 0x16000020,
    kEventEffect = 0x16000021,
    kEventEffect2 = 0x16000022,
    kEventItemEffect = 0x16000023,
    kEventHeatHaze = 0x16000025,
    kEventExplosion = 0x16000026,
    kEventMessage = 0x16000027,
    kEventRemove = 0x1600002A,
    kEventWaitMessageBits = 0x1600002C,
    kEventGiveItems = 0x1600002E,
    kEventTakeItems = 0x1600002F,
    kEventMission = 0x16000030,
    kEventShake = 0x16000038,
    kEventRemoveEffect = 0x1600003F,
    kEventLoadSubFiles = 0x16000048,
    kEventReleaseSubFiles = 0x16000049,
    kEventEnd = 0xFFFFFFFF,
};

// All bits set marks an argument that was not given; the handlers below test for it before using a
// code.
constexpr HashCode kNone = 0xFFFFFFFFu;
// File codes carry 0x0100 in their upper half; this one has nothing in its lower half and so names
// no file.
constexpr HashCode kNoGeoFile = 0x01000000u;
// The kind code of scrap pickups.
constexpr int32_t kScrapPickupKind = 44;

// ----- The owning trigger -----
// The handler reaches its item's owning trigger for the disabled bit, the pending
// message, the poll / consume / outputs-pending state bits and the sends to its links.
bool IsTriggerDisabled(const KWTrigger* trigger) { return !trigger->IsEnabled(); }
uint32_t PendingMessage(const KWTrigger* trigger) { return trigger->m_PendingMessage; }
void SetTriggerStateBits(KWTrigger* trigger, uint32_t bits) { trigger->m_State |= bits; }
void SendMessageToLinks(KWTrigger* trigger, uint32_t message, uint32_t linkMask)
{
    // A trigger without a manager has no way to reach its links, and the message is dropped.
    if (trigger->m_pManager) trigger->m_pManager->SendMessageToLinks(trigger, message, linkMask);
}
void OnItemRemovedByScript(KWTrigger* trigger) { trigger->OnItemRemovedByScript(); }

// Trigger state bits the handler writes: outputs pending, the item polls messages, the
// message is consumed.
constexpr uint32_t kTriggerOutputsPending = KWTrigger::STATE_OUTPUTS_PENDING, kTriggerPolled = KWTrigger::STATE_POLLED,
                   kTriggerConsumed = KWTrigger::STATE_CONSUMED;

KWTrigger* OwningTrigger(const XItem* item) { return item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr; }

// The carrier of an item moved by the game's item physics; -1 when the item has no such
// physics, else whether it rides a carrier (0 or 1).
int RidesCarrier(const XItem* item)
{
    const KWItemPhysics* p = item ? item->m_pPhysics : nullptr;
    if (!IsKindOf(p, &XItemPhysics::s_Class)) return -1;
    return static_cast<const XItemPhysics*>(p)->m_pCarrier ? 1 : 0;
}

// The per-frame speed of the script animator that sent an event; 1.0 for any other
// sender and for a script that is paused (speed 0 or below).
float SenderSpeed(uintptr_t value)
{
    const auto* sender = reinterpret_cast<const KWItemAnimator*>(value);
    if (!IsKindOf(sender, &KWItemAnimator_Script::s_Class)) return 1.0f;
    const float speed = sender->m_Speed;
    return speed > 0.0f ? speed : 1.0f;
}

// The handler of the script's nearest ancestor item when it is an XItemHandler.
XItemHandler* ScriptOwner(KWItemAnimator_Script* script)
{
    KWItemHandler* h = script ? script->FindParentItemHandler() : nullptr;
    return IsKindOf(h, &XItemHandler::s_Class) ? static_cast<XItemHandler*>(h) : nullptr;
}

int OnScriptChannelStart(KWItemAnimator_Script* script, KWScriptChannel* channel, const KWGeoScript* resource,
                         const KWScriptEvent* event)
{
    XItemHandler* h = ScriptOwner(script);
    // The sense is turned round: the callback answers 1 only when a handler was found and returned
    // 0. A script without such an owner gets 0.
    return h && h->OnScriptEntryStart(h->GetItem(), channel, resource, event) == 0 ? 1 : 0;
}

void OnScriptChannelEnd(KWItemAnimator_Script* script, KWScriptChannel* channel)
{
    if (XItemHandler* h = ScriptOwner(script)) h->OnScriptEntryEnd(channel, h->GetItem());
}

void OnScriptCameraStart(KWItemAnimator_Script* script, const KWGeoScript* resource, const KWScriptEvent* event,
                         KWItemAnimator* camera)
{
    (void)event;
    if (XItemHandler* h = ScriptOwner(script)) h->OnScriptCameraStart(resource, h->GetItem(), camera);
}

// An item of the file's entity with a handler of the class, in the environment lists of
// the mask (priority 20) and the game lists of the game mask; category 0 and the kind
// word, placed, no owning trigger, the entity's animator attached. Null when the item
// cannot be made.
XItem* PlaceSpawnedItem(KWGeoFile* file, int32_t entity, const KWClassRecord* handlerClass, uint32_t envMask,
                        uint32_t gameMask, int32_t kind, const KWVector& position, const KWVector& rotation)
{
    XItem* item = XGameItemEnv::CreateItem(file, entity, handlerClass);
    if (!item) return nullptr;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, envMask, 20);
    SetItemListMask(item, gameMask);
    item->m_HandlerWords[0] = 0;
    item->m_HandlerWords[1] = kind;
    item->m_Position = position;
    item->m_Rotation = rotation;
    // Clears the valid mark because the position and rotation were written directly; other code
    // here that moves an item does the same.
    item->m_WorldValid = 0;
    item->m_pOwnerTrigger = nullptr;
    item->AddAnimator(CreateItemAnimator(file, HashCode(entity)));
    return item;
}

// One table serves all script animators. It can be shared because it holds no handler: each
// callback looks its owner up again through ScriptOwner.
const KWScriptCallbacks kScriptCallbacks = {&OnScriptChannelStart, &OnScriptChannelEnd, &OnScriptCameraStart, nullptr};

}  // namespace

const KWScriptCallbacks& XItemHandler::DefaultScriptCallbacks() { return kScriptCallbacks; }

void XItemHandler::InstallScriptCallbacks(KWItemAnimator* animator)
{
    if (IsKindOf(animator, &KWItemAnimator_Script::s_Class))
        static_cast<KWItemAnimator_Script*>(animator)->m_pCallbacks = &kScriptCallbacks;
}

// ----- Event records -----

uint16_t XItemHandlerEvent::Word16(int offset) const
{
    // A field that does not lie wholly inside the record reads as 0, so short records need no
    // special care by callers. With length 12, offset 10 is the last that can be read. The copy
    // also works for unaligned offsets.
    if (offset + 2 > Length()) return 0;
    uint16_t v;
    std::memcpy(&v, m_pRecord + offset, 2);
    return v;
}

uint32_t XItemHandlerEvent::Word32(int offset) const
{
    if (offset + 4 > Length()) return 0;
    uint32_t v;
    std::memcpy(&v, m_pRecord + offset, 4);
    return v;
}

// Takes the word's bits as a float and does not convert its value: 0x40400000 is 3.0 here, while
// Arg gives the same word as 1077936128.
float XItemHandlerEvent::ArgFloat(int i) const
{
    const uint32_t w = Arg(i);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

// For counts that the record stores as floats; 0x40400000 becomes 3. Arguments stored as plain
// integers must be read with Arg instead.
int32_t XItemHandlerEvent::ArgInt(int i) const { return SaturatingFloatToInt(double(ArgFloat(i))); }

// ----- Construction -----

XItemHandler::XItemHandler()
{
    // The shadow query's result flags are its valid-hit bits: none yet.
    m_ShadowQuery.m_ResultFlags = 0;
}

XItemHandler::~XItemHandler()
{
    // The sound emitter's own destruction releases its voices.
    m_Effects.RemoveAll();
    m_Shapes.FreeArrayStorage();
}

void* XItemHandler::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler));
    return mem ? new (mem) XItemHandler() : nullptr;
}

XItem* XItemHandler::GetItem() const { return static_cast<XItem*>(m_pOwner); }

bool XItemHandler::SetUp()
{
    // GetItem reads m_pOwner, so the handler must already belong to its item when this runs.
    m_Effects.SetOwner(GetItem());
    return true;
}

// ----- Activity states -----

bool XItemHandler::Update()
{
    // Effects and sounds are updated before the activity is looked at, so they go on in every
    // state, dormant frames included.
    m_Effects.Update();
    if (m_Sounds.GetRecordCount() > 0) UpdateSounds();
    XItem* item = GetItem();
    if (!item) return true;
    const int32_t requested = item->m_RequestedActivity;
    // The requested state is run in the same frame only if SetActivityState accepts it. After a
    // refusal the current activity runs, and the request is tried again next frame because the two
    // still differ.
    const int32_t state = requested != item->m_CurrentActivity && SetActivityState(requested) ? requested
                                                                                               : item->m_CurrentActivity;
    return RunActivityState(state);
}

bool XItemHandler::SetActivityState(int32_t state)
{
    if (XItem* item = GetItem()) item->m_CurrentActivity = state;
    // A fresh count makes a newly dormant item wait a full period before its first dormant update.
    m_DormantCounter = 0;
    return true;
}

bool XItemHandler::RunActivityState(int32_t state)
{
    // Done before the state runs, since RunHidden asks for the visibility of the zone code stored
    // here.
    if (m_HandlerFlags & FLAG_TRACK_LOCATION)
        if (XItem* item = GetItem()) item->UpdateLocation(item->m_Position);
    switch (state) {
    case STATE_ACTIVE: return SwitchOn();
    case STATE_DORMANT: return RunDormant();
    case STATE_HIDDEN: return RunHidden(false);
    case STATE_HIDDEN_FAR: return RunHidden(true);
    // An unknown state writes no fade and runs no update, but still reports true.
    default: return true;
    }
}

float XItemHandler::ViewFade() { return (m_HandlerFlags & FLAG_FADE_WHEN_BLOCKING) && IsHiddenFromView() ? 0.0f : 1.0f; }

void XItemHandler::WriteFade(float fade)
{
    XItem* item = GetItem();
    if (!item) return;
    KWTrigger* trigger = OwningTrigger(item);
    // An item whose owning trigger is disabled keeps the fade it has, so the state steps cannot
    // make it show again.
    if (trigger && IsTriggerDisabled(trigger)) return;
    // Sets the current level at once. If it differs from the target, the item's update bit is
    // raised and UpdateFade moves it back toward the target from there.
    item->SetCurrentFade(fade);
}

void XItemHandler::SetFadeIfEnabled(float fade) { WriteFade(fade); }

bool XItemHandler::SwitchOn()
{
    WriteFade(ViewFade());
    return UpdateActive();
}

bool XItemHandler::RunDormant()
{
    WriteFade(ViewFade());
    // Thins out the work of dormant items: with a period of 4, three frames return false and the
    // fourth resets the count and runs UpdateDormant. The fade above is still written every frame.
    if (++m_DormantCounter != m_DormantPeriod) return false;
    m_DormantCounter = 0;
    return UpdateDormant();
}

bool XItemHandler::RunHidden(bool far)
{
    // The far state is dark without asking for the zone. The near one shows the item while its
    // zone is visible, so it can be seen although it runs only the hidden update.
    const bool shown = !far && GetItem() && IsZoneVisible();
    WriteFade(shown ? ViewFade() : 0.0f);
    return UpdateHidden();
}

bool XItemHandler::IsZoneVisible()
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    XItem* item = GetItem();
    return env && item && env->IsZoneVisible(item->m_LocationCode);
}

bool XItemHandler::IsZoneResident()
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    XItem* item = GetItem();
    return env && item && env->IsZoneResident(item->m_LocationCode);
}

// The item's shape at its position against the camera body's shape at the camera's;
// a fading item's shape is half as large again, so it stays faded a little longer than
// it overlaps.
bool XItemHandler::IsHiddenFromView()
{
    if (!(m_HandlerFlags & FLAG_FADE_WHEN_BLOCKING)) return false;
    XItem* item = GetItem();
    if (!item || !IsKindOf(item->m_pPhysics, &XItemPhysics::s_Class) || !g_CameraItem || !g_CameraHandler) return false;
    const XItemPhysics* body = g_CameraState.m_pProxyPhysics;
    if (!body || (body->m_Flags & 0x02)) return false;
    // Both shapes are copies, so moving their centres and growing the radius does not disturb the
    // physics objects they came from.
    KWCollisionShape camera = body->m_Shape;
    camera.SetCentre(g_CameraItem->m_Position);
    KWCollisionShape own = static_cast<const XItemPhysics*>(item->m_pPhysics)->m_Shape;
    own.SetCentre(item->m_Position);
    // A radius of 1.0 is tested as 1.5 while the fade is below 1; without the margin an item at
    // the edge of the camera's shape could flicker.
    if (item->m_CurrentFade < 1.0f) own.SetSphereRadius(own.GetSphereRadius() * 1.5f);
    return KWCollisionShape::Overlaps(camera, own);
}

// ----- Events and queries -----

int XItemHandler::PostEvent(uintptr_t record, uintptr_t value)
{
    // The record passes through as an integer and is turned back into a byte pointer here; the
    // trigger is looked up anew for each event.
    return HandleEvent(reinterpret_cast<const uint8_t*>(record), value, OwningTrigger(GetItem()));
}

int XItemHandler::HandleQuery(uintptr_t query, uintptr_t out)
{
    (void)out;
    const auto* record = reinterpret_cast<const uint8_t*>(query);
    // The query's id lies at byte 8. A record too short to hold it reads as 0, which matches no
    // case and is answered with no.
    const HashCode id = XItemHandlerEvent(record).Word32(8);
    XItem* item = GetItem();
    switch (id) {
    case kQueryFree:
    case kQueryCarried: {
        const int rides = RidesCarrier(item);
        if (rides < 0) return kNo;
        // Free and carried are opposites only for an item with the game's physics: rides 0 answers
        // yes to free and no to carried. Without that physics both were already answered no.
        return (rides == 1) == (id == kQueryCarried) ? kYes : kNo;
    }
    case kQueryMessage:
    case kQueryMessageOn:
    case kQueryMessageOff: {
        KWTrigger* trigger = OwningTrigger(item);
        if (!trigger) return kNo;
        // The poll is noted even when nothing is pending; the consumed bit below is set only for a
        // yes.
        SetTriggerStateBits(trigger, kTriggerPolled);
        const uint32_t message = PendingMessage(trigger);
        // The plain query accepts any message, the other two look for their own bit. Message 0x100
        // satisfies the plain and the on query, but not the off query.
        const bool yes = id == kQueryMessage ? message != 0 : (message & (id == kQueryMessageOn ? 0x100u : 0x200u)) != 0;
        if (!yes) return kNo;
        SetTriggerStateBits(trigger, kTriggerConsumed);
        return kYes;
    }
    default: return kNo;
    }
}

// Answers 1 while the script has to wait and 0 once it may go on. A message wait that succeeds
// also marks the message consumed, so calling this is not a pure test.
int XItemHandler::TestEventCondition(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    (void)value;
    const XItemHandlerEvent e(record);
    switch (e.Id()) {
    case kEventHold: return 1;
    case kEventWaitMessage:
        // Without a trigger no message can arrive, so the wait goes on.
        if (!trigger || PendingMessage(trigger) == 0) return 1;
        SetTriggerStateBits(trigger, kTriggerConsumed);
        return 0;
    // An item without the game's physics never counts as riding: this wait then holds on, while
    // the one below lets the script pass at once.
    case kEventWaitLanded: return RidesCarrier(GetItem()) == 1 ? 0 : 1;
    case kEventWaitCarried: return RidesCarrier(GetItem()) == 1 ? 1 : 0;
    case kEventWaitMessageBits: {
        const uint32_t bits = e.Arg(0), message = trigger ? PendingMessage(trigger) : 0;
        // All the asked bits must be present, not just one: asking for 0x300 keeps waiting on
        // message 0x100 and passes on 0x301. Bits of 0x10000 and above are refused outright.
        if (bits >= 0x10000 || message == 0 || (message & bits) != bits) return 1;
        SetTriggerStateBits(trigger, kTriggerConsumed);
        return 0;
    }
    default: return 0;
    }
}

int XItemHandler::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    switch (e.Id()) {
    case kEventHold:
    case kEventWaitMessage:
    case kEventWaitLanded:
    case kEventWaitCarried:
    case kEventWaitMessageBits: return TestEventCondition(record, value, trigger);
    case kEventLoadFiles:
    case kEventReleaseFiles:
        for (int i = 0; i < 8; ++i) {
            const HashCode code = e.Arg(i);
            if (code == kNoGeoFile || code == kNone) continue;
            KWGeoFile* file = GetGeoFile(code);
            // Each file is loaded only if it is not loaded yet and released only if it is, so an
            // event that repeats does not ask for the same thing twice.
            const bool loaded = file && file->GetState() == KWFile::Loaded;
            if (e.Id() == kEventLoadFiles && !loaded) LoadGeoFile(code, true, 0);
            if (e.Id() == kEventReleaseFiles && loaded) ReleaseGeoFileByHash(code, false);
        }
        return 0;
    case kEventFireOutputs:
        if (trigger) SetTriggerStateBits(trigger, kTriggerOutputsPending);
        return 0;
    case kEventSendToLinks:
        // Both the message and the link mask must be nonzero; with either missing there is nothing
        // to send or nobody to receive it.
        if (trigger && e.Arg(0) != 0 && e.Arg(1) != 0) SendMessageToLinks(trigger, e.Arg(0), e.Arg(1));
        return 0;
    case kEventSpawnPickup: {
        const int32_t count = e.ArgInt(1);
        XItem* item = GetItem();
        if (count >= 0 && e.Arg(0) != kNone && item)
            SpawnPickup(item->m_Position, item->m_Rotation, e.Arg(0), count, -1, -1);
        return 0;
    }
    case kEventEffect:
    case kEventEffect2: CreateEffect(e.Arg(0), e.Arg(1)); return 0;
    case kEventItemEffect: AttachItemEffect(e.Arg(0), e.Arg(1), e.Arg(2), int32_t(e.Arg(3))); return 0;
    case kEventHeatHaze:
        // The argument says whether to skip, so 0 is the value that adds the haze.
        if (e.Arg(0) != kNone) AddHeatHaze(e.Arg(0) != 0);
        return 0;
    case kEventExplosion: SpawnExplosion(e.Arg(0)); return 0;
    case kEventMessage: ShowEventMessage(e, value, false); return 0;
    case kEventRemove:
    case kEventEnd:
        // Kill only marks the item, so this handler and the item still exist when the trigger is
        // told and the event returns.
        RemoveItem();
        if (trigger) OnItemRemovedByScript(trigger);
        return 1;
    case kEventGiveItems: GiveInventoryItems(e); return 0;
    case kEventTakeItems: TakeInventoryItems(e); return 0;
    case kEventMission: SetMissionState(e); return 0;
    case kEventShake:
        // Bits 1 and 2 of the third argument switch things off: they are negated, so a word of 0
        // passes true for both last parameters.
        if (!(m_HandlerFlags & FLAG_NO_SHAKE))
            if (XGameApp* app = XGameApp::Get())
                app->ShakeCameraAndPad(uint8_t(e.ArgInt(0)), e.ArgInt(1), !(e.Arg(2) & 2), !(e.Arg(2) & 1));
        return 0;
    case kEventRemoveEffect: RemoveEffect(e.Arg(0)); return 0;
    case kEventLoadSubFiles:
    case kEventReleaseSubFiles: {
        // a0 and a4 select the geometry file whose sub-files the arguments after them
        // name; anything else there selects none.
        KWGeoFileHeader* current = nullptr;
        for (int i = 0; i < 8; ++i) {
            const HashCode code = e.Arg(i);
            if (i == 0 || i == 4) {
                const bool isFile = (code >> 16) == 0x0100u && code != kNoGeoFile;
                KWGeoFile* file = isFile ? GetGeoFile(code) : nullptr;
                // A slot that names no loaded file sets this back to null, so the codes after it
                // are skipped and not applied to the file chosen before.
                current = file && file->GetState() == KWFile::Loaded ? file->GetImage() : nullptr;
                continue;
            }
            // Sub-file codes carry 0x0800 in their upper half and a nonzero lower half; other
            // values, kNone among them, are passed over.
            if ((code >> 16) != 0x0800u || code == 0x08000000u || !current) continue;
            const int32_t state = current->GetSubFileState(code, false);
            if (e.Id() == kEventLoadSubFiles && state == 0) current->LoadSubFile(code, true, 0);
            if (e.Id() == kEventReleaseSubFiles && state != 0) current->ReleaseSubFile(code);
        }
        return 0;
    }
    default: return 0;
    }
}

// ----- Inventory and missions of the player -----

void XItemHandler::GiveInventoryItems(const XItemHandlerEvent& e)
{
    if (e.Arg(0) != 0 || !g_PlayerItem || !g_PlayerHandler) return;
    HashCode id = e.Arg(1);
    int32_t count = e.ArgInt(2), mode = 0;
    // Without a main id the alternative one in argument 3 is given instead, always exactly one and
    // with no mode applied.
    if (id == kNone) {
        id = e.Arg(3);
        count = 1;
    } else {
        mode = int32_t(e.Arg(4));
    }
    XInventoryTable* table = g_PlayerHandler->GetInventoryTable(id);
    if (!table) return;
    // A count of 0 is let through for collections only; everything else needs at least 1.
    if (count < 1 && !(count == 0 && table->IsCollection(id))) return;
    if (mode == 1) {
        // Mode 1 fills up to the count instead of adding it: asking for 5 while 3 are held adds 2,
        // and holding 5 or more adds none.
        const int32_t held = table->GetCount(id);
        if (held >= count) return;
        count -= held;
    } else if (mode == 2) {
        return;
    }
    table->Add(id, count);
}

void XItemHandler::TakeInventoryItems(const XItemHandlerEvent& e)
{
    const HashCode id = e.Arg(1);
    if (e.Arg(0) != 0 || !g_PlayerItem || !g_PlayerHandler || id == kNone) return;
    XInventoryTable* table = g_PlayerHandler->GetInventoryTable(id);
    if (!table) return;
    const int32_t count = e.ArgInt(2);
    // A count below 1 takes the whole record away, however many are held.
    if (count < 1)
        table->RemoveRecordByKey(id);
    else
        table->Remove(id, count);
}

void XItemHandler::SetMissionState(const XItemHandlerEvent& e)
{
    const HashCode mission = e.Arg(0);
    // Mission codes have 0x5400 in the upper half and something in the lower. Any other code
    // leaves the missions alone, yet the third argument below is still looked at.
    if (mission != 0x54000000u && (mission >> 16) == 0x5400u && g_PlayerItem && g_PlayerHandler) {
        XMissionTable& missions = g_PlayerHandler->m_Missions;
        switch (e.Arg(1)) {
        case 1: missions.ActivateMission(mission); break;
        case 3: missions.CompleteMission(mission); break;
        case 2: missions.CloseMission(mission); break;
        default: break;
        }
        if (g_Hud) g_Hud->RefreshInventoryViews();
    }
    const int32_t a2 = int32_t(e.Arg(2));
    // The sign test keeps an argument of all ones (-1) from counting as a request, although its
    // lowest bit is set.
    if (a2 > 0 && (a2 & 1))
        if (XGameApp* app = XGameApp::Get()) app->ClearCurrentMission();
}

// ----- Targets, files, effects -----

float XItemHandler::GetTargetScore(const XItem* other, float maxAngle, float range)
{
    const XItem* item = GetItem();
    if (!item || !other) return -1.0f;
    const float dx = item->m_Position.x - other->m_Position.x, dy = item->m_Position.y - other->m_Position.y,
                dz = item->m_Position.z - other->m_Position.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (std::fabs(dx) > range || std::fabs(dy) > range || std::fabs(dz) > range || d2 > range * range) return -1.0f;
    // Falls with the square of the distance: 5 away with a range of 10 gives 1 - 25 / 100 = 0.75.
    // A range of 0 is caught here so that two items at the same point do not divide 0 by 0.
    float closeness = 1.0f - (range != 0.0f ? d2 / (range * range) : 1.0f);
    if (closeness < 0.0f) closeness = 0.0f;
    // The angle between the other item's heading and the direction from it to this item, so 0
    // means it looks straight at this one.
    const float delta = WrapAngleByLoops(std::atan2(dx, dz) - other->m_Rotation.y);
    if (std::fabs(delta) > maxAngle && maxAngle != kNoAngleLimit) return -1.0f;
    constexpr float pi = std::numbers::pi_v<float>;
    // At closeness 0.75 and looking straight over, the score is 37.5 + 75 = 112.5; with its back
    // turned (an angle of pi) only the 37.5 remain.
    return closeness * 50.0f + (pi - std::fabs(delta)) / pi * 75.0f;
}

bool XItemHandler::EnsureFileLoaded(HashCode code) { return EnsureGeoFileLoading(code, KWFixedString("")); }

bool XItemHandler::UnloadFile(HashCode code) { return UnloadGeoFile(code, KWFixedString("XItemHandler")); }

bool XItemHandler::EnsureSubFileLoaded(HashCode code, HashCode subFile)
{
    return EnsureGeoSubFileLoading(code, subFile, KWFixedString(""));
}

void XItemHandler::RemoveItem()
{
    if (XItem* item = GetItem()) item->Kill();
}

bool XItemHandler::ShowEventMessage(const XItemHandlerEvent& e, uintptr_t sender, bool forced)
{
    if (!g_Hud) return false;
    // Bit 0 of argument 1 picks the frame count in argument 2; otherwise the event's own length
    // plus one is used. The sender's speed then scales it: 60 frames at speed 2 show for 30.
    // SenderSpeed never returns 0, so the division holds.
    const float frames = (e.Arg(1) & 1) ? float(e.Arg(2)) : float(e.LengthInFrames()) + 1.0f;
    return g_Hud->ShowMessage(e.Arg(0), frames / SenderSpeed(sender), e.ArgInt(3), e.Arg(4), e.Arg(5), forced);
}

XItem* XItemHandler::SpawnListedItem(HashCode file, int32_t entity, int32_t kind, const KWVector& position,
                                     const KWVector& rotation, const KWClassRecord* handlerClass, uint32_t envMask,
                                     uint32_t gameMask)
{
    // Both 0 and -1 mean not set, for the file as well as the entity. The file must be ready
    // before GetGeoFile is asked for it; otherwise the caller gets null.
    if (file == 0 || file == kNone || entity == 0 || entity == -1 || !EnsureFileLoaded(file)) return nullptr;
    return PlaceSpawnedItem(GetGeoFile(file), entity, handlerClass, envMask, gameMask, kind, position, rotation);
}

XItem* XItemHandler::SpawnModelItem(const KWVector& position, const KWVector& rotation, int32_t entity,
                                    KWGeoFile* file)
{
    XItem* own = GetItem();
    // Without a file the entity is taken from the same file as this handler's own item.
    if (!file && own) file = own->m_GeoRef.m_pFile;
    XItem* item = XGameItemEnv::CreateItem(file, entity, &XItemHandler_Script::s_Class);
    if (!item) return nullptr;
    KWItemAnimator* animator = CreateItemAnimator(file, HashCode(entity));
    if (!animator) {
        // The item has not been added to the environment yet, so it can be deleted directly here.
        delete item;
        return nullptr;
    }
    item->AddAnimator(animator);
    if (IsKindOf(item->m_pHandler, &XItemHandler_Script::s_Class)) {
        auto* script = static_cast<XItemHandler_Script*>(item->m_pHandler);
        script->CollectLabels(nullptr);
        script->SetScriptTime(0.0f);
    }
    item->SetFadeLevel(1.0f);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, 20);
    item->m_Rotation = rotation;
    item->m_Position = position;
    item->m_WorldValid = 0;
    return item;
}

XItem* XItemHandler::SpawnModelItemHere(int32_t entity, KWGeoFile* file)
{
    XItem* own = GetItem();
    if (!own) return nullptr;
    return SpawnModelItem(own->m_Position, own->m_Rotation, entity, file);
}

XItem* XItemHandler::SpawnModelItemFromFile(const KWVector& position, const KWVector& rotation, int32_t entity,
                                            HashCode code)
{
    KWGeoFile* file = GetGeoFile(code);
    if (!file || file->GetState() != KWFile::Loaded) return nullptr;
    return SpawnModelItem(position, rotation, entity, file);
}

// Makes a pickup from its definition. A kind or entity of -1 means choose it here, which is what
// the spawn event passes for both; the kind comes from the pickup code and the model from the
// definition, place and level. Callers must expect null.
XItem* XItemHandler::SpawnPickup(const KWVector& position, const KWVector& rotation, HashCode pickup, int32_t value,
                                 int32_t kind, int32_t entity)
{
    if (pickup == kNone) return nullptr;
    if (kind == -1) kind = GetPickupKindCode(pickup);
    if (kind == -1) return nullptr;
    // Scrap pickups also join game list 10.
    const uint32_t scrapList = kind == kScrapPickupKind ? 0x400u : 0u;
    XGameApp* app = XGameApp::Get();
    const XPickupDefinition* row = FindPickupDefinition(app ? app->GetPickupDefinitions() : nullptr, pickup);
    if (!row) return nullptr;
    if (entity == -1) {
        const float at[3] = {position.x, position.y, position.z};
        entity = int32_t(ChoosePickupModel(row->m_Model, at, kind, app->m_LevelKind, HashCode(app->m_CurrentLevel)));
    }
    if (!EnsureFileLoaded(row->m_File)) return nullptr;
    // A definition without a file (code 0 or -1) has no model to show.
    KWGeoFile* file = GetGeoFile(row->m_File);
    if (!file || !file->GetImage()) return nullptr;
    // Game mask 0x10 is list 4; scrap adds 0x400, giving 0x410 for lists 4 and 10. The environment
    // mask is 0, so no environment list is asked for.
    XItem* item =
        PlaceSpawnedItem(file, entity, &XItemHandler_Pickup::s_Class, 0, scrapList | 0x10u, kind, position, rotation);
    if (!item) return nullptr;
    item->CullMode() = 1;
    item->CullResult() = 0;
    item->SetFadeLevel(1.0f);
    app->AddToFileList(row->m_File);
    if (IsKindOf(item->m_pHandler, &XItemHandler_Pickup::s_Class)) {
        auto* handler = static_cast<XItemHandler_Pickup*>(item->m_pHandler);
        handler->m_PickupId = pickup;
        handler->m_Amount = value;
        handler->CollectLabels(nullptr);
        handler->SetScriptTime(0.0f);
        // A dropped pickup is timed: it fades over its last second and ends; a plain
        // model (an entity code) has no script.
        handler->m_PickupFlags = XItemHandler_Pickup::PICKUP_TIMED;
        // Bit 0x2000000 of the entity code marks the plain model. The flag is added to the timed
        // one and does not replace it.
        if (uint32_t(entity) & 0x2000000u) handler->m_PickupFlags |= XItemHandler_Pickup::PICKUP_MODEL;
    }
    return item;
}

void XItemHandler::SetScriptParticleEmission(uint8_t stopped, HashCode particle)
{
    XItem* item = GetItem();
    // Only the first animator is looked at; if it is not a script, nothing happens.
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    if (!IsKindOf(first, &KWItemAnimator_Script::s_Class)) return;
    auto* script = static_cast<KWItemAnimator_Script*>(first);
    for (int i = 0; i < script->m_ChannelCount; ++i) {
        KWItemAnimator* animator = script->Channel(i)->m_pAnimator;
        if (!IsKindOf(animator, &KWItemAnimator_Particle::s_Class)) continue;
        auto* emitter = static_cast<KWItemAnimator_Particle*>(animator);
        // With kNone every particle channel of the script is switched; otherwise only those whose
        // code matches, and a channel without a loaded image cannot match.
        if (particle != kNone) {
            // The channel may name its particle by index: compare the code it resolves to.
            const KWGeoFile* file = emitter->m_GeoRef.m_pFile;
            const KWGeoFileHeader* image = file ? file->GetImage() : nullptr;
            if (!image || image->ResolveHashCode(emitter->m_GeoRef.m_Code) != particle) continue;
        }
        if (KWBaseParticleSys* system = emitter->FindParticleSys()) system->m_Stopped = stopped;
    }
}

bool XItemHandler::SpawnExplosion(HashCode kind)
{
    // Explosion codes have 0x5200 in the upper half and a nonzero lower half.
    if (kind == 0 || kind == kNone || kind == 0x52000000u || (kind >> 16) != 0x5200u) return false;
    // A hittable's impact item is the item its hit test recorded, while it is valid.
    XItem* impact = nullptr;
    if (IsKindOf(this, &XItemHandler_Hittable::s_Class))
        impact = g_GameItemEnv.ValidateItem(static_cast<XItemHandler_Hittable*>(this)->m_HitTest.m_pHitItem);
    // The leading :: picks the free function; without it the name would find this member instead.
    return ::SpawnExplosion(this, kind, nullptr, impact);
}

void XItemHandler::CreateEffect(HashCode code, HashCode parameter)
{
    if (code != kNone) m_Effects.CreateEffect(code, parameter);
}

int XItemHandler::MarkerList(int32_t list, const HashCode** ids)
{
    // Static because the caller receives a pointer to it that must outlast this call.
    static const HashCode kList1[2] = {0x0E000009u, 0x0E000001u};
    *ids = list == 1 ? kList1 : nullptr;
    return list == 1 ? 2 : 0;
}

void XItemHandler::AttachItemEffect(HashCode code, HashCode parameter, HashCode marker, int32_t markerList)
{
    if (code == kNone || parameter == kNone) return;
    const HashCode* ids = &marker;
    // A given marker wins and makes a list of one, pointing at the parameter itself. Only without
    // a marker is the numbered list used, and any number but 1 yields an empty one.
    const int n = marker == kNone ? MarkerList(markerList, &ids) : 1;
    m_Effects.CreateItemEffect(ids, n, code, parameter);
}

void XItemHandler::AddHeatHaze(bool skip)
{
    // At most one haze per item, so an event that repeats does not stack them.
    if (skip || m_Effects.HasEffect(XEffectList::kHeatHaze)) return;
    m_Effects.CreateHeatHazeEffect(1.0f, 2.0f, nullptr);
}

void XItemHandler::RemoveEffect(HashCode code)
{
    if (code != kNone) m_Effects.MarkHashEffectForRemoval(code);
}

// ----- Sounds, placement, lighting -----

void XItemHandler::PlaySound(HashCode id, bool keep, int32_t volume)
{
    XItem* item = GetItem();
    if (id == kNone || !item) return;
    // A kept sound becomes a record that UpdateSounds supplies with the item's position each
    // frame; the other kind is given its position only once, here.
    if (keep)
        m_Sounds.AddSound(id, item->m_Position, volume);
    else
        m_Sounds.PlayAt(id, item->m_Position, volume);
}

void XItemHandler::StopSound(HashCode id)
{
    if (id != kNone) m_Sounds.StopSound(id);
}

void XItemHandler::UpdateSounds()
{
    if (XItem* item = GetItem()) m_Sounds.Update(item->m_Position);
}

void XItemHandler::AddRotation(const KWVector& delta)
{
    XItem* item = GetItem();
    if (!item) return;
    item->m_Rotation = {item->m_Rotation.x + delta.x, item->m_Rotation.y + delta.y, item->m_Rotation.z + delta.z,
                        item->m_Rotation.w + delta.w};
    item->m_WorldValid = 0;
}

bool XItemHandler::GetHeightAboveGround(float* out) const
{
    const XItem* item = GetItem();
    // Reads the last shadow query and casts none itself, so the height is only as fresh as that
    // query. On false, *out is left untouched.
    if (!item || !(m_ShadowQuery.m_ResultFlags & 0x01)) return false;
    *out = item->m_Position.y - m_ShadowQuery.m_Results[0].m_Height;
    return true;
}

const KWShadowCastHit* XItemHandler::GetBestShadowHit(const KWShadowCastQuery& query) const
{
    const bool first = query.m_ResultFlags & 0x01, second = query.m_ResultFlags & 0x02;
    // Takes the higher of the two hits, as each is valid only if its result bit is set; at equal
    // heights the first one wins.
    if (second && (!first || query.m_Results[1].m_Height > query.m_Results[0].m_Height)) return &query.m_Results[1];
    return first ? &query.m_Results[0] : nullptr;
}

void XItemHandler::SetLightColour(const KWVector& colour)
{
    XItem* item = GetItem();
    if (!item) return;
    item->m_RenderState.flags = uint16_t((item->m_RenderState.flags | RENDER_CUSTOM_LIT) & ~RENDER_TRANSLUCENT);
    item->m_RenderState.colour[0] = colour.x;
    item->m_RenderState.colour[1] = colour.y;
    item->m_RenderState.colour[2] = colour.z;
    item->m_RenderState.colour[3] = colour.w;
}

void XItemHandler::PointItemAtLightSet()
{
    XItem* item = GetItem();
    if (!item) return;
    // The render state holds the address of the light set inside this handler, so the handler must
    // outlive the item's use of it and must not move in memory.
    item->m_RenderState.texture = Platform::ToAddr32(&m_Lighting.m_LightSet);
    item->m_RenderState.flags |= RENDER_LIGHT_SET;
}

void XItemHandler::CopyLighting(const XItemLighting& block)
{
    // The values are copied and the item is then pointed at this handler's own block, so the
    // source may go away or change afterwards.
    m_Lighting = block;
    if (XItem* item = GetItem()) item->m_RenderState.flags |= RENDER_CUSTOM_LIT;
    PointItemAtLightSet();
}

void XItemHandler::CopyLightingFrom(const XItemHandler* other)
{
    if (!other) return;
    CopyLighting(other->m_Lighting);
    XItem* item = GetItem();
    const XItem* from = other->GetItem();
    if (item && from) {
        constexpr uint16_t copied = RENDER_CUSTOM_LIT | RENDER_TRANSLUCENT;
        // Only the two copied bits are taken over, cleared as well as set; the item's other render
        // flags stay its own.
        item->m_RenderState.flags = uint16_t((item->m_RenderState.flags & ~copied) | (from->m_RenderState.flags & copied));
    }
    PointItemAtLightSet();
}

void XItemHandler::UpdateLighting(uint32_t flags, bool useFloor)
{
    XItem* item = GetItem();
    if (!item) return;
    item->m_RenderState.flags |= RENDER_CUSTOM_LIT;
    // A floor whose material has bit 0x4000 gives no new sample, and Compute then works with what
    // m_Lighting already holds. The sample must come before Compute to count in this call.
    if (useFloor)
        if (const KWShadowCastHit* hit = GetBestShadowHit(m_ShadowQuery);
            hit && !(hit->m_FaceHit.GetMaterial() & 0x4000))
            m_Lighting.SampleFloor(hit->m_FaceHit, item->m_Position);
    m_Lighting.Compute(item->m_Position, flags);
    PointItemAtLightSet();
}

void XItemHandler::CastShadowQuery(uint32_t levelFlags)
{
    XItem* item = GetItem();
    if (!item) return;
    const KWVector& p = item->m_Position;
    // Starts one unit above the item, so that ground level with its position is still below the
    // start. An item at height 10 starts at 11 with limits of -40 and 60.
    m_ShadowQuery.Init({p.x, p.y + 1.0f, p.z, p.w}, p.y - 50.0f, p.y + 50.0f, 0, levelFlags);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->ShadowCastMap(&m_ShadowQuery);
}

bool XItemHandler::ProbeGroundAndLight()
{
    // The cast must come first: UpdateLighting takes its floor hit from the query stored here.
    CastShadowQuery(KWLevelChoice::kUseEntity);
    UpdateLighting(XItemLighting::COMPUTE_SNAP, true);
    return true;
}

// A simpler way of lighting than UpdateLighting: the floor's ambient colour goes straight into the
// render state, without Compute and without the light set. With no floor found, a middle grey
// stands in so the item is not left with an old colour.
void XItemHandler::LightFromFloor()
{
    XItem* item = GetItem();
    if (!item) return;
    CastShadowQuery(0);
    if (const KWShadowCastHit* hit = GetBestShadowHit(m_ShadowQuery))
        m_Lighting.SampleFloor(hit->m_FaceHit, item->m_Position);
    else
        m_Lighting.m_TargetAmbient = {0.5f, 0.5f, 0.5f, 1.0f};
    item->m_RenderState.flags |= RENDER_CUSTOM_LIT;
    const KWVector& c = m_Lighting.m_TargetAmbient;
    item->m_RenderState.colour[0] = c.x;
    item->m_RenderState.colour[1] = c.y;
    item->m_RenderState.colour[2] = c.z;
    item->m_RenderState.colour[3] = c.w;
}
