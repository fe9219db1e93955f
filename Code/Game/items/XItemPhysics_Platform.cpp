/*
 * Moves a platform by its own velocity and turn, and passes that motion on to whatever stands on
 * it. Update integrates one step, keeps the resulting motion in m_VelocityOut and
 * m_PreviousTurnVelocity, then clears its inputs, so velocity, turn and push have to be supplied
 * again before the next Update. OnContact links a standing item to the platform and writes the
 * kept motion into the item's m_Motion and m_Turn. Contacts can also start a dip or a tilt, which
 * later Updates play out. RebuildParts keeps two generations of part records, and a grabbing rider
 * is matched against the older one.
 */
#include "Code/Game/items/XItemPhysics_Platform.h"

#include "Code/Game/app/XGameUtilities.h"
#include "Code/Game/items/XItem.h"
#include "Code/Game/player/XCameraState.h"
#include "Kordwell/anim/KWItemAnimator_Entity.h"
#include "Kordwell/anim/KWItemAnimator_Script.h"
#include "Kordwell/anim/KWScriptChannel.h"
#include "Kordwell/app/KWFrameRate.h"
#include "Kordwell/math/KWAngle.h"
#include "Kordwell/physics/KWCollisionList.h"
#include "Kordwell/world/KWItem.h"

#include <cmath>
#include <new>

const KWClassRecord XItemPhysics_Platform::s_Class = {&XItemPhysics::s_Class, "XItemPhysics_Platform",
                                                      int32_t(sizeof(XItemPhysics_Platform)),
                                                      &XItemPhysics_Platform::Create, nullptr};

namespace {

constexpr KWVector kZero{0, 0, 0, 0};

KWVector XYZ(const KWVector& v) { return {v.x, v.y, v.z, 0.0f}; }

// The world position of an animator as last drawn.
KWVector WorldPosition(const KWItemAnimator* animator) { return XYZ(animator->m_WorldMatrix.GetRow(3)); }

}  // namespace

void* XItemPhysics_Platform::Create()
{
    // The object lives on the engine heap; a failed allocation answers null without running the
    // constructor.
    void* mem = MemAlloc(sizeof(XItemPhysics_Platform));
    return mem ? new (mem) XItemPhysics_Platform() : nullptr;
}

XItemPhysics_Platform::~XItemPhysics_Platform()
{
    // The lists hold plain pointers, so the records are freed while the lists can still reach
    // them, and the array storage after that.
    FreeRecords(m_Parts);
    FreeRecords(m_PreviousParts);
    m_Parts.FreeArrayStorage();
    m_PreviousParts.FreeArrayStorage();
}

void XItemPhysics_Platform::FreeRecords(GrowableArray<XPlatformPart*>& list)
{
    for (XPlatformPart* record : list) MemFree(record);
    // Clearing the count leaves no freed pointer in the list.
    list.SetCount(0);
}

// ----- The platform's move -----

bool XItemPhysics_Platform::Update()
{
    KWItem* owner = m_pOwner;
    // Without an owner nothing moves, and the inputs below are not cleared either.
    if (!owner) return true;
    const float f = g_FrameRate.frameFactor;
    // The dip is stepped first because it writes m_DipOffset, which this frame's displacement
    // reads.
    if (m_DipActive) StepDip();

    // A tilt decays, and the item's x and z angles settle back with it.
    if (m_Tilt.x * m_Tilt.x + m_Tilt.z * m_Tilt.z > 0.0f) {
        // The decay goes by calls, not by the frame factor: a tilt of 1.0 is 0.96 after one Update
        // and about 0.44 after twenty. The y angle is left out, so the platform keeps its heading
        // while it levels.
        m_Tilt = m_Tilt - m_Tilt * 0.04f;
        m_Tilt.w = 1.0f;
        KWVector e = owner->m_Rotation;
        e.x -= e.x * 0.05f;
        e.z -= e.z * 0.05f;
        e.w = 0.0f;
        owner->SetRotation(e);
    }
    const KWVector turn = XYZ(m_TurnVelocity + m_Tilt);

    UpdateFallSpeed(false);
    // Without the flag the push is ignored, yet it is still cleared at the end of the frame.
    if (m_PlatformFlags & PLATFORM_PUSHED) m_Velocity = m_Velocity + m_Motion;

    const KWVector v = XYZ(m_Velocity) + KWVector{0.0f, m_FallSpeed, 0.0f, 0.0f};
    // Velocity is per second and scales with the frame factor; the dip offset is a per-frame
    // amount times 60 and does not. A velocity of 60 moves 1 unit at f = 1 and 2 units at f = 2,
    // while a dip offset of -6 adds -0.1 in both cases.
    KWVector d = m_DipOffset * (1.0f / 60.0f) + v * (f / 60.0f);
    d.w = m_DipOffset.w / 60.0f;
    owner->SetRotation(owner->m_Rotation + turn * f);
    owner->SetPosition(owner->m_Position + d);
    if (IsKindOf(static_cast<KWPlacementItem*>(owner), &XItem::s_Class))
        static_cast<XItem*>(owner)->UpdateLocation(owner->m_Position);

    m_PreviousTurnVelocity = m_TurnVelocity;
    // The velocity riders receive is worked out from the real displacement, so it includes fall,
    // push and dip. A step of 0.1 at f = 2 gives 3 per second; a zero frame factor gives zero
    // instead of a division by zero.
    m_VelocityOut = f > 0.0f ? d * (60.0f / f) : kZero;

    // Everything from here on starts the next frame empty. The copies above must be taken first,
    // or riders would be carried by zero.
    m_Velocity = m_TurnVelocity = m_Motion = m_DipOffset = kZero;
    m_PreviousContactFlags = m_Flags2;
    m_Flags2 = 0;
    m_pFirstRider = nullptr;
    SetCarrier(nullptr);
    m_GameFlags &= ~uint32_t(GAME_CONVEYOR_DONE);
    return true;
}

