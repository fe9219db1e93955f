/*
 * Runs a scripted scene as a state machine: Update moves m_Phase from waiting through a fade-out,
 * Start, a fade-in and playing to a second fade-out and End. Script events arrive in HandleEvent,
 * which moves the label clock, asks questions, changes the player and requests the end. A skip or
 * an early end still dispatches the state-changing events it jumps over. OnScriptEntryStart can
 * hand the real player or watch-bot to a script channel, and OnScriptEntryEnd or the destructor
 * hands them back. HUD elements, game modes and global state flags taken at the start have to be
 * returned on the way out.
 */
#include "Code/Game/items/XItemHandler_Cutscene.h"

#include "Code/Game/ai/XItemHandler_WatchBot.h"
#include "Code/Game/app/XBinaryBuffer.h"
#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/app/XGameControls.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/app/XMissionTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/hud/XHudMessageBox.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XItemPhysics_Character.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Cutscene.h"
#include "Code/Game/player/XItemHandler_Camera.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Code/Game/player/XItemHandler_PlayerBall.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Code/Game/view/XGameView.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/anim/KWBonePose.h"
#include "Kordwell/anim/KWItemAnimator_Anim.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWItemCtrl_Anim.h"
#include "Kordwell/anim/KWItemRender_SkinAnim.h"
#include "Kordwell/anim/KWScriptChannel.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/sound/KWSoundClient.h"
#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemEnv.h"
#include "Kordwell/physics/KWCollisionList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

const KWClassRecord XItemHandler_Cutscene::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Cutscene",
                                                      int32_t(sizeof(XItemHandler_Cutscene)),
                                                      &XItemHandler_Cutscene::Create, nullptr};

namespace {

enum : uint32_t {
    kEventLabel = 0x1600000D,
    kEventForm = 0x16000024,
    kEventSubtitle = 0x16000027,
    kEventQuestion = 0x16000029,
    kEventEnd = 0x1600002A,
    kEventPlaceActor = 0x1600002B,
    kEventVisibility = 0x16000037,
    kEventOptions = 0x1600003A,
    kEventConditionalScript = 0x1600003C,
    kEventCharacter = 0x1600003D,
    kEventUpgrade = 0x16000040,
    kEventWeapon = 0x16000045,
};

constexpr HashCode kNone = 0xFFFFFFFFu;
// The game modes of a cut-scene: 1 before the start (fading out), 2 playing, 3 ending.
constexpr int32_t kModeFading = 1, kModePlaying = 2, kModeEnding = 3;
// The HUD elements a cut-scene keeps closed: the message box, and the two overlays.
constexpr uint32_t kHudMessageBox = 0x8, kHudOverlayA = 0x400, kHudOverlayB = 0x800;
constexpr int32_t kFadeFrames = 30;
// Player move states whose end of a cut-scene restarts from the continue point.
bool IsRestartMoveState(int32_t state) { return state == 29 || state == 47 || state == 62; }
// The events whose state changes a skip still applies.
constexpr HashCode kSkipEvents[] = {kEventForm,    kEventPlaceActor, kEventVisibility, kEventOptions,
                                    kEventConditionalScript, kEventCharacter, kEventUpgrade, kEventWeapon};
// Label, subtitle, question and end events are left out of the list, so a skip neither opens their
// messages nor runs their phase changes.
constexpr int kSkipEventCount = int(sizeof(kSkipEvents) / sizeof(kSkipEvents[0]));
// Sound event layout: count byte at 20, flags at 16, ids from 32.
constexpr int kSoundCount = 20, kSoundFlags = 16, kSoundIds = 32;
// Set in a sound event's flags word, this bit makes PlayMusicEvents draw one of the listed ids at
// random; without it the first id is taken.
constexpr uint32_t kRandomPick = 0x8000;
constexpr uint32_t kMusicType = 0x1b;
// The weapons event's choices.
constexpr HashCode kWeapons[6] = {0x48000000, 0x48000003, 0x48000004, 0x48000005, 0x48000008, 0x4800000B};
constexpr HashCode kUpgradeOfEvent = 0x48000026;
// The entities of the player's forms: the ball and the standard player.
constexpr HashCode kBallEntity = 0x02000003, kStandardEntity = 0x0300000E;
// Markers of a released actor's place and facing; the camera trigger types run again.
constexpr HashCode kPlaceMarker = 0x10000037, kFaceMarker = 0x10000038;
constexpr int32_t kCameraValueTriggers = 3, kCameraMarkerTriggers = 2;
// Actor lighting: the root motion sampled for an actor's place, and how far above and
// below it the floor is looked for.
constexpr uint32_t kActorMotionMask = 0x8700;
constexpr float kActorShadowRange = 100.0f;

// The number of ids a sound event lists, bounded by its record length.
int SoundIdCount(const KWScriptEvent* e)
{
    // The count byte is not taken beyond the record: a length of 40 leaves room for (40 - 32) / 4
    // = 2 ids, so a count of 5 is cut to 2, and a length of 32 or less gives none.
    const int room = e->m_Length > kSoundIds ? (e->m_Length - kSoundIds) / 4 : 0;
    return std::min<int>(e->Bytes()[kSoundCount], room);
}

// Whether the sample streams: the entry kind the flagged-voice stop reads (byte 8 clear,
// byte 10 set).
bool IsStreamed(HashCode id)
{
    if (!g_SoundClient) return false;
    const KWSampleEntry entry = g_SoundClient->GetSampleEntry(id);
    return entry.m_Flag == 0 && entry.m_StopFlag != 0;
}

// Sets item flag 0x1 from bit 0 and flag 0x2 from bit 1 of value on every item of a game
// item list.
void SetListItemsFlags(int list, uint32_t value)
{
    // A missing list gives a null first node and the loop does nothing. For the rest, a value of 3
    // shows and activates, 2 keeps items active but hidden, and 0 turns both off.
    KWList* l = g_GameItemEnv.GetGameList(list);
    for (KWListNode* node = l ? l->m_pFirst : nullptr; node; node = node->m_pNext) {
        auto* item = static_cast<XItem*>(static_cast<KWListNodeEx*>(node)->m_pOwnerOrData);
        if (!item) continue;
        if (value & 1) {
            item->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
            item->m_WorldValid = 0;
        } else {
            item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
        }
        if (value & 2)
            item->m_Flags |= KWPlacementItem::FLAG_ACTIVE;
        else
            item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_ACTIVE);
    }
}

// Takes null, so callers can pass a link's item or the watch-bot without checking it. Showing an
// item also clears m_WorldValid, as its placement may have changed while it was hidden.
void SetItemVisible(XItem* item, bool visible)
{
    if (!item) return;
    if (visible) {
        item->m_Flags |= KWPlacementItem::FLAG_VISIBLE;
        item->m_WorldValid = 0;
    } else {
        item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    }
}

}  // namespace

void* XItemHandler_Cutscene::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Cutscene));
    return mem ? new (mem) XItemHandler_Cutscene() : nullptr;
}

XItemHandler_Cutscene::XItemHandler_Cutscene() { ClearQuestion(); }

XItemHandler_Cutscene::~XItemHandler_Cutscene()
{
    // The player and watch-bot handlers may still hold this handler as their controller, so they
    // are released before it goes away.
    ReleaseActors();
    if (XGameView* view = XGameView::GetCurrent()) view->m_ProjectorSnap = 1;
    StopPrecaching();
    m_Precache.FreeArrayStorage();
    // A cut-scene removed by a restore or an unload skips the end clean-up: its flags
    // must not keep later cut-scenes and the characters off.
    g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateCutscenePlaying);
    // The flag is cleared only when this scene set it; one that was already set when the scene
    // began belongs to someone else.
    if (m_SuppressedAi) g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateAiSuppressed);
}

XTrigger_Cutscene* XItemHandler_Cutscene::GetCutsceneTrigger() const
{
    const KWItem* item = m_pOwner;
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    return IsKindOf(trigger, &XTrigger_Cutscene::s_Class) ? static_cast<XTrigger_Cutscene*>(trigger) : nullptr;
}

// Without a cut-scene trigger each word reads as 0, so option tests see their bits clear: fades
// run, skipping is allowed and no cast option applies.
uint32_t XItemHandler_Cutscene::Word(int i) const
{
    const XTrigger_Cutscene* trigger = GetCutsceneTrigger();
    return trigger ? trigger->GetParameterWord(i) : 0u;
}

