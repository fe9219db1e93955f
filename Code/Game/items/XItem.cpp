/*
 * Backs the game's item with list membership, zone tracking, a fade and a contact probe. The list
 * mask and the nodes in m_GameNodes describe the same membership twice, so changes go through
 * SetListMask, which the destructor also uses to unlink the item. The fade setters store a clamped
 * level and raise UPDATE_FADE; UpdateFade then moves the current level toward the target and
 * writes it to the render state. Kill only marks the item, while the destructor clears the player
 * globals and the owner trigger's reference that would otherwise dangle.
 */
#include "Code/Game/items/XItem.h"

#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItemHandler.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/physics/KWCollisionShape.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <new>

const KWClassRecord XItem::s_Class = {&KWItem::s_Class, "XItem", int32_t(sizeof(XItem)), &XItem::Create, nullptr};

XItem::XItem() { ResetGameNodes(); }

XItem::~XItem()
{
    // A deleted item never stays linked in a game list, nor the current player.
    SetListMask(0);
    if (g_PlayerItem == this) g_PlayerItem = nullptr;
    if (m_pHandler && static_cast<KWItemHandler*>(g_PlayerHandler) == m_pHandler) g_PlayerHandler = nullptr;
    // The trigger may have been given another item since, so it is cleared only while it still
    // names this one.
    if (auto* trigger = static_cast<KWTrigger*>(m_pOwnerTrigger); trigger && trigger->GetItem() == this) {
        trigger->ClearItem();
        m_pOwnerTrigger = nullptr;
    }
}

void* XItem::Create()
{
    void* mem = MemAlloc(sizeof(XItem));
    return mem ? new (mem) XItem() : nullptr;
}

void XItem::ResetGameNodes()
{
    for (KWListNodeEx& n : m_GameNodes) {
        n.m_pPrev = n.m_pNext = nullptr;
        // A node that is its own owner counts as unlinked; FromGameNode relies on this to answer
        // null.
        n.m_pOwnerOrData = &n;
    }
}

void XItem::SetListMask(uint32_t mask)
{
    // Only lists whose bit differs are touched. Going from 0101 to 0110 gives 0011: list 0 is
    // left, list 1 joined, and list 2 keeps the item at its present place instead of moving it to
    // the front.
    const uint32_t changed = (mask ^ m_GameListMask) & ((1u << kListCount) - 1);
    for (int i = 0; i < kListCount; ++i) {
        if (!(changed >> i & 1)) continue;
        KWList* list = g_GameItemEnv.GetGameList(i);
        KWListNodeEx* node = &m_GameNodes[i];
        if (mask >> i & 1) {
            list->AddHeadWithData(node, this);
        } else {
            list->Remove(node);
            node->m_pOwnerOrData = node;
        }
    }
    m_GameListMask = mask;
}

void SetItemListMask(XItem* item, uint32_t mask)
{
    if (item) item->SetListMask(mask);
}

float XItem::GetDistanceSquared(const KWVector& p) const
{
    const float dx = m_Position.x - p.x, dy = m_Position.y - p.y, dz = m_Position.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

float XItem::GetDistanceSquaredXZ(const KWVector& p) const
{
    const float dx = m_Position.x - p.x, dz = m_Position.z - p.z;
    return dx * dx + dz * dz;
}

void XItem::UpdateLocation(const KWVector& position)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    const int16_t code = env ? env->GetZoneCode(position) : int16_t(-1);
    if (code == m_LocationCode) return;
    const int16_t previous = m_LocationCode;
    // Stored before the handler is called, so the handler sees the new code in the item and the
    // old one as its argument.
    m_LocationCode = code;
    if (IsKindOf(m_pHandler, &XItemHandler::s_Class)) static_cast<XItemHandler*>(m_pHandler)->OnZoneChange(previous);
}

HashCode XItem::GetGeoFileCode() const
{
    const KWGeoFileHeader* image = m_GeoRef.m_pFile ? m_GeoRef.m_pFile->GetImage() : nullptr;
    return image ? image->m_Code : HashCode(0xFFFFFFFFu);
}

