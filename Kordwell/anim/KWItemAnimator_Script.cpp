/*
 * Plays a timeline of events stored in a geo file, starting, evaluating and stopping the animators
 * held by its channels. Bind lays out one memory block of channel records, curve states and loop
 * counters, and GetScript yields null until that has succeeded. Update lets RunEvents run the
 * events due at the cursor m_EventOffset, evaluate the running channels and advance m_Time, which
 * counts frames; finished channels are reaped afterwards. JumpToFrame, SeekBackward and Restart
 * move time and cursor together and bring the channels into line. A channel start records
 * m_EventOffset as its start event, so the cursor must stand on that event first.
 */
#include "Kordwell/anim/KWItemAnimator_Script.h"

#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Camera.h"
#include "Kordwell/anim/KWItemAnimator_Collision.h"
#include "Kordwell/anim/KWItemAnimator_DynLight.h"
#include "Kordwell/anim/KWItemAnimator_Sound.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWLocatorIdentity.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/core/KWLog.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWLight.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemHandler.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// A file can be known while its image is absent, so both are checked before anything is looked up
// in it.
bool Loaded(KWGeoFile* file) { return file && file->GetImage(); }

// The file an event names (-1: the script's own).
KWGeoFile* EventFile(KWGeoFile* own, int32_t code) { return code == -1 ? own : GetGeoFile(HashCode(code)); }

// Event types whose channel a jump or restart re-establishes.
bool IsRestartable(uint8_t t) { return (t >= 1 && t <= 7) || t == 9 || t == 10 || t == 13 || t == 15; }

// Events sit on whole frames while time is fractional: at time 7.9 the events of frame 7 are due
// and those of frame 8 are not.
int FrameOf(float f) { return int(std::trunc(f)); }

}  // namespace

// The address of this record identifies the class; CreateChannelAnimator tests against it before
// casting a nested animator to KWItemAnimator_Script.
const KWClassRecord KWItemAnimator_Script::s_Class = {&KWItemAnimator::s_Class, "KWItemAnimator_Script",
                                                      sizeof(KWItemAnimator_Script), &KWItemAnimator_Script::Create,
                                                      nullptr};

void* KWItemAnimator_Script::Create()
{
    // Raw memory with placement new: a failed allocation gives null instead of running the
    // constructor.
    void* mem = MemAlloc(sizeof(KWItemAnimator_Script));
    return mem ? new (mem) KWItemAnimator_Script() : nullptr;
}

// Time -1 marks a script that has not been bound; Bind sets it to 0.
KWItemAnimator_Script::KWItemAnimator_Script() : m_Serial(NextLocatorIdentity()) { m_Time = -1.0f; }

KWItemAnimator_Script::~KWItemAnimator_Script() { Unbind(); }

// Looks the script up again on each call instead of keeping a pointer, so it turns null as soon as
// the file's image is gone, even while channels still exist. Callers have to test the result.
const KWGeoScript* KWItemAnimator_Script::GetScript() const
{
    if (!m_pChannels || !Loaded(m_GeoRef.m_pFile)) return nullptr;
    const KWGeoTableEntry* e = m_GeoRef.FindScript();
    return e ? e->Target<KWGeoScript>() : nullptr;
}

KWItemHandler* KWItemAnimator_Script::Handler() { return FindParentItemHandler(); }

// One mask bit per event type: type 5 tests bit 5. The & 31 keeps the shift within the 32-bit
// mask, so type 33 would share bit 1.
bool KWItemAnimator_Script::EventEnabled(const KWScriptEvent* e) const { return (m_EnabledMask >> (e->m_Type & 31)) & 1u; }

// ----- Binding -----

bool KWItemAnimator_Script::Bind(KWGeoFile* file, uint32_t hashCode)
{
    // The old binding goes first, so every failure below leaves the script unbound, at time 0 and
    // with all event types enabled.
    Unbind();
    m_Time = 0.0f;
    m_EventOffset = 0;
    m_PlayState = 0;
    m_EnabledMask = 0xFFFFFFFFu;
    if (!Loaded(file)) return false;
    const KWGeoTableEntry* entry = file->GetImage()->FindScript(hashCode);
    const KWGeoScript* script = entry ? entry->Target<KWGeoScript>() : nullptr;
    if (!script) return false;

    const int records = script->m_RecordCount;
    // One block holds three parts in a row: the channel records, the track states of all channels,
    // then the 4-byte loop counters.
    const size_t statesAt = sizeof(KWScriptChannel) * size_t(records);
    const size_t countersAt = statesAt + sizeof(KWCurveTrackState) * size_t(script->m_StateTotal);
    const size_t total = countersAt + 4 * size_t(script->m_CounterCount);
    // An empty script still gets 4 bytes, because a null m_pChannels means unbound to GetScript
    // and Unbind.
    auto* block = static_cast<uint8_t*>(MemAlloc(uint32_t(total ? total : 4)));
    if (!block) return false;
    // Zeroed counters matter to RunLoopEvent, which takes a counter of 0 as a loop that has not
    // been entered yet.
    std::memset(block, 0, total);
    m_pChannels = reinterpret_cast<KWScriptChannel*>(block);
    m_pCounters = reinterpret_cast<int32_t*>(block + countersAt);
    m_SelfFlag = uint8_t(script->SelfFlag());
    // The self record, if there is one, comes last and is not counted. With 5 records and a self
    // flag of 1, channels are 0 to 3 and ChannelRecord(4), at index m_ChannelCount, is the
    // script's own.
    m_ChannelCount = uint8_t(records - m_SelfFlag);
    size_t stateByte = statesAt;
    for (int i = 0; i < records; ++i) {
        KWScriptChannel* c = new (block + sizeof(KWScriptChannel) * size_t(i)) KWScriptChannel();
        c->m_Index = uint8_t(i);
        c->m_StateCount = script->ChannelStates(i);
        // The offset is measured from the record itself, not from the block: record 2 stores the
        // state position less two record sizes.
        c->m_StateOffset = uint32_t(stateByte - sizeof(KWScriptChannel) * size_t(i));
        stateByte += sizeof(KWCurveTrackState) * c->m_StateCount;
    }
    // Turns the script's frames per second into frames per time base unit, the factor Update
    // scales its step by.
    m_Speed = script->m_FrameRate / float(TIME_BASE);
    m_GeoRef.Set(file, hashCode);
    m_GeoRef.Invalidate();
    return true;
}

