/*
 * Plays two coin-operated games as step machines that share m_GameStep and the arrays of points,
 * speeds and parts. UpdateScript first copies the item's markers into m_Points, then passes
 * control to the update of the game that m_GameId selects. The parts arrive separately: script
 * entries reach OnScriptEntryStart, which adds animators to m_Parts, and the game updates do
 * nothing until those exist. Steps 0 to 2 of the crane and step 0 of the reels are left only when
 * m_GameStep is raised from outside; the later steps lead back to 0 by themselves.
 */
#include "Code/Game/items/XItemHandler_ArcadeMachine.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/app/XInventoryTable.h"
#include "Code/Game/hud/XHud.h"
#include "Code/Game/items/XGameItemEnv.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XItemHandler_Player.h"
#include "Kordwell/anim/KWGeoScript.h"
#include "Kordwell/math/KWLocatorRecord.h"
#include "Kordwell/math/KWMatrix.h"
#include "Kordwell/math/KWQuat.h"
#include "Kordwell/math/KWSegment.h"
#include "Kordwell/render/KWParticleRandom.h"
#include "Kordwell/world/KWItemAnimator.h"

#include <cmath>
#include <new>

namespace {

constexpr uint8_t kCraneEntryKinds[] = {3, 4, 6};
constexpr uint8_t kReelEntryKind = 3;
constexpr uint32_t kPartRenderFlags = 0x1;
// Squared distance within which the crane is at a point (0.05 units).
constexpr float kNear = 0.0025f;
constexpr float kDegree = 0.017453292f;

bool Near(const KWVector& a, const KWVector& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz < kNear;
}

KWVector Scaled(const KWVector& v, float s) { return {v.x * s, v.y * s, v.z * s, 0.0f}; }

KWVector Plus(const KWVector& a, const KWVector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }

KWVector Minus(const KWVector& a, const KWVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }

KWVector NearestOnSegment(const KWVector& start, const KWVector& along, const KWVector& p)
{
    KWVector out{};
    KWSegment(start, along).ClosestPoint(p, &out);
    return out;
}

}  // namespace

const KWClassRecord XItemHandler_ArcadeMachine::s_Class = {&XItemHandler_Interactive::s_Class,
                                                           "XItemHandler_ArcadeMachine",
                                                           int32_t(sizeof(XItemHandler_ArcadeMachine)),
                                                           &XItemHandler_ArcadeMachine::Create, nullptr};

void* XItemHandler_ArcadeMachine::Create()
{
    void* mem = MemAlloc(sizeof(XItemHandler_ArcadeMachine));
    return mem ? new (mem) XItemHandler_ArcadeMachine() : nullptr;
}

XItemHandler_ArcadeMachine::~XItemHandler_ArcadeMachine()
{
    m_Points.ClearGrowableArray(true);
    m_Flags.ClearGrowableArray(true);
    m_ReelSpeeds.ClearGrowableArray(true);
    m_Parts.ClearGrowableArray(true);
}

// A yes has a side effect in the crane game: the direction flag returns to 0, so the next sweep
// starts away from p0 even if the last one was on its way back. Call it only when the step is
// about to be raised.
bool XItemHandler_ArcadeMachine::CanAdvance()
{
    if (m_GameId == kCraneGame && m_GameStep <= 2) {
        if (m_Flags.GetCount() > kDirection) m_Flags[kDirection] = 0;
        return true;
    }
    return m_GameId == kReelGame && m_GameStep == 0;
}

// ----- Set-up -----

bool XItemHandler_ArcadeMachine::SetUp()
{
    switch (m_GameId) {
    case kCraneGame: return SetUpCraneGame();
    case kReelGame: return SetUpReelGame();
    default: return true;
    }
}

// Reads all n markers into a local array before touching m_Points, so a missing marker leaves the
// earlier points whole and UpdateScript can try again. The array holds four, which is the limit
// for n.
bool XItemHandler_ArcadeMachine::TakeMarkers(int32_t n)
{
    XItem* item = GetItem();
    if (!item) return false;
    KWVector points[4];
    for (int32_t i = 0; i < n; ++i) {
        KWLocatorRecord record{};
        if (item->GetLocator(kFirstMarker + HashCode(i), &record, 0, nullptr) == 0) return false;
        points[i] = record.m_Position;
    }
    m_Points.ClearGrowableArray(false);
    for (int32_t i = 0; i < n; ++i) m_Points.Add(points[i]);
    return true;
}

bool XItemHandler_ArcadeMachine::SetUpCraneGame()
{
    if (!TakeMarkers(4)) return false;
    m_Flags.ClearGrowableArray(false);
    m_Flags.Add(0);
    m_Flags.Add(0);
    m_Ready = true;
    return true;
}

bool XItemHandler_ArcadeMachine::SetUpReelGame()
{
    if (!TakeMarkers(3)) return false;
    m_ReelSpeeds.ClearGrowableArray(false);
    for (int32_t i = 0; i < m_Points.GetCount(); ++i) m_ReelSpeeds.Add(0.0f);
    m_Ready = true;
    return true;
}

// ----- Script -----

