/*
 * Advances the sound engine by one tick and holds the command handlers that steer it. Several
 * handlers only store targets, such as volumes, reverb or a preset, and Tick then moves the
 * current values toward them in small steps. Within a tick the order matters: the clock comes
 * first, then the project loader, environment, ducking and fades, then streams, banks and effects,
 * and last the status block and the release of unloaded banks. PreMovieReset and PostMovieReset
 * form a pair that carries the music request across a movie in members.
 */
#include "Kordwell/KWAudioBase/KWAudioBase.h"

#include "Kordwell/KWAudioBase/KWAudioBankPool.h"
#include "Kordwell/KWAudioBase/KWAudioDebug.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Gives the smallest step toward a target, so that an integer division that rounds to 0 cannot
// stall a value short of it.
int32_t Sign(int32_t v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Moves value toward target by at most step.
int32_t MoveToward(int32_t value, int32_t target, int32_t step)
{
    // The min and max stop at the target instead of passing it: 60 toward 61 with step 2 gives 61,
    // not 62.
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

const char* const s_SpeakerModeNames[KWAudioBase::kSpeakerModes] = {
    "Mono", "Stereo", "Surround", "ProLogic2", "Dolby51", "Dolby71"};

}  // namespace

KWAudioBase::KWAudioBase()
{
    // -1 marks a free slot for FindOrAddBank; the array has no initialiser of its own.
    std::fill(std::begin(m_BankSlotHash), std::end(m_BankSlotHash), -1);
    std::fill(std::begin(m_Reserved60), std::end(m_Reserved60), -1);
    // All instances start chained in index order as the free list, and the last one ends it with
    // null.
    for (int i = 0; i < kMaxEffects; ++i) {
        m_Sfx[i].poolIndex = i;
        m_Sfx[i].next = i + 1 < kMaxEffects ? &m_Sfx[i + 1] : nullptr;
    }
    m_FreeHead = &m_Sfx[0];
}

KWAudioBase::~KWAudioBase() = default;

// Must run while the platform object still exists, because psiAsyncDestroyBuffer is a pure virtual
// that the base destructor could no longer reach.
void KWAudioBase::ReleaseBuffers()
{
    auto release = [this](auto*& buffer) {
        psiAsyncDestroyBuffer(buffer);
        buffer = nullptr;
    };
    release(m_SlotTableBuffer);
    m_SlotTable.Attach(nullptr);
    release(m_StreamTable);
    release(m_ProjectHeader);
    release(m_StreamHeader);
    release(m_LoadHeader);
    m_Streams.ReleaseMemory();
    for (KWAudioBankSlot& slot : m_BankSlots) {
        release(slot.effectTable);
        release(slot.sampleTable);
        // These two point into the tables just destroyed, so they are cleared and not released
        // themselves.
        slot.samples = nullptr;
        slot.effectPairs = nullptr;
    }
}

const char* KWAudioBase::SpeakerModeName(int32_t mode)
{
    // Null for a mode outside 0..5, which callers have to test before printing.
    return mode >= 0 && mode < kSpeakerModes ? s_SpeakerModeNames[mode] : nullptr;
}

// Two words feed each other and the upper 16 bits of the first are the result, so a draw lies in
// 0..65535. From the initial words the first sum is 0x1848E25, which gives 0x184 = 388.
uint32_t KWAudioBase::RandomDraw()
{
    m_RandomA += m_RandomB;
    m_RandomB += m_RandomA + (static_cast<int32_t>(m_RandomA) < 0 ? 0xFFFFFFFFu : 0u);
    return m_RandomA >> 16;
}

// The remainder of one draw: a draw of 388 with n = 10 gives 8. An n below 1 returns without using
// up a draw.
int32_t KWAudioBase::Random(int32_t n)
{
    if (n < 1) return 0;
    return static_cast<int32_t>(RandomDraw() % static_cast<uint32_t>(n));
}

int32_t KWAudioBase::RandomInRange(int16_t min, int16_t max)
{
    // max itself is excluded: -5 and 5 give a range of 10 and results from -5 to 4.
    const int32_t range = int32_t{max} - min;
    if (range < 1) return min;
    return min + static_cast<int32_t>(RandomDraw() % static_cast<uint32_t>(range));
}

void KWAudioBase::BeginDucking(const void* effect, int32_t depth, int32_t hold, bool musicClass)
{
    // Depth 0 leaves a ducking already under way untouched; any other depth takes over from the
    // effect that held it.
    if (depth == 0) return;
    m_DuckEffect = effect;
    m_DuckMusicClass = musicClass;
    m_DuckStart = psiGetTime();
    m_DuckHold = hold * 10;
    // Depth 40 gives a target of 60, which UpdateDucking approaches over the next ticks.
    m_DuckTarget = 100 - depth;
}

void KWAudioBase::EndDucking(const void* effect)
{
    // Only the effect that currently holds the ducking can end it. With a hold of 0 the next
    // UpdateDucking at a later time sees it expired and starts the way back to 100.
    if (effect && effect == m_DuckEffect) m_DuckHold = 0;
}

void KWAudioBase::Tick()
{
    m_OncePerTickCount = 0;

    // Debug overrides.
    if (m_Debug[8]) {
        m_MusicVolumeTarget = 0;
        ApplyMusicVolume();
    }
    if (m_Debug[9]) {
        m_MusicVolumeTarget = 100;
        ApplyMusicVolume();
    }
    if (m_Debug[10]) m_SfxVolumeTarget = 0;
    if (m_Debug[11]) m_SfxVolumeTarget = 100;
    if (m_Debug[12]) psiSetSpeakerMode(2);

    // Clock.
    const uint32_t now = psiGetTime();
    // 0 means that no tick has run yet, so the first one keeps the default delta of 16.
    if (m_LastTickTime != 0) {
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFFFB to 5 is 10. A
        // clock that steps back counts as 16 ms, and a long stall is cut to 1000 ms.
        const int32_t delta = static_cast<int32_t>(now - m_LastTickTime);
        m_TickDelta = delta < 0 ? 16 : delta > 1000 ? 1000 : delta;
    }
    m_LastTickTime = now;

    // Periodic warnings.
    if (now / 2000 != m_WarningBucket) {
        // The bucket changes when the time crosses a multiple of 2000, for example from 1999 to
        // 2000, so the warnings print at most once per bucket.
        m_WarningBucket = now / 2000;
        if (m_Debug[0]) {
            if (m_SfxFader.volume == 0)
                psiDebugPrint("WARNING: SFXFader.Volume==0 Paused = %d\n", 1 - m_SfxFader.stopAtEnd);
            if (m_MusicFader.volume == 0)
                psiDebugPrint("WARNING: MusicFader.Volume==0 Paused = %d\n", 1 - m_MusicFader.stopAtEnd);
            // Exact float comparison works here because these are the untouched initial values of
            // the member.
            if (m_ListenerPosition[0] == -999999.0f && m_ListenerPosition[1] == -888888.0f &&
                m_ListenerPosition[2] == -777777.0f)
                psiDebugPrint("ERROR: Listener Pos NOT set.\n");
        }
    }

    // Statistics.
    if (m_StatReset) {
        // Stamping with the current time makes the first interval after a reset 0.
        m_StatStamp = now;
        m_StatReset = 0;
        m_StatTotal = 0;
        m_StatTicks = 0;
    }
    m_StatSincePrevious = now - m_StatStamp;
    m_StatTotal += m_StatSincePrevious;
    m_StatTicks += 1;
    m_StatStamp = now;

    psiUpdateBegin();
    // Comes before LoadBankStep, which holds back requests until the project is loaded.
    LoadProjectStep();
    UpdateEnvironment();
    UpdateDucking(now);
    UpdateFades();
    m_Streams.ApplyMusicRequest();
    // Clears the per-tick mark of each live effect before UpdateSFX, and passes a pending group
    // fade on to the effects that carry a group tag.
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (m_GroupFadeRequest && sfx->groupTag) sfx->fadeOut = 1;
        sfx->updated = 0;
    }
    m_Streams.NQ_StreamUpdate();
    LoadBankStep();
    UpdateSFX();
    NQ_SFXRemove();
    PublishStatus();
    // Runs after NQ_SFXRemove because a bank is released only once the live list holds none of its
    // effects. PublishStatus has already run, so a bank released here leaves the status block on
    // the next tick.
    for (int i = 0; i < kBankSlots; ++i)
        if (m_BankSlots[i].unloadState == KWAudioBankSlot::WaitingForEffects) NQ_UnLoadSoundBankReleaseFinished(i);
    // m_MusicWasActive keeps this word at 1 between the two movie resets even if m_MusicActive
    // drops.
    m_Status.Store(KWAudioStatusBlock::kMusicActive, (m_MusicActive || m_MusicWasActive) ? 1 : 0);
    psiUpdateEnd();
}