// Stops the channels, frees the block and clears the reference. It does nothing harmful on an
// unbound script, which is why both Bind and the destructor can call it unconditionally.
void KWItemAnimator_Script::Unbind()
{
    if (m_pChannels) {
        const KWGeoScript* script = GetScript();
        // This has to come before the block and the reference are cleared, since GetScript needs
        // both to read the flags.
        if (script && (script->m_Flags & KWGeoScript::kReleaseSounds) && g_SoundClient)
            g_SoundClient->ReleaseVoicesOfInstance(VoiceInstance(), true);
        // The animator is tested afresh at each step because stopping one channel also stops those
        // parented to it, which may be lower in the range.
        for (int i = m_ChannelCount - 1; i >= 0; --i)
            if (ChannelRecord(i)->m_pAnimator) StopChannel(ChannelRecord(i));
        // Track states and counters lie in the same block, so this one call frees them too;
        // m_pCounters is dangling until it is cleared below.
        MemFree(m_pChannels);
    }
    m_pChannels = nullptr;
    m_pCounters = nullptr;
    m_ChannelCount = 0;
    m_SelfFlag = 0;
    m_Attached = KWBitSet128{};
    m_Running = KWBitSet128{};
    m_GeoRef.Set(nullptr, 0);
    m_GeoRef.Invalidate();
}

// ----- Time -----

float KWItemAnimator_Script::GetFrame() const { return GetScript() ? m_Time : -1.0f; }

void KWItemAnimator_Script::SetFrame(float frame)
{
    if (GetScript()) JumpToFrame(frame);
}

float KWItemAnimator_Script::GetTime() const
{
    const KWGeoScript* s = GetScript();
    // Frames divided by frames per second give seconds: frame 45 at rate 30 is 1.5. Unbound
    // scripts report -1, as GetFrame does.
    return s ? m_Time / s->m_FrameRate : -1.0f;
}

void KWItemAnimator_Script::SetTime(float seconds)
{
    if (const KWGeoScript* s = GetScript()) JumpToFrame(seconds * s->m_FrameRate);
}

// Unlike SetTime, which jumps, this plays the events in between, in either direction. An equal
// target changes nothing.
void KWItemAnimator_Script::PlayToTime(float seconds)
{
    const KWGeoScript* s = GetScript();
    if (!s) return;
    const float target = seconds * s->m_FrameRate;
    if (target < m_Time) {
        SeekBackward(target);
    } else if (target > m_Time) {
        m_Time = target;
        // Time already stands at the target, so a step of 0 runs the events up to it and evaluates
        // the channels there without moving further.
        RunEvents(0.0f);
        ReapFinishedChannels();
    }
}

void KWItemAnimator_Script::Update()
{
    RunEvents(g_FrameRate.scaledAOverRate * m_Speed);
    // Comes after the events and the evaluation, so a channel that asked for removal during them
    // is gone before the base update runs.
    ReapFinishedChannels();
    KWItemAnimator::Update();
}

// ----- Playback -----

void KWItemAnimator_Script::RunEvents(float step)
{
    const KWGeoScript* script = GetScript();
    if (!script) return;
    int run = 0;
    for (;;) {
        const KWScriptEvent* e = script->EventAt(m_EventOffset);
        // Disabled events are stepped over without waiting for their frame. The end record is
        // exempt, since nothing follows it.
        if (!EventEnabled(e) && e->m_Type != 18) {
            m_EventOffset += e->m_Length;
            continue;
        }
        // Fast forward drags time to each event instead of waiting for it, until a handler answers
        // 4, an event holds the script or the end is reached.
        if (m_PlayState == kFastForward) {
            m_Time = e->m_Frame;
        } else if (e->m_Frame > FrameOf(m_Time)) {
            EvaluateChannels();
            m_Time += step;
            if (m_PlayState != kFastForward) return;
            continue;
        }
        // The bound on one update's events: the next update goes on from here.
        if (++run > kMaxEventsPerUpdate) return;
        if (!EventEnabled(e)) return;  // a disabled end record holds the script
        int code = 0;
        // Remembered because running an event may move the cursor by itself, through a jump or a
        // restart.
        const int32_t before = m_EventOffset;
        RunEvent(e, &code);
        // The cursor stays on the end record, so a script left there posts its end event again on
        // each update.
        if (e->m_Type == 18) return;
        // A positive code holds the script: cursor and time stay put and the same event runs again
        // at the next update.
        if (code > 0) return;
        // A negative code means the cursor has been moved already, so the loop goes on from the
        // new place.
        if (code < 0) continue;
        if (m_EventOffset == before) m_EventOffset += e->m_Length;
    }
}

