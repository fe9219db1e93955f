/*
 * Keeps one electric beam going between two points that its owner supplies. SetUp makes two script
 * items and three arcs; the owner then calls SetEndPoints, which writes the points and headings
 * into the arcs, and UpdateActive carries the script items along by reading arc 0 back. The arcs
 * belong to the handler's effect list, so the pointers here are borrowed, while the script items
 * stand in the world on their own and may be gone before the handler is; they are therefore looked
 * up through Live before use.
 */
#include "Code/Game/player/XItemHandler_ElectricityArc.h"

#include "Code/Game/app/XLevelFiles.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemHandler_Script.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Code/Game/player/XPlayerVariantTable.h"
#include "Kordwell/core/KWString.h"
#include "Kordwell/world/KWGeoFile.h"
#include "Kordwell/world/KWItemAnimator.h"
#include "Kordwell/world/KWItemEnv.h"

#include <cmath>
#include <new>

namespace {

constexpr uint8_t kScriptPriority = 20;

}  // namespace

const KWClassRecord XItemHandler_ElectricityArc::s_Class = {&XItemHandler::s_Class, "XItemHandler_ElectricityArc",
                                                            int32_t(sizeof(XItemHandler_ElectricityArc)),
                                                            &XItemHandler_ElectricityArc::Create, nullptr};

void* XItemHandler_ElectricityArc::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ElectricityArc));
    return mem ? new (mem) XItemHandler_ElectricityArc() : nullptr;
}

XItemHandler_ElectricityArc::~XItemHandler_ElectricityArc()
{
    // Killed through the world instead of deleted, since both items were handed to the item
    // environment in CreateScript; Live skips one that was not made or is already gone.
    if (XItem* start = Live(m_pStartItem)) start->Kill();
    if (XItem* end = Live(m_pEndItem)) end->Kill();
    m_pStartItem = m_pEndItem = nullptr;
}

XItem* XItemHandler_ElectricityArc::Live(XItem* item) { return item ? g_GameItemEnv.ValidateItem(item) : nullptr; }

XEffect_Arc* XItemHandler_ElectricityArc::MakeArc(HashCode texture, uint32_t colour, float width, float segmentLength,
                                                  int32_t fixedSegments, uint8_t jitter, uint8_t taper)
{
    XEffect_Arc* arc = m_Effects.CreateArcEffect(XPlayerVariantTable::GetPlayerFile(), texture, 1);
    if (!arc) return nullptr;
    arc->m_Colour = colour;
    arc->m_Width = width;
    // Zero or less keeps the length the arc was created with.
    if (segmentLength > 0.0f) arc->m_SegmentLength = segmentLength;
    arc->m_FixedSegments = fixedSegments;
    arc->m_Jitter = jitter;
    arc->m_Taper = taper;
    return arc;
}

void XItemHandler_ElectricityArc::MakeBolts(int32_t count, uint8_t taper)
{
    for (int32_t i = 0; i < count; ++i) {
        // A failed arc leaves its slot null and the loop goes on, so readers of the slots test for
        // null. The count must not exceed kArcSlots (5).
        m_pArcs[i] = MakeArc(kBeamTexture, kElectricColour, 0.5f, 1.5f, 0, 1, taper);
        if (m_pArcs[i]) m_pArcs[i]->AddBolt(kBoltAmplitude, 0);
    }
}

bool XItemHandler_ElectricityArc::SetUp()
{
    if (!XItemHandler::SetUp()) return false;
    const HashCode file = XPlayerVariantTable::GetPlayerFile();
    m_pStartItem = CreateScript(file, kStartScript);
    m_pEndItem = CreateScript(file, kEndScript);
    MakeBolts(3, 0);
    return true;
}

bool XItemHandler_ElectricityArc::UpdateActive()
{
    XEffect_Arc* arc = m_pArcs[0];
    if (!arc) return true;
    if (XItem* start = Live(m_pStartItem)) {
        start->m_Position = arc->m_Start;
        start->m_WorldValid = 0;
    }
    if (XItem* end = Live(m_pEndItem)) {
        // The tip the arc last drew, not m_End, so the item sits where the beam visibly stops even
        // when that is short of the end point.
        end->m_Position = arc->m_LastPoint;
        end->m_WorldValid = 0;
    }
    return true;
}

XEffect_Arc* XItemHandler_ElectricityArc::GetArc(int32_t n) { return n >= 0 && n < kArcSlots ? m_pArcs[n] : nullptr; }

XEffect_Arc* XItemHandler_ElectricityArc::GetSecondArc() { return m_pSecondArc; }

void XItemHandler_ElectricityArc::SetEndPoints(const KWVector& start, const KWVector& end, uint8_t firstFrame)
{
    XEffect_Arc* const placed[] = {m_pArcs[0], m_pArcs[1], m_pArcs[2], m_pSecondArc};
    for (XEffect_Arc* arc : placed) {
        if (!arc) continue;
        arc->m_Start = start;
        arc->m_End = end;
    }
    if (!firstFrame) return;
    // Measured from +z towards +x: an end straight along +z gives 0, one straight along +x gives
    // pi/2. Height plays no part.
    const float heading = std::atan2(end.x - start.x, end.z - start.z);
    for (XEffect_Arc* arc : m_pArcs)
        if (arc) arc->m_Heading = heading;
    if (m_pSecondArc) m_pSecondArc->m_Heading = heading;
}

XItem* XItemHandler_ElectricityArc::CreateScript(HashCode file, HashCode script)
{
    KWGeoFile* geo = GetOrLoadGeoFile(file, "XItemHandler_ElectricityArc");
    if (!geo) return nullptr;
    XItem* item = XGameItemEnv::CreateItem(geo, int32_t(script), &XItemHandler_Script::s_Class);
    if (!item) return nullptr;
    KWItemAnimator* animator = CreateItemAnimator(geo, script);
    if (!animator) {
        // Formatted for the log that this build does not show.
        KWString message;
        message.Format("XItemHandler_ElectricityArc::CreateScript: Failed to find script %s\n",
                       GetHashCodeName(script));
        // Not yet added to the environment, so it can be deleted outright.
        delete item;
        return nullptr;
    }
    item->SetOwnerTrigger(nullptr);
    item->AddAnimator(animator);
    item->m_Position = KWVector{0, 0, 0, 0};
    item->m_WorldValid = 0;
    if (KWItemEnv* env = KWItemEnv::GetInstance()) env->AddItem(item, 0, kScriptPriority);
    return item;
}
