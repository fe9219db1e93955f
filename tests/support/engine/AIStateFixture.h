#pragma once
// A test fixture for the behaviour states: the AI arena with one character (facing +z)
// at the given grid point, a bare player placed where the test wants it as the target,
// and event records sent to the character's main list.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/AIArena.h"

#include <gtest/gtest.h>

namespace TestSupport {

// An event record: id, first argument word, length in frames.
inline std::array<uint8_t, 64> AIStateEvent(HashCode id, uint32_t arg0 = 0, uint16_t frames = 0)
{
    std::array<uint8_t, 64> r{};
    r[1] = 64;
    std::memcpy(&r[6], &frames, 2);
    std::memcpy(&r[12], &id, 4);
    std::memcpy(&r[20], &arg0, 4);
    return r;
}

class AIStateFixture : public ::testing::Test {
protected:
    explicit AIStateFixture(float x = 2, float z = 2) : m_X(x), m_Z(z) {}
    // The arena's map carries the paths.
    AIStateFixture(float x, float z, const std::vector<MapSpec::Path>& paths)
        : arena(8, false, {1, 0, -4, 0}, paths), m_X(x), m_Z(z)
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(arena.Ready());
        c = arena.AddCharacter(arena.At(m_X, m_Z));
        ASSERT_NE(c, nullptr);
        item = c->GetItem();
        item->m_Rotation.y = 0.0f;
        for (const XAIManager::Cooldown& k : g_AIManager.m_Cooldowns) m_SavedCooldowns.push_back(k);
    }
    void TearDown() override
    {
        player.reset();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_AIManager.m_pLastHit = nullptr;
        g_AIManager.m_pAttacker = nullptr;
        g_AIManager.m_Clock = 0.0f;
        g_AIManager.m_LastAttackStart = 0.0f;
        g_AIManager.m_Cooldowns.ClearGrowableArray(false);
        for (const XAIManager::Cooldown& k : m_SavedCooldowns) g_AIManager.m_Cooldowns.Add(k);
        g_AIManager.m_PlayerNavMesh = 0;
        g_AIManager.m_PlayerRegion = -1;
    }
    // The player (the characters' target) at the point.
    void PlacePlayer(const KWVector& at)
    {
        player = std::make_unique<BarePlayer>(KWVector{at.x, at.y, at.z, 1});
        g_PlayerItem = player->player->GetItem();
        g_PlayerHandler = player->player;
    }
    void RemovePlayer()
    {
        player.reset();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
    }
    // The animation-end event to the character's main list.
    void SendAnimEnd(XItemHandler_AI_Character* to = nullptr)
    {
        const auto end = AIStateEvent(XItemHandler_AI_Character::kEventAnimEnd);
        (to ? to : c)->m_MainList.SendEvent(end.data(), 0);
    }
    // The character and the player on the character's mesh and region.
    void PutPlayerOnCharacterMesh()
    {
        c->FindNavMesh();
        g_AIManager.m_PlayerNavMesh = c->m_NavMesh;
        g_AIManager.m_PlayerRegion = c->m_Region;
    }

    AIArena arena;
    XItemHandler_AI_Character* c = nullptr;
    XItem* item = nullptr;
    std::unique_ptr<BarePlayer> player;

private:
    float m_X, m_Z;
    // The manager's shared cooldown entries, put back after the test.
    std::vector<XAIManager::Cooldown> m_SavedCooldowns;
};

}  // namespace TestSupport