// Dispatches on the event type. Only handler and loop events write *code; for the others it keeps
// the caller's 0, which means carry on with the next record.
void KWItemAnimator_Script::RunEvent(const KWScriptEvent* e, int* code)
{
    const KWGeoScript* script = GetScript();
    switch (e->m_Type) {
    case 1: StartSelfChannel(script, e); break;
    case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 13: case 15: StartChannel(script, e); break;
    case 5:
        // Sounds passed during fast forward are not started, otherwise they would all play at
        // once.
        if (m_PlayState != kFastForward) StartChannel(script, e);
        break;
    case 10: StartCameraChannel(script, e); break;
    case 11: *code = RunHandlerEvent(e); break;
    case 12:
        if (KWItemHandler* h = Handler())
            h->ReservedOperation2(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(this));
        break;
    case 16: *code = RunLoopEvent(e); break;
    case 17:
        // Byte 8 holds the number of channels to stop and their indices follow from byte 9.
        for (int i = 0; i < e->Bytes()[8]; ++i) StopChannelAtEvent(script, e, e->Bytes()[9 + i]);
        break;
    case 18:
        if (KWItemHandler* h = Handler()) {
            // A made-up handler event: type 11, name hash -1, byte 16 zero. Its length byte
            // covers the whole record, since handlers read nothing past a record's length.
            alignas(4) static uint8_t s_End[20];
            // The buffer is static and shared by all scripts, so it is filled anew for each post.
            std::memset(s_End, 0, sizeof s_End);
            s_End[0] = 11;
            s_End[1] = sizeof s_End;
            std::memset(s_End + 12, 0xFF, 4);
            h->PostEvent(reinterpret_cast<uintptr_t>(s_End), reinterpret_cast<uintptr_t>(this));
        }
        break;
    default: break;
    }
}

// Translates the handler's answer: 1 holds, 2 restarts from the beginning, 3 begins fast forward,
// 4 ends it at this event's frame, anything else carries on. Without a handler the event is passed
// over.
int KWItemAnimator_Script::RunHandlerEvent(const KWScriptEvent* e)
{
    KWItemHandler* h = Handler();
    if (!h) return 0;
    const int32_t before = m_EventOffset;
    const int answer = h->PostEvent(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(this));
    switch (answer) {
    case 1: return 1;
    case 2: Restart(0); return -1;
    case 3: m_PlayState = kFastForward; break;
    case 4:
        m_PlayState = 0;
        m_Time = e->m_Frame;
        break;
    default: break;
    }
    // The handler may have jumped the script during the call; -1 then stops RunEvents from
    // stepping past the new position.
    return m_EventOffset != before ? -1 : 0;
}

// Mode 3 asks the handler first: 0 leaves the loop, 1 holds, 2 restarts. Other answers, other
// modes and a missing handler fall through to the counter.
int KWItemAnimator_Script::RunLoopEvent(const KWScriptEvent* e)
{
    const uint8_t mode = e->Bytes()[12];
    if (mode == 3) {
        if (KWItemHandler* h = Handler()) {
            const int answer = h->HandleQuery(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(this));
            if (answer == 0) return 0;
            if (answer == 1) return 1;
            if (answer == 2) {
                Restart(0);
                return -1;
            }
        }
    }
    int32_t& counter = m_pCounters[e->Bytes()[13]];
    // The counter gives the number of jumps back. With a count of 3 it is loaded as 3 and jumps,
    // then jumps at 2 and 1, and at 0 goes on, so the section plays four times. Ending at 0 also
    // arms it for the next visit. A count of 0 or less reloads each time and loops without end.
    if (counter <= 0) {
        counter = e->Read<int32_t>(16);
    } else if (--counter == 0) {
        return 0;
    }
    JumpToFrame(float(e->Read<uint32_t>(20)));
    return -1;
}

void KWItemAnimator_Script::StopChannelAtEvent(const KWGeoScript* script, const KWScriptEvent* e, int index)
{
    KWScriptChannel* c = ChannelRecord(index);
    // Fast forward skips the regular evaluation, so a curve with flag 0x200 is evaluated once at
    // the stop event's frame, while its animator still exists.
    if (m_PlayState == kFastForward && m_Attached.Test(index)) {
        uint32_t second;
        std::memcpy(&second, script->CurveBlock(c->m_Curve) + 8, 4);
        if (second & 0x200) EvaluateChannel(c, script, float(e->m_Frame));
    }
    StopChannel(c);
}

void KWItemAnimator_Script::EvaluateChannel(KWScriptChannel* c, const KWGeoScript* script, float frame)
{
    // A child runs on its parent's local time, matching Begin, which stores the child's start
    // relative to the parent's start.
    if (c->m_Parent != 255) frame = ChannelRecord(c->m_Parent)->m_LocalTime;
    c->Evaluate(this, script, frame);
}

void KWItemAnimator_Script::EvaluateChannels()
{
    const KWGeoScript* script = GetScript();
    if (!script) return;
    // The script's own record goes first, always on script time.
    if (m_SelfFlag && ChannelRecord(m_ChannelCount)->m_Self)
        ChannelRecord(m_ChannelCount)->Evaluate(this, script, m_Time);
    // Ascending order matters: a parent with a lower index has its new local time ready when its
    // child reads it.
    for (int i = 0; i < m_ChannelCount; ++i)
        if (m_Running.Test(i)) EvaluateChannel(ChannelRecord(i), script, m_Time);
}

// ----- Channels -----

void KWScriptChannel::Begin(KWItemAnimator_Script* script, const KWScriptEvent* event, bool evaluate)
{
    // Resets the record for a new run and clears its track states. With evaluate set, the first
    // frame is applied at once, which needs the animator to be in place already.
    m_LocalTime = 0.0f;
    m_Curve = event->m_Curve;
    m_Start = event->m_Frame;
    // Start times under a parent are relative: an event at frame 25 below a channel with m_Start
    // 10 gives 15. Type 1 ignores the parent field.
    if (event->m_Parent != 255 && event->m_Type != 1) m_Start -= script->Channel(event->m_Parent)->m_Start;
    m_ActiveTracks = 0xFFFFFFFFu;
    // Taken from the cursor, not from the event pointer, so callers must place m_EventOffset on
    // the event beforehand. Jumps and FindItemByHash rely on it.
    m_StartEvent = script->m_EventOffset;
    std::memset(States(), 0, sizeof(KWCurveTrackState) * m_StateCount);
    if (evaluate) Evaluate(script, script->GetScript(), m_Start);
}