uint32_t XItemHandler_Cutscene::GetCameraFlags() { return Word(1); }

// Gives script frames per second. A missing script or a rate that is not positive yields 30, so
// callers can divide by the result.
float XItemHandler_Cutscene::ScriptRate() const
{
    const KWItemAnimator_Script* script = GetScriptAnimator();
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    return s && s->m_FrameRate > 0.0f ? s->m_FrameRate : 30.0f;
}

// The fraction is cut off, so frame 41.9 reads as 41; without a script the answer is 0.
int32_t XItemHandler_Cutscene::ScriptFrame() const
{
    const KWItemAnimator_Script* script = GetScriptAnimator();
    return script ? int32_t(script->GetFrame()) : 0;
}

// ----- The question -----

void XItemHandler_Cutscene::ClearQuestion()
{
    // An idle record is zero but for the two -1 fields at bytes 4 and 12. The end frame of -1 is
    // what makes CheckQuestion return at once.
    std::memset(m_Question, 0, sizeof(m_Question));
    const int16_t noFrame = -1;
    const int32_t noId = -1;
    std::memcpy(m_Question + 4, &noFrame, 2);
    std::memcpy(m_Question + 12, &noId, 4);
    m_QuestionEndFrame = -1.0f;
}

void XItemHandler_Cutscene::SetQuestion(const uint8_t* record)
{
    std::memset(m_Question, 0, sizeof(m_Question));
    // Byte 1 of the record is its length. The copy is limited to the buffer and the stored length
    // is rewritten to match, so a longer record is cut and its copy does not claim bytes it lacks.
    const size_t n = std::min<size_t>(record[1], sizeof(m_Question));
    std::memcpy(m_Question, record, n);
    m_Question[1] = uint8_t(n);
    const XItemHandlerEvent q = GetQuestion();
    // A question that starts at frame 100 and lasts 60 frames ends at 160; CheckQuestion waits for
    // that frame and loops back from it.
    m_QuestionEndFrame = float(q.StartFrame()) + float(q.LengthInFrames());
}

// Called each frame while playing. It waits for the message box's choice, maps it to a follow-up
// script and either switches to that script or lets the current one run on.
void XItemHandler_Cutscene::CheckQuestion()
{
    if (m_QuestionEndFrame <= 0.0f) return;
    const XItemHandlerEvent q = GetQuestion();
    const float frame = float(ScriptFrame());
    // Unless the no-wait option is set, an early choice is left in the box until the question's
    // last frame has been reached.
    if (!(q.Arg(0) & QUESTION_NO_WAIT) && frame < m_QuestionEndFrame) return;
    XHudMessageBox* box = g_Hud ? g_Hud->GetMessageBox() : nullptr;
    if (!box) {
        ClearQuestion();
        return;
    }
    const int32_t choice = box->m_HasMessage ? box->m_Current.choice : -1;
    if (choice < 0) {
        // Without a choice at the end frame the script goes back to the question's start, so with
        // frames 100 to 160 that stretch repeats until the player answers.
        if (frame >= m_QuestionEndFrame)
            if (KWItemAnimator_Script* script = GetScriptAnimator()) script->SetFrame(float(q.StartFrame()));
        return;
    }
    box->Dismiss();
    const uint32_t options = q.Arg(0);
    // Choice 0 leads to argument 1 and any other choice to argument 2; kNone in that place means
    // that the current script goes on.
    HashCode next = choice == 0 ? q.Arg(1) : q.Arg(2);
    if ((choice == 0 && (options & QUESTION_NEEDS_ITEM_0)) || (choice != 0 && (options & QUESTION_NEEDS_ITEM_1))) {
        const HashCode item = q.Arg(3);
        XInventoryTable* table = g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(item) : nullptr;
        const int32_t have = table ? table->GetCount(item) : 0;
        // The chosen answer can demand a number of items: with 3 held and 5 needed, argument 5
        // replaces the script picked above. Without a player or a table the count is 0.
        if (float(have) < q.ArgFloat(4)) next = q.Arg(5);
    }
    // The arguments come from the question record, so the follow-up has to be picked before the
    // record is wiped.
    ClearQuestion();
    if (next != kNone)
        SwitchScript(next);
    else if (!(Word(0) & XTrigger_Cutscene::OPT_NO_SKIP))
        m_Skippable = 1;
}

// ----- Script -----

bool XItemHandler_Cutscene::CreateScript()
{
    XItem* item = GetItem();
    XTrigger_Cutscene* trigger = GetCutsceneTrigger();
    // A trigger that is not set up to have an item gets no script; Start then ends the scene
    // unless there are labels.
    if (!item || !trigger || !(trigger->m_Config & KWTriggerRecord::kHasItem)) return false;
    KWGeoFile* file = nullptr;
    // The trigger's own file is used when it names one and has to be loaded by now; otherwise the
    // entity is looked up in the scene item's file.
    if (trigger->m_Config & KWTriggerRecord::kHasFile) {
        if (!EnsureFileLoaded(trigger->m_FileCode)) return false;
        file = GetGeoFile(trigger->m_FileCode);
    } else {
        file = item->m_GeoRef.m_pFile;
    }
    if (!file || !file->GetImage()) return false;
    // A script chosen by a conditional event replaces the trigger's entity. It is cleared right
    // away so that it applies to one creation only.
    const HashCode entity = m_PendingScript != kNone ? m_PendingScript : HashCode(trigger->m_Entity);
    m_PendingScript = kNone;
    KWItemAnimator* made = CreateItemAnimator(file, entity);
    if (!made) return false;
    item->AddAnimator(made);
    InstallScriptCallbacks(made);
    // Labels are collected before the precache list is built, because BuildPrecacheList reads them
    // to prepare the sounds near each label.
    if (IsKindOf(made, &KWItemAnimator_Script::s_Class)) CollectLabels(static_cast<KWItemAnimator_Script*>(made));
    BuildPrecacheList();
    if (!(Word(1) & OPT_NO_MESSAGE_BOX) && g_Hud) g_Hud->ShowMessageBox();
    return true;
}

void XItemHandler_Cutscene::SwitchScript(HashCode script)
{
    // The old script's list is dropped before the change and the new one is built after it, as
    // BuildPrecacheList reads whichever script is current.
    StopPrecaching();
    SetScript(script);
    BuildPrecacheList();
    if (!(Word(0) & XTrigger_Cutscene::OPT_NO_SKIP)) m_Skippable = 1;
}

void XItemHandler_Cutscene::UpdateScript()
{
    // Update also calls this while fading out before Start has made a script, so the base step
    // runs only once there is one.
    if (GetScriptAnimator()) XItemHandler_Script::UpdateScript();
}

bool XItemHandler_Cutscene::SkipToNextLabel() { return SkipTo(false); }
bool XItemHandler_Cutscene::SkipToEnd() { return SkipTo(true); }

// Jumps to the next label, or to the last one with toEnd. True means there was nowhere to jump,
// which HandleSkip takes as a request to end the scene.
bool XItemHandler_Cutscene::SkipTo(bool toEnd)
{
    // An open question belongs to the frames being left, so its box is closed and its record
    // cleared before the jump.
    if (HasQuestion()) {
        if (XHudMessageBox* box = g_Hud ? g_Hud->GetMessageBox() : nullptr) box->Dismiss();
        ClearQuestion();
    }
    KWItemAnimator_Script* script = GetScriptAnimator();
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    if (!s) return true;
    const int32_t count = s->EndFrame();
    // The frame is read before SetTime moves the script, since the skipped events are those from
    // here to the target.
    const int32_t current = ScriptFrame();
    const int32_t target = toEnd ? std::min(m_Labels.GetLastFrame(), count) : m_Labels.FindNextFrame(current);
    // No further label, or one at or past the script's end, leaves nothing to jump to.
    if (target < 0 || target >= count) return true;
    // The script lands one frame short of the target so that playback still crosses it and meets
    // the label's own event. Label 90 at 30 frames a second gives 89 / 30, about 2.967 seconds;
    // targets 0 and 1 give 0.
    const float time = target < 2 ? 0.0f : float(target - 1) / ScriptRate();
    m_Labels.m_ScriptTime = time;
    script->SetTime(time);
    DispatchScriptEvents(kSkipEvents, kSkipEventCount, current, target);
    ReseekPrecache(target);
    return false;
}

