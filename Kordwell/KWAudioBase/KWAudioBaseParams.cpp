// Effect parameters: listeners, 3D attenuation and culling distance, Doppler,
// pitch, the volume chain, the record handed to the voices, and the faders.
#include "Kordwell/KWAudioBase/KWAudioBase.h"

#include "Kordwell/KWAudioBase/KWAudioSFXData.h"
#include "Kordwell/KWAudioBase/KWAudioSFXDef.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceHandle.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Turns listener, distance, fade and pitch state into the numbers a voice plays with. Listener
// setup stores positions that the 3D volume, culling and Doppler code measure against. Those
// results are kept on each effect instance, and filling a voice record combines them with the
// volume chain, the pitch table and the active environment preset. The fade commands only set
// direction, step and end action; UpdateFades advances the faders and, when one finishes, pauses
// or stops what it controlled. The volume chain reads the same faders, so a running fade is heard
// through the next record filled.
struct PitchSteps {
    int16_t entries[481];
    PitchSteps()
    {
        // There are 120 steps to an octave and values are in thousandths: -240 gives 250, 0 gives
        // 1000, 120 gives 2000 and 240 gives 4000, which all fit in int16_t.
        for (int n = -240; n <= 240; ++n)
            entries[n + 240] = static_cast<int16_t>(std::lround(1000.0 * std::pow(2.0, n / 120.0)));
    }
};
const PitchSteps s_Pitch;

float ClampCoordinate(float v)
{
    // NaN fails both comparisons and passes through unchanged, so the distance code further down
    // has to handle it.
    if (v < -1e9f) return -1e9f;
    if (v > 1e9f) return 1e9f;
    return v;
}

// Q takes off a percentage factor and R a fader factor. Both truncate towards zero, and callers
// widen the product to 64 bits first so that it cannot overflow before the division.
int32_t Q(int64_t x) { return static_cast<int32_t>(x / 100); }
int32_t R(int64_t x) { return static_cast<int32_t>(x / KWAudioFader::kFullVolume); }

}  // namespace

int32_t KWAudioBase::PitchTable(int32_t steps) { return s_Pitch.entries[std::clamp(steps, -240, 240) + 240]; }

// --- Listeners ---

void KWAudioBase::SetupListener(const KWAudioListenerSetup& l)
{
    if (l.number >= kListeners) {
        psiDebugPrint("Illegal ListenerNumber\n");
        return;
    }
    float p[3];
    for (int i = 0; i < 3; ++i) p[i] = ClampCoordinate(l.position[i]);
    // With one listener the data always lands in entry 0, whatever number was passed, because the
    // distance search then looks at that entry alone.
    if (m_ListenerCount == 1) {
        psiSetListener(p, l.velocity, l.orientation1, l.orientation2, l.orientation3);
        std::copy(p, p + 3, m_ListenerPosition);
        std::copy(l.orientation3, l.orientation3 + 3, m_ListenerOrientation[0]);
        std::copy(l.orientation1, l.orientation1 + 3, m_ListenerOrientation[1]);
        std::copy(l.orientation2, l.orientation2 + 3, m_ListenerOrientation[2]);
        for (int i = 0; i < 3; ++i) {
            // This velocity is the movement since the previous call, not l.velocity, which goes
            // only to psiSetListener. UpdateDoppler uses the stored one, so its scale depends on
            // how often this method is called.
            m_ListenerVelocity[i] = p[i] - m_ListenerPrevious[i];
            m_ListenerPrevious[i] = p[i];
        }
        std::copy(p, p + 3, m_Listeners[0]);
    } else {
        for (int k = 0; k < 3; ++k) std::copy(m_Neutral[k], m_Neutral[k] + 3, m_ListenerOrientation[k]);
        std::copy(p, p + 3, m_Listeners[l.number]);
    }
}

void KWAudioBase::SetListenerCount(int32_t n)
{
    // 0 arrives without an active listener; above 4 would pass the table.
    n = std::clamp(n, 1, kListeners);
    if (n > 1) {
        // With several listeners the platform listener is parked at the origin with fixed axes,
        // and attenuation is computed here against the nearest table entry.
        const float zero[3] = {0, 0, 0}, up[3] = {0, 1, 0}, ahead[3] = {0, 0, 1}, side[3] = {1, 0, 0};
        psiSetListener(zero, zero, up, ahead, side);
    }
    m_ListenerCount = n;
}

// --- 3D volume, culling distance and Doppler ---