KWItemAnimator* XItemHandler_ArcadeMachine::CreatePart(KWGeoFile* file, HashCode entity)
{
    XItem* item = GetItem();
    KWItemAnimator* part = item && file ? CreateItemAnimator(file, entity) : nullptr;
    if (!part) return nullptr;
    // TurnReel writes quaternion components into the rotation and reads them back through this
    // order, so the order must be set together with the identity value.
    part->m_RotationOrder = KW_EULER_QUAT;
    part->m_Rotation = {0.0f, 0.0f, 0.0f, 1.0f};
    part->m_WorldValid = 0;
    part->m_RenderState.flags |= kPartRenderFlags;
    item->AddAnimator(part);
    return part;
}

int XItemHandler_ArcadeMachine::OnScriptEntryStart(XItem* item, void* channel, const void* script, const void* entry)
{
    (void)channel, (void)script;
    const auto* e = static_cast<const KWScriptEvent*>(entry);
    if (!e || !item) return 2;
    const HashCode id = e->Read<HashCode>(12);
    KWGeoFile* file = item->m_GeoRef.m_pFile;
    if (m_GameId == kCraneGame) {
        bool craneKind = false;
        for (uint8_t kind : kCraneEntryKinds) craneKind = craneKind || e->m_Type == kind;
        if (!craneKind) return 2;
        if (id == kCraneEntry) {
            // The crane is m_Parts[0] and is made once: a repeated entry is still answered 0 but
            // adds no second crane. If CreatePart fails, the array stays empty and the next start
            // of the entry tries again.
            if (m_Parts.GetCount() == 0) {
                if (KWItemAnimator* crane = CreatePart(file, e->Read<HashCode>(20))) {
                    InstallScriptCallbacks(crane);
                    // The crane starts at the crane marker of the script that starts it.
                    KWItemAnimator* starter = item->GetFirstAnimator();
                    KWLocatorRecord record{};
                    if (starter && starter->GetLocator(kFirstMarker, &record, 0, nullptr) != 0)
                        crane->SetPosition(record.m_Position);
                    m_Parts.Add(crane);
                }
            }
            return 0;
        }
        if (id == kPrizeEntryA || id == kPrizeEntryB)
            return m_Flags.GetCount() > kWon && m_Flags[kWon] ? 2 : 0;
        return 2;
    }
    if (m_GameId == kReelGame) {
        if (e->m_Type != kReelEntryKind || id < kFirstReelEntry || id > kLastReelEntry) return 2;
        // A reel's index is the order in which its entry started, and it picks both the marker in
        // m_Points and the reel's turn to slow down.
        if (KWItemAnimator* reel = CreatePart(file, e->Read<HashCode>(20))) m_Parts.Add(reel);
        return 0;
    }
    return 2;
}

int XItemHandler_ArcadeMachine::HandleEvent(const uint8_t* record, uintptr_t value, KWTrigger* trigger)
{
    const XItemHandlerEvent e(record);
    if (e.Id() != kWaitEvent) return XItemHandler_Script::HandleEvent(record, value, trigger);
    if (m_GameId != kCraneGame) return 0;
    // Argument 1 waits for step 4 (the drop is complete), 2 for step 7 (the crane is back at p0),
    // and other values for step 1. The answer stays 1 while the step differs. The test is for
    // equality and step 4 lasts only until the next update, so these steps must not be skipped or
    // merged.
    const uint32_t until = e.Arg(0) == 1 ? 4u : e.Arg(0) == 2 ? 7u : 1u;
    return m_GameStep != until ? 1 : 0;
}

void XItemHandler_ArcadeMachine::UpdateScript()
{
    if (!m_Ready && !SetUp()) return;
    if (m_GameId == kCraneGame)
        UpdateCraneGame();
    else if (m_GameId == kReelGame)
        UpdateReelGame();
}

// ----- Crane game -----

