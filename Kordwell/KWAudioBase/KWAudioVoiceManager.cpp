/*
 * Hands out sample entries and voices by index and passes calls on those indices to the Voice
 * objects. A sample is registered first; RequestVoice then finds, starts and locks a voice on it,
 * KeyOn sets it running and UpdateSFX refreshes its volume, pitch and position. FindFreeVoice
 * offers a voice again only when its state is 0 and its lock is off, which Reap and Unlock bring
 * about separately. Operations call each other with the voice lock held, which is why it has to be
 * recursive.
 */
#include "Kordwell/KWAudioBase/KWAudioVoiceManager.h"

#include "Kordwell/KWAudioBase/KWAudioSFXData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using Guard = std::lock_guard<std::recursive_mutex>;

// One decode buffer serves all the voices, so two of them can't decode at the same time.
KWAudioVoiceManager::KWAudioVoiceManager(std::recursive_mutex& voiceLock)
    : m_VoiceLock(voiceLock), m_DecodeBuffer(new float[KWAudioSampleSource::kDecodeFloats + 16]())
{
    for (Voice& v : m_Voices) v.Bind(*this, m_DecodeBuffer.get());
}

KWAudioVoiceManager::~KWAudioVoiceManager()
{
    // Members are destroyed in reverse order, so the decode buffer goes before the voices.
    // Resetting here ends the sources while the buffer and the sample data still exist.
    for (Voice& v : m_Voices) v.Reset(false);
    for (KWAudioSampleHandle& h : m_Samples)
        if (h.ownsMemory) std::free(const_cast<uint8_t*>(h.data));
}

// Gives null for a bad index and for a free voice alike, which lets callers treat both as nothing
// to do.
Voice* KWAudioVoiceManager::Live(int32_t v)
{
    if (v < 0 || v >= kVoices) return nullptr;
    Voice& voice = m_Voices[v];
    return voice.m_State ? &voice : nullptr;
}

int32_t KWAudioVoiceManager::RegisterSample(const uint8_t* data, uint32_t length, uint32_t rate, uint32_t channels,
                                            uint32_t loopStart, bool loop, bool ownsMemory)
{
    Guard lock(m_VoiceLock);
    // A rate of 0 would divide the voice step by zero; only mono and stereo
    // blocks can be decoded.
    const uint16_t rate16 = static_cast<uint16_t>(rate);
    // The test uses the rate after narrowing to 16 bits, so 65536 has become 0 and is refused.
    if (!m_Initialised || rate16 == 0 || (channels != 1 && channels != 2)) return -1;
    if (!ownsMemory && !data) return -1;
    for (int32_t h = 1; h < kSamples; ++h) {
        KWAudioSampleHandle& entry = m_Samples[h];
        if (entry.used) continue;
        entry = KWAudioSampleHandle{};
        if (ownsMemory) {
            // On failure the entry has been cleared but not marked used, so it stays available.
            data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(length) * channels, 1));
            if (!data) return -1;
        }
        entry.used = 1;
        entry.length = length;
        entry.rate = rate16;
        entry.channels = channels;
        entry.loopStart = loopStart;
        entry.data = data;
        entry.loop = loop ? 1 : 0;
        entry.ownsMemory = ownsMemory ? 1 : 0;
        return h;
    }
    return -1;
}

void KWAudioVoiceManager::ReleaseSample(int32_t handle)
{
    Guard lock(m_VoiceLock);
    if (handle < 1 || handle >= kSamples) return;
    KWAudioSampleHandle& entry = m_Samples[handle];
    // A voice still playing the entry stops now: its data is about to go.
    for (Voice& v : m_Voices)
        if (v.m_State && v.m_Handle == &entry) v.Reset(false);
    // Clearing the entry afterwards also resets ownsMemory, so releasing the same handle twice
    // frees its data once.
    if (entry.ownsMemory) std::free(const_cast<uint8_t*>(entry.data));
    entry = KWAudioSampleHandle{};
}

const KWAudioSampleHandle* KWAudioVoiceManager::Sample(int32_t handle) const
{
    if (handle < 1 || handle >= kSamples || !m_Samples[handle].used) return nullptr;
    return &m_Samples[handle];
}

// Only memory the registry allocated is handed out for writing; for a caller's own data the result
// is null.
uint8_t* KWAudioVoiceManager::SampleData(int32_t handle)
{
    const KWAudioSampleHandle* entry = Sample(handle);
    return entry && entry->ownsMemory ? const_cast<uint8_t*>(entry->data) : nullptr;
}

