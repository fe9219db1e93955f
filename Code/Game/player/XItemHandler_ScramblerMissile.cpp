/*
 * Ends the flight of a thrown scrambler and passes aiming on to its projectile physics.
 * GenerateExplosion makes the blast first, then, for a missile with the thrown flag, adds the
 * effects at the item's position and looks for a platform to pause. AimAt acts when the item
 * carries projectile physics and otherwise does nothing.
 */
#include "Code/Game/player/XItemHandler_ScramblerMissile.h"

#include "Code/Game/app/XGameSound.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/SpawnExplosion.h"
#include "Code/Game/view/XGameView.h"

#include <new>

const KWClassRecord XItemHandler_ScramblerMissile::s_Class = {&XItemHandler_Projectile::s_Class,
                                                              "XItemHandler_ScramblerMissile",
                                                              int32_t(sizeof(XItemHandler_ScramblerMissile)),
                                                              &XItemHandler_ScramblerMissile::Create, nullptr};

void* XItemHandler_ScramblerMissile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ScramblerMissile));
    return mem ? new (mem) XItemHandler_ScramblerMissile() : nullptr;
}

void XItemHandler_ScramblerMissile::GenerateExplosion(bool endOfLife)
{
    (void)endOfLife;
    ::SpawnExplosion(this, kBlast, m_HitTest.m_pIgnored, nullptr);
    // The blast above needs no flag; everything from here on needs an item and the thrown flag.
    XItem* item = GetItem();
    if (!item || !(m_HitTest.m_Flags & kThrownHits)) return;
    const KWVector at = item->m_Position;
    if (XGameView* view = XGameView::GetCurrent()) view->CreateEffectWindow(at, 3.0f, 1.0f, 2.0f, 0);
    PlaySoundAt(at, kBurstSound, -1, nullptr);
    SpawnModelItemFromFile(at, {0, 0, 0, 0}, int32_t(kBurstModel), kBurstFile);

    // The nearest moving platform; it pauses only when it is near enough and a trigger
    // drives it.
    KWList* list = g_GameItemEnv.GetGameList(kPlatformList);
    XItem* nearest = nullptr;
    float nearestSq = 0.0f;
    for (KWListNode* node = list ? list->m_pFirst : nullptr; node; node = node->m_pNext) {
        XItem* platform = XItem::FromGameNode(node);
        if (!platform || platform->GetKind() != kPlatformKind) continue;
        const float sq = platform->GetDistanceSquared(at);
        // The first platform is taken whatever its distance, so the starting 0 in nearestSq is
        // never compared. On a tie the earlier one in the list stays.
        if (!nearest || sq < nearestSq) nearest = platform, nearestSq = sq;
    }
    // Squares are compared, which saves a root: a platform 24 away gives 576 < 625 and passes, one
    // at exactly 25 does not.
    if (!nearest || !(nearestSq < kPlatformRange * kPlatformRange)) return;
    // The trigger is checked after the choice, so when the nearest platform has none, no farther
    // one is paused instead.
    if (auto* trigger = static_cast<KWTrigger*>(nearest->m_pOwnerTrigger)) trigger->StartTimer(kPlatformPause);
}

void XItemHandler_ScramblerMissile::AimAt(const KWVector& start, const KWVector& target, float clearance,
                                          float spread)
{
    XItem* item = GetItem();
    if (item && IsKindOf(item->m_pPhysics, &XItemPhysics_Projectile::s_Class))
        static_cast<XItemPhysics_Projectile*>(item->m_pPhysics)->AimAt(start, target, clearance, spread);
}