void XItemHandler_Cutscene::HandleSkip()
{
    if (m_Skippable) {
        if (!m_SkipArmed) {
            // With a frame factor of 1 a call adds 1/60 second. Turning m_Skippable off disarms
            // the skip but keeps this clock, so once the time has been served a later permission
            // arms it on the next call.
            m_SkipClock += g_FrameRate.frameFactor / 60.0f;
            if (m_SkipClock >= kSkipArmSeconds) m_SkipArmed = 1;
        }
    } else {
        m_SkipArmed = 0;
    }
    if (!m_SkipArmed) return;
    XGameApp* app = XGameApp::Get();
    XGameControls* controls = app ? app->GetInputDevice() : nullptr;
    if (!controls || !controls->JustPressed(kActionCutsceneSkip)) return;
    if (SkipToNextLabel()) {
        // With no label left the skip becomes the end of the scene. m_Stopping keeps a later label
        // or end event from requesting the end again, and m_Skippable is dropped so that the
        // button has no further effect.
        m_EndRequested = 1;
        m_Stopping = 1;
        m_Phase = kPhaseFadeOut;
        m_Skippable = 0;
    }
}

// ----- Precaching -----

void XItemHandler_Cutscene::BuildPrecacheList()
{
    m_Precache.ClearGrowableArray(false);
    m_PrecachePosition = 0.0f;
    const KWItemAnimator_Script* script = GetScriptAnimator();
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    if (!s) return;
    // The walk over the records stops at one of type 18 or one with zero length.
    for (const KWScriptEvent* e = s->FirstEvent(); e->m_Type != 18 && e->m_Length != 0; e = e->Next()) {
        if (e->m_Type != 5) continue;
        const int n = SoundIdCount(e);
        for (int i = 0; i < n; ++i) {
            const HashCode id = e->Read<HashCode>(kSoundIds + 4 * i);
            if (HashCodeType(id) == kMusicType) {
                // Music is not precached; the flag tells End to play the music events that were
                // not reached.
                m_HasMusic = 1;
            } else if (IsStreamed(id)) {
                // Each streamed sound is due kPrecacheLead frames before its event, but not before
                // frame 0. It is inserted behind entries with an equal or smaller frame, which
                // keeps the list sorted for ServePrecache.
                const PrecacheEntry entry{std::max(0, e->m_Frame - kPrecacheLead), id};
                int at = m_Precache.GetCount();
                while (at > 0 && m_Precache[at - 1].m_Frame > entry.m_Frame) --at;
                m_Precache.InsertAt(at, &entry, 1);
            }
        }
    }
    if (m_Precache.GetCount() == 0) return;
    m_Precaching = 1;
    const float rate = ScriptRate();
    for (int l = 0; l < m_Labels.GetCount(); ++l) {
        const int32_t label = m_Labels.GetLabel(l)->m_Frame;
        for (int i = 0; i < m_Precache.GetCount(); ++i) {
            const int32_t f = m_Precache[i].m_Frame;
            // A skip to a label lands inside the lead time of these sounds, too late to prepare
            // them then, so they are requested now. The time passed is the one SkipTo seeks to:
            // label 301 at 30 frames a second gives 10 seconds.
            if (f < label && f > label - kPrecacheLead && g_SoundClient)
                g_SoundClient->PrecacheSfx(m_Precache[i].m_Sound, float(label - 1) / rate);
        }
    }
}

void XItemHandler_Cutscene::ServePrecache()
{
    // The list is sorted by frame, so looking at its front is enough; several entries that are due
    // together go out in one call.
    while (m_Precache.GetCount() > 0 && float(m_Precache[0].m_Frame) <= m_PrecachePosition) {
        if (g_SoundClient) g_SoundClient->PrecacheSfx(m_Precache[0].m_Sound, 60.0f);
        m_Precache.RemoveRange(0, 1);
    }
    // The position counts script frames, not game frames: at a rate of 30 and a frame factor of 1
    // it moves by 0.5 a call.
    m_PrecachePosition += ScriptRate() * g_FrameRate.frameFactor / 60.0f;
}

void XItemHandler_Cutscene::ReseekPrecache(int32_t frame)
{
    if (!m_Precaching) return;
    // Voices prepared for the old position are stopped before the list is moved on to the new one.
    if (g_SoundClient) g_SoundClient->StopFlaggedVoices();
    // Entries due more than kPrecacheLead frames before the new position are dropped and do not
    // come back, so this suits jumps forward. Near the beginning the start is held at 0.
    const int32_t start = frame < kPrecacheLead + 1 ? 0 : frame - kPrecacheLead;
    while (m_Precache.GetCount() > 0 && m_Precache[0].m_Frame < start) m_Precache.RemoveRange(0, 1);
    m_PrecachePosition = float(start);
}

void XItemHandler_Cutscene::StopPrecaching()
{
    m_Precaching = 0;
    m_Precache.ClearGrowableArray(false);
}

// Plays the music of sound events from first up to, but not including, end. Sounds of other types
// in the range stay silent.
void XItemHandler_Cutscene::PlayMusicEvents(int32_t first, int32_t end)
{
    const KWItemAnimator_Script* script = GetScriptAnimator();
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    if (!s) return;
    for (const KWScriptEvent* e = s->FirstEvent(); e->m_Type != 18 && e->m_Length != 0; e = e->Next()) {
        if (e->m_Type != 5 || e->m_Frame < first || e->m_Frame >= end) continue;
        const int n = SoundIdCount(e);
        // An event without ids is passed over, which also keeps the remainder below from dividing
        // by zero.
        if (n == 0) continue;
        // With three ids and a random value of 7 the pick is 7 % 3 = 1, the id at byte 36.
        const int pick = (e->Read<uint32_t>(kSoundFlags) & kRandomPick) ? int(g_Random.Next() % uint32_t(n)) : 0;
        const HashCode id = e->Read<HashCode>(kSoundIds + 4 * pick);
        if (HashCodeType(id) == kMusicType) g_GameItemEnv.PlayMusic(id, 0, 0, 0);
    }
}

// ----- HUD and visibility -----

void XItemHandler_Cutscene::SuspendHud()
{
    if (!g_Hud) return;
    if (g_Hud->GetMessageBox()) g_Hud->CloseMessageBox();
    CloseMode13Window();
    // The mask is added to what is already saved, so a second suspension does not lose the
    // elements closed by the first.
    m_SavedHudElements |= g_Hud->SuspendElements(0xFFFFFFFFu);
}

void XItemHandler_Cutscene::RestoreHud()
{
    if (g_Hud) {
        g_Hud->Hide(kHudMessageBox);
        // Only elements that are still suspended are shown again: saved 0xC00 with a suspended
        // mask of 0x400 brings back 0x400. Clearing the saved mask afterwards leaves nothing for
        // RemoveItem to show a second time.
        g_Hud->Show(m_SavedHudElements & g_Hud->m_SuspendedMask);
    }
    m_SavedHudElements = 0;
}

// Shows both item lists for restore or showAll, or else applies the cast word. Only restore lifts
// the AI suppression, so the showAll call made before the first fade leaves that flag alone.
void XItemHandler_Cutscene::ApplyVisibility(bool restore, bool showAll)
{
    if (restore || showAll) {
        SetListItemsFlags(0, 3);
        SetListItemsFlags(1, 3);
        if (restore && m_SuppressedAi) {
            g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateAiSuppressed);
            m_SuppressedAi = 0;
        }
        return;
    }
    const uint32_t cast = Word(2);
    // List 0 stays active even when hidden: without either cast bit its items get the value 2,
    // with one of them 3.
    SetListItemsFlags(0, 2u | ((cast & (CAST_SHOW_PLAYER_SIDE | CAST_REAL_PLAYER)) ? 1u : 0u));
    if (cast & CAST_SHOW_OTHERS) {
        SetListItemsFlags(1, 3);
    } else {
        SetListItemsFlags(1, 0);
        // Ownership is noted before the flag is set. When the flag was on already, m_SuppressedAi
        // stays as it was and this scene will not clear a suppression it did not make.
        if (!(g_GameItemEnv.m_StateFlags & XGameItemEnv::kStateAiSuppressed)) m_SuppressedAi = 1;
        g_GameItemEnv.m_StateFlags |= XGameItemEnv::kStateAiSuppressed;
    }
    // This follows the list changes, which may just have hidden the watch-bot.
    if ((cast & CAST_REAL_WATCHBOT) && g_PlayerHandler) SetItemVisible(g_PlayerHandler->m_pWatchBotItem, true);
}