// ----- Riders -----

void XItemPhysics_Platform::OnContact(KWItemPhysics* other, const KWContact& contact)
{
    if (!IsKindOf(other, &KWItemPhysicsExt::s_Class) || !other->m_pOwner) return;
    // The contact is the rider's collision list's own record, which its callback marks.
    auto& c = const_cast<KWContact&>(contact);
    KWVector normal = XYZ(c.m_Normal);
    if (c.m_ShapeIndex & KWContact::kReversedNormal) normal = normal * -1.0f;
    // For a unit normal this is within about 37 degrees of straight down. Such a contact loses its
    // floor bit, so it cannot take the rider branch, and gains the mark that the second branch
    // tests.
    if (normal.y <= -0.8f) {
        c.m_ContactFlags &= uint8_t(~KWContact::kFloor);
        c.m_ContactFlags |= KWContact::kCallbackCalled;
    }
    if (c.m_ContactFlags & KWContact::kFloor) {
        // The camera's proxy never rides: it would drag the camera along.
        const KWItem* probe = g_CameraState.m_pProxyItem;
        if (other->m_pOwner != probe) {
            // AddRider makes the link and may start the dip or tilt, CarryRider hands over the
            // motion. Options of 0 mean standing, not grabbing.
            AddRider(other->m_pOwner, 0, &c);
            CarryRider(other->m_pOwner, 0, &c);
            c.m_ContactFlags |= KWContact::kCallbackCalled;
        }
    } else if (c.m_ContactFlags & KWContact::kCallbackCalled) {
        m_Flags2 |= kContactBelow;
        c.m_ContactFlags |= KWContact::kCallbackCalled;
    }
}

void XItemPhysics_Platform::AddRider(KWItem* item, uint32_t options, KWContact* /*contact*/)
{
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    if (!IsKindOf(physics, &KWItemPhysicsExt::s_Class)) return;
    // The first item to arrive after an Update keeps this place until the next Update clears it.
    if (!m_pFirstRider) m_pFirstRider = item;
    if (IsKindOf(physics, &XItemPhysics::s_Class))
        static_cast<XItemPhysics*>(physics)->SetCarrier(m_pOwner);
    else if (IsKindOf(physics, &XItemPhysicsSphere::s_Class))
        static_cast<XItemPhysicsSphere*>(physics)->SetCarrier(m_pOwner);
    else
        return;
    // Reached only by the two physics kinds that accept a carrier; another kind starts neither dip
    // nor tilt.
    if (m_PlatformFlags & PLATFORM_DIP) StartDip();
    if ((m_PlatformFlags & PLATFORM_TILT) && !(options & kRiderGrab)) TiltToward(item->m_Position);
}