int32_t KWAudioVoiceManager::FindFreeVoice()
{
    Guard lock(m_VoiceLock);
    for (int i = 0; i < kVoices; ++i) {
        // The search resumes after the last voice given out. With m_NextVoice at 30 and voices 30
        // and 31 taken, k runs 30, 31, 0; voice 0 is returned and the next search starts at 1.
        const int k = (m_NextVoice + i) % kVoices;
        if (m_Voices[k].m_State == 0 && !m_Voices[k].m_Locked) {
            m_NextVoice = (k + 1) % kVoices;
            return k;
        }
    }
    return -1;
}

// Neither the state nor the lock of the voice is checked: a voice in use is reset and taken over,
// so the caller must own the index.
bool KWAudioVoiceManager::StartVoice(int32_t v, int32_t handle, uint32_t flags)
{
    Guard lock(m_VoiceLock);
    if (!m_Initialised || v < 0 || v >= kVoices) return false;
    const KWAudioSampleHandle* entry = Sample(handle);
    if (!entry) return false;
    m_Voices[v].Start(*entry, flags);
    return true;
}

int32_t KWAudioVoiceManager::RequestVoice(int32_t handle, uint32_t flags)
{
    Guard lock(m_VoiceLock);
    if (!m_Initialised || !Sample(handle)) return -1;
    const int32_t v = FindFreeVoice();
    if (v < 0 || !StartVoice(v, handle, flags)) return -1;
    // The mark keeps the index with its owner even after playback ends and the state falls to 0.
    // Without a later Unlock the voice never comes up in the search again.
    m_Voices[v].m_Locked = 1;
    return v;
}

// Already 1 between StartVoice and KeyOn, and still 1 while paused, since it tests only the
// allocated bit.
int KWAudioVoiceManager::IsPlaying(int32_t v)
{
    Guard lock(m_VoiceLock);
    Voice* voice = Live(v);
    return voice && (voice->m_State & kVoiceAllocated) ? 1 : 0;
}

// Start puts the pitch back to the sample's rate, so a frequency set before it is lost.
void KWAudioVoiceManager::SetFrequency(int32_t v, uint32_t hz)
{
    Guard lock(m_VoiceLock);
    if (v >= 0 && v < kVoices) m_Voices[v].SetPitch(hz);
}

void KWAudioVoiceManager::KeyOn(int32_t v, int32_t send)
{
    Guard lock(m_VoiceLock);
    if (v < 0 || v >= kVoices) return;
    Message("Voice::Play\n");
    m_Voices[v].Play(send);
}

// Only a request: the stop bit is set, while the voice stays allocated and still counts as
// playing.
void KWAudioVoiceManager::KeyOff(int32_t v)
{
    Guard lock(m_VoiceLock);
    if (v < 0 || v >= kVoices) return;
    Message("Voice::Stop\n");
    m_Voices[v].Stop();
}

void KWAudioVoiceManager::Pause(int32_t v)
{
    Guard lock(m_VoiceLock);
    // Position and fraction are kept, so Resume continues where the voice paused.
    if (v >= 0 && v < kVoices) m_Voices[v].m_State &= ~kVoiceRunning;
}

void KWAudioVoiceManager::Resume(int32_t v)
{
    Guard lock(m_VoiceLock);
    if (v < 0 || v >= kVoices) return;
    Message("Voice::Play\n");
    // -1 leaves the reverb send as it was.
    m_Voices[v].Play(-1);
}

void KWAudioVoiceManager::SetVolume(int32_t v, float volume)
{
    Guard lock(m_VoiceLock);
    if (v >= 0 && v < kVoices) m_Voices[v].SetVolume(volume);
}

void KWAudioVoiceManager::Lock(int32_t v)
{
    Guard lock(m_VoiceLock);
    if (v >= 0 && v < kVoices) m_Voices[v].m_Locked = 1;
}

void KWAudioVoiceManager::Unlock(int32_t v)
{
    Guard lock(m_VoiceLock);
    if (v >= 0 && v < kVoices) m_Voices[v].m_Locked = 0;
}

void KWAudioVoiceManager::UpdateSFX(const psiSFXData& data)
{
    Guard lock(m_VoiceLock);
    Voice* voice = Live(data.voice);
    if (!voice) return;
    voice->m_InnerRadius = static_cast<float>(data.innerRadius);
    voice->m_OuterRadius = static_cast<float>(data.outerRadius);
    voice->SetVolume(static_cast<float>(data.volume));
    voice->SetPitch(static_cast<uint32_t>(data.frequency));
    voice->m_Flags = static_cast<uint32_t>(data.type);
    voice->m_Is3D = data.type & 1;
    // A 2D voice takes its pan from the record, -50 becoming -0.5. A 3D voice has it worked out
    // from its position by Compute3D, which therefore comes last, after all its inputs are stored.
    if (!voice->m_Is3D) voice->m_PanX = static_cast<float>(data.pan) * 0.01f;
    if (data.position) std::copy(data.position, data.position + 3, voice->m_Position);
    voice->Compute3D();
}

