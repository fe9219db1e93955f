/*
 * Both shots leave something behind first and then run the plain projectile's explosion. The slime
 * shot probes the map for a floor and puts a puddle item there; the monster shot spawns an AI
 * character, registers it and lets it think once. Either builder gives up with null when a step
 * fails, and the explosion goes ahead regardless. The monster shot reads its kind and variant only
 * at that moment, so they have to be set before it explodes.
 */
#include "Code/Game/ai/XItemHandler_SlimeProjectile.h"

#include "Code/Game/ai/XItemHandler_AI_Character.h"
#include "Code/Game/ai/XItemHandler_SewerSlime.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XTrigger_AI_Character.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>
#include <numbers>

const KWClassRecord XItemHandler_SlimeProjectile::s_Class = {&XItemHandler_Projectile::s_Class,
                                                             "XItemHandler_SlimeProjectile",
                                                             int32_t(sizeof(XItemHandler_SlimeProjectile)),
                                                             &XItemHandler_SlimeProjectile::Create, nullptr};
const KWClassRecord XItemHandler_MonsterProjectile::s_Class = {&XItemHandler_Projectile::s_Class,
                                                               "XItemHandler_MonsterProjectile",
                                                               int32_t(sizeof(XItemHandler_MonsterProjectile)),
                                                               &XItemHandler_MonsterProjectile::Create, nullptr};

void* XItemHandler_SlimeProjectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_SlimeProjectile));
    return mem ? new (mem) XItemHandler_SlimeProjectile() : nullptr;
}

void* XItemHandler_MonsterProjectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_MonsterProjectile));
    return mem ? new (mem) XItemHandler_MonsterProjectile() : nullptr;
}

void XItemHandler_SlimeProjectile::GenerateExplosion(bool endOfLife)
{
    XItemPhysics* physics = GetPhysics();
    // A shot resting on a carrier leaves no puddle: the puddle gets a fixed position and is not
    // attached to anything that moves.
    if (physics && (physics->m_Flags2 & XItemPhysics::CONTACT_GROUND) && !physics->m_pCarrier) CreatePuddle();
    XItemHandler_Projectile::GenerateExplosion(endOfLife);
}

XItem* XItemHandler_SlimeProjectile::CreatePuddle()
{
    XItem* shot = GetItem();
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!shot || !env) return nullptr;
    KWVector at = shot->m_Position;
    // Starting 0.4 higher and searching 1 either way covers 0.6 below the shot to 1.4 above it:
    // for a shot at y = 2, heights 1.4 to 3.4.
    at.y += 0.4f;
    KWShadowCastQuery query;
    query.Init(at, at.y - 1.0f, at.y + 1.0f, 0, 0);
    env->ShadowCastMap(&query);
    // The floor result holds a height only when its bit is set, so this test must precede the
    // read.
    if (!(query.m_ResultFlags & (1u << KWShadowCastQuery::kFloor))) return nullptr;
    at.y = query.m_Results[KWShadowCastQuery::kFloor].m_Height;
    KWGeoFile* file = GetOrLoadGeoFile(kSlimeFile, "XItemHandler_SlimeProjectile");
    if (!GetLoadedGeoImage(file)) return nullptr;
    XItem* puddle = XGameItemEnv::CreateItem(file, int32_t(kSlimeScript), &XItemHandler_SewerSlime::s_Class);
    if (!puddle) return nullptr;
    if (KWItemAnimator* animator = CreateItemAnimator(file, kSlimeScript)) puddle->AddAnimator(animator);
    puddle->SetFadeLevel(1.0f);
    // The shifted draw is scaled to the range 0 to 1 and then to a full turn; 0x40000000 gives
    // 0.5, which is half a turn.
    const float turn = float(double(KWParticleRandom::Step() >> 1) * 0x1p-31);
    puddle->SetRotation({0.0f, turn * 2.0f * std::numbers::pi_v<float>, 0.0f, 0.0f});
    puddle->SetPosition({at.x, at.y, at.z, 1.0f});
    env->AddItem(puddle, 2, 20);
    SetItemListMask(puddle, 0);
    return puddle;
}

void XItemHandler_MonsterProjectile::GenerateExplosion(bool endOfLife)
{
    // Released before the base explosion because the monster takes its position and yaw from the
    // shot's item.
    ReleaseMonster();
    XItemHandler_Projectile::GenerateExplosion(endOfLife);
}

XItem* XItemHandler_MonsterProjectile::ReleaseMonster()
{
    XItem* shot = GetItem();
    if (!shot) return nullptr;
    XItem* item = XTrigger_AI_Character::SpawnCharacter(m_SpawnVariant, m_SpawnKind, shot->m_Position, shot->m_Rotation.y);
    if (!item) return nullptr;
    auto* handler = static_cast<XItemHandler*>(item->m_pHandler);
    // Until it is registered the new item belongs to this method, so a failure here has to delete
    // it.
    if (!XTrigger_AI_Character::AttachPhysics(item, handler, nullptr)) {
        delete item;
        return nullptr;
    }
    XTrigger_AI_Character::RegisterCharacterItem(item);
    item->SetFadeLevel(1.0f);
    item->SetCurrentFade(1.0f);
    // Clears bits 0x8000, 0x0400 and 0x0001, sets 0x0100 and keeps the rest: 0x8403 becomes
    // 0x0102.
    SetItemListMask(item, (item->m_GameListMask & ~0x8401u) | 0x100u);
    if (handler) handler->CopyLightingFrom(this);
    if (IsKindOf(handler, &XItemHandler_AI_Character::s_Class)) {
        auto* character = static_cast<XItemHandler_AI_Character*>(handler);
        character->OnSpawned(nullptr);
        // Added after OnSpawned so that they survive whatever flags the spawn step sets.
        character->m_BehaviourFlags |= kReleasedFlags;
        character->m_HandlerFlags &= uint8_t(~0x02u);
        character->Think();
    }
    return item;
}