// ----- The view's fade -----

bool XItemHandler_Cutscene::FadeDone(bool in) const
{
    const XGameView* view = XGameView::GetCurrent();
    // With fades off or no view there is no fade to wait for, so the answer is true and the phases
    // move on.
    if ((Word(1) & OPT_NO_FADES) || !view) return true;
    // The small margins accept a fade value that stops just short of 1 or 0.
    return in ? view->m_FadeValue >= 0.999f : view->m_FadeValue <= 0.001f;
}

void XItemHandler_Cutscene::StartViewFade(bool in)
{
    if (Word(1) & OPT_NO_FADES) return;
    if (XGameView* view = XGameView::GetCurrent()) view->StartFade(in ? 1 : 2, kFadeFrames, false);
}

// ----- Phases -----

void XItemHandler_Cutscene::EndNow()
{
    // The trigger is found through the owning item, so it has to be fetched before RemoveItem and
    // told afterwards.
    XTrigger_Cutscene* trigger = GetCutsceneTrigger();
    RemoveItem();
    if (trigger) trigger->OnItemRemovedByScript();
}

void XItemHandler_Cutscene::Start()
{
    // The cast is shown or hidden while the view is still dark, before the script's first frame is
    // seen.
    ApplyVisibility(false, false);
    const bool made = CreateScript();
    if (XGameApp* app = XGameApp::Get()) app->ReplaceTopMode(kModePlaying);
    m_Phase = kPhaseFadeIn;
    if (g_Hud) {
        g_Hud->Hide(kHudOverlayA);
        g_Hud->Hide(kHudOverlayB);
    }
    CloseMode13Window();
    // Without a script and without labels there is nothing to wait for.
    if (!made && m_Labels.GetCount() == 0) EndNow();
}

// Called once the closing fade-out is done. It applies what the script had left to do, then leaves
// by one of four ways in this order: a level change, the next cut-scene, a restart from the
// continue point, or a return to play.
void XItemHandler_Cutscene::End()
{
    XGameApp* app = XGameApp::Get();
    KWItemAnimator_Script* script = GetScriptAnimator();
    const KWGeoScript* s = script ? script->GetScript() : nullptr;
    if (s) {
        // Dispatching the remaining events must not leave the label clock moved, so its value is
        // put back afterwards.
        const float saved = m_Labels.m_ScriptTime;
        const int32_t from = ScriptFrame();
        DispatchScriptEvents(kSkipEvents, kSkipEventCount, from, s->EndFrame());
        if (m_HasMusic) PlayMusicEvents(from, s->EndFrame());
        m_Labels.m_ScriptTime = saved;
    }
    StopPrecaching();
    if (app) {
        // An options event may have lowered the music for the scene; this undoes it.
        app->m_Options.SetMusicVolumePercent(100);
        app->ReplaceTopMode(kModeEnding);
    }
    XTrigger_Cutscene* trigger = GetCutsceneTrigger();
    // The links and the restart condition are read up front, because the branches below remove the
    // item.
    const uint8_t links = trigger ? trigger->m_LinkFlags : 0;
    const bool restart = g_PlayerHandler && IsRestartMoveState(g_PlayerHandler->m_MoveState);
    if (links & XTrigger_Cutscene::LINK_CHANGE_LEVEL) {
        if (restart && app) app->StoreRespawnState(false);
        EndNow();
        if (trigger) trigger->SendToChangeLevel();
    } else if (links & XTrigger_Cutscene::LINK_CUTSCENE) {
        EndNow();
        if (trigger) trigger->EnableNextCutscene();
    } else if (restart) {
        EndNow();
        if (app) app->RestartFromContinuePoint();
    } else {
        // In the plain case the item is kept: the world and HUD return while the script still has
        // its closing events to reach, and these start the fade-in and remove the item.
        ApplyVisibility(true, false);
        RestoreHud();
        m_Ended = 1;
        m_Phase = kPhaseEnded;
        if (m_SwitchControlAtEnd) {
            m_SwitchControlAtEnd = 0;
            SwapControl();
        }
    }
}

void XItemHandler_Cutscene::SwapControl()
{
    XItemHandler_Player* player = g_PlayerHandler;
    if (!player) return;
    XGameApp* app = XGameApp::Get();
    // With style 1 the watch-bot goes back to being a companion and the player's item becomes the
    // saved camera target; with any other style the watch-bot takes over and its item is saved
    // instead.
    if (app && app->m_HealthBarStyle == 1) {
        player->SetWatchBotCompanionMode();
        m_pSavedCameraTarget = g_PlayerItem;
    } else {
        player->StartWatchBotControl();
        m_pSavedCameraTarget = player->m_pWatchBotItem;
    }
}

bool XItemHandler_Cutscene::Update()
{
    XGameApp* app = XGameApp::Get();
    XGameView* view = XGameView::GetCurrent();
    XItem* item = GetItem();
    // The projector override is renewed each frame while the playing mode is on top, so it follows
    // the scene item if that moves.
    if (app && app->GetTopMode() == kModePlaying && view && item) {
        view->m_ProjectorTargetOverride = item->m_Position;
        view->m_ProjectorOverride = 1;
    }
    if (m_Precaching && m_Precache.GetCount() > 0) ServePrecache();
    switch (m_Phase) {
    case kPhaseWaiting:
        // A label clock above zero means that the scene is not to be started from here; without
        // labels it is removed.
        if (m_Labels.m_ScriptTime > 0.0f) {
            if (m_Labels.GetCount() == 0) EndNow();
            break;
        }
        // An entry scene has no picture to fade out from: it swaps the level-entry mode for the
        // playing mode, starts at once and goes straight to playing. Any other scene fades out
        // first and has Start called from the wait phase.
        if (const XTrigger_Cutscene* trigger = GetCutsceneTrigger(); trigger && trigger->IsEntryCutscene()) {
            if (app) {
                app->PopMode(XGameApp::kModeEnterLevel, false);
                app->PushMode(kModePlaying);
            }
            SuspendHud();
            Start();
            if (m_Phase == kPhaseFadeIn) m_Phase = kPhasePlaying;
        } else {
            if (app) {
                app->PushMode(kModeFading);
                app->m_CutsceneControl = (Word(3) & XTrigger_Cutscene::END_BLOCK_CONTROL) ? 1 : 0;
            }
            ApplyVisibility(false, true);
            SuspendHud();
            m_Phase = kPhaseFadeOut;
        }
        break;
    // Lasts a single update: it notes the direction, asks for the fade and leaves the waiting to
    // kPhaseWaitFade.
    case kPhaseFadeOut:
        m_FadeDirection = 0;
        StartViewFade(false);
        m_Phase = kPhaseWaitFade;
        UpdateScript();
        break;
    case kPhaseFadeIn:
        m_FadeDirection = 1;
        StartViewFade(true);
        m_Phase = kPhaseWaitFade;
        UpdateScript();
        break;
    case kPhaseWaitFade:
        if (FadeDone(m_FadeDirection != 0)) {
            if (m_FadeDirection == 0) {
                // Both the opening and the closing fade-out arrive here. Without a script the
                // scene has not begun, so it starts; with one it is over, so it ends.
                if (!GetScriptAnimator())
                    Start();
                else
                    End();
            } else if (GetScriptAnimator()) {
                // After the fade-in the scene plays, unless the end was requested in the meantime.
                if (m_EndRequested)
                    m_Ended = 1;
                else
                    m_Phase = kPhasePlaying;
            }
        }
        UpdateScript();
        break;
    case kPhasePlaying:
        // Skip and question come before the script's step, so that a jump or a switch takes effect
        // in the same frame.
        HandleSkip();
        CheckQuestion();
        UpdateScript();
        break;
    case kPhaseEndNoLabels:
        // Removing the animator makes this block run once; later updates only wait for the view to
        // brighten before the item goes.
        if (KWItemAnimator_Script* script = GetScriptAnimator()) {
            if (item) item->RemoveAnimator(script);
            if (m_Labels.GetCount() == 0) StartViewFade(true);
        }
        if (!(Word(1) & OPT_NO_FADES) && view && view->m_FadeValue < 0.999f) break;
        EndNow();
        break;
    case kPhaseEnded:
        // The last label event sets this after End has run, so the picture returns at the point
        // the script chose.
        if (m_FadeInPending) {
            StartViewFade(true);
            m_FadeInPending = 0;
        }
        break;
    default: break;
    }
    return true;
}