void KWAudioVoiceManager::StopAndKeep(int32_t v)
{
    Guard lock(m_VoiceLock);
    // The state is replaced, not added to: it becomes 25, without the started and running bits.
    // The allocated bit stays, so Reap goes on counting the voice as live.
    if (Voice* voice = Live(v)) voice->m_State = kVoiceAllocated | kVoiceLooping | kVoiceKeep;
}

void KWAudioVoiceManager::Restart(int32_t v, int32_t send)
{
    Guard lock(m_VoiceLock);
    if (v < 0 || v >= kVoices || !m_Voices[v].m_State) return;
    Message("Voice::Play\n");
    m_Voices[v].Restart(send);
}

// A free voice also reports 0, so the caller can't tell it from one at its start.
uint32_t KWAudioVoiceManager::PlayPosition(int32_t v)
{
    Guard lock(m_VoiceLock);
    Voice* voice = Live(v);
    return voice ? voice->m_PlayPosition : 0;
}

void KWAudioVoiceManager::RingWrite(int32_t v, uint32_t offset, const void* bytes, uint32_t count)
{
    Guard lock(m_VoiceLock);
    Voice* voice = Live(v);
    // Only registry-owned memory is written; data supplied by a caller is read-only to the voices.
    if (!voice || !voice->m_Handle || !voice->m_Handle->ownsMemory) return;
    const uint32_t length = voice->m_Length;
    if (length == 0 || offset >= length) return;
    count = std::min(count, length);
    uint8_t* ring = const_cast<uint8_t*>(voice->m_Data);
    // With a ring of 1000 bytes, offset 900 and count 300, 100 bytes go to the end and 200 to the
    // start. The cap on count above keeps the second part from running past offset.
    const uint32_t first = std::min(count, length - offset);
    std::memcpy(ring + offset, bytes, first);
    std::memcpy(ring, static_cast<const uint8_t*>(bytes) + first, count - first);
}

// A null vector keeps its old value. Voices notice the new listener at their next Compute3D.
void KWAudioVoiceManager::SetListener(const float* position, const float* forward, const float* lateral)
{
    Guard lock(m_VoiceLock);
    if (position) std::copy(position, position + 3, m_ListenerPosition);
    if (forward) std::copy(forward, forward + 3, m_ListenerForward);
    if (lateral) std::copy(lateral, lateral + 3, m_ListenerLateral);
}

void KWAudioVoiceManager::Reap()
{
    Guard lock(m_VoiceLock);
    if (!m_Initialised) return;
    int live = 0;
    // The free mark wins over the other bits. A voice with some state but no allocated bit is
    // cleared as well, unless it is locked or plays registry-owned memory, as a stream ring does.
    for (Voice& v : m_Voices) {
        if (v.m_State & kVoiceFree) v.m_State = 0;
        if (v.m_State & kVoiceAllocated)
            ++live;
        else if (v.m_State && !v.m_Locked && !(v.m_Handle && v.m_Handle->ownsMemory))
            v.m_State = 0;
    }
    m_LiveCount = live;
}

void KWAudioVoiceManager::ClearAll()
{
    Guard lock(m_VoiceLock);
    std::fill(std::begin(m_ListenerPosition), std::end(m_ListenerPosition), 0.0f);
    std::fill(std::begin(m_ListenerForward), std::end(m_ListenerForward), 0.0f);
    std::fill(std::begin(m_ListenerLateral), std::end(m_ListenerLateral), 0.0f);
    // Releasing resets the voices still on each sample, so the reap that follows no longer counts
    // them.
    for (int32_t h = 1; h < kSamples; ++h)
        if (m_Samples[h].used) ReleaseSample(h);
    Reap();
}

uint32_t KWAudioVoiceManager::Flags(int k)
{
    Guard lock(m_VoiceLock);
    if (k < 0 || k >= kVoices) return 0;
    return m_Voices[k].m_State | (m_Voices[k].m_Locked ? 0x80000000u : 0u);
}

void KWAudioVoiceManager::SetMixerRate(uint32_t rate)
{
    Guard lock(m_VoiceLock);
    // A rate of 0 is ignored because ComputeStep divides by it. Voices follow the new rate when
    // their step is next computed.
    if (rate) m_MixerRate = rate;
}

void KWAudioVoiceManager::SetSpeakerMode(int32_t speakerMode)
{
    Guard lock(m_VoiceLock);
    m_PanRule = KWAudioPanRuleForSpeakerMode(speakerMode);
}
