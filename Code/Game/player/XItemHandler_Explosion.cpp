/*
 * Plays out an explosion from a table row: damage, camera shake and a string of flying fragments.
 * Init copies the row, starts the hit test and shake, works out where drops start and which way
 * the impact pushes them, and tries the first drop. UpdateActive then calls DropStep every third
 * frame, or on the next frame when a step yielded nothing, and DropStep hands one row entry at a
 * time to SpawnDrop. m_NextDrop, m_HasRow and m_pSourceItem carry the state between frames; the
 * last two are cleared once the entries run out.
 */
#include "Code/Game/player/XItemHandler_Explosion.h"

#include "Code/Game/app/XGameApp.h"
#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XInventoryItemTable.h"
#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics_Projectile.h"
#include "Code/Game/player/XExplosionFragment.h"
#include "Kordwell/core/KWMemory.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <new>

namespace {

constexpr float kForever = 3.4028235e38f;
constexpr float kPi = 3.14159265f;
// The game list that pickup and bouncing fragments join, and how many it may hold before
// new ones stop bouncing.
constexpr int kFlyingPickupList = 9;
constexpr int kMaxFlyingPickups = 10;

// A value of the game's second random stream in [0, 1).
float SecondStreamUnit() { return float(double(KWParticleRandom::Step() >> 1) * 0x1p-31); }

int CountGameList(int list)
{
    KWList* l = g_GameItemEnv.GetGameList(list);
    int n = 0;
    for (KWListNode* node = l ? l->m_pFirst : nullptr; node; node = node->m_pNext) ++n;
    return n;
}

KWVector Length3Normalised(const KWVector& v)
{
    return NormaliseIfLonger4({v.x, v.y, v.z, 0.0f}, 0.00001f);
}

}  // namespace

const KWClassRecord XItemHandler_Explosion::s_Class = {&XItemHandler::s_Class, "XItemHandler_Explosion",
                                                       int32_t(sizeof(XItemHandler_Explosion)),
                                                       &XItemHandler_Explosion::Create, nullptr};

void* XItemHandler_Explosion::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Explosion));
    return mem ? new (mem) XItemHandler_Explosion() : nullptr;
}

bool XItemHandler_Explosion::Init(const XExplosionKindRow& row, XItemHandler* source, XItem* spared, XItem* impact)
{
    m_pSourceItem = source ? source->GetItem() : nullptr;
    XItem* self = GetItem();
    // Past this point source is known to be non-null, since its item was found; the shake test
    // below relies on that.
    if (!m_pSourceItem || !self) return false;
    // Copied, because the drops are read from it over many later frames.
    m_Row = row;
    m_HasRow = 1;
    m_DamageOn = 0;
    if (row.m_DamageMarker != XExplosionKindRow::kNone) {
        // Without a spared item the source item takes its place.
        m_HitTest.Begin(row.m_DamageMarker, kForever, self, spared ? spared : m_pSourceItem, row.m_HitTestFlags);
        m_DamageOn = 1;
    }
    if (row.m_ShakeStrength != 0 && row.m_ShakeLength != 0 && !(source->m_HandlerFlags & FLAG_NO_SHAKE))
        if (XGameApp* app = XGameApp::Get()) app->ShakeCameraAndPad(row.m_ShakeStrength, row.m_ShakeLength, true, true);

    KWLocatorRecord origin{};
    m_DropOriginKnown = m_pSourceItem->GetLocator(kDropOriginLocator, &origin, 0, nullptr) != 0;
    if (m_DropOriginKnown) {
        m_DropOrigin = origin.m_Position;
        m_DropRadius = origin.m_Size[0];
    }
    CopyLightingFrom(source);

    m_Impact = {0, 0, 0, 0};
    if (impact) {
        // Unit direction from the impact item to the source item. SpawnDrop reads the length of
        // m_Impact as a speed, and a length of zero turns FLAG_FLY_ON off.
        const KWVector d = NormaliseIfLonger4(m_pSourceItem->m_Position - impact->m_Position, 0.00001f);
        m_Impact = d;
        if (!IsKindOf(impact->m_pPhysics, &XItemPhysics::s_Class) &&
            IsKindOf(impact->m_pPhysics, &XItemPhysicsSphere::s_Class)) {
            const KWVector v = static_cast<XItemPhysicsSphere*>(impact->m_pPhysics)->m_Velocity;
            const float speed = 60.0f * std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            m_Impact = NormaliseIfLonger4(NormaliseIfLonger4(v, 0.00001f) + d, 0.00001f) * speed;
        }
    }
    m_NextDrop = 0;
    m_Retry = DropStep() ? 1 : 0;
    return true;
}

