// Sound effect instances: the start path with its admission rules, sample
// selection, voice handles, the per-tick instance update, removal and pausing.
#include "Kordwell/KWAudioBase/KWAudioBase.h"

#include "Kordwell/KWAudioBase/KWAudioDebug.h"
#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"
#include "Kordwell/KWAudioBase/KWAudioSampleRecord.h"

#include <algorithm>
#include <cmath>

namespace {
// Stands in for each coordinate when a sound is started without a position; Start3D warns if a
// caller passes it for a positional type.
constexpr float kNoPosition = -99999.0f;
constexpr uint32_t kStreamTag = 0x1AF00000;

// Infinities end up at plus or minus 1e9; a NaN fails both comparisons and so falls through.
float ClampCoordinate(float v)
{
    if (v < -1e9f) return -1e9f;
    if (v > 1e9f) return 1e9f;
    return v;  // NaN kept
}

bool IsPositional(uint8_t type) { return type == 1 || type == 3 || type == 5; }
}  // namespace

// --- Instance pool ---

KWAudioSFX* KWAudioBase::TakeInstance()
{
    // Pops the free list and pushes onto the front of the live list, so the live list runs from
    // newest to oldest. An instance started while UpdateSFX walks the list lands behind the walk
    // and gets its first update on the next tick.
    KWAudioSFX* sfx = m_FreeHead;
    if (!sfx) return nullptr;
    m_FreeHead = sfx->next;
    // The pool index has to survive the reset, because child ids are computed from it.
    const int32_t index = sfx->poolIndex;
    *sfx = KWAudioSFX{};
    sfx->poolIndex = index;
    sfx->live = 1;
    sfx->next = m_LiveHead;
    if (m_LiveHead) m_LiveHead->previous = sfx;
    m_LiveHead = sfx;
    return sfx;
}

// Voice handles are not released here, so the slots must be empty first; UpdateSFX waits for that.
// The next pointer is reused for the free list, so a loop must read it before calling this.
void KWAudioBase::FreeInstance(KWAudioSFX& sfx)
{
    if (sfx.previous) sfx.previous->next = sfx.next;
    else m_LiveHead = sfx.next;
    if (sfx.next) sfx.next->previous = sfx.previous;
    sfx.live = 0;
    sfx.previous = nullptr;
    sfx.next = m_FreeHead;
    m_FreeHead = &sfx;
    // Both pointers would otherwise refer to an instance that may soon be reused for another
    // sound.
    if (m_LastStarted == &sfx) m_LastStarted = nullptr;
    if (m_DuckEffect == &sfx) m_DuckEffect = nullptr;
}

int KWAudioBase::LiveCount() const
{
    int n = 0;
    for (const KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) ++n;
    return n;
}

// Turns a child id back into its pool instance. Ids are -(index + 1), so pool index 4 has id -5,
// and -(-5) - 1 gives 4 again. The parent and instance checks reject an entry that has since been
// freed or reused for an ordinary sound.
KWAudioSFX* KWAudioBase::ChildOf(int32_t id)
{
    const int32_t index = -id - 1;
    if (index < 0 || index >= kMaxEffects) return nullptr;
    KWAudioSFX& c = m_Sfx[index];
    return c.live && c.parent && c.instance == static_cast<uint32_t>(id) ? &c : nullptr;
}

// Banks are searched in slot order and the first match wins. A bank being unloaded is skipped, so
// no new sound starts from it. bankSlot is left untouched when nothing is found.
const KWAudioSFXDef* KWAudioBase::FindDefinition(uint32_t hash, int32_t& bankSlot) const
{
    for (int i = 0; i < kBankSlots; ++i) {
        const KWAudioBankSlot& s = m_BankSlots[i];
        if (!s.loaded || s.unloading) continue;
        if (const KWAudioSFXDef* def = s.Find(hash)) {
            bankSlot = i;
            return def;
        }
    }
    return nullptr;
}

// --- Voice handles ---

KWAudioVoiceHandle* KWAudioBase::NQ_RequestVoiceHandle(const KWAudioBankSlot& bank, int32_t index, int32_t type,
                                                       uint32_t hash, bool)
{
    int32_t id;
    // The sign of the sample index chooses the source: negative goes to the stream player, zero or
    // above is an index into the bank's sample records.
    const bool stream = index < 0;
    if (stream) {
        id = m_Streams.NQ_StartStream(index, 0, nullptr, hash);
    } else {
        id = psiRequestVoice(&bank.samples[index], type);
        KWAudioDebugText("NQ-> NQ_RequestVoiceHandle() = %d\n", id);
    }
    if (id == -1) return nullptr;
    for (KWAudioVoiceHandle& h : m_Handles) {
        if (h.used) continue;
        h = {1, 0, stream ? 1u : 0u, id};
        return &h;
    }
    // No handle free: give the voice or stream back at once.
    if (stream) m_Streams.NQ_StreamKeyOff(id);
    else psiUnlockVoice(id);
    return nullptr;
}

