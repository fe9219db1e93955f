/*
 * Keeps a hazard's visible effect and its attack in step. Update does the upkeep of the mode,
 * switching particle emission or creating, moving and removing arcs, while the active and dormant
 * updates run the attack and then step the path controller. The arc code fills m_ArcStarts and
 * m_ArcEnds from the item's markers, and TestSegments reads the same two lists, so the hit test
 * uses the points the arcs are drawn between. Gathering appends to the lists, so they have to be
 * cleared first.
 */
#include "Code/Game/items/XItemHandler_Hazard.h"

#include "Code/Game/items/KWTrigger.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/items/XItemPhysics.h"
#include "Code/Game/items/XPathController.h"
#include "Code/Game/items/XPathObject.h"
#include "Code/Game/player/XEffect_Arc.h"
#include "Kordwell/anim/KWItemAnimator_Particle.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/render/KWBaseParticleSys.h"
#include "Kordwell/render/KWParticleRandom.h"

#include <new>

const KWClassRecord XItemHandler_Hazard::s_Class = {&XItemHandler_Script::s_Class, "XItemHandler_Hazard",
                                                    int32_t(sizeof(XItemHandler_Hazard)), &XItemHandler_Hazard::Create,
                                                    nullptr};

namespace {

// The arc's look.
constexpr float kBoltAmplitude = 20.0f;
constexpr uint32_t kArcColour = 0x3CFF3232u;
constexpr float kArcWidth = 0.5f;
constexpr float kArcSegmentLength = 1.5f;
// Game list 11: homing and aiming targets.
constexpr uint32_t kTargetListMask = 0x800;

const KWTrigger* OwnerTrigger(const XItem* item)
{
    return item ? static_cast<const KWTrigger*>(item->m_pOwnerTrigger) : nullptr;
}

// The fourth component is forced to 0, whatever the marker position carries there.
void SetPoint(KWVector& out, const KWVector& v) { out = KWVector{v.x, v.y, v.z, 0.0f}; }

}  // namespace

void* XItemHandler_Hazard::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_Hazard));
    return mem ? new (mem) XItemHandler_Hazard() : nullptr;
}

XItemHandler_Hazard::XItemHandler_Hazard()
{
    ClearArcPoints();
    // The low 16 bits are halved, so the number lies between 0 and 0x7FFF. ArmAttack stamps it on
    // the attack each time, which gives successive frames of one hazard the same sequence number.
    m_AttackNumber = uint16_t((KWParticleRandom::Step() & 0xFFFFu) >> 1);
}

XItemHandler_Hazard::~XItemHandler_Hazard()
{
    ClearArcPoints();
    // The handler owns its controller, so a controller handed to SetPathController must not be
    // deleted elsewhere while it is held here.
    delete m_pController;
    m_ArcStarts.ClearGrowableArray(true);
    m_ArcEnds.ClearGrowableArray(true);
}

void XItemHandler_Hazard::SetPathController(XPathController* controller)
{
    XPathObject::AdoptController(this, m_pController, controller);
}

HashCode XItemHandler_Hazard::ArcTexture() const
{
    const KWTrigger* trigger = OwnerTrigger(GetItem());
    const HashCode texture = trigger ? trigger->m_Parameters[4] : 0;
    // Three values of word 4 count as no texture. They all come back as 0, so callers need a
    // single test.
    return texture == 0 || texture == 0xFFFFFFFFu || texture == 0x06000000u ? 0 : texture;
}

uint32_t XItemHandler_Hazard::AttackStyle() const
{
    const KWTrigger* trigger = OwnerTrigger(GetItem());
    return trigger ? trigger->m_Parameters[5] : STYLE_SCRIPTED;
}