bool XItemHandler_Explosion::UpdateActive()
{
    ++m_Frames;
    // Frame counts 2, 5, 8 and so on take a step; m_Retry adds one on the frame after a step that
    // made nothing, so empty entries cost one frame instead of up to three.
    if (m_Retry || m_Frames % 3 == 2) {
        m_Retry = 0;
        if (DropStep()) m_Retry = 1;
    }
    if (m_DamageOn) m_HitTest.Update();
    return true;
}

bool XItemHandler_Explosion::DropStep()
{
    if (!m_HasRow || !m_pSourceItem) return false;
    if (m_NextDrop >= XExplosionKindRow::kDropCount) {
        m_HasRow = 0;
        m_pSourceItem = nullptr;
        return false;
    }
    // The index moves on before the spawn is tried, so a failed entry is passed over and not
    // repeated.
    const HashCode id = m_Row.m_Drops[m_NextDrop++];
    const XExplosionDropRow* drop = id == XExplosionKindRow::kNone ? nullptr : FindExplosionDrop(id);
    // True means that nothing was made and asks the caller to step again soon; a finished row
    // returns false above, which ends the retries.
    return !drop || !SpawnDrop(*drop);
}

bool XItemHandler_Explosion::SpawnDrop(const XExplosionDropRow& drop)
{
    XItem* self = GetItem();
    if (!self) return false;
    KWVector start = self->m_Position + KWVector{0, 0.2f, 0, 0};
    if (m_DropOriginKnown) {
        const float x = g_Random.NextFloat(), y = g_Random.NextFloat(), z = g_Random.NextFloat();
        start = m_DropOrigin + Length3Normalised({x, y, z, 0}) * m_DropRadius;
    }
    float scale = 1.0f;
    if (drop.m_Flags & XExplosionDropRow::FLAG_RANDOM_SIZE) scale = 0.4f + 0.6f * g_Random.NextFloat();

    HashCode file = drop.m_File;
    int32_t entity = drop.m_Entity;
    if ((drop.m_Flags & XExplosionDropRow::FLAG_PICKUP) && !(drop.m_Flags & XExplosionDropRow::FLAG_OWN_MODEL)) {
        XGameApp* app = XGameApp::Get();
        if (const XPickupDefinition* row = FindPickupDefinition(app ? app->GetPickupDefinitions() : nullptr,
                                                                drop.m_Pickup)) {
            const float at[3] = {100.0f * g_Random.NextFloat(), 0.0f, 0.0f};
            file = row->m_File;
            entity = int32_t(ChoosePickupModel(row->m_Model, at, GetPickupKindCode(drop.m_Pickup), app->m_LevelKind,
                                               HashCode(app->m_CurrentLevel)));
        }
    }
    // A false result gives this drop up, and DropStep goes on to the next entry.
    if (!EnsureGeoFileLoading(file, KWFixedString("XItemHandler_Explosion"))) return false;
    KWGeoFile* geoFile = GetGeoFile(file);
    XItem* item = geoFile ? XGameItemEnv::CreateItem(geoFile, entity, &XExplosionFragment::s_Class) : nullptr;
    if (!item) return false;
    KWItemAnimator* model = CreateItemAnimator(geoFile, HashCode(entity));
    if (!model) {
        delete item;
        return false;
    }
    item->AddAnimator(model);
    auto* fragment = IsKindOf(item->m_pHandler, &XExplosionFragment::s_Class)
                         ? static_cast<XExplosionFragment*>(item->m_pHandler)
                         : nullptr;
    auto* physics = fragment ? static_cast<XItemPhysics_Projectile*>(XItemPhysics_Projectile::Create()) : nullptr;
    // Covers both failures, as physics is null whenever the handler is not a fragment. The item
    // has not joined the environment yet, so it is deleted and not killed.
    if (!physics) {
        delete item;
        return false;
    }

    fragment->m_DropFlags = drop.m_Flags;
    fragment->m_Pickup = drop.m_Pickup;
    fragment->m_Value = drop.m_Value;
    fragment->m_Start = start;
    uint32_t envMask = 0, gameMask = 0;
    if (drop.m_Flags & (XExplosionDropRow::FLAG_PICKUP | XExplosionDropRow::FLAG_BOUNCE)) {
        // Counted before this item joins: with 9 listed it becomes the tenth; with 10 it loses its
        // bounce flag, is marked crowded and joins no list.
        if (CountGameList(kFlyingPickupList) >= kMaxFlyingPickups) {
            fragment->m_DropFlags = (fragment->m_DropFlags & ~XExplosionDropRow::FLAG_BOUNCE) |
                                    XExplosionDropRow::FLAG_CROWDED;
        } else {
            envMask = 1;
            gameMask = 1u << kFlyingPickupList;
        }
    }
    physics->m_GameFlags |= XItemPhysics::GAME_NO_STEP_LIMIT;
    physics->m_Flags = XItemPhysics::PHYS_NO_ITEM_CONTACTS;
    item->SetPhysics(physics);
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, envMask, 20);
    SetItemListMask(item, gameMask);
    item->SetFadeLevel(0.0f);

    const float impactSpeed = std::sqrt(m_Impact.x * m_Impact.x + m_Impact.y * m_Impact.y + m_Impact.z * m_Impact.z);
    const bool flyOn = (drop.m_Flags & XExplosionDropRow::FLAG_FLY_ON) && impactSpeed > 0.0f;
    // Drops are spread over frames, so the source item may have gone since Init; it is checked
    // before being passed on.
    fragment->Launch(start, m_pSourceItem && g_GameItemEnv.ValidateItem(m_pSourceItem) ? m_pSourceItem : nullptr,
                     0.2f, flyOn ? 14.0f : 9.8f,
                     (drop.m_Flags & XExplosionDropRow::FLAG_HIT_0x20000) ? 0x20000u : 0u);
    item->SetScale({scale, scale, scale, 1.0f});

    float heading, distance, clearance;
    if (flyOn) {
        // Turns up to 60 degrees to one side of the impact direction. With an impact speed of 1
        // the distance runs from 1 to 1.9 and the clearance from 0.2 to 1.
        heading = std::atan2(m_Impact.x, m_Impact.z) + SecondStreamUnit() * (kPi / 3.0f);
        distance = impactSpeed + 0.9f * SecondStreamUnit();
        clearance = 0.2f * impactSpeed + 0.8f * SecondStreamUnit();
    } else {
        const float r = m_Row.m_ScatterRadius;
        // Scatter goes all round. With a radius of 2 the distance runs from 0.3 to 2.3 and the
        // clearance from 0.25 to 2.4.
        heading = SecondStreamUnit() * 2.0f * kPi;
        distance = 0.3f + r * SecondStreamUnit();
        clearance = 0.25f + (r + 0.15f) * SecondStreamUnit();
    }
    heading = WrapAngle(heading);
    // Sine for x and cosine for z match the atan2(x, z) above, so heading 0 lies along +z.
    const KWVector landing = self->m_Position + KWVector{std::sin(heading) * distance, 0, std::cos(heading) * distance, 0};
    physics->AimAt(start, landing, clearance, 0.0f);

    if (drop.m_Flags & XExplosionDropRow::FLAG_SPIN) {
        // This value is thrown away but still moves the shared stream on; without it the values
        // drawn afterwards would change.
        KWParticleRandom::Step();
        const float r = 0.10471976f * SecondStreamUnit();
        fragment->m_Spin = {r, r, 0, 0};
    }
    if (drop.m_Flags & XExplosionDropRow::FLAG_EFFECT) {
        fragment->m_Effects.SetOwner(item);
        fragment->m_Effects.CreateEffect(drop.m_Effect, drop.m_EffectFile);
    }
    if (drop.m_Flags & XExplosionDropRow::FLAG_PICKUP) {
        fragment->CollectLabels(nullptr);
        fragment->SetScriptTime(0.0f);
    }
    fragment->CopyLightingFrom(this);
    ++XExplosionFragment::s_PhaseCounter;
    // Cycles through 0 to 29, so fragments made one after another get different phases.
    fragment->m_Phase = uint8_t(XExplosionFragment::s_PhaseCounter % 30);
    return true;
}
