/*
 * Plays a script, a list of timed events, on top of the anim controller it derives from. The
 * script position is a fraction of the script's length; the base class's time is not advanced by
 * itself but derived from that position and the animation event in force. An Update first runs the
 * events passed since the previous position and sets the step and time, and only then advances, so
 * what an advance passes is normally handled by the next Update. Sounds either play through the
 * controller's own voice list or, like other event types, go to a child script animator, as the
 * script's flags decide.
 */
#include "Kordwell/anim/KWItemCtrl_AnimScript.h"

#include "Kordwell/anim/KWGeoAnim.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/core/HashCode.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/world/KWItemHandler.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>

namespace {

constexpr uint16_t kOneShot = 0x08;  // the animator's placement flag: no advance this frame

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The event types a script holds.
uint32_t TypeMask(const KWGeoScript* s)
{
    // One bit per type, so a script with types 2 and 5 gives 0x40024; the end marker, type 18,
    // stops the walk and is added by hand.
    uint32_t mask = 0;
    for (const KWScriptEvent* e = s->FirstEvent(); e->m_Type != 18; e = e->Next()) mask |= 1u << (e->m_Type & 31);
    return mask | (1u << 18);
}

// The default channel start of a controller's script animator: the channel's animator
// is made as the script would make it. A channel without a parent channel whose name
// is a bone code (hash type 0x0e) follows that bone of the skeleton the script plays
// on: own transform, attached under the parent, the bone's matrix as external matrix.
int DefaultChannelStart(KWItemAnimator_Script* script, KWScriptChannel* channel, const KWGeoScript* resource,
                        const KWScriptEvent* event)
{
    KWItemAnimator* made = script->CreateChannelAnimator(resource, channel, event);
    const HashCode name = event->NameHash();
    // A parent of 255 means the channel has none. Every path returns 1, also when no animator was
    // made or no bone is found.
    if (!made || event->m_Parent != 255 || HashCodeType(name) != 0x0e) return 1;
    KWPlacementItem* owner = script->m_pParent;
    if (!owner || !owner->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class)) return 1;
    KWItemRender_SkinAnim* skeleton = static_cast<KWItemAnimator_Anim*>(owner)->m_pSkeleton;
    if (KWSkinBone* bone = skeleton ? skeleton->FindBone(name, 0) : nullptr) {
        made->m_pExternalMatrix = bone->m_pMatrix;
        made->m_TransformFlags |= KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
        made->m_WorldValid = 0;
    }
    return 1;
}
const KWScriptCallbacks kDefaultCallbacks = {&DefaultChannelStart, nullptr, nullptr, nullptr};

}  // namespace

const KWClassRecord KWItemCtrl_AnimScript::s_Class = {&KWItemCtrl_Anim::s_Class, "KWItemCtrl_AnimScript",
                                                      sizeof(KWItemCtrl_AnimScript), &KWItemCtrl_AnimScript::Create,
                                                      nullptr};

void* KWItemCtrl_AnimScript::Create()
{
    void* mem = MemAlloc(sizeof(KWItemCtrl_AnimScript));
    return mem ? new (mem) KWItemCtrl_AnimScript() : nullptr;
}

KWItemCtrl_AnimScript::KWItemCtrl_AnimScript() = default;

KWItemCtrl_AnimScript::KWItemCtrl_AnimScript(KWGeoFile* file, HashCode script)
{
    m_Resource.Set(file, script);
}

KWItemCtrl_AnimScript::~KWItemCtrl_AnimScript()
{
    if (m_pScript) {
        // The script animator sits in its parent's child list, so it is unlinked before it is
        // deleted.
        if (m_pScript->m_pParent) m_pScript->m_pParent->m_Children.Remove(&m_pScript->m_ListNode);
        m_pScript->m_pParent = nullptr;
        DeleteItemAnimator(m_pScript);
    }
    m_ScriptVoices.ReleaseAll(false);
}

const KWGeoScript* KWItemCtrl_AnimScript::GetScript() const
{
    // Looked up on every call and not cached; null when the file, its image or the script entry is
    // missing, which ScriptLength turns into a length of 0.
    KWGeoFile* f = m_Resource.m_pFile;
    if (!f || !f->GetImage()) return nullptr;
    const KWGeoTableEntry* e = f->GetImage()->FindScript(m_Resource.m_Code);
    return e ? e->Target<KWGeoScript>() : nullptr;
}

