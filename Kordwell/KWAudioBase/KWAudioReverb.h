#pragma once
// A reduced Freeverb, mono in and stereo out: a pre-delay line, four damped comb
// filters (1116, 1277, 1422 and 1557 samples) and two allpass filters (556 and
// 579 samples). Its buffers are cleared only at construction; changing the
// parameters never clears them.
#include <cstdint>

class KWAudioReverb {
public:
    static constexpr uint32_t kPreDelayLength = 4096;
    static constexpr uint32_t kCombLengths[4] = {1116, 1277, 1422, 1557};
    static constexpr uint32_t kAllpassLengths[2] = {556, 579};

    struct Comb {
        float feedback = 0.0f;
        float store = 0.0f;
        float damp1 = 0.0f;
        float damp2 = 0.0f;
        float* buffer = nullptr;
        uint32_t length = 0;
        uint32_t index = 0;
    };
    struct Allpass {
        float* buffer = nullptr;
        uint32_t length = 0;
        uint32_t index = 0;
    };

    // Constructed values: room size 0.84, damping 0.36, width 1, spare 0.85, wet 1,
    // pre-delay 0, buffers zeroed (no update: the comb gains stay 0 until Update).
    KWAudioReverb();
    KWAudioReverb(const KWAudioReverb&) = delete;
    KWAudioReverb& operator=(const KWAudioReverb&) = delete;

    // The mixer's set-up: room size 0.75, width 1, damping 0.8, spare 0.5,
    // pre-delay 0.1, then an update.
    void SetUp();

    void SetRoomSize(float v) { m_RoomSize = v * 0.28f + 0.7f; }
    void SetDamping(float v) { m_Damping = v * 0.4f; }
    void SetWidth(float v) { m_Width = v; }
    void SetPreDelay(float v);
    void SetSpare(float v) { m_Spare = v; }
    // Recomputes the derived gains from the parameters.
    void Update();

    // One sample: x in, left and right out.
    inline void Process(float x, float& left, float& right);

    float m_InputGain = 0.06f;
    float m_RoomSize = 0.84f;
    float m_RoomSizeInUse = 0.0f;
    float m_Damping = 0.36f;
    float m_DampingInUse = 0.0f;
    float m_Wet = 1.0f;
    float m_Wet1 = 0.0f;
    float m_Wet2 = 0.0f;
    float m_Dry = 0.0f;
    float m_Width = 1.0f;
    float m_Spare = 0.85f;
    float m_PreDelayLine[kPreDelayLength] = {};
    uint32_t m_PreDelayWrite = 0;
    uint32_t m_PreDelay = 0;
    Comb m_Combs[4];
    Allpass m_Allpasses[2];

private:
    float m_CombBuffers[1116 + 1277 + 1422 + 1557] = {};
    float m_AllpassBuffers[556 + 579] = {};
};

namespace KWAudioReverbDetail {
// Zero and denormal floats (a zero exponent) read as 0.
inline float Flush(float v)
{
    union {
        float f;
        uint32_t u;
    } bits{v};
    return (bits.u & 0x7F800000u) ? v : 0.0f;
}

inline float RunComb(KWAudioReverb::Comb& c, float input)
{
    const float out = Flush(c.buffer[c.index]);
    c.store = Flush(out * c.damp2 + c.store * c.damp1);
    c.buffer[c.index] = input + c.store * c.feedback;
    if (++c.index == c.length) c.index = 0;
    return out;
}

inline float RunAllpass(KWAudioReverb::Allpass& a, float input)
{
    const float o = Flush(a.buffer[a.index]);
    const float result = o - input;
    a.buffer[a.index] = input + o * 0.5f;
    if (++a.index == a.length) a.index = 0;
    return result;
}
}  // namespace KWAudioReverbDetail

inline void KWAudioReverb::Process(float x, float& left, float& right)
{
    using namespace KWAudioReverbDetail;
    m_PreDelayLine[m_PreDelayWrite] = x;
    const float y = m_PreDelayLine[(m_PreDelayWrite - m_PreDelay) & (kPreDelayLength - 1)] * m_InputGain;
    m_PreDelayWrite = (m_PreDelayWrite + 1) & (kPreDelayLength - 1);
    const float c0 = RunComb(m_Combs[0], y);
    const float c1 = RunComb(m_Combs[1], y);
    const float c2 = RunComb(m_Combs[2], y);
    const float c3 = RunComb(m_Combs[3], y);
    const float a = (c0 + c1) * 0.5f;
    const float b = (c2 + c3) * 0.5f;
    const float B = RunAllpass(m_Allpasses[1], b);
    const float A = RunAllpass(m_Allpasses[0], a);
    left = A * m_Wet1 + B * m_Wet2;
    right = A * m_Wet2 + B * m_Wet1;
}