// For a child handle, playing means that the child instance is still live, whatever its own voices
// are doing.
bool KWAudioBase::HandlePlaying(KWAudioVoiceHandle* h)
{
    if (!h) return false;
    if (h->isChild) return ChildOf(h->id) != nullptr;
    if (h->isStream) return !m_Streams.NQ_IsStreamFree(h->id);
    return psiSampleIsPlaying(h->id) != 0;
}

// Not the exact opposite of HandlePlaying: a null handle is both not playing and finished, which
// lets an instance whose start failed move on.
bool KWAudioBase::HandleFinished(const KWAudioSFX& owner, KWAudioVoiceHandle* h)
{
    // A pre-cached stream has not been keyed on yet, so it must not be taken for one that has
    // ended and be released.
    if (owner.precacheCountdown > 0) return false;
    if (!h) return true;
    if (h->isChild) return ChildOf(h->id) == nullptr;
    if (h->isStream) return m_Streams.NQ_IsStreamFree(h->id);
    return psiSampleIsPlaying(h->id) == 0;
}

// Child handles are skipped because the child keys on its own voice when its own entry starts.
void KWAudioBase::HandleKeyOn(KWAudioVoiceHandle* h, int32_t send)
{
    if (!h || h->isChild) return;
    if (h->isStream) m_Streams.NQ_StreamRequestPlay(h->id, send);
    else psiSampleKeyOn(h->id, send);
}

// The level is squared before it is sent: 100 stays 100, 50 becomes 25 and 10 becomes 1.
void KWAudioBase::HandleSetVolume(KWAudioVoiceHandle* h, int32_t v)
{
    if (!h || h->isChild || !HandlePlaying(h)) return;
    if (h->isStream) m_Streams.NQ_SetStreamVolume(h->id, v * v / 100);
    else psiSetSampleVolume(h->id, v * v / 100);
}

// Gives up whatever the handle stands for and nulls the caller's pointer, so a slot cannot keep a
// handle that is free for reuse. A child is only marked here; its own voices are released through
// the normal removal steps.
void KWAudioBase::NQ_UnLockVoiceHandle(KWAudioVoiceHandle*& h)
{
    if (!h) return;
    if (h->isChild) {
        if (KWAudioSFX* child = ChildOf(h->id)) child->marked = 1;
    } else if (h->isStream) {
        m_Streams.NQ_StreamKeyOff(h->id);
    } else {
        psiUnlockVoice(h->id);
    }
    KWAudioDebugText("NQ-> NQ_UnLockVoiceHandle() = %d\n", h->id);
    h->used = 0;
    h = nullptr;
}

// --- Starting ---

void KWAudioBase::Start3D(const KWAudioStart3D& s)
{
    Start3D(s.hash, s.position, s.instance, s.volume, s.innerRadius, s.outerRadius, s.pitchOffset);
}

// The hold reaches Start3D through m_PrecacheHold, not as an argument. It is counted in ticks with
// 20 added: 50 gives 70, while 0 and 300 both give 220.
void KWAudioBase::Precache(uint32_t hash, int32_t hold)
{
    // A hold of 0 or less (or above 200) is the longest hold: a negative countdown
    // would keep the instance pre-cached, and its stream, for ever.
    m_PrecacheHold = (hold > 200 || hold <= 0 ? 200 : hold) + 20;
    Start3D(hash, nullptr, 0, -1, -1, -1, 0);
}