float KWItemCtrl_AnimScript::ScriptLength() const
{
    const KWGeoScript* s = GetScript();
    return s ? float(s->EndFrame()) : 0.0f;
}

// ----- Time -----

void KWItemCtrl_AnimScript::SetTime(float value) { m_ScriptPosition = m_PreviousScriptPosition = value; }

void KWItemCtrl_AnimScript::SetFrame(float frames)
{
    // Both positions get the same value, so the events jumped over do not count as crossed. Frame
    // 30 of a 120 frame script gives 0.25, and an empty script gives 0.
    const float length = ScriptLength();
    m_ScriptPosition = m_PreviousScriptPosition = length > 0.0f ? frames / length : 0.0f;
}

void KWItemCtrl_AnimScript::SetTimeSeconds(float seconds, bool)
{
    m_ScriptPosition = m_PreviousScriptPosition = 0.0f;
    const KWGeoScript* s = GetScript();
    const float length = ScriptLength();
    // Seconds become script frames and then a fraction: 2 seconds at 30 frames per second in a 120
    // frame script give 0.5.
    if (s && length > 0.0f) m_ScriptPosition = m_PreviousScriptPosition = seconds * s->m_FrameRate / length;
}

void KWItemCtrl_AnimScript::SetSpeed(float value)
{
    // On a change of direction the old span must be dropped. With the previous position at 0.4 and
    // the current at 0.5, a backward test would take the pair for a wrap and fire nearly every
    // event. The signs are compared before the base call, while m_Speed is still the old one.
    if ((value < 0.0f) != (m_Speed < 0.0f)) m_PreviousScriptPosition = m_ScriptPosition;
    KWItemCtrl_Anim::SetSpeed(value);
}

bool KWItemCtrl_AnimScript::Bind(KWItemAnimator_Anim* animator)
{
    // Binding sets the step and time but runs no script events and does not bring the previous
    // position up to date at the end, which leaves that to the first Update.
    UpdateScript(animator, true);
    return true;
}

void KWItemCtrl_AnimScript::Update(KWItemAnimator_Anim* animator)
{
    if (animator->m_Flags & kOneShot) return;
    UpdateScript(animator, false);
    if (m_Flags & kAdvance) AdvanceScript(animator);
}

// ----- Script -----

bool KWItemCtrl_AnimScript::Crossed(float advance, float p, float c, float frame)
{
    // Forward, the span excludes p and includes c, so adjoining updates do not fire an event
    // twice; backward it includes c and excludes p. If p lies on the wrong side of c, the position
    // has wrapped: forward from 95 to 3 hits frames 98 and 2 but not 50. An advance within 0.001
    // of zero crosses nothing.
    if (advance > 0.001f) return p <= c ? (p < frame && frame <= c) : (frame > p || frame <= c);
    if (advance < -0.001f) return p >= c ? (c <= frame && frame < p) : (frame < p || frame >= c);
    return false;
}

void KWItemCtrl_AnimScript::SetStepRecord(const KWGeoScript* script, const KWScriptEvent* record)
{
    // The step definition starts 16 bytes into the event. Its header takes 12 bytes and the first
    // main step begins with a file code, which puts that step's anim code at byte 16 of the
    // definition.
    const uint8_t* def = record->Bytes() + 16;
    const uint32_t size = uint32_t(record->m_Length - 16);
    HashCode firstAnim;
    std::memcpy(&firstAnim, def + 16, 4);
    // The steps are loaded again only if the first anim differs or no record was set yet;
    // otherwise they stay, and just the current step and the blend flag are taken from the new
    // record.
    if (firstAnim != m_pSteps[0].m_Anim.m_Code || m_StepRecord < 0) {
        m_StepRecord = script->OffsetOf(record);
        SetScript(def, size);
    }
    m_StepRecord = script->OffsetOf(record);
    // The initial step is held inside the table: 5 with three steps gives 2, and an empty table
    // gives 0.
    m_CurrentStep = uint16_t(def[2] < m_StepCount ? def[2] : (m_StepCount ? m_StepCount - 1 : 0));
    if (def[1] & 1) m_Flags |= kNoStepBlend;
    else m_Flags &= ~kNoStepBlend;
}

