/*
 * Turns one registered sample into mixable audio. Start copies the registry entry and builds the
 * decoding source, Play sets the run bits, UpdateForMix turns gain, pan and send into target
 * speaker gains, and Render fills the output buffer. Compute3D has to run before UpdateTargets,
 * which scales by the gain it leaves. Listener, pan rule and mixer rate are read from the manager
 * given to Bind, so that must come before Start.
 */
#include "Kordwell/KWAudioBase/KWAudioVoice.h"

#include "Kordwell/KWAudioBase/KWAudioPan.h"
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"

#include <algorithm>
#include <cmath>

namespace {

// A zero vector stays zero instead of dividing by zero, so a voice exactly at the listener gets
// both pans 0.
void Normalise(const float in[3], float out[3])
{
    const float length = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    for (int i = 0; i < 3; ++i) out[i] = length > 0.0f ? in[i] / length : 0.0f;
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The volume is rounded to a whole percent first: 49.6 gives 0.5, and anything below 0.5 gives
// silence.
float GainOf(float scaledVolume)
{
    return std::clamp(std::round(scaledVolume), 0.0f, 100.0f) * 0.01f;
}

}  // namespace

Voice::Voice() : m_Output(new float[kOutputFloats]()) {}

// The step is a rate ratio in units of 1/1024. A 22050 Hz sample at its own pitch on a 44100 Hz
// mixer gives a = 512, b = 1024 and a step of 512, half a source frame per output frame.
uint32_t Voice::ComputeStep() const
{
    // The pitch can be set on a voice that was never started, whose base rate is still 0 and would
    // be a divisor below.
    if (m_BaseRate == 0 || !m_Manager) return 0;
    const uint64_t mixerRate = m_Manager->MixerRate();
    const uint64_t a = (static_cast<uint64_t>(m_BaseRate) * 1024) / mixerRate;
    const uint64_t b = (static_cast<uint64_t>(m_Pitch) * 1024) / m_BaseRate;
    const uint64_t step = (a * b) / 1024;
    return static_cast<uint32_t>(std::min<uint64_t>(step, KWAudioMaxStep(m_Channels == 2 ? 2 : 1)));
}

// Reset leaves m_Volume alone, so the first gain comes from the volume the voice had before.
void Voice::Start(const KWAudioSampleHandle& handle, uint32_t flags)
{
    Reset(false);
    m_Handle = &handle;
    m_BaseRate = handle.rate;
    m_LoopStart = handle.loopStart;
    m_Data = handle.data;
    m_Length = handle.length;
    m_Channels = handle.channels;
    m_Pitch = m_BaseRate;
    m_Flags = flags;
    m_Is3D = flags & 1;
    m_Step = ComputeStep();
    Compute3D();
    UpdateTargets();
    std::copy(std::begin(m_Target), std::end(m_Target), m_Current);
    if (handle.loop) m_State |= kVoiceLooping;
    m_Source.emplace(*this, m_DecodeBuffer);
    m_Source->Reset();
    m_State |= kVoiceAllocated;
}

void Voice::Play(int32_t send)
{
    if (send != -1) m_ReverbSend = static_cast<float>(send) * 0.01f;
    m_State |= kVoiceStarted | kVoiceRunning;
}

void Voice::Restart(int32_t send)
{
    if (m_State == 0) return;
    // With gain 0 UpdateTargets yields all-zero targets until Compute3D runs again.
    m_Gain = 0.0f;
    m_Fraction = 0;
    m_PlayPosition = 0;
    if (m_Source) m_Source->Reset();
    if (send != -1) m_ReverbSend = static_cast<float>(send) * 0.01f;
    m_State |= kVoiceStarted | kVoiceRunning | kVoiceLooping;
}

// m_Locked survives both kinds of reset, so a reserved voice stays reserved until it is unlocked.
void Voice::Reset(bool keep)
{
    if (!keep) {
        m_State = 0;
        m_Source.reset();
        m_InnerRadius = m_OuterRadius = 0.0f;
        m_Flags = 0;
        m_Is3D = 0;
        std::fill(std::begin(m_Position), std::end(m_Position), 0.0f);
        std::fill(std::begin(m_Target), std::end(m_Target), 0.0f);
        std::fill(std::begin(m_Current), std::end(m_Current), 0.0f);
        m_Gain = 0.0f;
        m_ReverbSend = 0.0f;
        m_PanX = m_PanZ = 0.0f;
        m_Spare[0] = m_Spare[1] = 1024.0f;
    } else {
        m_State = kVoiceAllocated | kVoiceLooping;
    }
    m_Fraction = 0;
    m_PlayPosition = 0;
    if (m_Source) m_Source->Reset();
}

void Voice::SetPitch(uint32_t hz)
{
    m_Pitch = hz;
    m_Step = ComputeStep();
}

// The gain follows only at the next Compute3D.
void Voice::SetVolume(float volume) { m_Volume = std::clamp(volume, 0.0f, 100.0f); }

void Voice::Compute3D()
{
    if (!m_Is3D) {
        m_Gain = GainOf(m_Volume);
        return;
    }
    if (m_Flags & 8) return;  // keeps its previous gain and pan
    const float* listener = m_Manager->ListenerPosition();
    float delta[3];
    for (int i = 0; i < 3; ++i) delta[i] = m_Position[i] - listener[i];
    const float d = std::sqrt(Dot(delta, delta));
    float a;
    if (d <= m_InnerRadius)
        a = 1.0f;
    else if (d < m_OuterRadius) {
        // Reached only when the outer radius exceeds the inner, so the divisor is positive. Radii
        // 10 and 30 with distance 20 give r = 0.5 and a = 0.25.
        const float r = (m_OuterRadius - d) / (m_OuterRadius - m_InnerRadius);
        a = r * r;
    } else
        a = 0.0f;
    m_Gain = GainOf(a * m_Volume);
    float direction[3], lateral[3], forward[3];
    Normalise(delta, direction);
    Normalise(m_Manager->ListenerLateral(), lateral);
    Normalise(m_Manager->ListenerForward(), forward);
    m_PanX = std::clamp(Dot(direction, lateral), -1.0f, 1.0f);
    m_PanZ = std::clamp(Dot(direction, forward), -1.0f, 1.0f);
}

void Voice::UpdateTargets()
{
    std::fill(std::begin(m_Target), std::end(m_Target), 0.0f);
    // A silent voice skips the panning and sends nothing to the reverb either. Otherwise the send
    // is scaled by the gain too: send 0.5 at gain 0.5 gives 0.25.
    if (m_Gain > 0.0f) {
        KWAudioPan(m_Manager->PanRule(), m_Flags, m_PanX, m_PanZ, m_Target);
        m_Target[kSpeakerReverb] = m_ReverbSend;
        for (float& t : m_Target) t = std::clamp(t * m_Gain, 0.0f, 1.0f);
    }
    m_Step = ComputeStep();
}

void Voice::UpdateForMix()
{
    if (m_State & (kVoiceFinished | kVoiceStop | kVoiceKeep)) return;
    UpdateTargets();
}

// The caller keeps frames within the fixed output buffer: 4096 for stereo, 8192 for mono.
void Voice::Render(uint32_t frames)
{
    m_Read = m_Output.get();
    if (!m_Source || !m_Data) {
        std::fill(m_Output.get(), m_Output.get() + static_cast<size_t>(frames) * (m_Channels == 2 ? 2 : 1), 0.0f);
        return;
    }
    m_Source->Prepare(frames);
    if (m_Channels == 2)
        m_Source->ResampleStereo(m_Output.get());
    else
        m_Source->ResampleMono(m_Output.get());
}
