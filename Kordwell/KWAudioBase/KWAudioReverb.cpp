/*
 * Carves the delay lines out of the member arrays and turns the stored parameters into the gains
 * Process reads. Room size, damping and width take effect only once Update runs, whereas
 * SetPreDelay acts from the next sample.
 */
#include "Kordwell/KWAudioBase/KWAudioReverb.h"

#include <cmath>

KWAudioReverb::KWAudioReverb()
{
    float* comb = m_CombBuffers;
    for (int i = 0; i < 4; ++i) {
        m_Combs[i].buffer = comb;
        m_Combs[i].length = kCombLengths[i];
        comb += kCombLengths[i];
    }
    float* allpass = m_AllpassBuffers;
    for (int i = 0; i < 2; ++i) {
        m_Allpasses[i].buffer = allpass;
        m_Allpasses[i].length = kAllpassLengths[i];
        allpass += kAllpassLengths[i];
    }
}

void KWAudioReverb::SetUp()
{
    SetRoomSize(0.75f);
    SetWidth(1.0f);
    SetDamping(0.8f);
    SetSpare(0.5f);
    SetPreDelay(0.1f);
    Update();
}

void KWAudioReverb::SetPreDelay(float v)
{
    long samples = std::lround(v * 4096.0f);
    // Process masks the distance with 4095, so 4096 would wrap to no delay. An input of 0.1 gives
    // 409.6, stored as 410.
    if (samples >= 4096) samples = 4095;
    if (samples < 0) samples = 0;
    m_PreDelay = static_cast<uint32_t>(samples);
}

void KWAudioReverb::Update()
{
    m_InputGain = 0.06f;
    m_Wet1 = m_Wet * (m_Width + 1.0f) / 2.0f;
    m_Wet2 = m_Wet * (1.0f - m_Width) / 2.0f;
    m_RoomSizeInUse = m_RoomSize;
    m_DampingInUse = m_Damping;
    for (Comb& c : m_Combs) {
        c.feedback = m_RoomSizeInUse;
        c.damp1 = m_DampingInUse;
        c.damp2 = 1.0f - m_DampingInUse;
    }
}
