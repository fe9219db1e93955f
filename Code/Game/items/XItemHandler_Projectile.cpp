/*
 * Builds, flies and ends projectile items. The static Create assembles item, handler, model and
 * physics, and Launch must follow, as it sets the motion, the hit test, the lifetime and the
 * explosions. From then on Update runs each frame: it looks for a hit item, then for a world
 * contact, refreshes shadow and lighting when flagged, and counts the lifetime down. The ends lead
 * to Expire or to the end-of-life branch of CountDownLifetime, and both use GenerateExplosion
 * before killing the item. Derived shots change the outcome by overriding Update or the two hit
 * hooks.
 */
#include "Code/Game/items/XItemHandler_Projectile.h"

#include <new>

#include "Code/Game/app/XGameLog.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

const KWClassRecord XItemHandler_Projectile::s_Class = {&XItemHandler::s_Class, "XItemHandler_Projectile",
                                                        int32_t(sizeof(XItemHandler_Projectile)),
                                                        &XItemHandler_Projectile::Create, nullptr};

void* XItemHandler_Projectile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Projectile));
    return mem ? new (mem) XItemHandler_Projectile() : nullptr;
}

// The handler class must be this class or one derived from it, since the handler is cast and
// written to below; any other class makes the call fail. A null physics class fails as well.
XItem* XItemHandler_Projectile::Create(HashCode file, HashCode entity, const KWClassRecord* handlerClass,
                                       const KWClassRecord* physicsClass)
{
    if (file == 0 || entity == 0) return nullptr;
    if (!EnsureGeoFileLoading(file, KWFixedString("XItemHandler_Projectile"))) {
        XLogError("XItemHandler_Projectile::Create - Unable to load Geofile %s", GetHashCodeName(file));
        return nullptr;
    }
    KWGeoFile* geoFile = GetGeoFile(file);
    XItem* item = XGameItemEnv::CreateItem(geoFile, int32_t(entity), handlerClass);
    if (!item) return nullptr;
    // Every later failure deletes the item: an unregistered item would never be freed.
    auto* handler = IsKindOf(item->m_pHandler, &s_Class) ? static_cast<XItemHandler_Projectile*>(item->m_pHandler)
                                                         : nullptr;
    // A wrong handler leaves the model null too, so one exit covers both failures.
    KWItemAnimator* model = handler ? CreateItemAnimator(geoFile, entity) : nullptr;
    if (!model) {
        delete item;
        return nullptr;
    }
    item->SetFadeLevel(1.0f);
    handler->m_GeoFile = file;
    item->AddAnimator(model);
    auto* physics = physicsClass ? static_cast<KWItemPhysics*>(physicsClass->Create()) : nullptr;
    if (!physics) {
        delete item;
        return nullptr;
    }
    // From here nothing can fail any more, so the item is registered last and a half-built one
    // never reaches the lists.
    item->SetPhysics(physics);
    // The environment's physics list, and game list 6 (the projectiles).
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 1, 20);
    SetItemListMask(item, 0x40);
    return item;
}

XItemPhysics* XItemHandler_Projectile::GetPhysics() const
{
    XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
}

void XItemHandler_Projectile::Launch(const KWVector& start, const KWVector& direction, float speed,
                                     const KWVector& rotation, XItem* shooter, uint16_t sequence, float lifetime,
                                     float radius, uint8_t flags, HashCode primaryExplosion, HashCode endExplosion,
                                     float gravity, uint32_t hitTestFlags, const KWVector& spin)
{
    XItem* item = GetItem();
    XItemPhysics* physics = GetPhysics();
    if (!item || !physics) return;
    item->SetPosition(start);
    // The direction is brought to unit length first, so its own length does not change the speed:
    // (0, 0, 5) at speed 20 gives (0, 0, 20).
    physics->m_Velocity = NormaliseIfLonger4(direction, 0.00001f) * speed;
    item->SetRotation(rotation);
    physics->m_Gravity = gravity;
    physics->m_TurnVelocity = spin;
    physics->SetSphereShape(radius);
    m_HitTest.Begin(0, 0.0f, item, shooter, hitTestFlags);
    m_HitTest.m_Sequence = sequence;
    m_Lifetime = lifetime;
    m_PrimaryExplosion = primaryExplosion;
    m_EndExplosion = endExplosion;
    m_ProjectileFlags = flags;
}

XItem* XItemHandler_Projectile::TestHit()
{
    XItem* item = GetItem();
    const XItemPhysics* physics = GetPhysics();
    // Cleared first, so that last frame's hit is not reported again when the test finds nothing or
    // cannot run.
    m_HitTest.m_pHitItem = nullptr;
    if (item && physics) m_HitTest.TestShapeAt(item->m_Position, physics->m_Shape);
    return m_HitTest.m_pHitItem;
}