bool XItemHandler_Cutscene::PostUpdate()
{
    if (Word(2) & CAST_LIGHT_ACTORS) LightActors();
    return true;
}

void XItemHandler_Cutscene::LightActors()
{
    auto* script = static_cast<KWItemAnimator_Script*>(GetScriptAnimator());
    XItem* self = GetItem();
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!script || !self || !script->m_pChannels) return;
    // The cut-scene item stands in the world on its own: its placement is its world matrix.
    const KWMatrix world = self->BuildLocalMatrix();
    // Channels beyond the sixteenth lit one keep their own light sets.
    int block = 0;
    // The block number advances for skeletal actors only, so props and other channels do not use
    // up a lighting block.
    for (int i = 0; i < script->m_ChannelCount && block < kLightingBlocks; ++i) {
        KWItemAnimator* a = script->Channel(i)->m_pAnimator;
        if (!a || !a->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class)) continue;
        XItemLighting& lighting = m_ActorLighting[block++];
        KWBonePose motion{};
        // An actor's animation may carry it far from the scene's origin, so the light is sampled
        // at its root motion, taken through the scene item's matrix into the world.
        static_cast<KWItemAnimator_Anim*>(a)->GetMotion(&motion, 0, kActorMotionMask);
        KWVector point{};
        Vec3Transform(&point, &motion.m_Translation, &world);
        point.w = 1.0f;
        KWShadowCastQuery query;
        // For an actor at height 5 the floor is looked for between -95 and 105.
        query.Init(point, point.y - kActorShadowRange, point.y + kActorShadowRange, 0, 0);
        if (env) env->ShadowCastMap(&query);
        if (const KWShadowCastHit* hit = GetBestShadowHit(query)) {
            lighting.SampleFloor(hit->m_FaceHit, point);
        } else {
            // Without a floor the earlier ambient is kept. When that is close to black, as before
            // a first sample, a grey of 0.75 takes its place so that the actor stays visible.
            const KWVector& c = lighting.m_TargetAmbient;
            if (c.x * c.x + c.y * c.y + c.z * c.z < 0.001f) lighting.m_TargetAmbient = {0.75f, 0.75f, 0.75f, 0.0f};
        }
        lighting.Compute(point, XItemLighting::COMPUTE_SNAP);
        // The render state keeps the address of the light set inside m_ActorLighting, so this
        // handler has to outlive the drawing of its actors.
        a->m_RenderState.texture = Platform::ToAddr32(&lighting.m_LightSet);
        a->m_RenderState.flags |= RENDER_LIGHT_SET;
    }
}

void XItemHandler_Cutscene::RemoveItem()
{
    if (g_Hud) {
        g_Hud->Hide(kHudMessageBox);
        // After a normal end RestoreHud has cleared the mask and nothing is shown here; on the
        // other ways out this is where the HUD comes back.
        g_Hud->Show(m_SavedHudElements);
    }
    m_SavedHudElements = 0;
    if (XGameApp* app = XGameApp::Get()) app->PopMode(kModeEnding, false);
    g_GameItemEnv.m_StateFlags &= uint8_t(~XGameItemEnv::kStateCutscenePlaying);
    XItemHandler_Script::RemoveItem();
}

// ----- Events -----

int XItemHandler_Cutscene::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    XGameApp* app = XGameApp::Get();
    switch (e.Id()) {
    case kEventLabel: {
        if (!GetScriptAnimator()) return XItemHandler_Script::HandleEvent(record, value, trigger);
        const float rate = ScriptRate();
        const int32_t frame = e.StartFrame();
        // While stopping, the clock is held one frame before the label, as in SkipTo: label 90 at
        // 30 frames a second gives 2.967 instead of 3 seconds.
        m_Labels.m_ScriptTime = m_Stopping ? float(frame - 1) / rate : float(frame) / rate;
        // A further label means that the scene goes on. At the last one the outcome depends on the
        // state: an ended scene gets its fade-in, a stopping one answers 1, and a playing one
        // begins its fade-out.
        if (m_Labels.FindNext(frame)) return 0;
        if (m_Ended) {
            m_FadeInPending = 1;
            return 0;
        }
        if (m_Stopping) return 1;
        m_EndRequested = 1;
        m_Phase = kPhaseFadeOut;
        m_Stopping = 1;
        return 1;
    }
    case kEventForm:
        // Argument 0 asks for the standard form and 2 for the ball, both changed at once. Argument
        // 1 only notes a control swap, which End makes after the world is restored.
        if (e.Arg(0) == 0 || e.Arg(0) == 2)
            ChangePlayerForm(int32_t(e.Arg(0)));
        else if (e.Arg(0) == 1)
            m_SwitchControlAtEnd = 1;
        return 0;
    case kEventSubtitle:
        ShowEventMessage(e, value, !(Word(1) & OPT_NO_MESSAGE_BOX));
        // A subtitle whose argument 3 is positive also withdraws the permission to skip.
        if (e.ArgInt(3) > 0 && m_Skippable) m_Skippable = 0;
        return 0;
    case kEventQuestion: SetQuestion(record); return 0;
    case kEventEnd:
    case kNone:
        // In a scene with labels the last label has already started the end, so this event removes
        // the item. Without labels the first arrival requests the fade-out, and a later one, after
        // End, moves on to kPhaseEndNoLabels.
        if (m_Labels.GetCount() > 0) {
            EndNow();
            return 1;
        }
        if (m_Ended) {
            m_Phase = kPhaseEndNoLabels;
            return 1;
        }
        if (!m_Stopping) {
            m_EndRequested = 1;
            // The jump to the end comes before m_Stopping is set and, through SkipTo, still
            // applies the state changes of the frames passed over.
            SkipToEnd();
            m_Phase = kPhaseFadeOut;
            m_Stopping = 1;
        }
        return 1;
    case kEventVisibility: {
        const uint32_t a0 = e.Arg(0), hidden = e.Arg(1);
        if (a0 == kNone) return 0;
        if (a0 == 0) {
            SetItemVisible(GetItem(), hidden == 0);
            return 0;
        }
        for (int32_t i = 0; i < KWTrigger::kLinkCount; ++i) {
            // Argument 0 is a bit mask of trigger links: 0x5 addresses links 0 and 2. Empty links
            // are passed over.
            KWTrigger* link = (a0 & (1u << i)) && trigger ? trigger->GetLink(i) : nullptr;
            if (link) SetItemVisible(link->GetItem(), hidden != 0);
        }
        return 0;
    }
    case kEventOptions: {
        const uint32_t skip = e.Arg(1), volume = e.Arg(2);
        // Values outside the ranges mean no change: a skip argument above 1 leaves m_Skippable
        // alone, and a volume of 0 or above 100 leaves the music alone.
        if (skip <= 1 && !(Word(0) & XTrigger_Cutscene::OPT_NO_SKIP)) m_Skippable = uint8_t(skip);
        if (volume > 0 && volume <= 100 && app) app->m_Options.SetMusicVolumePercent(int32_t(volume));
        return 0;
    }
    case kEventConditionalScript: {
        const HashCode a0 = e.Arg(0), script = e.Arg(3);
        // A script code has 0x0400 in its upper half and something in its lower half: 0x04000012
        // counts, a bare 0x04000000 does not.
        const bool isScript = (script >> 16) == 0x0400 && script != 0x04000000u;
        // Without a script in argument 0 the choice depends on the player's mission count being
        // equal to argument 2; otherwise argument 0 is taken when a mission trigger is set.
        // CreateScript uses up the result.
        if (a0 == kNone || a0 == 0x04000000u) {
            if (isScript && g_PlayerHandler &&
                int32_t(g_PlayerHandler->m_Missions.GetCount(e.Arg(1))) == int32_t(e.Arg(2)))
                m_PendingScript = script;
        } else if (app && app->m_pMissionTrigger) {
            m_PendingScript = a0;
        }
        return 0;
    }
    case kEventPlaceActor:
        if (e.Arg(0) != kNone && e.Arg(1) != kNone) PlaceActor(e.Arg(0), e.Arg(1));
        return 0;
    case kEventCharacter: {
        const uint32_t link = e.Arg(0);
        // The index is compared unsigned, so -1 fails the range test as well. The link's item is
        // validated and its handler's class checked before the cast below.
        KWTrigger* linked = trigger && link < uint32_t(KWTrigger::kLinkCount) ? trigger->GetLink(int32_t(link)) : nullptr;
        XItem* linkedItem = linked ? g_GameItemEnv.ValidateItem(linked->GetItem()) : nullptr;
        if (e.Arg(1) != kNone && linkedItem && IsKindOf(linkedItem->m_pHandler, &XItemHandler_Character::s_Class))
            static_cast<XItemHandler_Character*>(linkedItem->m_pHandler)
                ->OnScriptCharacterCommand(int32_t(e.Arg(1)), (e.Arg(2) & 0x1) != 0);
        return 0;
    }
    case kEventUpgrade:
        if (g_PlayerHandler) {
            if (e.Arg(0) == 1)
                g_PlayerHandler->m_Upgrades.Add(kUpgradeOfEvent, 1);
            else
                g_PlayerHandler->m_Upgrades.Remove(kUpgradeOfEvent, 1);
        }
        return 0;
    case kEventWeapon:
        if (g_PlayerHandler) {
            const uint32_t a0 = e.Arg(0);
            // Arguments 0 to 5 index kWeapons, so the test also bounds the table; 6 selects the
            // hand pose instead, and larger values do nothing.
            if (a0 <= 5) g_PlayerHandler->SelectWeapon(kWeapons[a0], 1);
            else if (a0 == 6) g_PlayerHandler->m_MoveFlags |= XItemHandler_Player::MOVE_HAND_POSE;
        }
        return 0;
    default: return XItemHandler_Script::HandleEvent(record, value, trigger);
    }
}