void XItem::SetEnvListBit2(bool flag)
{
    KWItemEnv* env = KWItemEnv::GetInstance();
    if (!env) return;
    SetEnvListMembership(env, flag ? m_CategoryMask | 4u : m_CategoryMask & ~4u);
}

// The step grows as the gap closes: with r 0.1 and factor 1, going from 0 toward 1 adds 0.005, but
// from 0.5 it adds 0.055. It does not stop at t, so the caller has to end the approach.
float SmoothFadeStep(float c, float t, float r, float frameFactor)
{
    const float d = t - c;
    return d >= 0.0f ? c + r * frameFactor * (1.05f - d) : c - r * ((d + 1.05f) * frameFactor);
}

void XItem::UpdateFade()
{
    const float factor = g_FrameRate.scaledAOverRate;
    float f = m_CurrentFade;
    if (f != m_TargetFade) {
        if (m_TargetFade <= 0.0f) {
            // Fading out takes a share of what is left, so it would never reach 0 by itself; the
            // 0.001 cut below ends it. At factor 1 the level falls by a tenth a frame, from 1 to 0
            // in 66 frames.
            f += (m_TargetFade - f) * factor * 0.1f;
        } else {
            f = SmoothFadeStep(f, m_TargetFade, 0.1f, factor);
            if (f > m_TargetFade - 0.05f) f = m_TargetFade;
        }
    }
    if (f >= 0.999f) f = 1.0f;
    if (f <= 0.001f) f = 0.0f;
    f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
    m_CurrentFade = f;
    if (f < 1.0f) {
        m_RenderState.flags |= kTranslucentFlag;
        m_RenderState.colour[3] = f;
    } else {
        m_RenderState.flags &= uint16_t(~kTranslucentFlag);
        // Only full opacity ends the updates. An item resting at any lower level, 0 included,
        // keeps the bit and stays translucent.
        m_UpdateFlags &= uint8_t(~UPDATE_FADE);
    }
}

void XItem::SetFadeLevel(float level)
{
    m_TargetFade = level >= 1.0f ? 1.0f : level <= 0.0f ? 0.0f : level;
    if (m_TargetFade != m_CurrentFade) m_UpdateFlags |= UPDATE_FADE;
}

void XItem::SetCurrentFade(float value)
{
    m_CurrentFade = value >= 1.0f ? 1.0f : value <= 0.0f ? 0.0f : value;
    if (m_CurrentFade != m_TargetFade) m_UpdateFlags |= UPDATE_FADE;
}

void XItem::Kill()
{
    if (m_Flags & FLAG_KILLED) return;
    // The trigger is called while the item is not yet marked killed; the test above keeps a second
    // Kill from reaching it again.
    if (auto* trigger = static_cast<KWTrigger*>(m_pOwnerTrigger)) trigger->UpdatePosition();
    m_Flags |= FLAG_KILLED;
}

bool XItem::ProbeContactPoint()
{
    KWLocatorRecord probe{};
    if (GetLocator(kContactProbeLocator, &probe, 0, nullptr) == 0) return false;

    // The locator answers in world space, so the shape is placed by the identity.
    KWCollisionShape shape;
    if (probe.m_Kind == KWLocatorRecord::kKindCapsule) {
        KWVector start, delta;
        float radius;
        probe.ToCapsule(&start, &delta, &radius);
        shape = KWCollisionShape::MakeCapsule(start, delta, radius);
    } else {
        KWVector centre;
        float radius;
        probe.ToSphere(&centre, &radius);
        shape = KWCollisionShape::MakeSphere(centre, radius);
    }

    bool touches = false;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) {
        KWCollisionList list;
        list.Init();
        // Without the shared pools (another list holds them) nothing can be tested, and
        // an untested probe is not taken as clear.
        if (list.m_Capacity == 0) return true;
        list.m_pShapes = &shape;
        list.m_ShapeCount = 1;
        list.ComputeBoundingSphere(list.m_Placement, 4);
        env->CollideWithMap(&list);
        env->CollideWithItems(&list, this);
        list.CollideMeshes();
        touches = list.m_ContactCount > 0;
    }
    if (touches) return true;

    // Reached only by a clear probe; after a touch the point and flag of an earlier probe stay as
    // they were.
    m_ProbePoint = probe.m_Position;
    m_ProbeFlag = 1;
    return true;
}