XItem* XItemHandler_Projectile::NearestTarget(const KWVector& from, float rangeSq, const XItem* skipped,
                                             bool sparesKinds)
{
    const XItem* watchBot = g_PlayerHandler ? g_PlayerHandler->m_pWatchBotItem : nullptr;
    KWList* list = g_GameItemEnv.GetGameList(kTargetList);
    XItem* nearest = nullptr;
    // Starting from the range makes one comparison serve as both range check and nearest check. It
    // is strict, so an item exactly at the range is not taken.
    float nearestSq = rangeSq;
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
        XItem* item = XItem::FromGameNode(node);
        if (!item || item == skipped || item == g_PlayerItem || item == watchBot) continue;
        if (sparesKinds && (item->GetKind() == kKindNpc || item->GetKind() == kKindFish)) continue;
        const float sq = item->GetDistanceSquared(from);
        if (sq < nearestSq) nearest = item, nearestSq = sq;
    }
    return nearest;
}

bool XItemHandler_Projectile::TouchedWorld() const
{
    const XItemPhysics* physics = GetPhysics();
    return physics && physics->m_ContactCount > 0;
}

void XItemHandler_Projectile::CountDownLifetime()
{
    // A frame factor of 1 stands for a sixtieth of a second, so the countdown keeps to seconds
    // when the frame rate changes; a factor of 2 takes off about 0.033.
    m_Lifetime -= g_FrameRate.frameFactor * 0.016666668f;
    // The small margin absorbs rounding: a lifetime of 0.05 ends on the third frame at factor 1,
    // even if the subtraction leaves a tiny rest.
    if (m_Lifetime >= 0.001f) return;
    // This branch makes the end-of-life explosion, whereas Expire makes the primary one. It does
    // not go through Expire, so an override of Expire is not called here.
    if (m_ProjectileFlags & PROJ_END_EXPLODES) {
        GenerateExplosion(true);
        m_Effects.RemoveAll();
        if (XItem* item = GetItem()) item->Kill();
    } else {
        Expire();
    }
}

bool XItemHandler_Projectile::Update()
{
    // An item hit and a world contact in the same frame call both hooks. With the default hooks
    // the second Expire finds the item killed and returns.
    if (TestHit()) OnHitItem();
    if (TouchedWorld()) OnHitWorld();
    if (m_ProjectileFlags & PROJ_SHADOW) CastShadowQuery(0);
    if (m_ProjectileFlags & PROJ_RELIGHT) UpdateLighting(0, true);
    CountDownLifetime();
    UpdateSounds();
    return true;
}

int XItemHandler_Projectile::PostEvent(uintptr_t record, uintptr_t value)
{
    const XItem* item = GetItem();
    const auto* r = reinterpret_cast<const uint8_t*>(record);
    // The value must be the address of the item's first animator, so the same event from another
    // animator does not end the shot.
    if (r && XItemHandlerEvent(r).Id() == kNoExplosion && item &&
        value == reinterpret_cast<uintptr_t>(item->GetFirstAnimator()))
        Expire();
    return 0;
}

void XItemHandler_Projectile::Expire()
{
    XItem* item = GetItem();
    if (!item || item->IsKilled()) return;
    // The explosion comes before the kill because it takes its place and rotation from the
    // projectile's item.
    GenerateExplosion(false);
    item->Kill();
    m_Effects.RemoveAll();
}

void XItemHandler_Projectile::GenerateExplosion(bool endOfLife)
{
    const HashCode id = endOfLife ? m_EndExplosion : m_PrimaryExplosion;
    if (id == kNoExplosion) return;
    // Kinds are handled before the projectile's file is needed, so they do not depend on that file
    // being loaded.
    if (HashCodeType(id) == kExplosionKindType) {
        ::SpawnExplosion(this, id, nullptr, nullptr);
        return;
    }
    XItem* projectile = GetItem();
    if (!projectile) return;
    // Without its file or its item the explosion is left out.
    if (!EnsureFileLoaded(m_GeoFile)) {
        XLogError("XItemHandler_Projectile::GenerateExplosion - Unable to load Geofile %s", GetHashCodeName(m_GeoFile));
        return;
    }
    KWGeoFile* file = GetGeoFile(m_GeoFile);
    // The scripted item gets no owner here: it is a separate item that stays when the projectile
    // is killed.
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(id), &XItemHandler_Script::s_Class);
    if (!item) return;
    item->SetFadeLevel(1.0f);
    // The model is the primary explosion's, also when the end-of-life one is made.
    if (m_PrimaryExplosion != kNoExplosion)
        if (KWItemAnimator* model = CreateItemAnimator(file, m_PrimaryExplosion)) item->AddAnimator(model);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, 20);
    item->SetRotation(projectile->m_Rotation);
    item->SetPosition(projectile->m_Position);
    // The new handler takes on the projectile's handler flags in addition to its own; none of its
    // own are cleared.
    if (IsKindOf(item->m_pHandler, &XItemHandler::s_Class))
        static_cast<XItemHandler*>(item->m_pHandler)->m_HandlerFlags |= m_HandlerFlags;
}