// Starts a sound, pre-caches a stream or plays one pre-cached earlier, depending on the hold and
// the definition. Null means that no new instance is available to the caller, which includes a
// renewed pre-cache and a start that took over a running instance. A volume of -1 means 100.
KWAudioSFX* KWAudioBase::Start3D(uint32_t hash, const float* position, uint32_t instance, int32_t volume,
                                 int32_t inner, int32_t outer, int32_t pitch)
{
    // Read and cleared at once, so that neither an early return nor the nested start of a
    // composite's child leaves the hold behind for another sound.
    const int32_t hold = m_PrecacheHold;
    m_PrecacheHold = 0;
    if (m_Debug[14] && position) position = m_Listeners[0];
    hash &= 0xFFFFFF;

    int32_t bankSlot = -1;
    const KWAudioSFXDef* def = FindDefinition(hash, bankSlot);
    if (!def) {
        if (m_Debug[0]) psiDebugPrint("WARNING: Sound not Loaded. HC = 0x%6.6X\n", hash);
        return nullptr;
    }
    // A hash already listed is refused. The count stops at 59, so further hashes overwrite that
    // last entry and the index goes no higher.
    if (def->OncePerTick()) {
        for (uint32_t i = 0; i < m_OncePerTickCount; ++i)
            if (m_OncePerTick[i] == hash) return nullptr;
        m_OncePerTick[m_OncePerTickCount] = hash;
        if (m_OncePerTickCount < 59) ++m_OncePerTickCount;
    }
    // This test follows the once-per-tick entry, so a start refused here has still used up its
    // turn.
    if (m_SfxFadedDown && !def->IgnoresEffectFades()) return nullptr;
    if (m_Debug[0] && position && position[0] == kNoPosition && position[1] == kNoPosition &&
        position[2] == kNoPosition && IsPositional(def->Type()))
        psiDebugPrint("WARNING: 3d sound started without position set. HC = 0x%6.6X\n", hash);

    float start[3] = {kNoPosition, kNoPosition, kNoPosition};
    if (position)
        for (int i = 0; i < 3; ++i) start[i] = ClampCoordinate(position[i]);

    // The first entry alone decides whether the whole definition is treated as a stream.
    const bool streamDef = def->Entry(0).index < 0;
    if (hold != 0) {
        if (!streamDef) return nullptr;
        for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next)
            if (sfx->hash == hash && sfx->precacheCountdown != 0) {
                // A repeated pre-cache only renews the countdown of the waiting instance, so one
                // hash does not occupy several streams.
                sfx->precacheCountdown = sfx->precacheInitial = hold;
                return nullptr;
            }
    } else if (streamDef) {
        bool existed = false;
        for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
            if (sfx->hash != hash || sfx->precacheCountdown == 0 || sfx->marked) continue;
            existed = true;
            // The waiting instance never got a stream, so there is nothing to key on. It is
            // retired and the search goes on, ending in a fresh start if no other one is usable.
            if (!sfx->slots[0].handle) {
                sfx->precacheCountdown = 0;
                sfx->marked = 1;
                continue;
            }
            sfx->volumeOverride = volume == -1 ? 100 : std::clamp(volume, 0, 100);
            sfx->inner = inner;
            sfx->outer = outer;
            sfx->pitchOverride = pitch;
            std::copy(start, start + 3, sfx->position);
            std::copy(start, start + 3, sfx->voicePosition);
            // Admission was skipped when the stream was pre-cached, so it happens now. The new
            // position and radii must already be in place, since distance culling and the quietest
            // comparison depend on them.
            if (!Admit(*sfx)) {
                if (m_Debug[2]) psiDebugPrint("<BAD> Pre-Cached Stream Culled. HC %8.8X", hash | kStreamTag);
                sfx->marked = 1;
                return nullptr;
            }
            if (m_Debug[2])
                psiDebugPrint("<GOOD> Started Pre-Cache Stream %8.8X Counter = %d/%d\n", hash | kStreamTag,
                              sfx->precacheCountdown, sfx->precacheInitial);
            // Clearing the countdown stops UpdateSFX from expiring the instance and lets
            // HandleFinished report the stream's real state.
            sfx->precacheCountdown = 0;
            for (KWAudioSFXSlot& slot : sfx->slots) HandleKeyOn(slot.handle, def->ReverbSend());
            BeginInstanceDucking(*sfx);
            sfx->instance = instance;
            return sfx;
        }
        if (!existed && m_Debug[2]) psiDebugPrint("<BAD> Started NON - Pre-Cache Stream %8.8X\n", hash | kStreamTag);
    }

    KWAudioSFX* sfx = TakeInstance();
    if (!sfx) {
        psiDebugPrint("SFX list full\n");
        return nullptr;
    }
    sfx->instance = instance;
    std::copy(start, start + 3, sfx->position);
    std::copy(start, start + 3, sfx->voicePosition);
    // Starting with equal positions makes the first velocity zero instead of a jump from the
    // origin.
    std::copy(start, start + 3, sfx->previousPosition);
    sfx->volumeOverride = volume == -1 ? 100 : std::clamp(volume, 0, 100);
    sfx->pitchOverride = pitch;
    sfx->inner = inner;
    sfx->outer = outer;
    if (m_Debug[0] && outer <= 0 && IsPositional(def->Type()))
        psiDebugPrint("WARNING: 3d sound started with OuterRadius<=0. HC = 0x%6.6X\n", hash);
    sfx->hash = hash;
    sfx->def = def;
    sfx->bankSlot = bankSlot;
    sfx->precacheCountdown = sfx->precacheInitial = hold;
    // This writes to the loaded definition itself, so later starts of the same sound see the
    // change as well.
    if (m_Debug[6]) const_cast<KWAudioSFXDef*>(def)->bytes[7] = 0;
    // A failed instance is already marked and stays on the live list; UpdateSFX frees it once its
    // slots are empty.
    if (!StartSamples(*sfx)) return nullptr;
    m_LastStarted = sfx;
    return sfx;
}

// A depth of 0 means that the sound does not duck anything.
void KWAudioBase::BeginInstanceDucking(KWAudioSFX& sfx)
{
    if (sfx.def->DuckDepth() != 0) BeginDucking(&sfx, sfx.def->DuckDepth(), sfx.def->DuckHold(), sfx.def->MusicClass());
}

