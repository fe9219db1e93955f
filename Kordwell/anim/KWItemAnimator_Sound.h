#pragma once
// KWItemAnimator_Sound: plays a sample (hash type 26), music (27) or a sound
// environment (28) at the animator's placement. A one-shot sample that cannot start,
// or whose voice has ended, flags the animator for removal so that its parent deletes
// it; a distance-managed sample (play flag 0x20) starts and stops with the listeners'
// distance and stays.
#include <cstdint>

#include "Kordwell/sound/KWSoundVoice.h"
#include "Kordwell/world/KWItemAnimator.h"

class KWItemAnimator_Sound : public KWItemAnimator {
public:
    static constexpr uint32_t kDistanceManaged = 0x20;

    KWItemAnimator_Sound() = default;
    // Releases the voices without forcing: voices flagged to stop on release stop.
    ~KWItemAnimator_Sound() override;
    const KWClassRecord* GetClass() const override { return &s_Class; }
    const char* GetName() const override { return "KWItemAnimator_Sound"; }
    int GetSize() const override { return int(sizeof(KWItemAnimator_Sound)); }
    static void* Create();
    static const KWClassRecord s_Class;

    void Update() override;
    int Render(const KWMatrix* parent, const KWRenderState* state, uint32_t* matrixFlags) override;
    bool Bind(KWGeoFile* file, uint32_t hashCode) override;
    void SetTime(float seconds) override;

    // The script's sound channel: distances, volume (for an environment code its id),
    // play flags and the instance word stamped on the voice (0: none).
    void Start(float inner, float outer, int8_t volume, uint32_t flags, uint32_t owner);
    // Starts or moves the sound at the world matrix's translation.
    void Play(bool moving);

    KWVoiceList m_Voices;
    float m_Inner = 0.0f;
    float m_Outer = 0.0f;
    uint32_t m_PlayFlags = 0;
    int8_t m_Volume = -1;
    uint8_t m_Started = 0;
    uint32_t m_Owner = 0;
};