bool XItemHandler_Hazard::Update()
{
    // Set again on each update rather than on a change, so a trigger can write m_Running at any
    // time without telling the handler.
    if (m_Mode == MODE_JET || m_Mode == MODE_JET_B)
        SetScriptParticleEmission(m_Running ? 0 : 1, 0xFFFFFFFFu);  // any particle
    else if (m_Mode == MODE_ARC)
        UpdateArcs();
    return XItemHandler_Script::Update();
}

bool XItemHandler_Hazard::UpdateActive()
{
    if (m_Running == 1) {
        // The attack is tested before the controller steps, so it uses the position the item had
        // at the start of this call.
        UpdateAttack();
        if (m_pController) m_pController->Update(0, 0);
    }
    return true;
}

bool XItemHandler_Hazard::UpdateDormant()
{
    if (m_Running == 1) {
        UpdateAttack();
        if (m_pController) m_pController->Update(1, m_DormantPeriod);
    }
    return true;
}

bool XItemHandler_Hazard::UpdateHidden()
{
    if (m_Running == 1 && m_pController) m_pController->Update(2, m_DormantPeriod);
    return true;
}

bool XItemHandler_Hazard::SetActivityState(int32_t state)
{
    if (m_Running && m_pController && !m_pController->m_Arrived) return false;
    return XPathObject::SetState(this, state);
}

int XItemHandler_Hazard::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    if (!trigger) return 0;
    const XItemHandlerEvent e(record);
    switch (e.Id()) {
    // The record fills m_Attack and the script handler does not see the event. With the scripted
    // style, UpdateAttack then runs this attack on later frames.
    case kEventAttack: m_Attack.BeginFromRecord(e, GetItem()); return 0;
    case kEventRestorePose: return HandleDeviceEvent(record, value, trigger);
    case kEventWaitHit:
        // The bit is added once and the other list bits are kept. The event still goes on to the
        // script handler afterwards.
        if (XItem* item = GetItem(); item && !(item->m_GameListMask & kTargetListMask))
            item->SetListMask(item->m_GameListMask | kTargetListMask);
        break;
    default: break;
    }
    return XItemHandler_Script::HandleEvent(record, value, trigger);
}

void XItemHandler_Hazard::AddHeatHaze(bool skip)
{
    if (m_Running == 1)
        XItemHandler_Script::AddHeatHaze(skip);
    else if (!skip)
        m_Effects.MarkKindForRemoval(XEffectList::kHeatHaze);
}

void XItemHandler_Hazard::ArmAttack(uint32_t kind)
{
    m_Attack.m_Sequence = m_AttackNumber;
    m_Attack.m_pAttacker = GetItem();
    // Bits are added, not replaced: an arc hazard with a particle style ends up with 0x2 and 0x4,
    // that is 0x6.
    m_Attack.m_Flags |= kind;
}

// The mode picks the kind bits and the style picks the shape of the test. Arc mode tests its
// segments whatever the style is, and a scripted or particle style then adds its own test on top.
void XItemHandler_Hazard::UpdateAttack()
{
    const uint32_t style = AttackStyle();
    if (m_Mode == MODE_JET || m_Mode == MODE_JET_B) {
        ArmAttack(kKindJet);
    } else if (m_Mode == MODE_ARC) {
        ArmAttack(kKindArc);
        TestSegments();
    }
    if (style == STYLE_SCRIPTED) {
        m_Attack.Update();
    } else if (style != STYLE_SEGMENTS) {
        // Style 3 gives 1, style 4 gives 2, and any other value that reaches this line gives 0.
        const uint8_t boneMode = style == STYLE_CHAIN ? 1 : style == STYLE_RAYS ? 2 : 0;
        KWBaseParticleSys* system = FindParticleSystem();
        ArmAttack(kKindJet);
        // Without a particle system there are no bones to sweep, so this branch runs no test in
        // this frame.
        if (system) {
            m_ParticleBones.m_pSystem = system;
            m_Attack.SetStartFromMarker(kReachMarker);
            m_Attack.SetBoneSweep(&m_ParticleBones, kParticleRadius, 0.0f, kParticleBones, boneMode, 0);
            m_Attack.Update();
        }
    } else if (m_Mode != MODE_ARC) {
        // Arc mode is excluded because its segments were already tested above; a second pass would
        // test them twice in one frame.
        TestSegments();
    }
}