void KWItemAnimator_Script::StartChannel(const KWGeoScript* script, const KWScriptEvent* e)
{
    KWScriptChannel* c = ChannelRecord(e->m_Channel);
    // No evaluation yet, because the animator for this event is only made or chosen below.
    c->Begin(this, e, false);
    m_Running.Set(e->m_Channel);
    c->m_Kind = g_ScriptChannelKinds[e->m_Type];
    // A callback that returns true takes the start over, and no animator is made here.
    if (m_pCallbacks && m_pCallbacks->m_ChannelStart && m_pCallbacks->m_ChannelStart(this, c, script, e)) return;
    CreateChannelAnimator(script, c, e);
}

void KWItemAnimator_Script::StartSelfChannel(const KWGeoScript*, const KWScriptEvent* e)
{
    if (!m_SelfFlag) return;
    m_RotationOrder = KW_EULER_QUAT;
    m_WorldValid = 0;
    KWScriptChannel* c = ChannelRecord(m_ChannelCount);
    // The record points at the script itself. m_Self keeps StopChannel from deleting it as if it
    // were a channel's animator.
    c->m_pAnimator = this;
    c->m_Parent = 255;
    c->m_Self = 1;
    c->Begin(this, e, true);
}

void KWItemAnimator_Script::StartCameraChannel(const KWGeoScript* script, const KWScriptEvent* e)
{
    KWScriptChannel* c = ChannelRecord(e->m_Channel);
    // Cameras are not reused: the old one goes first, so a failed creation leaves the channel
    // stopped.
    StopChannel(c);
    auto* camera = static_cast<KWItemAnimator_Camera*>(KWItemAnimator_Camera::Create());
    if (!camera) return;
    camera->m_GeoRef.Set(m_GeoRef.m_pFile, 0);
    camera->Configure(e);
    AttachChannelAnimator(c, camera, e);
    m_Running.Set(e->m_Channel);
    // Evaluates straight away, which works here because the camera has just been attached; its
    // first frame is applied before the callback sees it.
    c->Begin(this, e, true);
    c->m_Kind = 1;
    if (m_pCallbacks && m_pCallbacks->m_CameraStart) m_pCallbacks->m_CameraStart(this, script, e, camera);
}

namespace {

// Reuses the channel's animator when it is bound to the same file and code, else makes
// a pooled one of the code's kind and binds it (a refused bind deletes it). `reused`,
// when given, tells which of the two happened.
KWItemAnimator* ReuseOrBind(KWScriptChannel* c, KWGeoFile* file, HashCode code, bool* reused = nullptr)
{
    const bool same =
        c->m_pAnimator && c->m_pAnimator->m_GeoRef.m_pFile == file && c->m_pAnimator->m_GeoRef.m_Code == code;
    if (reused) *reused = same;
    if (same) return c->m_pAnimator;
    KWItemAnimator* a = CreatePooledItemAnimator(code, nullptr);
    if (!a) return nullptr;
    // A refused animator has not been attached anywhere, so it must be deleted here.
    if (!a->Bind(file, code)) {
        DeleteItemAnimator(a);
        return nullptr;
    }
    return a;
}

KWItemAnimator* PlainNode(KWScriptChannel* c, KWGeoFile* file)
{
    // The exact class is compared because every derived animator would also count as a kind of
    // KWItemAnimator.
    if (c->m_pAnimator && c->m_pAnimator->GetClass() == &KWItemAnimator::s_Class) return c->m_pAnimator;
    KWItemAnimator* a = CreatePooledItemAnimator(0xFFFFFFFFu, nullptr);
    if (a) {
        a->m_GeoRef.Set(file, 0);
    }
    return a;
}

}  // namespace