// ----- Actors -----

namespace {

// A cast entry is a resource channel record (kind 2): 16 geometry file (-1: the
// cut-scene's), 20 resource code; an actor's entry adds 24 a flag byte (bits 0x0E: the
// animation's root-motion override), 28 the actor's file word when it differs from the
// animation's file, 32 the animation the actor plays; from 36 an actor's entry may carry
// its channel script, a step definition the actor's animation controller then plays.
constexpr int kCastFile = 16, kCastResource = 20, kCastFlags = 24, kCastActorFile = 28, kCastAnim = 32;
constexpr int kCastEntrySize = 36;
constexpr HashCode kBallChaseFile = 0x01000086, kBallFile = 0x01000049, kPlayerFile = 0x01000002,
                   kPlayerSkin = 0x0D000001, kWatchBotFile = 0x0100001E, kWatchBotUpgrade = 0x48000001;
// The substitute prop's bone and its three models.
constexpr HashCode kPropBone = 0x0E000014, kPropB = 0x020001C4, kPropA = 0x02000196, kPropPlain = 0x020000A7;
// The released player's stand animation.
constexpr HashCode kReleasedPlayerAnim = 0x0300000E;
constexpr uint32_t kPlayMode = 3, kCastCtrlFlags = 0x10100;
constexpr uint8_t kPlainChannelKind = 7;

// Where a character keeps the channel that drives it and the handler that owns it: the
// player and the watch-bot have them; null for any other handler.
struct ControlSlots {
    // Addresses of the handler's own fields, so that TakeControl can write them without knowing
    // the class. Both are set or both are null, and testing one is enough.
    void** m_pChannel = nullptr;
    XItemHandler** m_pController = nullptr;
};
ControlSlots ControlOf(KWItemHandler* handler)
{
    if (handler && IsKindOf(handler, &XItemHandler_Player::s_Class)) {
        auto* p = static_cast<XItemHandler_Player*>(handler);
        return {&p->m_pControllingChannel, &p->m_pController};
    }
    if (handler && IsKindOf(handler, &XItemHandler_WatchBot::s_Class)) {
        auto* w = static_cast<XItemHandler_WatchBot*>(handler);
        return {&w->m_pControllingChannel, &w->m_pController};
    }
    return {};
}

XItem* WatchBotItem()
{
    // The item is validated on each use, because the watch-bot can be removed while a scene runs.
    return g_PlayerHandler ? g_GameItemEnv.ValidateItem(g_PlayerHandler->m_pWatchBotItem) : nullptr;
}

XItemHandler_WatchBot* WatchBotHandler()
{
    XItem* item = WatchBotItem();
    return item && IsKindOf(item->m_pHandler, &XItemHandler_WatchBot::s_Class)
               ? static_cast<XItemHandler_WatchBot*>(item->m_pHandler)
               : nullptr;
}

KWItemAnimator_Anim* MainAnimator(XItem* item)
{
    KWItemAnimator* a = item ? item->FindAnimatorByClass(&KWItemAnimator_Anim::s_Class) : nullptr;
    return static_cast<KWItemAnimator_Anim*>(a);
}

}  // namespace

// Decides for a starting channel whether the scene supplies the actor itself (0) or leaves the
// entry to the script (2). The file code picks the case: ball chase, ball, player, then watch-bot.
// A failed attempt also answers 2, so the script can still show its own actor.
int XItemHandler_Cutscene::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)item;
    auto* c = static_cast<KWScriptChannel*>(channel);
    auto* animator = static_cast<KWItemAnimator_Script*>(GetScriptAnimator());
    const auto* e = static_cast<const KWScriptEvent*>(entry);
    const auto* resource = static_cast<const KWGeoScript*>(script);
    // The file and resource words at 16 and 20 are read below, so a record needs at least 24
    // bytes.
    if (!c || !e || !animator || c->m_Kind != 2 || e->m_Length < kCastFile + 8) return 2;
    const HashCode file = e->Read<HashCode>(kCastFile);
    XItemHandler_Player* player = g_PlayerHandler;
    if (file == kBallChaseFile) {
        if (!player) return 2;
        KWItemAnimator* made = animator->CreateChannelAnimator(resource, c, e);
        if (!made) return 2;
        // OnScriptEntryEnd recognises the end of this control by comparing the ending channel's
        // animator with the one stored here.
        player->m_pControllingChannel = made;
        player->m_pController = this;
        m_BallPlayerTaken = 1;
        return 0;
    }
    if (file == kBallFile) {
        if (player) {
            // The ball's player is only marked as controlled; the answer stays 2 and the script
            // makes the channel's animator.
            player->m_pController = this;
            m_BallPlayerTaken = 1;
        }
        return 2;
    }
    const uint32_t cast = Word(2);
    const bool actorEntry = e->m_Length >= kCastEntrySize;
    if (file == kPlayerFile && e->Read<HashCode>(kCastResource) == kPlayerSkin) {
        // With the real player in the cast, the player's own item acts the part. Otherwise a
        // channel actor is made and given a prop in place of what the player carries.
        if (cast & CAST_REAL_PLAYER) {
            if (!actorEntry || !TakeControl(animator, c, e, g_GameItemEnv.ValidateItem(g_PlayerItem))) return 2;
            m_PlayerTaken = 1;
            return 0;
        }
        return AttachSubstituteProp(animator, resource, c, e) ? 0 : 2;
    }
    // The watch-bot is named either by the entry's file or, when the flag byte is set, by the
    // actor file at byte 28. The length is tested first, as shorter records do not reach that far.
    const bool watchBotEntry =
        file == kWatchBotFile || (actorEntry && e->Bytes()[kCastFlags] != 0 && e->Read<HashCode>(kCastActorFile) == kWatchBotFile);
    if ((cast & CAST_REAL_WATCHBOT) && watchBotEntry && actorEntry && player) {
        // A scene can need the watch-bot before the player has one, so the upgrade is added and
        // the bot created on the spot.
        if (!WatchBotItem()) {
            player->m_Upgrades.Add(kWatchBotUpgrade, 1);
            player->CreateWatchBot();
            if (XItemHandler_WatchBot* w = WatchBotHandler()) w->ResetAnimations();
        }
        if (!TakeControl(animator, c, e, WatchBotItem())) return 2;
        m_WatchBotTaken = 1;
        return 0;
    }
    return 2;
}

