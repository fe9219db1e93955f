/*
 * Launches a missile item from a locator on its shooter and ends it in a blast.
 * CreateCorvaxMissile builds the item, its physics and its aim in one go and returns null if a
 * needed piece is lacking. After that Update rolls the item and runs the impact test, and both
 * that test and OnHit finish in Explode.
 */
#include "Code/Game/ai/XItemHandler_CorvaxMissile.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

const KWClassRecord XItemHandler_CorvaxMissile::s_Class = {&XItemHandler_Hittable::s_Class, "XItemHandler_CorvaxMissile",
                                                           int32_t(sizeof(XItemHandler_CorvaxMissile)),
                                                           &XItemHandler_CorvaxMissile::Create, nullptr};

void* XItemHandler_CorvaxMissile::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_CorvaxMissile));
    return mem ? new (mem) XItemHandler_CorvaxMissile() : nullptr;
}

XItem* XItemHandler_CorvaxMissile::CreateCorvaxMissile(XItem* shooter, XItem* target)
{
    if (!shooter || !target) return nullptr;
    KWGeoFile* file = GetOrLoadGeoFile(kFile, KWFixedString("CreateCorvaxMissile"));
    if (!file || !file->GetImage()) return nullptr;
    KWLocatorRecord start{};
    if (!shooter->GetLocator(kStartLocator, &start, 0, nullptr)) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(kMissileEntity), &s_Class);
    if (!item) return nullptr;
    // The projectile physics is made only when the item really got this handler class, which also
    // makes the cast of m_pHandler below valid.
    auto* physics = IsKindOf(item->m_pHandler, &s_Class)
                        ? static_cast<XItemPhysics_Projectile*>(XItemPhysics_Projectile::Create())
                        : nullptr;
    if (!physics) {
        delete item;  // a missile without its handler or physics is not made
        return nullptr;
    }
    auto* handler = static_cast<XItemHandler_CorvaxMissile*>(item->m_pHandler);
    item->SetFadeLevel(1.0f);
    item->SetCurrentFade(1.0f);
    if (KWItemAnimator* model = CreateItemAnimator(file, kMissileEntity)) item->AddAnimator(model);
    item->SetPhysics(physics);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 1, 20);
    SetItemListMask(item, 0x800);
    handler->SetOwner(shooter);
    handler->m_pShooter = shooter;
    item->SetPosition(start.m_Position);
    // The previous position equals the start, so the first flight step does not begin from some
    // other place.
    physics->m_PreviousPosition = start.m_Position;
    physics->AimAt(start.m_Position, target->m_Position, kArc, 0.0f);
    return item;
}

bool XItemHandler_CorvaxMissile::Update()
{
    const bool result = XItemHandler_Hittable::Update();
    XItem* item = GetItem();
    // The base update may already have killed the item; the roll and the impact test are then
    // skipped.
    if (!item || item->IsKilled()) return result;
    KWVector rotation = item->m_Rotation;
    // The step is 10 degrees, so 36 updates make a full turn.
    rotation.z = WrapAngle(rotation.z + kRollStep);
    item->SetRotation(rotation);
    m_Impact.Begin(kImpactMarker, kImpactLifetime, item, m_pShooter, 0);
    if (m_Impact.Update()) Explode();
    return result;
}

void XItemHandler_CorvaxMissile::Explode()
{
    XItem* item = GetItem();
    // An item already killed leaves no second blast when a hit and an impact come together.
    if (!item || item->IsKilled()) return;
    item->Kill();
    // Position and rotation are read after Kill, so the item must still be readable at this point.
    SpawnModelItemFromFile(item->m_Position, item->m_Rotation, int32_t(kBlastEntity), kFile);
}