float KWAudioBase::NearestSquaredDistance(const KWAudioSFX& sfx, const float* from) const
{
    float best = INFINITY;
    bool any = false;
    for (int k = 0; k < m_ListenerCount; ++k) {
        float d2 = 0;
        for (int i = 0; i < 3; ++i) {
            // Scaling by 0.01 keeps the squares small: coordinates clamped to 1e9 give terms
            // around 1e14, well inside float range. Callers must undo the scale after the square
            // root.
            const float d = (from[i] - m_Listeners[k][i]) * 0.01f;
            d2 += d * d;
        }
        // One NaN coordinate in any active listener, or in the source, makes the whole result NaN,
        // which callers treat as out of range.
        if (std::isnan(d2)) return NAN;
        if (!any || d2 < best) best = d2;
        any = true;
    }
    (void)sfx;
    return best;
}

int32_t KWAudioBase::Volume3DFor(KWAudioSFX& sfx)
{
    if (sfx.def->Type() == KWAudioSFXDef::ListenerFixed) return 100;
    // The factor 100 cancels the scale used inside NearestSquaredDistance, so dist is in the same
    // units as inner and outer.
    const float dist = psiSqrt(NearestSquaredDistance(sfx, sfx.position)) * 100.0f;
    // A distance that is not a number counts as beyond the outer radius.
    if (std::isnan(dist) || dist > static_cast<float>(sfx.outer)) return 0;
    if (dist < static_cast<float>(sfx.inner)) return 100;
    const int32_t range = sfx.outer - sfx.inner;
    // Reached with a zero range when inner, outer and dist are all equal; returning here avoids a
    // division by zero.
    if (range < 1) return 100;
    // Linear falloff from 100 at inner to 0 at outer. With inner 500, outer 1500 and dist 1250,
    // the range is 1000 and (1000 - 750) * 100 / 1000 gives 25.
    const float v = std::round((static_cast<float>(range) - (dist - static_cast<float>(sfx.inner))) * 100.0f /
                               static_cast<float>(range));
    return std::clamp(static_cast<int32_t>(std::clamp(v, 0.0f, 100.0f)), 0, 100);
}

void KWAudioBase::Update3DVolume(KWAudioSFX& sfx, bool force)
{
    const uint8_t type = sfx.def->Type();
    const bool relative = type == KWAudioSFXDef::ListenerOffset || type == KWAudioSFXDef::ListenerFixed;
    // With a single listener, the remaining types keep their earlier volume3D and voicePosition
    // unless the caller forces a refresh.
    if (m_ListenerCount == 1 && !force && type != KWAudioSFXDef::Positional3D && !relative) return;
    for (int i = 0; i < 3; ++i) sfx.voicePosition[i] = m_ListenerPosition[i] + (relative ? sfx.offset[i] : 0.0f);
    sfx.volume3D = Volume3DFor(sfx);
}

int32_t KWAudioBase::CullingDistance(const KWAudioSFX& sfx)
{
    // The result is in thousandths of a position unit's count: a source 5000 units away gives a
    // root of 50 and a culling distance of 5.
    const float d = psiSqrt(NearestSquaredDistance(sfx, sfx.position)) * 0.1f;
    // 2147483520 is the largest float below 2^31, so anything that passes can be converted to
    // int32_t. NaN and huge distances both count as farthest.
    if (std::isnan(d) || d >= 2147483520.0f) return INT32_MAX;
    return static_cast<int32_t>(std::lround(d));
}

void KWAudioBase::UpdateDoppler(KWAudioSFX& sfx)
{
    // Cleared first, so each early return below leaves the instance without a Doppler shift.
    sfx.doppler = 0;
    const uint8_t type = sfx.def->Type();
    const uint8_t factor = sfx.def->DopplerFactor();
    if (!m_Doppler || !(type & 1) || (type & 8) || factor == 0) return;
    float dir[3], rel[3];
    for (int i = 0; i < 3; ++i) {
        dir[i] = sfx.position[i] - m_ListenerPosition[i];
        rel[i] = sfx.velocity[i] - m_ListenerVelocity[i];
    }
    const float length = psiSqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // A source exactly at the listener keeps a zero direction, which makes v zero and ends in no
    // shift.
    if (length != 0)
        for (float& d : dir) d /= length;
    // v is the speed along the line from listener to source, scaled by factor percent. It is
    // positive when the source recedes, which makes the logarithm negative and lowers the pitch. A
    // relative speed of 2 with factor 50 gives v = 1 and about -41 pitch steps, or 789
    // thousandths.
    const float v = (rel[0] * dir[0] + rel[1] * dir[1] + rel[2] * dir[2]) * factor * 0.01f;
    // At 100 or more the logarithm would have no finite value, so the shift stays at zero.
    if (std::isnan(v) || v == 0 || v >= 100) return;
    sfx.doppler = v <= -100 ? 4096.0f : 4096.0f * std::log(1.0f - v * 0.01f);
}