void KWItemCtrl_AnimScript::UpdateScript(KWItemAnimator_Anim* animator, bool binding)
{
    const KWGeoScript* script = GetScript();
    if (!script) return;
    const float length = ScriptLength();
    const float rate = script->m_FrameRate / 60.0f;
    // The signed advance in script frames. Here it serves for direction and for the crossing
    // tests; the position itself is moved in AdvanceScript. Zero keeps the last direction.
    const float c = rate * animator->m_Speed * m_Speed * g_FrameRate.scaledAOverRate;
    if (c != 0.0f && (c < 0.0f) != (m_Direction < 0)) {
        m_Direction = c < 0.0f ? -1 : 1;
        m_PreviousTime = m_Time;
        m_PreviousScriptPosition = m_ScriptPosition;
    }
    if (!binding && (TypeMask(script) & kControllerTypes)) {
        // A jump event changes the position and makes RunScriptEvents return false; the second
        // pass then reads both positions afresh and settles the sounds for the new frame. Two
        // passes are the limit.
        for (int pass = 0; pass < 2; ++pass) {
            const float p = m_PreviousScriptPosition * length, now = Clamp01(m_ScriptPosition) * length;
            if (RunScriptEvents(animator, script, c, p, now)) break;
        }
    }
    // The step record in force: the last animation event at or before the frame.
    const float frame = Clamp01(m_ScriptPosition) * length;
    // The walk stops at the first event beyond the frame, so events must be stored in frame order.
    // With no animation event yet, the time stays as it was.
    const KWScriptEvent* record = nullptr;
    for (const KWScriptEvent* e = script->FirstEvent(); e->m_Type != 18 && e->m_Frame <= frame; e = e->Next())
        if (e->m_Type == 2) record = e;
    if (record && script->OffsetOf(record) != m_StepRecord) SetStepRecord(script, record);
    if (record) {
        float e = frame - float(record->m_Frame);
        // The record's time curves: the first present maps the time, the second again.
        const uint8_t* block = script->CurveBlock(record->m_Curve);
        uint32_t flags;
        std::memcpy(&flags, block + 4, 4);
        // The headers present lie one after another: h moves on only for a curve whose flag is
        // set.
        const auto* h = reinterpret_cast<const KWCurveTrackHeader*>(block + 12);
        for (uint32_t f : {uint32_t(KW_CURVE_LOCAL_TIME), uint32_t(KW_CURVE_ANIM_TIME)}) {
            if (!(flags & f)) continue;
            KWCurveTrackState state{};
            e = SampleTimeTrack(h++, &state, e);
        }
        if (KWGeoAnim* anim = StepAnim(m_CurrentStep)) {
            // Script frames become anim frames: 20 frames at 30 per second are 40 in an anim at
            // 60.
            if (anim->m_FrameRate != 0 && float(anim->m_FrameRate) != script->m_FrameRate)
                e *= float(anim->m_FrameRate) / script->m_FrameRate;
        }
        float stepLength = 0.0f, stepRate = 0.0f;
        GetStepLength(&stepLength, &stepRate);
        // Saved before the new time is set, since RunFrameEvents below works on the span between
        // the two.
        m_PreviousTime = m_Time;
        float t = 0.0f;
        if (stepLength > 0.0f) {
            // For a step of 50 frames, frame 130 loops to 30, a time of 0.6, while without looping
            // it stops at 50. A negative remainder is moved up by one length, so -10 becomes 40.
            // The cap at kTimeEnd keeps the time below 1.
            t = (m_Flags & kLoop) ? std::fmod(e, stepLength) : std::fmin(std::fmax(e, 0.0f), stepLength);
            if (t < 0.0f) t += stepLength;
            t /= stepLength;
        }
        m_Time = std::fmin(t, kTimeEnd);
    }
    // The anim's own frame sounds play as they do under a plain anim controller.
    if (m_Flags & kAdvance) RunFrameEvents(animator, c);
    if (!binding) m_PreviousScriptPosition = Clamp01(m_ScriptPosition);
}