// Plays the entry's animation on the character's own animator and binds the character to the
// channel. Null means that nothing was taken over, and the caller then answers 2.
KWItemAnimator* XItemHandler_Cutscene::TakeControl(KWItemAnimator_Script* script, KWScriptChannel* channel,
                                                  const KWScriptEvent* entry, XItem* character)
{
    KWItemAnimator_Anim* anim = MainAnimator(character);
    XItem* self = GetItem();
    if (!anim || !self) return nullptr;
    const HashCode fileWord = entry->Read<HashCode>(kCastFile);
    // The animation's file has to be there before it is played: kNone stands for the scene item's
    // file, and another file that is not ready yet makes the attempt fail.
    if (fileWord == kNone) {
        if (!GetLoadedGeoImage(self->m_GeoRef.m_pFile)) return nullptr;
    } else if (!EnsureGeoFileLoadingAsync(fileWord, "TakeControlOfMainItemCharacter")) {
        return nullptr;
    }
    if (KWItemCtrl* ctrl = anim->PlayAnim(0, entry->Read<HashCode>(kCastAnim), kPlayMode)) {
        ctrl->m_Flags = (ctrl->m_Flags & ~1u) | kCastCtrlFlags;
        if (ctrl->GetClass()->IsKindOf(&KWItemCtrl_Anim::s_Class)) {
            auto* animCtrl = static_cast<KWItemCtrl_Anim*>(ctrl);
            // Without a channel script the controller keeps the one animation it plays.
            if (entry->m_Length > kCastEntrySize)
                animCtrl->SetScript(entry->Bytes() + kCastEntrySize, uint32_t(entry->m_Length - kCastEntrySize));
            const uint8_t rootBits = entry->Bytes()[kCastFlags] & 0x0E;
            // Bits 1 to 3 of the flag byte move up by 7 to become the controller's override mask:
            // 0x02 turns into 0x100, and all three give 0x700.
            if (rootBits) animCtrl->m_RootOverride = uint16_t(rootBits << 7);
        }
    }
    const KWGeoScript* resource = script->GetScript();
    // The animator's speed is counted against 60 frames a second, so a script at 30 plays at 0.5
    // and stays in step with the scene.
    anim->m_Speed = resource && resource->m_FrameRate > 0.0f ? resource->m_FrameRate / 60.0f : 1.0f;
    if (!IsKindOf(character->m_pHandler, &XItemHandler_Character::s_Class)) return anim;
    // The kind is changed before the channel's animator is made. That animator serves as the
    // control handle and gives the offset used below; the visible actor is the character itself.
    channel->m_Kind = kPlainChannelKind;
    KWItemAnimator* made = script->CreateChannelAnimator(resource, channel, entry);
    const ControlSlots slots = ControlOf(character->m_pHandler);
    if (slots.m_pChannel) {
        *slots.m_pChannel = made;
        *slots.m_pController = this;
    }
    const KWVector offset = made ? made->m_Position : KWVector{0, 0, 0, 0};
    // The character is placed at the scene item plus the channel's offset: an item at x = 10 with
    // an offset of 2 gives 12. Its rotation is the scene item's.
    character->m_Position = {self->m_Position.x + offset.x, self->m_Position.y + offset.y,
                             self->m_Position.z + offset.z, self->m_Position.w};
    character->m_Rotation = self->m_Rotation;
    character->m_WorldValid = 0;
    return anim;
}

bool XItemHandler_Cutscene::AttachSubstituteProp(KWItemAnimator_Script* script, const KWGeoScript* resource,
                                                 KWScriptChannel* channel, const KWScriptEvent* entry)
{
    KWItemAnimator* made = script->CreateChannelAnimator(resource, channel, entry);
    if (!made) return false;
    const KWMatrix* boneMatrix = nullptr;
    if (made->GetClass()->IsKindOf(&KWItemAnimator_Anim::s_Class)) {
        KWItemRender_SkinAnim* skeleton = static_cast<KWItemAnimator_Anim*>(made)->m_pSkeleton;
        // Stays null when the actor has no skeleton or the skeleton lacks the bone.
        if (KWSkinBone* bone = skeleton ? skeleton->FindBone(kPropBone, 0) : nullptr) boneMatrix = bone->m_pMatrix;
    }
    const uint32_t cast = Word(2);
    // The B option wins when both prop options are set; with neither, the plain model is used.
    const HashCode model = (cast & CAST_PROP_B) ? kPropB : (cast & CAST_PROP_A) ? kPropA : kPropPlain;
    XItem* playerItem = g_GameItemEnv.ValidateItem(g_PlayerItem);
    KWGeoFile* playerFile = playerItem ? playerItem->m_GeoRef.m_pFile : GetGeoFile(kPlayerFile);
    KWItemAnimator* prop = CreateItemAnimator(playerFile, model);
    // The channel's animator exists by now, so a missing model still counts as handled; false
    // would have the caller answer 2 for an entry that already has its actor.
    if (!prop) return true;
    prop->m_TransformFlags = KWPlacementItem::XF_OWN | KWPlacementItem::XF_ATTACHED_UNDER_PARENT;
    // The matrix belongs to the skeleton and is only pointed to, so the prop follows the bone. It
    // is made a child of the animator that has this skeleton.
    prop->m_pExternalMatrix = boneMatrix;
    prop->m_WorldValid = 0;
    made->AddChild(prop);
    return true;
}

namespace {

// Places the item at its marker 0x10000037 and, with marker 0x10000038 as well, turns it
// to face away from the second marker along the line between them. Both markers are read
// where the item stands before it moves, so that the line is the one between them.
void PlaceAtMarkers(XItem* item, float w)
{
    KWLocatorRecord at{}, toward{};
    if (item->GetLocator(kPlaceMarker, &at, 0, nullptr) == 0) return;
    const bool faces = item->GetLocator(kFaceMarker, &toward, 0, nullptr) != 0;
    item->m_Position = at.m_Position;
    item->m_WorldValid = 0;
    if (!faces) return;
    const float dx = toward.m_Position.x - at.m_Position.x, dz = toward.m_Position.z - at.m_Position.z;
    // With the second marker straight ahead along +z, atan2(0, 1) is 0 and the yaw becomes pi,
    // which faces away from it.
    item->m_Rotation = {0.0f, std::atan2(dx, dz) + 3.1415927f, 0.0f, w};
}

}  // namespace

void XItemHandler_Cutscene::ReleaseChannelActor(XItem* actor, float w)
{
    // The actor is moved before the camera triggers run again, so that they are processed with it
    // at its final place.
    if (actor) PlaceAtMarkers(actor, w);
    if (g_CameraItem && g_CameraHandler) {
        g_TriggerManager.ProcessTriggersOfType(kCameraValueTriggers);
        g_TriggerManager.ProcessTriggersOfType(kCameraMarkerTriggers);
        // The camera mode is started afresh after the triggers, unless the scene asks for the
        // camera to be kept.
        if (!(Word(1) & OPT_KEEP_CAMERA)) g_CameraHandler->ActivateCurrentMode();
    }
}

int XItemHandler_Cutscene::OnScriptEntryEnd(const void* entry, XItem* item)
{
    const auto* channel = static_cast<const KWScriptChannel*>(entry);
    KWItemAnimator* ended = channel ? channel->m_pAnimator : nullptr;
    XItemHandler_Player* player = g_PlayerHandler;
    // The ending channel is matched by its animator, so the end of an unrelated channel releases
    // nobody. A ball player has its slot cleared here, but m_BallPlayerTaken stays set until
    // ReleaseActors.
    if (ended && player && player->m_pControllingChannel == ended) {
        player->m_pControllingChannel = nullptr;
        ReleaseChannelActor(g_GameItemEnv.ValidateItem(g_PlayerItem), 1.0f);
        if (m_PlayerTaken) ReleasePlayer();
    }
    XItemHandler_WatchBot* watchBot = WatchBotHandler();
    if (ended && watchBot && watchBot->m_pControllingChannel == ended) {
        watchBot->m_pControllingChannel = nullptr;
        ReleaseChannelActor(WatchBotItem(), 1.0f);
        if (m_WatchBotTaken) ReleaseWatchBot();
    }
    // The base gets the ending entry in each case, after the actors have been let go.
    return XItemHandler_Script::OnScriptEntryEnd(entry, item);
}

