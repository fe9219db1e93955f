/*
 * Makes an item's mesh ripple and keeps it moving. SetUpFluid reads the owning trigger, refuses a
 * mesh that does not fit the grid, gives the item its fluid and starts the first waves.
 * UpdateActive later counts frames and pushes the surface again. The handler stores the grid size
 * and the timing but not the fluid, which GetFluid looks up through the item for each random push.
 */
#include "Code/Game/items/XItemHandler_Fluid.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XItem.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/physics/KWPFluid.h"
#include "Kordwell/world/KWGeoEntity.h"
#include "Kordwell/world/KWGeoFileHeader.h"

#include <cmath>
#include <new>

const KWClassRecord XItemHandler_Fluid::s_Class = {&XItemHandler::s_Class, "XItemHandler_Fluid",
                                                   int32_t(sizeof(XItemHandler_Fluid)), &XItemHandler_Fluid::Create,
                                                   nullptr};

void* XItemHandler_Fluid::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Fluid));
    return mem ? new (mem) XItemHandler_Fluid() : nullptr;
}

KWPFluid* XItemHandler_Fluid::GetFluid() const
{
    const XItem* item = GetItem();
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    return IsKindOf(physics, &KWPFluid::s_Class) ? static_cast<KWPFluid*>(physics) : nullptr;
}

void XItemHandler_Fluid::DisturbRandomCell(float depth)
{
    KWPFluid* fluid = GetFluid();
    // A grid narrower than 3 has no inner cell.
    if (!fluid || m_Columns < 3 || m_Rows < 3) return;
    // Border cells are left out: with 10 columns the remainder is 0 to 7, so x runs from 1 to 8
    // and columns 0 and 9 are not hit.
    const int32_t x = 1 + int32_t(g_Random.Next() % uint32_t(m_Columns - 2));
    const int32_t y = 1 + int32_t(RandomBelow(uint32_t(m_Rows - 2)));
    fluid->DisturbSurface(x, y, depth, 0.3f);
}

bool XItemHandler_Fluid::SetUpFluid()
{
    XItem* item = GetItem();
    auto* trigger = item ? static_cast<KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
    if (!trigger) return false;
    m_Columns = int32_t(trigger->m_Parameters[0]);
    m_Rows = int32_t(trigger->m_Parameters[1]);
    if (m_Columns <= 0 || m_Rows <= 0) return false;
    m_Options = trigger->m_Parameters[6];

    KWItemAnimator* first = item->GetFirstAnimator();
    // An item that already has physics is refused, so its present physics object is not replaced.
    if (!IsKindOf(first, &KWItemAnimator_Entity::s_Class) || item->m_pPhysics) return false;
    KWGeoEntityEntry* entry = first->m_GeoRef.GetEntity();
    auto* base = entry ? entry->m_Entry.Target<KWGeoBaseEntity>() : nullptr;
    if (!base || !base->IsKindOf(&KWGeoEntity::s_Class)) return false;
    const auto* mesh = reinterpret_cast<const KWGeoEntity*>(base);
    // The cell count in 64 bits: a grid from data must not wrap into a matching count.
    const uint64_t cells = uint64_t(uint32_t(m_Columns)) * uint64_t(uint32_t(m_Rows));
    if (!(mesh->m_Entity.m_Flags & KWGeoEntity::kFlagDeformable) || uint64_t(mesh->VertexCount()) != cells) return false;

    auto* fluid = static_cast<KWPFluid*>(KWPFluid::Create());
    if (!fluid) return false;
    item->SetPhysics(fluid);
    float height = trigger->GetParameter(4);
    if (height <= 0.0f) height = 1.0f;
    const float e = trigger->GetParameter(2);
    // Only the ratio of the two counts once they are scaled to length 1: parameter 2 at 1 with
    // height 1 gives about 0.968 and 0.252, and the grid gets half of each.
    float a = e * 3.835f, b = height;
    const float len = std::sqrt(a * a + b * b);
    if (len > 0.00001f) a /= len, b /= len;
    // With the option set, damping is held at 0.1 or more: 0.3 gives 0.7, 0.95 gives 0.1.
    const float damping = (m_Options & OPT_AGITATED) ? std::fmax(1.0f - e, 0.1f) : 0.0f;
    if (!fluid->CreateGrid(m_Columns, m_Rows, b * 0.5f, a * 0.5f, damping, true)) {
        // Detached before the delete, so the item is not left pointing at freed memory.
        item->SetPhysics(nullptr);
        delete fluid;
        return false;
    }

    const float m = trigger->GetParameter(3) * 0.075f;
    fluid->DisturbSurface(m_Columns / 2, 1, -m, 0.3f);
    // Further waves: word 5 - 1 of them, never more than the grid has cells.
    const int64_t waves = std::min<int64_t>(int64_t(int32_t(trigger->m_Parameters[5])) - 1, int64_t(cells));
    // A word 5 of 0 or 1 gives a count of -1 or 0, and the loop does not run.
    for (int64_t i = 0; i < waves; ++i) DisturbRandomCell(m);
    m_Period = m_Countdown = int32_t(trigger->m_Parameters[7]);
    return true;
}

bool XItemHandler_Fluid::UpdateActive()
{
    if (!(m_Options & OPT_AGITATED) || m_Period <= 0) return true;
    // With a period of 3 the counter reads 3, 2, 1 on successive calls, and the third one pushes
    // and reloads it.
    const int32_t before = m_Countdown--;
    if (before <= 1) {
        m_Countdown = m_Period;
        if (const XItem* item = GetItem())
            if (auto* trigger = static_cast<KWTrigger*>(item->m_pOwnerTrigger))
                DisturbRandomCell(trigger->GetParameter(3) * 0.05f);
    }
    return true;
}