void KWAudioBase::UpdateEnvironment()
{
    // With no preset applied the requested one is taken at once, without a fade.
    if (m_PresetApplied == 0) m_PresetNext = m_PresetApplied = m_PresetRequested;
    // A preset change fades the mix from 1000 to 0 in steps of 10, switches the applied preset at
    // 0 and fades back, 100 ticks each way. A request that arrives during a fade waits until state
    // 0 is reached again.
    switch (m_PresetFadeState) {
    case 0:
        if (m_PresetRequested != m_PresetNext) {
            m_PresetNext = m_PresetRequested;
            m_PresetMix = 1000;
            m_PresetFadeState = 1;
        }
        break;
    case 1:
        m_PresetMix -= 10;
        if (m_PresetMix <= 0) {
            m_PresetApplied = m_PresetNext;
            m_PresetMix = 0;
            m_PresetFadeState = 2;
        }
        break;
    default:
        m_PresetMix += 10;
        if (m_PresetMix >= 1000) {
            m_PresetMix = 1000;
            m_PresetFadeState = 0;
        }
        break;
    }

    for (int i = 0; i < 5; ++i) {
        const int32_t d = m_EnvTarget[i] - m_Env[i];
        // A twentieth of the distance plus one: a distance of 100 moves by 6, a distance of 1 by
        // 1. The step cannot pass the target.
        m_Env[i] += d / 20 + Sign(d);
    }

    // Reverb rises by up to 16 a tick but falls by at most 4: 0 to 100 takes 7 ticks, 100 to 0
    // takes 25.
    m_ReverbCurrent += std::clamp(m_ReverbTarget - m_ReverbCurrent, -4, 16);
    // The product is formed in 64 bits so that it cannot overflow. The effects fader scales the
    // reverb too, with its volume from before this tick's UpdateFades.
    psiSetReverbLevel(static_cast<int32_t>(int64_t{m_SfxFader.volume} * m_ReverbCurrent /
                                           KWAudioFader::kFullVolume));

    // Being under water halves this volume in 25 ticks of 2. The clamps on these three also bound
    // targets that the setters store unchecked: a target of 150 holds at 100.
    m_UnderWaterVolume = std::clamp(MoveToward(m_UnderWaterVolume, m_UnderWater ? 50 : 100, 2), 50, 100);
    m_MusicVolume = std::clamp(MoveToward(m_MusicVolume, m_MusicVolumeTarget, 2), 0, 100);
    m_SfxVolume = std::clamp(MoveToward(m_SfxVolume, m_SfxVolumeTarget, 2), 0, 100);

    if (m_Debug[4]) {
        if (m_EnvPrintCounter < 0) {
            m_EnvPrintCounter = 100;
            psiDebugPrint("---> Debug Print Environment <---\n");
            psiDebugPrint("Reverb = %3.3d , UnderWater = ", m_ReverbCurrent);
            psiDebugPrint(m_UnderWater ? "TRUE\n" : "FALSE\n");
            psiDebugPrint("MFX Vol = %3.3d , SFX Vol %3.3d , Mode = ", m_MusicVolume, m_SfxVolume);
            psiDebugPrint("m_SFXUnderWaterVolume %d\n", m_UnderWaterVolume);
            if (const char* name = SpeakerModeName(m_SpeakerMode))
                psiDebugPrint("%s (%d)\n", name, m_SpeakerMode);
            else
                psiDebugPrint("Unknown (%d)\n", m_SpeakerMode);
        } else {
            // Counting from 100 down to -1 spaces the printouts 102 ticks apart.
            --m_EnvPrintCounter;
        }
    }
}