// Decides whether sfx may play beside the live instances, testing distance, then the voice budget,
// then the instance and group limits. Each refusal marks sfx itself. Instances that must give way
// are only marked too, so their voices are still held when this returns.
bool KWAudioBase::Admit(KWAudioSFX& sfx)
{
    const KWAudioSFXDef& def = *sfx.def;
    int inUse = 0;
    for (KWAudioSFX* o = m_LiveHead; o; o = o->next) {
        // Composites hold child handles and streams come from the stream player, so neither counts
        // against the voice budget.
        if (o == &sfx || o->marked || o->def->Composite() || o->isStream) continue;
        for (const KWAudioSFXSlot& slot : o->slots) inUse += slot.handle != nullptr;
    }

    // m_SuppressCulling is set while a composite starts its children, which therefore skip both
    // this test and the limits below.
    if (def.Type() == KWAudioSFXDef::Culled3D && def.Priority() < 100 && !def.Retrigger() && !m_SuppressCulling) {
        const int32_t d = CullingDistance(sfx);
        if (d > sfx.outer) {
            if (m_Debug[13])
                psiDebugPrint("3d SFX Distance Culled HC %X Pos %d,%d,%d\n", sfx.hash, static_cast<int>(sfx.position[0]),
                              static_cast<int>(sfx.position[1]), static_cast<int>(sfx.position[2]));
            sfx.marked = 1;
            return false;
        }
    }

    if (inUse > kVoiceBudget) {
        // One instance is marked for each voice over the budget; with three too many, three passes
        // pick three different ones, as marked instances are skipped. On equal priority the strict
        // comparison keeps the first found, which is the newest.
        for (int n = inUse - kVoiceBudget; n > 0; --n) {
            KWAudioSFX* lowest = nullptr;
            for (KWAudioSFX* o = m_LiveHead; o; o = o->next) {
                if (o == &sfx || o->marked || o->isStream || o->parent) continue;
                if (!lowest || o->def->Priority() < lowest->def->Priority()) lowest = o;
            }
            if (lowest) lowest->marked = 1;
        }
        // A sound with this flag gives way itself, in addition to the instances just marked.
        if (def.DropAtLimit()) {
            sfx.marked = 1;
            return false;
        }
    }

    const int32_t limit = def.InstanceLimit(), groupLimit = def.GroupLimit();
    if ((limit == 0 && groupLimit == 0) || m_SuppressCulling) return true;

    // A limit of 0 means no limit, and starting its counter at -1 keeps the test below true for
    // it. With limit 0 and group limit 3, two others in the group give -1 < 0 and 2 < 3, so the
    // sound is admitted; a third makes the group full.
    int32_t same = limit ? 0 : -1, group = groupLimit ? 0 : -1;
    for (KWAudioSFX* o = m_LiveHead; o; o = o->next) {
        if (o == &sfx || o->marked) continue;
        if (limit && o->hash == sfx.hash) ++same;
        if (groupLimit && !def.TakeOverQuietest() && !o->parent && o->def->Group() == def.Group()) {
            // A live guard keeps newcomers out of its group. A new guard marks the other members
            // instead of counting them, so they do not fill the group.
            if (o->def->GroupGuard()) {
                sfx.marked = 1;
                return false;
            }
            if (def.GroupGuard()) o->marked = 1;
            else ++group;
        }
    }
    if (same < limit && group < groupLimit) return true;
    // When both limits are reached, the instance limit decides and the case is not treated as a
    // full group.
    const bool groupFull = group >= groupLimit && same < limit;
    if ((def.DropAtLimit() && !groupFull) || (def.DropAtGroupLimit() && groupFull)) {
        sfx.marked = 1;
        return false;
    }
    if (groupFull) {
        // The oldest member of the group gives way. Age counts ticks spent unpaused, so time in a
        // pause does not make an instance older.
        KWAudioSFX* oldest = nullptr;
        for (KWAudioSFX* o = m_LiveHead; o; o = o->next)
            if (o != &sfx && !o->marked && !o->parent && o->def->Group() == def.Group() &&
                (!oldest || o->age > oldest->age))
                oldest = o;
        if (oldest) oldest->marked = 1;
        return true;
    }
    if (def.TakeOverQuietest()) {
        // The candidate has not been through an update yet, so its 3D volume must be worked out
        // before it can be compared.
        Update3DVolume(sfx, false);
        const int32_t candidate = EffectVolume(sfx, 100);
        KWAudioSFX* quietest = nullptr;
        int32_t quietestVolume = candidate;
        for (KWAudioSFX* o = m_LiveHead; o; o = o->next) {
            if (o == &sfx || o->marked || o->hash != sfx.hash) continue;
            const int32_t v = EffectVolume(*o, 100);
            // Only an instance strictly quieter than the candidate is taken over. With a candidate
            // at 60 and others at 70, 40 and 55, the one at 40 is chosen; if all were at 60 or
            // more, the candidate would simply be dropped.
            if (v < quietestVolume) {
                quietest = o;
                quietestVolume = v;
            }
        }
        sfx.marked = 1;
        if (quietest) {
            // The running instance keeps its voice and sample but moves to the candidate's place.
            // It also takes the instance number, so later commands for the new sound reach it.
            std::copy(sfx.position, sfx.position + 3, quietest->position);
            std::copy(sfx.voicePosition, sfx.voicePosition + 3, quietest->voicePosition);
            quietest->volumeOverride = sfx.volumeOverride;
            quietest->inner = sfx.inner;
            quietest->outer = sfx.outer;
            quietest->instance = sfx.instance;
        }
        // Taken over (or refused): the candidate itself starts nothing.
        return false;
    }
    // The instance limit is reached and no flag asks for another treatment, so the oldest instance
    // of the same sound makes room.
    KWAudioSFX* oldest = nullptr;
    for (KWAudioSFX* o = m_LiveHead; o; o = o->next)
        if (o != &sfx && !o->marked && o->hash == sfx.hash && (!oldest || o->age > oldest->age)) oldest = o;
    if (!oldest) {
        sfx.marked = 1;
        return false;
    }
    oldest->marked = 1;
    return true;
}