// Makes or reuses the animator for the channel's kind. Leaving the switch with a null result stops
// the channel at the end; the early returns keep a light or sound that is already there exactly as
// it is.
KWItemAnimator* KWItemAnimator_Script::CreateChannelAnimator(const KWGeoScript*, KWScriptChannel* c,
                                                            const KWScriptEvent* e)
{
    KWGeoFile* own = m_GeoRef.m_pFile;
    KWItemAnimator* a = nullptr;
    switch (c->m_Kind) {
    case 0: {
        // Animation: a skeletal animator playing the event's step definition, clamping,
        // advanced by the script through MoveToTime only.
        const uint8_t* def = e->Bytes() + 16;
        KWGeoFile* animFile = EventFile(own, e->Read<int32_t>(28));
        const int32_t bindFileCode = e->Read<int32_t>(20);
        // The two defaults differ: -1 at byte 28 means the script's own file, while -1 at byte 20
        // means the animation's file.
        KWGeoFile* bindFile = bindFileCode == -1 ? animFile : GetGeoFile(HashCode(bindFileCode));
        const HashCode animCode = e->Read<HashCode>(32);
        if (!Loaded(animFile) || !Loaded(bindFile)) break;
        bool reused = false;
        a = ReuseOrBind(c, animFile, animCode, &reused);
        auto* anim = a && a->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class) ? static_cast<KWItemAnimator_Anim*>(a)
                                                                                 : nullptr;
        if (!anim) break;
        // The channel started again on the same anim: its animator plays it afresh on
        // layer 0, so the flags and steps below go to the new controller.
        if (reused) anim->PlayAnim(0, animCode, 3);
        if (!anim->m_Layers[0].m_Controllers.m_pFirst) {
            void* mem = MemAlloc(sizeof(KWItemCtrl_Anim));
            if (mem) anim->m_Layers[0].AddController(new (mem) KWItemCtrl_Anim(animFile, animCode));
        }
        if (KWListNode* n = anim->m_Layers[0].m_Controllers.m_pFirst) {
            KWItemCtrl* ctrl = KWItemCtrl::FromListNode(n);
            if (ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) {
                auto* ac = static_cast<KWItemCtrl_Anim*>(ctrl);
                ac->m_Flags = (ac->m_Flags & ~KWItemCtrl_Anim::kLoop) | KWItemCtrl_Anim::kRootOverride |
                              KWItemCtrl_Anim::kIgnoreSpeeds;
                ac->SetScript(def, uint32_t(e->m_Length - 16));
                // Moves bits 1 to 3 of the byte to bits 8 to 10: 0x02 becomes 0x100 and 0x0E
                // becomes 0x700. With none of them set the controller keeps its value.
                if (def[1] & 0x0E) ac->m_RootOverride = uint16_t((def[1] & 0x0E) << 7);
            }
        }
        a->m_Speed = 0.0f;
        break;
    }
    case 2: case 4: case 9: case 5: {
        KWGeoFile* file = EventFile(own, e->Read<int32_t>(16));
        if (!Loaded(file)) break;
        a = ReuseOrBind(c, file, e->Read<HashCode>(20));
        if (!a) break;
        // Must follow the bind, since a nested script's Bind sets its own speed. With speed 0 such
        // a script's Update passes a step of 0 and does not advance by itself.
        a->m_Speed = 0.0f;
        if (c->m_Kind == 5 && a->GetClass()->IsKindOf(&KWItemAnimator_Script::s_Class))
            static_cast<KWItemAnimator_Script*>(a)->m_pCallbacks = m_pCallbacks;
        break;
    }
    case 3: {
        // Dynamic light: a light of the item environment, placed and coloured each
        // drawing pass by a light animator.
        KWItemEnv* env = KWItemEnv::GetInstance();
        if (!env) break;
        if (c->m_pAnimator) return c->m_pAnimator;
        auto* light = static_cast<KWItemAnimator_DynLight*>(CreatePooledItemAnimator(0x13000000u, nullptr));
        if (!light) break;
        light->m_TransformFlags |= KWPlacementItem::XF_OWN;
        const uint32_t colour = e->Read<uint32_t>(24);
        const float firstRange = e->Read<float>(28), range = e->Read<float>(32);
        KWLight* l = e->Read<int16_t>(16) ? env->CreateDirectedLight(colour, {0, 0, 1, 0}, firstRange, range)
                                         : env->CreatePointLight(colour, firstRange, range);
        if (!l) {
            // Without a light the animator has no use and no owner yet, so it is deleted here.
            DeleteItemAnimator(light);
            break;
        }
        l->m_ZoneOnly = (e->Bytes()[20] >> 1) & 1;
        l->m_InUse = 1;
        l->m_Dirty = 1;
        light->SetLight(l);
        a = light;
        break;
    }
    case 6: {
        const uint8_t count = e->Bytes()[20];
        if (count == 0) break;
        if (c->m_pAnimator) return c->m_pAnimator;
        const uint32_t flags = e->Read<uint32_t>(16);
        // The first sound is the default; flag 0x8000 draws one at random. Codes are 4 bytes each
        // from byte 32, so pick 2 is read at byte 40.
        int pick = 0;
        if (flags & 0x8000) pick = int(g_Random.Next() % count);
        HashCode code = e->Read<HashCode>(32 + 4 * pick);
        // The callback may replace the code, so the type is worked out after it.
        if (m_pCallbacks && m_pCallbacks->m_SoundChoice) m_pCallbacks->m_SoundChoice(this, e, &code);
        const uint32_t type = HashCodeType(code);
        if (type == 26 || type == 28) {
            auto* s = static_cast<KWItemAnimator_Sound*>(CreatePooledItemAnimator(code, nullptr));
            if (!s) break;
            if (!s->Bind(own, code)) {
                DeleteItemAnimator(s);
                break;
            }
            // Flag 0x100 ties the voice to this script's instance, the one whose voices Unbind can
            // release; other sounds get 0.
            s->Start(e->Read<float>(24), e->Read<float>(28), int8_t(e->Bytes()[21]), flags,
                     (flags & 0x100) ? VoiceInstance() : 0);
            a = s;
        } else if (type == 27) {
            // Music is handed to the item environment. No animator results, so the channel is
            // cleared below.
            if (KWItemEnv* env = KWItemEnv::GetInstance())
                env->PlayMapMusic(code, flags, e->Bytes()[23], e->Bytes()[22]);
        }
        break;
    }
    case 7: a = PlainNode(c, own); break;
    case 8:
        if (c->m_pAnimator && c->m_pAnimator->GetClass() == &KWItemAnimator_Collision::s_Class)
            a = c->m_pAnimator;
        else
            a = static_cast<KWItemAnimator*>(KWItemAnimator_Collision::Create());
        if (a) {
            a->m_GeoRef.Set(own, 0);
            // Also done for a reused animator, since the new event may describe something else.
            static_cast<KWItemAnimator_Collision*>(a)->Configure(e);
        }
        break;
    default: return nullptr;
    }
    if (a && (c->m_Kind == 2 || c->m_Kind == 4 || c->m_Kind == 9 || c->m_Kind == 5 || c->m_Kind == 0)) a->Refresh();
    // A null result drops whatever the channel held before and clears its running bit.
    if (a) AttachChannelAnimator(c, a, e);
    else StopChannel(c);
    return a;
}