void KWAudioBase::UpdateDucking(uint32_t now)
{
    const int32_t elapsed = static_cast<int32_t>(now - m_DuckStart);
    bool timedOut = false;
    // Once the hold is over this branch keeps the target at 100 and the holder null on later ticks
    // as well.
    if (elapsed >= -(1 << 30) && elapsed > m_DuckHold) {
        timedOut = true;
        m_DuckTarget = 100;
        m_DuckEffect = nullptr;
    }
    const int32_t diff = (m_DuckTarget - m_DuckCurrent) * 1024;
    // A settled level ends here, so m_DuckOutput and the music volume are recomputed only while
    // the level moves.
    if (diff == 0) return;
    // Going down is faster than coming back: from 100 to a target of 60 the first step is -6, from
    // 60 back to 100 it is 2. A step that rounds to 0 becomes 1 in the right direction.
    int32_t step = (timedOut ? diff / 15 : diff / 6) / 1024;
    if (step == 0) step = Sign(diff);
    m_DuckCurrent += step;
    // Outside the music class the ducking shrinks with the effects volume: level 60 at effects
    // volume 50 gives 100 - 40 * 50 / 100 = 80.
    m_DuckOutput = m_DuckMusicClass ? m_DuckCurrent : 100 - (100 - m_DuckCurrent) * m_SfxVolume / 100;
    ApplyMusicVolume();
}

