/*
 * Two ways of starting sound share one emitter and one delay. A triggered sequence is only marked,
 * and Update starts it once the delay has run, while a queued sound stops the sequences, fades
 * what is playing and then starts. Callers set state and Update does all the playing, so it has to
 * run each frame for delays, countdowns and fades to advance.
 */
#include "Code/Game/app/XAudioManager.h"

#include "Code/Game/app/XRandomSoundSequence.h"
#include "Kordwell/app/KWFrameRate.h"

namespace {

const KWVector kOrigin = {0, 0, 0, 0};

}  // namespace

// Sequences are not owned here and may outlive the manager, so their back pointers are cleared
// first.
XAudioManager::~XAudioManager() { ClearSequences(); }

int32_t XAudioManager::AddSequence(XRandomSoundSequence* sequence)
{
    if (!sequence) return -1;
    sequence->m_pManager = this;
    return m_Sequences.Add(sequence);
}

void XAudioManager::RemoveSequence(XRandomSoundSequence* sequence)
{
    for (int32_t i = 0; i < m_Sequences.GetCount(); ++i)
        if (m_Sequences[i] == sequence) {
            m_Sequences.RemoveRange(i, 1);
            return;
        }
}

void XAudioManager::ClearSequences()
{
    for (XRandomSoundSequence* s : m_Sequences) {
        s->m_pManager = nullptr;  // detached first: Clear would leave this list
        s->Clear();
    }
    m_Sequences.ClearGrowableArray(true);
}

bool XAudioManager::IsBusy() const
{
    if (m_Emitter.GetRecordCount() > 0 || m_Delay > kEpsilon) return true;
    for (const XRandomSoundSequence* s : m_Sequences)
        if (s->m_Triggered) return true;
    return false;
}

void XAudioManager::TriggerSequence(XRandomSoundSequence* sequence, float delay)
{
    if (m_Delay > kEpsilon || !sequence || IsBusy()) return;
    m_Delay = delay;
    // The delay holds even when the sequence is still counting down, so other triggers are refused
    // until it has run.
    if (sequence->m_Countdown < kEpsilon) sequence->m_Triggered = 1;
}

void XAudioManager::QueueSound(HashCode id, float delay)
{
    for (XRandomSoundSequence* s : m_Sequences) s->Stop();
    m_Fading = 1;
    m_PendingSound = int32_t(id);
    m_Delay = delay;
}

void XAudioManager::StepSequence(XRandomSoundSequence& s, float seconds)
{
    if (s.m_Triggered && s.m_pManager && m_Delay <= kEpsilon && s.m_Ids.GetCount() > 0) {
        s.m_Countdown = float(s.m_Interval);
        // The modulo keeps the index in range if the id list has shrunk since the last play.
        m_Emitter.AddSound(s.m_Ids[s.m_NextIndex % s.m_Ids.GetCount()], kOrigin, 100);
        s.m_NextIndex = uint8_t(s.m_NextIndex + 1 < s.m_Ids.GetCount() ? s.m_NextIndex + 1 : 0);
        s.m_Triggered = 0;
        m_PendingSound = -1;
    }
    if (s.m_Countdown > 0.0f) s.m_Countdown -= seconds;
}

void XAudioManager::Update()
{
    const float seconds = g_FrameRate.frameFactor / 60.0f;
    if (m_Emitter.m_Voices.IsEmpty()) m_Emitter.RemoveAllSounds();
    if (m_Fading) {
        for (XRandomSoundSequence* s : m_Sequences) s->Stop();
        for (int32_t i = 0; i < m_Emitter.GetRecordCount(); ++i) {
            XSoundRecord* r = m_Emitter.GetRecord(i);
            // The cast below truncates, so volume falls 100, 90, 81, 72 and finally from 1 to 0;
            // the next pass then stops the sound. The break fades one record at a time.
            const float volume = float(r->m_Volume) * 0.9f;
            if (volume >= kEpsilon) {
                r->m_Volume = uint32_t(volume);
                m_Emitter.m_Voices.SetVolumeOfSound(r->m_Id, int32_t(r->m_Volume));
                break;
            }
            m_Emitter.m_Voices.StopSound(r->m_Id, true);
        }
        if (m_Emitter.GetRecordCount() == 0) m_Fading = 0;
    }
    for (XRandomSoundSequence* s : m_Sequences) StepSequence(*s, seconds);
    // Counted down after the sequences are stepped, so a triggered sequence starts an update after
    // the delay ends, but a queued sound in the same one.
    if (m_Delay > kEpsilon) m_Delay -= seconds;
    if (m_PendingSound != -1 && m_Delay < kEpsilon) {
        m_Emitter.AddSound(HashCode(m_PendingSound), kOrigin, 100);
        m_PendingSound = -1;
        m_Fading = 0;
    }
}