// Links the animator under its parent channel's animator, or under the script when there is none.
// The channel then owns it until StopChannel deletes it.
void KWItemAnimator_Script::AttachChannelAnimator(KWScriptChannel* c, KWItemAnimator* a, const KWScriptEvent* e)
{
    if (c->m_pAnimator == a) return;
    // Stops before the parent is read: if the parent hung below the old animator, it is deleted
    // with it and its record reads null, so the new one goes to the script.
    if (c->m_pAnimator) StopChannel(c);
    KWItemAnimator* parent = nullptr;
    if (e->m_Parent != 255 && e->m_Parent < m_ChannelCount) {
        parent = ChannelRecord(e->m_Parent)->m_pAnimator;
        // No cycles: a parent that descends from this animator would make it its own
        // ancestor.
        for (KWPlacementItem* p = parent; p; p = p->m_pParent) {
            if (p == a) {
                KWLogWarning("KWItemAnimator_Script: channel %u would be its own ancestor; attached to the script",
                             c->m_Index);
                parent = nullptr;
                break;
            }
        }
    }
    if (parent) {
        a->m_pParent = parent;
        // Channels under a parent live in that animator's child list and not in m_ScriptList;
        // StopChannel must unlink from the same list.
        parent->m_Children.AddHead(&a->m_ListNode);
        c->m_Parent = e->m_Parent;
    } else {
        c->m_Parent = 255;
        a->m_pParent = this;
        m_ScriptList.AddTail(&a->m_ListNode);
    }
    a->m_Flags |= FLAG_HELD;
    a->m_RotationOrder = KW_EULER_QUAT;
    // The placement hangs on a new parent, so a world matrix computed earlier no longer holds.
    a->m_WorldValid = 0;
    c->m_pAnimator = a;
    m_Attached.Set(c->m_Index);
}

// Deletes the channel's animator together with those of channels parented to it. On a channel
// without an animator only the two bits are cleared.
void KWItemAnimator_Script::StopChannel(KWScriptChannel* c)
{
    if (c->m_Self) return;
    if (KWItemAnimator* a = c->m_pAnimator) {
        // Called while the record still points at the living animator, and before the end
        // callbacks of its children.
        if (m_pCallbacks && m_pCallbacks->m_ChannelEnd) m_pCallbacks->m_ChannelEnd(this, c);
        for (int i = 0; i < m_ChannelCount; ++i) {
            KWScriptChannel* other = ChannelRecord(i);
            // Children go first, because their parent pointer and list links refer to the animator
            // about to be deleted.
            if (other != c && other->m_pAnimator && other->m_pAnimator->m_pParent == a) StopChannel(other);
        }
        if (c->m_Parent == 255 && a->m_pParent == this) m_ScriptList.Remove(&a->m_ListNode);
        else if (a->m_pParent) a->m_pParent->m_Children.Remove(&a->m_ListNode);
        a->m_pParent = nullptr;
        // Cleared ahead of the deletion, so the record does not point at a dying animator.
        c->m_pAnimator = nullptr;
        DeleteItemAnimator(a);
    }
    m_Attached.Clear(c->m_Index);
    m_Running.Clear(c->m_Index);
}

void KWItemAnimator_Script::ReapFinishedChannels()
{
    for (int i = 0; i < m_ChannelCount; ++i) {
        KWScriptChannel* c = ChannelRecord(i);
        if (m_Attached.Test(i) && c->m_pAnimator && (c->m_pAnimator->m_Flags & FLAG_REMOVE)) StopChannel(c);
    }
}

void KWItemAnimator_Script::StartByType(const KWGeoScript* script, const KWScriptEvent* e)
{
    if (e->m_Type == 1) StartSelfChannel(script, e);
    else if (e->m_Type == 10) StartCameraChannel(script, e);
    else StartChannel(script, e);
}

// ----- Jumps -----

void KWItemAnimator_Script::JumpToFrame(float f)
{
    const KWGeoScript* script = GetScript();
    if (!script || f == m_Time) return;
    m_Time = f;
    const int frame = FrameOf(f);
    // Holds the last live start event found for each channel. The array and the 128-bit sets both
    // need channel indices below 128.
    const KWScriptEvent* live[128] = {};
    const KWScriptEvent* e = script->FirstEvent();
    while (e->m_Type != 18 && e->m_Frame <= frame) {
        if (IsRestartable(e->m_Type) && EventEnabled(e) && e->IsLiveAt(frame)) {
            const int index = e->m_Type == 1 ? m_ChannelCount : e->m_Channel;
            // The script's own record is left out, so a jump does not start it again.
            if (index < m_ChannelCount) live[index] = e;
        }
        e = e->Next();
    }
    // Events on the target frame count as passed. With events at 0, 10 and 20, a jump to 10 leaves
    // the cursor on the one at 20.
    const int32_t after = script->OffsetOf(e);
    for (int i = 0; i < m_ChannelCount; ++i) {
        KWScriptChannel* c = ChannelRecord(i);
        const KWScriptEvent* l = live[i];
        if (!l) {
            if (m_Attached.Test(i)) StopChannel(c);
            continue;
        }
        // Starting and Begin both record the cursor as the start event, so it visits each event
        // here and gets its final value after the loop.
        m_EventOffset = script->OffsetOf(l);
        // A channel already running from this very event keeps its animator; any other is
        // replaced.
        if (!(m_Attached.Test(i) && c->m_StartEvent == m_EventOffset)) {
            if (m_Attached.Test(i)) StopChannel(c);
            bool start = true;
            if (l->m_Type == 5) {
                const bool sustained = g_SoundClient && l->Bytes()[20] &&
                                       g_SoundClient->GetSampleEntry(l->Read<HashCode>(32)).m_StopFlag;
                // A sound begun earlier is started late only if its first sample carries
                // m_StopFlag; others start only on their own frame.
                start = l->m_Frame == frame || sustained;
            }
            if (start) StartByType(script, l);
        }
        c->Begin(this, l, false);
        EvaluateChannel(c, script, f);
    }
    m_EventOffset = after;
}