// Used for the first start and for each retrigger. The slots are cleared without releasing
// anything, so a retriggering instance must have given up its handles first. On failure sfx is
// left marked, which is why RetriggerCheck can ignore the result.
bool KWAudioBase::StartSamples(KWAudioSFX& sfx)
{
    for (KWAudioSFXSlot& slot : sfx.slots) slot = KWAudioSFXSlot{};
    sfx.marked = 0;
    sfx.isStream = 0;
    sfx.finished = 0;
    // A pre-cache makes no sound yet, so it is let through here and admitted when Start3D finally
    // plays it.
    if (sfx.precacheCountdown > 0) {
        if (m_Debug[2]) psiDebugPrint("Precache no cull\n");
    } else if (!Admit(sfx)) {
        return false;
    }
    const KWAudioSFXDef& def = *sfx.def;
    const int32_t count = def.EntryCount();
    if (!def.MultiSample()) {
        if (!StartEntry(sfx, 0, Random(count))) {
            sfx.marked = 1;
            return false;
        }
        // For a single sample this is the wait before a retrigger, counted down in RetriggerCheck
        // once the sample has ended.
        sfx.delays[0] = RandomInRange(def.MinDelay(), def.MaxDelay());
    } else if (!def.Layered()) {
        const int32_t n = std::clamp<int32_t>(count, 1, KWAudioSFX::kList);
        sfx.samplesLeft = n;
        if (def.Shuffled()) {
            bool used[KWAudioSFX::kList] = {};
            for (int32_t k = 0; k < n; ++k) {
                // The r-th entry not used yet.
                int32_t r = Random(n - k);
                // Needs r below n - k, the number of unused entries, or e would run past the list.
                // With entry 1 used and r = 1, entry 0 lowers r to 0, entry 1 is skipped and entry
                // 2 is taken.
                int32_t e = 0;
                for (;; ++e) {
                    if (used[e]) continue;
                    if (r == 0) break;
                    --r;
                }
                used[e] = true;
                sfx.entries[k] = static_cast<int16_t>(e);
            }
        } else {
            for (int32_t k = 0; k < n; ++k) sfx.entries[k] = static_cast<int16_t>(k);
        }
        StartEntry(sfx, 0, sfx.entries[0]);
        sfx.samplesLeft -= 1;
        sfx.delays[0] = RandomInRange(def.MinDelay(), def.MaxDelay());
    } else {
        // Layers are only scheduled here; UpdateSFX starts each one in its own slot when its delay
        // has run out.
        for (int32_t k = 0; k < std::min<int32_t>(count, KWAudioSFX::kSlots); ++k) {
            sfx.delays[k] = RandomInRange(def.MinDelay(), def.MaxDelay());
            sfx.entries[k] = static_cast<int16_t>(k);
        }
    }
    // A pre-cached stream is still silent, so its ducking waits until Start3D keys it on.
    if (sfx.precacheCountdown == 0) BeginInstanceDucking(sfx);
    return true;
}