void KWAudioBase::PublishStatus()
{
    uint32_t live = 0;
    // Effects beyond the block's capacity are left out, and the count stored below covers just the
    // pairs written.
    for (KWAudioSFX* sfx = m_LiveHead; sfx && live < KWAudioStatusBlock::kMaxLiveEffects; sfx = sfx->next, ++live) {
        m_Status.Store(KWAudioStatusBlock::kLiveEffectPairs + 2 * live, sfx->hash & 0xFFFFFF);
        m_Status.Store(KWAudioStatusBlock::kLiveEffectPairs + 2 * live + 1, sfx->instance);
    }
    m_Status.Store(KWAudioStatusBlock::kLiveEffectCount, live);
    uint32_t banks = 0;
    for (int i = 0; i < kBankSlots && banks < KWAudioStatusBlock::kLoadedBankCount; ++i)
        if (m_BankSlots[i].loaded)
            m_Status.Store(KWAudioStatusBlock::kLoadedBanks + banks++, static_cast<uint32_t>(m_BankSlotHash[i]));
    // Loaded banks are packed at the front; zeros overwrite whatever hashes an earlier tick left
    // behind them.
    while (banks < KWAudioStatusBlock::kLoadedBankCount)
        m_Status.Store(KWAudioStatusBlock::kLoadedBanks + banks++, 0);
    m_Status.Store(KWAudioStatusBlock::kSfxFaderState, m_SfxFader.State());
    m_Status.Store(KWAudioStatusBlock::kMusicFaderState, m_MusicFader.State());
    if (m_BankPool) {
        // Read once, so that the free and used words add up to the pool size.
        const uint32_t used = m_BankPool->Used();
        m_Status.Store(KWAudioStatusBlock::kBankMemoryFree, m_BankPool->Size() - used);
        m_Status.Store(KWAudioStatusBlock::kBankMemoryUsed, used);
    }
    m_Status.Store(KWAudioStatusBlock::kProjectAccepted, m_ProjectAccepted);
    m_Status.Store(KWAudioStatusBlock::kMusicSectionRequested, m_MusicSectionRequested);
    m_Status.Store(KWAudioStatusBlock::kMusicSectionCurrent, m_MusicSectionCurrent);
    m_Status.Store(KWAudioStatusBlock::kStreamMemory, 0);
}

void KWAudioBase::SFXInitialise()
{
    if (m_SfxInitialised) {
        psiDebugPrint("AUDIO ERROR: SFXInitialise() should only be called once! Please stop calling me!\n");
        return;
    }
    m_SfxInitialised = true;
    // The stream layer's tables; its memory and voices are taken on the next tick.
    m_Streams.NQ_StreamsReset();
    psiSetSpeakerMode(m_SpeakerMode);
    psiInitialise();
    psiVoicesInitialise();
    std::fill(std::begin(m_BankSlotHash), std::end(m_BankSlotHash), -1);
    std::fill(std::begin(m_Reserved60), std::end(m_Reserved60), -1);
    // Makes the next Tick restart the statistics.
    m_StatReset = 1;
    m_DuckHold = 1;
    m_DuckTarget = 100;
    m_DuckCurrent = 100;
    m_DuckOutput = 100;
    m_DuckStart = 0;
    m_GroupFadeTag = 0;
    InitialiseFaders();
    m_ReverbTarget = 0;
    m_ReverbCurrent = 0;
    psiSetReverbLevel(0);
    m_UnderWater = 0;
}

