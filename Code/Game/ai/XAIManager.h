#pragma once
// XAIManager: the one AI scheduler. It keeps every live AI character in construction
// order, advances the AI clock, finds the player's triangle on the navigation meshes,
// lets one character a frame run its staggered think, hands the single attack token to
// one character at a time, keeps the shared rate limits (cooldown entries) and the
// level's avoid-radius areas.
#include "Kordwell/core/GrowableArray.h"

#include <cstdint>

class XItemHandler_AI_Character;
class XTrigger_AvoidRadius;

class XAIManager {
public:
    // The avoid-radius trigger type.
    static constexpr int32_t kAvoidRadiusType = 93;

    struct Cooldown {
        int32_t m_Key;
        float m_Seconds;
        float m_LastUse;
    };

    XAIManager();
    ~XAIManager();
    XAIManager(const XAIManager&) = delete;
    XAIManager& operator=(const XAIManager&) = delete;

    // Clock, navigation table, player triangle, one character's think, attacker choice.
    void Update();
    void Register(XItemHandler_AI_Character* character);
    // Clears the character as attacker and last hit and removes it; the think index goes
    // back to 0 when it is no longer below the count.
    void Unregister(XItemHandler_AI_Character* character);
    void FindPlayerTriangle();
    void ChooseAttacker();
    void SetCooldown(int32_t key, float seconds);
    // True (and the entry consumed) when more than its seconds have passed since its last
    // use; false for an unknown key.
    bool IsCooldownOver(int32_t key);
    // Every type-93 trigger of the level's table, in table order.
    void CollectAvoidRadiusTriggers();
    void ClearAvoidRadiusTriggers() { m_AvoidAreas.ClearGrowableArray(false); }

    int GetCharacterCount() const { return m_Characters.GetCount(); }
    XItemHandler_AI_Character* GetCharacter(int i) const { return m_Characters[i]; }

    GrowableArray<XItemHandler_AI_Character*> m_Characters{0, 4};
    GrowableArray<XItemHandler_AI_Character*> m_Candidates{0, 4};
    int32_t m_ThinkIndex = 0;
    int32_t m_PlayerNavMesh = 0;
    int32_t m_PlayerTriangle = -1;
    int32_t m_PlayerRegion = -1;
    XItemHandler_AI_Character* m_pAttacker = nullptr;
    XItemHandler_AI_Character* m_pLastHit = nullptr;
    float m_Clock = 0.0f;
    GrowableArray<Cooldown> m_Cooldowns{0, 16};
    GrowableArray<XTrigger_AvoidRadius*> m_AvoidAreas{0, 4};
    float m_LastAttackStart = 0.0f;
    uint8_t m_OneHitCheat = 0;
};

extern XAIManager g_AIManager;