// Starts one entry in slot s, either as a child instance or as a voice or stream. The slot must be
// empty on entry, and it stays empty when this returns false.
bool KWAudioBase::StartEntry(KWAudioSFX& sfx, int s, int entryIndex)
{
    const KWAudioSFXDef& def = *sfx.def;
    const KWAudioSampleEntry entry = def.Entry(entryIndex);
    KWAudioSFXSlot& slot = sfx.slots[s];
    const bool precache = sfx.precacheCountdown > 0;

    if (def.Composite()) {
        // The old value is restored, not simply cleared, because composites can nest and a
        // retriggering child may have set it already.
        const uint32_t saved = m_SuppressCulling;
        m_SuppressCulling = 1;
        // The entry index forms the low 16 bits of the child's hash: index 0x12 gives 0xF00012.
        // The cast keeps a negative index from spreading its sign into the upper bits.
        KWAudioSFX* child = Start3D(static_cast<uint16_t>(entry.index) | 0xF00000u, sfx.voicePosition, 0,
                                    sfx.volumeOverride, sfx.inner, sfx.outer, sfx.pitchOverride);
        m_SuppressCulling = saved;
        if (!child) return false;
        // ChildOf finds the child only if its parent and instance are both set as here; otherwise
        // the handle would count as finished at once.
        const int32_t id = -(child->poolIndex + 1);
        child->parent = &sfx;
        child->instance = static_cast<uint32_t>(id);
        for (KWAudioVoiceHandle& h : m_Handles) {
            if (h.used) continue;
            h = {1, 1, 0, id};
            slot.handle = &h;
            break;
        }
        if (!slot.handle) {
            // Without a handle the parent could not follow or stop the child, so the child is
            // given up too.
            child->marked = 1;
            return false;
        }
        sfx.remaining = child->remaining;
        child->pausedByFade = sfx.pausedByFade;
        return true;
    }

    const bool stream = entry.index < 0;
    if (m_Debug[2] && stream) {
        const int streams = m_Streams.NQ_CountEffectStreams();
        if (streams == 4)
            psiDebugPrint(precache ? ">>> Warning: 5th Stream Allocated via PreCache %X\n"
                                   : ">>> Warning: 5th Stream Allocated for Play %X\n", sfx.hash);
        else if (streams >= 5)
            psiDebugPrint(precache ? ">>> Warning: Stream FAILED to Allocate via PreCache . No Streams Free %X\n"
                                   : ">>> Warning: Stream FAILED to Allocate for Play . No Streams Free %X\n", sfx.hash);
    }
    const KWAudioBankSlot& bank = m_BankSlots[sfx.bankSlot];
    KWAudioVoiceHandle* h = NQ_RequestVoiceHandle(bank, entry.index, static_cast<int8_t>(def.Type()), sfx.hash, precache);
    if (!h) {
        if (m_Debug[2] && stream)
            psiDebugPrint(precache ? "<BAD> Failed to PreCache stream %8.8X\n" : "<VBAD> Failed to start NON PreCache stream %8.8X\n",
                          sfx.hash | kStreamTag);
        return false;
    }
    slot.handle = h;
    int32_t baseFrequency, playLength;
    if (stream) {
        // A stream has no sample record, so fixed values are used and its remaining time is
        // nominal, not the real length of the stream.
        baseFrequency = 22050;
        playLength = 1000;
        sfx.isStream = 1;
    } else {
        const KWAudioSampleRecord& r = bank.samples[entry.index];
        baseFrequency = static_cast<int32_t>(r.rate);
        playLength = static_cast<int32_t>(r.playLength);
        sfx.isStream = 0;
    }
    // Draws -1024 to 1024, so that multiplying by a range and shifting right by 10 gives an offset
    // within plus or minus that range. A range of 5 gives -5 at -1024 and 2 at 512.
    auto draw = [this] { return static_cast<int32_t>(RandomDraw() % 2049) - 1024; };
    const int32_t steps = std::clamp(entry.basePitch * 2 + ((entry.pitchRange * draw()) >> 10), -240, 240);
    // The table value is in thousandths, and 64-bit arithmetic keeps the product from overflowing.
    // A value of 2000 turns 22050 into 44100, which halves the remaining time below. The minimum
    // of 1 prevents a division by zero there.
    const int32_t frequency = std::max<int32_t>(1, static_cast<int32_t>(int64_t{PitchTable(steps)} * baseFrequency / 1000));
    sfx.remaining = static_cast<int32_t>(int64_t{baseFrequency} * playLength / frequency);
    slot.frequency = frequency;
    slot.volume = std::clamp(entry.volume + ((entry.volumeRange * draw()) >> 10), 0, 100);
    slot.pan = std::clamp(entry.pan + ((entry.panRange * draw()) >> 10), -100, 100);
    // Each axis gets a random whole offset from -10 to 9.
    if (def.Type() == KWAudioSFXDef::ListenerOffset || def.Type() == KWAudioSFXDef::ListenerFixed)
        for (float& o : sfx.offset) o = static_cast<float>(static_cast<int32_t>(RandomDraw() % 20) - 10);
    std::copy(sfx.position, sfx.position + 3, sfx.voicePosition);
    Update3DVolume(sfx, false);
    psiSFXData data;
    NQ_FillpsiSFXData(sfx, s, data);
    psiStartSFX(&data);
    // The slot just started is keyed on (a layer plays in its own slot).
    if (!precache) HandleKeyOn(slot.handle, def.ReverbSend());
    return true;
}

// --- Commands on live instances ---

bool KWAudioBase::Matches(const KWAudioSFX& sfx, uint32_t instance, uint32_t hash) const
{
    // Instance 0 and hash 0xFFFFFFFF are wildcards; with both, every live instance matches.
    return (instance == 0 || sfx.instance == instance) && (hash == 0xFFFFFFFFu || sfx.hash == hash);
}

// Only marks the instances; NQ_SFXRemove keys their voices off and UpdateSFX frees them
// afterwards.
void KWAudioBase::Remove(uint32_t instance, uint32_t hash)
{
    // Masking the wildcard would turn it into the ordinary hash 0xFFFFFF, so it is left alone.
    if (hash != 0xFFFFFFFFu) hash &= 0xFFFFFF;
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next)
        if (Matches(*sfx, instance, hash)) sfx->marked = 1;
}

// On a child the new value lasts only until the next UpdateSFX, which copies the root's value over
// it. The same holds for pitch and position.
void KWAudioBase::SetVolumeOverride(int32_t volume, uint32_t instance, uint32_t hash)
{
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next)
        if (Matches(*sfx, instance, hash)) sfx->volumeOverride = volume;
}

void KWAudioBase::SetPitchOverride(int32_t pitch, uint32_t instance, uint32_t hash)
{
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next)
        if (Matches(*sfx, instance, hash)) sfx->pitchOverride = pitch;
}