void KWItemCtrl_AnimScript::AdvanceScript(KWItemAnimator_Anim* animator)
{
    float stepLength = 0.0f, rate = 0.0f;
    if (!GetStepLength(&stepLength, &rate) || m_StepLength == 0 || stepLength <= 0.0f) return;
    float a = g_FrameRate.scaledAOverRate * animator->m_Speed;
    // The flag drops only the steps' rate; the animator's speed still counts.
    if (!(m_Flags & kIgnoreSpeeds)) a *= rate;
    const float length = ScriptLength();
    // A blend that shortens the step speeds up the script: with m_StepLength 60, a blended length
    // of 40, a script of 101 frames and an advance of 0.5, the position grows by 1.5 / 100 * 0.5 =
    // 0.0075. A script of one frame or less stands still.
    if (length > 1.0f) m_ScriptPosition += float(m_StepLength) / stepLength / (length - 1.0f) * a;
    bool end = false;
    if (m_ScriptPosition >= 1.0f) {
        end = true;
        if (m_Flags & kLoop) {
            // The overshoot is kept, so 1.02 becomes 0.02. Only one length is taken off per
            // update.
            m_ScriptPosition -= 1.0f;
            m_Flags |= kWrapped;
        } else {
            if (!(m_Flags & kNoClamp)) m_ScriptPosition = 1.0f;
            m_Flags |= kClampedEnd;
        }
    } else if (m_ScriptPosition < 0.0f) {
        end = true;
        if (m_Flags & kLoop) {
            m_ScriptPosition += 1.0f;
            m_Flags |= kWrapped;
        } else if (!(m_Flags & kNoClamp)) {
            m_ScriptPosition = 0.0f;
        }
    }
    if (end && (m_Flags & kFinishAtEnd)) {
        m_Flags |= FLAG_FINISHED;
        // Run again at once, so that the events up to the end are handled in this update.
        UpdateScript(animator, false);
    }
}

// Returns false only when a jump event moved the position, telling the caller to run the pass
// again. Some events fire when crossed, while sounds follow from the state at c: the last sound
// event per channel that was not stopped since.
bool KWItemCtrl_AnimScript::RunScriptEvents(KWItemAnimator_Anim* animator, const KWGeoScript* script, float advance,
                                            float p, float c)
{
    KWItemHandler* handler = animator->FindParentItemHandler();
    const uint8_t scriptFlags = script->m_Flags;
    // Sound channels marked by the walk, with their remembered events.
    uint32_t marked[8] = {};
    const KWScriptEvent* remembered[256] = {};
    bool crossedSound[256] = {};
    for (const KWScriptEvent* e = script->FirstEvent(); e->m_Type != 18; e = e->Next()) {
        const float frame = float(e->m_Frame);
        const bool crossed = Crossed(advance, p, c, frame);
        switch (e->m_Type) {
        case 3: case 4: case 6: case 12:
            if (crossed && !(scriptFlags & 0x5) && handler)
                handler->ReservedOperation2(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(animator));
            break;
        case 5:
            // Being at or before c is enough here, so a sound can also be picked up after a seek;
            // the last event on a channel replaces earlier ones.
            if (!(scriptFlags & 0x4) && frame <= c) {
                remembered[e->m_Channel] = e;
                crossedSound[e->m_Channel] = crossed;
                KWBitSet(marked, e->m_Channel);
            }
            break;
        case 11: {
            if (m_Flags & kNoHandlerEvents) break;
            bool hit = crossed;
            // With bit 0 of byte 18 the event is posted on every update within its duration: at
            // frame 10 with duration 5, while c is from 10 up to but not including 14. The length
            // test ensures the record has that byte.
            if (e->m_Length > 18 && (e->Bytes()[18] & 1) && frame <= c && c < frame + float(e->m_Duration) - 1.0f)
                hit = true;
            if (hit && handler) handler->PostEvent(reinterpret_cast<uintptr_t>(e), reinterpret_cast<uintptr_t>(animator));
            break;
        }
        case 16:
            if (crossed) {
                SetFrame(float(e->Read<uint32_t>(20)));
                // Leaves before the sound part, so no voice is started or stopped for the frame
                // being left. Events earlier in the list have already fired.
                return false;
            }
            break;
        case 17:
            if (frame <= c)
                for (int i = 0; i < e->Bytes()[8]; ++i) KWBitClear(marked, e->Bytes()[9 + i]);
            break;
        default: break;
        }
    }
    if (scriptFlags & 0x1) {
        if (TypeMask(script) & kAnimatorTypes) CreateScriptAnimator(animator, script, c, kAnimatorTypes);
        return true;
    }
    if (scriptFlags & 0x4) {
        // 0x20 is the type mask bit of sound events, type 5; the child animator then plays them
        // instead of this voice list.
        CreateScriptAnimator(animator, script, c, 0x20);
        return true;
    }
    if (!g_SoundClient) return true;
    // Voices on marked channels keep playing when they belong to the remembered event;
    // every other voice is flagged to stop.
    for (KWListNode* n = m_ScriptVoices.m_pFirst; n;) {
        // Taken before the voice may be released, as that can change the list.
        KWListNode* next = n->m_pNext;
        KWSoundVoice* v = KWSoundVoice::FromOwnerNode(n);
        const int channel = int(v->m_Tag & 0xFF) - 1;
        if (channel >= 0 && KWBitTest(marked, channel)) {
            // The tag names event and channel: the offset with bit 20 set sits above the low byte,
            // which holds the channel plus one. Offset 0x40 on channel 2 gives 0x10004003. A low
            // byte of zero means no channel.
            const uint32_t want = ((uint32_t(script->OffsetOf(remembered[channel])) | 0x100000u) << 8) | uint32_t(channel + 1);
            if (v->m_Tag != want) g_SoundClient->ReleaseVoice(v, true);
            // With the mark cleared, the loop below does not start a second voice on a channel
            // that still has one.
            KWBitClear(marked, channel);
        } else {
            g_SoundClient->ReleaseVoice(v, true);
        }
        n = next;
    }
    const KWVector at = animator->m_WorldMatrix.GetRow(3);
    for (int channel = 0; channel < 256; ++channel) {
        if (!KWBitTest(marked, channel) || !remembered[channel]) continue;
        const KWScriptEvent* e = remembered[channel];
        const uint8_t count = e->Bytes()[20];
        if (!count) continue;
        // Bit 7 of byte 17 asks for a random choice among the codes stored from byte 32; otherwise
        // the first is taken. Pick 2 reads byte 40.
        const int pick = (e->Bytes()[17] & 0x80) ? int(g_Random.Next() % count) : 0;
        const HashCode code = e->Read<HashCode>(32 + 4 * pick);
        const uint32_t type = HashCodeType(code);
        if (type == 0x1a) {
            const KWSampleEntry entry = g_SoundClient->GetSampleEntry(code);
            // A sample without this flag starts only in the update that crosses its event; a
            // flagged one starts whenever its channel is marked and has no voice.
            if (!entry.m_Flag && !crossedSound[channel]) continue;
            if (entry.m_Ranged) {
                // A nonzero range in the event takes precedence over the sample's outer distance.
                const float range = e->Read<float>(28) != 0.0f ? e->Read<float>(28) : float(entry.m_OuterDistance);
                if (!g_SoundClient->IsNearListener(at, range)) continue;
            }
            if (KWSoundVoice* v = m_ScriptVoices.PlayAt(code, at, e->Read<float>(24), e->Read<float>(28),
                                                         int8_t(e->Bytes()[21]), 0))
                v->m_Tag = ((uint32_t(script->OffsetOf(e)) | 0x100000u) << 8) | uint32_t(channel + 1);
        } else if (type == 0x1b) {
            // No voice is tagged for this type or the next, so the call is repeated on each pass
            // while the channel stays marked.
            if (KWItemEnv* env = KWItemEnv::GetInstance())
                env->PlayMapMusic(code, e->Read<uint32_t>(16), e->Bytes()[23], e->Bytes()[22]);
        } else if (type == 0x1c) {
            g_SoundClient->SetEnvironment(e->Bytes()[21]);
        }
    }
    if (m_ScriptVoices.m_pFirst) {
        // The voices follow the animator while they play.
        m_Flags |= kHasVoices;
        animator->m_AttachmentsPending = 1;
    }
    return true;
}