void XItemHandler_Hazard::TestSegments()
{
    const int32_t starts = m_ArcStarts.GetCount(), ends = m_ArcEnds.GetCount();
    if (starts == 0 || ends == 0) {
        // With no points to join, the attack falls back to its own update.
        m_Attack.Update();
        return;
    }
    // Whole-number division: 3 starts and 3 ends give 1 and are tested pair by pair, while 1 start
    // and 4 ends give 4 and fan out from the first start. A result of 1 also means there are at
    // least as many ends as starts, so index i is valid in both lists.
    if (ends / starts == 1) {
        for (int32_t i = 0; i < starts; ++i) m_Attack.TestSegment(m_ArcStarts[i], m_ArcEnds[i], kSegmentRadius, nullptr);
    } else {
        for (int32_t i = 0; i < ends; ++i) m_Attack.TestSegment(m_ArcStarts[0], m_ArcEnds[i], kSegmentRadius, nullptr);
    }
}

KWBaseParticleSys* XItemHandler_Hazard::FindParticleSystem() const
{
    const XItem* item = GetItem();
    KWItemAnimator* first = item ? item->GetFirstAnimator() : nullptr;
    if (IsKindOf(first, &KWItemAnimator_Particle::s_Class))
        return static_cast<KWItemAnimator_Particle*>(first)->FindParticleSys();
    if (!IsKindOf(first, &KWItemAnimator_Script::s_Class)) return nullptr;
    auto* script = static_cast<KWItemAnimator_Script*>(first);
    // The first particle channel decides: if it has no system, null is returned and later channels
    // are not tried.
    for (int i = 0; i < script->m_ChannelCount; ++i) {
        KWItemAnimator* child = script->Channel(i)->m_pAnimator;
        if (IsKindOf(child, &KWItemAnimator_Particle::s_Class))
            return static_cast<KWItemAnimator_Particle*>(child)->FindParticleSys();
    }
    return nullptr;
}

void XItemHandler_Hazard::ClearArcPoints()
{
    m_ArcStarts.ClearGrowableArray(false);
    m_ArcEnds.ClearGrowableArray(false);
}

bool XItemHandler_Hazard::GatherArcPoints()
{
    XItem* item = GetItem();
    if (!item) return false;
    GrowableArray<KWLocatorRecord> records{0, 16};
    // End points come first because they decide success: without one the function returns before
    // either list is touched.
    item->GatherLocators(kArcEndMarker, &records, 0);
    if (records.GetCount() == 0) return false;
    for (int32_t i = 0; i < records.GetCount(); ++i) m_ArcEnds.Add(records[i].m_Position);
    // The record list is reused, and without this clear the end markers could be taken for start
    // points too.
    records.ClearGrowableArray(false);
    item->GatherLocators(kArcStartMarker, &records, 0);
    for (int32_t i = 0; i < records.GetCount(); ++i) m_ArcStarts.Add(records[i].m_Position);
    // Guarantees at least one start after success, which the callers rely on when they index with
    // starts - 1.
    if (m_ArcStarts.GetCount() == 0) m_ArcStarts.Add(item->m_Position);
    return true;
}

// The effect list itself tells whether arcs exist, so no separate flag is kept. If creation fails
// while running, the list still has no arc and the next update tries again.
void XItemHandler_Hazard::UpdateArcs()
{
    if (m_Running) {
        if (m_Effects.HasEffect(kArcEffect))
            RefreshArcs();
        else
            CreateArcs();
    } else if (m_Effects.HasEffect(kArcEffect)) {
        RemoveArcs();
    }
}