// Walks back from the cursor, latest event first, running sounds, handler and loop events on the
// way, then jumps. Rewinding from frame 20 to 12.5 visits events of frames 19 down to 12.
void KWItemAnimator_Script::SeekBackward(float f)
{
    const KWGeoScript* script = GetScript();
    if (!script) return;
    float target = f;
    const KWScriptEvent* e = script->EventAt(m_EventOffset);
    const int now = FrameOf(m_Time);
    int guard = 0;
    // The first record has no previous length, which ends the walk; the guard bounds it like a
    // forward update.
    while (e->m_PreviousLength && ++guard <= kMaxEventsPerUpdate) {
        e = e->Previous();
        if (e->m_Frame < FrameOf(f)) break;
        if (!EventEnabled(e) || e->m_Frame >= now) continue;
        int answer = 0;
        m_EventOffset = script->OffsetOf(e);
        if (e->m_Type == 5) {
            KWScriptChannel* c = ChannelRecord(e->m_Channel);
            // Without this the start would keep the channel's existing sound instead of playing it
            // afresh.
            StopChannel(c);
            StartChannel(script, e);
            if (c->m_pAnimator) c->m_pAnimator->Update();
        } else if (e->m_Type == 11) {
            answer = RunHandlerEvent(e);
        } else if (e->m_Type == 16) {
            answer = RunLoopEvent(e);
        }
        if (answer > 0) {
            // A hold shortens the rewind: the script stops at the holding event's frame.
            target = e->m_Frame;
            break;
        }
        // A restart or jump has already set time and channels, so the original target is dropped.
        if (answer < 0) return;
    }
    JumpToFrame(target);
}

void KWItemAnimator_Script::Restart(int32_t offset)
{
    const KWGeoScript* script = GetScript();
    if (!script) return;
    // Read before m_Time is overwritten, as it decides which channels survive.
    const int remembered = FrameOf(m_Time);
    m_EventOffset = offset;
    m_Time = offset == 0 ? 0.0f : float(script->EventAt(offset)->m_Frame);
    KWBitSet128 kept;
    for (const KWScriptEvent* e = script->EventAt(offset); e->m_Type != 18; e = e->Next()) {
        if (!EventEnabled(e)) continue;
        // Only channels started on the frame the script was on can be kept. Restarting from 0 at
        // time 0.6 keeps those of frame 0; at time 40 the first event differs and none is kept.
        if (e->m_Frame != remembered) break;
        if (!IsRestartable(e->m_Type)) continue;
        const int index = e->m_Type == 1 ? m_ChannelCount : e->m_Channel;
        KWScriptChannel* c = ChannelRecord(index);
        if (index < m_ChannelCount && c->m_pAnimator && c->m_StartEvent == script->OffsetOf(e)) {
            kept.Set(index);
            const int32_t saved = m_EventOffset;
            // Lent to Begin, which stores the cursor as the start event, and put back afterwards.
            m_EventOffset = c->m_StartEvent;
            c->Begin(this, e, true);
            m_EventOffset = saved;
        }
    }
    // Dropped channels come back when RunEvents passes their events again from the new cursor.
    for (int i = 0; i < m_ChannelCount; ++i)
        if (!kept.Test(i) && ChannelRecord(i)->m_pAnimator) StopChannel(ChannelRecord(i));
}

// ----- Forwarded slots -----

KWMatrix KWItemAnimator_Script::WorldFrom(const KWMatrix* parent, uint32_t* matrixFlags)
{
    // Returns a copy, so the matrix passed to the channels does not change if the script's is
    // computed again meanwhile.
    return *GetWorldMatrix(parent, matrixFlags);
}

int KWItemAnimator_Script::Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags)
{
    // Only passes with bit 0 set compute the world matrix; the others draw with the one last
    // stored.
    if (g_RenderPassFlags & 1) GetWorldMatrix(parent, matrixFlags);
    int result = 0;
    if (m_ScriptList.m_pFirst || m_Children.m_pFirst) {
        *matrixFlags |= 0x40;
        KWRenderState combined;
        KWRenderState::Combine(&combined, state, &m_RenderState);
        // Holds the channels attached directly to the script; parented ones hang in their parent's
        // child list.
        for (KWPlacementItem* n = FromListNode(m_ScriptList.m_pFirst); n; n = n->GetNext())
            if (n->m_Flags & FLAG_VISIBLE) result |= n->Render(&m_WorldMatrix, &combined, matrixFlags);
        if (m_Children.m_pFirst) result |= RenderPlacementList(&m_WorldMatrix, &combined, matrixFlags, GetFirstChild());
    }
    return result;
}

void KWItemAnimator_Script::GatherLocators(uint32_t hashCode, GrowableArray<KWLocatorRecord>* array, uint32_t flags)
{
    // Records already in the array belong to the caller and must not be moved by this script's
    // matrix.
    const int first = array->GetCount();
    for (int i = 0; i < m_ChannelCount; ++i)
        if (m_Attached.Test(i) && ChannelRecord(i)->m_pAnimator)
            ChannelRecord(i)->m_pAnimator->GatherLocators(hashCode, array, flags);
    if (!(flags & 4)) {
        const KWMatrix local = BuildLocalMatrix();
        for (int i = first; i < array->GetCount(); ++i) (*array)[i].Transform(local);
    }
    if (flags & 0x80) GatherChildLocators(hashCode, array, flags);
}

uintptr_t KWItemAnimator_Script::GetLocator(uint32_t hashCode, KWLocatorRecord* out, uint32_t flags, void* extra)
{
    for (int i = 0; i < m_ChannelCount; ++i) {
        if (!m_Attached.Test(i) || !ChannelRecord(i)->m_pAnimator) continue;
        if (uintptr_t r = ChannelRecord(i)->m_pAnimator->GetLocator(hashCode, out, flags, extra)) {
            // Brings the answer from the script's space into its parent's, unless flag 4 asks for
            // it untransformed. The lowest channel that answers wins.
            if (!(flags & 4)) out->Transform(BuildLocalMatrix());
            return r;
        }
    }
    return 0;
}