// The previous position is left as it was, so the next update sees the move as velocity: going
// from x = 10 to 14 gives 4.
void KWAudioBase::SetPosition(const float (&position)[3], uint32_t instance, uint32_t hash)
{
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = ClampCoordinate(position[i]);
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (!Matches(*sfx, instance, hash)) continue;
        std::copy(p, p + 3, sfx->position);
        std::copy(p, p + 3, sfx->voicePosition);
    }
}

// Children are not paused through their parent's handle; each is an instance to be paused itself.
// The flag is set even when no voice was playing, and it stops the instance's timers, fade and
// pre-cache countdown in UpdateSFX.
void KWAudioBase::PauseInstance(KWAudioSFX& sfx)
{
    if (sfx.paused) return;
    for (KWAudioSFXSlot& slot : sfx.slots) {
        KWAudioVoiceHandle* h = slot.handle;
        if (!h || h->isChild || sfx.precacheCountdown > 0) continue;
        if (!HandlePlaying(h)) continue;
        HandleSetVolume(h, 0);
        if (h->isStream) m_Streams.NQ_StreamPause(h->id);
        else psiSamplePause(h->id);
    }
    sfx.paused = 1;
}

// The volume that PauseInstance set to 0 is not put back here; UpdateSFX sends the voice
// parameters again on its next pass.
void KWAudioBase::ResumeInstance(KWAudioSFX& sfx)
{
    if (!sfx.paused) return;
    for (KWAudioSFXSlot& slot : sfx.slots) {
        KWAudioVoiceHandle* h = slot.handle;
        if (!h || h->isChild || sfx.precacheCountdown > 0 || !HandlePlaying(h)) continue;
        if (h->isStream) m_Streams.NQ_StreamResume(h->id);
        else psiSampleResume(h->id);
    }
    sfx.paused = 0;
}

// --- Per tick ---

void KWAudioBase::RetriggerCheck(KWAudioSFX& sfx)
{
    // Reached when nothing is left to play. Without retriggering, the instance is flagged and
    // UpdateSFX frees it on a later tick.
    if (!sfx.def->Retrigger()) {
        sfx.finished = 1;
        return;
    }
    // With a delay of 50 and ticks of 16 ms the value goes 34, 18, 2, -14, so the restart comes on
    // the fourth tick.
    sfx.delays[0] -= static_cast<int32_t>(m_StatSincePrevious);
    if (sfx.delays[0] >= 1) return;
    const uint32_t saved = m_SuppressCulling;
    // A child was let in as part of its parent, so its restart skips culling and limits just as
    // its first start did.
    if (sfx.parent) m_SuppressCulling = 1;
    StartSamples(sfx);
    m_SuppressCulling = saved;
}

void KWAudioBase::StartNextInSequence(KWAudioSFX& sfx)
{
    // Must be the same clamp as in StartSamples, since the next entry is found from the number
    // left: with n = 4 and 3 left, entries[1] is next.
    const int32_t n = std::clamp<int32_t>(sfx.def->EntryCount(), 1, KWAudioSFX::kList);
    StartEntry(sfx, 0, sfx.entries[n - sfx.samplesLeft]);
    sfx.samplesLeft -= 1;
    sfx.delays[0] = RandomInRange(sfx.def->MinDelay(), sfx.def->MaxDelay());
}