void KWItemCtrl_AnimScript::CreateScriptAnimator(KWItemAnimator_Anim* animator, const KWGeoScript* script,
                                                 float frame, uint32_t mask)
{
    // Called on every pass, but the child is made once and kept until the destructor.
    if (m_pScript) return;
    auto* s = static_cast<KWItemAnimator_Script*>(CreatePooledItemAnimator(0x04000000u, nullptr));
    if (!s) return;
    if (!s->Bind(m_Resource.m_pFile, m_Resource.m_Code)) {
        DeleteItemAnimator(s);
        return;
    }
    // Limits the child to the event types that the caller leaves to it.
    s->m_EnabledMask = mask;
    animator->AddChild(s);
    // The animator's attachments draw it (with the controller's weight as its alpha
    // under script flag 0x2); the children's pass only updates it.
    s->m_Flags &= ~KWPlacementItem::FLAG_VISIBLE;
    m_Flags |= kHasScriptAnimator;
    if (script->m_Flags & 0x2) m_Flags |= kAlphaFollowsWeight;
    animator->m_AttachmentsPending = 1;
    // Set before SetFrame, so the callbacks are in place when the child is first positioned; it
    // starts at the current frame, not at the script's beginning.
    s->m_pCallbacks = &kDefaultCallbacks;
    m_pScript = s;
    s->SetFrame(frame);
}