bool KWItemAnimator_Script::ContactQuery(const KWMatrix* world, KWSphereContactQuery* query, uint32_t* matrixFlags)
{
    const KWMatrix w = WorldFrom(world, matrixFlags);
    bool any = false;
    // The |= does not short-circuit, so each attached channel is asked even after a hit.
    for (int i = 0; i < m_ChannelCount; ++i)
        if (m_Attached.Test(i) && ChannelRecord(i)->m_pAnimator)
            any |= ChannelRecord(i)->m_pAnimator->ContactQuery(&w, query, matrixFlags);
    return any;
}

bool KWItemAnimator_Script::SphereQuery(const KWMatrix* world, KWSphereQuery* query, uint32_t* matrixFlags)
{
    const KWMatrix w = WorldFrom(world, matrixFlags);
    bool any = false;
    for (int i = 0; i < m_ChannelCount; ++i)
        if (m_Attached.Test(i) && ChannelRecord(i)->m_pAnimator)
            any |= ChannelRecord(i)->m_pAnimator->SphereQuery(&w, query, matrixFlags);
    return any;
}

void KWItemAnimator_Script::RayQuery(const KWMatrix* world, KWRayQuery* query, uint32_t* matrixFlags)
{
    const KWMatrix w = WorldFrom(world, matrixFlags);
    for (int i = 0; i < m_ChannelCount; ++i) {
        if (!m_Attached.Test(i) || !ChannelRecord(i)->m_pAnimator) continue;
        ChannelRecord(i)->m_pAnimator->RayQuery(&w, query, matrixFlags);
        // Later channels are skipped once a hit is enough; otherwise all of them may refine the
        // query.
        if (query->m_StopAtFirstHit && query->IsHit()) return;
    }
}

void KWItemAnimator_Script::Collide(const KWMatrix* world, KWCollisionList* list, uint32_t* matrixFlags)
{
    const KWMatrix w = WorldFrom(world, matrixFlags);
    for (int i = 0; i < m_ChannelCount; ++i)
        if (m_Attached.Test(i) && ChannelRecord(i)->m_pAnimator)
            ChannelRecord(i)->m_pAnimator->Collide(&w, list, matrixFlags);
}

uint32_t KWItemAnimator_Script::SetVisible(uint32_t hashCode, bool on)
{
    // The range ends before the script's own record, whose animator is this script; including it
    // would recurse without end.
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->SetVisible(hashCode, on);
    return KWItemAnimator::SetVisible(hashCode, on);
}

void KWItemAnimator_Script::SetEffectsEnabled(int value)
{
    // Reaches the animators present now. The value is not stored here, so channels started later
    // are not told.
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->SetEffectsEnabled(value);
}

void KWItemAnimator_Script::SetDetailLevel(int level)
{
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->SetDetailLevel(level);
}

void KWItemAnimator_Script::SetDetailLimit(int level)
{
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->SetDetailLimit(level);
}

void KWItemAnimator_Script::Visit(VisitCallback callback, void* user)
{
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->Visit(callback, user);
    KWItemAnimator::Visit(callback, user);
}

void KWItemAnimator_Script::GatherEntityInstances(const KWMatrix* world, KWEntityInstanceList* list, uint32_t flags)
{
    // The caller passes no matrix flags, so a local set starts at 0 and is thrown away.
    uint32_t matrixFlags = 0;
    const KWMatrix w = WorldFrom(world, &matrixFlags);
    for (int i = 0; i < m_ChannelCount; ++i)
        if (ChannelRecord(i)->m_pAnimator) ChannelRecord(i)->m_pAnimator->GatherEntityInstances(&w, list, flags);
}

void* KWItemAnimator_Script::GetGeoObject() { return const_cast<KWGeoScript*>(GetScript()); }

bool KWItemAnimator_Script::GetBounds(KWBox* box, uint32_t flags)
{
    // Without a script this stays a zero box, which is still transformed and reported as true.
    KWBox own{};
    if (const KWGeoScript* s = GetScript()) {
        own.m_Min = {s->m_Bounds[0], s->m_Bounds[1], s->m_Bounds[2], s->m_Bounds[3]};
        own.m_Max = {s->m_Bounds[4], s->m_Bounds[5], s->m_Bounds[6], s->m_Bounds[7]};
    }
    TransformBounds(&own, box, flags);
    return true;
}

KWItemAnimator* KWItemAnimator_Script::FindItemByHash(HashCode code)
{
    const KWGeoScript* script = GetScript();
    if (!script) return nullptr;
    KWGeoFileHeader* header = m_GeoRef.m_pFile->GetImage();
    // A code in the file's table is compared in index form with what each animator is bound to,
    // and a miss ends the search.
    if (header->FindEntry(code)) {
        const HashCode index = header->HashCodeToIndexCode(code);
        for (int i = 0; i < m_ChannelCount; ++i) {
            KWItemAnimator* a = ChannelRecord(i)->m_pAnimator;
            if (a && a->m_GeoRef.m_Code == index) return a;
        }
        return nullptr;
    }
    // Any other code is taken as a name and matched with the event that started each channel; the
    // start offset must be valid before it is used to find that event.
    for (int i = 0; i < m_ChannelCount; ++i) {
        KWScriptChannel* c = ChannelRecord(i);
        if (c->m_pAnimator && c->m_StartEvent >= 0 && script->EventAt(c->m_StartEvent)->NameHash() == code)
            return c->m_pAnimator;
    }
    return nullptr;
}