void XItemHandler_Hazard::RemoveArcs()
{
    m_Effects.MarkKindForRemoval(kArcEffect);
    // The points go with the arcs, so TestSegments does not keep hitting along lines that are no
    // longer drawn.
    ClearArcPoints();
}

void XItemHandler_Hazard::CreateArcs()
{
    const HashCode texture = ArcTexture();
    if (!texture) return;
    ClearArcPoints();
    if (!GatherArcPoints()) return;
    const XItem* item = GetItem();
    const HashCode file = item->GetGeoFileCode();
    if (file == 0xFFFFFFFFu) return;
    const int32_t starts = m_ArcStarts.GetCount();
    // Ends beyond the last start share that start: 2 starts and 4 ends use starts 0, 1, 1, 1.
    for (int32_t i = 0; i < m_ArcEnds.GetCount(); ++i)
        CreateArc(file, texture, m_ArcStarts[i < starts ? i : starts - 1], m_ArcEnds[i]);
}

void XItemHandler_Hazard::CreateArc(HashCode file, HashCode texture, const KWVector& start, const KWVector& end)
{
    XEffect_Arc* arc = m_Effects.CreateArcEffect(file, texture, 0);
    if (!arc) return;
    arc->AddBolt(kBoltAmplitude, 1);
    arc->m_Colour = kArcColour;
    arc->m_Width = kArcWidth;
    arc->m_FixedSegments = 0;  // no fixed count: segments of 1.5 units
    arc->m_SegmentLength = kArcSegmentLength;
    SetPoint(arc->m_Start, start);
    SetPoint(arc->m_End, end);
}

bool XItemHandler_Hazard::SyncArcCount()
{
    // Must be read before the clear below, since the old number of ends is what the new one is
    // compared with.
    const int32_t before = m_ArcEnds.GetCount();
    ClearArcPoints();
    if (!GatherArcPoints()) return false;
    const int32_t now = m_ArcEnds.GetCount();
    if (now < before) {
        // Going from 5 ends to 3 removes two arcs from the front. Which ones go does not matter,
        // because RefreshArcs gives the remaining arcs new points straight after.
        for (int32_t i = now; i < before; ++i)
            RemoveFirstArc();
    } else if (now > before) {
        const HashCode texture = ArcTexture();
        if (!texture) return false;
        const HashCode file = GetItem()->GetGeoFileCode();
        const KWVector zero{0, 0, 0, 0};
        // The new arcs start with zero points as placeholders; RefreshArcs sets the real ones in
        // the same call.
        if (file != 0xFFFFFFFFu)
            for (int32_t i = before; i < now; ++i) CreateArc(file, texture, zero, zero);
    }
    return true;
}

void XItemHandler_Hazard::RefreshArcs()
{
    if (!SyncArcCount()) {
        RemoveArcs();
        return;
    }
    const int32_t starts = m_ArcStarts.GetCount();
    for (int32_t i = 0; i < m_ArcEnds.GetCount(); ++i) {
        // Only arcs the list holds: a refused arc leaves fewer arcs than end points.
        XEffect_Arc* arc = ArcAt(i);
        if (!arc) break;
        SetPoint(arc->m_Start, m_ArcStarts[i < starts ? i : starts - 1]);
        SetPoint(arc->m_End, m_ArcEnds[i]);
    }
}

XEffect_Arc* XItemHandler_Hazard::ArcAt(int32_t i)
{
    XEffect* arc = i >= 0 ? m_Effects.FindEffect(kArcEffect) : nullptr;
    // Each step continues the search after the arc just found, so i = 2 takes the first arc and
    // moves on twice. The cast below relies on this effect kind being used for arcs alone.
    for (int32_t k = 0; arc && k < i; ++k) arc = m_Effects.FindEffect(kArcEffect, arc);
    return static_cast<XEffect_Arc*>(arc);
}

void XItemHandler_Hazard::RemoveFirstArc()
{
    if (XEffect* arc = m_Effects.FindEffect(kArcEffect)) m_Effects.RemoveEffect(arc);
}