// --- Volume chain and the voice record ---

int32_t KWAudioBase::EffectVolume(const KWAudioSFX& sfx, int32_t v)
{
    if (m_Debug[5]) return 100;
    const KWAudioSFXDef& def = *sfx.def;
    int32_t a;
    if (def.Unscaled()) a = v;
    else if (def.MusicClass()) a = Q(int64_t{Q(int64_t{m_MusicVolume} * v)} * m_DuckCurrent);
    else a = Q(int64_t{m_SfxVolume} * v);
    a = Q(int64_t{sfx.volumeOverride} * a);
    if (m_UnderWater && !def.IgnoresUnderWater()) a = Q(int64_t{m_UnderWaterVolume} * a);
    a = Q(int64_t{sfx.fadeLevel} * a);
    a = Q(int64_t{a} * def.Volume());
    a = Q(int64_t{a} * sfx.volume3D);
    // Sounds with no duck depth of their own take a third of the current ducking: at m_DuckCurrent
    // 40 the factor is 100 - 60 / 3 = 80.
    if (def.DuckDepth() == 0) a = Q(int64_t{100 - (100 - m_DuckCurrent) / 3} * a);
    // Squaring bends the level into a curve: 80 becomes 64 and 50 becomes 25, while anything below
    // 10 truncates to 0.
    int32_t b = Q(int64_t{a} * a);
    if (!def.Unscaled()) {
        // The effect fader counts only for a fade that ends in a stop, or for instances flagged by
        // FadeSfxDown. Effects exempt from a pausing fade therefore keep their level.
        if (def.MusicClass()) b = R(int64_t{m_MusicFader.volume} * b);
        else if (m_SfxFader.stopAtEnd || sfx.pausedByFade) b = R(int64_t{m_SfxFader.volume} * b);
    } else if (sfx.isStream) {
        m_StreamEffectAudible = 1;
    }
    const int32_t bank = sfx.bankSlot >= 0 ? m_BankSlots[sfx.bankSlot].fader.volume : KWAudioFader::kFullVolume;
    return R(int64_t{bank} * b);
}

void KWAudioBase::NQ_FillpsiSFXData(KWAudioSFX& sfx, int s, psiSFXData& data)
{
    const KWAudioSFXSlot& slot = sfx.slots[s];
    // On this path data is left untouched, so the caller cannot rely on its contents.
    if (!slot.handle) {
        psiDebugPrint("NQ_FillpsiSFXData Called with non valid handle!\n");
        return;
    }
    const KWAudioSFXDef& def = *sfx.def;
    const KWAudioVoiceHandle& h = *slot.handle;
    const uint8_t type = def.Type();
    data.type = static_cast<int8_t>(type);
    data.voice = h.isChild ? -1 : h.isStream ? m_Streams.NQ_GetStreamVoice(h.id) : h.id;
    data.volume = EffectVolume(sfx, slot.volume);
    if (h.isStream) data.volume = data.volume * m_Streams.NQ_GetStreamVolume(h.id) / 100;
    data.extra = sfx.extra;
    data.pan = slot.pan;
    const bool fixedRadii = type == 3 || type == 5 || type == 7;
    data.innerRadius = fixedRadii ? 50 : sfx.inner;
    data.outerRadius = fixedRadii ? 50 : sfx.outer;
    // pitchOverride is in hundredths of a step. The sum is clamped, so override and Doppler
    // together shift by two octaves at most.
    const int32_t steps =
        std::clamp(sfx.pitchOverride / 100 + static_cast<int32_t>(std::lround(sfx.doppler)), -240, 240);
    int32_t frequency = static_cast<int32_t>(int64_t{PitchTable(steps)} * slot.frequency / 1000);
    // Zeroed for every effect, so only preset 3 passes environment values on.
    for (int32_t& e : data.environment) e = 0;
    if (def.EnvironmentPitch()) {
        const int32_t m = m_PresetMix;
        switch (m_PresetApplied) {
        case 1:
            frequency -= 10 * m;
            break;
        case 2:
            frequency += Random(10 * m) - 5000;
            break;
        case 3: {
            const int32_t envSteps = std::clamp(static_cast<int32_t>(int64_t{m_Env[1]} * m / 100000), -240, 240);
            frequency = static_cast<int32_t>(int64_t{PitchTable(envSteps)} * frequency / 1000);
            // m is a mix in thousandths between the plain volume and m_Env[0] percent of it. With
            // m_Env[0] 50, volume 80 and m 500, (20000 + 40000) / 1000 gives 60.
            data.volume = static_cast<int32_t>((int64_t{m_Env[0]} * data.volume * m / 100 +
                                                int64_t{1000 - m} * data.volume) / 1000);
            data.environment[0] = m_Env[2];
            data.environment[1] = m_Env[3];
            data.environment[2] = m_Env[4];
            break;
        }
        default:
            break;
        }
    }
    data.frequency = frequency;
    data.isStream = static_cast<int32_t>(h.isStream);
    data.position = sfx.voicePosition;
}

