/*
 * Runs a short-lived blast made of four beam items that also deal its damage.
 * SpawnElectricityExplosion places the explosion item and names the item to spare; from then on
 * Run does the work, whether the item is active or dormant. Run makes the beams through InitBeams
 * when they are missing, then moves the beam ends, passes them to the arc handlers and tests the
 * same segments for hits. One hit test serves all the beams, and the item kills itself when m_Life
 * runs out.
 */
#include "Code/Game/player/XItemHandler_ElectricityExplosion.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XItemHandler_ElectroBombArc.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Kordwell/math/KWRandom.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <new>

namespace {

constexpr uint8_t kPriority = 20;

XItem* LiveItem(XItem* item) { return item ? g_GameItemEnv.ValidateItem(item) : nullptr; }

}  // namespace

const KWClassRecord XItemHandler_ElectricityExplosion::s_Class = {&XItemHandler::s_Class,
                                                                  "XItemHandler_ElectricityExplosion",
                                                                  int32_t(sizeof(XItemHandler_ElectricityExplosion)),
                                                                  &XItemHandler_ElectricityExplosion::Create, nullptr};

void* XItemHandler_ElectricityExplosion::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ElectricityExplosion));
    return mem ? new (mem) XItemHandler_ElectricityExplosion() : nullptr;
}

XItemHandler_ElectricityExplosion::~XItemHandler_ElectricityExplosion() { KillBeams(); }

void XItemHandler_ElectricityExplosion::KillBeams()
{
    for (XItem*& beam : m_pBeams) {
        if (XItem* live = LiveItem(beam)) live->Kill();
        // Cleared so that Run finds slot 0 null and can start afresh with InitBeams.
        beam = nullptr;
    }
}

bool XItemHandler_ElectricityExplosion::InitBeams()
{
    XItem* self = GetItem();
    KWGeoFile* file = GetOrLoadGeoFile(XPlayerVariantTable::GetWatchBotFile(),
                                       KWFixedString("XItemHandler_ElectricityExplosion::InitBeams"));
    m_HitTest.m_pAttacker = self;
    m_HitTest.m_Flags |= kBeamHits;
    if (!file || !self) return false;
    for (XItem*& beam : m_pBeams) {
        XItem* item = XGameItemEnv::CreateItem(file, -1, &XItemHandler_ElectroBombArc::s_Class);
        // Beams made so far stay in their slots; Run clears them away with KillBeams, so slot 0
        // alone tells whether the set was made.
        if (!item) return false;
        beam = item;
        item->m_Position = self->m_Position;
        item->m_WorldValid = 0;
        item->SetOwnerTrigger(nullptr);
        if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kPriority);
    }
    return true;
}

bool XItemHandler_ElectricityExplosion::Run()
{
    XItem* self = GetItem();
    if (!self) return true;
    if (!m_pBeams[0] && !InitBeams()) {
        KillBeams();
        // Returns before m_Life is lowered, so waiting for the beams does not use up the blast's
        // time.
        return true;
    }
    const KWVector at = self->m_Position;
    for (int i = 0; i < kBeams; ++i) {
        XItem* beam = LiveItem(m_pBeams[i]);
        if (!beam || !IsKindOf(beam->m_pHandler, &XItemHandler_ElectricityArc::s_Class)) continue;
        auto* arc = static_cast<XItemHandler_ElectricityArc*>(beam->m_pHandler);
        KWVector start = at;
        if (!m_Started) {
            // With end and goal both at the centre the gap is zero, so the next frame picks a goal
            // at once. The first frame's beam runs from 10 above straight down to the centre.
            m_Ends[i] = m_Goals[i] = at;
            start.y += kFirstRise;
        } else {
            const KWVector gap = m_Goals[i] - m_Ends[i];
            if (gap.x * gap.x + gap.y * gap.y + gap.z * gap.z < kArrivedSq) {
                const float x = 16.0f * g_Random.NextFloat() - 8.0f;
                const float y = 2.0f * g_Random.NextFloat() - 1.0f;
                const float z = 16.0f * g_Random.NextFloat() - 8.0f;
                // The small y range tends to keep the directions flat. From the centre, a goal 8
                // away is reached after 8 halvings: the squared gap falls from 64 to 64 / 65536,
                // about 0.00098, which is under kArrivedSq.
                m_Goals[i] = at + NormaliseIfLonger4({x, y, z, 0.0f}, 0.00001f) * kReach;
                for (int n = 0; n < 2; ++n)
                    if (XEffect_Arc* piece = arc->GetArc(n)) piece->m_Reach = 0.0f;
            }
            m_Ends[i] = m_Ends[i] + (m_Goals[i] - m_Ends[i]) * 0.5f;
        }
        arc->SetEndPoints(start, m_Ends[i], true);
        m_HitTest.m_Sequence = XAttackHitTest::s_Sequence++;
        m_HitTest.TestSegment(start, m_Ends[i], kBeamRadius, nullptr);
    }
    m_Started = 1;
    m_Life -= 1.0f;
    // From 100 the count is 0 after the hundredth run, which is not below zero; the run after it
    // kills the item.
    if (m_Life < 0.0f) self->Kill();
    return true;
}

bool SpawnElectricityExplosion(XItemHandler* missile, XItem* ignored)
{
    XItem* source = missile ? missile->GetItem() : nullptr;
    KWGeoFile* file = GetGeoFile(XItemHandler_ElectricityExplosion::kFile);
    if (!source || !GetLoadedGeoImage(file)) return false;
    XItem* item = XGameItemEnv::CreateItem(file, int32_t(XItemHandler_ElectricityExplosion::kEntity),
                                           &XItemHandler_ElectricityExplosion::s_Class);
    if (!item) return false;
    if (!IsKindOf(item->m_pHandler, &XItemHandler_ElectricityExplosion::s_Class)) {
        delete item;
        return false;
    }
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kPriority);
    SetItemListMask(item, 0);
    item->m_HandlerWords[0] = 0;
    item->m_HandlerWords[1] = -1;
    item->m_Position = source->m_Position;
    item->m_WorldValid = 0;
    item->SetOwnerTrigger(nullptr);
    item->AddAnimator(CreateItemAnimator(file, XItemHandler_ElectricityExplosion::kEntity));
    item->SetFadeLevel(1.0f);
    // InitBeams leaves this field alone, so the spared item still holds when the beams are made on
    // a later update.
    static_cast<XItemHandler_ElectricityExplosion*>(item->m_pHandler)->m_HitTest.m_pIgnored = ignored;
    return true;
}