void KWAudioBase::SetSfxVolume(int32_t volume) { m_SfxVolumeTarget = volume; }

void KWAudioBase::SetMusicVolume(int32_t volume)
{
    m_MusicVolumeTarget = volume;
    ApplyMusicVolume();
}

void KWAudioBase::SetEnvironment(int32_t reverb, uint32_t, uint32_t underWater)
{
    m_UnderWater = underWater;
    // Limited to 0..100 here, as UpdateEnvironment does not clamp the reverb itself.
    m_ReverbTarget = reverb < 0 ? 0 : std::min(reverb, 100);
}

void KWAudioBase::SetEnvironmentPreset(uint32_t preset)
{
    m_PresetRequested = preset;
    // Preset 0 also returns the environment targets to their initial values; other presets leave
    // m_EnvTarget alone.
    if (preset == 0) {
        const int32_t neutral[5] = {100, 0, 0, 0, 0};
        std::copy(neutral, neutral + 5, m_EnvTarget);
    }
}

void KWAudioBase::StartCutscene() { m_Cutscene = 1; }

void KWAudioBase::EndCutscene()
{
    // The faders step completes a deferred end once the effects fader is down.
    if (m_SfxFader.FadingDown())
        m_DeferredCutsceneEnd = 1;
    else
        m_Cutscene = 0;
}

void KWAudioBase::SetTestMode(uint32_t mode) { m_TestMode = mode; }

void KWAudioBase::PreMovieReset()
{
    // Marks the effects as BankFadedOut does for a bank.
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) sfx->marked = 1;
    // The request that music restarts from after the movie.
    m_MovieMusicKept = m_MusicActive && m_Streams.MusicRequest().key != 0xFFFFFFFFu;
    // Saved before the streams are stopped, so the copy does not depend on what stopping does to
    // the request.
    if (m_MovieMusicKept) m_MovieMusic = m_Streams.MusicRequest();
    m_Streams.NQ_StopAllStreams();
    psiPreMovie();
    m_MusicWasActive = m_MusicActive;
}

void KWAudioBase::PostMovieReset()
{
    psiPostMovie();
    if (m_MusicWasActive && m_MovieMusicKept) {
        KWAudioMusicRequest request = m_MovieMusic;
        // Cleared on a copy, so the saved request stays as it was.
        request.forceRestart = 0;
        m_Streams.NQ_StartMusicCrossfade(request);
    }
    // Clearing both flags means that a second call without a new PreMovieReset starts no music.
    m_MovieMusicKept = false;
    m_MusicWasActive = 0;
}

void KWAudioBase::StartMusicXFade(const KWAudioMusicRequest& request) { m_Streams.NQ_StartMusicCrossfade(request); }

void KWAudioBase::AsyncStartFileRead(const KWAudioFileRecord& file, void* destination, uint32_t priority,
                                     uint32_t request)
{
    // psiAsyncOpenFile takes a record it may change, so it gets a copy and the caller's stays
    // intact.
    KWAudioFileRecord copy = file;
    const int32_t handle = psiAsyncOpenFile(&copy, 2, static_cast<int32_t>(request));
    if (handle == -1) return;
    psiAsyncReadFile(handle, copy.readOffset[0], copy.size, destination, priority);
}

void KWAudioBase::AsyncStopFileRead(uint32_t request)
{
    // Only the low byte of the request counts: 0x105 stops handle 0x3000005.
    psiAsyncStopRead(static_cast<int32_t>(0x3000000u | (request & 0xFF)));
}

void KWAudioBase::SetDebugSettings(const uint32_t (&words)[16]) { std::copy(words, words + 16, m_Debug); }

void KWAudioBase::SetMode(uint32_t mode)
{
    // Kept as well as applied, because SFXInitialise sets the speaker mode again from this member.
    m_SpeakerMode = static_cast<int32_t>(mode);
    psiSetSpeakerMode(static_cast<int32_t>(mode));
}