void XItemPhysics_Platform::CarryRider(KWItem* item, uint32_t options, KWContact* contact)
{
    KWItemPhysics* physics = item ? item->m_pPhysics : nullptr;
    if (!IsKindOf(physics, &KWItemPhysicsExt::s_Class)) return;
    auto* ext = static_cast<KWItemPhysicsExt*>(physics);
    XItemPhysics* game = IsKindOf(physics, &XItemPhysics::s_Class) ? static_cast<XItemPhysics*>(physics) : nullptr;
    XItemPhysicsSphere* sphere =
        IsKindOf(physics, &XItemPhysicsSphere::s_Class) ? static_cast<XItemPhysicsSphere*>(physics) : nullptr;

    // A conveyor push of this frame is kept; otherwise the platform's motion replaces
    // the push.
    if (game && (game->m_GameFlags & GAME_CONVEYOR_DONE)) {
        ext->m_Motion = ext->m_Motion + m_VelocityOut;
        ext->m_Turn.y += m_PreviousTurnVelocity.y;
    } else {
        ext->m_Motion = m_VelocityOut;
        // Only the turn about y is passed on; the platform's x and z turn is not added to the
        // rider's own.
        ext->m_Turn = {0.0f, m_PreviousTurnVelocity.y, 0.0f, 0.0f};
    }

    // A rider whose physics has no carrier record still gets the motion but follows no part.
    XCarrierRecord* record = game ? &game->m_CarrierRecord : sphere ? &sphere->m_CarrierRecord : nullptr;
    if ((m_PlatformFlags & PLATFORM_PARTS) && record) {
        KWItemAnimator* part = nullptr;
        // A touched mesh names the part directly. Without one, a grab takes the nearest previous
        // part, and a standing rider's record stays as it is.
        if (!contact || !contact->m_pCandidate || !contact->m_pCandidate->m_pEntity) {
            if (options & kRiderGrab)
                if (const XPlatformPart* nearest = FindNearestPart(item->m_Position, true)) record->Copy(*nearest);
        } else if (KWPlacementItem* offering = contact->m_pCandidate->m_pOfferingPlacement) {
            part = static_cast<KWItemAnimator*>(offering);
        }
        if (m_pOwner && part) record->Set(part, 0);
    }

    // The platform's turn of the last update sweeps the rider around its centre.
    const float f = g_FrameRate.frameFactor;
    // The frame factor is a divisor below, so a zero one skips the sweep. The kept turn leaves out
    // the tilt, which therefore sweeps nobody.
    if (!m_pOwner || !(f > 0.0f)) return;
    const KWVector t = m_PreviousTurnVelocity * f;
    const float sa = std::sin(t.x), ca = std::cos(t.x), sb = std::sin(t.y), cb = std::cos(t.y), sc = std::sin(t.z),
                cc = std::cos(t.z);
    const KWVector o = XYZ(item->m_Position - m_pOwner->m_Position);
    // The offset from the platform's centre is rotated about z, then x, then y. A quarter turn
    // about y takes the offset (2, 0, 0) to (0, 0, -2).
    const KWVector ro{o.x * (sa * sc * sb + cb * cc) + o.y * (sa * cc * sb - sc * cb) + o.z * (sb * ca),
                      o.x * (sc * ca) + o.y * (cc * ca) - o.z * sa,
                      o.x * (sa * sc * cb - cc * sb) + o.y * (sa * cc * cb + sc * sb) + o.z * (ca * cb), 0.0f};
    // The change of offset becomes a velocity per second, the unit of m_Motion. The quarter turn
    // above, made in one frame at f = 1, gives (-120, 0, -120).
    const KWVector sweep = (ro - o) * (60.0f / f);
    ext->m_Motion = {ext->m_Motion.x + sweep.x, ext->m_Motion.y + sweep.y, ext->m_Motion.z + sweep.z, ext->m_Motion.w};
}

void XItemPhysics_Platform::TiltToward(const KWVector& position)
{
    if (!m_pOwner) return;
    const float f = g_FrameRate.frameFactor;
    const KWVector d = XYZ(m_pOwner->m_Position - position);
    const float dist = Length3(d);
    // The direction is taken relative to the platform's heading, so the tilt is about its own
    // axes. With heading 0 and a rider 3 units along +z, the angle is half a turn and m_Tilt.x
    // becomes 0.06 at f = 1. Each call overwrites the tilt, so the last rider decides it.
    const float angle = WrapAngle(AngleDelta(m_pOwner->m_Rotation.y, std::atan2(d.x, d.z)));
    m_Tilt.z = std::sin(angle) * dist * 0.02f / f;
    m_Tilt.x = -std::cos(angle) * dist * 0.02f / f;
}

// ----- The landing dip -----

void XItemPhysics_Platform::StartDip()
{
    // A dip under way is not restarted; a further contact only renews its frame count. While
    // contacts keep arriving it therefore plays once, and a new dip is possible only after the
    // count has run out.
    if (!m_DipActive) {
        m_DipActive = 1;
        m_DipDepth = 0.0f;
        m_DipRate = kDipRate;
        m_DipTotal = m_DipDownSum = m_DipUpSum = 0.0f;
    }
    m_DipFrames = kDipFrames;
}