void XItemHandler_Cutscene::PlaceActor(uint32_t actor, HashCode locator)
{
    // Only the current player (actor 0) is placed by this event.
    XItem* self = GetItem();
    XItem* target = actor == 0 ? g_GameItemEnv.ValidateItem(g_PlayerItem) : nullptr;
    KWLocatorRecord at{};
    // Without the locator the player is left where it stands.
    if (!self || !target || self->GetLocator(locator, &at, 0, nullptr) == 0) return;
    target->m_Position = at.m_Position;
    target->m_Rotation = {at.m_Rotation.x, at.m_Rotation.y, at.m_Rotation.z, at.m_Rotation.w};
    target->m_WorldValid = 0;
    if (KWItemPhysics* physics = target->m_pPhysics;
        physics && physics->GetClass()->IsKindOf(&XItemPhysics_Character::s_Class))
        static_cast<XItemPhysics*>(physics)->m_PreviousPosition = at.m_Position;
    if (KWItemAnimator_Anim* anim = MainAnimator(target)) anim->PlayAnim(0, kReleasedPlayerAnim, kPlayMode);
}

void XItemHandler_Cutscene::ReleasePlayer()
{
    if (XItemHandler_Player* player = g_PlayerHandler) {
        if (KWItemAnimator_Anim* anim = MainAnimator(g_GameItemEnv.ValidateItem(g_PlayerItem)))
            anim->PlayAnim(0, kReleasedPlayerAnim, kPlayMode);
        // Both slots are cleared before the move state is reset, so the player is no longer
        // controlled when its own states resume.
        player->m_pController = nullptr;
        player->m_pControllingChannel = nullptr;
        player->ResetMoveState();
    }
    m_PlayerTaken = 0;
}

void XItemHandler_Cutscene::ReleaseBallPlayer()
{
    // Unlike ReleasePlayer this plays no stand animation and resets no move state; it only clears
    // the two slots.
    if (XItemHandler_Player* player = g_PlayerHandler) {
        player->m_pControllingChannel = nullptr;
        player->m_pController = nullptr;
    }
    m_BallPlayerTaken = 0;
}

void XItemHandler_Cutscene::ReleaseWatchBot()
{
    if (XItemHandler_WatchBot* watchBot = WatchBotHandler()) {
        // The bot drops the scene's animation before its slots are cleared. The taken flag below
        // is cleared even when the bot no longer exists.
        watchBot->ResetAnimations();
        watchBot->m_pControllingChannel = nullptr;
        watchBot->m_pController = nullptr;
    }
    m_WatchBotTaken = 0;
}

void XItemHandler_Cutscene::ReleaseActors()
{
    // Each release clears its own flag, so a second call does nothing.
    if (m_PlayerTaken) ReleasePlayer();
    if (m_BallPlayerTaken) ReleaseBallPlayer();
    if (m_WatchBotTaken) ReleaseWatchBot();
}

namespace {

// The table's records into another table of the same kind (its stream form).
void CopyTable(XInventoryTable& from, XInventoryTable& to)
{
    XBinaryBuffer buffer;
    const int32_t n = from.WriteRecords(buffer);
    // The records are read back from the start of the buffer, and the target is emptied first so
    // that entries the new player was made with do not mix with the copied ones.
    buffer.SetReadPosition(0);
    to.Clear();
    to.ReadRecords(buffer, n);
}

}  // namespace

// Replaces the player's item and handler with a new pair of the other form and moves the
// inventory, placement and owner trigger over. False means that the old player is still in place.
bool XItemHandler_Cutscene::ChangePlayerForm(int32_t form)
{
    XGameApp* app = XGameApp::Get();
    if (!app) return false;
    const uint8_t mode = app->m_HealthBarStyle;
    const bool toBall = form == 2;
    // The ball is entered from style 0 only and left from styles 2 to 5 only. The style is set at
    // the end, so asking for the form already in use does nothing.
    if (toBall ? mode != 0 : !(mode >= 2 && mode <= 5)) return false;
    XItem* old = g_GameItemEnv.ValidateItem(g_PlayerItem);
    XItemHandler_Player* oldPlayer = g_PlayerHandler;
    if (!old || !oldPlayer) return false;
    // The new form's file first: when it cannot be had, nothing changes and the old
    // player stays.
    const XPlayerVariantRow& row =
        XPlayerVariantTable::GetRow(toBall ? XPlayerVariantTable::ROW_BALL : XPlayerVariantTable::ROW_PLAYER);
    KWGeoFile* file = GetOrLoadGeoFile(row.m_File, "XItemHandler_Cutscene");
    if (!GetLoadedGeoImage(file)) return false;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(toBall ? kBallEntity : kStandardEntity), row.m_HandlerClass);
    if (!item) return false;
    if (!IsKindOf(item->m_pHandler, &XItemHandler_Player::s_Class)) {
        // Nothing else refers to the new item yet, so it can be deleted here without undoing
        // anything.
        delete item;
        return false;
    }
    auto* player = static_cast<XItemHandler_Player*>(item->m_pHandler);

    // Flags, owner and tables are taken from the old item while it is still alive; it may be
    // killed further down.
    const uint16_t oldFlags = old->m_Flags;
    auto* owner = static_cast<KWTrigger*>(old->m_pOwnerTrigger);
    CopyTable(oldPlayer->m_Pickups, player->m_Pickups);
    CopyTable(oldPlayer->m_Upgrades, player->m_Upgrades);
    CopyTable(oldPlayer->m_Missions, player->m_Missions);
    item->m_HandlerWords[0] = old->m_HandlerWords[0];
    item->m_HandlerWords[1] = old->m_HandlerWords[1];
    item->m_Position = old->m_Position;
    item->m_Rotation = old->m_Rotation;
    // A ball's item holds its sphere's quaternion: the walking form takes the ball's facing.
    if (IsKindOf(oldPlayer, &XItemHandler_PlayerBall::s_Class))
        item->m_Rotation = {0.0f, static_cast<XItemHandler_PlayerBall*>(oldPlayer)->m_FacingYaw, 0.0f, 0.0f};
    item->m_WorldValid = 0;
    if (owner) {
        // The trigger lets go of the old item before that is killed, which leaves it free to take
        // the new one below.
        owner->ClearItem();
        old->Kill();
    }
    g_PlayerItem = nullptr;
    item->SetOwnerTrigger(owner);
    if (owner) owner->m_pItem = item;
    if (toBall) {
        // The ball keeps the flags it was made with and takes over only hiddenness; the walking
        // form takes the old item's flags as a whole.
        if (!(oldFlags & KWPlacementItem::FLAG_VISIBLE)) item->m_Flags &= uint16_t(~KWPlacementItem::FLAG_VISIBLE);
    } else {
        item->m_Flags = oldFlags;
    }
    if (g_CameraHandler) g_CameraHandler->SetTargetItem(item);
    if (toBall) {
        if (IsKindOf(player, &XItemHandler_PlayerBall::s_Class)) static_cast<XItemHandler_PlayerBall*>(player)->PlaceOnItem();
    } else if (auto* physics = static_cast<XItemPhysics*>(XItemPhysics_Character::Create())) {
        // The walking form gets new character physics with gravity on. Its previous position
        // starts at the item's place, so the first step sees no jump.
        physics->m_Flags &= uint16_t(~(XItemPhysics::PHYS_NO_GRAVITY | XItemPhysics::PHYS_UNCLAMPED));
        physics->m_Gravity = 9.8f;
        physics->m_Flags2 |= 0x20;
        physics->m_PreviousPosition = item->m_Position;
        item->SetPhysics(physics);
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 5, 100);
    SetItemListMask(item, 0x1801);
    if (!toBall) player->OnSkinChanged(0);
    // The globals are switched once the new item has its trigger, physics and place in the world,
    // so code that reads them finds a finished player.
    g_PlayerItem = item;
    g_PlayerHandler = player;
    m_pSavedCameraTarget = item;
    // The style doubles as the record of the current form: 2 for the ball and 0 for the standard
    // player, which the test at the top reads on the next call.
    app->SetHealthBarStyle(toBall ? 2 : 0);
    return true;
}
