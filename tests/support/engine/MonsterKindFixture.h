#pragma once
// A test fixture for the monster kinds' own operations: the monster kinds' part files
// (registered before the AI arena, gone after it), the explosion kinds the mines use,
// the arena, spawners of the monster and fish kinds, a bare player as the target, and
// the shared AI manager state put back afterwards.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "Code/Game/ai/XAIManager.h"
#include "Code/Game/ai/XItemHandler_Monster.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTriggerManager.h"
#include "Code/Game/items/XTrigger_Monster.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/world/KWItemEnv.h"
#include "tests/support/GameDataSet.h"
#include "tests/support/PlayerRig.h"
#include "tests/support/engine/AIArena.h"
#include "tests/support/engine/ExplosionKinds.h"
#include "tests/support/engine/RegisteredGeoFile.h"

#include <gtest/gtest.h>

namespace TestSupport {

class MonsterKindFixture : public ::testing::Test {
protected:
    // Class-table rows of the spawners: monster (type 5) and fish (type 12).
    static constexpr int32_t kMonsterRow = 10, kFishRow = 70;

    void SetUp() override { ASSERT_TRUE(arena.Ready()); }
    void TearDown() override
    {
        for (XItem* item : arena.m_Items) item->SetOwnerTrigger(nullptr);
        // The items the monsters made (effects, splashes, explosions) go before the part
        // files they were made from.
        std::vector<XItem*> made;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(node));
            if (item && std::find(arena.m_Items.begin(), arena.m_Items.end(), item) == arena.m_Items.end())
                made.push_back(item);
        }
        for (XItem* item : made) {
            if (KWItemEnv* env = KWItemEnv::GetInstance()) env->RemoveItem(item);
            delete item;
        }
        for (KWTrigger* t : m_Triggers) delete t;
        m_Triggers.clear();
        player.reset();
        g_PlayerItem = nullptr;
        g_PlayerHandler = nullptr;
        g_AIManager.m_pLastHit = nullptr;
        g_AIManager.m_pAttacker = nullptr;
    }

    // A part file holding the objects (entities and scripts), found loaded from now on.
    void AddPartFile(HashCode file, std::initializer_list<HashCode> objects)
    {
        GeoFileBuilder b(file);
        GameDataSet::AddMonsterParts(b, objects);
        parts.push_back(std::make_unique<RegisteredGeoFile>(b));
    }
    // A trigger of the class at the point with the class-table row and the words
    // {index, value}; deleted after the test.
    template <class T = KWTrigger>
    T* Trigger(const KWClassRecord* record, int32_t classRow, const KWVector& at,
               std::initializer_list<std::pair<int, uint32_t>> words = {})
    {
        auto* t = static_cast<KWTrigger*>(record->Create());
        t->m_ClassRow = classRow;
        t->m_Position = at;
        for (const auto& [i, value] : words) t->m_Parameters[i] = value;
        m_Triggers.push_back(t);
        return static_cast<T*>(t);
    }
    // A character of the kind made and spawned by the spawner (its item kind the
    // spawner's type) at the point.
    template <class T>
    T* Spawn(XTrigger_AI_Character* spawner, const KWVector& at)
    {
        auto* c = static_cast<T*>(arena.AddCharacter(
            at, &T::s_Class, uint8_t(XTriggerManager::TypeIdOfClassRow(spawner->m_ClassRow))));
        if (!c) return nullptr;
        c->GetItem()->SetOwnerTrigger(spawner);
        c->OnSpawned(spawner);
        return c;
    }
    // A monster of the kind from a type-5 spawner at the point (its words as given).
    template <class T>
    T* SpawnKind(const KWVector& at, std::initializer_list<std::pair<int, uint32_t>> words = {})
    {
        auto* spawner = Trigger<XTrigger_AI_Character>(&XTrigger_Monster::s_Class, kMonsterRow, at, words);
        if (words.size() == 0) spawner->m_Parameters[2] = XTrigger_AI_Character::kNoPath;
        return Spawn<T>(spawner, at);
    }
    // A set-up character of the kind, not spawned, facing +z.
    template <class T>
    T* Make(const KWVector& at, uint8_t kind = 5)
    {
        auto* c = static_cast<T*>(arena.AddCharacter(at, &T::s_Class, kind));
        if (c) c->GetItem()->m_Rotation.y = 0.0f;
        return c;
    }
    // The player (the characters' target) at the point.
    void PlacePlayer(const KWVector& at)
    {
        player = std::make_unique<BarePlayer>(KWVector{at.x, at.y, at.z, 1});
        player->player->GetItem()->m_HandlerWords[1] = XItemHandler_AI_Character::kPlayerKind;
        g_PlayerItem = player->player->GetItem();
        g_PlayerHandler = player->player;
    }

    // The live items of the world made from the object (a script's or entity's code).
    static int LiveModels(HashCode object)
    {
        int n = 0;
        for (KWListNode* node = g_GameItemEnv.GetMainList().m_pFirst; node; node = node->m_pNext) {
            auto* item = static_cast<XItem*>(KWItem::FromListNode(node));
            if (item && !item->IsKilled() && item->m_GeoRef.m_Code == object) ++n;
        }
        return n;
    }

    std::vector<std::unique_ptr<RegisteredGeoFile>> parts;
    ExplosionKinds explosions{0x52000006, 0x52000011, 0x52000012};
    AIArena arena;
    std::unique_ptr<BarePlayer> player;

private:
    std::vector<KWTrigger*> m_Triggers;
};

}  // namespace TestSupport