void XItemPhysics_Platform::StepDip()
{
    if (m_DipFrames > 0) --m_DipFrames;
    if (m_DipFrames == 0) {
        m_DipActive = 0;
        m_DipDepth = 0.0f;
        m_DipRate = kDipRate;
        m_DipTotal = m_DipDownSum = m_DipUpSum = 0.0f;
        return;
    }
    // Down at the rate's tenth a frame until the depth reaches the rate, then back up.
    float c = 0.0f;
    // Tells the one step that ends the climb from the idle steps after it, when the rate is
    // already zero.
    bool finished = false;
    if (m_DipRate != 0.0f) {
        const float rate = m_DipRate;
        c = rate * 0.1f;
        m_DipDepth += c;
        if (rate > 0.0f) {
            if (m_DipDepth >= rate - 0.001f) {
                m_DipRate = -rate;
                c -= rate;
            }
        } else if (m_DipDepth <= 0.001f) {
            m_DipDepth = m_DipRate = c = 0.0f;
            finished = true;
        }
    }
    // The total is the offset of this step and grows by 0.2 a step at the rate of 2. Steps 1 to 9
    // give -0.2 down to -1.8, step 10 turns the rate and brings it back to about 0, and steps 11
    // to 19 give 0.2 up to 1.8. Descent and climb each sum to about 9, or 0.15 units after the
    // division by 60.
    m_DipTotal -= c;
    if (c != 0.0f && m_DipTotal != 0.0f) {
        (c > 0.0f ? m_DipUpSum : m_DipDownSum) += m_DipTotal;
        m_DipOffset.y += m_DipTotal;
    } else if (c == 0.0f && finished) {
        // Whatever the sums say is left over brings the platform back to its height.
        const float diff = std::fabs(m_DipUpSum) - m_DipDownSum;
        if (diff != 0.0f) m_DipOffset.y -= diff;
    }
}

// ----- Animated parts -----

void XItemPhysics_Platform::RegisterParts(KWItemAnimator* animator, int depth)
{
    // Depths 0 and 1 are walked and deeper ones refused, which also bounds the recursion.
    if (depth > 1 || !IsKindOf(static_cast<KWPlacementItem*>(animator), &KWItemAnimator_Script::s_Class)) return;
    auto* script = static_cast<KWItemAnimator_Script*>(animator);
    if (!script->m_pChannels) return;
    for (int i = 0; i < script->m_ChannelCount; ++i) {
        KWItemAnimator* bound = script->Channel(i)->m_pAnimator;
        if (!bound) continue;
        if (IsKindOf(static_cast<KWPlacementItem*>(bound), &KWItemAnimator_Entity::s_Class)) {
            auto* record = static_cast<XPlatformPart*>(MemAlloc(sizeof(XPlatformPart)));
            // A failed allocation loses this part alone; the other channels are still registered.
            if (!record) continue;
            *record = {script, bound, bound->m_Position, bound->m_Rotation};
            m_Parts.Add(record);
        } else {
            RegisterParts(bound, depth + 1);
        }
    }
}

void XItemPhysics_Platform::RebuildParts()
{
    if (!(m_PlatformFlags & PLATFORM_PARTS)) return;
    // The oldest records are freed first, then the current pointers change lists. m_Parts is only
    // emptied, not freed, because its records now belong to m_PreviousParts.
    FreeRecords(m_PreviousParts);
    for (XPlatformPart* record : m_Parts) m_PreviousParts.Add(record);
    m_Parts.SetCount(0);
    if (m_pOwner) RegisterParts(m_pOwner->GetFirstAnimator(), 0);
}

const XPlatformPart* XItemPhysics_Platform::FindPart(const KWItemAnimator* part, bool previous) const
{
    for (const XPlatformPart* record : previous ? m_PreviousParts : m_Parts)
        if (record->part == part) return record;
    return nullptr;
}

const XPlatformPart* XItemPhysics_Platform::FindNearestPart(const KWVector& position, bool previous) const
{
    const XPlatformPart* nearest = nullptr;
    // The limit is a squared distance, so a part more than about 316 units away is never chosen.
    // The distance goes to where the part was last drawn, not to the position stored in the
    // record.
    float best = 99999.0f;
    for (const XPlatformPart* record : previous ? m_PreviousParts : m_Parts) {
        const KWVector d = WorldPosition(record->part) - XYZ(position);
        const float sq = Dot3(d, d);
        if (sq < best) {
            best = sq;
            nearest = record;
        }
    }
    return nearest;
}