void KWAudioBase::UpdateSFX()
{
    const int32_t ms = static_cast<int32_t>(m_StatSincePrevious);
    KWAudioSFX* next = nullptr;
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = next) {
        // Read before any work, because FreeInstance reuses the pointer for the free list.
        next = sfx->next;
        // A child follows the topmost parent, not just the nearest one, so nested composites move
        // and fade together. The walk stops after 70 links, so a loop in the parent chain cannot
        // hang the update.
        if (sfx->parent) {
            const KWAudioSFX* root = sfx;
            int links = 0;
            while (root->parent) {
                root = root->parent;
                if (++links > 10) KWAudioDebugText("NQ_GetRealParent error\n");
                if (links > 70) break;
            }
            std::copy(root->position, root->position + 3, sfx->position);
            std::copy(root->voicePosition, root->voicePosition + 3, sfx->voicePosition);
            sfx->fadeOut = root->fadeOut;
            sfx->inner = root->inner;
            sfx->outer = root->outer;
            sfx->volumeOverride = root->volumeOverride;
            sfx->pitchOverride = root->pitchOverride;
        }
        if (!sfx->paused) {
            sfx->remaining -= ms;
            if (sfx->fadeOut) {
                // The fade is counted in ticks, not milliseconds: from 100 the level reaches 0 on
                // the 20th tick and the instance is marked on the 21st.
                sfx->fadeLevel -= 5;
                if (sfx->fadeLevel < 0) {
                    sfx->fadeLevel = 0;
                    sfx->marked = 1;
                }
            }
            sfx->updated += 1;
            sfx->age += 1;
            // The stream was not played within its hold, so it is given up. With the countdown at
            // 0, HandleFinished can report it as finished and the slot can be emptied.
            if (sfx->precacheCountdown > 0 && --sfx->precacheCountdown == 0) {
                if (m_Debug[2])
                    psiDebugPrint("<Hmmm> DELETED - Pre-Cache Stream %8.8X InitCount %d\n", sfx->hash | kStreamTag,
                                  sfx->precacheInitial);
                sfx->marked = 1;
            }
            // A finished or marked instance starts nothing more. It stays live until each of its
            // voices has ended, and only then goes back to the pool.
            if (sfx->finished || sfx->marked) {
                bool empty = true;
                for (KWAudioSFXSlot& slot : sfx->slots) {
                    if (!slot.handle) continue;
                    if (HandleFinished(*sfx, slot.handle)) NQ_UnLockVoiceHandle(slot.handle);
                    else empty = false;
                }
                if (empty) {
                    KWAudioDebugText("NQ-> Sfx->KeyOffWait OK.\n");
                    FreeInstance(*sfx);
                }
                continue;
            }
            const KWAudioSFXDef& def = *sfx->def;
            KWAudioSFXSlot& first = sfx->slots[0];
            if (!def.MultiSample()) {
                if (HandleFinished(*sfx, first.handle)) {
                    NQ_UnLockVoiceHandle(first.handle);
                    RetriggerCheck(*sfx);
                }
            } else if (!def.Layered()) {
                // A negative delay overlaps the samples. With a delay of -200 and 150 ms remaining
                // the sum is -50, so the current sample is given up and the next one starts in the
                // same tick.
                const bool cut = first.handle && HandlePlaying(first.handle) && sfx->delays[0] < 0 &&
                                 sfx->remaining + sfx->delays[0] < 0 && !def.Composite();
                if (HandleFinished(*sfx, first.handle) || cut) {
                    NQ_UnLockVoiceHandle(first.handle);
                    if (sfx->samplesLeft <= 0) {
                        RetriggerCheck(*sfx);
                    } else {
                        // A positive delay is counted only after the previous sample has ended, so
                        // it is a gap between samples.
                        sfx->delays[0] -= ms;
                        if (sfx->delays[0] <= 0) StartNextInSequence(*sfx);
                    }
                }
            } else {
                const int32_t layers = std::min<int32_t>(def.EntryCount(), KWAudioSFX::kSlots);
                bool done = true;
                for (int32_t k = 0; k < layers; ++k) {
                    sfx->delays[k] -= ms;
                    if (sfx->delays[k] <= 0) {
                        // An entry of -1 means that the layer has been started, which keeps it
                        // from starting again on each later tick.
                        if (sfx->entries[k] != -1) {
                            StartEntry(*sfx, k, sfx->entries[k]);
                            sfx->entries[k] = -1;
                        } else if (sfx->slots[k].handle && HandleFinished(*sfx, sfx->slots[k].handle)) {
                            NQ_UnLockVoiceHandle(sfx->slots[k].handle);
                        }
                    }
                    // The sound is done once each layer has been started and has let go of its
                    // handle. A layer that failed to start has no handle and so does not hold up
                    // the others.
                    if (sfx->entries[k] != -1 || sfx->slots[k].handle) done = false;
                }
                if (done) RetriggerCheck(*sfx);
            }
            if (!sfx->live) continue;
        }
        // Parameters.
        std::copy(sfx->position, sfx->position + 3, sfx->voicePosition);
        // This part also runs for paused instances. Velocity is the distance moved in one tick, so
        // it must be worked out before UpdateDoppler.
        Update3DVolume(*sfx, false);
        for (int i = 0; i < 3; ++i) {
            sfx->velocity[i] = sfx->position[i] - sfx->previousPosition[i];
            sfx->previousPosition[i] = sfx->position[i];
        }
        UpdateDoppler(*sfx);
        for (int s = 0; s < KWAudioSFX::kSlots; ++s) {
            if (!sfx->slots[s].handle) continue;
            psiSFXData data;
            NQ_FillpsiSFXData(*sfx, s, data);
            if (data.voice != -1) psiUpdateSFX(&data);
        }
    }
}

// Carries out the marks set elsewhere: voices are keyed off here, and UpdateSFX frees the instance
// when they have ended. The removing flag ensures that key-off happens once. A child is newer than
// its parent and so lies ahead of it in the list; when marked here, it is handled by the next
// call.
void KWAudioBase::NQ_SFXRemove()
{
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (!sfx->marked || sfx->removing) continue;
        sfx->removing = 1;
        KWAudioDebugText("NQ-> NQ_SFXRemove()\n");
        for (KWAudioSFXSlot& slot : sfx->slots) {
            KWAudioVoiceHandle* h = slot.handle;
            if (!h) continue;
            if (h->isChild) {
                if (KWAudioSFX* child = ChildOf(h->id)) child->marked = 1;
            } else if (h->isStream) {
                m_Streams.NQ_StreamKeyOff(h->id);
            } else {
                KWAudioDebugText("NQ-> psiSampleKeyOff( %d )\n", h->id);
                psiSampleKeyOff(h->id);
            }
            if (sfx->precacheCountdown == 0 && HandleFinished(*sfx, h)) NQ_UnLockVoiceHandle(slot.handle);
        }
        // Ducking must not outlast the sound that caused it, so its hold is ended here.
        if (m_DuckEffect == sfx) {
            m_DuckHold = 0;
            m_DuckEffect = nullptr;
        }
        sfx->finished = 1;
    }
}
