#pragma once
// AI_HitFatal: the death. It takes the blow that took the last health (or a character
// that sank below its floor), plays the reaction as the flinch does, and on the
// animation's explode event spawns the death explosion (by a chance the event chooses),
// fades the character out and removes it. A character found below its floor is removed
// at once with a ground impact. A kill by the player triggers the application's kill
// sound.
#include "Code/Game/ai/AI_Hit.h"

class AI_HitFatal : public AI_Hit {
public:
    static constexpr uint8_t kPriority = 200;
    static constexpr HashCode kEventExplode = 0x16000039;
    static constexpr float kFadeLength = 0.1f;
    static constexpr float kKillSoundDelay = 1.0f;
    // How far below its floor a character must be to count as sunk: a falling
    // character's physics step dips it a little below the floor before the contact
    // puts it back (gravity alone drops a standing one 0.003 in its first frame).
    static constexpr float kSinkDepth = 0.1f;

    void Setup(XItemHandler_AI_Character* owner, HashCode front, HashCode back, HashCode firstSide, HashCode secondSide,
               float turnRate, uint8_t flee, float fleeSpeed);
    void Reset() override;
    uint8_t GetBasePriority() override;
    void Enter() override;
    void Update() override;
    uint32_t OnEvent(const uint8_t* record, uintptr_t source) override;
    const char* GetName() const override { return "AI_HitFatal"; }

    // The death explosion's chance for the explode event's first parameter: 1 for 0,
    // else 3; a parameter outside 0..2 takes the first entry.
    static int32_t ExplosionChance(int32_t parameter);

    uint8_t m_Exploded = 0;
    float m_FadeTime = kFadeLength;
    float m_FadeLength = kFadeLength;
    uint8_t m_Fell = 0;

private:
    bool IsBelowFloor() const;
};