void XItemHandler_ArcadeMachine::UpdateCraneGame()
{
    if (m_Parts.GetCount() == 0 || m_Points.GetCount() < 4 || m_Flags.GetCount() < 2) return;
    KWItemAnimator* crane = m_Parts[0];
    const KWVector c = crane->m_Position;
    const KWVector p0 = m_Points[0], p1 = m_Points[1], p2 = m_Points[2], p3 = m_Points[3];
    const KWVector d1 = Minus(p1, p0), d2 = Minus(p2, p0), d3 = Minus(p3, p0);
    uint8_t& direction = m_Flags[kDirection];
    const auto move = [crane](const KWVector& step) { crane->SetPosition(Plus(crane->m_Position, step)); };
    switch (m_GameStep) {
    case 0: crane->SetPosition(p0); break;
    case 1: {
        // A step is a hundredth of the axis. On an axis under 10 units it is shorter than 0.1, so
        // the crane cannot jump across the 0.05 radius of Near, where it turns round; a larger
        // factor would need this checked again.
        const KWVector step = Scaled(d1, direction ? -0.01f : 0.01f);
        if (Near(c, direction ? p0 : p1)) direction ^= 1;
        move(step);
        break;
    }
    case 2: {
        const KWVector step = Scaled(d2, direction ? -0.01f : 0.01f);
        // The crane may have been stopped anywhere along d1, so the turn is measured against the
        // nearest point of the edge through p0 or p2, not against the corner.
        if (Near(c, NearestOnSegment(direction ? p0 : p2, d1, c))) direction ^= 1;
        move(step);
        break;
    }
    case 3:
    case 5:
        ++m_Counter;
        move(Scaled(d3, m_GameStep == 3 ? 0.01f : -0.01f));
        if (m_Counter > 99) {
            m_Counter = 0;
            m_GameStep = m_GameStep == 3 ? 4 : 6;
        }
        break;
    case 4:
        // Step 6 reuses the direction flag as its phase: 0 while going back along d2, 1 while
        // going back along d1.
        direction = 0;
        if (RandomBelow(100) >= 60) m_Flags[kWon] = 1;
        m_GameStep = 5;
        break;
    case 6:
        if (!direction) {
            const KWVector target = NearestOnSegment(p0, d1, c);
            move(Scaled(d2, -0.01f));
            if (Near(crane->m_Position, target)) direction = 1;
        } else {
            move(Scaled(d1, -0.01f));
            if (Near(crane->m_Position, p0)) {
                m_Counter = 0;
                m_GameStep = 7;
            }
        }
        break;
    case 7:
        if (m_Counter < 11) {
            ++m_Counter;
            break;
        }
        m_Counter = 0;
        PayOut();
        m_GameStep = 0;
        break;
    default: break;
    }
}

// Indexes m_Flags unchecked, relying on UpdateCraneGame having seen two flags. The won flag is
// cleared even without an inventory to add to, so a win is not carried into the next game.
void XItemHandler_ArcadeMachine::PayOut()
{
    int32_t text = kLostText;
    if (m_Flags[kWon]) {
        XInventoryTable* pickups =
            g_PlayerItem && g_PlayerHandler ? g_PlayerHandler->GetInventoryTable(kScrap) : nullptr;
        if (pickups) pickups->Add(kScrap, kPrize);
        m_Flags[kWon] = 0;
        text = kWonText;
    }
    if (g_Hud) g_Hud->ShowMessage(text, 0.0f, -1, -1, 0, false);
}

// ----- Reel game -----

void XItemHandler_ArcadeMachine::UpdateReelGame()
{
    const int32_t n = m_Parts.GetCount();
    if (n == 0 || n != m_Points.GetCount() || m_ReelSpeeds.GetCount() != n) return;
    switch (m_GameStep) {
    case 0:
        for (int32_t i = 0; i < n; ++i) {
            m_Parts[i]->SetPosition(m_Points[i]);
            m_Parts[i]->m_WorldValid = 0;
        }
        break;
    case 1:
        for (int32_t i = 0; i < n; ++i)
            m_ReelSpeeds[i] = 3.0f + 7.0f * float(double(KWParticleRandom::Step() >> 1) * 0x1p-31);
        m_GameStep = 2;
        break;
    case 2: {
        float total = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            TurnReel(i);
            total += m_ReelSpeeds[i];
        }
        // The exact comparison works because TurnReel assigns 0 to a settled reel, while a turning
        // one keeps a speed above 0.
        if (total == 0.0f) m_GameStep = 3;
        break;
    }
    case 3: m_GameStep = 0; break;
    default: break;
    }
}

void XItemHandler_ArcadeMachine::TurnReel(int32_t i)
{
    KWItemAnimator* reel = m_Parts[i];
    if (!reel) return;
    float& r = m_ReelSpeeds[i];
    // Reel 0 slows at once; reels 1 and 2 wait for the one before. Lower indices turn first, so a
    // reel begins to slow in the same update in which its neighbour stops. Losing 1 percent per
    // update, a speed of 10 falls below 0.5 after about 300 updates.
    const bool slowing = i == 0 || i > 2 || m_ReelSpeeds[i - 1] == 0.0f;
    // In ZYX order x spans the full turn; in ZXY it would be the middle angle, limited to a
    // quarter turn either way.
    float a = KWMatrix::FromRotation(reel->m_Rotation, reel->m_RotationOrder).ToRotation(KW_EULER_ZYX).x;
    if (r > 0.0f && r < 0.5f) {
        // The factor is 4 / pi, so c counts eighths of a turn. At a = 0.95, c is 1.21, which is
        // 0.21 past 1, so the reel creeps on while its speed eases towards 0.08 degrees. At a =
        // 0.82, c is 1.04 and the angle snaps to 0.785. The 0.15 zone is 6.75 degrees wide, so
        // steps below 0.5 degrees cannot miss it.
        const float c = a * 1.2732396f;
        const float k = std::trunc(c);
        if (std::fabs(c - k) > 0.15f) {
            r += (0.08f - r) * 0.01f;
            a += r * kDegree;
        } else {
            a = WrapAngle(k * 0.7853982f);
            r = 0.0f;
        }
    } else {
        if (slowing) r -= r * 0.01f;
        a += r * kDegree;
    }
    const KWQuat q = KWQuat::FromRotation({a, 0.0f, 0.0f, 0.0f}, KW_EULER_ZXY);
    reel->SetRotation({q.x, q.y, q.z, q.w});
}