// --- Faders ---

void KWAudioBase::InitialiseFaders()
{
    m_SfxFader.Initialise();
    m_MusicFader.Initialise(true);
}

void KWAudioBase::SfxFadeEnded()
{
    // A stopping fade only marks the live instances here, including those exempt from effect
    // fades; a pausing fade touches just the flagged ones.
    if (m_SfxFader.stopAtEnd) {
        for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) sfx->marked = 1;
    } else {
        for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next)
            if (sfx->pausedByFade) PauseInstance(*sfx);
    }
}

void KWAudioBase::MusicFadeEnded()
{
    if (m_MusicFader.stopAtEnd) m_Streams.NQ_StopAllMusic();
    else m_Streams.NQ_PauseMusic();
}

void KWAudioBase::UpdateFades()
{
    const int32_t delta = m_TickDelta;
    // The effect fader goes first because the bank faders and the deferred cutscene end below both
    // read its FadingDown state for this tick.
    if (m_SfxFader.Update(delta, false)) SfxFadeEnded();
    if (m_MusicFader.Update(delta, false)) MusicFadeEnded();
    for (int i = 0; i < kBankSlots; ++i) {
        KWAudioBankSlot& s = m_BankSlots[i];
        if (s.loaded && s.fader.Update(delta, m_SfxFader.FadingDown())) BankFadedOut(i);
    }
    if (m_DeferredCutsceneEnd && !m_SfxFader.FadingDown()) {
        m_DeferredCutsceneEnd = 0;
        m_Cutscene = 0;
    }
}

void KWAudioBase::FadeSfxDown(int32_t t, uint32_t pause)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXFadeSFXDown %d,%d\n", t, pause);
    m_SfxFadedDown = 1;
    m_SfxFader.direction = -1;
    m_SfxFader.step = KWAudioFader::StepFor(t);
    m_SfxFader.stopAtEnd = pause == 0 ? 1 : 0;
    if (pause == 0) return;
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (sfx->def->IgnoresEffectFades()) continue;
        // The flag stays set on instances paused at once, so SfxFadeEnded calls PauseInstance on
        // them again when the fade finishes.
        sfx->pausedByFade = 1;
        if (sfx->def->PausesAtOnce()) PauseInstance(*sfx);
    }
}

void KWAudioBase::FadeSfxUp(int32_t t)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXFadeSFXUp %d\n", t);
    m_SfxFadedDown = 0;
    // An interrupted fade down gets its end action now, before the direction changes, so that
    // flagged instances are paused before the loop below resumes them.
    if (m_SfxFader.FadingDown()) {
        SfxFadeEnded();
        if (m_Debug[0]) psiDebugPrint("WARNING: SFXFadeSFXUp() called before SFXFadeSFXDown() completion!\n");
    }
    m_SfxFader.direction = 1;
    m_SfxFader.step = KWAudioFader::StepFor(t);
    for (KWAudioSFX* sfx = m_LiveHead; sfx; sfx = sfx->next) {
        if (!sfx->pausedByFade) continue;
        ResumeInstance(*sfx);
        sfx->pausedByFade = 0;
    }
}

void KWAudioBase::FadeMusicDown(int32_t t, uint32_t pause)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXFadeMusicDown %d,%d\n", t, pause);
    m_MusicFader.direction = -1;
    m_MusicFader.step = KWAudioFader::StepFor(t);
    m_MusicFader.stopAtEnd = pause == 0 ? 1 : 0;
}

void KWAudioBase::FadeMusicUp(int32_t t)
{
    if (m_Debug[3]) psiDebugPrint("Command_SFXFadeMusicUp %d\n", t);
    if (m_MusicFader.FadingDown()) {
        MusicFadeEnded();
        if (m_Debug[0]) psiDebugPrint("WARNING: SFXFadeMusicUp() called before SFXFadeMusicDown() completion!\n");
    }
    m_MusicFader.direction = 1;
    m_MusicFader.step = KWAudioFader::StepFor(t);
    // stopAtEnd still holds the choice made by the last fade down: music is resumed only if that
    // fade was to pause it, not stop it.
    if (!m_MusicFader.stopAtEnd) m_Streams.NQ_ResumeMusic();
}
